#include "terminal/graphics/PngChunkSieve.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace corvix {

namespace {

// PNG's bound on a chunk's length.
constexpr uint64_t kMostChunkBytes = 0x7FFF'FFFF;

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

bool PngChunkSieve::keeps(std::string_view name)
{
    static constexpr std::string_view kDrawn[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM",
                                                  "sRGB", "iCCP", "sBIT", "eXIf", "acTL", "fcTL", "fdAT"};
    // A lower-case first letter marks an ancillary chunk.
    const bool critical = !name.empty() && (uint8_t(name[0]) & 0x20) == 0;
    return critical || std::find(std::begin(kDrawn), std::end(kDrawn), name) != std::end(kDrawn);
}

size_t PngChunkSieve::sieve(std::span<const uint8_t> in, uint8_t* out)
{
    size_t made = 0;
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        switch (phase_) {
        case Phase::signature: {
            const uint8_t byte = in[i++];
            out[made++] = byte;
            if (byte != kSignature[at_]) {
                phase_ = Phase::passThrough;
            } else if (++at_ == kSignature.size()) {
                phase_ = Phase::header;
                at_ = 0;
            }
            break;
        }
        case Phase::header: {
            header_[at_++] = in[i++];
            if (at_ < kHeldBytes) break;
            at_ = 0;
            const uint64_t length = uint64_t(header_[0]) << 24 | uint64_t(header_[1]) << 16 |
                                    uint64_t(header_[2]) << 8 | header_[3];
            const std::string_view name(reinterpret_cast<const char*>(header_.data() + 4), 4);
            const bool readable = length <= kMostChunkBytes && std::all_of(name.begin(), name.end(), [](char c) {
                                      return isLetter(uint8_t(c));
                                  });
            if (!readable) {
                // Past here nothing is read as chunks: the decoder judges the bytes as they came.
                std::memcpy(out + made, header_.data(), kHeldBytes);
                made += kHeldBytes;
                phase_ = Phase::passThrough;
                break;
            }
            left_ = length + 4;
            lastChunk_ = name == "IEND";
            if (keeps(name)) {
                std::memcpy(out + made, header_.data(), kHeldBytes);
                made += kHeldBytes;
                phase_ = Phase::keep;
            } else {
                phase_ = Phase::skip;
            }
            break;
        }
        case Phase::keep:
        case Phase::skip: {
            const size_t run = size_t(std::min<uint64_t>(left_, n - i));
            if (phase_ == Phase::keep) {
                std::memcpy(out + made, in.data() + i, run);
                made += run;
            }
            i += run;
            left_ -= run;
            if (left_ == 0) phase_ = lastChunk_ ? Phase::ended : Phase::header;
            break;
        }
        case Phase::ended:
            return made;
        case Phase::passThrough:
            std::memcpy(out + made, in.data() + i, n - i);
            return made + (n - i);
        }
    }
    return made;
}

} // namespace corvix
