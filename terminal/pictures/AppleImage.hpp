#pragma once

#include "terminal/graphics/KittyPlacementImage.hpp"
#include "terminal/pictures/PictureStore.hpp"

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvix {

// The picture every strip of one placed image shares: what it is decoded from, and its decoded
// copies, which the process's picture store holds for it, one a size it is drawn at for every
// view drawing it so (the part of it the views show, at that size), and may let go of, to be
// decoded again when it is drawn again. Encoded bytes it was placed from are the memory's too, to
// the same budget. A large one is decoded off the GUI thread: until it arrives the strips show
// another size's copy, or a placeholder of its size.
class StripPicture {
public:
    // The placed picture decoded at its own size, nothing when it does not decode. Runs on any
    // thread; holds the bytes it decodes.
    using Decode = std::function<std::optional<QImage>()>;

    StripPicture(QSize naturalSize, Decode decode, PictureStore& memory = PictureStore::shared());
    // A picture that `decode` makes from `bytes` (a part of a stored picture, whose decode makes a
    // picture of `decodedSize`): it holds them, and is decoded on the spot only while they are in
    // memory and that decode is small.
    StripPicture(QSize naturalSize, Decode decode, std::shared_ptr<PictureBytes> bytes, QSize decodedSize = {});
    // Decodes the bytes a picture was placed from; the picture may be a view of them, which it
    // then holds. Runs on any thread.
    using DecodeBytes = std::function<std::optional<QImage>(std::shared_ptr<const QByteArray>)>;
    // A picture placed from bytes that decode (`decodeBytes`, by default as an encoded picture
    // file) to `naturalSize`: the memory keeps the bytes, to the process's one budget, and it is
    // decoded from them, wherever the memory keeps them. Were they let go of (past every bound),
    // it no longer decodes, and shows refused.
    static std::shared_ptr<StripPicture> fromEncoded(QSize naturalSize, std::shared_ptr<const QByteArray> encoded,
                                                     DecodeBytes decodeBytes = {},
                                                     PictureStore& memory = PictureStore::shared());
    // The same from bytes kept already, which other pictures may share (a stored picture placed
    // again).
    static std::shared_ptr<StripPicture> fromKept(QSize naturalSize, std::shared_ptr<PictureBytes> bytes,
                                                  DecodeBytes decodeBytes = {});
    ~StripPicture();
    StripPicture(const StripPicture&) = delete;
    StripPicture& operator=(const StripPicture&) = delete;

    uint64_t serial() const { return serial_; }
    QSize naturalSize() const { return naturalSize_; }
    // The size its decode makes on the way: larger than its own for a part of a stored picture.
    QSize decodedSize() const { return decodedSize_; }
    const Decode& decode() const { return decode_; }
    // Decodes it on the calling thread unless that would read its bytes from the spill file: none
    // then (the workers decode it). For a thread that must not wait for the disk.
    std::optional<std::optional<QImage>> decodeInMemory() const;
    PictureStore& memory() const { return memory_; }
    // The bytes it decodes from went for good (`PictureBytes::lost`).
    bool lost() const { return bytes_ && bytes_->lost(); }
    // The serial of its copy for the picture drawn whole `drawn` device pixels large
    // (`PictureStore::copySerial`): at its own size whenever it is drawn no smaller, for it is not
    // scaled up.
    uint64_t copyFor(QSizeF drawn) const { return memory_.copySerial(serial_, copySize(drawn)); }
    QSize copySize(QSizeF drawn) const;
    // The copy it was placed at (the metrics of the view it was placed for); 0 before. Set where it
    // is placed, read by its screens: the session's lock held.
    uint64_t placedCopy() const { return placedCopy_; }
    void setPlacedCopy(uint64_t copy) { placedCopy_ = copy; }
    // What the memory keeps of it now (the copy it was placed at, else the smallest); nothing while
    // it is being decoded or after it was let go of.
    KeptPicture kept() const;

    // Its bytes did not decode, or went for good: never tried again, and drawn as refused. GUI
    // thread.
    bool undecodable() const { return undecodable_; }
    void setUndecodable() { undecodable_ = true; }
    // A decoding off the GUI thread: the copy and part it is for, and a token its work holds until
    // its result is handed back or dropped. Started where the picture is placed, read by the
    // frames: the session's lock held.
    struct Decoding {
        uint64_t copy = 0;
        PicturePart part;
        std::weak_ptr<const bool> token;
    };
    void startedDecoding(Decoding decoding);
    // Whether a decoding under way gives copy `copy` as much as `wanted`: no other is started
    // meanwhile.
    bool decodingCovers(uint64_t copy, const PicturePart& wanted) const;

    // `part` of `decoded`: the left share of its width, in the drawing format and no larger than
    // shown. Scaling treats the channels alike: scaled before it is converted, it comes out the
    // same for far less work.
    static QImage convert(const QImage& decoded, const PicturePart& part);
    // Whether `kept` draws `wanted` as it is: it holds as much of the picture, and drawing it
    // for `wanted` shrinks it by no more than a pixel of rounding. A picture drawn smaller than
    // its pixels is converted again at the size shown, where it is scaled with a filter: drawing
    // scales without one.
    static bool serves(const KeptPicture& kept, const PicturePart& wanted);
    // Keeps `picture`, converted for `part`, as copy `copy` unless what that keeps serves already
    // (a frame asked for it meanwhile, and had it); whether it was kept. None: it did not decode,
    // and the log says so unless its bytes went (which the memory said). GUI thread, or where the
    // picture is placed.
    bool keep(uint64_t copy, std::optional<QImage> picture, const PicturePart& part);
    // Why a picture is not drawn.
    enum class Refusal { undecodable, pastBounds };
    // Logs that a picture of `size` did not decode, or was asked to be drawn past the bounds of a
    // placement (and takes no place): at most a line a second for each, with how many since, so
    // that a program printing such pictures in a loop does not flood the log.
    static void sayRefused(Refusal why, QSize size);

private:
    const uint64_t serial_;
    const QSize naturalSize_;
    QSize decodedSize_;
    // Set once, as it is made.
    Decode decode_;
    // The bytes it is decoded from, when kept in the memory; what `decode_` does with them, for a
    // picture placed from them whole.
    std::shared_ptr<PictureBytes> bytes_;
    DecodeBytes decodeBytes_;
    PictureStore& memory_;
    bool undecodable_ = false;
    uint64_t placedCopy_ = 0;
    // Under way, one a copy at most; those done are let go of as the next starts.
    std::vector<Decoding> decodings_;
};

// The terminal's image type, holding a QImage here: one cell row of a placed image. The strips
// of one image share its decoded picture and its budget charge; each shows its part of the
// picture as laid out in the placement's box. The box and the picture in it are kept in cells, as
// placed: at another font size or pixel ratio the picture stays on the cells it was placed on,
// scaled to them, and every strip shows its slice of that one picture.
class AppleImage final : public KittyPlacementImage {
public:
    // `imageRect` (where the picture goes in the box) and `boxWidth` in points, as laid out in
    // cells of `cell` points at `scale` device pixels a point.
    AppleImage(std::shared_ptr<LineImageCharge> charge, std::shared_ptr<StripPicture> picture, QRectF imageRect,
               double boxWidth, QSizeF cell, double scale, int stripIndex, int col);
    // The strip's size in points as placed.
    int pixelWidth() const override { return pixelWidth_; }
    int pixelHeight() const override { return pixelHeight_; }
    int col() const override { return col_; }
    void setCol(int col) override { col_ = col; }
    const AppleImage* appleImage() const override { return this; }
    // The decoded picture every strip of the placement shares, as the picture store keeps it
    // (`StripPicture::kept`); none while it is being decoded or after the memory let go of it.
    std::shared_ptr<const QImage> picture() const { return picture_->kept().picture; }
    const std::shared_ptr<StripPicture>& stripPicture() const { return picture_; }
    // Where the picture goes in the placement's box, in cells (columns, rows) from the box's top left.
    const QRectF& imageCells() const { return imageCells_; }
    // This strip's row in the box: the box's top is that many strips above the strip.
    int stripIndex() const { return stripIndex_; }
    // The strip's own rectangle in cells of `cell` points on a row whose top edge is at `lineTop`
    // (points, y down); the Kitty pixel offsets, when asked for, move it right and down inside its
    // first cell, by the share of the cell they took as placed.
    QRectF stripRect(QSizeF cell, double lineTop, bool withOffsets) const;
    // The image size scaled by one factor to fit `rect`, centred in it.
    static QRectF kittyAspectFitRect(QSizeF imageSize, const QRectF& rect);
    // Where the whole picture lies in cells of `cell` points when this strip is at `strip`: only
    // its part inside the strip shows.
    QRectF laidOutRect(const QRectF& strip, QSizeF cell) const;

private:
    std::shared_ptr<StripPicture> picture_;
    QRectF imageCells_;
    // The box's width in columns.
    double boxColumns_;
    // A cell as placed, in device pixels: the unit of the Kitty pixel offsets.
    QSizeF placedCellPixels_;
    int stripIndex_;
    int pixelWidth_;
    int pixelHeight_;
    int col_;
};

} // namespace corvix
