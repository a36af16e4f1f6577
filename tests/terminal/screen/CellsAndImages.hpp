#pragma once

// Cells and a still image for the buffer tests.

#include "terminal/screen/CharData.hpp"
#include "terminal/screen/TerminalImage.hpp"

namespace corvix::test {

inline CharData cell(char32_t c, int width = 1)
{
    CharData d;
    d.code = static_cast<int32_t>(c);
    d.width = static_cast<int8_t>(width);
    return d;
}

// A one-pixel image that stays in column 0.
class FakeImage : public TerminalImage {
public:
    int pixelWidth() const override { return 1; }
    int pixelHeight() const override { return 1; }
    int col() const override { return 0; }
    void setCol(int) override {}
};

} // namespace corvix::test
