// The agent payload fed into a fresh terminal with 1,000 and with 100,000 lines of scroll-back,
// at 80x24, 200x60 and 400x120: the large ring fills during the feed and then recycles, so the
// figure includes what storing and dropping lines costs at scale. The two sizes take turns, two
// fresh terminals of a size in a row, and each size's best feed counts: this machine is shared,
// and a burst of other work during one feed would otherwise decide the ratio. The heap keeps
// what a terminal gave back (from here on, for the rest of the run), as in a running application
// that opens a new tile: otherwise whether the allocator happened to return that memory to the
// system, which depends on what ran before, decides how many pages a feed faults in. Building
// and destroying a terminal is outside the timing. `of_1000_lines` is the large scroll-back's
// rate as a share of the small one's.
#include "BenchTerminal.hpp"
#include "Payloads.hpp"

#include "terminal/engine/Terminal.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <limits>
#include <span>

using namespace corvix;

namespace {

void BM_FeedWithScrollback(benchmark::State& state)
{
    static const std::string payload = bench::agentScreen();
    const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const int cols = int(state.range(0));
    const int rows = int(state.range(1));
    double smallBest = std::numeric_limits<double>::infinity();
    double largeBest = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        double seconds = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const double small = bench::secondsToFeedFresh(bytes, cols, rows, 1000);
            smallBest = std::min(smallBest, small);
            seconds += small;
        }
        for (int turn = 0; turn < 2; ++turn) {
            const double large = bench::secondsToFeedFresh(bytes, cols, rows, 100000);
            largeBest = std::min(largeBest, large);
            seconds += large;
        }
        state.SetIterationTime(seconds);
    }
    const double mib = double(payload.size()) / double(1 << 20);
    state.counters["1000_lines_MiB/s"] = mib / smallBest;
    state.counters["100000_lines_MiB/s"] = mib / largeBest;
    state.counters["of_1000_lines"] = smallBest / largeBest;
}

// 100,000 mixed lines of scroll-back at 80 columns taken round 80 -> 120 -> 50 -> 80 twice: the
// first round is a user's first resizes after a long session, the second the same warm. Run it
// alone in a fresh process (`--benchmark_filter=BM_ReflowRoundTrip`). CPU milliseconds of each
// step and the process's peak resident size.
void BM_ReflowRoundTrip(benchmark::State& state)
{
    for (auto _ : state) {
        bench::LongSession session;
        Terminal& terminal = session.terminal;
        double total = 0;
        for (const char* round : {"first", "warm"}) {
            for (const int cols : {120, 50, 80}) {
                const double start = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                terminal.resize(cols, 24);
                const double seconds = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
                total += seconds;
                state.counters[std::string(round) + "_to_" + std::to_string(cols) + "_ms"] = seconds * 1000;
            }
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024;
        state.SetIterationTime(total);
    }
}

} // namespace

BENCHMARK(BM_ReflowRoundTrip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FeedWithScrollback)
    ->ArgNames({"cols", "rows"})
    ->Args({80, 24})
    ->Args({200, 60})
    ->Args({400, 120})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
