// Four tiles whose children stop half way through a large inline picture (60 MiB of base64 each),
// then a fifth tile sending a 10 MB picture: each tile parses on a thread of its own, a slice at a
// time, waiting for room among the process's strings in transit as a session's parser does. The
// stopped children go on once the fifth picture is out, and every picture must come out whole.
// Arg: 0, the four start one after another, each once the one before stopped, and the fifth once
// the four stopped; 1, all five start together; 2, as 0, with a sixth tile whose child prints a
// 2 MB picture slowly (a slice every 10 ms), from a second before the fifth starts.
//   picture_ms        the fifth tile's picture, from its first byte to the picture;
//   transit_peak_MiB  the most the strings in transit held in memory meanwhile (looked at every
//                     millisecond).
#include "BenchTerminal.hpp"
#include "terminal/engine/OutputFlow.hpp"
#include "terminal/engine/StringTransfers.hpp"
#include "terminal/engine/Terminal.hpp"
#include "terminal/graphics/Base64.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace corvix;

namespace {

std::string inlinePicture(size_t bytes, uint8_t seed)
{
    std::vector<uint8_t> picture(bytes);
    for (size_t i = 0; i < bytes; i++) picture[i] = uint8_t(i * 131 + seed);
    return "\x1b]1337;File=inline=1:" + Base64::encode(picture) + "\x07";
}

struct PictureHost : bench::NullDelegate {
    std::atomic<size_t> pictureBytes{0};
    bool createImage(Terminal&, std::shared_ptr<const std::vector<uint8_t>> data, ImageSizeRequest, ImageSizeRequest,
                     bool) override
    {
        pictureBytes = data->size();
        return true;
    }
};

struct Tile {
    PictureHost host;
    Terminal terminal{&host};
    Tile() { terminal.parser().setStopsForRoom(true); }

    // Feeds `output` from `from` to `to`, a slice at a time (pausing `pause` after each), waiting
    // for room when a slice stops for it.
    void feed(const std::string& output, size_t from, size_t to,
              std::chrono::milliseconds pause = std::chrono::milliseconds(0))
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(output.data());
        while (from < to) {
            const size_t slice = std::min(OutputFlow::kParseSliceBytes, to - from);
            from += terminal.feed(std::span(bytes + from, slice));
            if (terminal.parser().stoppedForRoom()) terminal.parser().waitForRoom([] { return false; });
            if (pause.count() > 0) std::this_thread::sleep_for(pause);
        }
    }
};

void BM_StalledStringsAndAFifthPicture(benchmark::State& state)
{
    constexpr size_t kStalledPictureBytes = size_t{45} << 20; // 60 MiB of base64
    constexpr size_t kPictureBytes = 10'000'000;
    const std::string stalledOutput = inlinePicture(kStalledPictureBytes, 1);
    const std::string output = inlinePicture(kPictureBytes, 2);
    constexpr size_t kSlowPictureBytes = 2'000'000;
    const std::string slowOutput = inlinePicture(kSlowPictureBytes, 3);
    for (auto _ : state) {
        std::atomic<bool> sampling{true};
        std::atomic<size_t> peak{0};
        std::thread sampler([&] {
            while (sampling) {
                peak = std::max(peak.load(), StringTransfers::shared().totalBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::vector<std::unique_ptr<Tile>> stalled;
        for (int i = 0; i < 4; i++) stalled.push_back(std::make_unique<Tile>());
        std::atomic<int> halfWay{0};
        std::atomic<bool> goOn{false};
        std::vector<std::thread> children;
        for (int i = 0; i < 4; i++) {
            children.emplace_back([&, t = stalled[i].get()] {
                t->feed(stalledOutput, 0, stalledOutput.size() / 2);
                halfWay++;
                while (!goOn) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                t->feed(stalledOutput, stalledOutput.size() / 2, stalledOutput.size());
            });
            while (state.range(0) == 0 && halfWay <= i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (state.range(0) == 0 && halfWay < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));

        Tile slow;
        std::thread slowChild;
        if (state.range(0) == 2) {
            slowChild = std::thread([&] { slow.feed(slowOutput, 0, slowOutput.size(), std::chrono::milliseconds(10)); });
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        }
        Tile fifth;
        const auto start = std::chrono::steady_clock::now();
        fifth.feed(output, 0, output.size());
        const auto took = std::chrono::steady_clock::now() - start;
        while (halfWay < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        goOn = true;
        for (auto& child : children) child.join();
        if (slowChild.joinable()) slowChild.join();
        sampling = false;
        sampler.join();

        bool whole = fifth.host.pictureBytes == kPictureBytes;
        for (auto& tile : stalled) whole = whole && tile->host.pictureBytes == kStalledPictureBytes;
        if (state.range(0) == 2) whole = whole && slow.host.pictureBytes == kSlowPictureBytes;
        if (!whole) state.SkipWithError("a picture did not come out whole");
        state.counters["picture_ms"] = std::chrono::duration<double, std::milli>(took).count();
        state.counters["transit_peak_MiB"] = double(peak.load()) / double(1 << 20);
    }
}
BENCHMARK(BM_StalledStringsAndAFifthPicture)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
