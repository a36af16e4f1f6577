// The one place where a frame's faces are chosen and its glyphs put on the cell grid.
#include "terminal/render/GlyphPlacer.hpp"

#include <QFontMetricsF>
#include <QGlyphRun>

#include <algorithm>
#include <utility>
#include <cmath>

namespace corvix {

namespace {

// The part of `font`, made with room for `expected` glyphs.
PlacedGlyphs& partFor(std::vector<PlacedGlyphs>& parts, const QRawFont& font, qsizetype expected)
{
    for (PlacedGlyphs& p : parts)
        if (p.font == font) return p;
    PlacedGlyphs& part = parts.emplace_back();
    part.font = font;
    part.glyphs.reserve(expected);
    part.offsets.reserve(expected);
    part.ordinals.reserve(expected);
    return part;
}

void push(PlacedGlyphs& part, quint32 glyph, QPointF offset, int ordinal)
{
    part.glyphs.push_back(glyph);
    part.offsets.push_back(offset);
    part.ordinals.push_back(ordinal);
}

// The runs every view placed, shared by the views with the same fonts, cell size and scale.
struct PlacedRuns {
    std::unordered_map<GlyphPlacer::RunKey, std::vector<PlacedGlyphs>, GlyphPlacer::RunKeyHash> runs;
    std::deque<GlyphPlacer::RunKey> order;
    std::size_t made = 0;
};

PlacedRuns& placedRuns()
{
    static PlacedRuns shared;
    return shared;
}

// A number for the fonts (by their description, as the fallback cache keys them), cell size and
// scale runs are placed with: what a placement depends on besides its text.
int placementSpace(const QString& fontKey, QSizeF cell, double scale)
{
    static std::map<std::tuple<QString, double, double, double>, int> spaces;
    const auto key = std::make_tuple(fontKey, cell.width(), cell.height(), scale);
    if (auto it = spaces.find(key); it != spaces.end()) return it->second;
    const int space = int(spaces.size());
    spaces.emplace(key, space);
    return space;
}

} // namespace

std::size_t GlyphPlacer::RunKeyHash::operator()(const RunKey& key) const noexcept
{
    return qHash(key.text, std::size_t(key.space) * 977 + std::size_t(key.face) * 31 + std::size_t(key.columnWidth));
}

std::size_t GlyphPlacer::runsPlaced()
{
    return placedRuns().made;
}

void GlyphPlacer::place(ViewLineSegment& segment)
{
    // Other faces, another cell size or scale: the runs placed for those of the same description.
    const PlacedWith fontsNow{fonts_.fonts().serial, fonts_.cellDimension().value_or(QSizeF()), deviceScale_};
    if (fontsNow != placedWith_) {
        placedWith_ = fontsNow;
        space_ = placementSpace(fonts_.fonts().normal.key(), fontsNow.cell, fontsNow.scale);
    }
    PlacedRuns& placed = placedRuns();
    for (TextRun& run : segment.runs) {
        run.glyphs.clear();
        expected_ = run.length;
        const int end = run.start + run.length;
        const FontFace face = run.attributes.face;
        if (segment.utf16IsCellIdentity) {
            run.firstOrdinal = run.start;
            run.lastOrdinal = end - 1;
            // A run of one cell per unit places the same whatever its row: rows rebuilt after a
            // scroll or a redraw find their runs placed.
            RunKey key{space_, face, segment.columnWidth, segment.text.mid(run.start, run.length)};
            if (auto it = placed.runs.find(key); it != placed.runs.end()) {
                run.glyphs = it->second;
                continue;
            }
            const QRawFont& raw = fonts_.rawFace(face);
            const QChar* chars = key.text.constData();
            const QList<quint32> glyphs = raw.glyphIndexesForString(key.text);
            for (int i = 0; i < run.length; i++) {
                if (chars[i] == u' ') continue;
                const int ordinal = i;
                if (chars[i].unicode() >= 0x2000 && TerminalFonts::isEmojiPresentation(QStringView(chars + i, 1))) {
                    placeEmoji(run.glyphs, QString(chars[i]), face, ordinal, segment.columnWidth);
                    continue;
                }
                const quint32 glyph = i < glyphs.size() ? glyphs[i] : 0;
                if (glyph != 0) {
                    add(run.glyphs, raw, glyph, QPointF(0, 0), ordinal, segment.columnWidth, false);
                    continue;
                }
                const QRawFont fallback = TerminalFonts::resolvedFont(QString(chars[i]), fonts_.fonts().face(face));
                const QList<quint32> found = fallback.glyphIndexesForString(QString(chars[i]));
                add(run.glyphs, fallback, found.isEmpty() ? 0 : found.front(), QPointF(0, 0), ordinal,
                    segment.columnWidth, true);
            }
            if (placed.order.size() >= kPlacedRunsLimit) {
                placed.runs.erase(placed.order.front());
                placed.order.pop_front();
            }
            placed.order.push_back(key);
            placed.runs.emplace(std::move(key), run.glyphs);
            placed.made++;
            continue;
        }
        // Cells of several units (clusters, surrogates, selectors) are laid out one by one.
        const std::vector<int>& map = segment.utf16ToCellOrdinal;
        const auto ordinalAt = [&](int i) {
            return i < int(map.size()) ? map[size_t(i)] : (map.empty() ? 0 : map.back());
        };
        run.firstOrdinal = ordinalAt(run.start);
        run.lastOrdinal = ordinalAt(end - 1);
        int i = run.start;
        while (i < end) {
            const int ordinal = ordinalAt(i);
            int j = i + 1;
            while (j < end && ordinalAt(j) == ordinal) j++;
            const QString cellText = segment.text.mid(i, j - i);
            if (TerminalFonts::isEmojiPresentation(cellText))
                placeEmoji(run.glyphs, cellText, face, ordinal - run.firstOrdinal, segment.columnWidth);
            else if (cellText != u" ")
                placeCluster(run.glyphs, cellText, face, ordinal - run.firstOrdinal, segment.columnWidth);
            i = j;
        }
    }
}

std::vector<PlacedGlyphs> GlyphPlacer::placeCell(const QString& text, FontFace face, int columnWidth)
{
    std::vector<PlacedGlyphs> parts;
    if (TerminalFonts::isEmojiPresentation(text))
        placeEmoji(parts, text, face, 0, columnWidth);
    else if (!text.isEmpty() && text != u" ")
        placeCluster(parts, text, face, 0, columnWidth);
    return parts;
}

void GlyphPlacer::placeCluster(std::vector<PlacedGlyphs>& parts, const QString& text, FontFace face, int ordinal,
                               int columnWidth)
{
    const QRawFont& primary = fonts_.rawFace(face);
    const QList<QGlyphRun> runs = TerminalFonts::cachedCTLine(text, fonts_.fonts().face(face));
    // A cluster with a part that no face has is one missing-glyph box in its own cells, whatever
    // else it holds: a box per part would reach into the next cells.
    const bool lacksPart = std::any_of(runs.begin(), runs.end(),
                                       [](const QGlyphRun& run) { return run.glyphIndexes().contains(0); });
    if (lacksPart) {
        add(parts, primary, 0, QPointF(0, 0), ordinal, columnWidth, true);
        return;
    }
    // A glyph of the colour face after a base (a lone skin tone after "|") would stand past the
    // base's advance, beyond the cell: it is fitted into the cluster's cells. The colour face is
    // sized (its first use loads the colour font) only for a glyph of one of the families it may
    // be of: most clusters have none.
    const auto fromColourFace = [&](const QRawFont& font) {
        const QString family = font.familyName();
        if (family != TerminalFonts::colourEmojiFamily() && family != fonts_.fonts().normal.family()) return false;
        const QString& colourFamily = fonts_.emojiFont().family();
        return family == colourFamily && colourFamily != primary.familyName();
    };
    // A cluster of several inked glyphs (a base and its marks) keeps them where the layout put
    // them relative to each other; a single one may be moved into its cell.
    int inked = 0;
    for (const QGlyphRun& run : runs) {
        // With a glyph of the run's own face, the cluster stays as laid out.
        if (run.rawFont() == primary) {
            inked = 2;
            break;
        }
        for (quint32 glyph : run.glyphIndexes()) inked += run.rawFont().boundingRect(glyph).isEmpty() ? 0 : 1;
    }
    // A mark the font anchors to no base is left at the pen after it, where a monospace face
    // draws it inside its own advance box (wholly in the next cell), or hangs over the cell's edge
    // from a fallback face that draws it left of its pen. Each such mark is moved across onto the
    // ink that stays in the cells (the base and the marks placed on it), on a whole device pixel;
    // one above that ink that would run into it (a tone mark on a circumflex) is stacked a pixel
    // clear above it, as a font's own mark-on-mark anchors would. A mark the layout put inside
    // the cells keeps its place.
    const double slot = fonts_.cellSize().width() * columnWidth;
    constexpr double kSlack = 0.01;
    const auto leaves = [&](const QRectF& ink) {
        return !ink.isEmpty() && (ink.left() < -kSlack || ink.right() > slot + kSlack);
    };
    QRectF staying;
    bool first = true, anyLeaving = false;
    for (const QGlyphRun& run : runs) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype k = 0; k < glyphs.size(); k++, first = false) {
            const QRectF ink = font.boundingRect(glyphs[k]).translated(positions[k]);
            if (!first && leaves(ink))
                anyLeaving = true;
            else if (!ink.isEmpty())
                staying |= ink;
        }
    }
    const double centre = staying.isEmpty() ? slot * 0.5 : staying.center().x();
    first = true;
    for (const QGlyphRun& run : runs) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const bool colour = !(font == primary) && fromColourFace(font);
        for (qsizetype k = 0; k < glyphs.size(); k++, first = false) {
            QPointF at = colour ? QPointF(0, 0) : positions[k];
            const QRectF ink = font.boundingRect(glyphs[k]).translated(at);
            if (anyLeaving && !colour && !first && leaves(ink)) {
                double dx = centre - ink.center().x();
                if (ink.width() <= slot) dx = std::clamp(dx, -ink.left(), slot - ink.right());
                // On a whole pixel, rounded towards the inside where a rounding would leave it.
                const double step = 1 / deviceScale_;
                double x = std::round((at.x() + dx) * deviceScale_) * step;
                if (ink.width() <= slot) {
                    if (ink.left() + x - at.x() < -kSlack) x += step;
                    else if (ink.right() + x - at.x() > slot + kSlack) x -= step;
                }
                QRectF moved = ink.translated(x - at.x(), 0);
                at.setX(x);
                if (!staying.isEmpty() && moved.center().y() < staying.center().y() &&
                    moved.bottom() > staying.top() - step) {
                    const double y = std::floor((at.y() + staying.top() - step - moved.bottom()) * deviceScale_) * step;
                    moved.translate(0, y - at.y());
                    at.setY(y);
                }
                staying |= moved;
            }
            add(parts, font, glyphs[k], at, ordinal, columnWidth, colour || inked == 1);
        }
    }
}

void GlyphPlacer::placeEmoji(std::vector<PlacedGlyphs>& parts, const QString& text, FontFace face, int ordinal,
                             int columnWidth)
{
    // The picture's ink, of all its glyphs, is centred in its cells; the face is sized to fill
    // the cell's height, and shrunk only where the cells are narrower than a picture.
    // The whole sequence in the colour face alone, so that its own substitutions make one picture
    // of a keycap or a joined sequence; with the other faces merged in where it lacks a part.
    const QFont& emoji = fonts_.emojiFont();
    QList<QGlyphRun> runs = TerminalFonts::cachedCTLine(text, emoji);
    const auto lacksPart = [](const QList<QGlyphRun>& laidOut) {
        return std::any_of(laidOut.begin(), laidOut.end(),
                           [](const QGlyphRun& run) { return run.glyphIndexes().contains(0); });
    };
    if (lacksPart(runs)) {
        QFont merged = emoji;
        merged.setStyleStrategy(QFont::PreferDefault);
        runs = TerminalFonts::cachedCTLine(text, merged);
        // No face has the whole cluster: the run's missing-glyph box, once, as for any text no
        // face has (the colour face's own box has no ink, and the cluster would vanish).
        if (lacksPart(runs)) {
            add(parts, fonts_.rawFace(face), 0, QPointF(0, 0), ordinal, columnWidth, false);
            return;
        }
    }
    QRectF ink;
    for (const QGlyphRun& run : runs) {
        const QRawFont& font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype k = 0; k < glyphs.size(); k++)
            ink |= TerminalFonts::inkBox(font, glyphs[k], deviceScale_).translated(positions[k]);
    }
    if (ink.isEmpty()) return;
    const QSizeF cell = fonts_.cellSize();
    const double slot = cell.width() * columnWidth;
    const double scale = std::min({1.0, slot / ink.width(), cell.height() / ink.height()});
    const QFontMetricsF& metrics = fonts_.faceMetrics(FontFace::normal);
    // The cell's centre, measured from the baseline (y down).
    const QPointF centre(slot * 0.5, std::ceil(metrics.descent() + metrics.leading()) - cell.height() * 0.5);
    // On whole device pixels, so that both renderers round the picture onto the same pixels.
    const QPointF exact = (centre - ink.center() * scale) * deviceScale_;
    const QPointF shift = QPointF(std::round(exact.x()), std::round(exact.y())) / deviceScale_;
    for (const QGlyphRun& run : runs) {
        QRawFont font = run.rawFont();
        if (scale != 1.0) font.setPixelSize(font.pixelSize() * scale);
        PlacedGlyphs& part = partFor(parts, font, 1);
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype k = 0; k < glyphs.size(); k++) push(part, glyphs[k], positions[k] * scale + shift, ordinal);
    }
}

void GlyphPlacer::add(std::vector<PlacedGlyphs>& parts, const QRawFont& font, quint32 glyph, QPointF offset,
                      int ordinal, int columnWidth, bool fallback)
{
    // A wide cell's glyph is fitted into its cells; a one-cell glyph of the run's own face fits
    // its cell by design, a lone one of a fallback face is moved or shrunk into it.
    const bool fits = columnWidth >= 2 || fallback;
    const GlyphSlotFit fit = fits ? fonts_.glyphSlotFit(font, glyph, columnWidth) : GlyphSlotFit{};
    // A fitted glyph stands on whole device pixels, as an emoji does: at a fractional pen the
    // painter draws one of its sub-pixel renderings and the GL path the pixel left of it.
    const auto placed = [&](QPointF at) {
        return fits ? QPointF(std::round(at.x() * deviceScale_), std::round(at.y() * deviceScale_)) / deviceScale_ : at;
    };
    if (fit.scale == 1.0) {
        push(partFor(parts, font, expected_), glyph, placed(offset + QPointF(fit.dx, fit.dy)), ordinal);
        return;
    }
    QRawFont shrunk = font;
    shrunk.setPixelSize(font.pixelSize() * fit.scale);
    push(partFor(parts, shrunk, 1), glyph, placed(offset * fit.scale + QPointF(fit.dx, fit.dy)), ordinal);
}

} // namespace corvix
