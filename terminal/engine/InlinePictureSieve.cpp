/*
 * Filters an OSC string as it is gathered, re-encoding the base64 payload of an OSC 1337 PNG
 * picture so that it keeps only the bytes `png_` lets through. `watching` starts in the code
 * phase. `readCode` moves to the header phase only for code 1337 with no handler of the caller's
 * own. `feed` then copies the header through its ':' and stops, so that `judge` can look at the
 * gathered header. For a picture, twelve letters are held until they show whether the payload is a
 * PNG. Only a PNG is decoded group by group, sieved and encoded again in whole groups of three
 * bytes. `finish` writes out the held letters or the padded last bytes.
 */
#include "terminal/engine/InlinePictureSieve.hpp"

#include "terminal/engine/TerminalOsc.hpp"
#include "terminal/graphics/Base64.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace corvix {

InlinePictureSieve InlinePictureSieve::watching()
{
    InlinePictureSieve sieve;
    sieve.phase_ = Phase::code;
    return sieve;
}

size_t InlinePictureSieve::readCode(std::span<const uint8_t> in, bool ownHandler)
{
    assert(phase_ == Phase::code);
    for (size_t i = 0; i < in.size(); i++) {
        const uint8_t byte = in[i];
        if (byte == ';') {
            // A ';' with no digits before it, or any code other than 1337, turns the sieve off.
            phase_ = codeDigits_ && code_ == 1337 && !ownHandler ? Phase::header : Phase::off;
            return i + 1;
        }
        if (byte < '0' || byte > '9') {
            phase_ = Phase::off;
            return i + 1;
        }
        codeDigits_ = true;
        // The clamp keeps larger codes from wrapping: "13371" reaches 1337*10+1 = 13371, held at
        // 10000, so it is never taken for 1337.
        code_ = uint16_t(std::min(code_ * 10 + (byte - '0'), 10'000));
    }
    return in.size();
}

void InlinePictureSieve::judge(std::span<const uint8_t> gathered)
{
    assert(phase_ == Phase::headerEnded);
    const auto semicolon = std::find(gathered.begin(), gathered.end(), ';');
    // Only what follows the first ';' is judged.
    phase_ = TerminalOsc::asksInlinePicture(gathered.subspan(size_t(semicolon - gathered.begin()) + 1)) ? Phase::start
                                                                                                     : Phase::off;
}

InlinePictureSieve::Step InlinePictureSieve::feed(std::span<const uint8_t> in, uint8_t* out)
{
    in = in.first(std::min(in.size(), kPieceBytes));
    switch (phase_) {
    case Phase::header: {
        const auto* colon = static_cast<const uint8_t*>(std::memchr(in.data(), ':', in.size()));
        // Without a ':' the whole piece is header; with one, taking stops right after it so the
        // caller can judge.
        const size_t taken = colon != nullptr ? size_t(colon - in.data()) + 1 : in.size();
        std::memcpy(out, in.data(), taken);
        if (colon != nullptr) phase_ = Phase::headerEnded;
        return {taken, taken};
    }
    case Phase::start: {
        // Letters are held until they are enough to tell, and the input that tells is taken only
        // if it begins a PNG: any other payload is stored as it comes, in the same runs.
        const size_t needed = kStartLetters - startLength_;
        std::memcpy(start_.data() + startLength_, in.data(), std::min(needed, in.size()));
        // Example: with 5 letters held and 3 arriving, all 3 are copied and taken with nothing
        // made, leaving 8 held.
        if (in.size() < needed) {
            startLength_ += uint8_t(in.size());
            return {in.size(), 0};
        }
        // Twelve letters decode to nine bytes, which covers the eight-byte PNG signature.
        const std::optional<std::vector<uint8_t>> first = Base64::decode(start_);
        if (!first || !PngChunkSieve::isPng(*first)) {
            phase_ = Phase::off;
            std::memcpy(out, start_.data(), startLength_);
            // Nothing of `in` counts as taken, so the caller stores that input itself after the
            // held letters.
            return {0, startLength_};
        }
        phase_ = Phase::sieving;
        return {needed, sieve(start_, out)};
    }
    case Phase::sieving:
        return {in.size(), sieve(in, out)};
    case Phase::off:
    case Phase::code:
    case Phase::headerEnded:
    case Phase::refused:
        break;
    }
    assert(false && "fed while it takes nothing");
    return {};
}

size_t InlinePictureSieve::sieve(std::span<const uint8_t> letters, uint8_t* out)
{
    // Strict as `Base64::decode` is: letters in groups of four, padding only at the very end.
    std::array<uint8_t, kPieceBytes / 4 * 3 + 3> decoded;
    size_t length = 0;
    for (const uint8_t letter : letters) {
        const uint8_t value = Base64::kValues[letter];
        // This refuses a letter after a padded group, a '=' among a group's first two letters, a
        // non-base64 letter, and a letter after '=' in a group. Example: "Q===" is refused at its
        // second '='.
        if (ended_ || (letter == '=' ? groupLength_ < 2 : value == Base64::kNotALetter || padding_ > 0)) {
            phase_ = Phase::refused;
            return 0;
        }
        if (letter == '=') {
            ++padding_;
            group_ <<= 6;
        } else {
            group_ = group_ << 6 | value;
        }
        if (++groupLength_ < 4) continue;
        decoded[length] = uint8_t(group_ >> 16);
        decoded[length + 1] = uint8_t(group_ >> 8);
        decoded[length + 2] = uint8_t(group_);
        // "QQ==" adds 3 - 2 = 1 byte.
        length += 3 - padding_;
        ended_ = padding_ > 0;
        group_ = 0;
        groupLength_ = 0;
        padding_ = 0;
    }
    // Leaves room for this piece's bytes plus the kHeldBytes that `png_` may still be holding from
    // earlier calls.
    std::array<uint8_t, decoded.size() + PngChunkSieve::kHeldBytes> kept;
    const size_t keptLength = png_.sieve(std::span(decoded).first(length), kept.data());
    return encode(std::span(kept).first(keptLength), out);
}

size_t InlinePictureSieve::encode(std::span<const uint8_t> kept, uint8_t* out)
{
    size_t made = 0;
    for (const uint8_t byte : kept) {
        // Up to two kept bytes wait across calls until a third completes four letters; no padding
        // is written here.
        if (keptLength_ < 2) {
            kept_[keptLength_++] = byte;
            continue;
        }
        const uint32_t v = uint32_t(kept_[0]) << 16 | uint32_t(kept_[1]) << 8 | byte;
        out[made++] = uint8_t(Base64::kAlphabet[v >> 18]);
        out[made++] = uint8_t(Base64::kAlphabet[(v >> 12) & 63]);
        out[made++] = uint8_t(Base64::kAlphabet[(v >> 6) & 63]);
        out[made++] = uint8_t(Base64::kAlphabet[v & 63]);
        keptLength_ = 0;
    }
    return made;
}

std::optional<size_t> InlinePictureSieve::finish(uint8_t* out)
{
    // The sieve is left off whatever the phase, so it never writes twice.
    const Phase phase = std::exchange(phase_, Phase::off);
    switch (phase) {
    case Phase::start:
        // The letters were never judged, so they are stored exactly as they came.
        std::memcpy(out, start_.data(), startLength_);
        return startLength_;
    case Phase::sieving: {
        // A payload whose length is no multiple of four decodes to nothing.
        if (groupLength_ > 0) return std::nullopt;
        if (keptLength_ == 0) return 0;
        // One or two leftover bytes become four letters with padding, e.g. one byte ends in "==".
        const std::string padded = Base64::encode(std::span(kept_).first(keptLength_));
        std::memcpy(out, padded.data(), padded.size());
        return padded.size();
    }
    case Phase::refused:
        return std::nullopt;
    case Phase::off:
    case Phase::code:
    case Phase::header:
    case Phase::headerEnded:
        break;
    }
    return 0;
}

} // namespace corvix
