#pragma once

#include <string>

// Bytes with control characters shown by name, so that a failing comparison reads.
inline std::string printable(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1B) {
            out += "ESC";
        } else if (c < 0x20 || c == 0x7F) {
            out += "^" + std::to_string(c);
        } else {
            out += char(c);
        }
    }
    return out;
}
