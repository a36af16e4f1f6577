#pragma once

#include "terminal/pictures/PictureStore.hpp"

#include <QImage>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvix {

// A stored picture that placements show parts of: decoded once for all of them, not once each.
// The decoded picture is the picture store's, counted in its one budget and let go of under its
// rule (decoded pictures drawn least lately go first), to be decoded again for a crop that wants
// it after that; it goes for good with the last crop, whose decode functions hold the whole. Any
// thread: the crops are decoded on the picture workers.
class WholePicture {
public:
    using Decode = std::function<std::optional<QImage>()>;
    explicit WholePicture(Decode decode, PictureStore& memory = PictureStore::shared())
        : decode_(std::move(decode)), memory_(memory), serial_(PictureStore::newSerial())
    {
    }
    ~WholePicture() { memory_.forget(serial_); }
    WholePicture(const WholePicture&) = delete;
    WholePicture& operator=(const WholePicture&) = delete;

    // A placement's part `rect` of the picture, as a decode function for its strips: it copies
    // the part out of the picture decoded once. None when the picture does not decode or the part
    // is not inside it.
    static std::function<std::optional<QImage>()> crop(std::shared_ptr<WholePicture> whole, QRect rect);

    // The name its decoded picture is kept under in the memory.
    uint64_t serial() const { return serial_; }
    // How many whole pictures were decoded in the process, for tests and benchmarks.
    static uint64_t decodesInAll();

private:
    std::optional<QImage> part(QRect rect);

    const Decode decode_;
    PictureStore& memory_;
    const uint64_t serial_;
    // Held while decoding: another crop waits for that decode rather than making its own.
    std::mutex decoding_;
    std::atomic<bool> undecodable_{false};
};

} // namespace corvix
