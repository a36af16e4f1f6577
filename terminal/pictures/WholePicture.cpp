#include "terminal/pictures/WholePicture.hpp"

#include <atomic>

namespace corvix {

namespace {

std::atomic<uint64_t> wholeDecodes{0};

// One placement's use of the picture: counted until its first decode, or until it goes unasked.
struct CropUse {
    std::shared_ptr<WholePicture> whole;
    QRect rect;
    std::atomic<bool> counted{true};
};

} // namespace

std::function<std::optional<QImage>()> WholePicture::crop(std::shared_ptr<WholePicture> whole, QRect rect)
{
    {
        std::lock_guard guard(whole->lock_);
        whole->expected_++;
    }
    auto use = std::shared_ptr<CropUse>(new CropUse{whole, rect}, [](CropUse* use) {
        if (use->counted.exchange(false)) use->whole->served();
        delete use;
    });
    return [use]() -> std::optional<QImage> {
        std::optional<QImage> part = use->whole->part(use->rect);
        if (use->counted.exchange(false)) use->whole->served();
        return part;
    };
}

std::optional<QImage> WholePicture::part(QRect rect)
{
    const auto known = [&] {
        std::lock_guard guard(lock_);
        return held_ ? held_ : seen_.lock();
    };
    std::shared_ptr<const QImage> picture = known();
    if (!picture) {
        std::lock_guard decoding(decoding_);
        picture = known();
        bool undecodable = false;
        {
            std::lock_guard guard(lock_);
            undecodable = undecodable_;
        }
        if (!picture && !undecodable) {
            wholeDecodes++;
            std::optional<QImage> decoded = decode_();
            std::lock_guard guard(lock_);
            if (decoded && !decoded->isNull()) {
                picture = std::make_shared<const QImage>(std::move(*decoded));
                seen_ = picture;
                if (expected_ > 0) held_ = picture;
            } else {
                undecodable_ = true;
            }
        }
    }
    if (!picture || !picture->rect().contains(rect)) return std::nullopt;
    return picture->copy(rect);
}

void WholePicture::served()
{
    std::shared_ptr<const QImage> released;
    std::lock_guard guard(lock_);
    if (--expected_ == 0) released = std::move(held_);
}

uint64_t WholePicture::decodesInAll()
{
    return wholeDecodes;
}

} // namespace corvix
