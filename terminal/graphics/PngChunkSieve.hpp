#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvix {

// Keeps of a PNG, as its bytes come, only what draws it: the signature and the chunks `keeps`
// names. Any other chunk's bytes (text, timestamps, a program's own data, tens of megabytes of it
// at times) are passed over by the length its header gives, never stored, and nothing after IEND
// is kept. Bytes that are no PNG, or a chunk header no decoder would read (a length past PNG's
// bound, a name that is no four letters), stop the sieving: from there every byte is kept as it
// came, for the decoder to refuse as it would have. So do the chunks of a file the decoder refuses
// for their order (a first chunk that is no IHDR, image data after another chunk that followed
// image data): where a passed-over chunk came between two IDATs, an empty one of its name stands
// in for it. Small fixed state: the output is the same however the input is split.
class PngChunkSieve {
public:
    static constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The most bytes one call writes beyond those it was given: a chunk header held back, after an
    // empty chunk standing in for one passed over.
    static constexpr size_t kHeldBytes = 8 + 12;

    // Whether a chunk of this name is kept: those that change what is drawn (pixels, palette,
    // transparency, colour space, orientation, animation frames), and any critical chunk (a
    // decoder refuses one it does not know, so it stays to be refused).
    static bool keeps(std::string_view name);

    // Whether `bytes` begin with a PNG's signature.
    static bool isPng(std::span<const uint8_t> bytes)
    {
        return bytes.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
    }

    // Sieves `in` onto `out`, which has room for `in.size() + kHeldBytes`; returns the bytes
    // written. A null `out`: only counts them.
    size_t sieve(std::span<const uint8_t> in, uint8_t* out);
    // A whole file's bytes sieved: a stream of one piece.
    static std::vector<uint8_t> sieved(std::span<const uint8_t> png);
    // How many bytes of a whole file the sieve keeps, none of them copied.
    static size_t sievedSize(std::span<const uint8_t> png);
    // Whether the bytes so far were read as a PNG's chunks (false: passed through as they came).
    bool sieving() const { return phase_ != Phase::passThrough; }

private:
    enum class Phase : uint8_t { signature, header, keep, skip, ended, passThrough };

    Phase phase_ = Phase::signature;
    uint8_t at_ = 0; // bytes of the signature, or of the chunk header, seen
    std::array<uint8_t, 8> header_{};
    // Bytes left of the chunk being kept or passed over, its check sum included.
    uint64_t left_ = 0;
    bool lastChunk_ = false;
    // A chunk was read after the signature; image data was; a chunk passed over came after it
    // (its name, to stand in for it should image data follow).
    bool chunkSeen_ = false;
    bool imageSeen_ = false;
    std::optional<std::array<uint8_t, 4>> passedAfterImage_;
};

} // namespace corvix
