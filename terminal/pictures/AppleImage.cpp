/*
 * Builds and tracks the shared decoded picture behind every strip of a placed image, and lays each
 * strip out in cells. Each StripPicture takes a fresh serial from the PictureStore, which holds
 * its decoded copies keyed by copy serial and forgets them when it is destroyed. fromEncoded wraps
 * raw bytes in PictureBytes and passes them to fromKept, which builds a decode that rereads them
 * on each call. Decoded images go through convert, are checked with serves, and are stored by
 * keep. Decodings under way are tracked through weak tokens. AppleImage turns point geometry into
 * cell units so a strip can be relaid at any font size.
 */
#include "terminal/pictures/AppleImage.hpp"

#include "terminal/pictures/PictureWorker.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

namespace corvix {

StripPicture::StripPicture(QSize naturalSize, Decode decode, PictureStore& memory)
    : serial_(PictureStore::newSerial()), naturalSize_(naturalSize), decodedSize_(naturalSize),
      decode_(std::move(decode)), memory_(memory)
{
}

StripPicture::StripPicture(QSize naturalSize, Decode decode, std::shared_ptr<PictureBytes> bytes, QSize decodedSize)
    : StripPicture(naturalSize, std::move(decode), bytes->memory())
{
    // A default, invalid decodedSize leaves it at the natural size set by the delegated
    // constructor.
    if (decodedSize.isValid()) decodedSize_ = decodedSize;
    // Tells the store that this picture's serial decodes from the bytes' serial.
    memory_.decodesFrom(serial_, bytes->serial());
    bytes_ = std::move(bytes);
}

std::shared_ptr<StripPicture> StripPicture::fromEncoded(QSize naturalSize, std::shared_ptr<const QByteArray> encoded,
                                                       DecodeBytes decodeBytes, PictureStore& memory)
{
    return fromKept(naturalSize, std::make_shared<PictureBytes>(memory, std::move(encoded)), std::move(decodeBytes));
}

std::shared_ptr<StripPicture> StripPicture::fromKept(QSize naturalSize, std::shared_ptr<PictureBytes> bytes,
                                                    DecodeBytes decodeBytes)
{
    // With no decoder given, the bytes are decoded as an encoded picture file.
    if (!decodeBytes) {
        decodeBytes = [](std::shared_ptr<const QByteArray> bytes) { return PictureWorker::decode(*bytes); };
    }
    // The decode holds the bytes as the picture does: a worker decoding it after its strips went
    // still finds them.
    auto decode = [bytes, decodeBytes]() -> std::optional<QImage> {
        std::shared_ptr<const QByteArray> read = bytes->read();
        // A null read means the bytes are gone: the decode yields none, which keep treats as
        // undecodable.
        if (!read) return std::nullopt;
        return decodeBytes(std::move(read));
    };
    auto picture = std::make_shared<StripPicture>(naturalSize, std::move(decode), std::move(bytes));
    // Kept so decodeInMemory can hand in-memory bytes straight to the decoder rather than reading
    // them again.
    picture->decodeBytes_ = std::move(decodeBytes);
    return picture;
}

// The outer optional is empty when no decode ran here; the inner one is empty when the bytes did
// not decode.
std::optional<std::optional<QImage>> StripPicture::decodeInMemory() const
{
    // With no kept bytes there is nothing on disk to wait for, so the plain decode runs at once.
    if (!bytes_) return decode_();
    std::shared_ptr<const QByteArray> bytes = bytes_->inMemory();
    // The bytes are not in memory, so the workers decode it instead.
    if (!bytes) return std::nullopt;
    // A part of a stored picture: its decode reads the bytes again, from memory as they are now.
    if (!decodeBytes_) return decode_();
    return decodeBytes_(std::move(bytes));
}

StripPicture::~StripPicture()
{
    // Drops this picture's entries from the store; copies live only as long as their picture.
    memory_.forget(serial_);
}

QImage StripPicture::convert(const QImage& decoded, const PicturePart& part)
{
    // Quitting: no one waits for the picture any more.
    if (PictureWorker::stopping()) return {};
    const QSize shown = part.shown;
    // The part's share of the width, rounded up and held to at least one pixel. For example, 1000
    // pixels at share 0.3333 gives ceil(333.3) = 334.
    const int width = std::clamp(int(std::ceil(decoded.width() * part.share)), 1, decoded.width());
    // A copy of the part only where a part is wanted: the whole is kept as it is.
    const QImage left = width < decoded.width() ? decoded.copy(0, 0, width, decoded.height()) : decoded;
    // Only scales down; a picture already within `shown` is kept at its own pixels.
    const bool larger = left.width() > shown.width() || left.height() > shown.height();
    const QImage kept = larger ? PictureWorker::scaled(left, shown) : left;
    // Checked again after scaling, which may take long, so a quitting process skips the format
    // conversion.
    if (PictureWorker::stopping()) return {};
    return kept.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool StripPicture::serves(const KeptPicture& kept, const PicturePart& wanted)
{
    if (!kept.picture || !kept.part.covers(wanted)) return false;
    // The kept picture is of `kept.part.share` of the picture's width; drawn for `wanted`, that
    // share is as many device pixels wide as this.
    const double drawnWidth = wanted.shown.width() * kept.part.share / wanted.share;
    // The extra pixel absorbs rounding; anything larger would be shrunk at draw time without a
    // filter.
    return kept.picture->height() <= wanted.shown.height() + 1 && kept.picture->width() <= drawnWidth + 1;
}

QSize StripPicture::copySize(QSizeF drawn) const
{
    // Not scaled up: a picture drawn at least as large as it is is kept at its own size, one copy
    // for every such size.
    if (drawn.width() >= naturalSize_.width() && drawn.height() >= naturalSize_.height()) return naturalSize_;
    // For example, drawn 120.4x80.6 gives 120x81; each side is at least 1. A size larger on one
    // side but smaller on the other is rounded, not clamped to the natural size.
    return QSize(std::max(1, int(std::lround(drawn.width()))), std::max(1, int(std::lround(drawn.height()))));
}

KeptPicture StripPicture::kept() const
{
    // 0 means not placed yet; a placed copy the store let go of falls through to the nearest one.
    if (placedCopy_ != 0) {
        if (KeptPicture placed = memory_.find(placedCopy_); placed.picture) return placed;
    }
    return memory_.find(memory_.nearestCopy(serial_, QSize()));
}

void StripPicture::startedDecoding(Decoding decoding)
{
    // Drops finished work (expired token) and any earlier decoding for the same copy, leaving at
    // most one per copy.
    std::erase_if(decodings_, [&](const Decoding& under) { return under.token.expired() || under.copy == decoding.copy; });
    decodings_.push_back(std::move(decoding));
}

bool StripPicture::decodingCovers(uint64_t copy, const PicturePart& wanted) const
{
    return std::any_of(decodings_.begin(), decodings_.end(), [&](const Decoding& under) {
        // An expired token means the work finished or was dropped, so it no longer blocks a new
        // start.
        return under.copy == copy && !under.token.expired() && under.part.covers(wanted);
    });
}

bool StripPicture::keep(uint64_t copy, std::optional<QImage> picture, const PicturePart& part)
{
    if (!picture) {
        // The exchange logs once per picture; pictures whose bytes are lost are not logged here.
        if (!std::exchange(undecodable_, true) && !lost()) sayRefused(Refusal::undecodable, naturalSize_);
        return false;
    }
    // An existing copy that already draws this part is not replaced; false tells the caller
    // nothing was kept.
    if (serves(memory_.find(copy), part)) return false;
    memory_.keep(copy, {std::make_shared<const QImage>(std::move(*picture)), part});
    return true;
}

void StripPicture::sayRefused(Refusal why, QSize size)
{
    // Shared by all pictures and threads under one lock, with each array indexed by the Refusal
    // value (two kinds).
    static std::mutex lock;
    static std::array<std::chrono::steady_clock::time_point, 2> saidAt;
    static std::array<uint64_t, 2> unsaid{};
    const size_t kind = size_t(why);
    uint64_t count = 0;
    {
        std::lock_guard guard(lock);
        // Every refusal is counted, including those whose log line is held back.
        unsaid[kind]++;
        const auto now = std::chrono::steady_clock::now();
        // A default time point means never logged, so the first refusal of a kind logs at once;
        // later ones within a second only add to the count.
        if (saidAt[kind] != std::chrono::steady_clock::time_point() && now - saidAt[kind] < std::chrono::seconds(1))
            return;
        saidAt[kind] = now;
        // The count includes this refusal and restarts at zero.
        count = std::exchange(unsaid[kind], 0);
    }
    // Logs outside the lock so a slow log does not hold up other threads.
    if (why == Refusal::undecodable)
        qWarning("pictures: %llu pictures did not decode (the last %dx%d): they show as broken pictures",
                 static_cast<unsigned long long>(count), size.width(), size.height());
    else
        qWarning("pictures: %llu pictures were not placed: asked to be drawn past 10000 pixels a side or "
                 "more lines than the scroll-back holds (the last %dx%d pixels)",
                 static_cast<unsigned long long>(count), size.width(), size.height());
}

// Points are divided by cell points to get cells. For example, imageRect x 20 at cell width 10 is
// column 2, and cell 8x16 at scale 2 gives placed cells of 16x32 device pixels. pixelWidth_
// truncates the box width.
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
    // The offset is converted to a share of the placed cell, then applied to today's cell. For
    // example, 4 pixels of a 16-pixel placed cell at a 10-point cell is 2.5 points.
    const double dx = withOffsets ? kittyPixelOffsetX / placedCellPixels_.width() * cell.width() : 0;
    const double dy = withOffsets ? kittyPixelOffsetY / placedCellPixels_.height() * cell.height() : 0;
    return QRectF(cell.width() * col_ + dx, lineTop + dy, boxColumns_ * cell.width(), cell.height());
}

QRectF AppleImage::laidOutRect(const QRectF& strip, QSizeF cell) const
{
    // The placement's box has its top `stripIndex` rows above this strip.
    const double boxTop = strip.top() - double(stripIndex_) * cell.height();
    QRectF laidOut(strip.left() + imageCells_.x() * cell.width(), boxTop + imageCells_.y() * cell.height(),
                   imageCells_.width() * cell.width(), imageCells_.height() * cell.height());
    // The picture keeps the shape it was placed with: at a font size whose cells have another
    // shape it fits its cells from their top left, rather than be stretched to them.
    const double placed = imageCells_.width() * placedCellPixels_.width() / (imageCells_.height() * placedCellPixels_.height());
    // The negated tests also catch NaN from zero-sized cells, returning the rectangle unstretched.
    if (!(placed > 0) || !(laidOut.height() > 0)) return laidOut;
    const double now = laidOut.width() / laidOut.height();
    // Within 0.1% of the placed shape, the rectangle is used as is, avoiding needless trimming.
    if (std::abs(now / placed - 1) < 1e-3) return laidOut;
    // Keeps the top left and trims one side. For example, 80x40 now with placed 1 becomes 40x40.
    if (now > placed) {
        laidOut.setWidth(laidOut.height() * placed);
    } else {
        laidOut.setHeight(laidOut.width() / placed);
    }
    return laidOut;
}

QRectF AppleImage::kittyAspectFitRect(QSizeF imageSize, const QRectF& rect)
{
    // Empty or NaN sizes leave the rectangle as given.
    if (!(imageSize.width() > 0 && imageSize.height() > 0 && rect.width() > 0 && rect.height() > 0)) return rect;
    // The smaller ratio fits both sides. For example, a 200x100 image in 100x100 gives s 0.5,
    // 100x50, moved 25 down.
    const double s = std::min(rect.width() / imageSize.width(), rect.height() / imageSize.height());
    const QSizeF fitted = imageSize * s;
    return QRectF(rect.left() + (rect.width() - fitted.width()) * 0.5, rect.top() + (rect.height() - fitted.height()) * 0.5,
                  fitted.width(), fitted.height());
}

} // namespace corvix
