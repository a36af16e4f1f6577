/*
 * Keeps a Kitty payload's bytes in picture memory and holds the payload itself only weakly, so
 * `read` returns the live payload while one exists and otherwise rebuilds it from the kept bytes.
 */
#include "terminal/pictures/KeptKittyImage.hpp"

namespace corvix {

KeptKittyImage::KeptKittyImage(PictureMemory& memory, std::shared_ptr<const KittyGraphicsPayload> payload)
    : kind_(payload->kind), width_(payload->width), height_(payload->height), payload_(payload),
      kept_(std::make_shared<KeptBytes>(memory, sharedBytes(std::shared_ptr<const std::vector<uint8_t>>(
                                                    payload, &payload->bytes))))
{
}

std::shared_ptr<const KittyGraphicsPayload> KeptKittyImage::read() const
{
    if (std::shared_ptr<const KittyGraphicsPayload> payload = payload_.lock()) return payload;
    // Reached only once the original payload is gone.
    const std::shared_ptr<const QByteArray> bytes = kept_->read();
    // Bytes the memory can no longer give back yield no payload.
    if (!bytes) return nullptr;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->constData());
    // The rebuilt payload copies the bytes and reuses the kind and size recorded at construction.
    return std::make_shared<const KittyGraphicsPayload>(
        KittyGraphicsPayload{kind_, std::vector<uint8_t>(data, data + bytes->size()), width_, height_});
}

} // namespace corvix
