/*
 * Shapes terminal text with HarfBuzz into glyph runs and keeps them in a bounded cache keyed by
 * face name, pixel size and text. buildShapedSegments asks the cache for each attribute run of
 * each segment. On a miss, shapeNew splits the text into grapheme clusters and picks the primary
 * face or a Qt fallback face for each. It hands each stretch of one face to shapeRange, which
 * shapes it in a single reused HarfBuzz buffer and moves a pen shared across stretches. Faces are
 * made once per raw font and never dropped; eviction follows insertion order alone.
 */
#include "terminal/view/gpu/TextShaper.hpp"

#include <hb.h>

#include <QTextBoundaryFinder>

namespace corvix {

// Keys that differ only in face name share a hash and are told apart by KeyEqual.
std::size_t ShaperCache::KeyHash::operator()(const KeyView& key) const noexcept
{
    // Few faces against many texts: the name is left to the equality test.
    return qHash(key.text, qHash(key.fontSize));
}

bool ShaperCache::KeyEqual::operator()(const KeyView& a, const KeyView& b) const noexcept
{
    // The size is compared exactly, so a face at any other pixel size is a separate entry.
    return a.fontSize == b.fontSize && a.text == b.text && a.fontName == b.fontName;
}

// One buffer serves every shapeRange call, cleared each time; copying is deleted so it is
// destroyed once.
ShaperCache::ShaperCache() : buffer(hb_buffer_create()) {}

ShaperCache::~ShaperCache()
{
    hb_buffer_destroy(buffer);
}

bool ShaperCache::contains(const ShaperKey& key) const
{
    return cache.contains(key);
}

ShaperCache::Face& ShaperCache::face(const QRawFont& raw)
{
    // Each Face is held by unique_ptr, so the pointers kept in primaryFaces and fontSetFaces stay
    // valid when this map rehashes.
    auto it = faces.find(raw);
    if (it == faces.end()) {
        auto face = std::make_unique<Face>();
        face->harfBuzz = makeHarfBuzzFont(raw);
        // The HarfBuzz font's PostScript name becomes the name part of every cache key shaped in
        // this face.
        face->font = {raw, postScriptName(face->harfBuzz.get(), raw)};
        it = faces.emplace(raw, std::move(face)).first;
    }
    return *it->second;
}

ShaperCache::Face& ShaperCache::primaryFace(const QFont& font)
{
    auto it = primaryFaces.find(font);
    // Two QFonts that resolve to the same raw font share one Face.
    if (it == primaryFaces.end()) it = primaryFaces.emplace(font, &face(QRawFont::fromFont(font))).first;
    return *it->second;
}

ShaperCache::Face& ShaperCache::primaryFace(const FontSet& fonts, FontFace which)
{
    // A new serial forgets every remembered slot, so a changed set is looked up again; the Faces
    // themselves stay in faces.
    if (fontSetSerial != fonts.serial) {
        fontSetSerial = fonts.serial;
        fontSetFaces.fill(nullptr);
    }
    Face*& slot = fontSetFaces[std::size_t(which)];
    if (!slot) slot = &primaryFace(fonts.face(which));
    return *slot;
}

std::shared_ptr<const ShaperRun> ShaperCache::shape(QStringView text, const QFont& font)
{
    // Empty text yields null and is not cached.
    if (text.isEmpty()) return nullptr;
    return shape(text, font, primaryFace(font));
}

std::shared_ptr<const ShaperRun> ShaperCache::shape(QStringView text, const QFont& font, Face& primary)
{
    if (text.isEmpty()) return nullptr;
    // The key uses the raw font's pixel size, not the QFont's own size.
    const double size = primary.font.raw.pixelSize();
    // The transparent hash and equality look up borrowed text, so a hit builds no QString and
    // leaves the eviction order as it was.
    if (auto it = cache.find(KeyView(primary.font.postScriptName, size, text)); it != cache.end()) return it->second;
    auto run = shapeNew(text, font, primary);
    // Only a run with glyphs is stored; the text is copied into an owned key only here.
    if (run) insert({primary.font.postScriptName, size, text.toString()}, run);
    return run;
}

void ShaperCache::insert(ShaperKey key, std::shared_ptr<const ShaperRun> run)
{
    auto [it, inserted] = cache.try_emplace(key, run);
    // A repeated key takes the new run but keeps its old place in the eviction order.
    if (!inserted) {
        it->second = std::move(run);
        return;
    }
    order.push_back(std::move(key));
    // First in, first out: the 2049th distinct key evicts the first one inserted, however often
    // that one was hit.
    while (order.size() > maxEntries) {
        cache.erase(order.front());
        order.pop_front();
    }
}

std::shared_ptr<const ShaperRun> ShaperCache::shapeNew(QStringView text, const QFont& font, Face& primary)
{
    // Each character cluster goes to the primary face when it covers all of it, else to the face
    // Qt falls back to for it (the CPU path's choice); neighbouring clusters of one face are
    // shaped together.
    auto run = std::make_shared<ShaperRun>();
    // The pen carries over from range to range, so a fallback range's glyphs continue after the
    // primary face's advances.
    double penX = 0;
    Face* rangeFace = nullptr;
    int rangeStart = 0;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    int start = 0;
    // toNextBoundary gives -1 past the end, which ends the loop; callers never pass empty text.
    for (int end = int(clusters.toNextBoundary()); end > 0; start = end, end = int(clusters.toNextBoundary())) {
        const QStringView cluster = text.mid(start, end - start);
        bool covered = true;
        // One code point the primary face lacks, such as a combining mark, sends the whole cluster
        // to a fallback.
        for (char32_t c : cluster.toUcs4()) covered = covered && primary.font.raw.supportsCharacter(c);
        Face* clusterFace = &primary;
        if (!covered) {
            // Where no installed face has the cluster, Qt lays it out in a stand-in that draws
            // boxes and has no font tables (nor a name): the primary face draws its own
            // missing-glyph box instead, as the CPU path draws a box.
            const QRawFont fallback = TerminalFonts::resolvedFont(cluster.toString(), font);
            // Without a valid fallback that has a cmap table, the cluster stays in the primary
            // face.
            if (fallback.isValid() && !fallback.fontTable("cmap").isEmpty()) clusterFace = &face(fallback);
        }
        // For "ab漢c" with 漢 in a fallback face, this flushes "ab" at 漢 and 漢 at "c": three
        // shapeRange calls in all.
        if (clusterFace != rangeFace) {
            if (rangeFace) shapeRange(*run, *rangeFace, text, rangeStart, start - rangeStart, penX);
            rangeFace = clusterFace;
            rangeStart = start;
        }
    }
    // The last range runs to the end of the text.
    if (rangeFace) shapeRange(*run, *rangeFace, text, rangeStart, int(text.size()) - rangeStart, penX);
    // If no range gave a glyph, null comes back and nothing is cached.
    if (run->glyphRuns.empty()) return nullptr;
    run->glyphCount = int(run->positions.size());
    return run;
}

void ShaperCache::shapeRange(ShaperRun& run, Face& face, QStringView text, int start, int length, double& penX)
{
    hb_buffer_clear_contents(buffer);
    // The whole text is the context and the range the item, so clusters are offsets into the
    // text; a combining mark keeps its own offset.
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    // The whole text goes in as context with only [start, start+length) shaped, so cluster values
    // are offsets into the whole text.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.utf16()), int(text.size()), unsigned(start),
                        length);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    // Script and language are guessed from the content; the direction set just before is kept.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face.harfBuzz.get(), buffer, nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    if (count == 0) return;
    ShaperGlyphRun glyphRun;
    glyphRun.font = face.font;
    glyphRun.glyphs.reserve(count);
    glyphRun.positions.reserve(count);
    glyphRun.stringIndices.reserve(count);
    // Positions are read as 64ths: an x_advance of 512 moves the pen by 8.
    constexpr double unit = 1.0 / 64;
    for (unsigned i = 0; i < count; ++i) {
        glyphRun.glyphs.push_back(infos[i].codepoint);
        glyphRun.positions.emplace_back(penX + positions[i].x_offset * unit, positions[i].y_offset * unit);
        glyphRun.stringIndices.push_back(int(infos[i].cluster));
        penX += positions[i].x_advance * unit;
    }
    // The flat arrays follow the glyph runs in order, keeping stringIndices ascending.
    run.positions.insert(run.positions.end(), glyphRun.positions.begin(), glyphRun.positions.end());
    run.stringIndices.insert(run.stringIndices.end(), glyphRun.stringIndices.begin(), glyphRun.stringIndices.end());
    run.glyphRuns.push_back(std::move(glyphRun));
}

std::vector<ShapedSegment> buildShapedSegments(const std::vector<ViewLineSegment>& segments, const FontSet& fonts,
                                               ShaperCache& cache)
{
    std::vector<ShapedSegment> shaped;
    shaped.reserve(segments.size());
    for (const ViewLineSegment& segment : segments) {
        if (segment.text.isEmpty()) continue;
        ShapedSegment out{&segment, {}};
        out.runs.reserve(segment.runs.size());
        const QStringView text(segment.text);
        for (const TextRun& run : segment.runs) {
            // Empty or out-of-range runs are skipped: start 3, length 5 on a 6-unit text.
            if (run.length <= 0 || run.start < 0 || run.start + run.length > text.size()) continue;
            const FontFace face = run.attributes.face;
            auto shaperRun = cache.shape(text.mid(run.start, run.length), fonts.face(face), cache.primaryFace(fonts, face));
            // The ShapedRun points into the segment, so it is valid only while `segments` is
            // unchanged.
            if (shaperRun) out.runs.push_back({&run, run.start, std::move(shaperRun)});
        }
        if (!out.runs.empty()) shaped.push_back(std::move(out));
    }
    return shaped;
}

} // namespace corvix
