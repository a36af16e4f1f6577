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

bool StripPicture::serves(const KeptPicture& kept, const PicturePart& wanted)
{
    if (!kept.picture || !kept.part.covers(wanted)) return false;
    // The kept picture is of `kept.part.share` of the picture's width; drawn for `wanted`, that
    // share is as many device pixels wide as this.
    const double drawnWidth = wanted.shown.width() * kept.part.share / wanted.share;
    return kept.picture->height() <= wanted.shown.height() + 1 && kept.picture->width() <= drawnWidth + 1;
}

bool StripPicture::keep(std::optional<QImage> picture, const PicturePart& part)
{
    if (!picture) {
        undecodable_ = true;
        return false;
    }
    if (serves(kept(), part)) return false;
    memory_.keep(serial_, {std::make_shared<const QImage>(std::move(*picture)), part});
    return true;
}

AppleImage::AppleImage(std::shared_ptr<LineImageCharge> charge, std::shared_ptr<StripPicture> picture,
                       QRectF imageRect, double boxWidth, QSizeF cell, double scale, int stripIndex, int col)
    : KittyPlacementImage(std::move(charge)), picture_(std::move(picture)),
      imageCells_(imageRect.x() / cell.width(), imageRect.y() / cell.height(), imageRect.width() / cell.width(),
                  imageRect.height() / cell.height()),
      boxColumns_(boxWidth / cell.width()), placedCellPixels_(cell * scale), stripIndex_(stripIndex),
      pixelWidth_(int(boxWidth)), pixelHeight_(int(cell.height())), col_(col)
{
}

QRectF AppleImage::stripRect(QSizeF cell, double lineTop, bool withOffsets) const
{
    const double dx = withOffsets ? kittyPixelOffsetX / placedCellPixels_.width() * cell.width() : 0;
    const double dy = withOffsets ? kittyPixelOffsetY / placedCellPixels_.height() * cell.height() : 0;
    return QRectF(cell.width() * col_ + dx, lineTop + dy, boxColumns_ * cell.width(), cell.height());
}

QRectF AppleImage::laidOutRect(const QRectF& strip, QSizeF cell) const
{
    // The placement's box has its top `stripIndex` rows above this strip.
    const double boxTop = strip.top() - double(stripIndex_) * cell.height();
    return QRectF(strip.left() + imageCells_.x() * cell.width(), boxTop + imageCells_.y() * cell.height(),
                  imageCells_.width() * cell.width(), imageCells_.height() * cell.height());
}

} // namespace corvix
