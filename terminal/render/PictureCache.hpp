#pragma once

#include "terminal/engine/KittyGraphics.hpp"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

namespace corvix {

// Stored Kitty images converted for drawing, by the image's identity and the size they are shown
// at, kept across frames: a picture shown in many cells or rows, frame after frame, is decoded
// and scaled once per size. Entries no frame has used since the last sweep go at the next one. GUI thread only.
class PictureCache {
public:
    // Stored Kitty image `imageId` (its serial names its content) decoded and scaled to `size`
    // device pixels; nothing when it is not stored or does not decode.
    std::shared_ptr<const QImage> kittyPicture(const KittyGraphicsState& store, uint32_t imageId, QSize size);
    // The stored image's own size in pixels, read from its header once per image; nothing when
    // it is not stored or its header does not decode.
    std::optional<QSize> kittyImageSize(const KittyGraphicsState& store, uint32_t imageId);
    // Lets go of every entry not asked for since the last sweep.
    void sweep();

    std::size_t size() const { return entries_.size(); }
    // How many conversions (decodes and scalings) were made in all.
    uint64_t conversions() const { return conversions_; }

    // An image of premultiplied RGBA bytes; none when the sizes do not match the bytes.
    static std::optional<QImage> imageFromRgba(std::span<const uint8_t> bytes, int width, int height);
    // A stored Kitty payload as a premultiplied picture; none when it does not decode.
    static std::optional<QImage> payloadImage(const KittyGraphicsPayload& payload);
    // The largest side a picture is scaled to: past it, the drawing scales the rest of the way.
    static constexpr int kMaxSide = 4096;

private:
    struct Key {
        // The stored image's serial: new whenever an image is stored under an id.
        uint64_t serial = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept
        {
            return std::hash<uint64_t>()(k.serial) ^ (std::size_t(k.width) << 20) ^
                   std::size_t(k.height);
        }
    };
    struct Entry {
        std::shared_ptr<const QImage> picture;
        bool used = true;
    };
    std::shared_ptr<const QImage> remember(const Key& key, QImage picture);
    std::shared_ptr<const QImage> find(const Key& key);

    std::unordered_map<Key, Entry, KeyHash> entries_;
    // Natural sizes by serial, swept with the pictures.
    std::unordered_map<uint64_t, std::pair<QSize, bool>> sizes_;
    uint64_t conversions_ = 0;
};

} // namespace corvix
