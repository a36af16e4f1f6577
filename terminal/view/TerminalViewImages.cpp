// Inline images: sizing a picture from its requests and attaching it to lines as cell-row strips.
#include "terminal/view/TerminalView.hpp"

#include "terminal/engine/KittyGraphics.hpp"
#include "terminal/render/AppleImage.hpp"
#include "terminal/render/PictureWorker.hpp"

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

// The size an encoded picture decodes to, read from its header (nothing decoded); invalid when
// the header does not say.
QSize encodedSize(QByteArrayView data)
{
    QBuffer header;
    header.setData(QByteArray::fromRawData(data.data(), data.size()));
    QImageReader reader(&header);
    QSize size = reader.size();
    // Decoding turns the picture as its header asks.
    if (reader.autoTransform() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

// A decoded picture as the strips keep it: in the drawing format, and at the size it is shown at
// when larger, so that drawing it costs what its place on the screen costs (a texture that size on
// the GPU path) and it holds no memory past that. Scaling treats the channels alike: scaled
// before it is converted, it comes out the same for far less work.
QImage stripPicture(const QImage& decoded, QSize shown)
{
    const bool larger = decoded.width() > shown.width() || decoded.height() > shown.height();
    const QImage kept = larger ? PictureWorker::scaled(decoded, shown) : decoded;
    return kept.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The one decoding of an encoded picture, on the spot or on a worker.
std::optional<QImage> decodeEncoded(QByteArrayView data)
{
    QImage image = QImage::fromData(data);
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace

bool TerminalView::createImageFromBitmap(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> pixels, int width,
                                         int height)
{
    if (!pixels || width < 1 || height < 1 || pixels->size() != size_t(width) * size_t(height) * 4) return false;
    ImageSizeRequest w;
    ImageSizeRequest h;
    bool keepAspect = true;
    if (const auto& context = source.kittyPlacementContext()) {
        w = context->widthRequest;
        h = context->heightRequest;
        keepAspect = context->preserveAspectRatio;
    } else if (this->width() < width) {
        // Sixel: as wide as the view at most, its own size otherwise.
        w = ImageSizeRequest{ImageSizeRequest::Kind::percent, 100};
    }
    if (PictureWorker::convertsOnTheSpot(QSize(width, height)))
        return insertImage(*PictureCache::rgbaView(*pixels, width, height), w, h, keepAspect);
    auto picture = std::make_shared<StripPicture>();
    const std::optional<QSize> shown = insertPicture(QSize(width, height), picture, w, h, keepAspect);
    if (!shown) return false;
    // Shared with the worker (and a stored Kitty image), so that no copy of them is ever made.
    decodeLater(picture, *shown, [pixels, width, height] { return PictureCache::rgbaView(*pixels, width, height); });
    return true;
}

bool TerminalView::createImage(Terminal& source, std::span<const uint8_t> data, ImageSizeRequest width,
                               ImageSizeRequest height, bool preserveAspectRatio)
{
    const QByteArrayView encoded(data.data(), qsizetype(data.size()));
    const QSize size = encodedSize(encoded);
    // Within one delivery slice, after the first image, no more pixels than the budget. A Kitty
    // command is never stopped half done.
    if (session_->deliveringSlice() && !source.kittyPlacementContext()) {
        const int64_t pixels = size.isValid() ? int64_t(size.width()) * size.height() : 0;
        if (!session_->admitSliceImage(pixels)) {
            source.deferCurrentString();
            return false;
        }
    }
    if (!size.isValid() || PictureWorker::convertsOnTheSpot(size)) {
        const std::optional<QImage> image = decodeEncoded(encoded);
        return image && insertImage(*image, width, height, preserveAspectRatio);
    }
    // A large picture is placed at the size its header gives and decoded off the GUI thread.
    // Data whose header reads but whose pixels do not decode leaves its rows empty.
    auto picture = std::make_shared<StripPicture>();
    const std::optional<QSize> shown = insertPicture(size, picture, width, height, preserveAspectRatio);
    if (!shown) return false;
    decodeLater(picture, *shown, [bytes = QByteArray(encoded.data(), encoded.size())] { return decodeEncoded(bytes); });
    return true;
}

void TerminalView::decodeLater(const std::shared_ptr<StripPicture>& picture, QSize shown,
                               std::function<std::optional<QImage>()> decode)
{
    // Handed back through the session, which outlives this view: the strips are in its terminal,
    // and whichever view shows it then draws the picture.
    TerminalSession* session = session_.get();
    const std::weak_ptr<StripPicture> strips = picture;
    PictureWorker::run(
        session,
        [strips, shown, decode = std::move(decode)]() -> std::optional<QImage> {
            // Strips let go of before the work began (erased, scrolled out) need no picture.
            if (strips.expired()) return std::nullopt;
            // The decoded picture may be a view of bytes `decode` holds: kept while it lives.
            const std::optional<QImage> decoded = decode();
            if (!decoded) return std::nullopt;
            return stripPicture(*decoded, shown);
        },
        [session, strips](std::optional<QImage> image) {
            const std::shared_ptr<StripPicture> shared = strips.lock();
            if (!shared || !image) return;
            shared->picture = std::make_shared<const QImage>(std::move(*image));
            if (TerminalSessionView* view = session->view()) view->picturesArrived();
        });
}

void TerminalView::picturesArrived()
{
    // The terminal did not change, but rows gained their pictures: every shown row is drawn
    // again (after synchronized output, when it is on).
    markWholeScreenDirty();
    queuePendingDisplay();
}

bool TerminalView::insertImage(const QImage& image, ImageSizeRequest widthRequest, ImageSizeRequest heightRequest,
                               bool preserveAspectRatio)
{
    if (image.isNull()) return false;
    auto picture = std::make_shared<StripPicture>();
    const std::optional<QSize> shown =
        insertPicture(image.size(), picture, widthRequest, heightRequest, preserveAspectRatio);
    if (!shown) return false;
    picture->picture = std::make_shared<const QImage>(stripPicture(image, *shown));
    return true;
}

std::optional<QSize> TerminalView::insertPicture(QSize naturalSize, std::shared_ptr<const StripPicture> picture,
                                                 ImageSizeRequest widthRequest, ImageSizeRequest heightRequest,
                                                 bool preserveAspectRatio)
{
    if (!fonts_.cellDimension() || naturalSize.isEmpty()) return std::nullopt;
    const QSizeF cell = cellSize();
    const double scale = devicePixelRatioF();
    // A bitmap's size in points is its size in pixels.
    const QSizeF natural(naturalSize);
    double w = targetSide(widthRequest, cell.width(), width(), natural.width() / scale);
    double h = targetSide(heightRequest, cell.height(), height(), natural.height() / scale);
    const bool autoWidth = widthRequest.kind == ImageSizeRequest::Kind::automatic;
    const bool autoHeight = heightRequest.kind == ImageSizeRequest::Kind::automatic;
    QRectF imageRect;
    if (preserveAspectRatio && !autoWidth && autoHeight) h = w * natural.height() / natural.width();
    if (preserveAspectRatio && autoWidth && !autoHeight) w = h * natural.width() / natural.height();
    // A program can ask for any size: one past the bounds (or more strips than the buffer holds
    // lines) is refused whole, before anything is made.
    if (!(w * scale <= kMaxSidePixels && h * scale <= kMaxSidePixels)) return std::nullopt;
    // Both sides given with the aspect kept: the picture is fitted and centred in the box, with
    // clear margins; otherwise it fills the box.
    imageRect = preserveAspectRatio && !autoWidth && !autoHeight ? FrameBuilder::kittyAspectFitRect(natural, QRectF(0, 0, w, h))
                                                                 : QRectF(0, 0, w, h);
    const int rows = int(std::ceil(h / cell.height()));
    const int cols = int(std::ceil(w / cell.width()));
    if (rows < 1 || w < 1 || rows > terminal->buffer().lines().maxLength()) return std::nullopt;

    // Counted before anything is attached, so that making room never takes this picture: the
    // whole decoded picture, as decoding holds it, whether decoded yet or not.
    const std::shared_ptr<LineImageCharge> charge =
        terminal->chargeLineImage(int64_t(naturalSize.width()) * naturalSize.height() * 4);
    Buffer& buffer = terminal->buffer();
    const int yBaseBefore = buffer.yBase();
    const int linesTopBefore = buffer.linesTop;
    terminal->attachImageStrips(cols, rows, [&](int strip, int col) {
        return std::make_shared<AppleImage>(charge, picture, imageRect, strip, int(w), int(cell.height()), col);
    });
    // A placement that scrolled the screen moved every row.
    if (buffer.yBase() != yBaseBefore || buffer.linesTop != linesTopBefore) markWholeScreenDirty();
    const QSizeF shown = imageRect.size() * scale;
    return QSize(std::max(1, int(std::ceil(shown.width()))), std::max(1, int(std::ceil(shown.height()))));
}

} // namespace corvix
