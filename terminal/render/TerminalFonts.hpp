#pragma once

#include "terminal/render/TextAttributes.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvix {

// The four faces drawn with, all from one base font.
struct FontSet {
    QFont normal;
    QFont bold;
    QFont italic;
    QFont boldItalic;
    // Names this set of faces in layout caches; every new set gets its own.
    uint64_t serial;

    explicit FontSet(const QFont& base);
    const QFont& face(FontFace face) const;
};

// Offsets and scale that fit a wide glyph into its cells. `dx` and `dy` move the glyph's origin
// (left edge of its first cell, on the baseline; `dy` grows downward); `scale` multiplies its
// size about that origin.
struct GlyphSlotFit {
    double dx = 0;
    double dy = 0;
    double scale = 1;
    friend bool operator==(const GlyphSlotFit&, const GlyphSlotFit&) = default;
};

// A terminal view's fonts and cell metrics: the four faces, the cell size they give, what is
// measured and made from the faces once per font change (metrics, raw fonts, the emoji face),
// and the process-wide caches of fallback fonts and laid-out text. Every renderer draws with it.
class TerminalFonts {
public:
    explicit TerminalFonts(const QFont& base);

    const FontSet& fonts() const { return fontSet_; }
    // New faces from `base`; what was derived from the old ones goes. Call `measure` to size
    // the cell again.
    void setBase(const QFont& base);

    // The cell size in device-independent pixels; none until first measured.
    const std::optional<QSizeF>& cellDimension() const { return cellDimension_; }
    QSizeF cellSize() const { return *cellDimension_; }
    // The cell size for the current faces and line spacing at `scale` device pixels per point.
    QSizeF computeFontDimensions(double scale);
    // Sizes the cell for `scale`.
    void measure(double scale);
    // The cell-size rule on raw metrics: whole device pixels, width at least 1, height 1 to 8192.
    static QSizeF cellSizeFor(double ascent, double descent, double leading, double advance, double lineSpacing,
                              double scale);

    double lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(double value) { lineSpacing_ = value; }
    bool fontSmoothing() const { return fontSmoothing_; }
    void setFontSmoothing(bool value) { fontSmoothing_ = value; }

    // The metrics of one of the four faces, measured once per font change.
    const QFontMetricsF& faceMetrics(FontFace face) const;
    // One of the four faces as a raw font, made on first use after each font change.
    const QRawFont& rawFace(FontFace face);
    // The placement of one glyph in a slot of `columnWidth` cells: centred in a wide slot, shrunk
    // to fit where its ink is larger than the slot, and moved into the row's band where it leaves
    // it (a one-cell slot changes nothing otherwise). Shrunk, its ink is centred in the cell's
    // height; with `keepLine` (a glyph of the cell's own face too wide for it) it stays on its line,
    // and a one-cell glyph that fits is centred by its advance. A `letter` (of a fallback face,
    // with marks) keeps its line too, shrunk only where its ink leaves the band standing there.
    GlyphSlotFit glyphSlotFit(const QRawFont& font, quint32 glyph, int columnWidth, bool keepLine = false,
                              bool letter = false) const;

    // A glyph of `character` one cell wide, from an installed face other than `face`'s own that
    // draws it in one cell of its own face (a monospace face's, or a proportional face's no wider
    // than its letter M), sized so that its ink is no wider than this cell: the tallest so fitted,
    // monospace faces first among equals. For a character the view's face draws wider than its
    // cell (a CJK face's full-width arrows, symbols, Greek and Cyrillic). None where no face has
    // one, and for line art, which joins its neighbours only in the view's face. Looked up once per
    // face, cell size and character.
    struct NarrowGlyph {
        QRawFont font;
        quint32 glyph = 0;
    };
    std::optional<NarrowGlyph> narrowGlyph(char32_t character, FontFace face);

    // Whether a cell's text shows as an emoji picture: a character of emoji presentation not
    // asked for as text, a character asked for as emoji (VS16), a flag.
    static bool isEmojiPresentation(QStringView cluster);
    // The colour emoji face, sized so that its pictures fill a cell's height within two cells,
    // with no other face merged in; the normal face where no colour emoji font is installed.
    const QFont& emojiFont();
    // The installed colour emoji family (a colour face before a monochrome one), looked up once
    // for the process; empty without one. The emoji face is of this family or the normal face's.
    static const QString& colourEmojiFamily();

    // The box of a glyph's visible pixels (y down from its origin, in points), read from the
    // glyph drawn at `scale` device pixels per point: a colour picture's own box includes
    // transparent margins. Cached.
    static QRectF inkBox(const QRawFont& font, quint32 glyph, double scale);

    // Drops the metrics, raw faces and emoji face; they are made again on next use.
    void resetFaces();

    // Process-wide caches (GUI thread only), emptied whole when full.
    // A font that can draw `character`, starting from `base`.
    static QRawFont resolvedFont(const QString& character, const QFont& base);
    // `text` laid out left to right in `font`, as glyph runs (a Qt text layout's line here).
    static QList<QGlyphRun> cachedCTLine(const QString& text, const QFont& font);
    // How many texts cachedCTLine laid out afresh so far (those not in its cache).
    static std::size_t linesLaidOut();

private:
    FontSet fontSet_;
    std::optional<QSizeF> cellDimension_;
    double lineSpacing_ = 1.0;
    bool fontSmoothing_ = true;
    mutable std::array<std::optional<QFontMetricsF>, 4> faceMetrics_;
    std::array<std::optional<QRawFont>, 4> rawFaces_;
    std::optional<QFont> emojiFont_;
};

} // namespace corvix
