// The one place where a frame's faces are chosen and its glyphs put on the cell grid.
#include "terminal/render/GlyphPlacer.hpp"

#include "terminal/screen/UnicodeProperties.hpp"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QVarLengthArray>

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

// How many nonspacing marks a cluster's text holds.
int marksIn(const QString& text)
{
    int marks = 0;
    for (qsizetype i = 0; i < text.size(); i++) {
        char32_t scalar = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            i++;
        }
        marks += UnicodeProperties::of(scalar).generalCategory() == GeneralCategory::NonspacingMark;
    }
    return marks;
}

// Whether a cluster is a letter with marks (precomposed or not): a lone glyph of it from a
// fallback face keeps its size and line where its marks fit its row.
bool carriesMarks(const QString& text)
{
    return marksIn(text.normalized(QString::NormalizationForm_D)) > 0;
}

// A letter the run's face lacks, as its face's own letter and marks where it has them all (the
// marks then stacked as any): a fallback face's letter would stand out from its neighbours in
// size and design. Else the text as it is.
QString inOwnFace(const QString& text, const QRawFont& face)
{
    bool lacks = false;
    for (const QChar c : text) lacks = lacks || (!c.isSurrogate() && !face.supportsCharacter(c));
    if (!lacks) return text;
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    // A letter and marks on it only (a Hangul syllable decomposes into letters side by side).
    if (decomposed == text || marksIn(decomposed) != decomposed.size() - 1) return text;
    for (const QChar c : decomposed)
        if (c.isSurrogate() || !face.supportsCharacter(c)) return text;
    return decomposed;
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
                    const bool wider = widerThanCells(raw, glyph, segment.columnWidth);
                    const bool fitted = wider || leavesBand(raw, glyph);
                    if (const auto narrow = wider ? narrowGlyph(QString(chars[i]), face, segment.columnWidth)
                                                  : std::nullopt) {
                        add(run.glyphs, narrow->font, narrow->glyph, QPointF(0, 0), ordinal, segment.columnWidth,
                            Fit::keepingLine);
                        continue;
                    }
                    add(run.glyphs, raw, glyph, QPointF(0, 0), ordinal, segment.columnWidth,
                        fitted ? Fit::keepingLine : Fit::asLaidOut);
                    continue;
                }
                if (const QString own = inOwnFace(QString(chars[i]), raw); own.size() > 1) {
                    placeCluster(run.glyphs, own, face, ordinal, segment.columnWidth);
                    continue;
                }
                const QRawFont fallback = TerminalFonts::resolvedFont(QString(chars[i]), fonts_.fonts().face(face));
                const QList<quint32> found = fallback.glyphIndexesForString(QString(chars[i]));
                add(run.glyphs, fallback, found.isEmpty() ? 0 : found.front(), QPointF(0, 0), ordinal,
                    segment.columnWidth, carriesMarks(QString(chars[i])) ? Fit::letterIntoCell : Fit::intoCell);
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

void GlyphPlacer::placeCluster(std::vector<PlacedGlyphs>& parts, const QString& cluster, FontFace face, int ordinal,
                               int columnWidth)
{
    const QRawFont& primary = fonts_.rawFace(face);
    const QString text = inOwnFace(cluster, primary);
    const QList<QGlyphRun> runs = TerminalFonts::cachedCTLine(text, fonts_.fonts().face(face));
    // A cluster with a part that no face has is one missing-glyph box in its own cells, whatever
    // else it holds: a box per part would reach into the next cells.
    const bool lacksPart = std::any_of(runs.begin(), runs.end(),
                                       [](const QGlyphRun& run) { return run.glyphIndexes().contains(0); });
    if (lacksPart) {
        add(parts, primary, 0, QPointF(0, 0), ordinal, columnWidth, Fit::intoCell);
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
    // Every glyph with its ink where the layout put it, measured once.
    struct Placed {
        QRawFont font;
        quint32 glyph;
        QPointF at;
        QRectF ink;
        bool colour;
        Fit fit = Fit::asLaidOut;
    };
    QVarLengthArray<Placed, 8> placed;
    for (const QGlyphRun& run : runs) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const bool colour = !(font == primary) && fromColourFace(font);
        for (qsizetype k = 0; k < glyphs.size(); k++) {
            const QRectF ink = font.boundingRect(glyphs[k]).translated(positions[k]);
            placed.append({font, glyphs[k], positions[k], ink, colour});
        }
    }
    if (placed.isEmpty()) return;
    // A cluster of several inked glyphs (a base and its marks) keeps them where the layout put
    // them relative to each other; a single one may be moved into its cell, one of the run's own
    // face only where it is wider than the cell.
    int inked = 0;
    bool ownFace = false;
    for (const Placed& p : placed) {
        inked += p.ink.isEmpty() ? 0 : 1;
        ownFace = ownFace || p.font == primary;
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
    bool anyLeaving = false;
    for (qsizetype k = 0; k < placed.size(); k++) {
        if (k > 0 && leaves(placed[k].ink))
            anyLeaving = true;
        else if (!placed[k].ink.isEmpty())
            staying |= placed[k].ink;
    }
    const double centre = staying.isEmpty() ? slot * 0.5 : staying.center().x();
    const double step = 1 / deviceScale_;
    for (qsizetype k = 0; k < placed.size(); k++) {
        Placed& p = placed[k];
        if (p.colour) {
            // Fitted into the cells alone, and kept out of the marks' stacking.
            p.at = QPointF(0, 0);
            p.ink = QRectF();
            p.fit = Fit::intoCell;
            continue;
        }
        if (inked == 1 && !ownFace) {
            p.fit = carriesMarks(text) ? Fit::letterIntoCell : Fit::intoCell;
        } else if (inked == 1 && p.font == primary &&
                   (widerThanCells(p.font, p.glyph, columnWidth) || leavesBand(p.font, p.glyph))) {
            p.fit = Fit::keepingLine;
            if (const auto narrow = placed.size() == 1 ? narrowGlyph(text, face, columnWidth) : std::nullopt) {
                p = {narrow->font, narrow->glyph, QPointF(0, 0), QRectF(), false, Fit::keepingLine};
                continue;
            }
        }
        if (!anyLeaving || k == 0 || !leaves(p.ink)) continue;
        const QRectF ink = p.ink;
        double dx = centre - ink.center().x();
        if (ink.width() <= slot) dx = std::clamp(dx, -ink.left(), slot - ink.right());
        // On a whole pixel, rounded towards the inside where a rounding would leave it.
        double x = std::round((p.at.x() + dx) * deviceScale_) * step;
        if (ink.width() <= slot) {
            if (ink.left() + x - p.at.x() < -kSlack) x += step;
            else if (ink.right() + x - p.at.x() > slot + kSlack) x -= step;
        }
        p.ink.translate(x - p.at.x(), 0);
        p.at.setX(x);
        if (!staying.isEmpty() && p.ink.center().y() < staying.center().y() && p.ink.bottom() > staying.top() - step) {
            const double y = std::floor((p.at.y() + staying.top() - step - p.ink.bottom()) * deviceScale_) * step;
            p.ink.translate(0, y - p.at.y());
            p.at.setY(y);
        }
        staying |= p.ink;
    }
    // With two marks or more, a mark above that the font lays on (or within a pixel of) the ink
    // before it, as a face without mark-on-mark rules lays every mark at the same height, is
    // stacked a pixel clear above the ink before it that it meets across (its letter's and the
    // marks' before it). A single mark keeps the place its font gives it.
    const bool stacked = marksIn(text) >= 2;
    const auto across = [](const QRectF& a, const QRectF& b) {
        return std::min(a.right(), b.right()) > std::max(a.left(), b.left());
    };
    const auto stack = [&](QVarLengthArray<Placed, 8>& glyphs, double gap) {
        const QRectF base = glyphs.front().ink;
        const auto isAbove = [&](const QRectF& ink) {
            return !ink.isEmpty() && (base.isEmpty() ? ink.bottom() <= 0 : ink.center().y() < base.center().y());
        };
        for (qsizetype k = 1; k < glyphs.size(); k++) {
            Placed& mark = glyphs[k];
            if (!isAbove(mark.ink)) continue;
            bool meets = false;
            double ceiling = mark.ink.bottom();
            for (qsizetype j = 0; j < k; j++) {
                const QRectF& below = glyphs[j].ink;
                if (below.isEmpty() || (j > 0 && !isAbove(below)) || !across(mark.ink, below)) continue;
                ceiling = std::min(ceiling, below.top());
                meets = meets || (mark.ink.bottom() > below.top() - gap && mark.ink.top() < below.bottom());
            }
            if (!meets) continue;
            const double y = std::floor((mark.at.y() + ceiling - gap - mark.ink.bottom()) * deviceScale_) * step;
            mark.ink.translate(0, y - mark.at.y());
            mark.at.setY(y);
        }
    };
    // A letter is drawn at the size of its neighbours and every mark inside its row: the row is
    // tall enough for the face's small letters with two marks and its own accented capitals. A
    // stack taller than that (a capital's two marks in a face without such letters, many marks)
    // has its marks above the letter, never the letter, drawn smaller until they fit over it,
    // each a device pixel clear of the ink under it, down to half their size; then again touching
    // it. Marks hanging below the row are lifted into it; those that still reach out of it above
    // are left out rather than drawn over the row above's letters.
    const auto [bandTop, bandBottom] = band();
    if (stacked) {
        stack(placed, step);
        const auto marksTop = [&] {
            double top = 0;
            for (qsizetype k = 1; k < placed.size(); k++)
                if (!placed[k].ink.isEmpty()) top = std::min(top, onPixels(placed[k].ink).top());
            return top;
        };
        const QRectF letter = placed.front().ink;
        if (!letter.isEmpty() && marksTop() < bandTop - kSlack) {
            const QVarLengthArray<Placed, 8> whole = placed;
            const auto overLetter = [&](const Placed& p) {
                return p.fit == Fit::asLaidOut && !p.ink.isEmpty() && p.ink.center().y() < letter.center().y();
            };
            // The smaller marks are stacked from the letter's top up.
            const double lowest = letter.top();
            constexpr int kSteps = 10; // of a twentieth of the marks' size, to half of it
            for (int tries = 1; tries <= 2 * kSteps + 1 && marksTop() < bandTop - kSlack; tries++) {
                const bool apart = tries <= kSteps;
                const double scale = 1 - 0.05 * (apart ? tries : tries - kSteps - 1);
                placed = whole;
                for (qsizetype k = 1; k < placed.size(); k++) {
                    if (!overLetter(whole[k])) continue;
                    Placed& mark = placed[k];
                    mark.font.setPixelSize(whole[k].font.pixelSize() * scale);
                    const QRectF ink = mark.font.boundingRect(mark.glyph);
                    mark.at = QPointF(std::round((whole[k].ink.center().x() - ink.center().x()) * deviceScale_),
                                      std::floor((lowest - ink.bottom()) * deviceScale_)) * step;
                    mark.ink = ink.translated(mark.at);
                }
                stack(placed, apart ? step : 0.0);
            }
        }
    }
    for (qsizetype k = placed.size() - 1; k > 0; k--) {
        Placed& mark = placed[k];
        if (mark.fit != Fit::asLaidOut || mark.ink.isEmpty()) continue;
        // A mark hanging below the row is lifted into it, onto a whole pixel, as close as its
        // letter's descender lets marks below be.
        if (onPixels(mark.ink).bottom() > bandBottom + kSlack) {
            const double y = std::floor((mark.at.y() + bandBottom - onPixels(mark.ink).bottom()) * deviceScale_) * step;
            mark.ink.translate(0, y - mark.at.y());
            mark.at.setY(y);
        }
        if (onPixels(mark.ink).top() < bandTop - kSlack) placed.remove(k);
    }
    for (const Placed& p : placed) add(parts, p.font, p.glyph, p.at, ordinal, columnWidth, p.fit);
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
            add(parts, fonts_.rawFace(face), 0, QPointF(0, 0), ordinal, columnWidth, Fit::asLaidOut);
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

std::optional<TerminalFonts::NarrowGlyph> GlyphPlacer::narrowGlyph(const QString& text, FontFace face,
                                                                     int columnWidth)
{
    // A character of one cell alone: a cluster keeps its face, whose marks fit its letters.
    if (columnWidth != 1 || text.isEmpty()) return std::nullopt;
    const char32_t scalar = text.size() == 2 && text[0].isHighSurrogate() ? QChar::surrogateToUcs4(text[0], text[1])
                                                                          : text[0].unicode();
    if (QString::fromUcs4(&scalar, 1) != text) return std::nullopt;
    return fonts_.narrowGlyph(scalar, face);
}

bool GlyphPlacer::widerThanCells(const QRawFont& font, quint32 glyph, int columnWidth) const
{
    QPointF advance;
    if (!font.advancesForGlyphIndexes(&glyph, &advance, 1)) return false;
    return advance.x() > fonts_.cellSize().width() * columnWidth + 1 / deviceScale_;
}

std::pair<double, double> GlyphPlacer::band() const
{
    const QFontMetricsF& metrics = fonts_.faceMetrics(FontFace::normal);
    const double below = std::ceil(metrics.descent() + metrics.leading());
    return {below - fonts_.cellSize().height(), below};
}

QRectF GlyphPlacer::onPixels(const QRectF& ink) const
{
    constexpr double kHair = 1e-6;
    const double top = std::floor(ink.top() * deviceScale_ + kHair) / deviceScale_;
    const double bottom = std::ceil(ink.bottom() * deviceScale_ - kHair) / deviceScale_;
    return QRectF(ink.left(), top, ink.width(), bottom - top);
}

bool GlyphPlacer::leavesBand(const QRawFont& font, quint32 glyph) const
{
    const QRectF ink = onPixels(font.boundingRect(glyph));
    const auto [top, bottom] = band();
    return !ink.isEmpty() && (ink.top() < top || ink.bottom() > bottom);
}

void GlyphPlacer::add(std::vector<PlacedGlyphs>& parts, const QRawFont& font, quint32 glyph, QPointF offset,
                      int ordinal, int columnWidth, Fit fit)
{
    // A wide cell's glyph is fitted into its cells; a one-cell glyph of the run's own face fits
    // its cell by design unless drawn wider, a lone one of a fallback face is moved or shrunk
    // into it.
    const bool fits = columnWidth >= 2 || fit != Fit::asLaidOut;
    const GlyphSlotFit slotFit =
        fits ? fonts_.glyphSlotFit(font, glyph, columnWidth, fit == Fit::keepingLine, fit == Fit::letterIntoCell)
             : GlyphSlotFit{};
    // A fitted glyph stands on whole device pixels, as an emoji does: at a fractional pen the
    // painter draws one of its sub-pixel renderings and the GL path the pixel left of it.
    const auto placed = [&](QPointF at) {
        return fits ? QPointF(std::round(at.x() * deviceScale_), std::round(at.y() * deviceScale_)) / deviceScale_ : at;
    };
    if (slotFit.scale == 1.0) {
        push(partFor(parts, font, expected_), glyph, placed(offset + QPointF(slotFit.dx, slotFit.dy)), ordinal);
        return;
    }
    QRawFont shrunk = font;
    shrunk.setPixelSize(font.pixelSize() * slotFit.scale);
    push(partFor(parts, shrunk, 1), glyph, placed(offset * slotFit.scale + QPointF(slotFit.dx, slotFit.dy)), ordinal);
}

} // namespace corvix
