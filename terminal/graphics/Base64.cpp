/*
 * Converts bytes to standard Base64 and back. Encoding packs each three bytes into 24 bits and
 * emits four letters, padding a short tail with '='; decoding sizes its output from length and
 * padding, then appends onto the caller's vector, which is restored on a bad letter.
 */
#include "terminal/graphics/Base64.hpp"

#include <array>

namespace corvix {

namespace {

// Counts trailing '=' up to two: "QQ==" gives 2.
size_t paddingOf(std::span<const uint8_t> text)
{
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') pad++;
    return pad;
}

} // namespace

std::string Base64::encode(std::span<const uint8_t> bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t left = bytes.size() - i;
    if (left > 0) {
        // One leftover byte makes two letters and "==", two make three letters and "=".
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (left == 2) v |= uint32_t(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

size_t Base64::decodedSize(std::span<const uint8_t> text)
{
    const size_t full = text.size() / 4 * 3;
    const size_t pad = paddingOf(text);
    // For "QQ==", full is 3 and pad 2, giving 1 byte.
    return pad > full ? 0 : full - pad;
}

std::optional<std::vector<uint8_t>> Base64::decode(std::span<const uint8_t> text)
{
    std::vector<uint8_t> out;
    out.reserve(decodedSize(text));
    if (!decodeOnto(text, out)) return std::nullopt;
    return out;
}

bool Base64::decodeOnto(std::span<const uint8_t> text, std::vector<uint8_t>& out)
{
    if (text.size() % 4 != 0) return false;
    const size_t pad = paddingOf(text);
    // Only trailing padding is skipped; an '=' anywhere else maps to kNotALetter and fails.
    const size_t dataLength = text.size() - pad;
    const size_t start = out.size();
    out.resize(start + decodedSize(text));
    uint8_t* to = out.data() + start;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < dataLength; i++) {
        const uint8_t v = kValues[text[i]];
        if (v == kNotALetter) {
            out.resize(start);
            return false;
        }
        // Every 8 bits gathered emit one byte; bits left over before padding are dropped.
        acc = (acc << 6 | v) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *to++ = uint8_t(acc >> bits);
        }
    }
    return true;
}

} // namespace corvix
