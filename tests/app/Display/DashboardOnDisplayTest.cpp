// The dashboard on a real X display (ctest runs this binary under xvfb-run with the xcb platform):
// what only a window system shows, such as popups that the platform closes and the pixels of texts
// as they reach the screen. Screenshots are kept in BRISVANE_SCREENSHOT_DIR.
#include "app/App/ViewCompositionRoot.hpp"
#include "app/Services/platform/QSettingsPreferences.hpp"
#include "app/Services/platform/WindowPlacement.hpp"
#include "app/ViewModels/TerminalProcessController.hpp"
#include "app/Views/BrisvaneTerminalView.hpp"
#include "app/Views/DashboardView.hpp"
#include "app/Views/ExternalSessionsIndicatorView.hpp"
#include "app/Views/GridControlsView.hpp"
#include "app/Views/OnboardingView.hpp"
#include "app/Views/PlanUsageGaugeView.hpp"
#include "app/Views/PopoverFrame.hpp"
#include "app/Views/SettingsWindow.hpp"
#include "app/Views/TerminalTileView.hpp"
#include "app/Views/TilePageView.hpp"
#include "app/Views/TopBarView.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/Printers.hpp"
#include "tests/app/Views/LabelTexts.hpp"
#include "tests/app/Views/PictureChecks.hpp"
#include "terminal/view/TerminalFindBarView.hpp"
#include "terminal/view/TerminalFinder.hpp"
#include "tests/support/Patience.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLine>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace brisvane;

namespace {

QString screenshotFolder()
{
    QString folder = qEnvironmentVariable("BRISVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/brisvane-screenshots");
    QDir().mkpath(folder);
    return folder;
}

// What the screen shows of a widget's rectangle as it stands (popups and other windows over it
// included). The round trip to the X server also brings in every event it sent before.
QImage shownPixels(const QWidget& widget, QRect area)
{
    const QPoint origin = widget.mapToGlobal(area.topLeft());
    const QImage image = widget.screen()
                             ->grabWindow(0, origin.x(), origin.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QCoreApplication::processEvents();
    return image;
}

// The same once the widget has painted what it holds now, not its last painting.
QImage screenPixels(QWidget& widget, QRect area)
{
    widget.repaint();
    return shownPixels(widget, area);
}

// Waits, without asking for a paint, until the screen shows what `widget`'s window draws now over
// `widget` (laid out, scrolled and painted): the display's pixels there and a fresh drawing of the
// window are the same picture.
::testing::AssertionResult settledOnScreen(QWidget& widget)
{
    QWidget& window = *widget.window();
    const QRect area(widget.mapTo(&window, QPoint(0, 0)), widget.size());
    if (QTest::qWaitFor(
            [&] {
                const QImage drawn = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
                return shownPixels(widget, widget.rect()) == drawn;
            },
            kChildPatienceMs)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the screen never showed what the window draws";
}

void keep(const QImage& image, const QString& name)
{
    const QString path = screenshotFolder() + "/" + name;
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
    std::printf("screenshot: %s\n", qPrintable(path));
}

struct Contrast {
    QRgb background = 0;
    QRgb ink = 0;
    double ratio = 1;
};

// The background is the commonest colour of the text's box; the ink is the pixel farthest from it.
// Their contrast ratio says how well the text reads.
Contrast textContrast(const QImage& box)
{
    Contrast contrast;
    contrast.background = test::dominantColor(box, box.rect()).rgb() & 0xFFFFFF;
    const auto distance = [&](QRgb rgb) {
        const int r = qRed(rgb) - qRed(contrast.background);
        const int g = qGreen(rgb) - qGreen(contrast.background);
        const int b = qBlue(rgb) - qBlue(contrast.background);
        return r * r + g * g + b * b;
    };
    contrast.ink = contrast.background;
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x) {
            const QRgb pixel = box.pixel(x, y) & 0xFFFFFF;
            if (distance(pixel) > distance(contrast.ink)) contrast.ink = pixel;
        }
    }
    contrast.ratio = test::contrastRatio(QColor(contrast.background), QColor(contrast.ink));
    return contrast;
}

std::string describe(const Contrast& contrast)
{
    return QStringLiteral("ink %1 on %2: %3:1")
        .arg(QColor(contrast.ink).name(), QColor(contrast.background).name())
        .arg(contrast.ratio, 0, 'f', 2)
        .toStdString();
}

// The application's model with its preferences in `settingsFile` instead of the user's.
std::unique_ptr<DashboardViewModel> modelWithSettingsFile(const QString& home, const QString& settingsFile)
{
    DashboardViewModel::Parameters p = applicationParameters(home);
    p.userDefaults = std::make_shared<QSettingsPreferences>(settingsFile);
    p.userDefaults->setValue("Brisvane.onboardingCompletedVersion", 1);
    return std::make_unique<DashboardViewModel>(std::move(p));
}

// The state the sessions popover shows in the row of `project` (beta's row shows its own state, so
// a wait for a state anywhere in the popover can end before alpha's row changes).
QString stateShownFor(const QWidget& popover, const QString& project)
{
    for (const QWidget* row : popover.findChildren<QWidget*>(QStringLiteral("sessionRow"))) {
        const auto* name = row->findChild<QLabel*>(QStringLiteral("projectName"));
        const auto* state = row->findChild<QLabel*>(QStringLiteral("stateLabel"));
        if (row->isVisible() && name && state && name->text() == project) return state->text();
    }
    return {};
}

// What the screen shows of an open popover (`shown`) is the popover as it is now: its own
// drawing, pixel for pixel, and in it the label with `text`, inked in the label's colour.
void expectPopoverShows(PopoverFrame& popover, const QImage& shown, const QString& text)
{
    const QImage own = popover.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(own.size(), shown.size());
    int differing = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) differing += (own.pixel(x, y) & 0xFFFFFF) != (shown.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0) << "pixels of the screen unlike the popover's own";

    const QLabel* label = nullptr;
    for (const QLabel* candidate : popover.findChildren<QLabel*>())
        if (candidate->isVisible() && candidate->text() == text) label = candidate;
    ASSERT_NE(label, nullptr) << "no label " << text.toStdString();
    const QImage box = shown.copy(QRect(label->mapTo(&popover, QPoint()), label->size()));
    // The label's colour over what it is drawn on (the colour may be translucent).
    const QColor pen = label->palette().color(label->foregroundRole());
    const QColor under = test::dominantColor(box, box.rect());
    const auto blend = [&](int ink, int background) { return int(std::lround(ink * pen.alphaF() + background * (1 - pen.alphaF()))); };
    const QColor ink(blend(pen.red(), under.red()), blend(pen.green(), under.green()), blend(pen.blue(), under.blue()));
    int inked = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            const QColor pixel = box.pixelColor(x, y);
            inked += std::abs(pixel.red() - ink.red()) <= 12 && std::abs(pixel.green() - ink.green()) <= 12
                     && std::abs(pixel.blue() - ink.blue()) <= 12;
        }
    EXPECT_GE(inked, 3) << text.toStdString() << ": no pixel of its colour " << ink.name().toStdString() << " on "
                        << under.name().toStdString();
}

// Text of the application's dark look: at least 4.5:1 on a dark background (no lighter than a
// grey of 89; the light look's are above 200).
void expectReadableOnDark(const QImage& box, const std::string& what)
{
    const Contrast contrast = textContrast(box);
    EXPECT_GE(contrast.ratio, 4.5) << what << ": " << describe(contrast);
    EXPECT_LT(test::relativeLuminance(QColor(contrast.background)), 0.1)
        << what << " does not lie on a dark background: " << describe(contrast);
}

// Where a widget draws its text, in its own coordinates; empty for a widget without text. A check
// box's text lies beside its box, which must not count as ink; a button's, a field's and a
// drop-down list's inside their frame, whose edge would outnumber each shade of a graded fill.
QRect textArea(const QWidget& widget)
{
    constexpr QMargins kFrame(3, 3, 3, 3);
    const auto contents = [&](const QAbstractButton& button, QStyle::SubElement element) {
        if (button.text().trimmed().isEmpty()) return QRect();
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = button.text();
        return button.style()->subElementRect(element, &option, &button);
    };
    if (const auto* box = qobject_cast<const QCheckBox*>(&widget)) return contents(*box, QStyle::SE_CheckBoxContents);
    if (const auto* radio = qobject_cast<const QRadioButton*>(&widget))
        return contents(*radio, QStyle::SE_RadioButtonContents);
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text().trimmed().isEmpty() ? QRect() : widget.rect() - kFrame;
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text().trimmed().isEmpty() ? QRect() : widget.rect();
    if (const auto* field = qobject_cast<const QLineEdit*>(&widget))
        return field->text().isEmpty() && field->placeholderText().isEmpty() ? QRect() : widget.rect() - kFrame;
    if (const auto* picker = qobject_cast<const QComboBox*>(&widget))
        return picker->currentText().isEmpty() ? QRect() : widget.rect() - kFrame;
    if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) {
        if (group->title().isEmpty()) return {};
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        option.textAlignment = group->alignment();
        return group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    }
    if (qobject_cast<const QPlainTextEdit*>(&widget) || qobject_cast<const QTextEdit*>(&widget))
        return static_cast<const QAbstractScrollArea&>(widget).viewport()->geometry();
    return {};
}

// Every text a person sees in `window` (labels, buttons, check boxes, fields, drop-down lists,
// group and tab titles) that lies wholly in view, measured on the screen. Returns how many.
int expectTextsReadableOnDark(QWidget& window, const QString& name)
{
    window.repaint();
    const QImage shown = shownPixels(window, window.rect());
    keep(shown, name + ".png");
    int measured = 0;
    const auto measure = [&](const QWidget& widget, const QRect& area, const QString& what) {
        // Not when scrolled out of view or covered by the edge of what holds it.
        if (!(QRegion(area) - widget.visibleRegion()).isEmpty()) return;
        const QRect inWindow(widget.mapTo(&window, area.topLeft()), area.size());
        expectReadableOnDark(shown.copy(inWindow), (name + ": " + what).toStdString());
        ++measured;
    };
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        const QString what = QString::fromLatin1(widget->metaObject()->className()) + " " + widget->objectName();
        if (const auto* bar = qobject_cast<const QTabBar*>(widget)) {
            for (int i = 0; i < bar->count(); ++i)
                measure(*bar, bar->tabRect(i) - QMargins(3, 3, 3, 3), what + " " + bar->tabText(i));
            continue;
        }
        const QRect area = textArea(*widget);
        if (area.isEmpty()) continue;
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
        measure(*widget, area, what + " " + text.left(24));
    }
    return measured;
}

class DashboardOnDisplay : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "these checks need a real X display";
    }

    // A dashboard whose onboarding is done, at the screen's top left, with `tiles` shell tiles.
    struct Dashboard {
        test::TemporaryHome home{test::TemporaryHome::Content::empty};
        std::unique_ptr<DashboardViewModel> model;
        std::unique_ptr<DashboardView> view;
    };
    static void openDashboard(Dashboard& dashboard, int tiles)
    {
        QSettingsPreferences().setValue("Brisvane.onboardingCompletedVersion", 1);
        dashboard.model = makeViewModel(dashboard.home.path());
        dashboard.view = std::make_unique<DashboardView>(*dashboard.model, makeViewDependencies(*dashboard.model));
        dashboard.view->resize(1100, 760);
        dashboard.view->move(0, 0);
        dashboard.view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dashboard.view.get(), kChildPatienceMs));
        for (int i = 0; i < tiles; ++i) dashboard.model->createTerminalTile();
        ASSERT_EQ(dashboard.model->terminalTiles().size(), size_t(tiles));
    }
};

} // namespace

// Texts a new user must read, measured on the screen: the onboarding's integrations step (its
// install buttons among them) and its terms, and the layout picker's label in the top bar, each at
// least WCAG's 4.5:1 for body text.
TEST_F(DashboardOnDisplay, TermsAndLayoutLabelAreReadable)
{
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    QSettingsPreferences().remove("Brisvane.onboardingCompletedVersion");
    std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    DashboardView view(*model, makeViewDependencies(*model));
    view.resize(1280, 760);
    view.move(0, 0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));

    auto* topBarControls = qobject_cast<GridControlsView*>(view.topBar().gridControls());
    ASSERT_NE(topBarControls, nullptr);
    QLabel& layoutLabel = *topBarControls->layoutLabel();
    ASSERT_FALSE(layoutLabel.text().isEmpty());
    const QImage label = screenPixels(layoutLabel, layoutLabel.rect());
    keep(screenPixels(view.topBar(), view.topBar().rect()), "top-bar.png");
    const Contrast labelContrast = textContrast(label);
    EXPECT_GE(labelContrast.ratio, 4.5) << "layout picker label " << describe(labelContrast);

    ASSERT_TRUE(QTest::qWaitFor([&] { return view.onboardingSheet() != nullptr; }, kChildPatienceMs));
    auto* onboarding = qobject_cast<OnboardingView*>(view.onboardingSheet());
    ASSERT_NE(onboarding, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(onboarding, kChildPatienceMs));
    // The integrations step: its install buttons in the sheet's dark look, as every other text.
    onboarding->setStep(OnboardingView::Step::integrations);
    const QList<QPushButton*> installButtons = onboarding->findChildren<QPushButton*>(QStringLiteral("installButton"));
    ASSERT_EQ(installButtons.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return installButtons[0]->isVisible(); }, kChildPatienceMs));
    EXPECT_GE(expectTextsReadableOnDark(*onboarding, QStringLiteral("onboarding-integrations")), 8);

    onboarding->setStep(OnboardingView::Step::terms);
    auto* terms = onboarding->findChild<QPlainTextEdit*>(QStringLiteral("legalText"));
    ASSERT_NE(terms, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return terms->isVisible(); }, kChildPatienceMs));
    QWidget& text = *terms->viewport();
    const QImage shown = screenPixels(text, text.rect());
    keep(screenPixels(*onboarding, onboarding->rect()), "onboarding-terms.png");
    const Contrast termsContrast = textContrast(shown);
    EXPECT_GE(termsContrast.ratio, 4.5) << "terms text " << describe(termsContrast);
    std::printf("layout label %s, terms %s\n", describe(labelContrast).c_str(), describe(termsContrast).c_str());
    view.close();
}

// The popovers' open state is the view's: updates of what they show never close them.
TEST_F(DashboardOnDisplay, PopoversStayOpenWhileTheirContentChanges)
{
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    const QString session = home.sessionsDirectory() + "/900001.json";
    test::writeFile(session, test::sessionFile(900001, "busy", "alpha"));
    test::writeFile(home.sessionsDirectory() + "/900002.json", test::sessionFile(900002, "idle", "beta"));
    test::writeFile(home.claudeHome() + "/brisvane-usage.json", test::planUsage(42));
    QSettingsPreferences().setValue("Brisvane.onboardingCompletedVersion", 1);

    std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    DashboardView view(*model, makeViewDependencies(*model));
    view.resize(1280, 760);
    view.move(0, 0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    // A shell tile, as a user has: the tile page rebuilds on the model's changes too.
    model->createTerminalTile();

    ExternalSessionsIndicatorView& indicator = view.topBar().indicator();
    ASSERT_TRUE(QTest::qWaitFor([&] { return indicator.text() == QStringLiteral("外部セッション: 2"); }, kChildPatienceMs));
    QTest::mouseClick(&indicator, Qt::LeftButton);
    PopoverFrame& sessions = indicator.popover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sessions, kChildPatienceMs));

    const char* states[] = {"idle", "waiting", "busy"};
    const char* labels[] = {"アイドル", "許可待ち", "実行中"};
    for (int change = 0; change < 3; ++change) {
        SCOPED_TRACE(change);
        test::writeFile(session, test::sessionFile(900001, states[change], "alpha"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return stateShownFor(sessions, QStringLiteral("alpha")) == QString::fromUtf8(labels[change]);
            },
            kChildPatienceMs))
            << test::labelTexts(sessions).join(" ").toStdString();
        // A later marker: the popover's pixels on the screen, fetched after the change.
        const QImage shown = screenPixels(sessions, sessions.rect());
        ASSERT_TRUE(sessions.isPresented()) << "the sessions popover closed after change " << change;
        ASSERT_TRUE(indicator.isShowingPopover());
        expectPopoverShows(sessions, shown, QString::fromUtf8(labels[change]));
        if (change == 2) keep(shown, "external-sessions-popover.png");
    }
    sessions.dismiss();
    ASSERT_FALSE(indicator.isShowingPopover());

    PlanUsageGaugeView& gauge = view.topBar().gauge();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gauge.stripTexts().contains("42%"); }, kChildPatienceMs));
    QTest::mouseClick(&gauge, Qt::LeftButton, {}, QPoint(10, gauge.height() / 2));
    PopoverFrame& usage = gauge.popover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&usage, kChildPatienceMs));
    for (int percentage : {50, 60, 70}) {
        SCOPED_TRACE(percentage);
        test::writeFile(home.claudeHome() + "/brisvane-usage.json", test::planUsage(percentage));
        model->refresh();
        const QString text = QStringLiteral("%1%").arg(percentage);
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::labelTexts(usage).contains(text); }, kChildPatienceMs))
            << test::labelTexts(usage).join(" ").toStdString();
        const QImage shown = screenPixels(usage, usage.rect());
        ASSERT_TRUE(usage.isPresented()) << "the plan-usage popover closed at " << percentage << "%";
        ASSERT_TRUE(gauge.isShowingPopover());
        expectPopoverShows(usage, shown, text);
        if (percentage == 70) keep(shown, "plan-usage-popover.png");
    }
    usage.dismiss();
    view.close();
}

// The grid as a user with many shells sees it: 3x3 tiles on a 1100-pixel window, one focused
// (the accent shadow on the screen around it, and around no other tile) and one scrolled back (its
// scroll bar on the screen in the terminal's colours, the handle at the top). Every header keeps
// its whole project name.
TEST_F(DashboardOnDisplay, ANarrowThreeByThreeGrid)
{
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    QSettingsPreferences().setValue("Brisvane.onboardingCompletedVersion", 1);
    std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    DashboardView view(*model, makeViewDependencies(*model));
    view.resize(1100, 760);
    view.move(0, 0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    model->setLayoutPreset(GridLayoutPreset::threeByThree);
    for (int i = 0; i < 4; ++i) model->createTerminalTile();
    ASSERT_EQ(model->terminalTiles().size(), 4u);
    std::vector<TerminalTileView*> tiles;
    for (QWidget* cell : view.tilePage().cells()) {
        if (auto* tile = qobject_cast<TerminalTileView*>(cell)) tiles.push_back(tile);
    }
    ASSERT_EQ(tiles.size(), 4u);
    for (TerminalTileView* tile : tiles) ASSERT_NE(tile->terminalView(), nullptr);
    TerminalTileView& focused = *tiles[0];
    ASSERT_EQ(focused.tile().id, model->terminalTiles()[0].id);

    // The second tile scrolled back to the top of 200 lines.
    BrisvaneTerminalView& scrolled = *tiles[1]->terminalView();
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\r\n";
    scrolled.feed(lines);
    scrolled.scrollTo(0, false);
    ASSERT_EQ(scrolled.getTerminal().getTopVisibleRow(), 0);
    ASSERT_GT(scrolled.getTerminal().buffer().yBase(), 100);

    // The keyboard in the first terminal: the model's focus poll focuses its tile.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, kChildPatienceMs));
    focused.terminalView()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused.focusProgress() == 1.0; }, kChildPatienceMs));
    for (TerminalTileView* tile : tiles) {
        EXPECT_EQ(tile->primaryNameLabel()->text(), tile->primaryNameLabel()->property("fullText").toString());
    }
    // Bluish 3 pixels outside the middle of each side of the focused tile; not so around the others
    // (beyond the focused tile's shadow).
    const auto sidesOf = [&](const TerminalTileView* tile) {
        const QRect box(tile->mapTo(&view, QPoint()), tile->size());
        return std::array{QPoint(box.center().x(), box.top() - 3), QPoint(box.center().x(), box.bottom() + 3),
                          QPoint(box.left() - 3, box.center().y()), QPoint(box.right() + 3, box.center().y())};
    };
    const auto bluenessIn = [](const QImage& image, QPoint at) { return qBlue(image.pixel(at)) - qRed(image.pixel(at)); };
    // The focus reached the tile before the window painted its shadow: wait for that paint.
    QImage screen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            screen = screenPixels(view, view.rect());
            const auto sides = sidesOf(&focused);
            return std::all_of(sides.begin(), sides.end(), [&](QPoint at) {
                return screen.rect().contains(at) && bluenessIn(screen, at) > 40;
            });
        },
        kChildPatienceMs))
        << "the focused tile's shadow is painted";
    keep(screen, "dashboard-3x3-1100.png");
    const auto blueness = [&](QPoint at) { return bluenessIn(screen, at); };
    const int extent = TerminalTileView::kShadowExtent;
    const QRect shadow = QRect(focused.mapTo(&view, QPoint()), focused.size()).adjusted(-extent, -extent, extent, extent);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const TerminalTileView* tile = tiles[i];
        for (const QPoint at : sidesOf(tile)) {
            SCOPED_TRACE(QStringLiteral("tile %1 at %2,%3").arg(i).arg(at.x()).arg(at.y()).toStdString());
            ASSERT_TRUE(screen.rect().contains(at));
            if (tile == &focused) {
                EXPECT_GT(blueness(at), 40) << "no accent shadow";
            } else if (!shadow.contains(at)) {
                EXPECT_LT(blueness(at), 10) << "a shadow around an unfocused tile";
            }
        }
    }

    // The scrolled-back terminal's scroll bar: its track the terminal's background, its handle
    // between background and foreground (nearer the background), at the top.
    QScrollBar& bar = *scrolled.scrollBar();
    ASSERT_TRUE(bar.isVisible());
    const QImage shownBar = screenPixels(bar, bar.rect());
    keep(shownBar, "dashboard-3x3-scroll-bar.png");
    const QColor background = scrolled.nativeBackgroundColor();
    const QColor foreground = scrolled.nativeForegroundColor();
    EXPECT_EQ(test::dominantColor(shownBar, shownBar.rect()).name(), background.name());
    const int handleGray = qGray(background.rgb()) + (qGray(foreground.rgb()) - qGray(background.rgb())) * 4 / 10;
    int handleTop = shownBar.height();
    int handleBottom = -1;
    for (int y = 0; y < shownBar.height(); ++y) {
        for (int x = 0; x < shownBar.width(); ++x) {
            if (std::abs(qGray(shownBar.pixel(x, y)) - handleGray) > 3) continue;
            handleTop = std::min(handleTop, y);
            handleBottom = std::max(handleBottom, y);
        }
    }
    ASSERT_GE(handleBottom, 0) << "no handle of gray " << handleGray;
    EXPECT_LT(handleTop, shownBar.height() / 10) << "the handle is not at the top";
    EXPECT_LT(handleBottom, shownBar.height() / 2) << "the handle reaches the bottom half";
    view.close();
}

// A window the user resized and moved opens there again at the next start; one saved off every
// screen opens on the primary screen; a maximised one opens maximised, over its saved place.
TEST_F(DashboardOnDisplay, TheWindowOpensWhereItWasLeft)
{
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    const QString closedFile = settings.filePath("closed.conf");
    const QRect chosen(140, 90, 1000, 640);
    {
        std::unique_ptr<DashboardViewModel> model = modelWithSettingsFile(home.path(), closedFile);
        DashboardView view(*model, makeViewDependencies(*model));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
        ASSERT_NE(view.geometry(), chosen);
        view.resize(chosen.size());
        view.move(chosen.topLeft());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.geometry() == chosen; }, kChildPatienceMs))
            << testing::PrintToString(view.geometry());
        view.close();
    }

    // Closed maximised: the place it had before, and its being maximised, are what is kept.
    const QString closedMaximizedFile = settings.filePath("closed-maximized.conf");
    {
        std::unique_ptr<DashboardViewModel> model = modelWithSettingsFile(home.path(), closedMaximizedFile);
        DashboardView view(*model, makeViewDependencies(*model));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
        view.resize(chosen.size());
        view.move(chosen.topLeft());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.geometry() == chosen; }, kChildPatienceMs));
        view.showMaximized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.isMaximized(); }, kChildPatienceMs));
        // The virtual display has no window manager: the screen it would give the maximised
        // window is given here, as the window manager gives it, from outside the application.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QString window = QString::number(view.winId());
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("windowmove"), window, QString::number(screen.x()),
                                     QString::number(screen.y()), QStringLiteral("windowsize"), window,
                                     QString::number(screen.width()), QString::number(screen.height())}),
                  0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.size() == screen.size(); }, kChildPatienceMs))
            << testing::PrintToString(view.geometry());
        ASSERT_TRUE(view.isMaximized());
        view.close();
    }

    // QSettings keeps files it has read in a per-process cache: the next start reads a copy, so
    // the place comes from the file's text as in a new process.
    const QString reopenedFile = settings.filePath("reopened.conf");
    ASSERT_TRUE(QFile::copy(closedFile, reopenedFile));
    const QString reopenedMaximizedFile = settings.filePath("reopened-maximized.conf");
    ASSERT_TRUE(QFile::copy(closedMaximizedFile, reopenedMaximizedFile));
    QScreen& primary = *QGuiApplication::primaryScreen();
    const auto savedIn = [&](const char* name, const WindowPlacement& placement) {
        const QString file = settings.filePath(name);
        QSettingsPreferences preferences(file);
        WindowPlacementStore::save(placement, preferences);
        return file;
    };
    const QString offFile = savedIn("off.conf", {QRect(3000, 2000, 1000, 640), false});
    const QString maximizedFile = savedIn("maximized.conf", {QRect(200, 120, 900, 600), true});

    struct Case {
        QString file;
        QRect opens;
        bool maximized;
    };
    QRect centred(QPoint(), QSize(1000, 640));
    centred.moveCenter(primary.availableGeometry().center());
    for (const Case& c : {Case{reopenedFile, chosen, false}, Case{offFile, centred, false},
                          Case{maximizedFile, QRect(200, 120, 900, 600), true},
                          Case{reopenedMaximizedFile, chosen, true}}) {
        SCOPED_TRACE(c.file.toStdString());
        std::unique_ptr<DashboardViewModel> model = modelWithSettingsFile(home.path(), c.file);
        DashboardView view(*model, makeViewDependencies(*model));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
        EXPECT_EQ(view.isMaximized(), c.maximized);
        EXPECT_EQ(view.normalGeometry(), c.opens);
        if (!c.maximized) {
            EXPECT_EQ(view.mapToGlobal(QPoint(0, 0)), c.opens.topLeft());
            EXPECT_EQ(view.screen(), &primary);
        }
        view.close();
    }
}

// The find bar over a terminal: its toggles' titles and its previous, next and close glyphs read on
// the bar's own dark panel, in a wide tile and in the narrowest one (three columns in the
// smallest window), where the toggles make a row of their own.
TEST_F(DashboardOnDisplay, FindBarTitlesAndGlyphsAreReadable)
{
    struct Case {
        const char* name;
        int windowWidth;
        GridLayoutPreset layout;
    };
    const Case cases[] = {
        {"find-bar", 1100, GridLayoutPreset::twoByTwo},
        {"find-bar-narrow", DashboardView::kMinimumWidth, GridLayoutPreset::threeByThree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dashboard dashboard;
        openDashboard(dashboard, 1);
        dashboard.model->setLayoutPreset(c.layout);
        dashboard.view->resize(c.windowWidth, 760);
        auto* tile = qobject_cast<TerminalTileView*>(dashboard.view->tilePage().cells()[0]);
        ASSERT_NE(tile, nullptr);
        ASSERT_NE(tile->terminalView(), nullptr);
        // The tile stands in its cell of the resized window: the page's width shared by the
        // columns, 12 pixels apart and from the edges.
        const int columns = c.layout.rows.front();
        const int cellWidth = (c.windowWidth - (columns + 1) * int(TilePageView::kSpacing)) / columns;
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(tile->width() - cellWidth) <= 1; }, kChildPatienceMs))
            << tile->width() << " for " << cellWidth;
        corvix::TerminalFinder& finder = tile->terminalView()->finder();
        finder.showFindBar(false);
        corvix::TerminalFindBarView* bar = finder.findBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, kChildPatienceMs));
        const QImage shown = screenPixels(*bar, bar->rect());
        keep(shown, QString::fromLatin1(c.name) + ".png");
        const auto inBar = [&](const QWidget& widget, const QRect& area) {
            return shown.copy(QRect(widget.mapTo(bar, area.topLeft()), area.size()));
        };
        for (QCheckBox* toggle : {bar->caseSensitiveButton, bar->regexButton, bar->wholeWordButton})
            expectReadableOnDark(inBar(*toggle, textArea(*toggle)), "toggle " + toggle->text().toStdString());
        for (QToolButton* button : {bar->previousButton, bar->nextButton, bar->closeButton})
            expectReadableOnDark(inBar(*button, button->rect()), button->toolTip().toStdString());
        dashboard.view->close();
    }
    std::printf("find bar checked\n");
}

// The drop of a header on another cell, as the page receives it: the focused tile moves there and
// its header shows its name, state and buttons at once, with nothing else repainting it.
TEST_F(DashboardOnDisplay, AFocusedTileDroppedOnAnotherCellKeepsItsHeader)
{
    Dashboard dashboard;
    openDashboard(dashboard, 2);
    DashboardView& view = *dashboard.view;
    auto* moved = qobject_cast<TerminalTileView*>(view.tilePage().cells()[1]);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(moved->terminalView(), nullptr);
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, kChildPatienceMs));
    moved->terminalView()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return moved->focusProgress() == 1.0; }, kChildPatienceMs));
    ASSERT_TRUE(settledOnScreen(*moved->header())); // the focused header painted where it stands

    QWidget* target = view.tilePage().cells()[0];
    const QPoint targetPlace = target->pos();
    const std::unique_ptr<QMimeData> data(moved->makeHeaderDragData());
    // Enter, move and drop, as Qt's drag machinery delivers them.
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    ASSERT_TRUE(drop.isAccepted());
    ASSERT_EQ(view.tilePage().cells()[0], moved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return moved->pos() == targetPlace; }, kChildPatienceMs));
    ASSERT_EQ(moved->focusProgress(), 1.0);
    ASSERT_TRUE(settledOnScreen(*moved->header())); // the page's repaint reaches the screen

    QWidget& header = *moved->header();
    const QImage shown = shownPixels(header, header.rect());
    keep(shown, "dropped-focused-tile-header.png");
    const std::pair<const QWidget*, std::string> parts[] = {
        {moved->primaryNameLabel(), "project name"},
        {moved->stateLabel(), "state"},
        {moved->readingToggle(), "reading toggle"},
        {moved->menuButton(), "menu button"},
        {moved->closeButton(), "close button"},
    };
    // Below the focused tile's state ring, which runs 5 pixels inside the tile's edge (2.5 wide)
    // through the header and would count as ink.
    const QRect inside = header.rect().adjusted(9, 9, -9, 0);
    for (const auto& [part, name] : parts) {
        ASSERT_TRUE(part->isVisible()) << name;
        const QImage box = shown.copy(QRect(part->mapTo(&header, QPoint()), part->size()).intersected(inside));
        const Contrast contrast = textContrast(box);
        EXPECT_GE(contrast.ratio, 4.5) << name << " after the drop: " << describe(contrast);
    }
    view.close();
    std::printf("dropped header checked\n");
}

// The sheet stands over the middle of the main window: where it opens, and where the window goes
// next, as when a window manager places the window after showing it.
TEST_F(DashboardOnDisplay, TheOnboardingSheetStaysCentredOverTheWindow)
{
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    QSettingsPreferences().remove("Brisvane.onboardingCompletedVersion");
    std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    DashboardView view(*model, makeViewDependencies(*model));
    view.resize(900, 640);
    view.move(20, 10);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.onboardingSheet() != nullptr; }, kChildPatienceMs));
    QDialog& sheet = *view.onboardingSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, kChildPatienceMs));
    const auto offCentre = [&] { return QLineF(sheet.geometry().center(), view.geometry().center()).length(); };
    const auto describePlaces = [&] {
        const QRect s = sheet.geometry();
        const QRect w = view.geometry();
        return QStringLiteral("sheet %1,%2 %3x%4 over window %5,%6 %7x%8")
            .arg(s.x()).arg(s.y()).arg(s.width()).arg(s.height())
            .arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height())
            .toStdString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return offCentre() <= 40; }, kChildPatienceMs)) << "as opened: " << describePlaces();

    view.move(320, 130);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.pos() == QPoint(320, 130); }, kChildPatienceMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return offCentre() <= 40; }, kChildPatienceMs)) << "after the move: " << describePlaces();
    keep(view.screen()->grabWindow(0).toImage(), "onboarding-sheet-centred.png");
    std::printf("%s\n", describePlaces().c_str());
    view.close();
    std::printf("sheet centred\n");
}

// The windows and popups made after the start take the application's dark look by themselves:
// every tab of the settings window, a tile's menu and the menu bar's, and a drop-down list, each
// text measured on the screen.
TEST_F(DashboardOnDisplay, SettingsMenusAndDropDownListsAreDarkAndReadable)
{
    Dashboard dashboard;
    openDashboard(dashboard, 1);
    DashboardView& view = *dashboard.view;
    auto* tile = qobject_cast<TerminalTileView*>(view.tilePage().cells()[0]);
    ASSERT_NE(tile, nullptr);

    // A menu with its first item under the pointer: the item's text on the selection colour too.
    const auto checkMenu = [&](QMenu& menu, const QPoint& at, const QString& name) {
        menu.popup(at);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, kChildPatienceMs));
        QAction* first = menu.actions().value(0);
        ASSERT_NE(first, nullptr);
        expectReadableOnDark(screenPixels(menu, menu.rect()), name.toStdString() + " menu");
        if (!first->isEnabled()) first->setEnabled(true);
        menu.setActiveAction(first);
        const QImage shown = screenPixels(menu, menu.rect());
        keep(shown, name + "-menu.png");
        const Contrast selected = textContrast(shown.copy(menu.actionGeometry(first)));
        EXPECT_GE(selected.ratio, 4.5) << name.toStdString() << " menu's selected item: " << describe(selected);
        menu.hide();
    };
    QPushButton& menuButton = *tile->menuButton();
    checkMenu(*menuButton.menu(), menuButton.mapToGlobal(QPoint(0, menuButton.height())), "tile");
    QMenu* barMenu = view.menuBar()->actions().value(0)->menu();
    ASSERT_NE(barMenu, nullptr);
    checkMenu(*barMenu, view.menuBar()->mapToGlobal(QPoint(0, view.menuBar()->height())), "menu-bar");

    // One integration in place: the integration tab then also shows its red "remove all" button.
    dashboard.model->installHook(HookKind::statusLine, false);
    ASSERT_EQ(dashboard.model->hookInstallationStatus().statusLine.kind, HookInstallState::Kind::installed);
    SettingsWindow* settings = SettingsWindow::open(*dashboard.model, SettingsTab::announcement);
    ASSERT_NE(settings, nullptr);
    settings->move(60, 40);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, kChildPatienceMs));
    QTabWidget& tabs = settings->tabs();
    for (int index = 0; index < tabs.count(); ++index) {
        SCOPED_TRACE(tabs.tabText(index).toStdString());
        tabs.setCurrentIndex(index);
        // A page at a time down a form that scrolls, so every text comes into view once.
        auto* form = tabs.currentWidget()->findChild<QScrollArea*>();
        QScrollBar* scroll = form ? form->verticalScrollBar() : nullptr;
        int measured = 0;
        for (int page = 0;; ++page) {
            ASSERT_TRUE(settledOnScreen(*settings));
            measured += expectTextsReadableOnDark(*settings, QStringLiteral("settings-tab-%1-%2").arg(index).arg(page));
            if (!scroll || scroll->value() == scroll->maximum()) break;
            scroll->setValue(scroll->value() + scroll->pageStep());
        }
        EXPECT_GE(measured, 6) << "too few texts in view to judge";
        std::printf("settings tab %d: %d texts measured\n", index, measured);
    }

    // Each threshold's drop-down list, open where it lies over the main window: every item reads on
    // the dark background, the current one on the selection colour.
    tabs.setCurrentIndex(int(SettingsTab::announcement));
    for (const char* name : {"completionThresholdPicker", "conclusionThresholdPicker"}) {
        SCOPED_TRACE(name);
        auto* picker = settings->findChild<QComboBox*>(QString::fromLatin1(name));
        ASSERT_NE(picker, nullptr);
        picker->showPopup();
        QWidget& list = *picker->view()->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, kChildPatienceMs));
        ASSERT_TRUE(view.frameGeometry().contains(list.frameGeometry())) << "the list does not lie over the main window";
        const QImage shown = screenPixels(list, list.rect());
        keep(shown, QStringLiteral("drop-down-list-%1.png").arg(QString::fromLatin1(name)));
        const int current = picker->currentIndex();
        for (int row = 0; row < picker->count(); ++row) {
            const QRect item = picker->view()->visualRect(picker->model()->index(row, 0));
            const QImage box = shown.copy(QRect(picker->view()->viewport()->mapTo(&list, item.topLeft()), item.size()));
            const std::string what = "drop-down list item " + picker->itemText(row).toStdString();
            if (row != current) {
                expectReadableOnDark(box, what);
                continue;
            }
            const Contrast selected = textContrast(box);
            EXPECT_GE(selected.ratio, 4.5) << what << ", selected: " << describe(selected);
        }
        picker->hidePopup();
    }
    settings->close();
    view.close();
    std::printf("dark look checked\n");
}

namespace {

// The root window's picture of `widget` (as `xwd -root` takes it: the screen as the X server
// composes it) against what the widget draws itself: the share of its pixels that reach the
// screen unchanged.
double shareShown(QWidget& widget)
{
    const QImage own = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = shownPixels(widget, widget.rect());
    if (own.size() != shown.size()) return 0;
    qsizetype same = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) same += (own.pixel(x, y) & 0xFFFFFF) == (shown.pixel(x, y) & 0xFFFFFF);
    return double(same) / double(own.width() * own.height());
}

} // namespace

// Under a window manager, the settings window lying over a terminal tile reaches the screen: as
// it opens over the maximised window, after a move over a tile and after a tab is clicked; and
// so does a threshold's drop-down list open over the tiles. Judged on the root window's picture.
TEST_F(DashboardOnDisplay, OurWindowsOverTheTilesReachTheScreen)
{
    Dashboard dashboard;
    openDashboard(dashboard, 4);
    DashboardView& view = *dashboard.view;
    view.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isMaximized(); }, kChildPatienceMs));
    auto* tile = qobject_cast<TerminalTileView*>(view.tilePage().cells()[0]);
    ASSERT_TRUE(tile && tile->terminalView());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile->isVisible() && tile->terminalView()->isVisible(); }, kChildPatienceMs));
    // Each shell busy printing, as agents are: bash's own clock and wait, since a date and a sleep
    // started twenty times a second in each of four tiles were a third of this test's processor time.
    for (const auto& [id, controller] : dashboard.model->terminalControllers())
        controller->session().send("exec bash -c 'while :; do printf \"%(%T)T\\n\" -1; read -rt 0.05; done'\n");

    const auto reachesTheScreen = [](QWidget& window, const char* when) {
        double share = 0;
        const bool shown = QTest::qWaitFor([&] { return (share = shareShown(window)) >= 0.99; }, kChildPatienceMs);
        keep(shownPixels(window, window.rect()), QStringLiteral("over-a-tile-%1.png").arg(QString::fromLatin1(when)));
        EXPECT_TRUE(shown) << when << ": " << int(share * 100) << "% of its pixels on the screen";
    };
    SettingsWindow* settings = SettingsWindow::open(*dashboard.model, SettingsTab::announcement);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, kChildPatienceMs));
    reachesTheScreen(*settings, "opened");

    settings->move(tile->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->pos() == tile->mapToGlobal(QPoint(40, 40)); }, kChildPatienceMs));
    reachesTheScreen(*settings, "moved");
    settings->tabs().setCurrentIndex(int(SettingsTab::display));
    reachesTheScreen(*settings, "tab-clicked");
    settings->tabs().setCurrentIndex(int(SettingsTab::announcement));

    auto* picker = settings->findChild<QComboBox*>(QStringLiteral("completionThresholdPicker"));
    ASSERT_NE(picker, nullptr);
    picker->showPopup();
    QWidget& list = *picker->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, kChildPatienceMs));
    reachesTheScreen(list, "drop-down-list");
    picker->hidePopup();
    keep(view.screen()->grabWindow(0).toImage(), "over-a-tile-screen.png");
    settings->close();
    view.close();
}
