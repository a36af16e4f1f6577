/*
 * Tests the view's mouse handling end to end by sending synthetic Qt events. The areas covered are
 * selection gestures, auto-scroll while dragging past an edge, mouse report encodings under each
 * mode the program enables, pixel reports, when motion tracking is on, wheel scrolling, Ctrl and
 * hover link highlighting and opening, the conversion of Qt events into PointerInput values, and
 * events queued while the session is locked. MouseHost adds a record of opened links to the bytes
 * the recording host already collects. The fixture helpers aim events at cell centres and drain
 * the sent bytes between steps, so each check sees only its own output.
 */
#include "tests/support/LockHolder.hpp"
#include "tests/support/Patience.hpp"
#include "terminal/view/TerminalMouseInput.hpp"
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/RecordingViewHost.hpp"
#include "tests/EventLoopMarker.hpp"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QStyleHints>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace corvix;

namespace {

// The defaulted equality lets the tests compare whole vectors of opened links.
struct OpenedLink {
    QString link;
    std::map<QString, QString> params;
    friend bool operator==(const OpenedLink&, const OpenedLink&) = default;
};

// Records link requests instead of acting on them; the bytes the view sends still land in the base
// class's sent string.
struct MouseHost final : corvix::testing::RecordingViewHost {
    std::vector<OpenedLink> opened;

    void requestOpenLink(TerminalView&, const QString& link, const std::map<QString, QString>& params) override
    {
        opened.push_back({link, params});
    }
};

// Replaces each ESC byte with the text "ESC" and leaves every other byte as it is, so "\x1b[A"
// reads "ESC[A" in the expectations.
std::string printableMouse(const std::string& bytes)
{
    std::string out;
    for (char c : bytes) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
    return out;
}

// A shown view with a recording host.
struct MouseFixture : ::testing::Test {
    // Declared before the view, so the view is destroyed first and never outlives the delegate it
    // points at.
    MouseHost host;
    TerminalView view{QRect(0, 0, 800, 480), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};

    void SetUp() override
    {
        // The delegate is set before the view is shown, so no output from the view goes
        // unrecorded.
        view.terminalDelegate = &host;
        view.show();
        // Lets the show and resize events run before the test sends input.
        QApplication::processEvents();
    }

    // The centre of a screen cell (row 0 at the top); rows beyond the screen lie below it.
    QPoint cell(int col, int row) const
    {
        // With a cell 10 px wide and 20 px high, cell(4, 2) is (45, 50).
        const QSizeF size = view.cellSize();
        return QPoint(int((col + 0.5) * size.width()), int((row + 0.5) * size.height()));
    }

    // Everything sent since the last call.
    std::string sent() { return printableMouse(std::exchange(host.sent, {})); }
    // An empty string stands for no selection.
    std::string selected() { return view.getSelection().value_or(""); }
    // The buffer's display offset. It falls as the view scrolls back, so a scroll up shows as a
    // negative difference.
    int yDisp() { return view.getTerminal().buffer().yDisp(); }
    // Found by object name; it is null whenever no preview is shown.
    const QLabel* urlPreview() { return view.findChild<QLabel*>(QStringLiteral("urlPreview")); }

    void fillLines(int count)
    {
        std::string text;
        for (int i = 0; i < count; i++) text += "line " + std::to_string(i) + "\r\n";
        view.feed(text);
    }

    // A left-button event at the next timestamp, for click sequences QTest keeps apart.
    void mouse(QEvent::Type type, QPoint at)
    {
        // QTest keeps this timestamp itself, so later QTest calls continue after the hand-made
        // events instead of going back in time.
        QTest::lastMouseTimestamp += 20;
        // The release reports no button held, matching the state Qt gives after a release.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        event.setTimestamp(QTest::lastMouseTimestamp);
        QApplication::sendEvent(&view, &event);
    }

    void doubleClick(QPoint at, Qt::KeyboardModifiers mods = {})
    {
        // A click, then QTest's double-click, then a release, so the view sees the whole two-click
        // sequence.
        QTest::mouseClick(&view, Qt::LeftButton, mods, at);
        QTest::mouseDClick(&view, Qt::LeftButton, mods, at);
        QTest::mouseRelease(&view, Qt::LeftButton, mods, at);
    }

    // Pointer motion with no button held.
    void hover(QPoint at, Qt::KeyboardModifiers mods = {})
    {
        // With no button held, only the modifiers matter here; Ctrl hover depends on them.
        QMouseEvent event(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, mods);
        QApplication::sendEvent(&view, &event);
    }

    void wheel(QPoint at, QPoint angle, QPoint pixels = {}, Qt::KeyboardModifiers mods = {})
    {
        // The angle is in eighths of a degree, as Qt gives it, so 120 is one wheel step; pixels
        // carry touchpad deltas.
        QWheelEvent event(at, view.mapToGlobal(at), pixels, angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    }
};

// ---- Selection gestures ---------------------------------------------------------------------

TEST_F(MouseFixture, ClicksSelectWordsExpressionsAndRowsAndShiftExtends)
{
    // "world" spans columns 6 to 10 and "(" sits at column 12, so the two double clicks land
    // inside a word and on an opening bracket.
    view.feed("hello world (a b) end");

    doubleClick(cell(7, 0));
    EXPECT_EQ(selected(), "world");
    doubleClick(cell(12, 0));
    EXPECT_EQ(selected(), "(a b)");

    QTest::mouseClick(&view, Qt::LeftButton, {}, cell(3, 0));
    // A single click clears the selection a double click made.
    EXPECT_FALSE(view.selectionActive());

    // A fast triple click, as Qt delivers it: the third press is a plain press.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease, QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        mouse(type, cell(2, 0));
    // The third click selects the whole row.
    EXPECT_EQ(selected(), "hello world (a b) end");

    doubleClick(cell(1, 0));
    EXPECT_EQ(selected(), "hello");
    // From a word selection, Shift extends in whole words, so column 19 inside "end" takes in all
    // of it.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, cell(19, 0));
    EXPECT_EQ(selected(), "hello world (a b) end");
}

TEST_F(MouseFixture, DragSelectsFromThePressedCellInTheColumnsTheLineShows)
{
    // Each line shows its text at its own width: the pointer's column on a doubled line is half
    // its distance from the left edge in single cells.
    const struct {
        const char* name;
        std::string lineMode;
        int widthFactor;
    } lines[] = {
        {"single", "", 1},
        {"double width", "\x1b#6", 2},
        {"double height, upper half", "\x1b#3", 2},
        {"double height, lower half", "\x1b#4", 2},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name);
        // Homes and clears the screen, then moves down a line so the line mode applies to row 1,
        // where the test points.
        view.feed("\x1b[H\x1b[2J\r\n" + line.lineMode + "alpha bravo charlie");
        const QSizeF size = view.cellSize();
        const auto at = [&](int col) {
            // Row 1's centre is 1.5 cell heights down; on a doubled line each shown column spans
            // two single cells.
            return QPoint(int((col + 0.5) * size.width() * line.widthFactor), int(1.5 * size.height()));
        };
        // The first motion is reported well away from the press: the selection still starts
        // where the button went down.
        QTest::mousePress(&view, Qt::LeftButton, {}, at(6));
        QTest::mouseMove(&view, at(9));
        EXPECT_EQ(selected(), "bra");
        QTest::mouseMove(&view, at(13));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, at(13));
        EXPECT_EQ(selected(), "bravo c");
        // Beyond the columns the line shows, the pointer is on its last shown cell.
        EXPECT_EQ(view.mouseInput().calculateMouseHit(QPointF(view.width() - 1, 1.5 * size.height())).grid.col,
                  view.getTerminal().cols / line.widthFactor - 1);
        // A click anywhere clears the selection before the next line mode.
        QTest::mouseClick(&view, Qt::LeftButton, {}, at(1));
        EXPECT_FALSE(view.selectionActive());
    }
}

TEST_F(MouseFixture, DragPastAnEdgeAutoScrollsFasterFurtherOut)
{
    // 200 lines scrolled to offset 100 leave room to scroll both ways.
    fillLines(200);
    view.scrollTo(100, true);
    QTest::mousePress(&view, Qt::LeftButton, {}, cell(2, 5));
    // Moving with the button held starts the selection that auto-scroll later extends.
    QTest::mouseMove(&view, cell(4, 6));
    ASSERT_TRUE(view.selectionActive());

    // Screen rows of the pointer and rows per tick: the top row and above scroll up, the rows
    // below the screen scroll down.
    const int rows = view.getTerminal().rows;
    ASSERT_GT(rows, 20);
    // Each pair is a pointer row and the expected change of offset per tick. One row below the
    // screen gives 1, five gives 3, nine gives 10 and ten gives a full screen. Row -3 gives -3 and
    // the top row gives -1. The cases assume a screen of more than 20 rows.
    const std::vector<std::pair<int, int>> cases = {
        {rows + 1, 1}, {rows + 5, 3}, {rows + 9, 10}, {rows + 10, rows}, {-3, -3}, {0, -1},
    };
    for (const auto& [row, rowsPerTick] : cases) {
        SCOPED_TRACE(row);
        const int before = yDisp();
        QTest::mouseMove(&view, cell(4, row));
        // Waits for at least one auto-scroll tick before comparing the offset.
        ASSERT_TRUE(QTest::qWaitFor([&] { return yDisp() != before; }, kChildPatienceMs));
        EXPECT_EQ(yDisp() - before, rowsPerTick);
        // The selection follows the text that scrolled under the pointer.
        EXPECT_EQ(view.selectionService().end.row, view.mouseInput().calculateMouseHit(cell(4, row)).grid.row);
    }

    // Back inside, the scrolling stops.
    QTest::mouseMove(&view, cell(4, 10));
    const int settled = yDisp();
    // Past two ticks of the auto-scroll timer (50 ms): a tick still running has come by then.
    ASSERT_TRUE(waitForEventsDueWithin(120));
    EXPECT_EQ(yDisp(), settled);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, cell(4, 10));
    // Screen row 10 at column 4 lies at buffer row settled + 10 once scrolling has stopped.
    EXPECT_EQ(view.selectionService().end, (Position{4, settled + 10}));
}

// ---- Mouse reports --------------------------------------------------------------------------

TEST_F(MouseFixture, ReportsFollowTheModeTheProgramAskedFor)
{
    struct Case {
        const char* name;
        const char* modes;
        std::function<void(MouseFixture&)> gesture;
        std::string expected;
    };
    // Every click lands on cell(4, 2), which the reports give 1-based as column 5, row 3.
    auto click = [](Qt::KeyboardModifiers mods) {
        return [mods](MouseFixture& f) { QTest::mouseClick(&f.view, Qt::LeftButton, mods, f.cell(4, 2)); };
    };
    auto drag = [](MouseFixture& f) {
        QTest::mousePress(&f.view, Qt::LeftButton, {}, f.cell(4, 2));
        QTest::mouseMove(&f.view, f.cell(6, 3));
        QTest::mouseRelease(&f.view, Qt::LeftButton, {}, f.cell(6, 3));
    };
    // In SGR form, M ends a press or motion and m ends a release. The button value adds 4 for
    // Shift, 8 for Alt and 16 for Ctrl, so Ctrl with Alt gives 24. Motion adds 32, so motion with
    // no button gives 3 + 32 = 35. X10 sends each value plus 32 as a byte: a space is button 0
    // with the modifiers dropped, "%" is column 5 and "#" is row 3.
    const std::vector<Case> cases = {
        {"SGR click", "\x1b[?1000h\x1b[?1006h", click({}), "ESC[<0;5;3MESC[<0;5;3m"},
        {"SGR click with Ctrl and Alt", "\x1b[?1000h\x1b[?1006h", click(Qt::ControlModifier | Qt::AltModifier),
         "ESC[<24;5;3MESC[<24;5;3m"},
        {"press-release mode ignores the drag", "\x1b[?1000h\x1b[?1006h", drag, "ESC[<0;5;3MESC[<0;7;4m"},
        {"button-event mode reports the drag", "\x1b[?1002h\x1b[?1006h", drag, "ESC[<0;5;3MESC[<32;7;4MESC[<0;7;4m"},
        {"X10 reports the press only, bare", "\x1b[?1006l\x1b[?9h", click(Qt::ControlModifier), "ESC[M %#"},
        {"Shift selects instead", "\x1b[?1000h\x1b[?1006h", click(Qt::ShiftModifier), ""},
        {"unless the program captured Shift", "\x1b[?1000h\x1b[?1006h\x1b[>1s", click(Qt::ShiftModifier),
         "ESC[<4;5;3MESC[<4;5;3m"},
        {"any-event mode reports motion", "\x1b[?1003h\x1b[?1006h", [](MouseFixture& f) { f.hover(f.cell(4, 2)); },
         "ESC[<35;5;3M"},
        {"reports off", "\x1b[?1000h\x1b[?1006h",
         [](MouseFixture& f) {
             // Reporting is switched off after the modes are set, so the program's request alone
             // does not produce reports.
             f.view.allowMouseReporting = false;
             QTest::mouseClick(&f.view, Qt::LeftButton, {}, f.cell(4, 2));
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.feed("\x1b" "c"); // full reset: mouse off
        view.feed(c.modes);
        // Restored on every case, because the last case turns it off.
        view.allowMouseReporting = true;
        // Drains whatever the reset and mode changes sent.
        sent();
        c.gesture(*this);
        EXPECT_EQ(sent(), c.expected);
    }
}

// The widget's pixel reports land in the cells its own cell size report gives, at whatever scale
// the run sets.
TEST_F(MouseFixture, PixelReportsFallInTheReportedCells)
{
    // Enables reports in pixel form and asks for the cell size, which the reply gives as height,
    // then width.
    view.feed("\x1b[?1000h\x1b[?1016h\x1b[16t");
    int cellHeight = 0, cellWidth = 0;
    // Only the cell size reply is in the sent bytes at this point.
    ASSERT_EQ(std::sscanf(std::exchange(host.sent, {}).c_str(), "\x1b[6;%d;%dt", &cellHeight, &cellWidth), 2);
    const QSizeF size = view.cellSize();
    const Terminal& t = view.getTerminal();
    const Position cells[] = {{0, 0}, {7, 3}, {t.cols / 2, t.rows / 2}, {t.cols - 1, t.rows - 1}};
    for (const Position cell : cells) {
        // Near the far corner of the cell, where a point scaled alone leaves it first.
        const QPoint at(int((cell.col + 0.95) * size.width()), int((cell.row + 0.95) * size.height()));
        QTest::mousePress(&view, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, at);
        int x = -1, y = -1;
        ASSERT_EQ(std::sscanf(std::exchange(host.sent, {}).c_str(), "\x1b[<0;%d;%dM", &x, &y), 2);
        // Dividing the reported pixel by the reported cell size must give back the cell that was
        // clicked.
        EXPECT_EQ((Position{x / cellWidth, y / cellHeight}), cell) << x << "," << y;
    }
}

TEST_F(MouseFixture, MotionIsTrackedOnlyWhileSomethingWantsIt)
{
    // Tracking is off until a mode or a key needs motion events.
    EXPECT_FALSE(view.hasMouseTracking());
    // Any-event mode needs motion with no button held.
    view.feed("\x1b[?1003h");
    EXPECT_TRUE(view.hasMouseTracking());
    view.feed("\x1b[?1003l");
    EXPECT_FALSE(view.hasMouseTracking());

    view.setLinkHighlightMode(LinkHighlightMode::hover);
    EXPECT_TRUE(view.hasMouseTracking());
    // Always mode highlights without hovering, so it needs no motion.
    view.setLinkHighlightMode(LinkHighlightMode::always);
    EXPECT_FALSE(view.hasMouseTracking());

    // Holding Ctrl needs motion to follow a link under the pointer.
    QTest::keyPress(&view, Qt::Key_Control);
    EXPECT_TRUE(view.hasMouseTracking());
    QTest::keyRelease(&view, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(view.hasMouseTracking());
}

// ---- Wheel ------------------------------------------------------------------------------------

TEST_F(MouseFixture, WheelScrollsSendsArrowsOrReports)
{
    struct Case {
        const char* name;
        const char* modes;
        int angle;
        Qt::KeyboardModifiers mods;
        std::string expected;
        int scrolled;
    };
    // Three cursor-up sequences, one per scrolled line.
    const std::string up3 = "ESC[AESC[AESC[A";
    // A positive angle scrolls back, so scrolled is negative. The alternate screen has no
    // scrollback and gets arrows instead, in "ESC O" form when application cursor keys are on.
    // Reports use button 64 for up and 65 for down, plus the modifier bits, so Ctrl with Alt
    // downward gives 65 + 24 = 89. X10's "`" is 64 + 32 with no modifiers. Shift bypasses
    // reporting and scrolls the view.
    const std::vector<Case> cases = {
        {"a step scrolls the platform's three lines", "", 120, {}, "", -3},
        {"and down again", "", -120, {}, "", 3},
        {"the alternate screen gets arrows", "\x1b[?1049h", 120, {}, up3, 0},
        {"in application-cursor form", "\x1b[?1049h\x1b[?1h", -120, {}, "ESCOBESCOBESCOB", 0},
        {"a step below a line still moves one", "\x1b[?1049h", 10, {}, "ESC[A", 0},
        {"reports win over arrows", "\x1b[?1049h\x1b[?1000h\x1b[?1006h", 120, {},
         "ESC[<64;5;3MESC[<64;5;3MESC[<64;5;3M", 0},
        {"with modifiers", "\x1b[?1000h\x1b[?1006h", -120, Qt::ControlModifier | Qt::AltModifier,
         "ESC[<89;5;3MESC[<89;5;3MESC[<89;5;3M", 0},
        {"X10 reports bare buttons", "\x1b[?1006l\x1b[?9h", 120, Qt::ControlModifier, "ESC[M`%#ESC[M`%#ESC[M`%#", 0},
        {"Shift scrolls the view under reporting", "\x1b[?1000h", 120, Qt::ShiftModifier, "", -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset terminal scrolled to offset 50, so it can move either way.
        view.feed("\x1b" "c");
        fillLines(100);
        view.scrollTo(50, true);
        view.feed(c.modes);
        sent();
        const int before = yDisp();
        // All cases turn the wheel at cell(4, 2), giving column 5, row 3 in the reports.
        wheel(cell(4, 2), QPoint(0, c.angle), {}, c.mods);
        EXPECT_EQ(sent(), c.expected);
        EXPECT_EQ(yDisp() - before, c.scrolled);
    }
}

TEST_F(MouseFixture, TouchpadPixelsAddUpToLinesAndSensitivityHasAFloor)
{
    fillLines(100);
    view.scrollTo(50, true);
    const int h = int(view.cellSize().height());
    // One and a half lines of pixels scroll one line, 50 to 49, and the half line carries over.
    wheel(cell(4, 2), {}, QPoint(0, h + h / 2));
    EXPECT_EQ(yDisp(), 49);
    // The remaining part completes the second line, 49 to 48.
    wheel(cell(4, 2), {}, QPoint(0, h - h / 2));
    EXPECT_EQ(yDisp(), 48);

    // Zero is raised to the 0.05 floor.
    view.mouseInput().setScrollSensitivity(0);
    EXPECT_EQ(view.mouseInput().scrollSensitivity(), 0.05);
    // Even at the floor, a full step down still moves one line, 48 to 49.
    wheel(cell(4, 2), QPoint(0, -120));
    EXPECT_EQ(yDisp(), 49);
}

// ---- Hover links ------------------------------------------------------------------------------

struct HoverFixture : MouseFixture {
    // An OSC 8 link on columns 0..9 and a detected URL from column 15 on.
    const std::string detected = "https://detected.example/x";
    // "click here" fills columns 0 to 9, and the range's end is exclusive.
    const std::vector<LinkMatch::RowRange> explicitRange{{0, {0, 10}}};
    // The URL follows " see ", which fills columns 10 to 14, so it starts at column 15.
    const std::vector<LinkMatch::RowRange> detectedRange{{0, {15, 15 + int(detected.size())}}};

    void SetUp() override
    {
        MouseFixture::SetUp();
        view.feed("\x1b]8;id=7:k=v;https://example.com/a\x1b\\click here\x1b]8;;\x1b\\ see " + detected + "\r\n");
    }

    void pressCtrlOver(QPoint at)
    {
        // Pressing a key sends no motion, so the cursor is placed first for the view to find what
        // lies under it.
        QCursor::setPos(view.mapToGlobal(at));
        QTest::keyPress(&view, Qt::Key_Control);
    }
};

TEST_F(HoverFixture, CtrlOverALinkHighlightsItAndPreviewsAnExplicitOnesUrl)
{
    // Column 3 is inside the explicit link, so its URL is previewed.
    pressCtrlOver(cell(3, 0));
    EXPECT_EQ(view.frameBuilder().style.linkHighlightRange, explicitRange);
    ASSERT_NE(urlPreview(), nullptr);
    EXPECT_EQ(urlPreview()->text(), QStringLiteral("https://example.com/a"));

    // Moving with Ctrl held moves the highlight to the detected URL at column 20.
    hover(cell(20, 0), Qt::ControlModifier);
    EXPECT_EQ(view.frameBuilder().style.linkHighlightRange, detectedRange);

    // Releasing Ctrl clears the highlight and removes the preview.
    QTest::keyRelease(&view, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(view.frameBuilder().style.linkHighlightRange);
    EXPECT_EQ(urlPreview(), nullptr);

    // A detected URL has no payload to preview.
    pressCtrlOver(cell(20, 0));
    EXPECT_EQ(view.frameBuilder().style.linkHighlightRange, detectedRange);
    EXPECT_EQ(urlPreview(), nullptr);

    // A widget laid over the view takes the pointer without the pointer leaving: the hover stays.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(view.frameBuilder().style.linkHighlightRange, detectedRange);
    EXPECT_TRUE(view.frameBuilder().style.commandActive);

    // Leaving the view ends the Ctrl hover.
    QCursor::setPos(view.mapToGlobal(QPoint(view.width() + 10, 5)));
    QApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.frameBuilder().style.linkHighlightRange);
    EXPECT_FALSE(view.frameBuilder().style.commandActive);
}

TEST_F(HoverFixture, WithoutCtrlNothingHighlightsUnlessTheModeIsPlainHover)
{
    // In the view's initial mode, hovering without Ctrl highlights nothing and a click opens
    // nothing.
    hover(cell(3, 0));
    EXPECT_FALSE(view.frameBuilder().style.linkHighlightRange);
    QTest::mouseClick(&view, Qt::LeftButton, {}, cell(3, 0));
    EXPECT_TRUE(host.opened.empty());

    view.setLinkHighlightMode(LinkHighlightMode::hover);
    hover(cell(20, 0));
    EXPECT_EQ(view.frameBuilder().style.linkHighlightRange, detectedRange);
    // Column 12 lies in the gap between the two links.
    hover(cell(12, 0));
    EXPECT_FALSE(view.frameBuilder().style.linkHighlightRange);
    QTest::mouseClick(&view, Qt::LeftButton, {}, cell(20, 0));
    // The detected URL opens with no parameters.
    EXPECT_EQ(host.opened, (std::vector<OpenedLink>{{QString::fromStdString(detected), {}}}));
}

TEST_F(HoverFixture, CtrlClickOpensTheLinkWithItsParameters)
{
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, cell(3, 0));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, cell(20, 0));
    // Column 12 holds no link, so this click adds nothing and only two entries are expected.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, cell(12, 0));
    const std::vector<OpenedLink> expected = {
        {QStringLiteral("https://example.com/a"),
         {{QStringLiteral("id"), QStringLiteral("7")}, {QStringLiteral("k"), QStringLiteral("v")}}},
        {QString::fromStdString(detected), {}},
    };
    EXPECT_EQ(host.opened, expected);
}

TEST_F(HoverFixture, ADragThatEndsOnALinkOpensItAndLeavesASelectionOutputCanEnd)
{
    // Always mode lets a plain drag end on a link, which opens it.
    view.setLinkHighlightMode(LinkHighlightMode::always);
    QTest::mousePress(&view, Qt::LeftButton, {}, cell(16, 0));
    // The drag starts on the detected URL and ends on the explicit link at column 3.
    QTest::mouseMove(&view, cell(3, 0));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, cell(3, 0));
    EXPECT_EQ(host.opened.size(), 1u);
    EXPECT_TRUE(view.selectionActive());

    // The button is up: output over the selected cells ends the selection.
    view.feed("\x1b[1;8HXY");
    EXPECT_FALSE(view.selectionActive());
}

} // namespace

// Qt's events become the values the control reads, taken as they come: the left button's events,
// motion with it or with no button, and the wheel; the other buttons' are not the terminal's.
TEST_F(MouseFixture, QtPointerEventsBecomeTheValuesTheyAreHandledFrom)
{
    using Kind = PointerEvent::Kind;
    // Fractional coordinates check that the point is carried over without rounding.
    const QPointF at(60.5, 30.25);
    struct Case {
        const char* name;
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers mods;
        std::optional<Kind> kind;
        bool doubleClick;
    };
    // Only left-button events, motion with the left button or none, and the wheel give a value.
    // The right and middle buttons give nullopt. Motion with both left and right held still counts
    // as a left drag.
    const Case cases[] = {
        {"left press", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, Kind::press, false},
        {"left double click with Shift", QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton,
         Qt::ShiftModifier, Kind::press, true},
        {"left release with Alt and Ctrl", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton,
         Qt::AltModifier | Qt::ControlModifier, Kind::release, false},
        {"drag with the left button and the right", QEvent::MouseMove, Qt::NoButton,
         Qt::LeftButton | Qt::RightButton, Qt::NoModifier, Kind::drag, false},
        {"motion with no button", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::ControlModifier, Kind::move,
         false},
        {"right press", QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::NoModifier, std::nullopt, false},
        {"middle release", QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, Qt::NoModifier, std::nullopt,
         false},
        {"motion with the right button", QEvent::MouseMove, Qt::NoButton, Qt::RightButton, Qt::NoModifier,
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        QMouseEvent event(c.type, at, view.mapToGlobal(at), c.button, c.buttons, c.mods);
        // A fixed timestamp, checked below to be carried through unchanged.
        event.setTimestamp(1234);
        const std::optional<PointerInput> input = view.mouseInput().take(event);
        ASSERT_EQ(input.has_value(), c.kind.has_value()) << c.name;
        if (!input) continue;
        const PointerEvent& pointer = input->event;
        EXPECT_EQ(pointer.kind, *c.kind) << c.name;
        EXPECT_EQ(pointer.doubleClick, c.doubleClick) << c.name;
        EXPECT_EQ(pointer.point, at) << c.name;
        EXPECT_EQ(pointer.timestampMs, 1234u) << c.name;
        // Every accepted mouse event carries button 0.
        EXPECT_EQ(pointer.button, 0) << c.name;
        EXPECT_EQ(pointer.shift, c.mods.testFlag(Qt::ShiftModifier)) << c.name;
        EXPECT_EQ(pointer.alt, c.mods.testFlag(Qt::AltModifier)) << c.name;
        EXPECT_EQ(pointer.control, c.mods.testFlag(Qt::ControlModifier)) << c.name;
        EXPECT_EQ(pointer.doubleClickIntervalMs, QGuiApplication::styleHints()->mouseDoubleClickInterval()) << c.name;
        EXPECT_TRUE(pointer.modes.has_value()) << c.name << ": the modes published as it came";
        EXPECT_FALSE(input->wheel) << c.name;
    }
    // Distinct pixel and angle deltas, and Alt, check that each field is carried into the wheel
    // value.
    QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(0, 7), QPoint(0, -120), Qt::NoButton, Qt::AltModifier,
                      Qt::NoScrollPhase, false);
    const std::optional<PointerInput> turn = view.mouseInput().take(wheel);
    ASSERT_TRUE(turn && turn->wheel);
    EXPECT_EQ(turn->wheel->pixels, QPoint(0, 7));
    EXPECT_EQ(turn->wheel->angle, QPoint(0, -120));
    EXPECT_EQ(turn->event.point, at);
    EXPECT_TRUE(turn->event.alt);
}

// Pointer events that find the terminal held wait their turn as the values they came with: the
// click is reported at the cell it was made on with the modifiers held then, and the wheel too,
// though the pointer moved on and no key is held by the time the parser lets go.
TEST_F(MouseFixture, PointerEventsQueuedBehindAHeldTerminalKeepWhereAndHowTheyWereMade)
{
    // Press-and-release reports in SGR form, so the motion from hover sends nothing.
    view.feed("\x1b[?1000h\x1b[?1006h");
    const auto act = [&] {
        QTest::mousePress(&view, Qt::LeftButton, Qt::ControlModifier, cell(5, 2));
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::ControlModifier, cell(5, 2));
        wheel(cell(2, 1), QPoint(0, 120), {}, Qt::AltModifier);
        hover(cell(30, 10));
    };
    // Ctrl on the click at column 6, row 3; Alt on each line of the wheel's turn at column 3, row 2.
    std::string expected = "ESC[<16;6;3MESC[<16;6;3m";
    for (int line = 0; line < QApplication::wheelScrollLines(); line++) expected += "ESC[<72;3;2M";
    act();
    // The first run, with the terminal unlocked, gives the reference output.
    const std::string free = sent();
    EXPECT_EQ(free, expected);
    {
        // Holding the session mutex stands in for a parser at work, so the view must queue the
        // events.
        const corvix::testing::LockHolder parser(view.session().mutex());
        act();
        EXPECT_EQ(sent(), "") << "the events wait for the terminal";
        // The events wait as user work until the lock is released at the end of this scope.
        EXPECT_TRUE(view.session().userWorkWaiting());
    }
    // Once the queue drains, the output must match the unlocked run even though the pointer and
    // keys have since changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.session().workWaiting(); }, kChildPatienceMs));
    EXPECT_EQ(sent(), expected);
}

