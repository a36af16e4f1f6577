// The one place where a frame's faces are chosen and its glyphs put on the cell grid.
#include "terminal/render/GlyphPlacer.hpp"

#include "terminal/screen/UnicodeProperties.hpp"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QVarLengthArray>

#include <algorithm>
#include <utility>
#include <cmath>
#include <string>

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

// Whether a layout holds a glyph no face has.
bool lacksPart(const QList<QGlyphRun>& runs)
{
    return std::any_of(runs.begin(), runs.end(), [](const QGlyphRun& run) { return run.glyphIndexes().contains(0); });
}

// Whether `scalar` is a mark drawn on the character before it.
bool isMark(char32_t scalar)
{
    const GeneralCategory category = UnicodeProperties::of(scalar).generalCategory();
    return category == GeneralCategory::NonspacingMark || category == GeneralCategory::EnclosingMark;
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
                placeUnit(run.glyphs, chars[i], i < glyphs.size() ? glyphs[i] : 0, face, i, segment.columnWidth);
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

bool GlyphPlacer::marksFromOwnFaces(QList<QGlyphRun>& runs, const QString& text, FontFace face)
{
    const std::u32string scalars = text.toStdU32String();
    qsizetype letterEnd = 0;
    while (letterEnd < qsizetype(scalars.size()) && !isMark(scalars[letterEnd])) letterEnd++;
    if (letterEnd == 0 || letterEnd == qsizetype(scalars.size())) return false;
    const QFont& base = fonts_.fonts().face(face);
    QList<QGlyphRun> rebuilt = TerminalFonts::cachedCTLine(QString::fromUcs4(scalars.data(), letterEnd), base);
    if (rebuilt.isEmpty() || lacksPart(rebuilt)) return false;
    // The pen after the letter, where a face's mark of no advance reaches back over it, and the
    // letter's ink, which an enclosing mark is sized and centred around.
    double pen = 0;
    QRectF letter;
    for (const QGlyphRun& run : rebuilt) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(glyphs);
        for (qsizetype k = 0; k < positions.size() && k < advances.size(); k++) {
            pen = std::max(pen, positions[k].x() + advances[k].x());
            letter |= run.rawFont().boundingRect(glyphs[k]).translated(positions[k]);
        }
    }
    for (qsizetype i = letterEnd; i < qsizetype(scalars.size()); i++) {
        const QString mark = QString::fromUcs4(&scalars[i], 1);
        QRawFont font = TerminalFonts::resolvedFont(mark, base);
        const QList<quint32> glyphs = font.glyphIndexesForString(mark);
        if (glyphs.size() != 1 || glyphs.front() == 0 || !font.supportsCharacter(scalars[i])) continue;
        QPointF at(pen, 0);
        const QRectF ink = font.boundingRect(glyphs.front());
        if (UnicodeProperties::of(scalars[i]).generalCategory() == GeneralCategory::EnclosingMark && !ink.isEmpty() &&
            !letter.isEmpty()) {
            const double grow = 1.15 * std::max(letter.width() / ink.width(), letter.height() / ink.height());
            font.setPixelSize(font.pixelSize() * grow);
            at = letter.center() - font.boundingRect(glyphs.front()).center();
        }
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes(glyphs);
        run.setPositions({at});
        rebuilt.append(run);
    }
    runs = rebuilt;
    return true;
}

void GlyphPlacer::placeUnit(std::vector<PlacedGlyphs>& parts, QChar c, quint32 glyph, FontFace face, int ordinal,
                            int columnWidth)
{
    const QRawFont& raw = fonts_.rawFace(face);
    if (c.unicode() >= 0x2000 && TerminalFonts::isEmojiPresentation(QStringView(&c, 1))) {
        placeEmoji(parts, QString(c), face, ordinal, columnWidth);
        return;
    }
    if (glyph != 0) {
        const bool wider = widerThanCells(raw, glyph, columnWidth);
        const bool fitted = wider || leavesBand(raw, glyph);
        if (wider && c.script() == QChar::Script_Latin && c.isLetter() && !leavesBand(raw, glyph)) {
            // A Latin letter the face draws wider than its cell (a CJK face's Vietnamese letters)
            // keeps the size of its neighbours, its ink centred over its cell, as long as no more
            // than a quarter of a cell of it reaches into each neighbour's margin.
            const QRectF ink = raw.boundingRect(glyph);
            const double slot = fonts_.cellSize().width() * columnWidth;
            if (ink.width() <= slot * 1.5) {
                const double dx = std::round(((slot - ink.width()) * 0.5 - ink.left()) * deviceScale_) / deviceScale_;
                add(parts, raw, glyph, QPointF(dx, 0), ordinal, columnWidth, Fit::placed);
                return;
            }
        }
        if (const auto narrow = wider ? narrowGlyph(QString(c), face, columnWidth) : std::nullopt) {
            add(parts, narrow->font, narrow->glyph, QPointF(0, 0), ordinal, columnWidth, Fit::keepingLine);
            return;
        }
        add(parts, raw, glyph, QPointF(0, 0), ordinal, columnWidth, fitted ? Fit::keepingLine : Fit::asLaidOut);
        return;
    }
    if (const QString own = inOwnFace(QString(c), raw); own.size() > 1) {
        placeCluster(parts, own, face, ordinal, columnWidth);
        return;
    }
    const QRawFont fallback = TerminalFonts::resolvedFont(QString(c), fonts_.fonts().face(face));
    const QList<quint32> found = fallback.glyphIndexesForString(QString(c));
    add(parts, fallback, found.isEmpty() ? 0 : found.front(), QPointF(0, 0), ordinal, columnWidth,
        carriesMarks(QString(c)) ? Fit::letterIntoCell : Fit::intoCell);
}

std::vector<PlacedGlyphs> GlyphPlacer::placeCell(const QString& text, FontFace face, int columnWidth)
{
    std::vector<PlacedGlyphs> parts;
    // One unit is placed as a row places it: the caret shows its cell's character alike.
    if (text.size() == 1 && !text[0].isSurrogate() && text != u" ") {
        const QList<quint32> glyphs = fonts_.rawFace(face).glyphIndexesForString(text);
        placeUnit(parts, text[0], glyphs.value(0), face, 0, columnWidth);
    } else if (TerminalFonts::isEmojiPresentation(text))
        placeEmoji(parts, text, face, 0, columnWidth);
    else if (!text.isEmpty() && text != u" ")
        placeCluster(parts, text, face, 0, columnWidth);
    return parts;
}

void GlyphPlacer::placeCluster(std::vector<PlacedGlyphs>& parts, const QString& cluster, FontFace face, int ordinal,
                               int columnWidth)
{
    const QRawFont& primary = fonts_.rawFace(face);
    // A letter and marks the face has as one letter are drawn as its designer drew that letter
    // (a Vietnamese letter's marks side by side where they are stacked when drawn apart).
    const QString composed = cluster.normalized(QString::NormalizationForm_C);
    const bool ownComposed = composed.size() < cluster.size() &&
                             std::all_of(composed.begin(), composed.end(), [&](QChar c) {
                                 return !c.isSurrogate() && primary.supportsCharacter(c);
                             });
    const QString text = ownComposed ? composed : inOwnFace(cluster, primary);
    QList<QGlyphRun> runs = TerminalFonts::cachedCTLine(text, fonts_.fonts().face(face));
    // A mark that no face draws together with its letter (the layout keeps a mark in its letter's
    // face or the run's) is drawn from a face of its own after the letter, and left out where no
    // face has it. A letter that no face has is one missing-glyph box in its own cells, whatever
    // else the cluster holds: a box per part would reach into the next cells.
    if (lacksPart(runs) && !marksFromOwnFaces(runs, text, face)) {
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
    // The letter first: a layout may list the run of a mark's face before its letter's.
    std::stable_partition(placed.begin(), placed.end(), [](const Placed& p) {
        QPointF advance;
        return p.font.advancesForGlyphIndexes(&p.glyph, &advance, 1) && advance.x() > 0;
    });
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
    // A mark of another face than its wide letter's is placed for a letter of one cell: it is
    // moved onto the wide letter like one left outside the cells.
    const auto leaves = [&](const Placed& p) {
        const QRectF& ink = p.ink;
        return !ink.isEmpty() && (ink.left() < -kSlack || ink.right() > slot + kSlack ||
                                  (columnWidth >= 2 && !(p.font == placed.front().font)));
    };
    QRectF staying;
    bool anyLeaving = false;
    for (qsizetype k = 0; k < placed.size(); k++) {
        if (k > 0 && leaves(placed[k]))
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
        if (!anyLeaving || k == 0 || !leaves(p)) continue;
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
        } else if (!staying.isEmpty() && p.ink.center().y() > staying.center().y() &&
                   p.ink.top() < staying.bottom() + step) {
            // One below likewise a pixel clear below it.
            const double y = std::ceil((p.at.y() + staying.bottom() + step - p.ink.top()) * deviceScale_) * step;
            p.ink.translate(0, y - p.at.y());
            p.at.setY(y);
        }
        staying |= p.ink;
    }
    // With two marks or more, a mark above that the font lays on (or within a pixel of) the ink
    // before it, as a face without mark-on-mark rules lays every mark at the same height, is
    // stacked a pixel clear above the ink before it that it meets across (its letter's and the
    // marks' before it). A single mark keeps the place its font gives it.
    const QString apart = text.normalized(QString::NormalizationForm_D);
    const bool stacked = marksIn(apart) >= 2;
    const auto across = [](const QRectF& a, const QRectF& b) {
        return std::min(a.right(), b.right()) > std::max(a.left(), b.left());
    };
    // (Plain names: clang 14 cannot capture a structured binding in the lambdas below.)
    const std::pair<double, double> rowBand = band();
    const double bandTop = rowBand.first, bandBottom = rowBand.second;
    // A Vietnamese tone mark (acute, grave, hook above) on a circumflex.
    const bool toneBeside = apart.size() >= 3 && apart[apart.size() - 2] == QChar(0x0302) &&
                            QStringView(u"\u0300\u0301\u0309").contains(apart.back());
    std::optional<double> hornTop;
    if (apart.contains(QChar(0x031B)) && !apart[0].isSurrogate() && placed.front().font == primary) {
        const QList<quint32> bare = primary.glyphIndexesForString(QString(apart[0]));
        if (bare.size() == 1 && bare[0] != 0) hornTop = primary.boundingRect(bare[0]).top();
    }
    const auto stack = [&](QVarLengthArray<Placed, 8>& glyphs, double gap) {
        const QRectF base = glyphs.front().ink;
        const auto isAbove = [&](const QRectF& ink) {
            return !ink.isEmpty() && (base.isEmpty() ? ink.bottom() <= 0 : ink.center().y() < base.center().y());
        };
        for (qsizetype k = 1; k < glyphs.size(); k++) {
            Placed& mark = glyphs[k];
            if (!isAbove(mark.ink)) continue;
            if (toneBeside && k == glyphs.size() - 1) {
                // Beside the circumflex's right arm, as Vietnamese letters are drawn: a row too
                // low for a stack still holds it.
                QRectF under;
                for (qsizetype j = 0; j < k; j++) under |= glyphs[j].ink;
                const QRectF ink = mark.ink;
                const double left = std::clamp(under.center().x() + step, 0.0, std::max(0.0, slot - ink.width()));
                const double x = std::round((mark.at.x() + left - ink.left()) * deviceScale_) * step;
                // Half its height above that top, lower where the row's top needs, down to it.
                const double bottom = std::min(std::max(under.top() + ink.height() * 0.5, bandTop + ink.height()),
                                               under.top() + ink.height());
                const double y = std::floor((mark.at.y() + bottom - ink.bottom()) * deviceScale_) * step;
                mark.ink.translate(x - mark.at.x(), y - mark.at.y());
                mark.at = QPointF(x, y);
                continue;
            }
            bool meets = false;
            double ceiling = mark.ink.bottom();
            for (qsizetype j = 0; j < k; j++) {
                QRectF below = glyphs[j].ink;
                // A horn stands beside its letter's top: marks above stand on the letter itself.
                if (j == 0 && hornTop) below.setTop(std::max(below.top(), *hornTop + glyphs[0].at.y()));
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
    // A letter is drawn at the size of its neighbours and every mark inside its row. A stack
    // taller than the row has its marks above the letter, never the letter, drawn smaller until
    // they fit over it, each a device pixel clear of the ink under it, down to half their size.
    // Marks hanging below the row are lifted into it. What still leaves the row or its cells is
    // fitted into them whole, letter and marks scaled as one.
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
            for (int tries = 1; tries <= kSteps && marksTop() < bandTop - kSlack; tries++) {
                const double scale = 1 - 0.05 * tries;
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
                stack(placed, step);
            }
            // Marks that do not fit at half their size keep theirs: the stack is fitted as one.
            if (marksTop() < bandTop - kSlack) placed = whole;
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
    }
    // Letter and marks fitted as one: scaled about the pen, which keeps the letter on its line,
    // only as far as the row's height and the cells' width need; a wide cell's cluster is centred
    // in its cells by its letter's advance, as a lone wide glyph is.
    QRectF ink;
    int inkedNow = 0;
    for (const Placed& p : placed) {
        if (p.fit != Fit::asLaidOut || p.ink.isEmpty()) continue;
        ink |= onPixels(p.ink);
        inkedNow++;
    }
    const bool leavesRow = ink.top() < bandTop - kSlack || ink.bottom() > bandBottom + kSlack;
    // Ink past the cells by a pixel or two (a horn, an overhang) is drawn as a lone glyph's is.
    const double overhang = 2 * step + kSlack;
    const bool leavesCells = ink.left() < -overhang || ink.right() > slot + overhang;
    if (inkedNow >= 2 && (leavesRow || leavesCells || columnWidth >= 2)) {
        double scale = 1;
        if (ink.top() < bandTop - kSlack && ink.top() < 0) scale = std::min(scale, bandTop / ink.top());
        if (ink.bottom() > bandBottom + kSlack && ink.bottom() > 0)
            scale = std::min(scale, bandBottom / ink.bottom());
        if (leavesCells && ink.width() > slot) scale = std::min(scale, slot / ink.width());
        // Scaled, each glyph is put on whole pixels and its ink measured at the size drawn; where
        // that is a pixel taller or wider than the room, a little smaller again.
        const QVarLengthArray<Placed, 8> whole = placed;
        QRectF now;
        for (int tries = 0; tries < 8; tries++) {
            scale = std::clamp(scale, 0.1, 1.0);
            placed = whole;
            now = QRectF();
            for (Placed& p : placed) {
                if (p.fit != Fit::asLaidOut) continue;
                if (scale != 1.0) {
                    p.font.setPixelSize(p.font.pixelSize() * scale);
                    p.at = QPointF(std::round(p.at.x() * scale * deviceScale_),
                                   std::round(p.at.y() * scale * deviceScale_)) * step;
                    p.ink = p.font.boundingRect(p.glyph).translated(p.at);
                }
            }
            // Marks kept a pixel clear of each other at the smaller size too.
            if (stacked && scale != 1.0) stack(placed, step);
            for (const Placed& p : placed)
                if (p.fit == Fit::asLaidOut && !p.ink.isEmpty()) now |= onPixels(p.ink);
            const bool tooWide = leavesCells && now.width() > slot + kSlack;
            if (now.height() <= bandBottom - bandTop + kSlack && !tooWide) break;
            const double room = std::min((bandBottom - bandTop) / now.height(), tooWide ? slot / now.width() : 1.0);
            scale *= std::min(1.0, room) - 0.02;
        }
        double dx = 0;
        if (columnWidth >= 2) {
            QPointF advance;
            if (placed.front().font.advancesForGlyphIndexes(&placed.front().glyph, &advance, 1))
                dx = (slot - advance.x()) * 0.5;
        }
        if (leavesCells || columnWidth >= 2)
            dx = now.width() <= slot ? std::clamp(dx, -now.left(), slot - now.right())
                                     : (slot - now.width()) * 0.5 - now.left();
        // Down or up only as far as the row needs: a letter stays on its line where it fits; of a
        // stack taller than the row at any size, the letter is what stays in it.
        const QRectF kept = now.height() <= bandBottom - bandTop ? now : onPixels(placed.front().ink);
        const QPointF shift(std::round(dx * deviceScale_) * step, intoBand(kept));
        for (qsizetype k = placed.size() - 1; k >= 0; k--) {
            Placed& p = placed[k];
            if (p.fit != Fit::asLaidOut) continue;
            p.at += shift;
            p.fit = Fit::placed;
            // Of a stack no size holds (dozens of marks), the marks still out of the row are left
            // out rather than drawn over the next rows' letters.
            const QRectF out = onPixels(p.font.boundingRect(p.glyph).translated(p.at));
            if (k > 0 && !out.isEmpty() && (out.top() < bandTop - kSlack || out.bottom() > bandBottom + kSlack))
                placed.remove(k);
        }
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
    // Marks of another face (of no advance) on the picture are drawn over it, not beside it.
    const auto isMarkOn = [&](const QRawFont& font, quint32 glyph) {
        if (font.familyName() == emoji.family()) return false;
        QPointF advance;
        return font.advancesForGlyphIndexes(&glyph, &advance, 1) && advance.x() <= 0.01;
    };
    QRectF ink;
    for (const QGlyphRun& run : runs) {
        const QRawFont& font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype k = 0; k < glyphs.size(); k++)
            if (!isMarkOn(font, glyphs[k]))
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
        for (qsizetype k = 0; k < glyphs.size(); k++) {
            if (!isMarkOn(run.rawFont(), glyphs[k])) {
                push(part, glyphs[k], positions[k] * scale + shift, ordinal);
                continue;
            }
            // Centred over the picture at the height its face gives it, moved into the row.
            const QRectF mark = run.rawFont().boundingRect(glyphs[k]);
            const QPointF at(std::round((slot * 0.5 - mark.center().x()) * deviceScale_) / deviceScale_,
                             intoBand(mark));
            push(partFor(parts, run.rawFont(), 1), glyphs[k], at, ordinal);
        }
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

double GlyphPlacer::intoBand(const QRectF& ink) const
{
    const auto [top, bottom] = band();
    const double dy = std::clamp(0.0, top - ink.top(), std::max(top - ink.top(), bottom - ink.bottom()));
    // Rounded away from the edge it crossed, so that no part of a pixel stays outside.
    return (dy > 0 ? std::ceil(dy * deviceScale_ - 1e-6) : std::floor(dy * deviceScale_ + 1e-6)) / deviceScale_;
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
    const bool fits = fit != Fit::placed && (columnWidth >= 2 || fit != Fit::asLaidOut);
    const GlyphSlotFit slotFit =
        fits ? fonts_.glyphSlotFit(font, glyph, columnWidth, fit == Fit::keepingLine, fit == Fit::letterIntoCell)
             : GlyphSlotFit{};
    // A fitted glyph stands on whole device pixels, as an emoji does: at a fractional pen the
    // painter draws one of its sub-pixel renderings and the GL path the pixel left of it.
    const auto placed = [&](QPointF at) {
        return fits || fit == Fit::placed
                   ? QPointF(std::round(at.x() * deviceScale_), std::round(at.y() * deviceScale_)) / deviceScale_
                   : at;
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
