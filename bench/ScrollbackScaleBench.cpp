// The agent payload fed into a fresh terminal with 1,000 and with 100,000 lines of scroll-back,
// at 80x24, 200x60 and 400x120: the large ring fills during the feed and then recycles, so the
// figure includes what storing and dropping lines costs at scale. The two terminals take turns
// and each one's best feed counts (this machine is shared: a burst of other work during one feed
// would otherwise decide the ratio); building and destroying a terminal is outside the timing.
// `of_1000_lines` is the large scroll-back's rate as a share of the small one's.
#include "BenchTerminal.hpp"

#include "terminal/engine/Terminal.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <memory>
#include <span>

using namespace corvix;
using bench::NullDelegate;

namespace {

double feedFresh(std::span<const uint8_t> bytes, int cols, int rows, int64_t scrollback)
{
    NullDelegate delegate;
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    options.scrollback = scrollback;
    auto terminal = std::make_unique<Terminal>(&delegate, options);
    const auto start = std::chrono::steady_clock::now();
    bench::feedInChunks(*terminal, bytes);
    terminal->clearUpdateRange();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FeedWithScrollback(benchmark::State& state)
{
    static const std::string payload = bench::agentScreen();
    const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    const int cols = int(state.range(0));
    const int rows = int(state.range(1));
    double smallBest = std::numeric_limits<double>::infinity();
    double largeBest = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const double small = feedFresh(bytes, cols, rows, 1000);
        const double large = feedFresh(bytes, cols, rows, 100000);
        smallBest = std::min(smallBest, small);
        largeBest = std::min(largeBest, large);
        state.SetIterationTime(small + large);
    }
    const double mib = double(payload.size()) / double(1 << 20);
    state.counters["1000_lines_MiB/s"] = mib / smallBest;
    state.counters["100000_lines_MiB/s"] = mib / largeBest;
    state.counters["of_1000_lines"] = smallBest / largeBest;
}

} // namespace

BENCHMARK(BM_FeedWithScrollback)
    ->ArgNames({"cols", "rows"})
    ->Args({80, 24})
    ->Args({200, 60})
    ->Args({400, 120})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
