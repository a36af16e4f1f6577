/*
 * Colour glyph pictures are kept in a list ordered by last use, with a map from key to list node.
 * colourFace remembers each font, scale and stretch it was asked about, including the outline ones
 * it answers null for. picture returns a kept image or draws one, dropping the least recently used
 * until the byte total fits.
 */
#include "terminal/view/ColourGlyphCache.hpp"

namespace corvix {

namespace {

// Each picture's list node, map slot and image header, so that pictures without ink count too.
constexpr std::size_t kEntryBytes = 128;
// Every face keeps a font engine of its size: past this many, everything starts again.
constexpr std::size_t kMaxFaces = 64;

} // namespace

ColourGlyphCache& ColourGlyphCache::shared()
{
    static ColourGlyphCache cache;
    return cache;
}

const DeviceFace* ColourGlyphCache::colourFace(const QRawFont& font, double scale, int xStretch)
{
    const RecentFace recent{font, scale, xStretch};
    if (auto it = recent_.find(recent); it != recent_.end()) return it->second;
    // Past 512 remembered faces the memo is emptied whole rather than trimmed.
    if (recent_.size() >= 512) recent_.clear();
    const DeviceFace* face = nullptr;
    if (rasterizer_.drawsColourBitmaps(font)) {
        // At the face cap, clear() drops all pictures and remembered faces along with the faces.
        if (faces_.size() >= kMaxFaces) clear();
        face = &faces_.face(font, scale, xStretch);
    }
    recent_.emplace(recent, face);
    return face;
}

GlyphImage ColourGlyphCache::picture(const DeviceFace& face, std::uint32_t glyph)
{
    // Face id in the high 32 bits, glyph in the low: face 3, glyph 7 gives 0x0000000300000007.
    const std::uint64_t key = std::uint64_t(unsigned(face.id)) << 32 | glyph;
    if (auto it = pictures_.find(key); it != pictures_.end()) {
        // Splicing moves the hit to the front without invalidating the iterator the map holds.
        order_.splice(order_.begin(), order_, it->second);
        return it->second->picture;
    }
    GlyphImage picture = rasterizer_.draw(face.raw, glyph, face.xStretch).value_or(GlyphImage{});
    const std::size_t bytes = std::size_t(picture.image.sizeInBytes()) + kEntryBytes;
    if (bytes > kMaxBytes) return picture;
    while (!order_.empty() && bytes_ + bytes > kMaxBytes) {
        bytes_ -= order_.back().bytes;
        pictures_.erase(order_.back().key);
        order_.pop_back();
    }
    order_.push_front(Entry{key, picture, bytes});
    pictures_.emplace(key, order_.begin());
    bytes_ += bytes;
    return picture;
}

void ColourGlyphCache::clear()
{
    pictures_.clear();
    order_.clear();
    bytes_ = 0;
    recent_.clear();
    faces_.clear();
}

} // namespace corvix
