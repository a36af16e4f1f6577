#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvix {

// A stored picture that placements show parts of: decoded once for all of them, not once each.
// Each placement cropping it counts itself (`crop`) before its first decode; the decoded picture
// is held from the first decode until every counted crop had its part, then kept only while some
// decode still uses it. Any thread: the crops are decoded on the picture workers.
class WholePicture {
public:
    using Decode = std::function<std::optional<QImage>()>;
    explicit WholePicture(Decode decode) : decode_(std::move(decode)) {}
    WholePicture(const WholePicture&) = delete;
    WholePicture& operator=(const WholePicture&) = delete;

    // A placement's part `rect` of the picture, as a decode function for its strips: it copies
    // the part out of the picture decoded once. None when the picture does not decode or the part
    // is not inside it.
    static std::function<std::optional<QImage>()> crop(std::shared_ptr<WholePicture> whole, QRect rect);

    // How many whole pictures were decoded in the process, for tests and benchmarks.
    static uint64_t decodesInAll();

private:
    std::optional<QImage> part(QRect rect);
    // A counted crop had its part, or went without asking.
    void served();

    const Decode decode_;
    // Held while decoding: another crop waits for that decode rather than making its own.
    std::mutex decoding_;
    // Guards what follows; never held for long, so that a placement going (on a parser thread,
    // its session locked) never waits for a decode.
    mutable std::mutex lock_;
    // Held while counted crops are still to come; otherwise only seen.
    std::shared_ptr<const QImage> held_;
    std::weak_ptr<const QImage> seen_;
    bool undecodable_ = false;
    int expected_ = 0;
};

} // namespace corvix
