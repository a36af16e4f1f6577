// A session's pictures: sizing a picture from its requests and the view's metrics, attaching it
// to lines as cell-row strips, and what a slice ended with, decoded without the lock.
#include "terminal/pictures/PictureIntake.hpp"

#include "terminal/engine/OutputFlow.hpp"
#include "terminal/engine/Terminal.hpp"
#include "terminal/graphics/Base64.hpp"
#include "terminal/graphics/PngChunkSieve.hpp"
#include "terminal/graphics/SixelDecoder.hpp"
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/StoredKittyPicture.hpp"
#include "terminal/pictures/PictureCache.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/pictures/WholePicture.hpp"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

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

// The part of the picture a Kitty placement shows; none: all of it.
std::optional<QRect> placementCrop(const Terminal& source)
{
    const auto& context = source.kittyPlacementContext();
    if (!context || !context->crop) return std::nullopt;
    const KittyPlacementContext::Crop& crop = *context->crop;
    return QRect(crop.x, crop.y, crop.width, crop.height);
}

// The picture `data` decodes to, when it is small enough to be decoded ahead of its placing on
// the parser's thread without the lock: so that it shows in the same frame as the output after it.
// Null for larger ones, which would hold the output after them too long: they are placed at once,
// and decoded on the workers.
QImage decodedAhead(const std::vector<uint8_t>& data)
{
    const QByteArrayView encoded(data.data(), qsizetype(data.size()));
    const QSize size = encodedSize(encoded);
    if (!size.isValid() || int64_t(size.width()) * size.height() > OutputFlow::kImagePixelsPerSlice) return {};
    std::optional<QImage> image = PictureWorker::decode(encoded);
    return image ? std::move(*image) : QImage();
}

// A PNG's bytes without the chunks that change nothing drawn (text, timestamps, a program's own
// data), as the chunk sieve keeps them: what is kept to decode it again. A small picture padded
// with tens of megabytes of them keeps its pixels' worth. The bytes as they came when little
// would go.
std::shared_ptr<const std::vector<uint8_t>> withoutUndrawnChunks(const std::shared_ptr<const std::vector<uint8_t>>& data)
{
    constexpr size_t kWorthACopy = size_t{64} << 10;
    const std::vector<uint8_t>& png = *data;
    if (png.size() < PngChunkSieve::kSignature.size() + kWorthACopy || !PngChunkSieve::isPng(png)) return data;
    if (PngChunkSieve::sievedSize(png) + kWorthACopy > png.size()) return data;
    return std::make_shared<const std::vector<uint8_t>>(PngChunkSieve::sieved(png));
}

} // namespace

// What the last slice ended with: one of the three, and what its decode made.
struct PictureIntake::Taken {
    std::optional<SixelDecoder> sixel;
    std::vector<Color> defaultColors;
    std::optional<KittyTransferChunk> kittyTransfer;
    std::shared_ptr<InlineImageString> image;
    // The inline picture's size, when its text stays in the file it ended in; else its bytes, and
    // the picture they decode to when it is small enough to have been decoded here.
    std::optional<QSize> sizeInFile;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    QImage decodedAhead;
};

PictureIntake::PictureIntake(Terminal& terminal, const SessionViewMetrics& metrics, QObject* owner,
                             std::function<void()> arrived)
    : terminal_(terminal), metrics_(metrics), owner_(owner), arrived_(std::move(arrived))
{
}

PictureIntake::~PictureIntake() = default;

std::shared_ptr<KittyPictureBytes> PictureIntake::keepKittyImage(std::shared_ptr<const KittyGraphicsPayload> payload)
{
    return std::make_shared<StoredKittyPicture>(PictureStore::shared(), std::move(payload));
}

bool PictureIntake::placeBitmap(std::shared_ptr<const std::vector<uint8_t>> pixels, int width, int height)
{
    // No pixels: a stored image kept on disk, placed from the store's hold.
    const std::shared_ptr<PictureBytes> stored = storedBytes();
    if (width < 1 || height < 1 || (pixels ? pixels->size() != size_t(width) * size_t(height) * 4 : !stored))
        return false;
    ImageSizeRequest w;
    ImageSizeRequest h;
    bool keepAspect = true;
    if (const auto& context = terminal_.kittyPlacementContext()) {
        w = context->widthRequest;
        h = context->heightRequest;
        keepAspect = context->preserveAspectRatio;
    } else if (metrics_.viewSize.width() < width) {
        // A bitmap of no Kitty placement: as wide as the view at most, its own size otherwise.
        w = ImageSizeRequest{ImageSizeRequest::Kind::percent, 100};
    }
    // The pixels are the bytes the memory keeps, to the one budget, shared with the workers (and
    // a stored Kitty image) so that no copy of them is made while they are in memory but of the
    // part a placement crops, when it is decoded.
    const std::optional<QRect> crop = placementCrop(terminal_);
    const QSize size = crop ? crop->size() : QSize(width, height);
    // The picture, holding `owner`, which holds the pixels it shows.
    const auto cut = [width, height, crop](std::span<const uint8_t> pixels,
                                           std::shared_ptr<const void> owner) -> std::optional<QImage> {
        const std::optional<QImage> image = PictureWorker::rgbaView(pixels, width, height, std::move(owner));
        if (!image || !crop) return image;
        return image->rect().contains(*crop) ? std::optional(image->copy(*crop)) : std::nullopt;
    };
    std::shared_ptr<StripPicture> picture;
    if (stored) {
        // Read through the store's hold, which inflates pixels it keeps as they were sent.
        picture = std::make_shared<StripPicture>(
            size,
            [hold = terminal_.kittyPlacementContext()->stored, cut]() -> std::optional<QImage> {
                const std::shared_ptr<const KittyGraphicsPayload> payload = hold->read();
                if (!payload) return std::nullopt;
                return cut(payload->bytes, payload);
            },
            stored);
    } else {
        picture = StripPicture::fromKept(size, keptBytes(pixels), [cut](std::shared_ptr<const QByteArray> bytes) {
            const std::span<const uint8_t> pixels(reinterpret_cast<const uint8_t*>(bytes->constData()),
                                                  size_t(bytes->size()));
            return cut(pixels, std::move(bytes));
        });
    }
    if (crop) return placeOrDecodeLater(picture, crop->size(), w, h, keepAspect);
    if (!pixels) return placeLater(picture, w, h, keepAspect);
    return placeRgba(*pixels, picture, w, h, keepAspect);
}

bool PictureIntake::placeOrDecodeLater(const std::shared_ptr<StripPicture>& picture, QSize wholeSize,
                                       ImageSizeRequest widthRequest, ImageSizeRequest heightRequest,
                                       bool preserveAspectRatio)
{
    // Bytes on disk are read on the workers, never under the lock.
    if (PictureWorker::convertsOnTheSpot(wholeSize)) {
        if (const std::optional<std::optional<QImage>> decoded = picture->decodeInMemory())
            return *decoded && placeDecoded(**decoded, picture, widthRequest, heightRequest, preserveAspectRatio);
    }
    return placeLater(picture, widthRequest, heightRequest, preserveAspectRatio);
}

bool PictureIntake::placeLater(const std::shared_ptr<StripPicture>& picture, ImageSizeRequest widthRequest,
                               ImageSizeRequest heightRequest, bool preserveAspectRatio)
{
    const std::optional<PicturePart> part = place(picture, widthRequest, heightRequest, preserveAspectRatio);
    if (!part) return false;
    decodeLater(picture, *part);
    return true;
}

bool PictureIntake::placeSixel(SixelDecoder& gathered, std::span<const Color> defaultColors)
{
    gathered.setShownWidth(sixelShownWidth());
    return gathered.decode(defaultColors) && placeDecodedSixel(gathered, defaultColors);
}

bool PictureIntake::placeDecodedSixel(SixelDecoder& decoded, std::span<const Color> defaultColors)
{
    const QSize size(decoded.width(), decoded.height());
    if (size.isEmpty() || decoded.pixels().size() != size_t(size.width()) * size_t(size.height()) * 4) return false;
    // As wide as the view at most, its own size otherwise.
    ImageSizeRequest w;
    if (metrics_.viewSize.width() < size.width()) w = ImageSizeRequest{ImageSizeRequest::Kind::percent, 100};
    // What the memory keeps is its text or its pixels, whichever is smaller: a small picture drawn
    // by a long text (repeats, colours defined again and again) costs what its pixels do.
    const std::vector<uint8_t>& text = decoded.data();
    std::shared_ptr<StripPicture> picture;
    if (text.size() > decoded.pixels().size()) {
        const auto pixels = std::make_shared<const std::vector<uint8_t>>(decoded.pixels());
        picture = StripPicture::fromEncoded(size, sharedBytes(pixels), [size](std::shared_ptr<const QByteArray> bytes) {
            const std::span<const uint8_t> pixels(reinterpret_cast<const uint8_t*>(bytes->constData()),
                                                  size_t(bytes->size()));
            return PictureWorker::rgbaView(pixels, size.width(), size.height(), std::move(bytes));
        });
        return placeRgba(*pixels, picture, w, ImageSizeRequest{}, true);
    }
    auto bytes = std::make_shared<const QByteArray>(reinterpret_cast<const char*>(text.data()), qsizetype(text.size()));
    picture = StripPicture::fromEncoded(
        size, std::move(bytes),
        [size, shownWidth = decoded.shownWidth(), colors = std::vector<Color>(defaultColors.begin(), defaultColors.end())](
            std::shared_ptr<const QByteArray> text) -> std::optional<QImage> {
            SixelDecoder again;
            again.put(std::span(reinterpret_cast<const uint8_t*>(text->constData()), size_t(text->size())));
            text.reset();
            again.setShownWidth(shownWidth);
            if (!again.decode(colors) || QSize(again.width(), again.height()) != size) return std::nullopt;
            auto pixels = std::make_shared<const std::vector<uint8_t>>(std::move(again.pixels()));
            return PictureWorker::rgbaView(*pixels, size.width(), size.height(), pixels);
        });
    return placeRgba(decoded.pixels(), picture, w, ImageSizeRequest{}, true);
}

bool PictureIntake::placeRgba(std::span<const uint8_t> pixels, const std::shared_ptr<StripPicture>& picture,
                              ImageSizeRequest widthRequest, ImageSizeRequest heightRequest, bool preserveAspectRatio)
{
    const QSize size = picture->naturalSize();
    if (PictureWorker::convertsOnTheSpot(size))
        return placeDecoded(*PictureWorker::rgbaView(pixels, size.width(), size.height()), picture, widthRequest,
                            heightRequest, preserveAspectRatio);
    // The workers decode it again from what the memory keeps.
    return placeLater(picture, widthRequest, heightRequest, preserveAspectRatio);
}

std::shared_ptr<PictureBytes> PictureIntake::storedBytes() const
{
    const auto& context = terminal_.kittyPlacementContext();
    return context && context->stored ? context->stored->storedBytes() : nullptr;
}

std::shared_ptr<PictureBytes> PictureIntake::keptBytes(const std::shared_ptr<const std::vector<uint8_t>>& data) const
{
    // A stored image's bytes are the store's entry, shared by every picture placed from it; others
    // are placed once.
    if (std::shared_ptr<PictureBytes> stored = storedBytes()) return stored;
    return std::make_shared<PictureBytes>(PictureStore::shared(), sharedBytes(withoutUndrawnChunks(data)));
}

std::shared_ptr<WholePicture> PictureIntake::wholePicture(const std::shared_ptr<PictureBytes>& bytes)
{
    std::erase_if(wholePictures_, [](const auto& entry) { return entry.first.expired() || entry.second.expired(); });
    std::weak_ptr<WholePicture>& known = wholePictures_[bytes];
    if (std::shared_ptr<WholePicture> whole = known.lock()) return whole;
    // Kitty's stored pictures are PNG, up to its largest side: past what Qt's readers allocate.
    auto whole = std::make_shared<WholePicture>([bytes]() -> std::optional<QImage> {
        const std::shared_ptr<const QByteArray> read = bytes->read();
        if (!read) return std::nullopt;
        return PictureWorker::decode(*read, KittyGraphicsPayload::kMaxSide);
    });
    known = whole;
    return whole;
}

bool PictureIntake::placeEncoded(std::shared_ptr<const std::vector<uint8_t>> data, ImageSizeRequest width,
                                 ImageSizeRequest height, bool preserveAspectRatio)
{
    return placeEncoded(std::move(data), width, height, preserveAspectRatio, QImage());
}

bool PictureIntake::placeEncoded(std::shared_ptr<const std::vector<uint8_t>> data, ImageSizeRequest width,
                                 ImageSizeRequest height, bool preserveAspectRatio, const QImage& decodedAhead)
{
    const auto& context = terminal_.kittyPlacementContext();
    if (!data) {
        // A stored image kept on disk: placed at the size its header gave, decoded on the workers.
        const std::shared_ptr<PictureBytes> stored = storedBytes();
        if (!stored || !context->imageSize) return false;
        const QSize size(context->imageSize->first, context->imageSize->second);
        if (const std::optional<QRect> crop = placementCrop(terminal_)) {
            if (!QRect(QPoint(), size).contains(*crop)) return false;
            auto picture = std::make_shared<StripPicture>(crop->size(), WholePicture::crop(wholePicture(stored), *crop), stored);
            return placeLater(picture, width, height, preserveAspectRatio);
        }
        return placeLater(StripPicture::fromKept(size, stored), width, height, preserveAspectRatio);
    }
    const QByteArrayView encoded(data->data(), qsizetype(data->size()));
    const QSize size = encodedSize(encoded);
    // A part of a stored picture: the picture is decoded once for all the placements cropping it,
    // off the lock unless it is small.
    if (const std::optional<QRect> crop = placementCrop(terminal_)) {
        if (!size.isValid() || !QRect(QPoint(), size).contains(*crop)) return false;
        const std::shared_ptr<PictureBytes> bytes = keptBytes(data);
        auto picture =
            std::make_shared<StripPicture>(crop->size(), WholePicture::crop(wholePicture(bytes), *crop), bytes, size);
        return placeOrDecodeLater(picture, size, width, height, preserveAspectRatio);
    }
    // Within one delivery slice, after the first image, no more pixels than the budget. A Kitty
    // command is never stopped half done.
    if (inSlice_ && !context) {
        const int64_t pixels = size.isValid() ? int64_t(size.width()) * size.height() : 0;
        if (!admit(pixels)) {
            terminal_.deferCurrentString();
            return false;
        }
    }
    // The bytes stay in the picture store, to the process's budget: it is decoded again from them
    // when needed. Shared with the engine (a stored Kitty image keeps them too), not copied: a large
    // picture's bytes are held once however many hold them, and counted once.
    if (!decodedAhead.isNull()) {
        return placeDecoded(decodedAhead, StripPicture::fromKept(decodedAhead.size(), keptBytes(data)), width,
                            height, preserveAspectRatio);
    }
    if (!size.isValid() || PictureWorker::convertsOnTheSpot(size)) {
        const QImage image = QImage::fromData(encoded);
        if (!image.isNull())
            return placeDecoded(image, StripPicture::fromKept(image.size(), keptBytes(data)), width, height,
                                preserveAspectRatio);
        // A header that reads over pixels that do not: an inline picture, which has no one to
        // answer, takes its place refused, as a large one does once its decode fails. A Kitty
        // command is answered that it failed instead.
        if (!size.isValid() || context) return false;
        auto refused = std::make_shared<StripPicture>(size, []() -> std::optional<QImage> { return std::nullopt; });
        refused->setUndecodable();
        return place(refused, width, height, preserveAspectRatio).has_value();
    }
    // A large picture is placed at the size its header gives and decoded off the GUI thread.
    // Data whose header reads but whose pixels do not decode leaves its rows empty.
    return placeLater(StripPicture::fromKept(size, keptBytes(data)), width, height, preserveAspectRatio);
}

std::optional<QSize> PictureIntake::sizeInFile(const InlineImageString& image)
{
    if (!PictureStore::shared().roomOnDisk(int64_t(image.string.capacity()))) return std::nullopt;
    // Enough for a header behind the usual metadata (an Exif block, a colour profile); one further
    // in is decoded whole, as a picture in memory is.
    constexpr size_t kHeaderTextBytes = size_t{256} << 10;
    if (image.payloadAt + image.payloadSize > image.string.size() || image.payloadSize % 4 != 0) return std::nullopt;
    const std::span<const uint8_t> text = std::span<const uint8_t>(image.string).subspan(image.payloadAt, image.payloadSize);
    const std::optional<std::vector<uint8_t>> head = Base64::decode(text.first(std::min(kHeaderTextBytes, text.size())));
    if (!head) return std::nullopt;
    const QSize size = encodedSize(QByteArrayView(head->data(), qsizetype(head->size())));
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    return size;
}

bool PictureIntake::placeInFile(std::shared_ptr<const InlineImageString> image, QSize size)
{
    const ImageSizeRequest width = image->width;
    const ImageSizeRequest height = image->height;
    const bool preserveAspectRatio = image->preserveAspectRatio;
    const auto fileBytes = int64_t(image->string.capacity());
    auto read = [image]() -> std::shared_ptr<const QByteArray> {
        std::optional<std::vector<uint8_t>> decoded = image->decode([] { return PictureWorker::stopping(); });
        if (!decoded) return nullptr;
        return sharedBytes(std::make_shared<const std::vector<uint8_t>>(std::move(*decoded)));
    };
    auto bytes = std::make_shared<PictureBytes>(PictureStore::shared(), std::move(read), fileBytes);
    // Text that does not decode past its header leaves its rows empty, as a large picture whose
    // pixels do not decode does.
    return placeLater(StripPicture::fromKept(size, std::move(bytes)), width, height, preserveAspectRatio);
}

bool PictureIntake::placeImage(const QImage& image, ImageSizeRequest widthRequest, ImageSizeRequest heightRequest,
                               bool preserveAspectRatio)
{
    if (image.isNull()) return false;
    // The caller's pixels are what it is decoded from again: shared, not copied.
    auto picture = std::make_shared<StripPicture>(image.size(), [image]() -> std::optional<QImage> { return image; });
    return placeDecoded(image, picture, widthRequest, heightRequest, preserveAspectRatio);
}

void PictureIntake::decodeLater(const std::shared_ptr<StripPicture>& picture, const PicturePart& part)
{
    // None of it in the view: decoded when a frame shows it.
    if (part.share <= 0) return;
    // Handed back through the owner (the session), which outlives its views: the strips are in its
    // terminal, and whichever view shows it then draws the picture.
    const std::weak_ptr<StripPicture> strips = picture;
    auto token = std::make_shared<const bool>(true);
    const uint64_t copy = picture->placedCopy();
    picture->startedDecoding({copy, part, token});
    PictureWorker::run(
        owner_,
        [strips, part, decode = picture->decode()]() -> std::optional<QImage> {
            // Strips let go of before the work began (erased, scrolled out) need no picture.
            if (strips.expired()) return std::nullopt;
            // The decoded picture may be a view of bytes `decode` holds: kept while it lives.
            const std::optional<QImage> decoded = decode();
            if (!decoded) return std::nullopt;
            return StripPicture::convert(*decoded, part);
        },
        [arrived = arrived_, strips, copy, part, token = std::move(token)](std::optional<QImage> image) {
            const std::shared_ptr<StripPicture> shared = strips.lock();
            // One that does not decode is drawn again too: refused now, no longer coming.
            const bool refused = !image;
            if (!shared || !(shared->keep(copy, std::move(image), part) || refused)) return;
            arrived();
        });
}

bool PictureIntake::placeDecoded(const QImage& decoded, const std::shared_ptr<StripPicture>& picture,
                                 ImageSizeRequest widthRequest, ImageSizeRequest heightRequest, bool preserveAspectRatio)
{
    const std::optional<PicturePart> part = place(picture, widthRequest, heightRequest, preserveAspectRatio);
    if (!part) return false;
    if (part->share > 0) picture->keep(picture->placedCopy(), StripPicture::convert(decoded, *part), *part);
    return true;
}

std::optional<PicturePart> PictureIntake::place(const std::shared_ptr<StripPicture>& picture,
                                                ImageSizeRequest widthRequest, ImageSizeRequest heightRequest,
                                                bool preserveAspectRatio)
{
    const SessionViewMetrics& metrics = metrics_;
    const QSize naturalSize = picture->naturalSize();
    if (metrics.cellSize.isEmpty() || naturalSize.isEmpty()) return std::nullopt;
    const QSizeF cell = metrics.cellSize;
    const double scale = metrics.devicePixelRatio;
    const QSizeF view = metrics.viewSize;
    // A bitmap's size in points is its size in pixels.
    const QSizeF natural(naturalSize);
    double w = targetSide(widthRequest, cell.width(), view.width(), natural.width() / scale);
    double h = targetSide(heightRequest, cell.height(), view.height(), natural.height() / scale);
    const bool autoWidth = widthRequest.kind == ImageSizeRequest::Kind::automatic;
    const bool autoHeight = heightRequest.kind == ImageSizeRequest::Kind::automatic;
    if (preserveAspectRatio && !autoWidth && autoHeight) h = w * natural.height() / natural.width();
    if (preserveAspectRatio && autoWidth && !autoHeight) w = h * natural.width() / natural.height();
    // A program can ask for any size: one past the bounds (or more strips than the buffer holds
    // lines) is refused whole, before anything is made.
    const auto refused = [&] {
        // Any size a program asked for, NaN included, as a whole number to print.
        const auto side = [&](double points) { return points * scale < 1e9 ? int(std::max(0.0, points * scale)) : int(1e9); };
        StripPicture::sayRefused(StripPicture::Refusal::pastBounds, QSize(side(w), side(h)));
        return std::nullopt;
    };
    if (!(w * scale <= kMaxSidePixels && h * scale <= kMaxSidePixels)) return refused();
    // Both sides given with the aspect kept: the picture is fitted and centred in the box, with
    // clear margins; otherwise it fills the box.
    const QRectF imageRect = preserveAspectRatio && !autoWidth && !autoHeight
                                 ? AppleImage::kittyAspectFitRect(natural, QRectF(0, 0, w, h))
                                 : QRectF(0, 0, w, h);
    Terminal& terminal = terminal_;
    const int rows = int(std::ceil(h / cell.height()));
    const int cols = int(std::ceil(w / cell.width()));
    if (rows < 1 || w < 1) return std::nullopt;
    if (rows > terminal.buffer().lines().maxLength()) return refused();

    // Counted before anything is attached, so that making room never takes this picture: the
    // whole decoded picture, as decoding holds it, whether decoded yet or not.
    const std::shared_ptr<LineImageCharge> charge =
        terminal.chargeLineImage(int64_t(naturalSize.width()) * naturalSize.height() * 4);
    // Decoded for the view it is placed for, at the size that view draws it: the copy that view
    // finds.
    picture->setPlacedCopy(picture->copyFor(imageRect.size() * scale));
    Buffer& buffer = terminal.buffer();
    int placedCol = 0;
    terminal.attachImageStrips(cols, rows, [&](int strip, int col) {
        placedCol = col;
        return std::make_shared<AppleImage>(charge, picture, imageRect, w, cell, scale, strip, col);
    });
    screen_.showLines(buffer, buffer.yBase(), buffer.yBase() + terminal.rows - 1);
    // As the frames lay it out (without Kitty pixel offsets, a few pixels at most).
    const double share = PictureCache::shownShare(imageRect.translated(cell.width() * placedCol, 0), view.width());
    const QSizeF shown(imageRect.width() * share * scale, imageRect.height() * scale);
    return PicturePart{share, QSize(std::max(1, int(std::ceil(shown.width()))), std::max(1, int(std::ceil(shown.height()))))};
}

// ---- A slice of output ---------------------------------------------------------------------

void PictureIntake::beginSlice()
{
    // The last slice ended for a picture: this is the next one, with a fresh count.
    if (std::exchange(endedEarly_, false)) slicePixels_ = 0;
    inSlice_ = true;
}

bool PictureIntake::endSlice()
{
    inSlice_ = false;
    return endedEarly_;
}

bool PictureIntake::admit(int64_t pixels)
{
    if (slicePixels_ > 0 && slicePixels_ + pixels > OutputFlow::kImagePixelsPerSlice) {
        endedEarly_ = true;
        return false;
    }
    slicePixels_ += pixels;
    return true;
}

int64_t PictureIntake::sixelShownWidth() const
{
    return int64_t(std::ceil(metrics_.viewSize.width() * metrics_.devicePixelRatio));
}

// ---- Taken at a slice's end ------------------------------------------------------------------

bool PictureIntake::takeSixel(SixelDecoder& gathered, std::span<const Color> defaultColors)
{
    if (!inSlice_) return false;
    taken_ = std::make_unique<Taken>();
    taken_->sixel.emplace(std::move(gathered));
    taken_->sixel->setShownWidth(sixelShownWidth());
    taken_->defaultColors.assign(defaultColors.begin(), defaultColors.end());
    terminal_.stopAfterCurrentString();
    // The slice ends here: what it took is what the caller moves past.
    endedEarly_ = true;
    return true;
}

bool PictureIntake::takeInlineImage(InlineImageString& image)
{
    if (!inSlice_) return false;
    taken_ = std::make_unique<Taken>();
    taken_->image = std::make_shared<InlineImageString>(std::move(image));
    // The slice ends with the string: what it took is what the caller moves past.
    endedEarly_ = true;
    return true;
}

bool PictureIntake::takeKittyTransfer(KittyTransferChunk& chunk)
{
    if (!inSlice_) return false;
    taken_ = std::make_unique<Taken>();
    taken_->kittyTransfer.emplace(std::move(chunk));
    endedEarly_ = true;
    return true;
}

bool PictureIntake::decodeTaken(const std::function<bool()>& stopped)
{
    if (!taken_) return false;
    Taken& taken = *taken_;
    if (taken.sixel) {
        if (taken.sixel->decode(taken.defaultColors, stopped)) return true;
    } else if (taken.kittyTransfer) {
        if (taken.kittyTransfer->decode(stopped)) {
            // The text goes before the image is stored: the two are not held together past the decode.
            taken.kittyTransfer->string = {};
            return true;
        }
    } else {
        InlineImageString& image = *taken.image;
        // Its text ended in a file on a disk: the picture keeps the file, and is decoded from it on
        // the workers; nothing of it is decoded into memory here, or written again to the spill
        // file. A file in a folder kept in memory relieves nothing: such a picture is decoded as
        // any other.
        if (image.string.onDisk()) {
            image.string.trimFile();
            if ((taken.sizeInFile = sizeInFile(image))) return true;
        }
        std::optional<std::vector<uint8_t>> bytes = image.decode(stopped);
        // The base64 goes before the picture is placed: the two are not held together past the decode.
        image.string = {};
        if (bytes) {
            taken.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
            taken.decodedAhead = decodedAhead(*taken.bytes);
            return true;
        }
    }
    taken_.reset();
    return false;
}

bool PictureIntake::placeTaken(bool shown)
{
    const std::unique_ptr<Taken> taken = std::move(taken_);
    if (!taken) return false;
    if (taken->kittyTransfer) {
        // Stored, placed and answered by the terminal.
        terminal_.kittyTransferDecoded(std::move(*taken->kittyTransfer));
        return true;
    }
    if (!shown) return false;
    if (taken->sixel) return placeDecodedSixel(*taken->sixel, taken->defaultColors);
    const InlineImageString& image = *taken->image;
    if (taken->sizeInFile) return placeInFile(taken->image, *taken->sizeInFile);
    return placeEncoded(std::move(taken->bytes), image.width, image.height, image.preserveAspectRatio,
                        taken->decodedAhead);
}

} // namespace corvix
