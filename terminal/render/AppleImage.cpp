#include "terminal/render/AppleImage.hpp"

#include "terminal/render/PictureWorker.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace corvix {

StripPicture::StripPicture(QSize naturalSize, Decode decode, PictureMemory& memory)
    : serial_(PictureMemory::newSerial()), naturalSize_(naturalSize), decode_(std::move(decode)), memory_(memory)
{
}

StripPicture::StripPicture(QSize naturalSize, Decode decode, std::shared_ptr<KeptBytes> bytes)
    : StripPicture(naturalSize, std::move(decode), bytes->memory())
{
    memory_.decodesFrom(serial_, bytes->serial());
    bytes_ = std::move(bytes);
}

std::shared_ptr<StripPicture> StripPicture::fromEncoded(QSize naturalSize, std::shared_ptr<const QByteArray> encoded,
                                                       DecodeBytes decodeBytes, PictureMemory& memory)
{
    return fromKept(naturalSize, std::make_shared<KeptBytes>(memory, std::move(encoded)), std::move(decodeBytes));
}

std::shared_ptr<StripPicture> StripPicture::fromKept(QSize naturalSize, std::shared_ptr<KeptBytes> bytes,
                                                    DecodeBytes decodeBytes)
{
    if (!decodeBytes) {
        decodeBytes = [](std::shared_ptr<const QByteArray> bytes) { return PictureWorker::decode(*bytes); };
    }
    // The decode holds the bytes as the picture does: a worker decoding it after its strips went
    // still finds them.
    auto decode = [bytes, decodeBytes]() -> std::optional<QImage> {
        std::shared_ptr<const QByteArray> read = bytes->read();
        if (!read) return std::nullopt;
        return decodeBytes(std::move(read));
    };
    auto picture = std::make_shared<StripPicture>(naturalSize, std::move(decode), std::move(bytes));
    picture->decodeBytes_ = std::move(decodeBytes);
    return picture;
}

std::optional<std::optional<QImage>> StripPicture::decodeInMemory() const
{
    if (!bytes_) return decode_();
    std::shared_ptr<const QByteArray> bytes = bytes_->inMemory();
    if (!bytes) return std::nullopt;
    // A part of a stored picture: its decode reads the bytes again, from memory as they are now.
    if (!decodeBytes_) return decode_();
    return decodeBytes_(std::move(bytes));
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
