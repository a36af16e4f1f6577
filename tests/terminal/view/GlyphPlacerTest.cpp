// The faces a frame names for its glyphs, and where it puts them: one choice that both renderers
// draw.
#include "terminal/view/TerminalView.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QGlyphRun>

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
    // Placed for `deviceScale` device pixels per point (the view's own by default), in `other`
    // where given.
    std::vector<Glyph> glyphsOfRow(const std::string& bytes, double deviceScale = 0, TerminalView* other = nullptr)
    {
        TerminalView& in = other ? *other : view;
        in.feed("\x1b[H\x1b[2J" + bytes);
        const int row = in.getTerminal().buffer().yBase();
        FrameViewport viewport = in.frameViewport();
        if (deviceScale > 0) viewport.devicePixelRatio = deviceScale;
        const RenderFrame frame = in.frameBuilder().frame(in.rect(), viewport, row, row);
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
            const double scale = view.devicePixelRatioF();
            EXPECT_EQ(g.offset * scale, QPointF(std::round(g.offset.x() * scale), std::round(g.offset.y() * scale)))
                << g.column;
        }
    }
}

TEST_F(PlacerFixture, TextPlacedBeforeAFontSizeStepIsPlacedInTheNewFaceAfterIt)
{
    // A coloured word is placed once and kept for every row that shows it again; a step of the
    // font size must not hand the old face on.
    const std::string word = "\x1b[31mhello\x1b[0m";
    const auto before = glyphsOfRow(word);
    ASSERT_EQ(before.size(), 5u);
    view.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 18));
    view.resetFont();
    const auto after = glyphsOfRow(word);
    ASSERT_EQ(after.size(), 5u);
    for (const Glyph& g : after) {
        EXPECT_EQ(g.font, view.terminalFonts().rawFace(FontFace::normal)) << g.column;
        EXPECT_GT(g.font.pixelSize(), before[0].font.pixelSize()) << g.column;
    }
}

TEST_F(PlacerFixture, InkIsCentredAcrossItsCellsOrMovedIntoItsCellOnWholeDevicePixels)
{
    // Across the row, as down it: an emoji's ink centred in its two cells, a wide glyph that fits
    // them centred by its advance, a fallback glyph shrunk to its cell centred in it, and a
    // one-cell fallback glyph that overhangs its cell moved just inside it; each on whole device
    // pixels at every scale, the pixel both renderers draw it on.
    enum class Rule { inkCentred, advanceCentred, shrunkCentred, rightEdgeInside };
    const struct {
        const char* name;
        const char* text;
        Rule rule;
    } cases[] = {
        {"emoji", "\xf0\x9f\x98\x80", Rule::inkCentred},
        {"wide ideograph", "\xe4\xb8\xad", Rule::advanceCentred},
        {"mathematical bold A", "\xf0\x9d\x90\x80", Rule::shrunkCentred},
        {"bottom-left corner bracket", "\xe2\x8e\xbf", Rule::rightEdgeInside},
    };
    const QSizeF cell = view.cellSize();
    for (const double scale : {1.0, 1.5, 2.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << scale);
            const auto glyphs = glyphsOfRow(c.text, scale);
            ASSERT_EQ(glyphs.size(), 1u);
            const Glyph& g = glyphs[0];
            const double slot = cell.width() * g.columnWidth;
            const auto onPixels = [&](double x) { return std::round(x * scale) / scale; };
            EXPECT_DOUBLE_EQ(g.offset.x() * scale, std::round(g.offset.x() * scale));
            EXPECT_DOUBLE_EQ(g.offset.y() * scale, std::round(g.offset.y() * scale));
            switch (c.rule) {
            case Rule::inkCentred: {
                EXPECT_TRUE(g.font.familyName().contains(QStringLiteral("Emoji")));
                const QRectF ink = TerminalFonts::inkBox(g.font, g.glyph, scale);
                EXPECT_DOUBLE_EQ(g.offset.x(), onPixels(slot / 2 - ink.center().x()));
                break;
            }
            case Rule::advanceCentred: {
                EXPECT_EQ(g.columnWidth, 2);
                EXPECT_NE(g.font, view.terminalFonts().rawFace(FontFace::normal));
                const double advance = g.font.advancesForGlyphIndexes(QList<quint32>{g.glyph}).front().x();
                EXPECT_DOUBLE_EQ(g.offset.x(), onPixels((slot - advance) / 2));
                break;
            }
            case Rule::shrunkCentred: {
                EXPECT_EQ(g.columnWidth, 1);
                // Its ink, measured on the device's pixels, within the pixel the rounding moves it.
                const QRectF ink = TerminalFonts::inkBox(g.font, g.glyph, scale).translated(g.offset);
                EXPECT_LT(g.font.pixelSize(), view.terminalFonts().rawFace(FontFace::normal).pixelSize());
                EXPECT_NEAR(ink.center().x(), slot / 2, 1 / scale);
                // Down the row as well: its middle on the cell's.
                const QFontMetricsF& metrics = view.terminalFonts().faceMetrics(FontFace::normal);
                const double cellMiddle = std::ceil(metrics.descent() + metrics.leading()) - cell.height() / 2;
                EXPECT_NEAR(ink.center().y(), cellMiddle, 1 / scale);
                break;
            }
            case Rule::rightEdgeInside: {
                EXPECT_EQ(g.columnWidth, 1);
                const QRectF own = g.font.boundingRect(g.glyph);
                ASSERT_GT(own.right(), slot + 1) << "a glyph that overhangs its cell";
                EXPECT_LT(g.offset.x(), 0);
                EXPECT_DOUBLE_EQ(g.offset.x(), onPixels(slot - own.right()));
                break;
            }
            }
        }
    }
}

TEST_F(PlacerFixture, AOneCellCharacterTheRunsOwnFaceDrawsWiderComesFromANarrowFaceOrShrinksKeepingItsLine)
{
    // A CJK monospace face draws these full width in one cell: each is taken from another face
    // that draws it in one cell, on its own line (the reference mark from a proportional face, as
    // no monospace face has it), on whole device pixels. Its half-width letters and the Latin face's em dash (one cell wide, its ink a pixel
    // over by design) stay as they are.
    TerminalView cjk{QRect(0, 0, 800, 200), QFont(QStringLiteral("Noto Sans Mono CJK JP"), 11)};
    ASSERT_EQ(cjk.terminalFonts().rawFace(FontFace::normal).familyName(), QStringLiteral("Noto Sans Mono CJK JP"));
    enum class Rule { fromANarrowFace, unchanged };
    const struct {
        const char* name;
        TerminalView* view;
        const char* text;
        Rule rule;
    } cases[] = {
        {"em dash", &cjk, "\xe2\x80\x94", Rule::fromANarrowFace},
        {"arrow", &cjk, "\xe2\x86\x92", Rule::fromANarrowFace},
        {"alpha", &cjk, "\xce\xb1", Rule::fromANarrowFace},
        {"zhe", &cjk, "\xd0\x96", Rule::fromANarrowFace},
        {"reference mark", &cjk, "\xe2\x80\xbb", Rule::fromANarrowFace},
        {"half-width letter", &cjk, "a", Rule::unchanged},
        {"Latin em dash", &view, "\xe2\x80\x94", Rule::unchanged},
    };
    for (const double scale : {1.0, 1.5, 2.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << scale);
            TerminalView& v = *c.view;
            const auto glyphs = glyphsOfRow(c.text, scale, &v);
            ASSERT_EQ(glyphs.size(), 1u);
            const Glyph& g = glyphs[0];
            const QRawFont& face = v.terminalFonts().rawFace(FontFace::normal);
            const QPointF offset = g.offset;
            if (c.rule == Rule::unchanged) {
                EXPECT_EQ(g.font, face);
                EXPECT_EQ(offset, QPointF(0, 0));
                continue;
            }
            EXPECT_NE(g.font.familyName(), face.familyName());
            EXPECT_LE(g.font.pixelSize(), face.pixelSize());
            EXPECT_DOUBLE_EQ(offset.x() * scale, std::round(offset.x() * scale));
            EXPECT_DOUBLE_EQ(offset.y() * scale, std::round(offset.y() * scale));
            const QSizeF cell = v.cellSize();
            const QFontMetricsF& metrics = v.terminalFonts().faceMetrics(FontFace::normal);
            const double below = std::ceil(metrics.descent() + metrics.leading());
            // Inside the cell, within the pixel the rounding onto the device's pixels may add.
            const QRectF ink = g.font.boundingRect(g.glyph).translated(offset);
            EXPECT_GE(ink.left(), -1 / scale);
            EXPECT_LE(ink.right(), cell.width() + 1 / scale);
            EXPECT_GE(ink.top(), below - cell.height() - 1 / scale);
            EXPECT_LE(ink.bottom(), below + 1 / scale);
            if (c.rule == Rule::fromANarrowFace) {
                EXPECT_EQ(offset.y(), 0);
            }
            // The caret's cell shows it alike.
            GlyphPlacer placer(v.terminalFonts());
            placer.setDeviceScale(scale);
            const std::vector<PlacedGlyphs> caret =
                placer.placeCell(QString::fromUtf8(c.text), FontFace::normal, 1);
            ASSERT_EQ(caret.size(), 1u);
            EXPECT_EQ(caret[0].font.familyName(), g.font.familyName());
            EXPECT_EQ(caret[0].font.pixelSize(), g.font.pixelSize());
            EXPECT_EQ(caret[0].offsets, QList<QPointF>{offset});
        }
    }
}

TEST_F(PlacerFixture, MarksOnALetterStandApartWhereTheFontLeavesThemTogetherOrOutside)
{
    // The fixture's face lays a letter's marks at one height; a face that stacks them a pixel
    // apart keeps its own places, as does a single mark. Everything stays in the letter's row:
    // the letter at its size where its marks fit over it (smaller), else all of it smaller.
    TerminalView stacking{QRect(0, 0, 800, 200), QFont(QStringLiteral("Noto Sans Mono"), 11)};
    const struct {
        const char* name;
        TerminalView* view;
        const char* text;
        bool asLaidOut;
    } cases[] = {
        {"x, acute, grave", &view, "x\xcc\x81\xcc\x80", false},
        {"a, grave, acute", &view, "a\xcc\x80\xcc\x81", false},
        {"x, acute", &view, "x\xcc\x81", true},
        {"a, grave, acute in a face that stacks them", &stacking, "a\xcc\x80\xcc\x81", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalView& v = *c.view;
        // Placed for the scale its row was sized for.
        const double scale = v.devicePixelRatioF();
        std::vector<QRectF> inks;
        std::vector<QPointF> offsets;
        const double size = v.terminalFonts().rawFace(FontFace::normal).pixelSize();
        for (const Glyph& g : glyphsOfRow(c.text, scale, &v)) {
            inks.push_back(g.font.boundingRect(g.glyph).translated(g.offset));
            offsets.push_back(g.offset);
            if (c.asLaidOut) {
                EXPECT_EQ(g.font.pixelSize(), size) << "drawn smaller";
            }
            EXPECT_GE(g.font.pixelSize(), size * 0.5) << "drawn much smaller";
        }
        // The stacking face's hinted marks come closer under a device scale (QT_SCALE_FACTOR): there
        // they are held to the rule below instead.
        const bool stacksHere = c.view != &stacking || v.devicePixelRatioF() == 1;
        if (c.asLaidOut && stacksHere) {
            std::vector<QPointF> laidOut;
            for (const QGlyphRun& run : TerminalFonts::cachedCTLine(QString::fromUtf8(c.text), v.fonts().normal))
                for (const QPointF& p : run.positions()) laidOut.push_back(p);
            EXPECT_EQ(offsets, laidOut);
            continue;
        }
        ASSERT_GE(inks.size(), 2u);
        const QSizeF cell = v.cellSize();
        const QFontMetricsF& metrics = v.terminalFonts().faceMetrics(FontFace::normal);
        const double below = std::ceil(metrics.descent() + metrics.leading());
        for (size_t k = 0; k < inks.size(); k++) {
            EXPECT_GE(std::floor(inks[k].top() * scale + 1e-6) / scale, below - cell.height())
                << "glyph " << k << " rises out of its row";
            // Each mark a device pixel clear above the ink before it.
            for (size_t j = 0; j < k; j++)
                EXPECT_LE(inks[k].bottom(), inks[j].top() - 1 / scale) << "glyph " << k << " on glyph " << j;
        }
    }
}

TEST_F(PlacerFixture, EmojiAreColourPicturesMergedWithOtherFacesOrOneBox)
{
    const QRawFont& primary = view.terminalFonts().rawFace(FontFace::normal);
    const struct {
        const char* name;
        const char* text;
        // The glyphs placed; the first from the colour face, none of them glyph 0.
        size_t colourGlyphs;
        // The same picture asked for with the emoji selector, where there is one.
        const char* selected = nullptr;
    } cases[] = {
        // Emoji presentation below U+2600, alone in its cell: the picture, not a text glyph.
        {"watch", "\xe2\x8c\x9a", 1, "\xe2\x8c\x9a\xef\xb8\x8f"},
        {"hourglass", "\xe2\x8c\x9b", 1, "\xe2\x8c\x9b\xef\xb8\x8f"},
        // A combining acute the colour face lacks: merged in from a text face.
        {"grinning face with an acute", "\xf0\x9f\x98\x80\xcc\x81", 2},
        // No installed face has it: the run's own missing-glyph box, once.
        {"face with bags under the eyes", "\xf0\x9f\xab\xa9", 0},
        {"grinning face with a Khmer sign", "\xf0\x9f\x98\x80\xe1\x9f\x92", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto glyphs = glyphsOfRow(c.text);
        if (c.colourGlyphs == 0) {
            ASSERT_EQ(glyphs.size(), 1u);
            EXPECT_EQ(glyphs[0].font, primary);
            EXPECT_EQ(glyphs[0].glyph, 0u);
            EXPECT_EQ(glyphs[0].columnWidth, 2);
            continue;
        }
        ASSERT_EQ(glyphs.size(), c.colourGlyphs);
        EXPECT_TRUE(glyphs[0].font.familyName().contains(QStringLiteral("Emoji"))) << glyphs[0].font.familyName().toStdString();
        for (const Glyph& g : glyphs) EXPECT_NE(g.glyph, 0u) << g.font.familyName().toStdString();
        if (c.colourGlyphs > 1) {
            EXPECT_NE(glyphs[1].font, glyphs[0].font);
        }
        if (c.selected) {
            const auto picture = glyphsOfRow(c.selected);
            ASSERT_EQ(picture.size(), 1u);
            EXPECT_EQ(glyphs[0].font, picture[0].font);
            EXPECT_EQ(glyphs[0].glyph, picture[0].glyph);
            EXPECT_EQ(glyphs[0].offset, picture[0].offset);
        }
    }
}

} // namespace
