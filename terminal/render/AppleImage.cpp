#include "terminal/render/AppleImage.hpp"

namespace corvix {

AppleImage::AppleImage(std::shared_ptr<LineImageCharge> charge, std::shared_ptr<const StripPicture> picture,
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
