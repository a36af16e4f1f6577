#pragma once

// What the terminal benchmarks share: a host that drops every reply, feeding in the chunk size a
// pseudo-terminal delivers, and a line image to place.

#include "Payloads.hpp"

#include "terminal/engine/Terminal.hpp"
#include "terminal/graphics/KittyPlacementImage.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

namespace corvix::bench {

// The process's resident memory, in bytes.
inline size_t residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// One cell of an image on a line, drawing nothing.
class Strip final : public KittyPlacementImage {
public:
    int pixelWidth() const override { return 10; }
    int pixelHeight() const override { return 20; }
    int col() const override { return col_; }
    void setCol(int col) override { col_ = col; }

private:
    int col_ = 0;
};

// Drops every reply, so the figures are the terminal's own.
struct NullDelegate : TerminalDelegate {
    void send(Terminal&, std::span<const uint8_t>) override {}
};

// Places every image as one strip at the cursor through the engine (which records a Kitty
// placement for it), as the view does.
struct PlacingHost : NullDelegate {
    bool createImageFromBitmap(Terminal& t, std::shared_ptr<const std::vector<uint8_t>>, int, int) override
    {
        t.attachImageStrips(1, 1, [](int, int col) {
            auto strip = std::make_shared<Strip>();
            strip->setCol(col);
            return strip;
        });
        return true;
    }
};

inline void feedInChunks(Terminal& terminal, std::span<const uint8_t> bytes)
{
    for (size_t at = 0; at < bytes.size(); at += kChunkSize)
        terminal.feed(bytes.subspan(at, std::min(kChunkSize, bytes.size() - at)));
}

inline TerminalOptions sizedOptions(int cols, int rows, int64_t scrollback)
{
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    options.scrollback = scrollback;
    return options;
}

// A long session's output: 100,000 mixed lines (text, coloured words, other scripts).
constexpr int kLongSessionLines = 100000;
inline const std::string& longSessionText()
{
    static const std::string text = mixedLines(kLongSessionLines);
    return text;
}

// A terminal at 80 columns and 24 rows that has shown `longSessionText`, every line kept in its
// scroll-back: what the reflow benchmarks resize.
struct LongSession {
    LongSession() : terminal(&delegate, sizedOptions(80, 24, kLongSessionLines))
    {
        const std::string& text = longSessionText();
        feedInChunks(terminal, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    NullDelegate delegate;
    Terminal terminal;
};

// The processor time `clock` (CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID) has counted.
inline double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Seconds to feed `bytes` in chunks into a fresh terminal of the given size and scroll-back;
// building and destroying the terminal is outside the timing.
inline double secondsToFeedFresh(std::span<const uint8_t> bytes, int cols, int rows, int64_t scrollback)
{
    NullDelegate delegate;
    auto terminal = std::make_unique<Terminal>(&delegate, sizedOptions(cols, rows, scrollback));
    const auto start = std::chrono::steady_clock::now();
    feedInChunks(*terminal, bytes);
    terminal->clearUpdateRange();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace corvix::bench
