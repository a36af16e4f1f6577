/*
 * Packs glyph bitmaps into a square GPU texture that has a byte-for-byte CPU mirror, using
 * shelves. `reserve` moves right along the current row and opens a new row below the tallest
 * region so far. `ensureRegion` pads each request with a one-pixel border. When a request finds no
 * room and the atlas is not frozen, it doubles the side toward `maxSize_`, copying the mirror into
 * a new texture. It resets when growth cannot help. `write` converts a 4-byte-per-pixel bitmap
 * into the atlas format, replicates its border and uploads the touched rectangle. Callers read
 * `didReset` after `ensureRegion`, because a reset invalidates every earlier region.
 */
#include "terminal/view/gpu/GlyphAtlas.hpp"

#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace corvix {

Q_LOGGING_CATEGORY(lcGpuAtlas, "corvix.gpu.atlas")

// ---- Atlas ------------------------------------------------------------------------------------

namespace {

// An optionally signed decimal integer taking the whole text; nothing otherwise, also when it
// does not fit in 64 bits.
std::optional<std::int64_t> parseDecimal(const char* text)
{
    // Null or empty text gives nothing. The magnitude is parsed unsigned so that
    // "-9223372036854775808" can still yield INT64_MIN.
    if (!text || !*text) return std::nullopt;
    const char* begin = text;
    const char* end = text + std::strlen(text);
    bool negative = false;
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    // Rejects a bare sign, spaces, a second sign and any other non-digit before `from_chars` runs.
    if (begin == end || !std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [ptr, error] = std::from_chars(begin, end, magnitude);
    if (error != std::errc() || ptr != end) return std::nullopt;
    constexpr std::uint64_t limit = std::uint64_t(INT64_MAX);
    // A negative value may reach one past INT64_MAX; any larger magnitude gives nothing.
    if (magnitude > limit + (negative ? 1 : 0)) return std::nullopt;
    // Negating INT64_MAX + 1 as a signed value would overflow, so that one case returns INT64_MIN
    // directly.
    if (negative) return magnitude == limit + 1 ? INT64_MIN : -std::int64_t(magnitude);
    return std::int64_t(magnitude);
}

} // namespace

int GlyphAtlas::recommendedMaxSize(GlyphAtlasFormat format, int maxTextureSize)
{
    return recommendedMaxSize(format, maxTextureSize, std::getenv("CORVIX_ATLAS_MAX"));
}

int GlyphAtlas::recommendedMaxSize(GlyphAtlasFormat format, int maxTextureSize, const char* environmentValue)
{
    // A parsed value is clamped to at least kMinimumSide, then to a cap of 16384 or 8192, then to
    // GL's limit. Example: "20000" with a limit of 4096 gives min(20000, 8192) = 8192, then 4096.
    // "100" gives 256.
    if (const auto value = parseDecimal(environmentValue)) {
        const std::int64_t familyCap = maxTextureSize >= 16384 ? 16384 : 8192;
        const std::int64_t side = std::min(std::max<std::int64_t>(*value, kMinimumSide), familyCap);
        return int(std::min<std::int64_t>(side, maxTextureSize));
    }
    return std::min(format == GlyphAtlasFormat::bgra ? 4096 : 8192, maxTextureSize);
}

GlyphAtlas::GlyphAtlas(GpuDevice& device, GlyphAtlasFormat format, int size, int maxSize, GpuObjectRef texture,
                       std::vector<std::uint8_t> data)
    : device_(device), format_(format), bytesPerPixel_(format == GlyphAtlasFormat::bgra ? 4 : 1), maxSize_(maxSize),
      size_(size), texture_(std::move(texture)), data_(std::move(data))
{
}

// The factor 2 counts the texture and the mirror together. With kMaxBytes = 32 MiB, grayscale
// stops at 4096 because 2 * 8192² = 128 MiB fails. Colour stops at 2048 because 2 * 4096² * 4 =
// 128 MiB fails.
int GlyphAtlas::largestSideWithinBytes(GlyphAtlasFormat format)
{
    const std::size_t bytesPerPixel = format == GlyphAtlasFormat::bgra ? 4 : 1;
    // Sides double as the atlas grows: the largest power of two that fits.
    int side = kMinimumSide;
    while (2 * std::size_t(2 * side) * std::size_t(2 * side) * bytesPerPixel <= kMaxBytes) side *= 2;
    return side;
}

std::unique_ptr<GlyphAtlas> GlyphAtlas::make(GpuDevice& device, int size, int maxSize, GlyphAtlasFormat format)
{
    maxSize = std::min(maxSize, largestSideWithinBytes(format));
    // kMinimumSide wins over a smaller `maxSize`, so the side is never below 256.
    const int side = std::max(std::min(size, maxSize), kMinimumSide);
    const int bytesPerPixel = format == GlyphAtlasFormat::bgra ? 4 : 1;
    // The zero-filled mirror is also the texture's first upload, so the texture starts
    // transparent.
    std::vector<std::uint8_t> data(std::size_t(side) * std::size_t(side) * std::size_t(bytesPerPixel), 0);
    const GpuTextureFormat textureFormat = format == GlyphAtlasFormat::bgra ? GpuTextureFormat::bgra8 : GpuTextureFormat::r8;
    GpuObjectRef texture = adoptGpuObject(device, GpuObjectKind::texture,
                                          device.gl().makeTexture(textureFormat, side, side, data.data()));
    if (!texture) return nullptr;
    // The stored maximum is at least the starting side, so a maximum below kMinimumSide cannot
    // forbid the side already allocated.
    return std::unique_ptr<GlyphAtlas>(
        new GlyphAtlas(device, format, side, std::max(side, maxSize), std::move(texture), std::move(data)));
}

std::unique_ptr<GlyphAtlas> GlyphAtlas::makeForDevice(GpuDevice& device, GlyphAtlasFormat format)
{
    return make(device, initialSide(format), recommendedMaxSize(format, device.gl().maxTextureSize()), format);
}

GpuTextureFormat GlyphAtlas::textureFormat() const
{
    return format_ == GlyphAtlasFormat::bgra ? GpuTextureFormat::bgra8 : GpuTextureFormat::r8;
}

const char* GlyphAtlas::formatName() const
{
    return format_ == GlyphAtlasFormat::bgra ? "bgra" : "grayscale";
}

// Returns an unpadded rectangle. Example: side 256, nextX_ 200, width 60: 260 > 256, so the row
// closes and the region starts at x 0 on the next row. If that row has no room below, nothing is
// returned, but the row stays closed.
std::optional<AtlasRegion> GlyphAtlas::reserve(int width, int height)
{
    if (width > size_ || height > size_) return std::nullopt;
    if (nextX_ + width > size_) {
        nextY_ += rowHeight_;
        nextX_ = 0;
        rowHeight_ = 0;
    }
    if (nextY_ + height > size_) return std::nullopt;
    const AtlasRegion region{nextX_, nextY_, width, height};
    nextX_ += width;
    rowHeight_ = std::max(rowHeight_, height);
    return region;
}

// Strips the border `ensureRegion` added. Example: padded {10, 20, 14, 18} gives {11, 21, 12, 16}.
std::optional<AtlasRegion> GlyphAtlas::inner(std::optional<AtlasRegion> padded) const
{
    if (!padded) return std::nullopt;
    return AtlasRegion{padded->x + 1, padded->y + 1, padded->width - 2, padded->height - 2};
}

std::optional<AtlasRegion> GlyphAtlas::ensureRegion(int width, int height)
{
    // Cleared on every call, so `didReset` reports only this call.
    didReset_ = false;
    if (width < 1 || height < 1) return std::nullopt;
    // One pixel on each side holds copies of the glyph's edge. Linear sampling at the glyph's edge
    // then reads the glyph, not a neighbour.
    const int pw = width + 2;
    const int ph = height + 2;
    if (auto region = reserve(pw, ph)) return inner(region);

    // A frozen atlas logs its first miss only; `grow` re-arms the log.
    if (frozen) {
        if (!loggedFrozenMiss_) {
            loggedFrozenMiss_ = true;
            qCCritical(lcGpuAtlas, "glyph atlas (%s) frozen and full; glyphs will be skipped this frame", formatName());
        }
        return std::nullopt;
    }
    // A glyph larger than the largest side gives nothing without disturbing the cached glyphs.
    if (maxSize_ < pw || maxSize_ < ph) return std::nullopt;

    // Doubles until the side holds the padded glyph and a new shelf below the current cursor.
    // Example: side 512, nextY_ 500, ph 30: 512 < 530, so n becomes 1024, which fits.
    int n = size_;
    while (n < maxSize_) {
        if (n >= std::max(pw, ph) && n >= nextY_ + ph) break;
        n *= 2;
    }
    const int target = std::min(maxSize_, n);
    // If `grow` fails, the side is unchanged, the retry fails, and control falls through to the
    // reset.
    if (target > size_) {
        grow(target);
        if (auto region = reserve(pw, ph)) return inner(region);
    }

    // Warns once for the atlas's lifetime; this flag is never cleared.
    if (!loggedResetOverflow_) {
        loggedResetOverflow_ = true;
        qCWarning(lcGpuAtlas, "glyph atlas (%s) reset at size %ld: glyph working set exceeds capacity", formatName(),
                  long(size_));
    }
    reset();
    didReset_ = true;
    // Reserves from the origin of the emptied atlas. This gives nothing only if the padded glyph
    // exceeds the current side.
    return inner(reserve(pw, ph));
}

// The packing cursor is kept, so existing regions keep their pixel positions. Their normalised
// texture coordinates change with the side.
void GlyphAtlas::grow(int newSize)
{
    if (size_ >= newSize) return;
    GpuObjectRef texture = adoptGpuObject(device_, GpuObjectKind::texture,
                                          device_.gl().makeTexture(textureFormat(), newSize, newSize, nullptr));
    // On failure, the old texture and mirror stay as they were.
    if (!texture) {
        qCWarning(lcGpuAtlas, "glyph atlas (%s) grow to %ld failed: texture allocation", formatName(), long(newSize));
        return;
    }
    qCInfo(lcGpuAtlas, "glyph atlas (%s) grow: %ld -> %ld", formatName(), long(size_), long(newSize));
    const std::size_t oldRow = std::size_t(size_) * std::size_t(bytesPerPixel_);
    const std::size_t newRow = std::size_t(newSize) * std::size_t(bytesPerPixel_);
    std::vector<std::uint8_t> data(newRow * std::size_t(newSize), 0);
    // Copied row by row because the row stride grows. The old content lands in the top-left corner
    // of the zeroed new mirror.
    for (std::size_t y = 0; y < std::size_t(size_); ++y) {
        std::memcpy(data.data() + y * newRow, data_.data() + y * oldRow, oldRow);
    }
    size_ = newSize;
    data_ = std::move(data);
    texture_ = std::move(texture);
    loggedFrozenMiss_ = false;
    // The whole side is uploaded because the new texture was made with undefined contents.
    uploadRect(0, 0, size_, size_);
}

// Keeps the side and the texture. Only the cursor and the contents are cleared.
void GlyphAtlas::reset()
{
    nextX_ = nextY_ = rowHeight_ = 0;
    std::fill(data_.begin(), data_.end(), std::uint8_t(0));
    uploadRect(0, 0, size_, size_);
}

void GlyphAtlas::uploadRect(int x, int y, int width, int height)
{
    // Byte offset of (x, y) in the mirror. Example: colour side 256, x 3, y 2 gives (2 * 256 + 3)
    // * 4 = 2060. The row length of `size_` lets GL step over whole atlas rows.
    const std::size_t offset = (std::size_t(y) * std::size_t(size_) + std::size_t(x)) * std::size_t(bytesPerPixel_);
    device_.gl().uploadTexture(nameOf(texture_), textureFormat(), x, y, width, height, size_, data_.data() + offset);
}

void GlyphAtlas::write(const AtlasRegion& region, std::span<const std::uint8_t> pixels, int width, int height)
{
    if (width != region.width || height != region.height) return;
    // A short bitmap or a region outside this atlas (one from the other atlas) would read or
    // write past the ends.
    if (width < 1 || height < 1 || region.x < 0 || region.y < 0 || region.x + width > size_ ||
        region.y + height > size_) {
        return;
    }
    // The source always has 4 bytes per pixel, whatever the atlas format.
    if (pixels.size() < std::size_t(width) * std::size_t(height) * 4) return;

    const std::size_t bpp = std::size_t(bytesPerPixel_);
    const std::size_t rowBytes = std::size_t(size_) * bpp;
    auto at = [&](int x, int y) { return data_.data() + std::size_t(y) * rowBytes + std::size_t(x) * bpp; };

    for (int r = 0; r < height; ++r) {
        // Atlas row r takes source row height - 1 - r. Example: height 3 puts source row 2 at the
        // region's top row.
        const std::uint8_t* source = pixels.data() + std::size_t(height - 1 - r) * std::size_t(width) * 4;
        std::uint8_t* target = at(region.x, region.y + r);
        if (format_ == GlyphAtlasFormat::bgra) {
            std::memcpy(target, source, std::size_t(width) * 4);
        } else {
            // A grayscale atlas keeps only the fourth byte of each source pixel as its coverage.
            for (int c = 0; c < width; ++c) target[c] = source[std::size_t(c) * 4 + 3];
        }
    }

    // Rows above and below copy the region's first and last rows. Then the side columns copy the
    // edge pixels over the full height, border rows included, so the corners copy the corner
    // pixels. Everything is clipped at the atlas edges.
    const std::size_t regionBytes = std::size_t(width) * bpp;
    const int top = std::max(region.y - 1, 0);
    const int bottom = std::min(region.y + height + 1, size_); // exclusive
    for (int y = top; y < region.y; ++y) std::memcpy(at(region.x, y), at(region.x, region.y), regionBytes);
    for (int y = region.y + height; y < bottom; ++y) {
        std::memcpy(at(region.x, y), at(region.x, region.y + height - 1), regionBytes);
    }
    const int left = std::max(region.x - 1, 0);
    const int right = std::min(region.x + width + 1, size_); // exclusive
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < region.x; ++x) std::memcpy(at(x, y), at(region.x, y), bpp);
        for (int x = region.x + width; x < right; ++x) std::memcpy(at(x, y), at(region.x + width - 1, y), bpp);
    }
    // The upload includes the border, so the texture matches the mirror there too.
    uploadRect(left, top, right - left, bottom - top);
}

} // namespace corvix
