#pragma once

#include "terminal/graphics/KittyPlacementImage.hpp"

#include <QImage>
#include <QRectF>

#include <memory>

namespace corvix {

// The picture every strip of one placed image shares. A large one is decoded off the GUI thread
// once its strips are attached: until it arrives it is empty, and the strips show nothing.
struct StripPicture {
    std::shared_ptr<const QImage> picture;
};

// The terminal's image type, holding a QImage here: one cell row of a placed image. The strips
// of one image share its decoded picture and its budget charge; each shows its part of the
// picture as laid out in the placement's box.
class AppleImage final : public KittyPlacementImage {
public:
    AppleImage(std::shared_ptr<LineImageCharge> charge, std::shared_ptr<const StripPicture> picture, QRectF imageRect,
               int stripIndex, int pixelWidth, int pixelHeight, int col);
    int pixelWidth() const override { return pixelWidth_; }
    int pixelHeight() const override { return pixelHeight_; }
    int col() const override { return col_; }
    void setCol(int col) override { col_ = col; }
    // The decoded picture every strip of the placement shares; none while it is being decoded.
    const std::shared_ptr<const QImage>& picture() const { return picture_->picture; }
    // Where the picture goes in the placement's box (points, from the box's top left).
    const QRectF& imageRect() const { return imageRect_; }
    // This strip's row in the box: the box's top is that many strips above the strip.
    int stripIndex() const { return stripIndex_; }
    // The strip's own rectangle on a row whose top edge is at `lineTop` (points, y down); the
    // Kitty pixel offsets, when asked for, move it right and down inside its first cell.
    QRectF stripRect(double cellWidth, double lineTop, double scale, bool withOffsets) const;
    // Where the whole picture lies when this strip is at `strip`: only its part inside the
    // strip shows.
    QRectF laidOutRect(const QRectF& strip) const;

private:
    std::shared_ptr<const StripPicture> picture_;
    QRectF imageRect_;
    int stripIndex_;
    int pixelWidth_;
    int pixelHeight_;
    int col_;
};

} // namespace corvix
