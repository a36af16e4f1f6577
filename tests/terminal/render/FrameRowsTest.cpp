// The rows of a frame: a small screen's cells as segments and runs with their attributes, the
// selection, wide cells and the cells custom glyphs draw.
#include "terminal/render/FrameFixture.hpp"
#include "terminal/screen/Utf8.hpp"

#include <QFontMetricsF>
#include <QGlyphRun>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

using namespace corvix;
using corvix::testing::FrameFixture;
using corvix::testing::utf8;
using corvix::testing::ShownRun;
using corvix::testing::shownRuns;
using corvix::testing::shownText;

namespace {

// The first run of the top row, which the cases write from column 0.
ShownRun firstRun(FrameFixture& screen)
{
    const RenderFrame frame = screen.frame();
    const std::vector<ShownRun> runs = shownRuns(frame.rows.at(0));
    return runs.empty() ? ShownRun{-1, {}, {}} : runs[0];
}

TEST(FrameRows, EveryVisibleRowFromTheDisplayOffsetDown)
{
    // Five lines on three rows: two went to the scroll-back.
    FrameFixture screen(6, 3);
    screen.feed("one\r\ntwo\r\nthree\r\nfour\r\nfive");
    ASSERT_EQ(screen.terminal.buffer().yDisp(), 2);
    const RenderFrame frame = screen.frame();
    EXPECT_EQ(frame.cols, 6);
    EXPECT_EQ(frame.screenRows, 3);
    EXPECT_EQ(frame.bufferOffset, 2);
    EXPECT_EQ(frame.cellSize, screen.cellSize());
    EXPECT_EQ(frame.foreground, screen.builder.style.foreground);
    EXPECT_EQ(frame.background, screen.builder.style.background);

    const char* const texts[] = {"three ", "four  ", "five  "};
    ASSERT_EQ(frame.rows.size(), 3u);
    for (int i = 0; i < 3; i++) {
        const RenderRow& row = frame.rows[size_t(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.row, 2 + i);
        EXPECT_EQ(row.top, i * screen.cellSize().height());
        EXPECT_EQ(row.mode, BufferLine::RenderLineMode::single);
        // Plain text is one segment of narrow cells in one run, empty cells shown as spaces.
        ASSERT_EQ(row.info.segments.size(), 1u);
        const ViewLineSegment& segment = row.info.segments[0];
        EXPECT_EQ(segment.column, 0);
        EXPECT_EQ(segment.columnWidth, 1);
        EXPECT_EQ(segment.characterCount, 1);
        EXPECT_EQ(utf8(segment.text), texts[i]);
        ASSERT_EQ(segment.runs.size(), 1u);
        EXPECT_EQ(segment.runs[0].attributes.foreground, screen.builder.style.foreground);
        EXPECT_EQ(segment.runs[0].attributes.background, screen.builder.style.background);
        EXPECT_FALSE(segment.runs[0].attributes.leftToRightOverride);
        EXPECT_FALSE(segment.runs[0].attributes.hasDecorations());
        // The placer laid out a glyph for each letter; spaces draw none.
        int glyphs = 0;
        for (const PlacedGlyphs& placed : segment.runs[0].glyphs) glyphs += int(placed.glyphs.size());
        EXPECT_EQ(glyphs, int(QString::fromLatin1(texts[i]).trimmed().size()));
    }
}

TEST(FrameRows, ColoursFollowTheCellsAttributes)
{
    const FrameFixture defaults(8, 1);
    const QColor fg = defaults.builder.style.foreground;
    const QColor bg = defaults.builder.style.background;
    const auto palette = [&](int i) { return defaults.palette(i); };
    struct Case {
        const char* input;
        const char* text;
        QColor foreground;
        QColor background;
    };
    const Case cases[] = {
        // The blank cells after the text have the same attributes: one run.
        {"ab", "ab      ", fg, bg},
        {"\x1b[31;42mab", "ab", palette(1), palette(2)},
        {"\x1b[93;104mab", "ab", palette(11), palette(12)},
        // Bold lifts a base colour to its bright form; the background stays.
        {"\x1b[1;31;41mab", "ab", palette(9), palette(1)},
        {"\x1b[38;5;196;48;5;21mab", "ab", palette(196), palette(21)},
        {"\x1b[38;2;10;20;30;48;2;40;50;60mab", "ab", QColor(10, 20, 30), QColor(40, 50, 60)},
        // Inverse swaps the two sides, the defaults included.
        {"\x1b[7mab", "ab", bg, fg},
        {"\x1b[7;31;42mab", "ab", palette(2), palette(1)},
        {"\x1b[7;38;2;1;2;3mab", "ab", bg, QColor(1, 2, 3)},
        // Dim text goes halfway to its background.
        {"\x1b[2;38;2;200;100;0;48;2;0;0;0mab", "ab", QColor(100, 50, 0), QColor(0, 0, 0)},
        // A run ends where the attribute changes.
        {"\x1b[31mab\x1b[32mcd", "ab", palette(1), bg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
        FrameFixture screen(8, 1);
        screen.feed(c.input);
        const ShownRun run = firstRun(screen);
        EXPECT_EQ(utf8(run.text), c.text);
        EXPECT_EQ(run.attributes.foreground.name(QColor::HexArgb), c.foreground.name(QColor::HexArgb));
        EXPECT_EQ(run.attributes.background.name(QColor::HexArgb), c.background.name(QColor::HexArgb));
    }
}

TEST(FrameRows, FacesAndDecorationsFollowTheCellsAttributes)
{
    const FrameFixture defaults(8, 1);
    const QColor fg = defaults.builder.style.foreground;
    const QColor bg = defaults.builder.style.background;
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    struct Case {
        const char* input;
        FontFace face;
        UnderlineStyle underline;
        std::optional<QColor> underlineColor;
        std::optional<QColor> strikethroughColor;
    };
    const Case cases[] = {
        {"ab", FontFace::normal, UnderlineStyle::none, {}, {}},
        {"\x1b[1mab", FontFace::bold, UnderlineStyle::none, {}, {}},
        {"\x1b[3mab", FontFace::italic, UnderlineStyle::none, {}, {}},
        {"\x1b[1;3mab", FontFace::boldItalic, UnderlineStyle::none, {}, {}},
        // The underline bit alone is a single underline, in the text colour.
        {"\x1b[4mab", FontFace::normal, UnderlineStyle::single, fg, {}},
        {"\x1b[4:2mab", FontFace::normal, UnderlineStyle::double_, fg, {}},
        {"\x1b[4:3;58;2;255;0;0mab", FontFace::normal, UnderlineStyle::curly, red, {}},
        {"\x1b[4:4;58;5;4mab", FontFace::normal, UnderlineStyle::dotted, defaults.palette(4), {}},
        {"\x1b[4:5;38;2;0;0;255mab", FontFace::normal, UnderlineStyle::dashed, blue, {}},
        {"\x1b[4m\x1b[4:0mab", FontFace::normal, UnderlineStyle::none, {}, {}},
        // An underline colour with no underline draws nothing.
        {"\x1b[58;2;255;0;0mab", FontFace::normal, UnderlineStyle::none, {}, {}},
        {"\x1b[9mab", FontFace::normal, UnderlineStyle::none, {}, fg},
        {"\x1b[1;9;38;2;0;0;255mab", FontFace::bold, UnderlineStyle::none, {}, blue},
        // Decorations take the colour the text is shown in: under inverse, the background.
        {"\x1b[3;4;9;7mab", FontFace::italic, UnderlineStyle::single, bg, bg},
    };
    const auto hex = [](const std::optional<QColor>& c) {
        return c ? c->name(QColor::HexArgb) : QStringLiteral("none");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
        FrameFixture screen(8, 1);
        screen.feed(c.input);
        const ShownRun run = firstRun(screen);
        EXPECT_TRUE(run.text.startsWith(QStringLiteral("ab")));
        EXPECT_EQ(run.attributes.face, c.face);
        EXPECT_EQ(run.attributes.underlineStyle, c.underline);
        EXPECT_EQ(hex(run.attributes.underlineColor), hex(c.underlineColor));
        EXPECT_EQ(run.attributes.strikethrough, c.strikethroughColor.has_value());
        EXPECT_EQ(hex(run.attributes.strikethroughColor), hex(c.strikethroughColor));
    }
}

TEST(FrameRows, ConcealedTextKeepsItsCellsAndAttributesButShowsNoCharacter)
{
    FrameFixture screen(10, 1);
    screen.feed("a\x1b[8;4;31;42mhid\x1b[0mb\x1b[8m\xe2\x94\x80\xe2\x96\x88\xee\x82\xb0\x1b[0mc");
    const RenderFrame frame = screen.frame();
    const RenderRow& row = frame.rows.at(0);
    EXPECT_EQ(utf8(shownText(row)), "a   b   c ");
    const std::vector<ShownRun> runs = shownRuns(row);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[1].col, 1);
    EXPECT_EQ(utf8(runs[1].text), "   ");
    EXPECT_EQ(runs[1].attributes.foreground, screen.palette(1));
    EXPECT_EQ(runs[1].attributes.background, screen.palette(2));
    EXPECT_EQ(runs[1].attributes.underlineStyle, UnderlineStyle::single);
    // Concealed line, block and Powerline characters are not drawn by the custom glyphs either.
    EXPECT_TRUE(row.info.boxDrawings.empty());
    EXPECT_TRUE(row.info.blockElements.empty());
    EXPECT_TRUE(row.info.powerlineGlyphs.empty());
}

TEST(FrameRows, TheSelectionColoursTheSelectedCells)
{
    struct Case {
        Position start;
        Position end;
        // The selected text of each row.
        std::array<const char*, 3> selected;
    };
    const Case cases[] = {
        {{1, 0}, {3, 0}, {"bc", "", ""}},
        {{3, 0}, {1, 0}, {"bc", "", ""}},
        // Across rows: to the end of the first, whole rows between, up to the end on the last.
        {{2, 0}, {1, 2}, {"cd  ", "efgh  ", "i"}},
        {{1, 2}, {2, 0}, {"cd  ", "efgh  ", "i"}},
        // A selection ending past the last column takes it, one ending on it does not.
        {{1, 1}, {6, 1}, {"", "fgh  ", ""}},
        {{1, 1}, {5, 1}, {"", "fgh ", ""}},
        {{2, 1}, {2, 1}, {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.debugDescription() + " to " + c.end.debugDescription());
        FrameFixture screen(6, 3);
        screen.feed("abcd\r\nefgh\r\nijkl");
        screen.selection->setSelection(c.start, c.end);
        const RenderFrame frame = screen.frame();
        ASSERT_EQ(frame.rows.size(), 3u);
        for (size_t r = 0; r < 3; r++) {
            QString selected;
            for (const ShownRun& run : shownRuns(frame.rows[r])) {
                if (!run.attributes.selectionBackground) {
                    EXPECT_EQ(run.attributes.foreground, screen.builder.style.foreground);
                    continue;
                }
                selected += run.text;
                EXPECT_EQ(run.attributes.selectionBackground, screen.builder.style.selectionBackground);
                EXPECT_EQ(run.attributes.foreground, screen.builder.style.selectionForeground);
            }
            EXPECT_EQ(utf8(selected), c.selected[r]) << "row " << r;
        }
    }
}

TEST(FrameRows, SelectedDecorationsTakeTheSelectionForeground)
{
    FrameFixture screen(8, 1);
    screen.builder.style.selectionForeground = QColor(1, 2, 3);
    screen.feed("\x1b[4;9;31;42mabcd");
    screen.selection->setSelection({0, 0}, {2, 0});
    const std::vector<ShownRun> runs = shownRuns(screen.frame().rows.at(0));
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(utf8(runs[0].text), "ab");
    EXPECT_EQ(runs[0].attributes.foreground, QColor(1, 2, 3));
    EXPECT_EQ(runs[0].attributes.underlineColor, QColor(1, 2, 3));
    EXPECT_EQ(runs[0].attributes.strikethroughColor, QColor(1, 2, 3));
    // The cell's own background stays underneath the selection's.
    EXPECT_EQ(runs[0].attributes.background, screen.palette(2));
    EXPECT_EQ(utf8(runs[1].text), "cd");
    EXPECT_EQ(runs[1].attributes.underlineColor, screen.palette(1));
}

TEST(FrameRows, AWideCharacterIsASegmentOfItsOwnWidth)
{
    FrameFixture screen(8, 1);
    // "a", two CJK ideographs, "b".
    screen.feed("a\xe6\xbc\xa2\xe5\xad\x97" "b");
    const RenderFrame frame = screen.frame();
    const std::vector<ViewLineSegment>& segments = frame.rows.at(0).info.segments;
    ASSERT_EQ(segments.size(), 3u);
    struct Expected {
        int column;
        int columnWidth;
        int characterCount;
        QString text;
    };
    const Expected expected[] = {
        {0, 1, 1, QStringLiteral("a")},
        {1, 2, 1, QStringLiteral("\u6F22\u5B57")},
        {5, 1, 1, QStringLiteral("b  ")},
    };
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segments[i].column, expected[i].column);
        EXPECT_EQ(segments[i].columnWidth, expected[i].columnWidth);
        EXPECT_EQ(segments[i].characterCount, expected[i].characterCount);
        EXPECT_EQ(utf8(segments[i].text), utf8(expected[i].text));
    }
    // Each ideograph is one cell ordinal of the wide segment.
    EXPECT_EQ(segments[1].utf16ToCellOrdinal, (std::vector<int>{0, 1}));
}

TEST(FrameRows, ARightHalfWhoseWideCharacterIsGoneShowsAsABlank)
{
    // Two ideographs, then the left half of the second overwritten or the first's deleted: the
    // right half left behind keeps the placeholder's attribute, whose background is the
    // inverted default.
    struct Case {
        const char* name;
        std::string bytes;
        QString shown;
    };
    const Case cases[] = {
        {"overwritten by a narrow character", "\xe6\xbc\xa2\xe5\xad\x97\x1b[1;3Hy", QStringLiteral("\u6F22y     ")},
        {"its wide character deleted", "\xe6\xbc\xa2\xe5\xad\x97\x1b[1;1H\x1b[P", QStringLiteral(" \u5B57     ")},
        // Hebrew after it: the row is shown reordered.
        {"on a reordered row", "\xe6\xbc\xa2\xe5\xad\x97 \xd7\x90\xd7\x91\x1b[1;3Hy",
         QStringLiteral("\u6F22y  \u05D1\u05D0 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFixture screen(8, 1);
        screen.feed(c.bytes);
        const RenderFrame frame = screen.frame();
        EXPECT_EQ(utf8(shownText(frame.rows.at(0))), utf8(c.shown));
        for (const ShownRun& run : shownRuns(frame.rows.at(0))) {
            SCOPED_TRACE(utf8(run.text));
            EXPECT_EQ(run.attributes.background, screen.builder.style.background);
            EXPECT_EQ(run.attributes.foreground, screen.builder.style.foreground);
        }
    }
}

TEST(FrameRows, LineBlockAndPowerlineCellsGoToTheCustomGlyphs)
{
    enum class List { box, block, powerline };
    struct Case {
        const char* character;
        uint32_t codePoint;
        List list;
    };
    const Case cases[] = {
        {"\xe2\x94\x80", 0x2500, List::box},       // light horizontal
        {"\xe2\x95\xac", 0x256C, List::box},       // double vertical and horizontal
        {"\xe2\x96\x88", 0x2588, List::block},     // full block
        {"\xe2\x96\x84", 0x2584, List::block},     // lower half block
        {"\xee\x82\xb0", 0xE0B0, List::powerline}, // solid right triangle
        {"\xee\x82\xb6", 0xE0B6, List::powerline}, // left semicircle
    };
    struct Drawn {
        List list;
        int column;
        int columnWidth;
        uint32_t codePoint;
        QColor color;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePoint);
        for (const bool custom : {true, false}) {
            SCOPED_TRACE(custom ? "custom glyphs" : "text");
            FrameFixture screen(6, 1);
            screen.builder.style.customBlockGlyphs = custom;
            screen.feed(std::string("ab\x1b[31m") + c.character + "\x1b[0mc");
            const RenderFrame frame = screen.frame();
            EXPECT_EQ(frame.customBlockGlyphs, custom);
            const ViewLineInfo& info = frame.rows.at(0).info;
            std::vector<Drawn> drawn;
            for (const auto& g : info.boxDrawings)
                drawn.push_back({List::box, g.column, g.columnWidth, g.codePoint, g.foregroundColor});
            for (const auto& g : info.blockElements)
                drawn.push_back({List::block, g.column, g.columnWidth, g.codePoint, g.foregroundColor});
            for (const auto& g : info.powerlineGlyphs)
                drawn.push_back({List::powerline, g.column, g.columnWidth, g.codePoint, g.foregroundColor});
            if (!custom) {
                // Drawn by the font, as any other character.
                EXPECT_TRUE(drawn.empty());
                EXPECT_EQ(shownText(frame.rows[0]).left(4).toStdU32String(),
                          std::u32string({U'a', U'b', char32_t(c.codePoint), U'c'}));
                continue;
            }
            ASSERT_EQ(drawn.size(), 1u);
            EXPECT_EQ(drawn[0].list, c.list);
            EXPECT_EQ(drawn[0].column, 2);
            EXPECT_EQ(drawn[0].columnWidth, 1);
            EXPECT_EQ(drawn[0].codePoint, c.codePoint);
            EXPECT_EQ(drawn[0].color, screen.palette(1));
            // The cell keeps its place in the text as a space with the cell's attributes.
            EXPECT_EQ(utf8(shownText(frame.rows[0])), "ab c  ");
            const std::vector<ShownRun> runs = shownRuns(frame.rows[0]);
            const auto at2 = std::find_if(runs.begin(), runs.end(), [](const ShownRun& r) { return r.col == 2; });
            ASSERT_NE(at2, runs.end());
            EXPECT_EQ(utf8(at2->text), " ");
            EXPECT_EQ(at2->attributes.foreground, screen.palette(1));
        }
    }
}

} // namespace

TEST(FrameRows, RunsPlacedForOneViewServeEveryViewWithTheSameFontsCellAndScale)
{
    const std::string text = "\x1b[1mplaced once\x1b[0m for every view";
    FrameFixture first(40, 3);
    first.feed(text);
    const RenderFrame placed = first.frame();
    const std::size_t runs = GlyphPlacer::runsPlaced();

    // Another view of the same font places nothing again, and shows the same glyphs.
    FrameFixture second(40, 3);
    second.feed(text);
    const RenderFrame reused = second.frame();
    EXPECT_EQ(GlyphPlacer::runsPlaced(), runs);
    ASSERT_FALSE(placed.rows.empty());
    ASSERT_FALSE(reused.rows.empty());
    ASSERT_EQ(placed.rows[0].info.segments.size(), reused.rows[0].info.segments.size());
    for (size_t s = 0; s < placed.rows[0].info.segments.size(); s++) {
        const auto& a = placed.rows[0].info.segments[s].runs;
        const auto& b = reused.rows[0].info.segments[s].runs;
        ASSERT_EQ(a.size(), b.size());
        for (size_t r = 0; r < a.size(); r++) EXPECT_EQ(a[r].glyphs, b[r].glyphs);
    }

    // Another size of the font, another cell: its own placements.
    FrameFixture larger(40, 3, QFont(QStringLiteral("DejaVu Sans Mono"), 15));
    larger.feed(text);
    (void)larger.frame();
    EXPECT_GT(GlyphPlacer::runsPlaced(), runs);
}

namespace {

// Every glyph a row's cell draws, with its ink from the row's baseline (y down) and its size.
struct DrawnGlyph {
    QRectF ink;
    double pixelSize;
    quint32 glyph;
    int ordinal;
};
std::vector<DrawnGlyph> drawnGlyphs(const RenderRow& row)
{
    std::vector<DrawnGlyph> drawn;
    for (const ViewLineSegment& segment : row.info.segments)
        for (const TextRun& run : segment.runs)
            for (const PlacedGlyphs& part : run.glyphs)
                for (qsizetype i = 0; i < part.glyphs.size(); i++)
                    drawn.push_back({part.font.boundingRect(part.glyphs[i]).translated(part.offsets[i]),
                                     part.font.pixelSize(), part.glyphs[i], part.ordinals[i]});
    return drawn;
}

// A screen of three rows in `font` measured at `scale`, whose middle row is drawn cell by cell,
// with that row's band from its baseline (y down).
struct MeasuredRow {
    MeasuredRow(const QFont& font, double scale, int cols = 8) : screen(cols, 3, font)
    {
        screen.fonts.measure(scale);
        screen.builder.resetCaches();
        view = screen.viewport();
        view.devicePixelRatio = scale;
        const QFontMetricsF& metrics = screen.fonts.faceMetrics(FontFace::normal);
        bottom = std::ceil(metrics.descent() + metrics.leading());
        top = bottom - screen.cellSize().height();
    }
    // What the middle row draws with `text` written on it from its third column (or `column`).
    std::vector<DrawnGlyph> draw(const std::string& text, int column = 3)
    {
        screen.feed("\x1b[H\x1b[2J\x1b[2;" + std::to_string(column) + "H" + text);
        const RenderFrame frame = screen.frame(view);
        return frame.rows.size() == 3 ? drawnGlyphs(frame.rows[1]) : std::vector<DrawnGlyph>{};
    }
    FrameFixture screen;
    FrameViewport view;
    double top = 0, bottom = 0;
};

TEST(FrameRows, TheRowIsTheFacesLineWhereverItsMarkedCapitalsReach)
{
    // The cell is as tall as the face's ascent, descent and leading, on whole device pixels, in
    // faces whose capitals with two marks rise well above that ascent: they are fitted into the
    // row instead (below), never the row grown for them.
    for (const char* family : {"DejaVu Sans Mono", "Noto Sans Mono"}) {
        for (const double points : {10.5, 13.0}) {
            for (const double scale : {1.0, 1.5, 2.0}) {
                SCOPED_TRACE(::testing::Message() << family << " " << points << " pt at " << scale);
                QFont font{QString::fromLatin1(family)};
                font.setPointSizeF(points);
                TerminalFonts fonts(font);
                ASSERT_EQ(fonts.rawFace(FontFace::normal).familyName(), QString::fromLatin1(family));
                const QFontMetricsF& metrics = fonts.faceMetrics(FontFace::normal);
                QRectF capital;
                for (const QGlyphRun& run : TerminalFonts::cachedCTLine(QString::fromUtf8("A\xcc\x82\xcc\x81"), font))
                    for (qsizetype i = 0; i < run.glyphIndexes().size(); i++)
                        capital |= run.rawFont().boundingRect(run.glyphIndexes()[i]).translated(run.positions()[i]);
                ASSERT_LT(capital.top(), -metrics.ascent()) << "this face's marked capital fits its ascent";
                fonts.measure(scale);
                const double height =
                    std::ceil(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) * scale) / scale;
                EXPECT_EQ(fonts.cellSize().height(), height);
                const double advance = metrics.horizontalAdvance(QChar('W'));
                EXPECT_EQ(fonts.cellSize().width(), std::round(advance * scale) / scale);
            }
        }
    }
}

TEST(FrameRows, EveryGlyphOfALetterWithMarksStaysInsideItsRow)
{
    // Letters with marks in faces users have, at a fractional size and whole ones and at every
    // display scale: each glyph's ink inside its row's band (the row above and below never show
    // it, whatever is drawn there) and every mark of a letter with two or three kept. Small
    // Vietnamese letters keep their letter at its face's size (their tone mark beside a
    // circumflex, their marks smaller); a stack the row cannot hold so is drawn whole at a smaller
    // size, letter and marks alike. Only a stack of many marks may leave some out.
    std::string twenty = "a";
    for (int i = 0; i < 20; i++) Utf8::append(twenty, char32_t(0x0300 + i % 12));
    const struct {
        const char* name;
        std::string text;
        bool decomposed; // all of it in the face: every glyph the face lays it out in is kept
        bool fullSize;   // its letter at the face's size
    } clusters[] = {
        {"e with circumflex and acute", "\xe1\xba\xbf", false, true},
        {"capital E with circumflex and acute", "\xe1\xba\xbe", false, false},
        {"capital A with breve and tilde", "\xe1\xba\xb4", false, false},
        {"capital O with circumflex and tilde", "\xe1\xbb\x96", false, false},
        {"e, circumflex, acute", "e\xcc\x82\xcc\x81", true, true},
        {"E, circumflex, tilde", "E\xcc\x82\xcc\x83", true, false},
        {"a, breve, hook", "a\xcc\x86\xcc\x89", true, false},
        {"e, circumflex, dot below", "e\xcc\x82\xcc\xa3", true, true},
        {"a, three dots below", "a\xcc\xa3\xcc\xa3\xcc\xa3", false, false},
        {"x, three grave accents below", "x\xcc\x96\xcc\x96\xcc\x96", false, false},
        {"a, tilde, diaeresis and ring below", "a\xcc\xb0\xcc\xa4\xcc\xa5", false, false},
        {"twenty marks", twenty, false, false},
    };
    for (const char* family : {"DejaVu Sans Mono", "Noto Sans Mono", "DejaVu Sans"}) {
        for (const double points : {10.5, 11.0, 14.0}) {
            for (const double scale : {1.0, 1.5, 2.0}) {
                QFont font{QString::fromLatin1(family)};
                font.setPointSizeF(points);
                MeasuredRow row(font, scale);
                const double top = row.top, bottom = row.bottom;
                const double size = row.screen.fonts.rawFace(FontFace::normal).pixelSize();
                for (const auto& c : clusters) {
                    SCOPED_TRACE(::testing::Message() << family << " " << points << " pt at " << scale << ": " << c.name);
                    const std::vector<DrawnGlyph> drawn = row.draw(c.text);
                    ASSERT_FALSE(drawn.empty());
                    for (size_t i = 0; i < drawn.size(); i++) {
                        EXPECT_GE(drawn[i].ink.top(), top - 1e-6) << "glyph " << i << " rises out of its row";
                        EXPECT_LE(drawn[i].ink.bottom(), bottom + 1e-6)
                            << "glyph " << i << " reaches into the row below";
                        EXPECT_NE(drawn[i].glyph, 0u) << "glyph " << i << " is a missing-glyph box";
                    }
                    // The letter, placed first.
                    if (c.fullSize) {
                        EXPECT_DOUBLE_EQ(drawn[0].pixelSize, size) << "the letter is drawn smaller";
                    }
                    EXPECT_GE(drawn[0].pixelSize, size * (c.text == twenty ? 0.1 : 0.6) - 1e-6) << "the letter";
                    if (c.decomposed) {
                        qsizetype laidOut = 0;
                        for (const QGlyphRun& run :
                             TerminalFonts::cachedCTLine(QString::fromStdString(c.text), row.screen.fonts.fonts().normal))
                            laidOut += run.glyphIndexes().size();
                        EXPECT_EQ(qsizetype(drawn.size()), laidOut) << "a mark is left out";
                    }
                }
            }
        }
    }
}

TEST(FrameRows, VietnameseLettersOfACjkFaceKeepTheSizeOfTheirNeighbours)
{
    // A CJK monospace face (the monospace face of a Japanese desktop) draws its Vietnamese letters
    // wider than its half-width cell: they are drawn from it at its size, centred over their cells,
    // not shrunk from another face, so that words do not mix sizes.
    const std::string word = "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t c\xc3\xb3 d\xe1\xba\xa5u \xe1\xbb\x9f \xc4\x90\xe1\xbb\x93ng";
    for (const double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        QFont font{QStringLiteral("Noto Sans Mono CJK JP")};
        font.setPointSizeF(13);
        MeasuredRow row(font, scale, 40);
        const QRawFont& face = row.screen.fonts.rawFace(FontFace::normal);
        ASSERT_EQ(face.familyName(), QStringLiteral("Noto Sans Mono CJK JP"));
        const double cell = row.screen.cellSize().width();
        const std::vector<DrawnGlyph> drawn = row.draw(word, 1);
        ASSERT_EQ(drawn.size(), 19u);
        for (size_t i = 0; i < drawn.size(); i++) {
            EXPECT_EQ(drawn[i].pixelSize, face.pixelSize()) << "glyph " << i << " drawn smaller";
            // Over its own cell: its ink's middle inside it.
            EXPECT_GE(drawn[i].ink.center().x(), 0) << "glyph " << i;
            EXPECT_LE(drawn[i].ink.center().x(), cell) << "glyph " << i;
        }
    }
}

TEST(FrameRows, MarksOnWideAndEmojiCellsAreDrawnOverTheirBaseInsideItsCells)
{
    // A mark on a wide letter or an emoji picture is drawn over it, inside its two cells and its
    // row, the wide letter shrunk with it where the two do not fit; an enclosing mark no face
    // draws with its letter is drawn around it. Never a missing-glyph box, no mark left out.
    const struct {
        const char* name;
        const char* text;
        size_t glyphs; // the base's and the marks'
    } clusters[] = {
        {"ideograph, acute", "\xe6\xbc\xa2\xcc\x81", 2},
        {"ideograph, diaeresis", "\xe6\xbc\xa2\xcc\x88", 2},
        {"ideograph, dot below", "\xe6\xbc\xa2\xcc\xa3", 2},
        {"ideograph, enclosing circle", "\xe8\xaa\x9e\xe2\x83\x9d", 2},
        {"emoji, acute", "\xf0\x9f\x98\x80\xcc\x81", 2},
    };
    for (const char* family : {"DejaVu Sans Mono", "Noto Sans Mono"}) {
        for (const double scale : {1.0, 1.5, 2.0}) {
            QFont font{QString::fromLatin1(family)};
            font.setPointSizeF(13);
            MeasuredRow row(font, scale);
            const QSizeF cell = row.screen.cellSize();
            const double top = row.top, bottom = row.bottom;
            for (const auto& c : clusters) {
                SCOPED_TRACE(::testing::Message() << family << " at " << scale << ": " << c.name);
                const std::vector<DrawnGlyph> drawn = row.draw(c.text);
                ASSERT_EQ(drawn.size(), c.glyphs) << "a mark is left out";
                const QRectF base = drawn[0].ink;
                for (size_t i = 0; i < drawn.size(); i++) {
                    const QRectF& ink = drawn[i].ink;
                    EXPECT_NE(drawn[i].glyph, 0u) << "glyph " << i << " is a missing-glyph box";
                    EXPECT_EQ(drawn[i].ordinal, drawn[0].ordinal);
                    EXPECT_GE(ink.top(), top - 1e-6) << "glyph " << i << " rises out of its row";
                    EXPECT_LE(ink.bottom(), bottom + 1e-6) << "glyph " << i << " reaches into the row below";
                    // Inside the base's two cells, and across the base's middle third.
                    // (An emoji picture is placed by its drawn pixels, inside its box.)
                    EXPECT_GE(ink.left(), -1 / scale - 1e-6) << "glyph " << i;
                    EXPECT_LE(ink.right(), 2 * cell.width() + 1 / scale + 1e-6) << "glyph " << i;
                    EXPECT_LT(ink.left(), base.left() + base.width() * 2 / 3) << "glyph " << i << " beside its base";
                    EXPECT_GT(ink.right(), base.left() + base.width() / 3) << "glyph " << i << " beside its base";
                }
            }
        }
    }
}

TEST(FrameRows, AViewTallerThanItsRowsDrawsNoRowUnderTheLastScrolledBack)
{
    FrameFixture screen(6, 3);
    screen.feed("1\r\n2\r\n3\r\n4\r\n5\r\n6");
    FrameViewport view = screen.viewport();
    view.height += int(screen.cellSize().height() * 0.8);
    view.bufferOffset = 1;
    const RenderFrame frame = screen.frame(view);
    ASSERT_FALSE(frame.rows.empty());
    EXPECT_EQ(frame.rows.front().row, 1);
    EXPECT_EQ(frame.rows.back().row, 3);
}

} // namespace
