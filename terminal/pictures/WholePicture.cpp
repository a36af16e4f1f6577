/*
 * Lets each placement's crop copy its rectangle out of one decoded whole picture, kept by the
 * picture store under the whole's serial and decoded again after the store let it go.
 */
#include "terminal/pictures/WholePicture.hpp"

namespace corvix {

namespace {

std::atomic<uint64_t> wholeDecodes{0};

} // namespace

std::function<std::optional<QImage>()> WholePicture::crop(std::shared_ptr<WholePicture> whole, QRect rect)
{
    return [whole = std::move(whole), rect]() -> std::optional<QImage> { return whole->part(rect); };
}

std::optional<QImage> WholePicture::part(QRect rect)
{
    std::shared_ptr<const QImage> picture = memory_.drawn(serial_).picture;
    if (!picture && !undecodable_) {
        const std::lock_guard decoding(decoding_);
        // Looked up again under the lock, because another crop may have decoded and kept it while
        // this one waited.
        picture = memory_.drawn(serial_).picture;
        if (!picture && !undecodable_) {
            wholeDecodes++;
            std::optional<QImage> decoded = decode_();
            if (decoded && !decoded->isNull()) {
                picture = std::make_shared<const QImage>(std::move(*decoded));
                memory_.keep(serial_, {picture, PicturePart{1, picture->size()}});
            } else {
                // A failed or empty decode is never retried; every later crop gives nothing.
                undecodable_ = true;
            }
        }
    }
    if (!picture || !picture->rect().contains(rect)) return std::nullopt;
    return picture->copy(rect);
}

uint64_t WholePicture::decodesInAll()
{
    return wholeDecodes;
}

} // namespace corvix
