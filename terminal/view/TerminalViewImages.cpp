// Inline images: sizing a picture from its requests and attaching it to lines as cell-row strips.
#include "terminal/view/TerminalView.hpp"

#include "terminal/engine/KittyGraphics.hpp"
#include "terminal/render/AppleImage.hpp"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace corvix {

namespace {

// The largest side of a placed picture in device pixels, as the graphics protocols allow.
constexpr double kMaxSidePixels = 10'000;

double targetSide(ImageSizeRequest request, double cell, double frame, double natural)
{
    switch (request.kind) {
    case ImageSizeRequest::Kind::cells: return cell * request.value;
    case ImageSizeRequest::Kind::pixels: return double(request.value);
    case ImageSizeRequest::Kind::percent: return request.value * 0.01 * frame;
    case ImageSizeRequest::Kind::automatic: break;
    }
    return natural;
}

} // namespace

bool TerminalView::createImageFromBitmap(Terminal& source, std::vector<uint8_t>& bytes, int width, int height)
{
    const std::optional<QImage> image = PictureCache::imageFromRgba(bytes, width, height);
    if (!image) return false;
    if (const auto& context = source.kittyPlacementContext())
        return insertImage(*image, context->widthRequest, context->heightRequest, context->preserveAspectRatio);
    // Sixel: as wide as the view at most, its own size otherwise.
    const ImageSizeRequest w = this->width() < width ? ImageSizeRequest{ImageSizeRequest::Kind::percent, 100}
                                                     : ImageSizeRequest{};
    return insertImage(*image, w, ImageSizeRequest{}, true);
}

bool TerminalView::createImage(Terminal& source, std::span<const uint8_t> data, ImageSizeRequest width,
                               ImageSizeRequest height, bool preserveAspectRatio)
{
    // Decoding takes the GUI thread: within one delivery slice, after the first image, no more
    // pixels than the budget (read from the header, nothing decoded yet). A Kitty command is
    // never stopped half done.
    if (session_->deliveringSlice() && !source.kittyPlacementContext()) {
        QBuffer header;
        header.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
        const QSize size = QImageReader(&header).size();
        const int64_t pixels = size.isValid() ? int64_t(size.width()) * size.height() : 0;
        if (!session_->admitSliceImage(pixels)) {
            source.deferCurrentString();
            return false;
        }
    }
    QImage image = QImage::fromData(QByteArrayView(data.data(), qsizetype(data.size())));
    if (image.isNull()) return false;
    return insertImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), width, height, preserveAspectRatio);
}

bool TerminalView::insertImage(const QImage& image, ImageSizeRequest widthRequest, ImageSizeRequest heightRequest,
                               bool preserveAspectRatio)
{
    if (!fonts_.cellDimension() || image.isNull()) return false;
    const QSizeF cell = cellSize();
    const double scale = devicePixelRatioF();
    // A bitmap's size in points is its size in pixels.
    const QSizeF natural(image.width(), image.height());
    double w = targetSide(widthRequest, cell.width(), width(), natural.width() / scale);
    double h = targetSide(heightRequest, cell.height(), height(), natural.height() / scale);
    const bool autoWidth = widthRequest.kind == ImageSizeRequest::Kind::automatic;
    const bool autoHeight = heightRequest.kind == ImageSizeRequest::Kind::automatic;
    QRectF imageRect;
    if (preserveAspectRatio && !autoWidth && autoHeight) h = w * natural.height() / natural.width();
    if (preserveAspectRatio && autoWidth && !autoHeight) w = h * natural.width() / natural.height();
    // A program can ask for any size: one past the bounds (or more strips than the buffer holds
    // lines) is refused whole, before anything is made.
    if (!(w * scale <= kMaxSidePixels && h * scale <= kMaxSidePixels)) return false;
    // Both sides given with the aspect kept: the picture is fitted and centred in the box, with
    // clear margins; otherwise it fills the box.
    imageRect = preserveAspectRatio && !autoWidth && !autoHeight ? FrameBuilder::kittyAspectFitRect(natural, QRectF(0, 0, w, h))
                                                                 : QRectF(0, 0, w, h);
    const int rows = int(std::ceil(h / cell.height()));
    const int cols = int(std::ceil(w / cell.width()));
    if (rows < 1 || w < 1 || rows > terminal->buffer().lines().maxLength()) return false;

    // Counted before anything is attached, so that making room never takes this picture.
    auto picture = std::make_shared<const QImage>(image);
    const std::shared_ptr<LineImageCharge> charge = terminal->chargeLineImage(int64_t(image.sizeInBytes()));
    Buffer& buffer = terminal->buffer();
    const int yBaseBefore = buffer.yBase();
    const int linesTopBefore = buffer.linesTop;
    terminal->attachImageStrips(cols, rows, [&](int strip, int col) {
        return std::make_shared<AppleImage>(charge, picture, imageRect, strip, int(w), int(cell.height()), col);
    });
    // A placement that scrolled the screen moved every row.
    if (buffer.yBase() != yBaseBefore || buffer.linesTop != linesTopBefore) markWholeScreenDirty();
    return true;
}

} // namespace corvix
