#pragma once

#include "terminal/view/gpu/GpuGl.hpp"

#include <QLoggingCategory>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvix {

Q_DECLARE_LOGGING_CATEGORY(lcGpuAtlas)

enum class GlyphAtlasFormat { grayscale, bgra };
enum class GlyphAtlasKind { grayscale, color };

struct AtlasRegion {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const AtlasRegion&) const = default;
};

// A square texture with a CPU mirror into which glyph bitmaps are packed on shelves. It grows by
// doubling up to `maxSize`, empties itself when it cannot, and can be frozen for the rest of a
// frame. Each glyph is stored bottom scan line first, with a one-pixel replicated border.
class GlyphAtlas {
public:
    // The most one atlas holds, its texture and the mirror together. The largest sides alone let
    // a flood of huge glyphs (a 300 pt glyph is some 400 pixels on a side) grow each atlas to
    // 128 MiB; at this bound the atlas resets instead.
    static constexpr std::size_t kMaxBytes = std::size_t(32) << 20;
    // The largest side within kMaxBytes: 4096 for grayscale, 2048 for colour.
    static int largestSideWithinBytes(GlyphAtlasFormat format);

    // Nothing when the texture cannot be made. `maxSize` is lowered to the side within kMaxBytes.
    static std::unique_ptr<GlyphAtlas> make(GpuDevice& device, int size, int maxSize, GlyphAtlasFormat format);
    // An atlas that may grow to the recommended largest side for `device`, within kMaxBytes,
    // starting small: every view has its own pair, made (cleared and uploaded) as the view opens,
    // and most screens need little room. A grayscale one starts at 512 (some thousand glyphs of
    // a 12 pt face at scale 1), a colour one at the smallest side (most screens show no emoji);
    // each doubles when a glyph finds no room.
    static std::unique_ptr<GlyphAtlas> makeForDevice(GpuDevice& device, GlyphAtlasFormat format);
    static int initialSide(GlyphAtlasFormat format) { return format == GlyphAtlasFormat::bgra ? kMinimumSide : 512; }
    static constexpr int kMinimumSide = 256;

    std::optional<AtlasRegion> ensureRegion(int width, int height);
    std::optional<AtlasRegion> reserve(int width, int height);
    void grow(int newSize);
    void reset();
    // Copies a rasterizer bitmap into `region` and uploads it; ignored unless the bitmap matches
    // the region and the region lies inside this atlas.
    void write(const AtlasRegion& region, std::span<const std::uint8_t> pixels, int width, int height);

    // The largest side for `format`: CORVIX_ATLAS_MAX when it is a decimal integer, else 8192
    // for grayscale and 4096 for colour; never above GL's largest texture.
    static int recommendedMaxSize(GlyphAtlasFormat format, int maxTextureSize);
    static int recommendedMaxSize(GlyphAtlasFormat format, int maxTextureSize, const char* environmentValue);

    GlyphAtlasFormat format() const { return format_; }
    int bytesPerPixel() const { return bytesPerPixel_; }
    int maxSize() const { return maxSize_; }
    int size() const { return size_; }
    GlName texture() const { return nameOf(texture_); }
    const std::vector<std::uint8_t>& data() const { return data_; }
    // What the atlas holds now: the texture and its mirror.
    std::size_t bytes() const { return 2 * data_.size(); }
    bool didReset() const { return didReset_; }

    // While set, the atlas neither grows nor resets.
    bool frozen = false;

private:
    GlyphAtlas(GpuDevice& device, GlyphAtlasFormat format, int size, int maxSize, GpuObjectRef texture,
               std::vector<std::uint8_t> data);
    GpuTextureFormat textureFormat() const;
    const char* formatName() const;
    std::optional<AtlasRegion> inner(std::optional<AtlasRegion> padded) const;
    void uploadRect(int x, int y, int width, int height);

    GpuDevice& device_;
    GlyphAtlasFormat format_;
    int bytesPerPixel_;
    int maxSize_;
    int size_;
    GpuObjectRef texture_;
    std::vector<std::uint8_t> data_;
    int nextX_ = 0;
    int nextY_ = 0;
    int rowHeight_ = 0;
    bool didReset_ = false;
    bool loggedFrozenMiss_ = false;
    bool loggedResetOverflow_ = false;
};

} // namespace corvix
