#pragma once

#include "terminal/render/DeviceFaces.hpp"
#include "terminal/render/GlyphRasterizer.hpp"

#include <QRawFont>

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

namespace corvix {

// The pictures of colour-bitmap glyphs (emoji) the QPainter path draws, at the size and device
// scale they show at, drawn as the GL path draws them. The painter would keep every colour glyph
// it draws in a cache of the face's own that never shrinks; here the least recently used pictures
// go once the bytes pass a bound. One for the process (views and carets share their pictures);
// GUI thread only.
class ColourGlyphCache {
public:
    // The most the pictures may hold, as one of the GL path's atlases.
    static constexpr std::size_t kMaxBytes = std::size_t(32) << 20;

    static ColourGlyphCache& shared();

    // The face `font` shows in at `scale` device pixels per point, `xStretch` times as wide; null
    // when it draws outlines (text the painter draws itself).
    const DeviceFace* colourFace(const QRawFont& font, double scale, int xStretch);
    // The glyph's picture in a face from colourFace; a null image when it has no ink. One larger
    // than the whole bound is drawn afresh each time rather than kept.
    GlyphImage picture(const DeviceFace& face, std::uint32_t glyph);

    // What the pictures hold now, with a small share for each entry's own keeping.
    std::size_t bytes() const { return bytes_; }
    std::size_t pictureCount() const { return pictures_.size(); }
    void clear();

private:
    struct Entry {
        std::uint64_t key;
        GlyphImage picture;
        std::size_t bytes;
    };
    GlyphRasterizer rasterizer_;
    DeviceFaces faces_;
    // The faces frames came with, colour or not.
    std::unordered_map<RecentFace, const DeviceFace*, RecentFaceHash> recent_;
    // Most recently used first.
    std::list<Entry> order_;
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> pictures_;
    std::size_t bytes_ = 0;
};

} // namespace corvix
