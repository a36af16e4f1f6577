// Fonts, cell metrics, glyph fitting and the process-wide text caches.
#include "terminal/render/TerminalFonts.hpp"


#include "terminal/screen/Serial.hpp"
#include "terminal/screen/UnicodeProperties.hpp"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QImage>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace corvix {

namespace {

// Cached text is keyed by the font's description, never by an object's address.
struct TextKey {
    QString font;
    QString text;
    friend bool operator==(const TextKey&, const TextKey&) = default;
};

struct TextKeyHash {
    size_t operator()(const TextKey& k) const noexcept { return qHash(k.font) ^ (qHash(k.text) * 31); }
};

constexpr size_t kFallbackFontCacheLimit = 1024;
constexpr size_t kLineCacheLimit = 2048;
constexpr qsizetype kCachedLineMaxUnits = 8;

std::unordered_map<TextKey, QRawFont, TextKeyHash>& fallbackFontCache()
{
    static std::unordered_map<TextKey, QRawFont, TextKeyHash> cache;
    return cache;
}

std::unordered_map<TextKey, QList<QGlyphRun>, TextKeyHash>& ctLineCache()
{
    static std::unordered_map<TextKey, QList<QGlyphRun>, TextKeyHash> cache;
    return cache;
}

// Where no installed face has a character, Qt lays it out in a stand-in face that draws boxes and
// has no font tables (nor a name, and reading it fails). Looked up once per face, by its header
// table, which every face of font tables has and which is some fifty bytes (its character map,
// which every such face has too, is hundreds of KiB in a CJK face, copied out whole).
bool isStandIn(const QRawFont& font)
{
    struct Hash {
        size_t operator()(const QRawFont& font) const noexcept { return qHash(font); }
    };
    static std::unordered_map<QRawFont, bool, Hash> known;
    if (auto it = known.find(font); it != known.end()) return it->second;
    if (known.size() >= kFallbackFontCacheLimit) known.clear();
    const bool standIn = !font.isValid() || font.fontTable("head").isEmpty();
    known.emplace(font, standIn);
    return standIn;
}

QList<QGlyphRun> layOut(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return {};
    }
    line.setLineWidth(1e6);
    layout.endLayout();
    // The line sits at y = 0, so its glyphs stand on y = its ascent; callers place glyphs on
    // their own baseline and want offsets from it.
    QList<QGlyphRun> runs = line.glyphRuns();
    const QPointF up(0, line.ascent());
    for (QGlyphRun& run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions) p -= up;
        if (isStandIn(run.rawFont()) && !positions.isEmpty()) {
            // What no face has shows as the base face's missing-glyph box, one for the whole
            // stretch (a cluster's marks included), where the stretch begins.
            run.setRawFont(QRawFont::fromFont(font));
            run.setGlyphIndexes({0});
            positions = {positions.front()};
        }
        run.setPositions(positions);
    }
    return runs;
}

// The families of fontconfig's monospace faces in its order for "monospace" (the locale's
// preferred first), looked up once.
const std::vector<QString>& monospaceFamilies()
{
    static const std::vector<QString> families = [] {
        std::vector<QString> found;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
        if (!pattern) return found;
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        if (!set) return found;
        for (int i = 0; i < set->nfont; i++) {
            int spacing = FC_PROPORTIONAL;
            FcChar8* name = nullptr;
            if (FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing) != FcResultMatch || spacing < FC_DUAL ||
                FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) != FcResultMatch)
                continue;
            const QString family = QString::fromUtf8(reinterpret_cast<const char*>(name));
            if (std::find(found.begin(), found.end(), family) == found.end()) found.push_back(family);
        }
        FcFontSetDestroy(set);
        return found;
    }();
    return families;
}

// The installed families that have `character`: fontconfig's monospace faces first, in its order
// for "monospace", then every other face in its order for the locale's sans-serif (a symbol is
// often in a proportional face only).
std::vector<QString> familiesWith(char32_t character)
{
    std::vector<QString> found = monospaceFamilies();
    FcCharSet* charset = FcCharSetCreate();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (!charset || !pattern || !FcCharSetAddChar(charset, FcChar32(character)) ||
        !FcPatternAddCharSet(pattern, FC_CHARSET, charset)) {
        if (pattern) FcPatternDestroy(pattern);
        if (charset) FcCharSetDestroy(charset);
        return found;
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    std::vector<QString> others;
    if (set) {
        for (int i = 0; i < set->nfont; i++) {
            FcCharSet* has = nullptr;
            FcChar8* name = nullptr;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
                !FcCharSetHasChar(has, FcChar32(character)) ||
                FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) != FcResultMatch)
                continue;
            const QString family = QString::fromUtf8(reinterpret_cast<const char*>(name));
            if (std::find(others.begin(), others.end(), family) == others.end()) others.push_back(family);
        }
        FcFontSetDestroy(set);
    }
    FcCharSetDestroy(charset);
    // The monospace faces that have it, then the others.
    std::erase_if(found, [&](const QString& family) {
        return std::find(others.begin(), others.end(), family) == others.end();
    });
    for (QString& family : others)
        if (std::find(found.begin(), found.end(), family) == found.end()) found.push_back(std::move(family));
    return found;
}

} // namespace

// The installed colour emoji family, looked up once; empty without one.
const QString& TerminalFonts::colourEmojiFamily()
{
    static const QString family = [] {
        QString found;
        for (const QString& name : QFontDatabase::families()) {
            if (!name.contains(QLatin1String("Emoji"), Qt::CaseInsensitive)) continue;
            // A colour face before a monochrome one.
            if (name.contains(QLatin1String("Color"), Qt::CaseInsensitive)) return name;
            if (found.isEmpty()) found = name;
        }
        return found;
    }();
    return family;
}

// ---- Faces ------------------------------------------------------------------------------------

FontSet::FontSet(const QFont& base)
    : normal(base), bold(base), italic(base), boldItalic(base), serial(nextSerial())
{
    bold.setBold(true);
    italic.setItalic(true);
    boldItalic.setBold(true);
    boldItalic.setItalic(true);
}

const QFont& FontSet::face(FontFace which) const
{
    switch (which) {
    case FontFace::bold: return bold;
    case FontFace::italic: return italic;
    case FontFace::boldItalic: return boldItalic;
    case FontFace::normal: break;
    }
    return normal;
}

TerminalFonts::TerminalFonts(const QFont& base) : fontSet_(base) {}

void TerminalFonts::setBase(const QFont& base)
{
    fontSet_ = FontSet(base);
    resetFaces();
}

void TerminalFonts::resetFaces()
{
    rawFaces_.fill(std::nullopt);
    emojiFont_.reset();
    faceMetrics_.fill(std::nullopt);
}

const QFontMetricsF& TerminalFonts::faceMetrics(FontFace face) const
{
    std::optional<QFontMetricsF>& slot = faceMetrics_[size_t(face)];
    if (!slot) slot.emplace(fontSet_.face(face));
    return *slot;
}

const QRawFont& TerminalFonts::rawFace(FontFace face)
{
    std::optional<QRawFont>& slot = rawFaces_[size_t(face)];
    if (!slot) slot = QRawFont::fromFont(fontSet_.face(face));
    return *slot;
}

// ---- Cell metrics -----------------------------------------------------------------------------

QSizeF TerminalFonts::cellSizeFor(double ascent, double descent, double leading, double advance, double lineSpacing,
                                  double scale)
{
    // Whole device pixels; std::round rounds halves away from zero.
    double width = std::round(advance * scale) / scale;
    double height = std::ceil(std::ceil((ascent + descent + leading) * lineSpacing) * scale) / scale;
    width = std::max(width, 1.0);
    height = std::max(std::min(height, 8192.0), 1.0);
    return QSizeF(width, height);
}

QSizeF TerminalFonts::computeFontDimensions(double scale)
{
    // The face's own line: a glyph whose ink does not fit it is fitted into the cell where it is
    // placed (GlyphPlacer), never the row grown for it.
    const QFontMetricsF& metrics = faceMetrics(FontFace::normal);
    return cellSizeFor(metrics.ascent(), metrics.descent(), metrics.leading(), metrics.horizontalAdvance(QChar('W')),
                       lineSpacing_, scale);
}

void TerminalFonts::measure(double scale)
{
    cellDimension_ = computeFontDimensions(scale);
}

// ---- Glyph fitting ----------------------------------------------------------------------------

GlyphSlotFit TerminalFonts::glyphSlotFit(const QRawFont& font, quint32 glyph, int columnWidth, bool keepLine,
                                        bool letter) const
{
    if (columnWidth < 1 || !cellDimension_) return {};
    const double cellHeight = cellDimension_->height();
    const double slot = cellDimension_->width() * columnWidth;
    const QRectF box = font.boundingRect(glyph);
    const bool noInk = box.width() <= 0 || box.height() <= 0;
    const QFontMetricsF& metrics = faceMetrics(FontFace::normal);
    const double baselineFromBottom = std::ceil(metrics.descent() + metrics.leading());
    // The row's band, from the baseline (y down): nothing a glyph inks leaves it.
    const double bandTop = baselineFromBottom - cellHeight;
    keepLine = keepLine || letter;
    // On its line (a letter, or one of the face's own), a glyph fits where its ink stays in the
    // band where it stands; a lone symbol may move up or down into it.
    const bool fitsHeight = keepLine ? box.top() >= bandTop && box.bottom() <= baselineFromBottom
                                     : box.height() <= cellHeight;
    const bool fits = noInk || (box.width() <= slot && fitsHeight);
    // How far a glyph whose height fits moves to stand inside the band.
    const double intoBand = noInk || box.height() > cellHeight
                                ? 0.0
                                : std::clamp(0.0, bandTop - box.top(), baselineFromBottom - box.bottom());
    if (columnWidth == 1 && fits && !keepLine) {
        // A one-cell glyph keeps its own place, moved only as far as needed to keep its ink in
        // the cell.
        if (noInk) return {};
        return {box.left() < 0 ? -box.left() : std::min(0.0, slot - box.right()), intoBand, 1.0};
    }
    const QList<QPointF> advances = font.advancesForGlyphIndexes(QList<quint32>{glyph});
    const double advance = advances.isEmpty() ? 0.0 : advances.front().x();
    if (advance <= 0 && columnWidth > 1) return {};
    if (fits) {
        const double dx = (slot - advance) * 0.5;
        // A glyph wider than its one cell whose ink fits it is centred as far as its ink stays in.
        if (columnWidth == 1 && !noInk) return {std::clamp(dx, -box.left(), slot - box.right()), intoBand, 1.0};
        return {dx, intoBand, 1.0};
    }

    // Shrunk, the ink is centred in the slot. It is measured again at the size drawn: hinted
    // there, it may be a pixel larger than scaled.
    double scale = std::clamp(std::min(slot / box.width(), cellHeight / box.height()), 0.1, 1.0);
    QRawFont shrunk = font;
    shrunk.setPixelSize(font.pixelSize() * scale);
    QRectF ink = shrunk.boundingRect(glyph);
    if (ink.width() > slot || ink.height() > cellHeight) {
        scale = std::max(0.1, scale * std::min(slot / ink.width(), cellHeight / ink.height()));
        shrunk.setPixelSize(font.pixelSize() * scale);
        ink = shrunk.boundingRect(glyph);
    }
    const double dx = (slot - ink.width()) * 0.5 - ink.left();
    if (keepLine) {
        // Its line kept: what stands on the baseline (a letter) stays on it, what floats above it
        // (a dash, an arrow) keeps its middle's height; then moved as far as needed into the band.
        const double dy = box.bottom() >= 0 ? 0.0 : box.center().y() - ink.center().y();
        const double highest = bandTop - ink.top();
        return {dx, std::clamp(dy, highest, std::max(highest, baselineFromBottom - ink.bottom())), scale};
    }
    const double dy = baselineFromBottom - cellHeight * 0.5 - ink.center().y();
    return {dx, dy, scale};
}

std::optional<TerminalFonts::NarrowGlyph> TerminalFonts::narrowGlyph(char32_t character, FontFace face)
{
    // Box drawing, block elements and private-use symbols (powerline) are drawn to join.
    if (!cellDimension_ || (character >= 0x2500 && character <= 0x259F) ||
        UnicodeProperties::of(character).generalCategory() == GeneralCategory::PrivateUse)
        return std::nullopt;
    const QFont& base = fontSet_.face(face);
    const double cellWidth = cellDimension_->width();
    static std::unordered_map<TextKey, std::optional<NarrowGlyph>, TextKeyHash> known;
    const QString text = QString::fromUcs4(&character, 1);
    TextKey key{base.key() + QLatin1Char('/') + QString::number(cellWidth), text};
    if (auto it = known.find(key); it != known.end()) return it->second;
    if (known.size() >= kFallbackFontCacheLimit) known.clear();
    std::optional<NarrowGlyph> found;
    double foundFit = 0;
    const QString own = rawFace(face).familyName();
    // Of the faces that draw it in one cell of their own (a proportional face's glyph no wider than
    // its letter M, centred in the cell when placed), the one whose ink is shrunk least to fit this
    // cell's width; the first of those (monospace faces come first). Never a colour picture.
    for (const QString& family : familiesWith(character)) {
        if (family == own || family == colourEmojiFamily() || family.contains(QLatin1String("Emoji"))) continue;
        QFont candidate = base;
        candidate.setFamily(family);
        candidate.setStyleStrategy(QFont::NoFontMerging);
        QRawFont raw = QRawFont::fromFont(candidate);
        if (!raw.isValid() || raw.familyName() != family || !raw.supportsCharacter(uint(character))) continue;
        const QList<quint32> glyphs = raw.glyphIndexesForString(text + QLatin1Char('M'));
        if (glyphs.size() != 2 || glyphs[0] == 0) continue;
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        // One cell of its own face: no wider than its letter M.
        const double faceCell = advances.value(1).x();
        if (faceCell <= 0 || advances.value(0).x() > faceCell * 1.05) continue;
        const QRectF ink = raw.boundingRect(glyphs[0]);
        if (ink.width() <= 0 || ink.height() <= 0) continue;
        // Its ink as wide as the cell at most (moved into it when placed).
        const double fit = std::min(1.0, cellWidth / ink.width());
        if (fit <= foundFit + 0.02) continue;
        if (fit < 1) raw.setPixelSize(raw.pixelSize() * fit);
        found = NarrowGlyph{raw, glyphs[0]};
        foundFit = fit;
        if (fit == 1) break;
    }
    known.emplace(std::move(key), found);
    return found;
}

// ---- Emoji ----------------------------------------------------------------------------------

bool TerminalFonts::isEmojiPresentation(QStringView cluster)
{
    if (cluster.isEmpty()) return false;
    const char32_t first = cluster.front().isHighSurrogate() && cluster.size() > 1
        ? QChar::surrogateToUcs4(cluster[0], cluster[1])
        : cluster.front().unicode();
    if (first < 0x80) {
        // A keycap is a digit, '#' or '*' asked for as emoji.
        return cluster.contains(QChar(0xFE0F));
    }
    if (cluster.contains(QChar(0xFE0E))) return false;
    if (cluster.contains(QChar(0xFE0F))) return true;
    // Regional indicators pair into flags.
    if (first >= 0x1F1E6 && first <= 0x1F1FF) return true;
    return UnicodeProperties::of(first).isEmojiPresentation();
}

const QFont& TerminalFonts::emojiFont()
{
    if (emojiFont_) return *emojiFont_;
    const QString& family = colourEmojiFamily();
    if (family.isEmpty() || !cellDimension_) {
        emojiFont_ = fontSet_.normal;
        return *emojiFont_;
    }
    // Measure one picture at a trial size and scale the face so that a picture's box fills the
    // cell's height without leaving its two cells. (Colour emoji faces draw every picture in
    // the same square.)
    const QSizeF cell = *cellDimension_;
    constexpr int kTrial = 100;
    QFont font(family);
    font.setPixelSize(kTrial);
    const QRawFont raw = QRawFont::fromFont(font);
    const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("\U0001F600"));
    const QRectF box = glyphs.isEmpty() ? QRectF() : raw.boundingRect(glyphs.front());
    if (box.width() <= 0 || box.height() <= 0) {
        emojiFont_ = fontSet_.normal;
        return *emojiFont_;
    }
    const double fit = std::min(cell.height() / box.height(), 2 * cell.width() / box.width());
    font.setPixelSize(std::max(1, int(std::floor(kTrial * fit))));
    // A sequence laid out in this face alone gets its own substitutions: one picture for a keycap
    // or a joined sequence.
    font.setStyleStrategy(QFont::NoFontMerging);
    emojiFont_ = font;
    return *emojiFont_;
}

// ---- Process-wide text caches -----------------------------------------------------------------

QRectF TerminalFonts::inkBox(const QRawFont& font, quint32 glyph, double scale)
{
    struct Hash {
        size_t operator()(const std::tuple<QRawFont, quint32, double>& key) const noexcept
        {
            return qHash(std::get<0>(key), std::get<1>(key)) ^ qHash(std::get<2>(key));
        }
    };
    static std::unordered_map<std::tuple<QRawFont, quint32, double>, QRectF, Hash> cache;
    const std::tuple<QRawFont, quint32, double> key{font, glyph, scale};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (cache.size() >= kFallbackFontCacheLimit) cache.clear();
    const double kZoom = scale > 0 ? scale : 1;
    QRawFont large = font;
    large.setPixelSize(font.pixelSize() * kZoom);
    // The glyph's own bitmap, its top-left corner on its box's: drawing it with a painter would
    // keep it in a cache of the face's that never shrinks. Its grey coverage: a subpixel map
    // needs a subpixel layout, which many screens (Wayland's among them) do not report, and with
    // one it is padded for the colour filter, its corner no longer on the box's.
    const QRectF box = large.boundingRect(glyph);
    QRectF ink = font.boundingRect(glyph);
    const QImage image = box.width() <= 4096 && box.height() <= 4096
                             ? large.alphaMapForGlyph(glyph, QRawFont::PixelAntialiasing)
                             : QImage();
    const bool alpha = image.hasAlphaChannel();
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); y++) {
        for (int x = 0; x < image.width(); x++) {
            const QRgb pixel = image.pixel(x, y);
            if ((alpha ? qAlpha(pixel) : qGray(pixel)) < 32) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right >= left) {
        const QPointF origin(std::floor(box.left()), std::floor(box.top()));
        ink = QRectF((origin + QPointF(left, top)) / kZoom, QSizeF(right - left + 1, bottom - top + 1) / kZoom);
    }
    cache.emplace(key, ink);
    return ink;
}

QRawFont TerminalFonts::resolvedFont(const QString& character, const QFont& base)
{
    auto& cache = fallbackFontCache();
    TextKey key{base.key(), character};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (cache.size() >= kFallbackFontCacheLimit) cache.clear();
    // The shaper picks the font that draws the whole cluster, falling back from the base face.
    const QList<QGlyphRun> runs = layOut(character, base);
    // Where no face has it, the layout names the base face: the character draws as its box.
    QRawFont font = runs.isEmpty() ? QRawFont::fromFont(base) : runs.front().rawFont();
    // A lone mark the layout leaves in the base face, which lacks it, from an installed face that
    // has it.
    if (const QList<uint> scalars = character.toUcs4(); scalars.size() == 1 && !font.supportsCharacter(scalars[0])) {
        for (const QString& family : familiesWith(scalars[0])) {
            QFont candidate = base;
            candidate.setFamily(family);
            candidate.setStyleStrategy(QFont::NoFontMerging);
            const QRawFont raw = QRawFont::fromFont(candidate);
            if (raw.isValid() && raw.supportsCharacter(scalars[0])) {
                font = raw;
                break;
            }
        }
    }
    cache.emplace(std::move(key), font);
    return font;
}

namespace {
// GUI thread only, as the cache it counts.
std::size_t linesLaidOutCount = 0;
} // namespace

QList<QGlyphRun> TerminalFonts::cachedCTLine(const QString& text, const QFont& font)
{
    if (text.size() > kCachedLineMaxUnits) return layOut(text, font);
    auto& cache = ctLineCache();
    TextKey key{font.key(), text};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (cache.size() >= kLineCacheLimit) cache.clear();
    QList<QGlyphRun> runs = layOut(text, font);
    cache.emplace(std::move(key), runs);
    ++linesLaidOutCount;
    return runs;
}

std::size_t TerminalFonts::linesLaidOut()
{
    return linesLaidOutCount;
}

} // namespace corvix
