#pragma once

#include "terminal/engine/KittyGraphics.hpp"
#include "terminal/pictures/PictureStore.hpp"

#include <memory>

namespace corvix {

// A Kitty store's image as the picture store keeps it: its payload's bytes are one entry of the
// one budget, shared by every picture placed from the image (`kept`), counted once, and moved to
// the spill file past the budget like any picture's while no screen shows it. Pixels sent
// compressed are kept as sent (`KittyGraphicsPayload::deflated`), a size that follows what was
// sent, and inflated again to be drawn. Any thread.
class StoredKittyPicture final : public KittyPictureBytes {
public:
    StoredKittyPicture(PictureStore& memory, std::shared_ptr<const KittyGraphicsPayload> payload);

    std::shared_ptr<const KittyGraphicsPayload> inMemory() const override { return payload_.lock(); }
    // Read back from the spill file, or inflated, the bytes make a payload of their own: a
    // worker's, never the store's.
    std::shared_ptr<const KittyGraphicsPayload> read() const override;
    bool lost() const override { return kept_->lost(); }
    std::shared_ptr<PictureBytes> storedBytes() const override { return kept_; }

private:
    const KittyGraphicsPayload::Kind kind_;
    const int width_;
    const int height_;
    // The format kept pixels inflate to; 0: the payload's bytes are kept as they are.
    const int deflatedFormat_;
    // Alive while the memory holds the bytes in memory (its entry holds the payload).
    std::weak_ptr<const KittyGraphicsPayload> payload_;
    std::shared_ptr<PictureBytes> kept_;
};

} // namespace corvix
