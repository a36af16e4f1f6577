#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvix {

// Standard Base64 (RFC 4648 alphabet, '=' padding) for the OSC commands that carry binary data.
struct Base64 {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The six bits each letter stands for; kNotALetter for every other byte ('=' included).
    static constexpr uint8_t kNotALetter = 0xFF;
    static constexpr std::array<uint8_t, 256> kValues = [] {
        std::array<uint8_t, 256> t{};
        t.fill(kNotALetter);
        for (uint8_t i = 0; i < 64; i++) t[uint8_t(kAlphabet[i])] = i;
        return t;
    }();

    static std::string encode(std::span<const uint8_t> bytes);
    // Strict: the length is a multiple of four, padding only at the end, no whitespace or other
    // characters; nothing otherwise.
    static std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> text);
    // The same onto the end of `out`; false (and `out` as it was) when the text is malformed.
    static bool decodeOnto(std::span<const uint8_t> text, std::vector<uint8_t>& out);
    // The number of bytes `decode` yields for well-formed text of this length and padding.
    static size_t decodedSize(std::span<const uint8_t> text);
};

} // namespace corvix
