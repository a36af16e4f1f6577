// The dashboard as the application builds it (the composition root's real services) over an
// agent home made for the test.
#include "app/App/ViewCompositionRoot.hpp"
#include "app/Services/platform/QSettingsPreferences.hpp"
#include "app/Services/sessions/ClaudeProjectDirectoryNameEncoder.hpp"
#include "app/Services/tiles/DashboardStores.hpp"
#include "app/ViewModels/TerminalProcessController.hpp"
#include "app/Services/usage/UsageDisplayFormatter.hpp"
#include "app/Views/BrisvaneTerminalView.hpp"
#include "app/Views/DashboardView.hpp"
#include "app/Views/ExternalSessionsIndicatorView.hpp"
#include "app/Views/GridControlsView.hpp"
#include "app/Views/LayoutPickerPopoverView.hpp"
#include "app/Views/NewSessionTileView.hpp"
#include "app/Views/PlanUsageGaugeView.hpp"
#include "app/Views/PopoverFrame.hpp"
#include "app/Views/TerminalTileView.hpp"
#include "app/Views/TilePageView.hpp"
#include "app/Views/TopBarView.hpp"
#include "app/Views/UsageMeterView.hpp"
#include "terminal/view/CaretView.hpp"
#include "terminal/view/FallbackWarmUp.hpp"
#include "terminal/view/TerminalView.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/TerminalScreenText.hpp"
#include "tests/app/Views/LabelTexts.hpp"
#include "tests/app/Views/PictureChecks.hpp"
#include "tests/support/Patience.hpp"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

using namespace brisvane;

namespace {

// Statistics the agent computed today (in this machine's zone): 1500 tokens today.
QByteArray statsCacheOfToday()
{
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral(R"({"version":4,"lastComputedDate":"%1",)"
                          R"("dailyActivity":[{"date":"%1","messageCount":3,"sessionCount":1,"toolCallCount":0}],)"
                          R"("dailyModelTokens":[{"date":"%1","tokensByModel":{"claude-opus-4-8":1500}}],)"
                          R"("modelUsage":{"claude-opus-4-8":{"inputTokens":1500,"outputTokens":0,)"
                          R"("cacheReadInputTokens":0,"cacheCreationInputTokens":0,"webSearchRequests":0,)"
                          R"("costUSD":0,"contextWindow":0,"maxOutputTokens":0}},)"
                          R"("totalSessions":1,"totalMessages":3})")
        .arg(today)
        .toUtf8();
}

} // namespace

TEST(DashboardApp, AFixtureHomeShowsPlanUsageTokenUsageAndExternalSessions)
{
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    // Sessions under pids that no tile has: both are external.
    test::writeFile(home.sessionsDirectory() + "/900001.json", test::sessionFile(900001, "busy", "alpha"));
    test::writeFile(home.sessionsDirectory() + "/900002.json", test::sessionFile(900002, "idle", "beta"));
    test::writeFile(home.claudeHome() + "/stats-cache.json", statsCacheOfToday());
    test::writeFile(home.claudeHome() + "/brisvane-usage.json", test::planUsage(42));

    std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    DashboardView view(*model, makeViewDependencies(*model));
    view.resize(1280, 800);
    view.show();

    ExternalSessionsIndicatorView& indicator = view.topBar().indicator();
    ASSERT_TRUE(QTest::qWaitFor([&] { return indicator.text() == QStringLiteral("外部セッション: 2"); }, kChildPatienceMs));
    EXPECT_TRUE(indicator.isVisible());

    PlanUsageGaugeView& gauge = view.topBar().gauge();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gauge.stripTexts().contains("42%"); }, kChildPatienceMs));
    const QStringList strip = gauge.stripTexts();
    ASSERT_EQ(strip.size(), 7) << strip.join(" ").toStdString();
    EXPECT_EQ(strip[0], "セッション");
    EXPECT_EQ(strip[1], "42%");
    EXPECT_TRUE(QRegularExpression(R"(^\(1h[0-5]\dmでリセット\)$)").match(strip[2]).hasMatch()) << strip[2].toStdString();
    EXPECT_EQ(strip[3], "｜");
    EXPECT_EQ(strip[4], "週間");
    EXPECT_EQ(strip[5], "75%");
    EXPECT_TRUE(QRegularExpression(R"(^\(.+\d:\d\dリセット\)$)").match(strip[6]).hasMatch()) << strip[6].toStdString();

    QTest::mouseClick(&gauge, Qt::LeftButton, {}, QPoint(10, gauge.height() / 2));
    ASSERT_TRUE(gauge.popover().isPresented());
    const auto* meter = gauge.popover().findChild<UsageMeterView*>();
    ASSERT_NE(meter, nullptr);
    EXPECT_TRUE(meter->lineText().startsWith("使用量 今日 1.5K tok ($")) << meter->lineText().toStdString();
    EXPECT_TRUE(meter->lineText().contains("| 今週 1.5K tok ($")) << meter->lineText().toStdString();
    EXPECT_EQ(meter->captionText(), "全期間は" + *UsageDisplayFormatter::formatLastUpdated(
                                                     QDateTime::currentDateTime(), Calendar::current()));
    EXPECT_TRUE(test::labelTexts(gauge.popover()).contains("トークン使用量"));
    gauge.popover().dismiss();
    view.close();
}

namespace {

// The tiles' terminal views as drawn in `picture`, taken of `window` (its frame included).
struct DrawnTerminal {
    corvix::TerminalView* view;
    QRect area; // the text area in the picture: the view without its scroll bar
};

std::vector<DrawnTerminal> drawnTerminals(const QWidget& window, const QPoint& windowOrigin)
{
    std::vector<DrawnTerminal> drawn;
    for (corvix::TerminalView* terminal : window.findChildren<corvix::TerminalView*>()) {
        if (!terminal->isVisible()) continue;
        const QScrollBar* bar = terminal->scrollBar();
        const int barWidth = bar && bar->isVisible() ? bar->width() : 0;
        drawn.push_back({terminal, QRect(windowOrigin + terminal->mapTo(&window, QPoint()),
                                         QSize(terminal->width() - barWidth, terminal->height()))});
    }
    return drawn;
}

// The text left of the cursor on its row: the shell's prompt once it has printed one.
std::string promptOf(corvix::TerminalView& view)
{
    corvix::Terminal& t = view.getTerminal();
    std::string line = t.translateBufferLineToString(t.buffer(), t.buffer().yBase() + t.buffer().y(), 0, t.buffer().x());
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

bool rowHasText(corvix::TerminalView& view, int row)
{
    corvix::Terminal& t = view.getTerminal();
    const std::string line = t.translateBufferLineToString(t.buffer(), t.buffer().yDisp() + row, 0, t.cols);
    return line.find_first_not_of(' ') != std::string::npos;
}

// The prompts' text is drawn inside their rows' bands, and nothing is drawn elsewhere in the text
// area: a row drawn a line off leaves its own band empty and inks the next one. Empty when so.
std::string inkOutsideTextRows(const QImage& picture, const DrawnTerminal& terminal)
{
    corvix::TerminalView& tv = *terminal.view;
    const QColor background = test::dominantColor(picture, terminal.area);
    const std::vector<int> bands = test::inkPerBand(picture, terminal.area, background, tv.cellSize().height());
    std::string faults;
    for (int row = 0; row < int(bands.size()); row++) {
        const bool text = row < tv.getTerminal().rows && rowHasText(tv, row);
        if (text && bands[row] == 0) faults += "row " + std::to_string(row) + " has text but no ink; ";
        if (!text && bands[row] > 0)
            faults += "row " + std::to_string(row) + " has no text but " + std::to_string(bands[row]) + " ink pixels; ";
    }
    return faults;
}

// The cells left of the cursor that hold a character but carry no ink in the picture: a prompt
// the picture does not show (a caret left in its first cell by an older frame inks only that
// one). Empty when every one is inked.
std::string promptCellsWithoutInk(const QImage& picture, const DrawnTerminal& terminal)
{
    corvix::TerminalView& tv = *terminal.view;
    corvix::Buffer& buffer = tv.getTerminal().buffer();
    const corvix::BufferLine& line = buffer.lines()[buffer.yBase() + buffer.y()];
    const QSizeF cell = tv.cellSize();
    const QColor background = test::dominantColor(picture, terminal.area);
    std::string faults;
    for (int col = 0; col < buffer.x(); col++) {
        const int32_t code = line[col].code;
        if (code == 0 || code == ' ') continue;
        const QRect box(terminal.area.left() + int(col * cell.width()), terminal.area.top() + int(buffer.y() * cell.height()),
                        int(cell.width()), int(cell.height()));
        if (test::inkPerBand(picture, box, background, cell.height()).front() == 0)
            faults += "column " + std::to_string(col) + " has a character but no ink; ";
    }
    return faults;
}

QString screenshotFolder()
{
    QString folder = qEnvironmentVariable("BRISVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath() + "/artifacts";
    return folder;
}

// The window as the screen shows it (frame included) on X; the window's own drawing elsewhere.
QImage pictureOf(QWidget& window)
{
    if (QGuiApplication::platformName() != "xcb") return window.grab().toImage();
    return window.screen()
        ->grabWindow(0, window.x(), window.y(), window.frameGeometry().width(), window.frameGeometry().height())
        .toImage();
}

// `view` shown at the screen's top left, with two shell tiles asked of `model`.
void showWithTwoShellTiles(DashboardView& view, DashboardViewModel& model)
{
    view.resize(1200, 760);
    view.move(0, 0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    model.createTerminalTile();
    model.createTerminalTile();
}

} // namespace

// Two shell tiles and one external session on a real display, kept as a picture for a person to
// look at. Under xvfb (its own ctest entry) the picture is the screen's; elsewhere the window's.
TEST(DashboardApp, ScreenshotWithTwoShellTilesAndOneExternalSession)
{
    const bool onX = QGuiApplication::platformName() == "xcb";
    const QString folder = screenshotFolder();
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    test::writeFile(home.sessionsDirectory() + "/900003.json", test::sessionFile(900003, "busy", "gamma"));
    test::writeFile(home.claudeHome() + "/stats-cache.json", statsCacheOfToday());
    test::writeFile(home.claudeHome() + "/brisvane-usage.json", test::planUsage(42));
    QSettingsPreferences().setValue("Brisvane.onboardingCompletedVersion", 1);

    std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    DashboardView view(*model, makeViewDependencies(*model));
    ASSERT_NO_FATAL_FAILURE(showWithTwoShellTiles(view, *model));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.topBar().indicator().text() == QStringLiteral("外部セッション: 1"); }, kChildPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.topBar().gauge().stripTexts().contains("42%"); }, kChildPatienceMs));

    // Each tile's shell prints its prompt.
    const QPoint windowOrigin = onX ? view.mapToGlobal(QPoint()) - view.frameGeometry().topLeft() : QPoint();
    std::vector<DrawnTerminal> terminals = drawnTerminals(view, windowOrigin);
    ASSERT_EQ(terminals.size(), 2u);
    for (const DrawnTerminal& terminal : terminals) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !promptOf(*terminal.view).empty(); }, kChildPatienceMs))
            << "no prompt in a tile";
    }

    // The picture may lag the text and the caret widget by a frame or two (two grabs can both
    // come before a paused frame lands), and a shell redraws its prompt when its tile is resized:
    // wait for a picture of every prompt inked, with the caret after it, that the next picture
    // shows unchanged. It is kept whatever it shows; the checks below say what is wrong with it.
    const auto caretAfterPrompt = [&] {
        return std::all_of(terminals.begin(), terminals.end(), [&](const DrawnTerminal& t) {
            const std::string prompt = promptOf(*t.view);
            return !prompt.empty() && t.view->caret()->isVisible()
                   && t.view->caret()->x() >= int(prompt.size() * t.view->cellSize().width()) - 1;
        });
    };
    QImage picture;
    const bool settled = QTest::qWaitFor(
        [&] {
            if (!caretAfterPrompt()) return false;
            const QImage previous = picture;
            picture = pictureOf(view);
            return picture == previous && caretAfterPrompt() && std::all_of(terminals.begin(), terminals.end(), [&](const DrawnTerminal& t) {
                       return inkOutsideTextRows(picture, t).empty() && promptCellsWithoutInk(picture, t).empty();
                   });
        },
        kChildPatienceMs);
    EXPECT_TRUE(settled) << "no picture of the prompts alone in their rows";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + (onX ? "/dashboard-window.png" : "/dashboard-window-offscreen.png");
    ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    for (const DrawnTerminal& terminal : terminals) {
        SCOPED_TRACE(promptOf(*terminal.view));
        EXPECT_NE(promptOf(*terminal.view), "") << "no prompt left of the cursor";
        EXPECT_EQ(inkOutsideTextRows(picture, terminal), "") << path.toStdString();
        EXPECT_EQ(promptCellsWithoutInk(picture, terminal), "") << path.toStdString();
        // The text area is the terminal's own background, not the window's.
        EXPECT_EQ(test::dominantColor(picture, terminal.area), terminal.view->nativeBackgroundColor());
    }
    view.close();
    // Where the picture is, for a person to look at.
    if (!::testing::Test::HasFailure()) std::printf("dashboard screenshot checked: %s\n", qPrintable(path));
}

// Started with BRISVANE_GPU=1 on a display that hosts GL widgets, the tiles' terminals draw
// through GL: no caret widget, and the prompts still stand in their rows. The picture is kept.
// It runs only in its own entry, on a virtual X display, where a skip fails the entry.
TEST(DashboardApp, TilesDrawThroughGlWhenTheEnvironmentAsks)
{
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "GL widgets need a window system";
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    QSettingsPreferences().setValue("Brisvane.onboardingCompletedVersion", 1);

    qputenv("BRISVANE_GPU", "1");
    std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    DashboardView view(*model, makeViewDependencies(*model));
    qunsetenv("BRISVANE_GPU");
    ASSERT_NO_FATAL_FAILURE(showWithTwoShellTiles(view, *model));

    const QPoint windowOrigin = view.mapToGlobal(QPoint()) - view.frameGeometry().topLeft();
    std::vector<DrawnTerminal> terminals = drawnTerminals(view, windowOrigin);
    ASSERT_EQ(terminals.size(), 2u);
    for (const DrawnTerminal& terminal : terminals) {
        EXPECT_TRUE(terminal.view->isUsingGpuRenderer());
        EXPECT_FALSE(terminal.view->caret() && terminal.view->caret()->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !promptOf(*terminal.view).empty(); }, kChildPatienceMs)) << "no prompt in a tile";
    }

    // Each of the prompt's characters carries ink (not only a cursor among them), and nothing is
    // drawn outside the rows with text. A frame may lag the text, so wait for such a picture.
    QImage picture;
    const bool settled = QTest::qWaitFor(
        [&] {
            picture = pictureOf(view);
            return std::all_of(terminals.begin(), terminals.end(), [&](const DrawnTerminal& t) {
                return promptCellsWithoutInk(picture, t).empty() && inkOutsideTextRows(picture, t).empty();
            });
        },
        kChildPatienceMs);
    EXPECT_TRUE(settled) << "no picture of the prompts alone in their rows";
    const QString path = screenshotFolder() + "/dashboard-window-gl.png";
    ASSERT_TRUE(QDir().mkpath(screenshotFolder()));
    ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    for (const DrawnTerminal& terminal : terminals) {
        EXPECT_EQ(inkOutsideTextRows(picture, terminal), "") << path.toStdString();
        EXPECT_EQ(promptCellsWithoutInk(picture, terminal), "") << path.toStdString();
        EXPECT_EQ(test::dominantColor(picture, terminal.area), terminal.view->nativeBackgroundColor());
    }
    view.close();
    if (!::testing::Test::HasFailure()) std::printf("dashboard GL screenshot checked: %s\n", qPrintable(path));
}

// Started with BRISVANE_GPU=1, the window is ready for GL from its first showing: the first GL tile,
// opened by a click on the new-tile cell, keeps the window's native window (its id, its place, its
// maximised state) and takes the keyboard at once, with its focus ring and a filled cursor.
TEST(DashboardApp, AGlTileOpenedByAClickKeepsTheWindowAndTakesTheFocus)
{
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "GL widgets need a window system";
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    QSettingsPreferences().setValue("Brisvane.onboardingCompletedVersion", 1);

    qputenv("BRISVANE_GPU", "1");
    std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    DashboardView view(*model, makeViewDependencies(*model));
    qunsetenv("BRISVANE_GPU");
    view.resize(1200, 760);
    view.move(0, 0);
    view.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, kChildPatienceMs));
    const WId nativeWindow = view.winId();
    const QPoint place = view.pos();
    ASSERT_TRUE(view.isMaximized());

    NewSessionTileView* newTile = nullptr;
    for (QWidget* cell : view.tilePage().cells())
        if (auto* button = qobject_cast<NewSessionTileView*>(cell)) newTile = button;
    ASSERT_NE(newTile, nullptr);
    QTest::mouseClick(newTile, Qt::LeftButton, {}, newTile->rect().center());

    const auto tiles = [&] { return view.tilePage().findChildren<TerminalTileView*>(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles().size() == 1 && tiles().front()->terminalView(); }, kChildPatienceMs));
    TerminalTileView& tile = *tiles().front();
    corvix::TerminalView& terminal = *tile.terminalView();
    ASSERT_TRUE(terminal.isUsingGpuRenderer()) << "no GL on this display";
    EXPECT_EQ(view.winId(), nativeWindow) << "the native window was made again";
    EXPECT_EQ(view.pos(), place);
    EXPECT_TRUE(view.isMaximized());
    EXPECT_TRUE(view.isActiveWindow());

    // The keyboard is the new terminal's, and the tile shows it: its ring, and a filled cursor
    // (the caret colour in the middle of the cursor's cell; a hollow one leaves it background).
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal.hasFocus(); }, kChildPatienceMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile.isFocused() && tile.focusProgress() == 1; }, kChildPatienceMs))
        << "no focus ring";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !promptOf(terminal).empty(); }, kChildPatienceMs)) << "no prompt";
    const QPoint windowOrigin = view.mapToGlobal(QPoint()) - view.frameGeometry().topLeft();
    const QColor caret = terminal.caret()->caretColor();
    QColor seen;
    const bool filled = QTest::qWaitFor(
        [&] {
            const corvix::Buffer& buffer = terminal.getTerminal().buffer();
            const QSizeF cell = terminal.cellSize();
            const QPoint centre = windowOrigin + terminal.mapTo(&view, QPoint(int((buffer.x() + 0.5) * cell.width()),
                                                                            int((buffer.y() + 0.5) * cell.height())));
            seen = pictureOf(view).pixelColor(centre);
            return std::abs(seen.red() - caret.red()) + std::abs(seen.green() - caret.green()) +
                       std::abs(seen.blue() - caret.blue()) <= 24;
        },
        kChildPatienceMs);
    EXPECT_TRUE(filled) << "the cursor's middle shows " << seen.name().toStdString() << ", not the caret colour "
                        << caret.name().toStdString();
    view.close();
    if (!::testing::Test::HasFailure()) std::printf("new GL tile checked: window kept, focus shown\n");
}

// The keys typed reach only the terminal the user picked, through whatever the grid does: a new
// layout shows the page holding the focused tile, which keeps the keyboard; a page turned or a
// tile closed under the keyboard leaves it with the page controls, never in another agent's
// terminal; a tile opened from a pinned project's menu is shown and takes it. The pictures (the
// focused tile after the layout change) are kept for a person to look at.
TEST(DashboardApp, TypedKeysReachOnlyTheTerminalTheUserPicked)
{
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    // A pinned folder with a conversation on record: its chip offers to continue it.
    const QString project = home.path() + "/project";
    ASSERT_TRUE(QDir().mkpath(project));
    test::writeFile(home.projectsDirectory() + "/" + ClaudeProjectDirectoryNameEncoder::encode(project) + "/c.jsonl",
                    "{}\n");
    QSettingsPreferences settings;
    settings.setValue("Brisvane.onboardingCompletedVersion", 1);
    settings.setValue(GridLayoutStore::kKey, GridLayoutPreset::threeByThree.id);

    std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    DashboardView view(*model, makeViewDependencies(*model));
    view.resize(1200, 760);
    view.move(0, 0);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, kChildPatienceMs));
    ASSERT_EQ(model->layoutPreset(), GridLayoutPreset::threeByThree);
    QList<QUuid> tiles;
    for (int i = 0; i < 6; ++i) tiles << model->createTerminalTile();
    const auto tileOf = [&](const QUuid& id) {
        return qobject_cast<TerminalTileView*>(view.tilePage().cell(GridTile::terminalId(id)));
    };
    const auto terminalOf = [&](const QUuid& id) -> corvix::TerminalView& { return *tileOf(id)->terminalView(); };
    for (const QUuid& id : tiles) {
        ASSERT_TRUE(tileOf(id) && tileOf(id)->terminalView());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !promptOf(terminalOf(id)).empty(); }, kChildPatienceMs)) << "no prompt";
    }
    const auto screenOf = [&](const QUuid& id) {
        return testing_support::screenText(model->terminalControllers().at(id)->session().terminal());
    };
    // Each shell names its tile, for the pictures.
    for (int i = 0; i < tiles.size(); ++i)
        model->terminalControllers().at(tiles[i])->session().send("clear; echo tile " + std::to_string(i + 1) + "\n");
    // Typed into the window, as the keyboard does: the keys go wherever the focus is.
    const auto type = [&](const QString& command) {
        for (const QChar c : command) QTest::keyClick(view.windowHandle(), c.toLatin1());
        QTest::keyClick(view.windowHandle(), Qt::Key_Return);
    };
    const auto shows = [&](const QUuid& id, const std::string& text) {
        return QTest::qWaitFor([&] { return screenOf(id).find(text) != std::string::npos; }, kChildPatienceMs);
    };
    // `word` reached no tile but `picked`: typed there last, seen there, and nowhere else.
    const auto reachedOnly = [&](const QUuid& picked, const std::string& word) {
        std::string where;
        for (const auto& [id, controller] : model->terminalControllers())
            if (id != picked && screenOf(id).find(word) != std::string::npos) where += " tile " + std::to_string(tiles.indexOf(id) + 1);
        return where;
    };
    // Every shell but `picked` has shown whatever reached it so far: a line sent to each after it
    // comes back, and anything typed into it before would be on its screen by then.
    int settles = 0;
    const auto othersSettled = [&](const QUuid& picked) {
        const std::string mark = "settled-" + std::to_string(++settles);
        for (const auto& [id, controller] : model->terminalControllers()) {
            if (id == picked) continue;
            controller->session().send("echo " + mark + "-$((40+2))\n");
            if (!shows(id, mark + "-42")) return false;
        }
        return true;
    };
    auto& controls = *qobject_cast<GridControlsView*>(view.topBar().gridControls());
    GridPageControls& pageControls = *controls.pageControls();
    const auto keepPicture = [&](const QString& name) {
        ASSERT_TRUE(QDir().mkpath(screenshotFolder()));
        const QString path = screenshotFolder() + "/" + name + (qEnvironmentVariableIsSet("BRISVANE_GPU") ? "-gl" : "") + ".png";
        ASSERT_TRUE(pictureOf(view).save(path, "PNG")) << path.toStdString();
        std::printf("picture: %s\n", qPrintable(path));
    };

    // Tile 5 of 9分割 holds the keyboard; the user chooses 4分割 from the layout picker.
    const QUuid fifth = tiles[4];
    QTest::mouseClick(&terminalOf(fifth), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->focusedTerminalTileId() == fifth; }, kChildPatienceMs));
    QTest::mouseClick(controls.layoutButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == controls.layoutPopover()->windowHandle(); },
                                kChildPatienceMs));
    // As a person takes their time to choose: the focus poll runs while the picker is open.
    QTest::qWait(400);
    for (LayoutPickerRow* row : controls.layoutPopover()->rows())
        if (row->preset() == GridLayoutPreset::twoByTwo) QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(model->layoutPreset(), GridLayoutPreset::twoByTwo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == view.windowHandle(); }, kChildPatienceMs));
    EXPECT_EQ(model->currentPageIndex(), 1) << "the page shown does not hold the focused tile";
    EXPECT_TRUE(tileOf(fifth)->isVisible());
    EXPECT_TRUE(terminalOf(fifth).hasFocus()) << "the focused tile lost the keyboard";
    EXPECT_TRUE(QTest::qWaitFor([&] { return tileOf(fifth)->focusProgress() == 1; }, kChildPatienceMs)) << "no focus ring";
    keepPicture("layout-change-keeps-the-focused-tile");
    type("echo picked-$((40+2))");
    EXPECT_TRUE(shows(fifth, "picked-42")) << "the keys did not reach the tile the user picked";
    ASSERT_TRUE(othersSettled(fifth));
    EXPECT_EQ(reachedOnly(fifth, "picked-"), "") << "the keys reached another tile";

    // The previous page: tile 5 leaves the screen, the keyboard stays with the page controls,
    // whose arrow keys turn pages.
    QTest::mouseClick(pageControls.previousButton(), Qt::LeftButton);
    ASSERT_EQ(model->currentPageIndex(), 0);
    EXPECT_TRUE(pageControls.hasFocus()) << "the keyboard went to "
                                          << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    type("echo turned-$((40+2))");
    QTest::keyClick(view.windowHandle(), Qt::Key_Right);
    EXPECT_EQ(model->currentPageIndex(), 1) << "the arrow key did not turn the page";
    keepPicture("page-turn-leaves-the-keyboard-with-the-page-controls");

    // Tile 5 picked again and closed: no other terminal takes the keyboard.
    QTest::mouseClick(&terminalOf(fifth), Qt::LeftButton);
    ASSERT_TRUE(terminalOf(fifth).hasFocus());
    QTest::mouseClick(tileOf(fifth)->closeButton(), Qt::LeftButton);
    ASSERT_FALSE(model->terminalControllers().contains(fifth));
    for (const QWidget* keyboard = QApplication::focusWidget(); keyboard; keyboard = keyboard->parentWidget())
        EXPECT_EQ(qobject_cast<const corvix::TerminalView*>(keyboard), nullptr)
            << "a terminal the user did not pick took the keyboard";
    type("echo closed-$((40+2))");

    // A pinned project's "続きから" from the first page: its new tile, on the last page, is shown
    // and takes the keyboard.
    model->previousPage();
    ASSERT_EQ(model->currentPageIndex(), 0);
    model->addPinnedProject(project);
    ASSERT_EQ(controls.chips().size(), 1);
    QMenu* menu = controls.chips().front()->rebuildMenu();
    QAction* resume = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().startsWith(QStringLiteral("続きから"))) resume = action;
    ASSERT_NE(resume, nullptr);
    resume->trigger();
    QUuid opened;
    for (const auto& [id, controller] : model->terminalControllers())
        if (!tiles.contains(id)) opened = id;
    ASSERT_FALSE(opened.isNull()) << "no tile opened";
    ASSERT_TRUE(tileOf(opened) && tileOf(opened)->terminalView());
    EXPECT_TRUE(tileOf(opened)->isVisible()) << "the new tile is not on the page shown";
    EXPECT_TRUE(terminalOf(opened).hasFocus()) << "the new tile did not take the keyboard";
    type("echo resumed-$((40+2))");
    EXPECT_TRUE(shows(opened, "resumed-42"));

    // Every word typed while no terminal was picked reached none.
    ASSERT_TRUE(othersSettled(opened));
    for (const std::string word : {"turned-", "closed-"}) EXPECT_EQ(reachedOnly(QUuid(), word), "") << word;
    EXPECT_EQ(reachedOnly(opened, "resumed-"), "");
    view.close();
    settings.setValue(GridLayoutStore::kKey, GridLayoutPreset::defaultPreset().id);
}

namespace {

// The warnings (and worse) Qt and the application log while it lives, from any thread; each is
// still printed as usual.
class WarningLog {
public:
    WarningLog() : previous_(qInstallMessageHandler(&WarningLog::handle)) { current_ = this; }
    ~WarningLog()
    {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }

    QStringList messages() const
    {
        QMutexLocker locker(&mutex_);
        return messages_;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        WarningLog* log = current_;
        if (!log) return;
        if (type != QtDebugMsg && type != QtInfoMsg) {
            QMutexLocker locker(&log->mutex_);
            log->messages_ << message;
        }
        log->previous_(type, context, message);
    }

    static inline std::atomic<WarningLog*> current_ = nullptr;
    QtMessageHandler previous_;
    mutable QMutex mutex_;
    QStringList messages_;
};

// The compositor's whole screen, as its screenshot client saves it; null when it cannot.
QImage waylandScreen()
{
    QTemporaryDir folder;
    QProcess shooter;
    shooter.setWorkingDirectory(folder.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    // The compositor answers once it has drawn: the event loop turns meanwhile.
    if (!QTest::qWaitFor([&] { return shooter.state() == QProcess::NotRunning; }, kChildPatienceMs)) return {};
    if (shooter.exitStatus() != QProcess::NormalExit || shooter.exitCode() != 0) return {};
    const QStringList shots = QDir(folder.path()).entryList({QStringLiteral("*.png")});
    return shots.isEmpty() ? QImage() : QImage(folder.filePath(shots.front()));
}

} // namespace

// Under a Wayland compositor (its own ctest entry runs one), the dashboard as the application
// starts it: its start-up (the fallback faces warmed) and a tile opened from the new-tile cell,
// whose shell runs a command typed into the window, log no warning, and the command's output
// stands on the compositor's screen. The output ends with an emoji carrying a mark the colour face
// lacks: its glyphs' ink boxes are measured in a grey face too. The compositor takes no input from
// outside: the click and the keys are the application's own events.
TEST(DashboardApp, OnWaylandATileRunsACommandWithoutAWarning)
{
    if (QGuiApplication::platformName() != "wayland") GTEST_SKIP() << "needs a Wayland compositor";
    const WarningLog warnings;
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    QSettingsPreferences().setValue("Brisvane.onboardingCompletedVersion", 1);

    std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    DashboardView view(*model, makeViewDependencies(*model));
    // Full screen, the window's pixels are the screen's from its top-left corner.
    view.showFullScreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.size() == view.screen()->size(); }, kChildPatienceMs))
        << "not full screen: " << view.width() << "x" << view.height();
    bool warmed = false;
    corvix::FallbackWarmUp::start(BrisvaneTerminalView::terminalFont(model->terminalFontSize()),
                                  view.devicePixelRatioF(), [&] { warmed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return warmed; }, kChildPatienceMs)) << "the faces were not warmed";

    NewSessionTileView* newTile = nullptr;
    for (QWidget* cell : view.tilePage().cells())
        if (auto* button = qobject_cast<NewSessionTileView*>(cell)) newTile = button;
    ASSERT_NE(newTile, nullptr);
    QTest::mouseClick(newTile, Qt::LeftButton, {}, newTile->rect().center());
    const auto tiles = [&] { return view.tilePage().findChildren<TerminalTileView*>(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles().size() == 1 && tiles().front()->terminalView(); }, kChildPatienceMs));
    corvix::TerminalView& terminal = *tiles().front()->terminalView();
    // The compositor has no keyboard to make the window active; within it the keys go to the tile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.focusWidget() == &terminal; }, kChildPatienceMs))
        << "the new tile has no keyboard";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !promptOf(terminal).empty(); }, kChildPatienceMs)) << "no prompt";

    // Typed into the window: the output's row holds what the command line does not (upper case).
    for (const QChar c : QStringLiteral("echo wayland | tr a-z A-Z; printf '\\360\\237\\230\\200\\314\\201\\n'"))
        QTest::keyClick(view.windowHandle(), c.toLatin1());
    QTest::keyClick(view.windowHandle(), Qt::Key_Return);
    corvix::Terminal& t = terminal.getTerminal();
    int outputRow = -1;
    const bool ran = QTest::qWaitFor(
        [&] {
            for (int row = 0; row < t.rows; ++row) {
                std::string line = t.translateBufferLineToString(t.buffer(), t.buffer().yDisp() + row, 0, t.cols);
                line.erase(line.find_last_not_of(' ') + 1);
                if (line == "WAYLAND") outputRow = row;
            }
            return outputRow >= 0;
        },
        kChildPatienceMs);
    ASSERT_TRUE(ran) << testing_support::screenText(t);

    // Each of the output's cells carries ink on the screen. A frame may lag the text.
    const QRect area(terminal.mapTo(&view, QPoint()), terminal.size());
    const QSizeF cell = terminal.cellSize();
    QImage screen;
    std::string faults;
    const bool shown = QTest::qWaitFor(
        [&] {
            screen = waylandScreen();
            if (screen.isNull()) {
                faults = "no screenshot";
                return false;
            }
            const QColor background = test::dominantColor(screen, area);
            faults.clear();
            for (int col = 0; col < 7; ++col) {
                const QRect box(area.left() + int(col * cell.width()), area.top() + int(outputRow * cell.height()),
                                int(cell.width()), int(cell.height()));
                if (test::inkPerBand(screen, box, background, cell.height()).front() == 0)
                    faults += "column " + std::to_string(col) + " has no ink; ";
            }
            const QRect emoji(area.left(), area.top() + int((outputRow + 1) * cell.height()), int(2 * cell.width()),
                              int(cell.height()));
            if (test::inkPerBand(screen, emoji, background, cell.height()).front() == 0) faults += "the emoji has no ink; ";
            return faults.empty();
        },
        kChildPatienceMs);
    if (!screen.isNull()) {
        ASSERT_TRUE(QDir().mkpath(screenshotFolder()));
        screen.save(screenshotFolder() + "/wayland-tile.png", "PNG");
    }
    EXPECT_TRUE(shown) << faults << " (" << qPrintable(screenshotFolder()) << "/wayland-tile.png)";
    QStringList logged = warnings.messages();
    const qsizetype count = logged.size();
    logged.removeDuplicates();
    EXPECT_EQ(count, 0) << "distinct: " << logged.mid(0, 10).join("\n").toStdString();
    view.close();
}
