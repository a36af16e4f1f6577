/*
 * Keeps a Kitty payload's bytes as one picture store entry: the compressed bytes when it was sent
 * compressed, else its pixel bytes. A payload is rebuilt from them once the original is gone,
 * either read back or inflated.
 */
#include "terminal/pictures/StoredKittyPicture.hpp"

namespace corvix {

StoredKittyPicture::StoredKittyPicture(PictureStore& memory, std::shared_ptr<const KittyGraphicsPayload> payload)
    : kind_(payload->kind), width_(payload->width), height_(payload->height),
      deflatedFormat_(payload->deflated ? payload->deflatedFormat : 0), payload_(payload),
      // Kept compressed, the memory holds not the pixels: they go with the command that sent them.
      kept_(std::make_shared<PictureBytes>(memory, sharedBytes(payload->deflated ? payload->deflated
                                                                              : std::shared_ptr<const std::vector<uint8_t>>(
                                                                                    payload, &payload->bytes)),
                                          true))
{
}

std::shared_ptr<const KittyGraphicsPayload> StoredKittyPicture::read() const
{
    // While the original payload is alive, it is handed out without copying anything.
    if (std::shared_ptr<const KittyGraphicsPayload> payload = payload_.lock()) return payload;
    const std::shared_ptr<const QByteArray> bytes = kept_->read();
    // The bytes were lost, for example from the spill file, so there is no payload to give.
    if (!bytes) return nullptr;
    const std::span<const uint8_t> kept(reinterpret_cast<const uint8_t*>(bytes->constData()), size_t(bytes->size()));
    // A nonzero format means the kept bytes are compressed; an inflate that fails gives nothing
    // rather than a wrong picture.
    if (deflatedFormat_ != 0) {
        std::optional<KittyGraphicsPayload> inflated = KittyGraphicsPayload::inflate(kept, deflatedFormat_, width_, height_);
        return inflated ? std::make_shared<const KittyGraphicsPayload>(std::move(*inflated)) : nullptr;
    }
    // Uncompressed bytes are copied into a payload of the same kind and size, with no compressed
    // form.
    return std::make_shared<const KittyGraphicsPayload>(
        KittyGraphicsPayload{kind_, std::vector<uint8_t>(kept.begin(), kept.end()), width_, height_, nullptr, 0});
}

} // namespace corvix
