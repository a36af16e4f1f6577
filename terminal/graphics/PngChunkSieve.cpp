#include "terminal/graphics/PngChunkSieve.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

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
            if (out != nullptr) out[made] = byte;
            ++made;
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
            if (at_ < header_.size()) break;
            at_ = 0;
            const uint64_t length = uint64_t(header_[0]) << 24 | uint64_t(header_[1]) << 16 |
                                    uint64_t(header_[2]) << 8 | header_[3];
            const std::string_view name(reinterpret_cast<const char*>(header_.data() + 4), 4);
            const bool readable = length <= kMostChunkBytes && std::all_of(name.begin(), name.end(), [](char c) {
                                      return isLetter(uint8_t(c));
                                  });
            const bool firstChunk = !std::exchange(chunkSeen_, true);
            const bool image = name == "IDAT";
            // The decoder refuses a file whose first chunk is no IHDR, or whose image data is
            // split by another chunk, there and then: it judges the bytes as they came.
            const bool inOrder = firstChunk ? name == "IHDR" : !(image && passedAfterImage_);
            if (!readable || !inOrder) {
                if (image && passedAfterImage_) {
                    // Empty: what it held is gone, but the decoder meets a chunk where it did.
                    const std::array<uint8_t, 4>& passed = *passedAfterImage_;
                    const uLong crc = crc32(0, passed.data(), uInt(passed.size()));
                    const uint8_t standIn[12] = {0, 0, 0, 0, passed[0], passed[1], passed[2], passed[3],
                                                 uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
                    if (out != nullptr) std::memcpy(out + made, standIn, sizeof standIn);
                    made += sizeof standIn;
                }
                // Past here nothing is read as chunks.
                if (out != nullptr) std::memcpy(out + made, header_.data(), 8);
                made += 8;
                phase_ = Phase::passThrough;
                break;
            }
            left_ = length + 4;
            lastChunk_ = name == "IEND";
            if (keeps(name)) {
                if (out != nullptr) std::memcpy(out + made, header_.data(), 8);
                made += 8;
                phase_ = Phase::keep;
            } else {
                if (imageSeen_ && !passedAfterImage_)
                    passedAfterImage_ = std::array{header_[4], header_[5], header_[6], header_[7]};
                phase_ = Phase::skip;
            }
            imageSeen_ = imageSeen_ || image;
            break;
        }
        case Phase::keep:
        case Phase::skip: {
            const size_t run = size_t(std::min<uint64_t>(left_, n - i));
            if (phase_ == Phase::keep) {
                if (out != nullptr) std::memcpy(out + made, in.data() + i, run);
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
            if (out != nullptr) std::memcpy(out + made, in.data() + i, n - i);
            return made + (n - i);
        }
    }
    return made;
}

} // namespace corvix

namespace corvix {

std::vector<uint8_t> PngChunkSieve::sieved(std::span<const uint8_t> png)
{
    // Counted first: a file padded with megabytes is kept in a vector of its kept bytes' size,
    // not of the whole file's.
    std::vector<uint8_t> out(sievedSize(png));
    PngChunkSieve sieve;
    sieve.sieve(png, out.data());
    return out;
}

size_t PngChunkSieve::sievedSize(std::span<const uint8_t> png)
{
    PngChunkSieve sieve;
    return sieve.sieve(png, nullptr);
}

} // namespace corvix
