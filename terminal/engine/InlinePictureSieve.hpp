#pragma once

#include "terminal/graphics/PngChunkSieve.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace corvix {

// An inline picture's string (OSC 1337 "File=...:" and its base64 payload) sieved as it is
// gathered: a PNG keeps only the chunks that draw it (`PngChunkSieve`), its base64 decoded and
// written again as the kept bytes' base64, so that a small picture padded with hundreds of
// megabytes of metadata costs its pixels' worth in memory, on disk and against the string bound,
// and whoever reads the string when it ends finds "header:" and base64 as always. Any other
// payload, and any other string, is gathered as it came. A payload that is no valid base64 is
// refused, as it would have been when decoded. Plain values: copied to try a step, kept once
// its output was stored.
class InlinePictureSieve {
public:
    // The most input one `feed` takes, and the room its output needs: at most this much more.
    static constexpr size_t kPieceBytes = size_t{16} << 10;
    static constexpr size_t kMadeBeyondTaken = 64;

    struct Step {
        size_t taken = 0;
        size_t made = 0;
    };

    // A new OSC string: watched for an inline picture's header.
    static InlinePictureSieve watching();

    // Whether the string still goes through `feed` (off: stored as it comes).
    bool active() const { return phase_ != Phase::off; }
    // Its OSC code is being read (`readCode`).
    bool readsCode() const { return phase_ == Phase::code; }
    // The bytes up to the header's ':' were given back as they came: `judge` says whether a
    // picture follows.
    bool headerEnded() const { return phase_ == Phase::headerEnded; }
    // The payload is no valid base64: the string shows nothing.
    bool refused() const { return phase_ == Phase::refused; }

    // Reads the OSC code's digits from the start of `in`, up to its ';'; returns the bytes read,
    // to be stored as they came. Off unless the code is 1337 and `ownHandler` is false (a handler
    // of the caller's own gets the string as it came).
    size_t readCode(std::span<const uint8_t> in, bool ownHandler);
    // Takes up to kPieceBytes of `in`, writing what is to be stored onto `out` (room for what it
    // takes plus kMadeBeyondTaken). Stops where something is to be judged.
    Step feed(std::span<const uint8_t> in, uint8_t* out);
    // Whether the string, gathered up to its header's ':', is an inline picture, sieved from its
    // payload on if it is a PNG.
    void judge(std::span<const uint8_t> gathered);
    // The string ended: writes its last letters onto `out` (room for kMadeBeyondTaken); nothing
    // when its payload is no valid base64. Off afterwards.
    std::optional<size_t> finish(uint8_t* out);

private:
    enum class Phase : uint8_t { off, code, header, headerEnded, start, sieving, refused };

    // Decodes the letters, sieves the bytes and encodes the kept ones onto `out`.
    size_t sieve(std::span<const uint8_t> letters, uint8_t* out);
    size_t encode(std::span<const uint8_t> kept, uint8_t* out);

    Phase phase_ = Phase::off;
    // The OSC code's value so far, held at 10000 past that: enough to tell 1337.
    uint16_t code_ = 0;
    bool codeDigits_ = false;
    // The payload's first letters (enough for the PNG signature), held until they tell whether it
    // is a PNG.
    static constexpr size_t kStartLetters = 12;
    std::array<uint8_t, kStartLetters> start_{};
    uint8_t startLength_ = 0;
    // The group of four letters being read: its bits, letters and padding.
    uint32_t group_ = 0;
    uint8_t groupLength_ = 0;
    uint8_t padding_ = 0;
    // A padded group ended the payload: no letter may follow.
    bool ended_ = false;
    PngChunkSieve png_;
    // Kept bytes not yet a whole group of three.
    std::array<uint8_t, 2> kept_{};
    uint8_t keptLength_ = 0;
};

} // namespace corvix
