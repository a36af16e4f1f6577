#include "terminal/render/AppleImage.hpp"

#include "terminal/render/PictureWorker.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace corvix {

namespace {

std::atomic<uint64_t> stripPictureSerials{0};

} // namespace

StripPicture::StripPicture(QSize naturalSize, Decode decode, PictureMemory& memory)
    : serial_(++stripPictureSerials), naturalSize_(naturalSize), decode_(std::move(decode)), memory_(memory)
{
}

std::shared_ptr<StripPicture> StripPicture::fromEncoded(QSize naturalSize, std::shared_ptr<const QByteArray> encoded,
                                                       DecodeBytes decodeBytes, PictureMemory& memory)
{
    if (!decodeBytes) {
        decodeBytes = [](std::shared_ptr<const QByteArray> bytes) { return PictureWorker::decode(*bytes); };
    }
    auto picture = std::make_shared<StripPicture>(naturalSize, Decode{}, memory);
    picture->decode_ = [&memory, serial = picture->serial_, decodeBytes = std::move(decodeBytes)]() -> std::optional<QImage> {
        std::shared_ptr<const QByteArray> bytes = memory.encoded(serial);
        if (!bytes) return std::nullopt;
        return decodeBytes(std::move(bytes));
    };
    memory.keepEncoded(picture->serial_, std::move(encoded));
    return picture;
}

StripPicture::~StripPicture()
{
    memory_.forget(serial_);
}

QImage StripPicture::convert(const QImage& decoded, const PicturePart& part)
{
    // Quitting: no one waits for the picture any more.
    if (PictureWorker::stopping()) return {};
    const QSize shown = part.shown;
    const int width = std::clamp(int(std::ceil(decoded.width() * part.share)), 1, decoded.width());
    // A copy of the part only where a part is wanted: the whole is kept as it is.
    const QImage left = width < decoded.width() ? decoded.copy(0, 0, width, decoded.height()) : decoded;
    const bool larger = left.width() > shown.width() || left.height() > shown.height();
    const QImage kept = larger ? PictureWorker::scaled(left, shown) : left;
    if (PictureWorker::stopping()) return {};
    return kept.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool StripPicture::keep(std::optional<QImage> picture, const PicturePart& part)
{
    if (!picture) {
        undecodable_ = true;
        return false;
    }
    const KeptPicture kept = this->kept();
    if (kept.picture && kept.part.covers(part)) return false;
    memory_.keep(serial_, {std::make_shared<const QImage>(std::move(*picture)), part});
    return true;
}

AppleImage::AppleImage(std::shared_ptr<LineImageCharge> charge, std::shared_ptr<StripPicture> picture,
                       QRectF imageRect, int stripIndex, int pixelWidth, int pixelHeight, int col)
    : KittyPlacementImage(std::move(charge)), picture_(std::move(picture)), imageRect_(imageRect), stripIndex_(stripIndex),
      pixelWidth_(pixelWidth), pixelHeight_(pixelHeight), col_(col)
{
}

QRectF AppleImage::stripRect(double cellWidth, double lineTop, double scale, bool withOffsets) const
{
    const double dx = withOffsets ? kittyPixelOffsetX / scale : 0;
    const double dy = withOffsets ? kittyPixelOffsetY / scale : 0;
    return QRectF(cellWidth * col_ + dx, lineTop + dy, pixelWidth_, pixelHeight_);
}

QRectF AppleImage::laidOutRect(const QRectF& strip) const
{
    // The placement's box has its top `stripIndex` strips above this one.
    return imageRect_.translated(strip.left(), strip.top() - double(stripIndex_) * strip.height());
}

} // namespace corvix
