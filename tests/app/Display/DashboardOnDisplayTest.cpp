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
#include "app/Views/TerminalTileView.hpp"
#include "app/Views/TilePageView.hpp"
#include "app/Views/TopBarView.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/Printers.hpp"
#include "tests/app/Views/LabelTexts.hpp"
#include "tests/app/Views/PictureChecks.hpp"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace brisvane;

namespace {

constexpr int kPatienceMs = 20'000;

QString screenshotFolder()
{
    QString folder = qEnvironmentVariable("BRISVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/brisvane-screenshots");
    QDir().mkpath(folder);
    return folder;
}

// What the screen shows of a widget's rectangle (popups and other windows over it included).
// The round trip to the X server also brings in every event it sent before.
QImage screenPixels(QWidget& widget, QRect area)
{
    widget.repaint(); // what the widget holds now, not its last painting
    const QPoint origin = widget.mapToGlobal(area.topLeft());
    const QImage image = widget.screen()
                             ->grabWindow(0, origin.x(), origin.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QCoreApplication::processEvents();
    return image;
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

class DashboardOnDisplay : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "these checks need a real X display";
    }
};

} // namespace

// Texts a new user must read, measured on the screen: the terms in the onboarding and the layout
// picker's label in the top bar, each at least WCAG's 4.5:1 for body text.
TEST_F(DashboardOnDisplay, TermsAndLayoutLabelAreReadable)
{
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    QSettingsPreferences().remove("Brisvane.onboardingCompletedVersion");
    std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    DashboardView view(*model, makeViewDependencies(*model));
    view.resize(1280, 760);
    view.move(0, 0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    auto* topBarControls = qobject_cast<GridControlsView*>(view.topBar().gridControls());
    ASSERT_NE(topBarControls, nullptr);
    QLabel& layoutLabel = *topBarControls->layoutLabel();
    ASSERT_FALSE(layoutLabel.text().isEmpty());
    const QImage label = screenPixels(layoutLabel, layoutLabel.rect());
    keep(screenPixels(view.topBar(), view.topBar().rect()), "top-bar.png");
    const Contrast labelContrast = textContrast(label);
    EXPECT_GE(labelContrast.ratio, 4.5) << "layout picker label " << describe(labelContrast);

    ASSERT_TRUE(QTest::qWaitFor([&] { return view.onboardingSheet() != nullptr; }, kPatienceMs));
    auto* onboarding = qobject_cast<OnboardingView*>(view.onboardingSheet());
    ASSERT_NE(onboarding, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(onboarding));
    onboarding->setStep(OnboardingView::Step::terms);
    auto* terms = onboarding->findChild<QPlainTextEdit*>(QStringLiteral("legalText"));
    ASSERT_NE(terms, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return terms->isVisible(); }, kPatienceMs));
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // A shell tile, as a user has: the tile page rebuilds on the model's changes too.
    model->createTerminalTile();

    ExternalSessionsIndicatorView& indicator = view.topBar().indicator();
    ASSERT_TRUE(QTest::qWaitFor([&] { return indicator.text() == QStringLiteral("外部セッション: 2"); }, kPatienceMs));
    QTest::mouseClick(&indicator, Qt::LeftButton);
    PopoverFrame& sessions = indicator.popover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sessions));

    const char* states[] = {"idle", "waiting", "busy"};
    const char* labels[] = {"アイドル", "許可待ち", "実行中"};
    for (int change = 0; change < 3; ++change) {
        SCOPED_TRACE(change);
        test::writeFile(session, test::sessionFile(900001, states[change], "alpha"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !indicator.sessions().isEmpty() &&
                       indicator.sessions().front().projectName.primary == QStringLiteral("alpha") &&
                       test::labelTexts(sessions).contains(QString::fromUtf8(labels[change]));
            },
            kPatienceMs))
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return gauge.stripTexts().contains("42%"); }, kPatienceMs));
    QTest::mouseClick(&gauge, Qt::LeftButton, {}, QPoint(10, gauge.height() / 2));
    PopoverFrame& usage = gauge.popover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&usage));
    for (int percentage : {50, 60, 70}) {
        SCOPED_TRACE(percentage);
        test::writeFile(home.claudeHome() + "/brisvane-usage.json", test::planUsage(percentage));
        model->refresh();
        const QString text = QStringLiteral("%1%").arg(percentage);
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::labelTexts(usage).contains(text); }, kPatienceMs))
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    focused.terminalView()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused.focusProgress() == 1.0; }, kPatienceMs));
    for (TerminalTileView* tile : tiles) {
        EXPECT_EQ(tile->primaryNameLabel()->text(), tile->primaryNameLabel()->property("fullText").toString());
    }
    const QImage screen = screenPixels(view, view.rect());
    keep(screen, "dashboard-3x3-1100.png");

    // Bluish 3 pixels outside the middle of each side of the focused tile; not so around the others
    // (beyond the focused tile's shadow).
    const auto blueness = [&](QPoint at) { return qBlue(screen.pixel(at)) - qRed(screen.pixel(at)); };
    const int extent = TerminalTileView::kShadowExtent;
    const QRect shadow = QRect(focused.mapTo(&view, QPoint()), focused.size()).adjusted(-extent, -extent, extent, extent);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const TerminalTileView* tile = tiles[i];
        const QRect box(tile->mapTo(&view, QPoint()), tile->size());
        for (const QPoint at : {QPoint(box.center().x(), box.top() - 3), QPoint(box.center().x(), box.bottom() + 3),
                                QPoint(box.left() - 3, box.center().y()), QPoint(box.right() + 3, box.center().y())}) {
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_NE(view.geometry(), chosen);
        view.resize(chosen.size());
        view.move(chosen.topLeft());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.geometry() == chosen; }, kPatienceMs))
            << testing::PrintToString(view.geometry());
        view.close();
    }

    // QSettings keeps files it has read in a per-process cache: the next start reads a copy, so
    // the place comes from the file's text as in a new process.
    const QString reopenedFile = settings.filePath("reopened.conf");
    ASSERT_TRUE(QFile::copy(closedFile, reopenedFile));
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
                          Case{maximizedFile, QRect(200, 120, 900, 600), true}}) {
        SCOPED_TRACE(c.file.toStdString());
        std::unique_ptr<DashboardViewModel> model = modelWithSettingsFile(home.path(), c.file);
        DashboardView view(*model, makeViewDependencies(*model));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_EQ(view.isMaximized(), c.maximized);
        EXPECT_EQ(view.normalGeometry(), c.opens);
        if (!c.maximized) {
            EXPECT_EQ(view.mapToGlobal(QPoint(0, 0)), c.opens.topLeft());
            EXPECT_EQ(view.screen(), &primary);
        }
        view.close();
    }
}
