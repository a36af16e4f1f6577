// Output parsed in the session's slices while a selection is shown: what watching the selected
// cells on the screen costs (SelectionService::watchCellsForOutput and endIfOutputChangedCells
// around each slice). Reported as bytes per second. "payload" 0 is lines of prose that scroll, 1 an
// agent's live region redrawn in place; "selection" 0 is none, 1 the top half of the screen
// selected once and selected again whenever output ended the selection or scrolled it off the
// screen, 2 the same selected anew before every slice (every slice copies its cells).
#include "BenchTerminal.hpp"

#include "terminal/engine/OutputFlow.hpp"
#include "terminal/engine/Terminal.hpp"
#include "terminal/selection/SelectionService.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>

using namespace corvix;
using bench::NullDelegate;

namespace {

void BM_FeedWithSelection(benchmark::State& state)
{
    static const std::string prose = bench::plainAsciiLines();
    static const std::string liveRegion = bench::liveRegionRedraw();
    const std::string& payload = state.range(0) == 0 ? prose : liveRegion;
    const int kind = int(state.range(1));
    NullDelegate delegate;
    TerminalOptions options;
    options.cols = 80;
    options.rows = 24;
    options.scrollback = 1000;
    Terminal terminal(&delegate, options);
    const auto selection = SelectionService::create(terminal);
    const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    // Fills the ring first, so that every slice moves the selection too.
    bench::feedInChunks(terminal, bytes);
    int64_t selections = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += OutputFlow::kParseSliceBytes) {
            const int top = terminal.buffer().yBase();
            const bool offScreen = selection->active() && std::max(selection->start.row, selection->end.row) < top;
            if ((kind == 1 && (!selection->active() || offScreen)) || kind == 2) {
                // Alternating columns make each selection a new one.
                selection->setSelection({int(selections % 2), top}, {options.cols - 1, top + options.rows / 2 - 1});
                selections++;
            }
            selection->watchCellsForOutput();
            terminal.feed(bytes.subspan(at, std::min(OutputFlow::kParseSliceBytes, bytes.size() - at)));
            selection->endIfOutputChangedCells();
        }
        terminal.clearUpdateRange();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
    state.counters["selections"] = benchmark::Counter(double(selections), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_FeedWithSelection)
    ->ArgNames({"payload", "selection"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
