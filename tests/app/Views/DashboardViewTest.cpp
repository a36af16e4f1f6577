/*
 * Tests the dashboard window end to end: how the top bar and tile page are laid out, what the bar
 * shows, toasts, refreshes on application activation, the first-start sheet, shutdown on close,
 * terminal redraws and where the keyboard goes. Each test uses the fixture's empty temporary home,
 * in-memory preferences and notification center to build a DashboardViewModel, then a
 * DashboardView wired with makeViewDependencies. Layout and signals run through the event loop, so
 * most checks poll with QTest::qWaitFor for up to kChildPatienceMs instead of asserting at once.
 */
#include "app/App/ViewCompositionRoot.hpp"
#include "app/ViewModels/TerminalProcessController.hpp"
#include "app/Views/DashboardView.hpp"
#include "app/Views/ExternalSessionsIndicatorView.hpp"
#include "app/Views/FocusedTileResolver.hpp"
#include "app/Views/GridControlsView.hpp"
#include "app/Views/LayoutPickerPopoverView.hpp"
#include "app/Views/NotificationOverlayView.hpp"
#include "app/Views/PlanUsageGaugeView.hpp"
#include "app/Views/TerminalTileView.hpp"
#include "app/Views/TilePageView.hpp"
#include "app/Views/TopBarView.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/TerminalScreenText.hpp"
#include "tests/app/ViewModels/DashboardModelHarness.hpp"
#include "tests/support/Patience.hpp"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>

using namespace brisvane;

namespace {

// Shared state for one test. The model is built only when a test calls makeModel, so a test can
// change the preferences first, as the onboarding tests do by removing the completed-version key.
struct DashboardViewFixture : ::testing::Test {
    test::TemporaryHome home{test::TemporaryHome::Content::empty};
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<AppNotificationCenter> center =
        std::make_shared<AppNotificationCenter>([] { return QDateTime::currentDateTimeUtc(); });
    // Stays null until makeModel runs or a test assigns it. Every view in a test body takes a
    // reference to it, and because those views are locals they are destroyed before this fixture
    // member.
    std::unique_ptr<DashboardViewModel> model;

    void SetUp() override
    {
        // The onboarding was completed, unless a test says otherwise.
        prefs->setValue("Brisvane.onboardingCompletedVersion", 1);
    }
    DashboardViewModel& makeModel()
    {
        // Replaces any model built earlier, so views built on an earlier model must be gone before
        // a second call.
        model = std::make_unique<DashboardViewModel>(test::modelParameters(home.claudeHome(), prefs, center));
        return *model;
    }
};

// What the platform reports when the user switches applications (offscreen it never does).
void setApplicationState(Qt::ApplicationState state)
{
    // The signal is emitted by hand and the event loop runs once, so whatever the view did in
    // response has run when this returns.
    emit qApp->applicationStateChanged(state);
    QCoreApplication::processEvents();
}

// Signal 0 sends nothing and only checks that the pid exists. Any failure other than ESRCH, such
// as EPERM, counts as not gone.
bool processGone(int32_t pid)
{
    // Gone and reaped: a zombie would still answer.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

} // namespace

TEST_F(DashboardViewFixture, TopBarOverThePageWhichTakesTheRestAndNoSmallerThanTheMinimum)
{
    makeModel();
    DashboardView view(*model, makeViewDependencies(*model));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    view.resize(300, 200);
    QCoreApplication::processEvents();
    QWidget* content = view.centralWidget();
    // At 300×200 the request is below the minimum, so the central widget must still be at least
    // kMinimumWidth by kMinimumHeight.
    EXPECT_GE(content->width(), DashboardView::kMinimumWidth);
    EXPECT_GE(content->height(), DashboardView::kMinimumHeight);

    view.resize(1400, 900);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->width() == 1400; }, kChildPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.tilePage().geometry().top() >= view.topBar().geometry().bottom(); }, kChildPatienceMs));
    // QRect::bottom is top + height − 1, so this equality means the page reaches the content's
    // last pixel row and fills what the bar leaves.
    EXPECT_EQ(view.tilePage().geometry().bottom(), content->height() - 1);
    // The grid controls the view builds are placed inside the top bar, not beside it.
    EXPECT_EQ(view.topBar().gridControls()->parentWidget(), &view.topBar());
}

TEST_F(DashboardViewFixture, TopBarStacksGaugeAndControlsWhenTheyDoNotFitSideBySide)
{
    DashboardViewModel& viewModel = makeModel();
    // A bar on its own, with grid controls whose callback does nothing.
    TopBarView bar(viewModel, new GridControlsView(viewModel, [] {}));
    QWidget* controls = bar.gridControls();
    // The width one row needs. For example, a 500 px gauge, 12 px spacing and 300 px controls give
    // 812, so a width of 1012 keeps one row and a width of 811 must stack.
    const int rowWidth = bar.gauge().sizeHint().width() + TopBarView::kRowSpacing + controls->sizeHint().width();

    bar.resize(rowWidth + 200, 80);
    bar.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.isSingleRow(); }, kChildPatienceMs));
    // right() + 1 is the first pixel past the gauge, so the controls must start exactly
    // kRowSpacing after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controls->geometry().left() == bar.gauge().geometry().right() + 1 + TopBarView::kRowSpacing; }, kChildPatienceMs));
    EXPECT_LE(std::abs(controls->geometry().center().y() - bar.gauge().geometry().center().y()), 1);

    // One pixel less than the one-row width is enough to force two rows.
    bar.resize(rowWidth - 1, 80);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar.isSingleRow(); }, kChildPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controls->geometry().top() >= bar.gauge().geometry().bottom(); }, kChildPatienceMs));
    // The gauge spans the width; the controls are centred under it.
    EXPECT_EQ(bar.gauge().width(), bar.width());
    EXPECT_LE(std::abs(controls->geometry().center().x() - bar.rect().center().x()), 1);
}

// The external-sessions badge at the trailing edge never covers the gauge or the controls: at
// any width of the window, down to its minimum, it has a place of its own.
TEST_F(DashboardViewFixture, TheSessionsBadgeCoversNeitherTheGaugeNorTheControls)
{
    // Two session files, so the badge has a count of two to show.
    test::writeFile(home.sessionsDirectory() + "/900001.json", test::sessionFile(900001, "busy", "alpha"));
    test::writeFile(home.sessionsDirectory() + "/900002.json", test::sessionFile(900002, "idle", "beta"));
    // The plan-usage strip at its full length.
    test::writeFile(home.claudeHome() + "/brisvane-usage.json", test::planUsage(42));
    makeModel();
    DashboardView view(*model, makeViewDependencies(*model));
    view.resize(1600, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    TopBarView& bar = view.topBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.indicator().text() == QStringLiteral("外部セッション: 2"); }, kChildPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.gauge().stripTexts().contains("42%"); }, kChildPatienceMs));

    // Returns the names of everything the badge overlaps, or an empty string if nothing does.
    // Hidden controls are skipped. Each visible control is mapped into the bar's coordinates
    // because its own geometry is relative to its parent inside the grid controls.
    const auto overlap = [&] {
        const QRect badge = bar.indicator().geometry();
        std::string found;
        if (badge.intersects(bar.gauge().geometry())) found += "gauge ";
        for (QWidget* control : bar.gridControls()->findChildren<QWidget*>()) {
            if (!control->isVisible()) continue;
            const QRect r(control->mapTo(&bar, QPoint()), control->size());
            if (badge.intersects(r)) found += control->metaObject()->className() + std::string(" ");
        }
        if (!bar.rect().contains(badge)) found += "outside the bar ";
        return found;
    };
    // The widths fall from wide to the window's minimum, so both the one-row and the two-row
    // arrangement are checked.
    for (int width : {1600, 1200, 1000, 900, 850, view.minimumWidth()}) {
        view.resize(width, 700);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar.width() == view.width(); }, kChildPatienceMs));
        // Every pending layout done, so the geometries are the ones drawn.
        for (int i = 0; i < 3; i++) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(overlap(), "") << "at " << width << " px " << (bar.isSingleRow() ? "(one row)" : "(two rows)");
    }
}

TEST_F(DashboardViewFixture, TheGaugeFollowsTheModel)
{
    // A bar built from the model alone; the gauge text is read at once, with no waiting.
    TopBarView bar(makeModel());
    const QString waiting = "使用率: 取得待ち（claudeセッションを1度開くと取得されます）";
    EXPECT_EQ(bar.gauge().stripTexts(), QStringList{waiting});
    EXPECT_FALSE(bar.indicator().isVisibleTo(&bar));
    // Turning on inline cost adds a separator and a token count to the strip, and turning it off
    // removes them, both synchronously.
    model->setInlineCostDisplayEnabled(true);
    EXPECT_EQ(bar.gauge().stripTexts(), (QStringList{waiting, "｜", "0 tok"}));
    model->setInlineCostDisplayEnabled(false);
    EXPECT_EQ(bar.gauge().stripTexts(), QStringList{waiting});
}

TEST_F(DashboardViewFixture, ANoticePostedThroughTheModelShowsAsAToast)
{
    makeModel();
    DashboardView view(*model, makeViewDependencies(*model));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    EXPECT_TRUE(view.notificationOverlay().toasts().isEmpty());
    // post returns the notice, and its id is used to dismiss it afterwards.
    const AppNotification notice =
        model->appNotificationCenter().post(AppNotificationSeverity::error, "test.key", "起動できません");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.notificationOverlay().toasts().size() == 1; }, kChildPatienceMs));
    EXPECT_TRUE(view.notificationOverlay().toasts().front()->isVisible());
    // Over the page, from the content's top edge.
    EXPECT_EQ(view.notificationOverlay().geometry(), view.centralWidget()->geometry());
    model->appNotificationCenter().dismiss(notice.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.notificationOverlay().toasts().isEmpty(); }, kChildPatienceMs));
}

TEST_F(DashboardViewFixture, EachActivationOfTheApplicationIsPassedOnOnce)
{
    makeModel();
    DashboardView view(*model, makeViewDependencies(*model));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    // The application goes inactive first, so the next Active is a real change and each loop turn
    // counts one activation.
    setApplicationState(Qt::ApplicationInactive);
    const int before = model->refreshCount();
    for (int activation = 1; activation <= 2; activation++) {
        setApplicationState(Qt::ApplicationActive);
        // Each activation adds exactly one refresh, and deactivation adds none.
        EXPECT_EQ(model->refreshCount(), before + activation);
        setApplicationState(Qt::ApplicationInactive);
        EXPECT_EQ(model->refreshCount(), before + activation);
    }
    // A closed window passes nothing on.
    view.close();
    setApplicationState(Qt::ApplicationActive);
    // Still two after the close, so the closed view has stopped passing activations on.
    EXPECT_EQ(model->refreshCount(), before + 2);
}

TEST_F(DashboardViewFixture, OnboardingShowsOnTheFirstStartAndClosingItLowersTheFlag)
{
    // With no completed-version key, the model built next treats this as the first start.
    prefs->remove("Brisvane.onboardingCompletedVersion");
    makeModel();
    DashboardView view(*model, makeViewDependencies(*model));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.onboardingSheet() && view.onboardingSheet()->isVisible(); }, kChildPatienceMs));
    EXPECT_TRUE(model->isOnboardingPresented());
    // The sheet is window-modal and parented to the view, so it blocks only the dashboard.
    EXPECT_EQ(view.onboardingSheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(view.onboardingSheet()->parentWidget(), &view);
    // The compositor stacks it over the window it belongs to.
    ASSERT_NE(view.onboardingSheet()->windowHandle(), nullptr);
    EXPECT_EQ(view.onboardingSheet()->windowHandle()->transientParent(), view.windowHandle());

    // Rejecting the sheet, as a user closing it would, lowers the model's flag, and the view then
    // drops its sheet pointer.
    view.onboardingSheet()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isOnboardingPresented(); }, kChildPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.onboardingSheet() == nullptr; }, kChildPatienceMs));
    // Only the model opens it again.
    model->setOnboardingPresented(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.onboardingSheet() && view.onboardingSheet()->isVisible(); }, kChildPatienceMs));
}

// The sheet waits for its window to be on the screen (a compositor stacks a dialog over a parent
// mapped before it only). Offscreen a shown window is on the screen at once: this one is shown
// without being put there, then put there.
TEST_F(DashboardViewFixture, TheFirstStartSheetWaitsUntilItsWindowIsOnTheScreen)
{
    prefs->remove("Brisvane.onboardingCompletedVersion");
    makeModel();
    DashboardView view(*model, makeViewDependencies(*model));
    // The view counts as shown but is never exposed, so the sheet has no screen window to wait
    // for.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    ASSERT_TRUE(view.isVisible());
    ASSERT_TRUE(model->isOnboardingPresented());
    // Everything the show queued has run once this, queued after it, has.
    bool settled = false;
    // The queued lambda runs only after the events queued before it, so settled marks that the
    // show's own work has run.
    QMetaObject::invokeMethod(&view, [&] { settled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled; }, kChildPatienceMs));
    ASSERT_FALSE(view.windowHandle() && view.windowHandle()->isExposed());
    // Shown but not exposed, so no sheet yet.
    EXPECT_EQ(view.onboardingSheet(), nullptr);

    // Hiding the view, clearing the attribute and showing it again exposes the window, and the
    // sheet that waited now opens over it.
    view.hide();
    view.setAttribute(Qt::WA_DontShowOnScreen, false);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.onboardingSheet() && view.onboardingSheet()->isVisible(); }, kChildPatienceMs));
    EXPECT_TRUE(view.windowHandle()->isExposed());
    EXPECT_EQ(view.onboardingSheet()->windowHandle()->transientParent(), view.windowHandle());
}

TEST_F(DashboardViewFixture, ClosingTheWindowStopsTheModelAndEveryShell)
{
    makeModel();
    DashboardView view(*model, makeViewDependencies(*model));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    EXPECT_TRUE(model->isWatching());
    // Two tiles, each with its own shell, whose pids are collected before the close.
    model->createTerminalTile();
    model->createTerminalTile();
    QList<int32_t> shells;
    for (const auto& [id, controller] : model->terminalControllers()) {
        // Each controller must report a running shell, or nothing could show that it was stopped.
        const std::optional<int32_t> pid = controller->runningShellPid();
        ASSERT_TRUE(pid.has_value());
        shells.append(*pid);
    }
    ASSERT_EQ(shells.size(), 2);

    view.close();
    // The close stops the model's watching and focus polling synchronously.
    EXPECT_FALSE(model->isWatching());
    EXPECT_FALSE(model->isFocusPolling());
    for (const int32_t pid : shells) {
        // Each pid is polled separately because a shell may exit and be reaped some time after the
        // close.
        EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(pid); }, kChildPatienceMs)) << pid;
    }
}

TEST_F(DashboardViewFixture, AnyWindowShownOrHiddenRedrawsEveryTerminal)
{
    makeModel();
    DashboardView view(*model, makeViewDependencies(*model));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    model->createTerminalTile();
    ASSERT_EQ(model->terminalControllers().size(), 1u);
    // The widget the tile made for the tile's session.
    auto* shown = dynamic_cast<QWidget*>(
        corvix::TerminalControl::of(model->terminalControllers().begin()->second->session()).frontEnd());
    ASSERT_NE(shown, nullptr);
    QWidget& terminal = *shown;
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminal.isVisible(); }, kChildPatienceMs));

    // A redraw asks the terminal's host to lay it out again.
    struct LayoutRequests : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::LayoutRequest) count++;
            return false;
        }
    } requests;
    terminal.parentWidget()->installEventFilter(&requests);
    // Requests left over from setup are handled and then discarded, so the count starts at zero.
    QCoreApplication::processEvents();
    requests.count = 0;

    // Another window of the application, not the dashboard, appears and goes: the redraw is
    // asked for while that change is handled, before anything else can run.
    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, kChildPatienceMs));
    QCoreApplication::processEvents();
    // Showing an unrelated top-level window must cause at least one layout request on the
    // terminal's host.
    EXPECT_GE(requests.count, 1);
    requests.count = 0;
    other.hide();
    QCoreApplication::processEvents();
    // Hiding it must cause another.
    EXPECT_GE(requests.count, 1);
    terminal.parentWidget()->removeEventFilter(&requests);
    view.close();
}

// The bar's buttons and the layout popover never keep the keyboard: typed text goes on reaching
// a terminal, and that tile shows it holds the keyboard.
TEST_F(DashboardViewFixture, TheKeyboardStaysWithTheTerminalsAfterTheBarsButtonsAndALayoutChoice)
{
    DashboardViewModel::Parameters parameters = test::modelParameters(home.claudeHome(), prefs, center);
    // Focus is worked out from the widgets themselves, so the model's focused tile follows real
    // keyboard focus.
    parameters.focusedTileId = &FocusedTileResolver::focusedTerminalTile;
    model = std::make_unique<DashboardViewModel>(std::move(parameters));
    DashboardView view(*model, makeViewDependencies(*model));
    view.resize(1200, 800);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, kChildPatienceMs));
    const QUuid first = model->createTerminalTile();
    const QUuid second = model->createTerminalTile();
    // Gives the tile view in the cell for a terminal id, or null if that cell is not a
    // TerminalTileView.
    const auto tileOf = [&](const QUuid& id) {
        return qobject_cast<TerminalTileView*>(view.tilePage().cell(GridTile::terminalId(id)));
    };
    ASSERT_TRUE(tileOf(first) && tileOf(second) && tileOf(second)->terminalView());
    // Typed into the window, as the keyboard does: the keys go wherever the focus is.
    const auto type = [&](const char* command) {
        // Keys sent to the window handle go to whichever widget holds focus, so this checks focus
        // and does not target a widget.
        for (const char c : std::string_view(command)) QTest::keyClick(view.windowHandle(), c);
        QTest::keyClick(view.windowHandle(), Qt::Key_Return);
    };
    // Polls the tile's terminal screen text until it contains text or the wait runs out.
    const auto shows = [&](const QUuid& id, const std::string& text) {
        return QTest::qWaitFor(
            [&] {
                const std::string screen = testing_support::screenText(model->terminalControllers().at(id)->session().terminal());
                return screen.find(text) != std::string::npos;
            },
            kChildPatienceMs);
    };
    // A click on the second tile's terminal gives it focus, and the model must then report it as
    // the focused tile.
    QTest::mouseClick(tileOf(second)->terminalView(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->focusedTerminalTileId() == second; }, kChildPatienceMs));

    auto& controls = *qobject_cast<GridControlsView*>(view.topBar().gridControls());
    const double size = model->terminalFontSize();
    // Larger, smaller, then larger again leaves a net change of +1. If a button kept focus, the
    // space in the typed command would press it again and change the size.
    QTest::mouseClick(controls.largerFontButton(), Qt::LeftButton);
    QTest::mouseClick(controls.smallerFontButton(), Qt::LeftButton);
    QTest::mouseClick(controls.largerFontButton(), Qt::LeftButton);
    ASSERT_EQ(model->terminalFontSize(), size + 1);
    // The shell expands $((40+2)) to 42, so finding the output shows the shell ran the command,
    // not just that the typed text was echoed back.
    type("echo after-buttons-$((40+2))");
    EXPECT_TRUE(shows(second, "after-buttons-42"));
    EXPECT_EQ(model->terminalFontSize(), size + 1) << "the space pressed a font-size button again";

    // One tile a page: the page shown is the second tile's, which keeps the keyboard.
    QTest::mouseClick(controls.layoutButton(), Qt::LeftButton);
    ASSERT_TRUE(controls.isLayoutPopoverPresented());
    // It takes the keys once the platform has activated it, as a person sees it open before choosing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == controls.layoutPopover()->windowHandle(); },
                                kChildPatienceMs));
    for (LayoutPickerRow* row : controls.layoutPopover()->rows())
        if (row->preset() == GridLayoutPreset::oneByOne) QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(model->layoutPreset(), GridLayoutPreset::oneByOne);
    ASSERT_FALSE(controls.isLayoutPopoverPresented());
    // With one tile a page, the first tile is off the page shown, and the second tile must still
    // take the typed text.
    ASSERT_FALSE(tileOf(first)->isVisible());
    type("echo after-layout-$((40+2))");
    EXPECT_TRUE(shows(second, "after-layout-42"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->focusedTerminalTileId() == second; }, kChildPatienceMs));
}
