// The faces a frame names for its glyphs, and where it puts them: one choice that both renderers
// draw.
#include "terminal/view/TerminalView.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>

using namespace corvix;

namespace {

struct PlacerFixture : ::testing::Test {
    TerminalView view{QRect(0, 0, 800, 200), QFont(QStringLiteral("DejaVu Sans Mono"), 13)};

    // Every placed glyph of screen row 0 with its cell's columns.
    struct Glyph {
        QRawFont font;
        quint32 glyph;
        QPointF offset;
        int column;
        int columnWidth;
    };
    std::vector<Glyph> glyphsOfRow(const std::string& bytes)
    {
        view.feed("\x1b[H\x1b[2J" + bytes);
        const int row = view.getTerminal().buffer().yBase();
        const RenderFrame frame = view.frameBuilder().frame(view.rect(), view.frameViewport(), row, row);
        std::vector<Glyph> out;
        for (const ViewLineSegment& segment : frame.rows.at(0).info.segments)
            for (const TextRun& run : segment.runs)
                for (const PlacedGlyphs& part : run.glyphs)
                    for (qsizetype i = 0; i < part.glyphs.size(); i++)
                        out.push_back({part.font, part.glyphs[i], part.offsets[i],
                                       segment.column + (run.firstOrdinal + part.ordinals[i]) * segment.columnWidth,
                                       segment.columnWidth});
        return out;
    }
};

TEST_F(PlacerFixture, EachCharacterGetsTheFaceThatDrawsIt)
{
    TerminalFonts& fonts = view.terminalFonts();
    const auto glyphs = glyphsOfRow("a\xe4\xb8\xad\xf0\x9f\x98\x80\x1b[3mi\x1b[1mb\x1b[0m");
    ASSERT_EQ(glyphs.size(), 5u);
    EXPECT_EQ(glyphs[0].font, fonts.rawFace(FontFace::normal));
    EXPECT_EQ(glyphs[1].font.familyName(), QStringLiteral("Noto Sans CJK JP"));
    // Emoji presentation comes from the colour face.
    EXPECT_TRUE(glyphs[2].font.familyName().contains(QStringLiteral("Emoji"))) << glyphs[2].font.familyName().toStdString();
    EXPECT_EQ(glyphs[3].font, fonts.rawFace(FontFace::italic));
    EXPECT_NE(glyphs[3].font.style(), QFont::StyleNormal);
    EXPECT_EQ(glyphs[4].font, fonts.rawFace(FontFace::boldItalic));
    for (const Glyph& g : glyphs) EXPECT_NE(g.glyph, 0u) << g.column;
}

TEST_F(PlacerFixture, AnEmojiSequenceIsOnePictureOfTheColourFace)
{
    // A keycap, a joined family, a flag, a skin tone: one glyph each, all from the colour face.
    for (const char* text : {"1\xef\xb8\x8f\xe2\x83\xa3",
                             "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
                             "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"}) {
        SCOPED_TRACE(text);
        const auto glyphs = glyphsOfRow(text);
        ASSERT_EQ(glyphs.size(), 1u);
        EXPECT_TRUE(glyphs[0].font.familyName().contains(QStringLiteral("Emoji")));
        EXPECT_NE(glyphs[0].glyph, 0u);
    }
}

TEST_F(PlacerFixture, WhatNoFaceHasIsOneBoxPerCluster)
{
    // Devanagari (a conjunct: a letter with its virama, then a letter), Bengali, Tamil, Thai,
    // Khmer and Myanmar: no installed face covers them. Each cell is the run's own missing-glyph
    // box, once, marks included.
    const QRawFont& primary = view.terminalFonts().rawFace(FontFace::normal);
    for (const char* text : {"\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7", "\xe0\xa6\x95", "\xe0\xae\x95", "\xe0\xb8\x81",
                             "\xe1\x9e\x80", "\xe1\x80\x80"}) {
        SCOPED_TRACE(text);
        const auto glyphs = glyphsOfRow(std::string("a") + text + "b");
        ASSERT_GE(glyphs.size(), 3u);
        for (size_t i = 1; i + 1 < glyphs.size(); i++) {
            EXPECT_EQ(glyphs[i].font, primary);
            EXPECT_EQ(glyphs[i].glyph, 0u);
            EXPECT_EQ(glyphs[i].column, glyphs[i - 1].column + glyphs[i - 1].columnWidth);
        }
        EXPECT_EQ(glyphs.back().column, glyphs[glyphs.size() - 2].column + 1);
    }
}

TEST_F(PlacerFixture, FallbackInkStaysInsideItsCells)
{
    // Mathematical bold letters and a text-presentation watch from faces wider than the cell,
    // a wide ideograph: each glyph's ink inside its own cells (within the pixel a shrunk face's
    // rounding may add), its pen on a whole pixel (at a fractional one the painter drew one of
    // its sub-pixel renderings, a pixel off what the GL path draws).
    const double cellWidth = view.cellSize().width();
    for (const char* text : {"\xf0\x9d\x90\x80\xf0\x9d\x90\x81\xf0\x9d\x90\x82", "\xe2\x8c\x9a\xef\xb8\x8e",
                             "\xe4\xb8\xad"}) {
        SCOPED_TRACE(text);
        for (const Glyph& g : glyphsOfRow(text)) {
            const QRectF ink = g.font.boundingRect(g.glyph).translated(g.offset);
            if (ink.isEmpty()) continue;
            EXPECT_GE(ink.left(), -1.0) << g.column;
            EXPECT_LE(ink.right(), g.columnWidth * cellWidth + 1.0) << g.column;
            EXPECT_EQ(g.offset, QPointF(std::round(g.offset.x()), std::round(g.offset.y()))) << g.column;
        }
    }
}

} // namespace
