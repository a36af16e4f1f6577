// The cursor of a frame: where it stands, how wide, its style and colours from the frame style,
// and the character of the cell under it.
#include "terminal/render/FrameFixture.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace corvix;
using corvix::testing::FrameFixture;
using corvix::testing::utf8;

namespace {

TEST(FrameCursor, StandsOnItsCellWithTheCellsWidthAndCharacter)
{
    struct Case {
        const char* input;
        int col;
        int screenRow;
        int columnWidth;
        int widthFactor;
        QString text;
    };
    const Case cases[] = {
        {"abc", 3, 0, 1, 1, QStringLiteral(" ")},
        {"abc\x1b[1;2H", 1, 0, 1, 1, QStringLiteral("b")},
        {"ab\r\n\xe6\xbc\xa2x\x1b[2;1H", 0, 1, 2, 1, QStringLiteral("\u6F22")},
        // A cluster: the letter and its combining accent.
        {"xe\xcc\x81y\x1b[1;2H", 1, 0, 1, 1, QStringLiteral("e\u0301")},
        // Double-width and double-height lines draw the cursor twice as wide.
        {"\x1b#6ab\x1b[1;2H", 1, 0, 1, 2, QStringLiteral("b")},
        {"\r\n\x1b#3ab\x1b[2;1H", 0, 1, 1, 2, QStringLiteral("a")},
        // A concealed character stays hidden under the cursor, a Powerline separator too.
        {"a\x1b[8mX\x1b[1;2H", 1, 0, 1, 1, QStringLiteral(" ")},
        {"a\x1b[8m\xee\x82\xb0\x1b[1;2H", 1, 0, 1, 1, QStringLiteral(" ")},
        // A wrap pending: on the last cell, or on the whole wide character that ends there.
        {"abcdef", 5, 0, 1, 1, QStringLiteral("f")},
        {"abcd\xe6\xbc\xa2", 4, 0, 2, 1, QStringLiteral("\u6F22")},
        {"\x1b#6abc", 2, 0, 1, 2, QStringLiteral("c")},
        // On the last row after the screen scrolled: rows are the buffer's.
        {"1\r\n2\r\n3\r\n4\r\n5", 1, 2, 1, 1, QStringLiteral(" ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
        FrameFixture screen(6, 3);
        screen.feed(c.input);
        const RenderFrame frame = screen.frame();
        ASSERT_TRUE(frame.cursor.has_value());
        const RenderCursor& cursor = *frame.cursor;
        EXPECT_EQ(cursor.col, c.col);
        EXPECT_EQ(cursor.row, frame.bufferOffset + c.screenRow);
        EXPECT_EQ(cursor.columnWidth, c.columnWidth);
        EXPECT_EQ(cursor.widthFactor, c.widthFactor);
        EXPECT_EQ(utf8(cursor.text), utf8(c.text));
        // A character is placed in the cursor's cell; nothing is drawn for a blank.
        EXPECT_FALSE(cursor.powerlineCodePoint.has_value());
        EXPECT_EQ(cursor.glyphs.empty(), c.text == u" ");
        for (const PlacedGlyphs& placed : cursor.glyphs)
            for (int ordinal : placed.ordinals) EXPECT_EQ(ordinal, 0);
    }
}

TEST(FrameCursor, AHiddenCursorIsInNoFrame)
{
    FrameFixture screen(6, 2);
    screen.feed("ab\x1b[?25l");
    EXPECT_FALSE(screen.frame().cursor.has_value());
    screen.feed("\x1b[?25h");
    ASSERT_TRUE(screen.frame().cursor.has_value());
    EXPECT_EQ(screen.frame().cursor->col, 2);
}

TEST(FrameCursor, OnlyAFrameOfItsRowHasIt)
{
    FrameFixture screen(6, 3);
    screen.feed("a\r\nb");
    const FrameViewport view = screen.viewport();
    const QRect all(0, 0, view.width, view.height);
    struct Case {
        int firstRow;
        int lastRow;
        bool shown;
    };
    const Case cases[] = {{0, 0, false}, {2, 2, false}, {1, 1, true}, {0, 2, true}, {1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstRow) + ".." + std::to_string(c.lastRow));
        const RenderFrame frame = screen.builder.frame(all, view, c.firstRow, c.lastRow);
        EXPECT_EQ(frame.cursor.has_value(), c.shown);
        if (frame.cursor) {
            EXPECT_EQ(frame.cursor->row, 1);
        }
    }
    // A dirty rectangle inside the top row asks for that row alone.
    const int h = int(screen.cellSize().height());
    const RenderFrame top = screen.builder.frame(QRect(0, 1, view.width, h - 2), view);
    ASSERT_EQ(top.rows.size(), 1u);
    EXPECT_EQ(top.rows[0].row, 0);
    EXPECT_FALSE(top.cursor.has_value());
}

TEST(FrameCursor, StyleColoursAndFocusComeFromTheFrameStyle)
{
    struct Case {
        CursorStyle style;
        bool focused;
        QColor caret;
        std::optional<QColor> caretText;
        QColor foreground;
        QColor background;
        // The text colour the cursor shows its character in.
        QColor text;
    };
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor navy(0, 0, 0x80);
    const Case cases[] = {
        // The caret's own text colour.
        {CursorStyle::steadyBar, false, QColor(200, 0, 0), QColor(0, 200, 0), black, white, QColor(0, 200, 0)},
        // Without one, the foreground where it reads on the caret at 4.5:1.
        {CursorStyle::blinkUnderline, true, black, {}, white, white, white},
        {CursorStyle::blinkBlock, true, black, {}, QColor(0x76, 0x76, 0x76), white, QColor(0x76, 0x76, 0x76)},
        // At 4.2:1, between large text's 3:1 and 4.5:1, it does not.
        {CursorStyle::blinkBlock, true, black, {}, QColor(0x70, 0x70, 0x70), navy, white},
        // Else the cell's background where it reads so: the cell inverted, navy rather than black.
        {CursorStyle::steadyBlock, false, white, {}, QColor(0xd0, 0xd0, 0xd0), navy, navy},
        {CursorStyle::blinkBlock, true, black, {}, QColor(0x20, 0x20, 0x20), white, white},
        // Else black or white, whichever reads more.
        {CursorStyle::steadyBlock, false, white, {}, QColor(0xf0, 0xf0, 0xf0), QColor(0xc0, 0xc0, 0xc0), black},
        {CursorStyle::blinkBlock, true, QColor(0x80, 0x80, 0x80), {}, QColor(0x90, 0x90, 0x90), QColor(0xa0, 0xa0, 0xa0),
         black},
        {CursorStyle::blinkBlock, true, QColor(0x40, 0x40, 0x40), {}, QColor(0x50, 0x50, 0x50), QColor(0x30, 0x30, 0x30),
         white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        SCOPED_TRACE(c.foreground.name().toStdString());
        FrameFixture screen(6, 1);
        FrameStyle& style = screen.builder.style;
        style.cursorStyle = c.style;
        style.focused = c.focused;
        style.caretColor = c.caret;
        style.caretTextColor = c.caretText;
        style.foreground = c.foreground;
        style.background = c.background;
        screen.builder.colorsChanged();
        screen.feed("ab\x1b[1;2H");
        const std::optional<RenderCursor> cursor = screen.frame().cursor;
        ASSERT_TRUE(cursor.has_value());
        EXPECT_EQ(cursor->style, c.style);
        EXPECT_EQ(cursor->focused, c.focused);
        EXPECT_EQ(cursor->color, c.caret);
        EXPECT_EQ(cursor->textColor.name(), c.text.name());
        // The character is drawn in the text colour on the caret.
        EXPECT_EQ(cursor->attributes.foreground, cursor->textColor);
        EXPECT_EQ(cursor->attributes.background, c.caret);
    }
}

TEST(FrameCursor, TheCellsFaceAndDecorationsGoOnTheCaretsColours)
{
    const QColor caret(200, 0, 0);
    const QColor text(0, 200, 0);
    struct Case {
        const char* input;
        FontFace face;
        UnderlineStyle underline;
        QColor foreground;
        QColor background;
    };
    const Case cases[] = {
        {"\x1b[1;3;4;31;42mX", FontFace::boldItalic, UnderlineStyle::single, text, caret},
        {"\x1b[4:3mX", FontFace::normal, UnderlineStyle::curly, text, caret},
        // Inverse swaps the caret's two colours, as it swaps the cell's.
        {"\x1b[1;7mX", FontFace::bold, UnderlineStyle::none, caret, text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
        FrameFixture screen(6, 1);
        screen.builder.style.caretColor = caret;
        screen.builder.style.caretTextColor = text;
        screen.feed(std::string(c.input) + "\x1b[1;1H");
        const std::optional<RenderCursor> cursor = screen.frame().cursor;
        ASSERT_TRUE(cursor.has_value());
        EXPECT_EQ(utf8(cursor->text), "X");
        EXPECT_EQ(cursor->attributes.face, c.face);
        EXPECT_EQ(cursor->attributes.underlineStyle, c.underline);
        EXPECT_EQ(cursor->attributes.foreground, c.foreground);
        EXPECT_EQ(cursor->attributes.background, c.background);
        if (c.underline != UnderlineStyle::none) {
            EXPECT_EQ(cursor->attributes.underlineColor, c.foreground);
        }
    }
}

TEST(FrameCursor, OnAPowerlineSeparatorTheCustomGlyphIsNamedInsteadOfGlyphs)
{
    for (const bool custom : {true, false}) {
        SCOPED_TRACE(custom);
        FrameFixture screen(6, 1);
        screen.builder.style.customBlockGlyphs = custom;
        screen.feed("a\xee\x82\xb0" "b\x1b[1;2H");
        const std::optional<RenderCursor> cursor = screen.frame().cursor;
        ASSERT_TRUE(cursor.has_value());
        EXPECT_EQ(cursor->col, 1);
        EXPECT_EQ(utf8(cursor->text), "\xee\x82\xb0");
        if (custom) {
            EXPECT_EQ(cursor->powerlineCodePoint, 0xE0B0u);
            EXPECT_TRUE(cursor->glyphs.empty());
        } else {
            EXPECT_FALSE(cursor->powerlineCodePoint.has_value());
            EXPECT_FALSE(cursor->glyphs.empty());
        }
    }
}

} // namespace
