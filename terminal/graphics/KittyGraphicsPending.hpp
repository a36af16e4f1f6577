#pragma once

#include "terminal/graphics/GraphicsCodec.hpp"
#include "terminal/graphics/KittyGraphicsControl.hpp"
#include "terminal/graphics/KittyGraphicsPayload.hpp"
#include "terminal/graphics/KittyPayloadLoader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvix {

class PngChunkSieve;

// A chunked Kitty transfer in progress: the first chunk's keys govern the whole command. Each
// chunk is decoded as it arrives (base64, then inflated for "o=z", then turned into the payload's
// form: premultiplied RGBA or the PNG file), so a large image costs every chunk a little instead
// of the last one all of it, and what is held is the image itself, counted against the budget.
class KittyGraphicsPending {
public:
    explicit KittyGraphicsPending(const KittyGraphicsControl& control,
                                  const GraphicsCodec& codec = GraphicsCodec::standard());
    ~KittyGraphicsPending();
    KittyGraphicsPending(KittyGraphicsPending&&) noexcept;
    KittyGraphicsPending& operator=(KittyGraphicsPending&&) noexcept;

    // The keys of the first chunk.
    KittyGraphicsControl control;
    // A command whose data is in a file or shared-memory object: read a piece at a time.
    std::optional<KittyDataSource> source;

    // Base64 text is decoded in pieces of this much: a piece inflates to at most about 3 MiB.
    static constexpr size_t kTextPieceBytes = 4096;
    // Deflate makes at most this many bytes of one.
    static constexpr size_t kMostInflatedPerByte = 1032;

    // Appends the chunk's text a piece at a time (`append`), or reads the source to its end
    // (`appendBytes`), asking `stopped` between pieces; false when it said to stop (the transfer
    // is then half made and is let go of).
    bool decode(std::span<const uint8_t> text, size_t limit, const std::function<bool()>& stopped = {});
    // The most bytes decoding `textBytes` of a chunk's text may make or touch: what it may
    // inflate to, or the text itself; a source's size is not known beforehand.
    size_t mostWork(size_t textBytes) const;

    // Adds the chunk's base64 text (bytes outside the alphabet are skipped). Once the data cannot
    // make an image, or would hold more than `limit` bytes (never more than the payload limit),
    // the transfer is given up: its memory goes, later chunks are swallowed, and it ends in one
    // error.
    void append(std::span<const uint8_t> chunk, size_t limit);
    // The same for data that is not base64 (read from a source).
    void appendBytes(std::span<const uint8_t> data, size_t limit);
    // Ends the transfer in its error (its data could not be read).
    void giveUp();
    // The payload, once the last chunk is in; nothing when the data makes none. The transfer is
    // left empty.
    std::optional<KittyGraphicsPayload> finish();

    bool givenUp() const { return givenUp_; }
    // The bytes of image data made so far.
    size_t size() const { return bytes_.size() + staged_.size(); }
    // The image's memory, room included: what the image budget counts (raw pixels take the room
    // of the whole image at the first chunk). The few KiB a piece of text decodes to in passing
    // are not counted.
    size_t heldBytes() const { return bytes_.capacity() + staged_.capacity() + sent_.capacity(); }
    // The payload bytes made so far by appending: the work done on the data.
    uint64_t bytesMade() const { return bytesMade_; }

private:
    static constexpr size_t kKeptScratchBytes = size_t{64} << 10;
    // Compressed pixels are kept as sent when they are at most this part of the pixels.
    static constexpr size_t kDeflatedShare = 8;

    // False when the image cannot fit under `cap` (the transfer is given up).
    bool makeRoom(size_t cap);
    // Decoded bytes into the payload's form.
    void take(std::span<const uint8_t> data, size_t limit);
    // Pixels in `bytes_` from `converted_` on that are whole, premultiplied.
    void premultiplyNew();

    const GraphicsCodec* codec_;
    // Only these actions carry an image; the data of any other is swallowed.
    bool decodes_ = false;
    // Raw pixels: the payload's exact size ("s" x "v" x 4); a PNG: nothing until its header is in.
    std::optional<size_t> payloadSize_;
    std::unique_ptr<GraphicsCodec::Inflater> inflater_;
    bool inflated_ = false;
    // Base64 letters of an unfinished group of four, and whether padding ended the text.
    std::array<uint8_t, 4> group_{};
    size_t groupLength_ = 0;
    bool padded_ = false;
    // The payload as far as it is made; RGB bytes not yet a whole pixel (or every inflated RGB
    // byte before conversion); decoded bytes of the current chunk.
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> staged_;
    std::vector<uint8_t> decoded_;
    // A PNG keeps only the chunks that draw it, so that one padded with metadata costs its
    // pixels' worth; what a piece keeps passes through `sieved_`, what a compressed one inflates
    // to through `inflatedPiece_`. Held apart, so that the PNG code stays out of every unit that
    // includes the Kitty store.
    std::unique_ptr<PngChunkSieve> png_;
    std::vector<uint8_t> sieved_;
    std::vector<uint8_t> inflatedPiece_;
    // Compressed pixels as sent, kept beside what they inflate to (`KittyGraphicsPayload::deflated`).
    std::vector<uint8_t> sent_;
    bool keepsSent_ = true;
    size_t converted_ = 0;
    uint64_t bytesMade_ = 0;
    bool givenUp_ = false;
};

} // namespace corvix
