/*
 * Turns Kitty graphics payloads into premultiplied ARGB pictures at the size they are shown, and
 * caches them by image serial and size. It also caches each image's natural size by serial.
 * kittyPicture looks the image up in the store, bounds the requested size, and returns a cached
 * picture or decodes, scales and remembers one. Each lookup marks its entry as used. sweep drops
 * every entry not looked up since the previous sweep, so an entry lives as long as sweeps keep
 * finding it used.
 */
#include "terminal/render/PictureCache.hpp"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace corvix {

namespace {

// A size no larger than the cache converts to, in the picture's proportions.
QSize bounded(QSize size)
{
    // Only the longer side is checked. A 2:1 picture whose long side is twice kMaxSide has both
    // sides halved.
    const int side = std::max(size.width(), size.height());
    if (side <= PictureCache::kMaxSide) return size;
    const double s = double(PictureCache::kMaxSide) / side;
    // The max(1, …) keeps a very thin picture at least one pixel wide and high after scaling down.
    return QSize(std::max(1, int(size.width() * s)), std::max(1, int(size.height() * s)));
}

} // namespace

std::optional<QImage> PictureCache::imageFromRgba(std::span<const uint8_t> bytes, int width, int height)
{
    // Raw bytes must match four per pixel exactly. The size_t products keep the count from
    // overflowing int.
    if (width < 1 || height < 1 || bytes.size() != size_t(width) * size_t(height) * 4) return std::nullopt;
    // The wrapper only views the span. The conversion to another format produces an image of its
    // own that outlives the bytes.
    const QImage wrapped(bytes.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied);
    QImage image = wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QImage> PictureCache::payloadImage(const KittyGraphicsPayload& payload)
{
    if (payload.kind == KittyGraphicsPayload::Kind::rgba) return imageFromRgba(payload.bytes, payload.width, payload.height);
    // For any kind other than raw RGBA, Qt picks a reader from the data itself.
    const QImage decoded = QImage::fromData(QByteArrayView(payload.bytes.data(), qsizetype(payload.bytes.size())));
    if (decoded.isNull()) return std::nullopt;
    return decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::shared_ptr<const QImage> PictureCache::find(const Key& key)
{
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    it->second.used = true;
    return it->second.picture;
}

std::shared_ptr<const QImage> PictureCache::remember(const Key& key, QImage picture)
{
    conversions_++;
    auto shared = std::make_shared<const QImage>(std::move(picture));
    // This overwrites any earlier entry for the key and starts it as used.
    entries_[key] = {shared, true};
    return shared;
}

std::shared_ptr<const QImage> PictureCache::kittyPicture(const KittyGraphicsState& store, uint32_t imageId, QSize size)
{
    const auto image = store.imagesById.find(imageId);
    if (image == store.imagesById.end() || size.isEmpty()) return nullptr;
    size = bounded(size);
    // Each bounded size of an image is a separate entry.
    const Key key{image->second.serial, size.width(), size.height()};
    if (auto found = find(key)) return found;
    std::optional<QImage> decoded = payloadImage(image->second.payload);
    if (!decoded) return nullptr;
    // The whole picture is let go once scaled: only the size shown is kept.
    if (decoded->size() != size)
        decoded = decoded->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return remember(key, std::move(*decoded));
}

std::optional<QSize> PictureCache::kittyImageSize(const KittyGraphicsState& store, uint32_t imageId)
{
    const auto image = store.imagesById.find(imageId);
    if (image == store.imagesById.end()) return std::nullopt;
    const KittyGraphicsPayload& payload = image->second.payload;
    // Only the first request for a serial reads the size. Later requests just mark the entry as
    // used.
    auto [it, made] = sizes_.try_emplace(image->second.serial);
    it->second.second = true;
    if (made) {
        if (payload.kind == KittyGraphicsPayload::Kind::rgba) {
            it->second.first = QSize(payload.width, payload.height);
        } else {
            QBuffer header;
            header.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(payload.bytes.data()),
                                                   qsizetype(payload.bytes.size())));
            // An unrecognised payload yields an invalid size. That result is cached too and
            // reported as nothing.
            it->second.first = QImageReader(&header).size();
        }
    }
    if (!it->second.first.isValid() || it->second.first.isEmpty()) return std::nullopt;
    return it->second.first;
}

void PictureCache::sweep()
{
    // Entries are cleared first and unmarked after, so an entry survives exactly one sweep without
    // use.
    std::erase_if(entries_, [](const auto& entry) { return !entry.second.used; });
    for (auto& [key, entry] : entries_) entry.used = false;
    std::erase_if(sizes_, [](const auto& entry) { return !entry.second.second; });
    for (auto& [serial, entry] : sizes_) entry.second = false;
}

} // namespace corvix
