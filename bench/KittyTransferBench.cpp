// A large Kitty image sent in the protocol's 4096-byte chunks and fed as a pseudo-terminal
// delivers them (64 KiB at a time): the terminal's work on one delivery is time the GUI thread is
// not drawing, so the longest delivery is the figure that matters, above all the last one, where
// the transfer completes.
//   worst_feed_ms   the longest delivery of the transfer;
//   last_feed_ms    the delivery that completes it.
// Arg 0: 0, 8000x8000 RGBA compressed ("o=z"); 1, 4000x4000 RGBA sent raw; 2, 4000x4000 RGB raw.
// Arg 1: 0, stored ("a=t"); 1, stored and shown ("a=T", which must not copy the image).
#include "BenchTerminal.hpp"
#include "terminal/engine/Terminal.hpp"
#include "terminal/graphics/Base64.hpp"

#include <zlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace corvix;

namespace {

std::string transferOf(int shape, bool display)
{
    const int side = shape == 0 ? 8000 : 4000;
    const int channels = shape == 2 ? 3 : 4;
    std::vector<uint8_t> pixels(size_t(side) * size_t(side) * size_t(channels));
    auto* pixel = pixels.data();
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++, pixel += channels) {
            pixel[0] = uint8_t(x * 255 / side);
            pixel[1] = uint8_t(y * 255 / side);
            pixel[2] = 128;
            if (channels == 4) pixel[3] = uint8_t(128 + (x & 127));
        }
    }
    std::vector<uint8_t> sent = pixels;
    if (shape == 0) {
        uLongf length = compressBound(uLong(pixels.size()));
        sent.resize(length);
        compress2(sent.data(), &length, pixels.data(), uLong(pixels.size()), 6);
        sent.resize(length);
    }
    const std::string data = Base64::encode(sent);
    std::string out;
    const std::string first = std::string(display ? "\x1b_Ga=T" : "\x1b_Ga=t") + ",f=" + std::to_string(channels * 8) +
                              (shape == 0 ? ",o=z" : "") + ",s=" + std::to_string(side) + ",v=" + std::to_string(side) +
                              ",i=7,q=2,";
    for (size_t at = 0; at < data.size(); at += 4096) {
        const bool last = at + 4096 >= data.size();
        out += at == 0 ? first : "\x1b_G";
        out += last ? "m=0;" : "m=1;";
        out.append(data, at, 4096);
        out += "\x1b\\";
    }
    return out;
}

void BM_LargeKittyTransfer(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::string bytes = transferOf(int(state.range(0)), state.range(1) == 1);
    const std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    double worst = 0;
    double last = 0;
    for (auto _ : state) {
        bench::NullDelegate host;
        TerminalOptions o;
        o.cols = 80;
        o.rows = 24;
        Terminal t(&host, o);
        for (size_t at = 0; at < all.size(); at += bench::kChunkSize) {
            const auto start = Clock::now();
            t.feed(all.subspan(at, std::min(bench::kChunkSize, all.size() - at)));
            last = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            worst = std::max(worst, last);
        }
        if (t.kittyGraphicsState().imagesById.size() != 1) state.SkipWithError("the image was not stored");
    }
    state.counters["worst_feed_ms"] = worst;
    state.counters["last_feed_ms"] = last;
}
BENCHMARK(BM_LargeKittyTransfer)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
