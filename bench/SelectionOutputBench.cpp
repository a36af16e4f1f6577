// Output parsed in the session's slices while a selection is shown: what watching the selected
// cells on the screen costs (SelectionService::watchCellsForOutput before each slice, and
// endIfOutputChangedCells once the output ready was parsed: under a flood, as the session does,
// once per OutputFlow::kQueueHighWaterBytes). Reported as bytes per second. "payload" 0 is lines of prose that scroll, 1 an
// agent's live region redrawn in place; "selection" 0 is none, 1 the top half of the screen
// selected once and selected again whenever output ended the selection or scrolled it off the
// screen, 2 the same selected anew before every slice (every slice copies its cells).
#include "BenchTerminal.hpp"

#include "terminal/engine/OutputFlow.hpp"
#include "terminal/engine/Terminal.hpp"
#include "terminal/selection/SelectionService.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <string>

using namespace corvix;
using bench::NullDelegate;

namespace {

// Feeds `bytes` as the session does: in slices, the selection's cells kept before each, and
// judged when as much as can be queued was parsed, and at the end.
struct SessionFeed {
    Terminal& terminal;
    SelectionService& selection;
    size_t unjudged = 0;
    void slice(std::span<const uint8_t> bytes)
    {
        selection.watchCellsForOutput();
        terminal.feed(bytes);
        unjudged += bytes.size();
        if (unjudged >= size_t(OutputFlow::kQueueHighWaterBytes)) judge();
    }
    void judge()
    {
        unjudged = 0;
        selection.endIfOutputChangedCells();
    }
};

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
    SessionFeed feed{terminal, *selection};
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += OutputFlow::kParseSliceBytes) {
            const int top = terminal.buffer().yBase();
            const bool offScreen = selection->active() && std::max(selection->start.row, selection->end.row) < top;
            if ((kind == 1 && (!selection->active() || offScreen)) || kind == 2) {
                // Alternating columns make each selection a new one.
                selection->setSelection({int(selections % 2), top}, {options.cols - 1, top + options.rows / 2 - 1});
                selections++;
            }
            feed.slice(bytes.subspan(at, std::min(OutputFlow::kParseSliceBytes, bytes.size() - at)));
        }
        feed.judge();
        terminal.clearUpdateRange();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
    state.counters["selections"] = benchmark::Counter(double(selections), benchmark::Counter::kAvgIterations);
}


// A program redrawing every row of a `cols` x `rows` screen with the same text, frame after frame
// (the cursor to each row's start, then the row), as a full-screen program does that redraws
// whatever its screen shows.
std::string sameTextRedraw(int cols, int rows, size_t size)
{
    static const char* words[] = {"select", "the", "rows", "a", "program", "draws", "again", "in", "place"};
    std::string frame;
    for (int row = 0; row < rows; row++) {
        frame += "\x1b[" + std::to_string(row + 1) + ";1H";
        std::string text;
        for (size_t word = size_t(row); text.size() < size_t(cols); word++) text += std::string(words[word % std::size(words)]) + " ";
        frame += text.substr(0, size_t(cols));
    }
    std::string out;
    while (out.size() < size) out += frame;
    return out;
}

// The same-text redraw at 200x60 ("size" 0) and 400x100 (1), with no selection ("selection" 0) or
// the whole screen selected (1), fed as the session feeds a flood of it. Judging the selection
// compares only the rows written, and rows written with the same cells as one block: the two
// rates are within a tenth of each other.
void BM_SameTextRedrawWithSelection(benchmark::State& state)
{
    const int cols = state.range(0) == 0 ? 200 : 400;
    const int rows = state.range(0) == 0 ? 60 : 100;
    static const std::string payloads[] = {sameTextRedraw(200, 60, size_t{8} << 20),
                                           sameTextRedraw(400, 100, size_t{8} << 20)};
    const std::string& payload = payloads[state.range(0)];
    NullDelegate delegate;
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    options.scrollback = 1000;
    Terminal terminal(&delegate, options);
    const auto selection = SelectionService::create(terminal);
    const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    bench::feedInChunks(terminal, bytes);
    // The screen's rows, as a drag over them selects them (select all is not judged by its cells).
    const int top = terminal.buffer().yBase();
    if (state.range(1) == 1) selection->setSelection({0, top}, {cols, top + rows - 1});
    SessionFeed feed{terminal, *selection};
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += OutputFlow::kParseSliceBytes)
            feed.slice(bytes.subspan(at, std::min(OutputFlow::kParseSliceBytes, bytes.size() - at)));
        feed.judge();
        terminal.clearUpdateRange();
    }
    if (state.range(1) == 1 && !selection->active()) state.SkipWithError("the selection ended");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

} // namespace

BENCHMARK(BM_FeedWithSelection)
    ->ArgNames({"payload", "selection"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SameTextRedrawWithSelection)
    ->ArgNames({"size", "selection"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
