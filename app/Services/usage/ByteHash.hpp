#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// A 128-bit hash of bytes (MurmurHash3, x64 128-bit variant, seed 0): fast on the short strings of
// transcript ids and on a few KiB of a file's bytes. Not a defence against crafted collisions:
// its users hash what the agent wrote, and a collision costs one reply's tokens at worst.
namespace brisvane::ByteHash {

struct Hash128 {
    uint64_t low = 0;
    uint64_t high = 0;

    friend bool operator==(const Hash128&, const Hash128&) = default;
};

namespace detail {

inline uint64_t rotate(uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

inline uint64_t finalMix(uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

inline uint64_t load64(const unsigned char* p)
{
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value; // little-endian hosts only; the hash is never stored
}

} // namespace detail

inline Hash128 hash128(std::string_view bytes)
{
    using detail::rotate;
    constexpr uint64_t c1 = 0x87c37b91114253d5ULL;
    constexpr uint64_t c2 = 0x4cf5ad432745937fULL;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t length = bytes.size();
    const size_t blocks = length / 16;
    uint64_t h1 = 0;
    uint64_t h2 = 0;
    for (size_t i = 0; i < blocks; ++i) {
        uint64_t k1 = detail::load64(data + i * 16);
        uint64_t k2 = detail::load64(data + i * 16 + 8);
        k1 *= c1;
        k1 = rotate(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotate(h1, 27);
        h1 += h2;
        h1 = h1 * 5 + 0x52dce729;
        k2 *= c2;
        k2 = rotate(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = rotate(h2, 31);
        h2 += h1;
        h2 = h2 * 5 + 0x38495ab5;
    }
    const unsigned char* tail = data + blocks * 16;
    uint64_t k1 = 0;
    uint64_t k2 = 0;
    const size_t rest = length & 15;
    for (size_t i = rest; i > 8; --i) k2 ^= uint64_t(tail[i - 1]) << ((i - 9) * 8);
    if (rest > 8) {
        k2 *= c2;
        k2 = rotate(k2, 33);
        k2 *= c1;
        h2 ^= k2;
    }
    for (size_t i = std::min<size_t>(rest, 8); i > 0; --i) k1 ^= uint64_t(tail[i - 1]) << ((i - 1) * 8);
    if (rest > 0) {
        k1 *= c1;
        k1 = rotate(k1, 31);
        k1 *= c2;
        h1 ^= k1;
    }
    h1 ^= uint64_t(length);
    h2 ^= uint64_t(length);
    h1 += h2;
    h2 += h1;
    h1 = detail::finalMix(h1);
    h2 = detail::finalMix(h2);
    h1 += h2;
    h2 += h1;
    return {h1, h2};
}

} // namespace brisvane::ByteHash
