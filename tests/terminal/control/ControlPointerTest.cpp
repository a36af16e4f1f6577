// Pointer gestures through the control: reports for the program, or the selection, and the wheel.
#include "tests/terminal/control/ControlFixture.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace corvix;
using corvix::testing::ControlFixture;

namespace {

using Kind = PointerEvent::Kind;

// Adds a fake clock to the control fixture, so that the gap between events, and with it whether
// presses count together as a double or triple click, is set by each test.
struct PointerFixture : ControlFixture {
    // Milliseconds of the fake clock. Each event made by `at` advances it before stamping, so
    // timestamps rise unless a gap of 0 is asked for.
    uint64_t now = 1000;

    // A pointer event at a buffer cell, `ms` after the previous one.
    PointerEvent at(Kind kind, Position cell, uint64_t ms = 1000, bool shift = false)
    {
        // Advancing first means the default gap of 1000 ms puts each event a second after the
        // last. An event made with 0 shares the previous one's timestamp.
        now += ms;
        PointerEvent event;
        event.kind = kind;
        event.cell = cell;
        // The pixel point assumes cells of 8 by 16, so cell {3, 2} gives (24, 32). Tests that need
        // another geometry overwrite `point` afterwards.
        event.point = QPointF(cell.col * 8, cell.row * 16);
        event.timestampMs = now;
        event.shift = shift;
        return event;
    }
    PointerOutcome click(Position cell, uint64_t ms = 1000, bool shift = false)
    {
        // Only the press's outcome is returned, since that is where reporting or selecting is
        // decided. The release comes at gap 0, so the next click's gap is measured from this
        // press.
        const PointerOutcome down = control.pointer(at(Kind::press, cell, ms, shift));
        control.pointer(at(Kind::release, cell, 0, shift));
        return down;
    }
    std::string selected()
    {
        // "(none)" keeps "no selection" apart from a selection of empty text in the expectations.
        if (!control.selectionActive()) return "(none)";
        return control.selectedText();
    }
};

} // namespace

TEST_F(PointerFixture, ClicksSelectTheWordOrTheLineAndADragSelectsFromThePress)
{
    // Column 8 of row 0 is the 't' inside "beta", and {1, 1} is inside "second".
    feed("alpha beta gamma delta\r\nsecond line");
    struct Case {
        const char* what;
        int clicks;
        Position cell;
        std::string selection;
    };
    const Case cases[] = {
        {"one click selects nothing", 1, {8, 0}, "(none)"},
        {"a double click takes the word", 2, {8, 0}, "beta"},
        {"a triple click takes the line", 3, {8, 0}, "alpha beta gamma delta"},
        {"on the next row", 2, {1, 1}, "second"},
    };
    for (const Case& c : cases) {
        control.selectNone();
        for (int i = 0; i < c.clicks; ++i) {
            // The first click of a case comes 1000 ms after the last event and starts a new count.
            // The next ones, 100 ms apart, join it as a double or triple click.
            const PointerOutcome outcome = click(c.cell, i == 0 ? 1000 : 100);
            // No reporting mode is set, so every press goes to the selection and none to the
            // program.
            EXPECT_TRUE(outcome.selecting) << c.what;
            EXPECT_FALSE(outcome.reported) << c.what;
        }
        EXPECT_EQ(selected(), c.selection) << c.what;
    }

    // Clicks too far apart in time do not count together.
    control.selectNone();
    click({8, 0});
    // A 5000 ms gap is past the multi-click window, so the second press counts as a single click
    // again and selects nothing.
    click({8, 0}, 5000);
    EXPECT_EQ(selected(), "(none)");

    // A drag selects from the cell the button went down on; Shift extends it afterwards.
    control.pointer(at(Kind::press, {0, 0}));
    PointerOutcome dragged = control.pointer(at(Kind::drag, {2, 0}, 10));
    EXPECT_TRUE(dragged.selecting);
    EXPECT_EQ(dragged.autoScroll, -1) << "the top row is the edge";
    dragged = control.pointer(at(Kind::drag, {4, 1}, 10));
    EXPECT_EQ(dragged.autoScroll, 0);
    control.pointer(at(Kind::release, {4, 1}, 10));
    // The drag ends at column 4 of row 1 and takes columns 0 to 3 there ("seco"). The cell under
    // the pointer at the end is not taken, except at the last column (see the next test).
    EXPECT_EQ(selected(), "alpha beta gamma delta\nseco");
    // Shift-click moves the end to column 2 and keeps the anchor at the original press, so "se".
    click({2, 1}, 1000, true);
    EXPECT_EQ(selected(), "alpha beta gamma delta\nse");
    // A plain click ends it.
    click({2, 1});
    EXPECT_EQ(selected(), "(none)");
}

// A row filled to its last column: the pointer's column stops there, and what the gesture
// highlights (the columns the frame shows selected) is what the copy takes, the last cell
// included, and no cell past a word that ends just before the last column.
TEST_F(PointerFixture, WhatIsHighlightedIsWhatIsCopiedAtTheRightEdge)
{
    // Both rows are exactly 80 columns. In `full`, "pqrst" occupies columns 75 to 79. In `word`,
    // "a.b.c.d.word" occupies columns 67 to 78, with '|' alone in column 79.
    const std::string full = std::string(61, '.') + " a.b.c.d word pqrst";
    const std::string word = std::string(66, '.') + " a.b.c.d.word|";
    ASSERT_EQ(full.size(), 80u);
    ASSERT_EQ(word.size(), 80u);
    feed(full + "\r\n" + word + "\r\nnext");
    // Rebuilds the text from the per-row column ranges the frame paints as selected. The lock is
    // held because it reads the selection and the buffer directly. Rows with no selected columns
    // are skipped, and the rest are joined with newlines.
    const auto highlighted = [&] {
        const auto held = session.lock();
        std::string text;
        for (int row = 0; row < 3; ++row)
            if (const auto columns = session.selection().selectedColumns(row, 80)) {
                if (!text.empty()) text += "\n";
                text += session.terminal().buffer().lines()[row].translateToString(false, columns->first, columns->second);
            }
        return text;
    };
    struct Case {
        const char* what;
        Position press;
        Position to;
        int clicks;
        std::string copied;
    };
    const Case cases[] = {
        {"dragged onto the last column", {75, 0}, {79, 0}, 0, "pqrst"},
        {"dragged onto the last column of a row below", {70, 0}, {79, 1}, 0, "word pqrst\n" + word},
        {"a triple click on the full row", {70, 0}, {70, 0}, 3, full},
        {"a double click on the last word", {77, 0}, {77, 0}, 2, "pqrst"},
        {"a double click on a word ending before the last column", {76, 1}, {76, 1}, 2, "a.b.c.d.word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        control.selectNone();
        // A case with 0 clicks is a press, drag and release from `press` to `to`. The others are
        // clicks at `press`.
        if (c.clicks == 0) {
            control.pointer(at(Kind::press, c.press));
            control.pointer(at(Kind::drag, c.to, 10));
            control.pointer(at(Kind::release, c.to, 10));
        } else {
            for (int i = 0; i < c.clicks; ++i) click(c.press, i == 0 ? 1000 : 100);
        }
        EXPECT_EQ(selected(), c.copied);
        EXPECT_EQ(highlighted(), c.copied);
    }
}

TEST_F(PointerFixture, ADragPastAnEdgeAsksForAutoScrollFasterTheFurtherItGoes)
{
    for (int i = 0; i < 100; ++i) feed("line\r\n");
    // `top` is the buffer row at the top of the screen after the 100 lines. Screen row r is buffer
    // row top + r, and negative r lies above the screen.
    const int top = yDisp();
    control.pointer(at(Kind::press, {0, top + 5}));
    struct Case {
        int screenRow;
        int autoScroll;
    };
    // Rows 1 to 22 and the bottom row 23 ask for nothing, but the top row 0 already asks for -1.
    // Below the screen, row 24 gives 1. Speed grows faster than distance: 3 rows above give -3, 8
    // give -10, 20 give -24.
    const Case cases[] = {{5, 0}, {0, -1}, {-3, -3}, {-8, -10}, {-20, -24}, {23, 0}, {24, 1}, {27, 3}};
    for (const Case& c : cases) {
        const PointerOutcome outcome = control.pointer(at(Kind::drag, {0, top + c.screenRow}, 10));
        EXPECT_EQ(outcome.autoScroll, c.autoScroll) << "screen row " << c.screenRow;
    }
    // The tick scrolls, and the selection follows the cell now under the pointer.
    ASSERT_TRUE(control.scrollUp(3));
    control.extendSelection({0, top - 3});
    EXPECT_EQ(control.selectedText().substr(0, 5), "line\n");
}

TEST_F(PointerFixture, TheProgramGetsTheEventsItAskedForAndShiftSelectsInstead)
{
    struct Case {
        const char* what;
        const char* mode;
        Kind kind;
        bool shift;
        std::string report;
    };
    // In the SGR encoding, cell {2, 1} is reported 1-based as 3;2, with M for a press or motion
    // and m for a release. 32 marks motion with a button down, 35 motion with none, and 4 adds
    // Shift.
    const Case cases[] = {
        {"press, normal tracking", "\x1b[?1000h\x1b[?1006h", Kind::press, false, "\x1b[<0;3;2M"},
        {"release, normal tracking", "", Kind::release, false, "\x1b[<0;3;2m"},
        {"a drag is not reported in normal tracking", "", Kind::drag, false, ""},
        {"motion is not reported", "", Kind::move, false, ""},
        {"a drag, button-event tracking", "\x1b[?1002h", Kind::drag, false, "\x1b[<32;3;2M"},
        {"motion, any-event tracking", "\x1b[?1003h", Kind::move, false, "\x1b[<35;3;2M"},
        {"Shift selects", "", Kind::press, true, ""},
        {"unless the program captures Shift", "\x1b[>1s", Kind::press, true, "\x1b[<4;3;2M"},
        {"X10 reports presses", "\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?9h", Kind::press, false, "\x1b[<0;3;2M"},
        {"but not releases", "", Kind::release, false, ""},
    };
    // Cases run in order and their mode strings accumulate. An empty mode keeps what earlier cases
    // set, so the X10 case must first switch off 1003, 1002 and 1000; 1006 stays on, so its press
    // is still SGR.
    for (const Case& c : cases) {
        feed(c.mode);
        const PointerOutcome outcome = control.pointer(at(c.kind, {2, 1}, 1000, c.shift));
        EXPECT_EQ(printable(joined(outcome.reports)), printable(c.report)) << c.what;
        EXPECT_EQ(outcome.reported, !c.report.empty()) << c.what;
        EXPECT_EQ(view.take(), "") << "reports come back as the outcome, not through the engine";
    }

    // Reporting switched off by the view: the press selects.
    feed("\x1b[?9l\x1b[?1000h");
    control.setMouseReporting(false);
    const PointerOutcome outcome = control.pointer(at(Kind::press, {2, 1}));
    EXPECT_TRUE(outcome.reports.empty());
    EXPECT_TRUE(outcome.selecting);
}

// With the SGR-pixel encoding the pointer goes in the unit of the size reports: a reported pixel
// divided by the reported cell size is the cell under the pointer, the text area is whole cells,
// and pictures are placed in the same cells. Cells of a fractional size in device pixels show
// where scaling the point alone drifts off the grid.
TEST_F(PointerFixture, PixelReportsAndSizeReportsShareOneUnit)
{
    // 1000 turns on press reports, and 1016 reports the pointer in pixels, the same unit as the
    // size replies.
    feed("\x1b[?1000h\x1b[?1016h");
    // Fractional cell size. At ratio 1.5 a cell is 11.7 by 25.95 device pixels, which the reports
    // truncate to 11 by 25. At ratio 2 it is 15.6 by 34.6, truncated to 15 by 34.
    const QSizeF cell(7.8, 17.3);
    const struct {
        int col;
        int row;
        double x;
        double y;
    } points[] = {
        // The cell, and the share of it the point is at.
        {0, 0, 0.0, 0.0},
        {0, 0, 0.99, 0.99},
        {1, 0, 0.01, 0.5},
        {17, 3, 0.5, 0.98},
        {40, 12, 0.5, 0.5},
        {63, 20, 0.02, 0.9},
        {79, 23, 0.999, 0.999},
        {79, 0, 0.0, 0.01},
        // Past the last column and row, in the view's margin: the last cell, as the report names it.
        {79, 23, 1.3, 1.1},
    };
    for (const double ratio : {1.0, 1.5, 2.0}) {
        SessionViewMetrics metrics;
        metrics.cellSize = cell;
        // The view is 80 by 24 cells plus a margin of 5 by 3. The reported area must still be
        // whole cells, and points in the margin must name the last cell.
        metrics.viewSize = QSizeF(80 * cell.width() + 5, 24 * cell.height() + 3);
        metrics.devicePixelRatio = ratio;
        session.setViewMetrics(metrics);

        // CSI 16 t asks for the cell size and CSI 14 t for the text area. The replies give height
        // before width, which is why sscanf reads them in that order.
        feed("\x1b[16t\x1b[14t");
        int cellHeight = 0, cellWidth = 0, areaHeight = 0, areaWidth = 0;
        ASSERT_EQ(std::sscanf(view.take().c_str(), "\x1b[6;%d;%dt\x1b[4;%d;%dt", &cellHeight, &cellWidth, &areaHeight,
                              &areaWidth),
                  4)
            << ratio;
        EXPECT_EQ(cellWidth, int(cell.width() * ratio)) << ratio;
        EXPECT_EQ(cellHeight, int(cell.height() * ratio)) << ratio;
        EXPECT_EQ(areaWidth, 80 * cellWidth) << ratio;
        EXPECT_EQ(areaHeight, 24 * cellHeight) << ratio;
        {
            const auto held = session.lock();
            EXPECT_EQ(session.cellSizeInPixels(session.terminal()), std::make_pair(cellWidth, cellHeight)) << ratio;
        }

        for (const auto& p : points) {
            PointerEvent press = at(Kind::press, {p.col, p.row});
            // Places the point at the share x, y inside the cell. {17, 3, 0.5, 0.98} gives (136.5,
            // 68.854).
            press.point = QPointF((p.col + p.x) * cell.width(), (p.row + p.y) * cell.height());
            const PointerOutcome reported = control.pointer(press);
            int x = -1, y = -1;
            ASSERT_EQ(std::sscanf(joined(reported.reports).c_str(), "\x1b[<0;%d;%dM", &x, &y), 2) << ratio;
            // Integer division must give back the cell. At ratio 1.5 (cell width 11), column 79
            // requires x from 869 to 879.
            EXPECT_EQ(x / cellWidth, p.col) << "ratio " << ratio << ", x " << x << " at column " << p.col;
            EXPECT_EQ(y / cellHeight, p.row) << "ratio " << ratio << ", y " << y << " at row " << p.row;
        }
    }
}

TEST_F(PointerFixture, TheWheelReportsSendsArrowsOnTheAlternateScreenOrScrollsTheScrollBack)
{
    for (int i = 0; i < 100; ++i) feed("line\r\n");
    // `bottom` is the view's top row with the newest output in sight.
    const int bottom = yDisp();
    PointerOutcome outcome = control.wheel(3, at(Kind::move, {0, bottom}));
    EXPECT_TRUE(outcome.input.scrolled);
    EXPECT_EQ(yDisp(), bottom - 3);
    // From three rows above the bottom, five rows down stops at the bottom, yet still counts as
    // scrolled.
    EXPECT_TRUE(control.wheel(-5, at(Kind::move, {0, bottom})).input.scrolled);
    EXPECT_EQ(yDisp(), bottom);

    // The alternate screen has no scroll-back, so each wheel step becomes one arrow key, with a
    // positive amount going up.
    feed("\x1b[?1049h");
    outcome = control.wheel(2, at(Kind::move, {0, 0}));
    EXPECT_EQ(outcome.input.sends, (std::vector<std::string>{"\x1b[A", "\x1b[A"}));
    // Application cursor mode changes the arrow to ESC O B.
    feed("\x1b[?1h");
    EXPECT_EQ(control.wheel(-1, at(Kind::move, {0, 0})).input.sends, std::vector<std::string>{"\x1bOB"});

    // With reporting on, the wheel goes to the program as button 64, one report per step, and no
    // arrows are sent.
    feed("\x1b[?1000h\x1b[?1006h");
    outcome = control.wheel(2, at(Kind::move, {2, 1}));
    EXPECT_TRUE(outcome.reported);
    EXPECT_TRUE(outcome.input.sends.empty());
    EXPECT_EQ(outcome.reports, (std::vector<std::string>{"\x1b[<64;3;2M", "\x1b[<64;3;2M"}));
}

TEST_F(ControlFixture, LinksAndTheirPayloadsAreFoundByCell)
{
    // "link" covers columns 4 to 7 and carries an OSC 8 hyperlink with the parameter id=1. The
    // plain URL starts at column 12.
    feed("see \x1b]8;id=1;https://example.com/a\x1b\\link\x1b]8;;\x1b\\ or https://example.org/b");
    const std::optional<LinkMatch> explicitLink = control.linkAt({5, 0}, false);
    ASSERT_TRUE(explicitLink.has_value());
    EXPECT_TRUE(explicitLink->isExplicit);
    EXPECT_EQ(explicitLink->text, "https://example.com/a");
    // The payload is the OSC 8 parameters and URI as one string, while `text` is the URI alone.
    EXPECT_EQ(control.linkPayloadAt({5, 0}), "id=1;https://example.com/a");
    EXPECT_EQ(control.linkPayloadAt({0, 0}), std::nullopt);

    EXPECT_FALSE(control.linkAt({15, 0}, false).has_value()) << "text alone is no explicit link";
    // With the second argument true, text that reads as a URL matches too, as a link that is not
    // explicit.
    const std::optional<LinkMatch> implicitLink = control.linkAt({15, 0}, true);
    ASSERT_TRUE(implicitLink.has_value());
    EXPECT_FALSE(implicitLink->isExplicit);
    EXPECT_EQ(implicitLink->text, "https://example.org/b");
}
