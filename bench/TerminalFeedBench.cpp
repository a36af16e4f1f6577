// Feeding whole payloads into an 80x24 terminal with scroll-back, in 64 KiB chunks, as a
// pseudo-terminal delivers them. Reported as bytes per second.
#include "BenchTerminal.hpp"

#include "terminal/engine/Terminal.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <span>
#include <thread>

using namespace corvix;
using bench::NullDelegate;

namespace {

// Builds one terminal before the timed loop and keeps it across iterations, so each pass feeds
// into the screen and scroll-back that earlier passes left, and building the terminal is never
// timed.
void feedPayload(benchmark::State& state, const std::string& payload)
{
    NullDelegate delegate;
    TerminalOptions options;
    options.cols = 80;
    options.rows = 24;
    options.scrollback = 1000;
    Terminal terminal(&delegate, options);
    auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    for (auto _ : state) {
        bench::feedInChunks(terminal, bytes);
        // Resets what the pass marked as changed, as a host does once it has drawn, so that each
        // pass starts from the same state rather than adding to the last one's.
        terminal.clearUpdateRange();
    }
    // The rate is bytes over the timed total: for example, three iterations of a 1 MiB payload
    // count 3 MiB.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}

void BM_FeedPlainAscii(benchmark::State& state)
{
    // Static, so the payload is built once per process, outside every timed loop, and shared by
    // every run of this benchmark.
    static const std::string payload = bench::plainAsciiLines();
    feedPayload(state, payload);
}

void BM_FeedSgrPerCharacter(benchmark::State& state)
{
    static const std::string payload = bench::sgrPerCharacter();
    feedPayload(state, payload);
}

void BM_FeedMixedCjk(benchmark::State& state)
{
    static const std::string payload = bench::mixedCjk();
    feedPayload(state, payload);
}

void BM_FeedMixedScripts(benchmark::State& state)
{
    static const std::string payload = bench::mixedScripts();
    feedPayload(state, payload);
}

void BM_FeedAgentScreen(benchmark::State& state)
{
    static const std::string payload = bench::agentScreen();
    feedPayload(state, payload);
}

void BM_FeedLiveRegionRedraw(benchmark::State& state)
{
    static const std::string payload = bench::liveRegionRedraw();
    feedPayload(state, payload);
}

void BM_FeedRegionRedraw(benchmark::State& state)
{
    static const std::string payload = bench::regionRedraw();
    feedPayload(state, payload);
}

void BM_FeedAgentDiffView(benchmark::State& state)
{
    static const std::string payload = bench::agentDiffView();
    feedPayload(state, payload);
}

void BM_FeedEmojiAgentOutput(benchmark::State& state)
{
    static const std::string payload = bench::emojiAgentOutput();
    feedPayload(state, payload);
}

// A colour change before each word against the same changes together at the line's start.
void BM_FeedColouredWords(benchmark::State& state)
{
    // Each pair is indexed by `wide`: index 0 is built with false as the second argument, index 1
    // with true.
    static const std::string split[2] = {bench::colouredWords(true, false), bench::colouredWords(true, true)};
    static const std::string together[2] = {bench::colouredWords(false, false), bench::colouredWords(false, true)};
    const bool wide = state.range(1) != 0;
    // "split" 1 with "wide" 0 picks colouredWords(true, false); "split" 0 with "wide" 1 picks
    // colouredWords(false, true).
    feedPayload(state, state.range(0) != 0 ? split[wide] : together[wide]);
}

// A host's lock check on every feed, as a session installs it (the lock's owner against the
// calling thread), against none: in the session's 16 KiB slices, and in 64-byte reads, the most
// feeds per byte a child's output makes.
void BM_FeedCheckingTheLock(benchmark::State& state)
{
    static const std::string payload = bench::plainAsciiLines();
    const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    const size_t chunk = size_t(state.range(1));
    NullDelegate delegate;
    TerminalOptions options;
    options.cols = 80;
    options.rows = 24;
    options.scrollback = 1000;
    Terminal terminal(&delegate, options);
    // The owner is the benchmark's own thread, so the check always returns true and only its cost
    // is measured.
    const std::atomic<std::thread::id> owner{std::this_thread::get_id()};
    if (state.range(0) != 0)
        terminal.setLockCheck([&owner] { return owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); });
    for (auto _ : state) {
        // The last slice is cut short by std::min to what remains. At 64 bytes a 1 MiB payload
        // takes 16,384 feed calls, and at 16,384 bytes it takes 64.
        for (size_t at = 0; at < bytes.size(); at += chunk) terminal.feed(bytes.subspan(at, std::min(chunk, bytes.size() - at)));
        terminal.clearUpdateRange();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}

} // namespace

// The product gives four runs: unchecked and checked, each in 64-byte and 16 KiB chunks.
BENCHMARK(BM_FeedCheckingTheLock)->ArgNames({"checked", "chunk"})->ArgsProduct({{0, 1}, {64, 16384}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedPlainAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedSgrPerCharacter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedMixedCjk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedMixedScripts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedAgentScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedLiveRegionRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedEmojiAgentOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedRegionRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedAgentDiffView)->Unit(benchmark::kMillisecond);
// "split" is listed as {1, 0}, so the per-word runs are reported before the runs with the changes
// together.
BENCHMARK(BM_FeedColouredWords)->ArgNames({"split", "wide"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);
