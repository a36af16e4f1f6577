#include "terminal/graphics/KittyGraphicsPending.hpp"

#include "terminal/graphics/Base64.hpp"
#include "terminal/graphics/KittyPayloadLoader.hpp"
#include "terminal/graphics/PngChunkSieve.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace corvix {

KittyGraphicsPending::KittyGraphicsPending(const KittyGraphicsControl& control, const GraphicsCodec& codec)
    : control(control), codec_(&codec), png_(std::make_unique<PngChunkSieve>())
{
    decodes_ = control.action == 't' || control.action == 'T' || control.action == 'q';
    if (!decodes_) return;
    if (control.compression && *control.compression != 'z') {
        giveUp();
        return;
    }
    if (control.format != 100) {
        const auto expected = KittyPayloadLoader::kittyExpectedDataSize(control);
        if (!expected) {
            giveUp();
            return;
        }
        payloadSize_ = size_t(*expected) / (control.format == 32 ? 4 : 3) * 4;
    }
    if (control.compression) inflater_ = codec.inflater();
}

KittyGraphicsPending::~KittyGraphicsPending() = default;
KittyGraphicsPending::KittyGraphicsPending(KittyGraphicsPending&&) noexcept = default;
KittyGraphicsPending& KittyGraphicsPending::operator=(KittyGraphicsPending&&) noexcept = default;

void KittyGraphicsPending::giveUp()
{
    givenUp_ = true;
    // Their memory goes too (assigning `{}` would keep it).
    bytes_ = std::vector<uint8_t>();
    staged_ = std::vector<uint8_t>();
    decoded_ = std::vector<uint8_t>();
    sieved_ = std::vector<uint8_t>();
    inflatedPiece_ = std::vector<uint8_t>();
    sent_ = std::vector<uint8_t>();
    inflater_.reset();
    source.reset();
}

void KittyGraphicsPending::append(std::span<const uint8_t> chunk, size_t limit)
{
    if (givenUp_ || !decodes_) return;
    const size_t cap = std::min(limit, KittyGraphicsPayload::kMaxBytes);
    if (!makeRoom(cap)) return;

    // Whole groups of four letters are decoded now, the rest waits for the next chunk.
    decoded_.clear();
    const auto decodeLetters = [&](std::span<const uint8_t> letters) {
        size_t at = 0;
        if (groupLength_ > 0) {
            while (groupLength_ < 4 && at < letters.size()) group_[groupLength_++] = letters[at++];
            if (groupLength_ < 4) return true;
            groupLength_ = 0;
            if (padded_ || !Base64::decodeOnto(group_, decoded_)) return false;
            padded_ = group_[3] == '=';
        }
        const size_t whole = (letters.size() - at) / 4 * 4;
        if (whole > 0) {
            // Padding ends the text: nothing may follow it.
            if (padded_ || !Base64::decodeOnto(letters.subspan(at, whole), decoded_)) return false;
            padded_ = letters[at + whole - 1] == '=';
        }
        for (at += whole; at < letters.size(); at++) group_[groupLength_++] = letters[at];
        return !(padded_ && groupLength_ > 0);
    };
    bool wellFormed = true;
    if (std::all_of(chunk.begin(), chunk.end(), KittyPayloadLoader::isBase64Byte)) {
        wellFormed = decodeLetters(chunk);
    } else {
        // Rare (line breaks in the text): the letters are picked out first.
        std::vector<uint8_t> letters;
        letters.reserve(chunk.size());
        std::copy_if(chunk.begin(), chunk.end(), std::back_inserter(letters), KittyPayloadLoader::isBase64Byte);
        wellFormed = decodeLetters(letters);
    }
    if (!wellFormed) {
        giveUp();
        return;
    }
    take(decoded_, cap);
    // A chunk far larger than the protocol's 4096 bytes leaves no large buffer behind.
    if (decoded_.capacity() > kKeptScratchBytes) decoded_ = std::vector<uint8_t>();
    if (sieved_.capacity() > kKeptScratchBytes) sieved_ = std::vector<uint8_t>();
    if (inflatedPiece_.capacity() > kKeptScratchBytes) inflatedPiece_ = std::vector<uint8_t>();
}

bool KittyGraphicsPending::decode(std::span<const uint8_t> text, size_t limit, const std::function<bool()>& stopped)
{
    const auto stop = [&] { return stopped && stopped(); };
    if (source) {
        // Small enough pieces that one inflates to no more than about 16 MiB.
        while (source && !source->done()) {
            if (stop()) return false;
            const auto data = source->read(kTextPieceBytes * 4);
            if (!data) {
                giveUp();
                break;
            }
            appendBytes(*data, KittyGraphicsPayload::kMaxBytes);
        }
        return true;
    }
    for (size_t at = 0; at < text.size();) {
        if (stop()) return false;
        const size_t piece = std::min(kTextPieceBytes, text.size() - at);
        append(text.subspan(at, piece), limit);
        at += piece;
    }
    return true;
}

size_t KittyGraphicsPending::mostWork(size_t textBytes) const
{
    if (source) return SIZE_MAX;
    return inflater_ ? textBytes / 4 * 3 * kMostInflatedPerByte + kMostInflatedPerByte : textBytes;
}

bool KittyGraphicsPending::makeRoom(size_t cap)
{
    if (payloadSize_ && *payloadSize_ > cap) {
        giveUp();
        return false;
    }
    // Raw pixels come to a known size: their room is taken once, and only what is written of it
    // is ever touched. Inflated straight into it, it has the inflater's one byte past the image.
    if (payloadSize_ && control.format != 100) {
        const size_t room = *payloadSize_ + (inflater_ && control.format == 32 ? 1 : 0);
        if (bytes_.capacity() < room) bytes_.reserve(room);
    }
    return true;
}

void KittyGraphicsPending::appendBytes(std::span<const uint8_t> data, size_t limit)
{
    if (givenUp_ || !decodes_) return;
    const size_t cap = std::min(limit, KittyGraphicsPayload::kMaxBytes);
    if (!makeRoom(cap)) return;
    take(data, cap);
}

void KittyGraphicsPending::take(std::span<const uint8_t> data, size_t cap)
{
    if (data.empty()) return;
    const size_t before = size();
    if (control.format == 100) {
        if (inflater_) {
            // A compressed PNG is sieved as it inflates, within what its header allows in all.
            if (inflated_) return; // after the stream's end, as a whole payload is read
            inflatedPiece_.clear();
            const auto status = inflater_->inflate(data, inflatedPiece_, payloadSize_.value_or(cap));
            if (status == GraphicsCodec::Inflater::Status::failed) {
                giveUp();
                return;
            }
            inflated_ = status == GraphicsCodec::Inflater::Status::ended;
            data = inflatedPiece_;
        }
        sieved_.resize(data.size() + PngChunkSieve::kHeldBytes);
        sieved_.resize(png_->sieve(data, sieved_.data()));
        data = sieved_;
    }
    const bool rgb = control.format == 24;
    // What the program sent, once inflated, for raw pixels: "s" x "v" x 3 or 4 exactly.
    const size_t sentLimit = control.format == 100 ? payloadSize_.value_or(cap) : *payloadSize_ / 4 * (rgb ? 3 : 4);
    std::vector<uint8_t>& into = rgb ? staged_ : bytes_;
    if (inflater_ && control.format != 100) {
        if (inflated_) return; // after the stream's end, as a whole payload is read
        if (keepsSent_) {
            keepsSent_ = sent_.size() + data.size() <= *payloadSize_ / kDeflatedShare;
            if (keepsSent_) {
                sent_.insert(sent_.end(), data.begin(), data.end());
            } else {
                sent_ = std::vector<uint8_t>();
            }
        }
        const auto status = inflater_->inflate(data, into, sentLimit);
        if (status == GraphicsCodec::Inflater::Status::failed) {
            giveUp();
            return;
        }
        inflated_ = status == GraphicsCodec::Inflater::Status::ended;
    } else {
        const size_t sent = rgb ? bytes_.size() / 4 * 3 + staged_.size() : bytes_.size();
        if (data.size() > sentLimit - std::min(sentLimit, sent)) {
            giveUp();
            return;
        }
        // Grows as a vector does, but never past what the image may take.
        if (into.size() + data.size() > into.capacity())
            into.reserve(std::min(sentLimit, std::max(into.size() + data.size(), 2 * into.capacity())));
        into.insert(into.end(), data.begin(), data.end());
    }
    if (rgb) {
        RgbaBitmap::appendOpaque(staged_, bytes_);
        staged_.erase(staged_.begin(), staged_.begin() + ptrdiff_t(staged_.size() / 3 * 3));
    } else if (control.format == 32) {
        // Programs send straight alpha; everything past this point holds premultiplied pixels.
        const size_t whole = bytes_.size() / 4 * 4;
        RgbaBitmap::premultiplyAlpha(std::span(bytes_).subspan(converted_, whole - converted_));
        converted_ = whole;
    } else if (inflater_ && !payloadSize_ && bytes_.size() >= KittyPayloadLoader::kPngHeaderBytes) {
        // A compressed PNG inflates to no more than its header allows.
        const auto largest = KittyPayloadLoader::kittyLargestPngSize(
            std::span(bytes_).first(KittyPayloadLoader::kPngHeaderBytes));
        if (!largest) {
            giveUp();
            return;
        }
        payloadSize_ = std::min(*largest, cap);
    }
    if (size() > (control.format == 100 ? payloadSize_.value_or(cap) : cap)) {
        giveUp();
        return;
    }
    bytesMade_ += size() - std::min(size(), before);
}

std::optional<KittyGraphicsPayload> KittyGraphicsPending::finish()
{
    const auto fail = [this]() -> std::optional<KittyGraphicsPayload> {
        giveUp();
        return std::nullopt;
    };
    // A text whose length is no multiple of four, a stream cut short, a part of a pixel.
    if (givenUp_ || !decodes_ || groupLength_ > 0 || (inflater_ && !inflated_) || !staged_.empty()) return fail();
    std::vector<uint8_t> bytes = std::move(bytes_);
    bytes_ = std::vector<uint8_t>();
    if (control.format == 100) {
        if (!KittyPayloadLoader(*codec_).validateKittyPngDimensions(bytes)) return fail();
        // The room a file of unknown length grew into is not kept with the stored image.
        bytes.shrink_to_fit();
        return KittyGraphicsPayload::png(std::move(bytes));
    }
    if (bytes.size() != *payloadSize_) return fail();
    KittyGraphicsPayload payload{KittyGraphicsPayload::Kind::rgba, std::move(bytes), int(control.width),
                                 int(control.height), nullptr, 0};
    // Kept only where it saves most of the pixels' room: inflating again costs time.
    if (inflater_ && keepsSent_) {
        payload.deflated = std::make_shared<const std::vector<uint8_t>>(std::move(sent_));
        payload.deflatedFormat = int(control.format);
    }
    sent_ = std::vector<uint8_t>();
    return payload;
}

std::optional<KittyGraphicsPayload> KittyGraphicsPayload::inflate(std::span<const uint8_t> deflated, int format,
                                                                  int width, int height)
{
    KittyGraphicsControl control;
    control.format = format;
    control.width = width;
    control.height = height;
    control.compression = 'z';
    KittyGraphicsPending pending(control);
    pending.appendBytes(deflated, kMaxBytes);
    std::optional<KittyGraphicsPayload> payload = pending.finish();
    if (payload) payload->deflated.reset();
    return payload;
}

} // namespace corvix
