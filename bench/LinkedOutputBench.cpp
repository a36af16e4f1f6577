// Compiler, linter and test-runner output with OSC 8 links, fed with and without its links, and a
// deep scroll-back full of it: what the links cost in time and in memory.
#include "BenchTerminal.hpp"
#include "LinkedOutput.hpp"

#include "terminal/engine/Terminal.hpp"
#include "terminal/screen/CellArena.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>
#include <unordered_set>

using namespace corvix;
using bench::NullDelegate;
using bench::residentBytes;

namespace {

const std::string& linkedPayload()
{
    static const std::string payload = bench::linkedDiagnostics();
    return payload;
}

size_t linksIn(std::string_view text)
{
    size_t n = 0;
    for (size_t at = text.find("\x1b]8;"); at != std::string_view::npos; at = text.find("\x1b]8;", at + 1)) ++n;
    return n / 2; // each link opens and closes
}

std::span<const uint8_t> bytesOf(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

void feedLinked(benchmark::State& state, const std::string& payload)
{
    NullDelegate delegate;
    Terminal terminal(&delegate, bench::sizedOptions(80, 24, 1000));
    for (auto _ : state) {
        bench::feedInChunks(terminal, bytesOf(payload));
        terminal.clearUpdateRange();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
    state.counters["payload_bytes"] = double(payload.size());
    state.counters["links_per_MiB"] = double(linksIn(payload)) / (double(payload.size()) / double(1 << 20));
}

// The output as printed, and the same output with its OSC 8 sequences taken out.
void BM_FeedLinkedOutput(benchmark::State& state)
{
    feedLinked(state, linkedPayload());
}

void BM_FeedLinkedOutputWithoutLinks(benchmark::State& state)
{
    static const std::string payload = bench::withoutLinks(linkedPayload());
    feedLinked(state, payload);
}

BENCHMARK(BM_FeedLinkedOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedLinkedOutputWithoutLinks)->Unit(benchmark::kMillisecond);

// A payload's code, whether the atom gives it by a function or as a field.
template <class Atom>
uint32_t codeOf(const Atom& atom)
{
    if constexpr (requires { atom.code(); }) {
        return uint32_t(atom.code());
    } else {
        return uint32_t(atom.code);
    }
}

// The memory a link table holds, where it tells it.
template <class Table>
size_t heldBytesOf(const Table& table)
{
    if constexpr (requires { table.heldBytes(); }) {
        return table.heldBytes();
    } else {
        return 0;
    }
}

// 100,000 rows of the output kept in a 100,000-line scroll-back, enough of it to fill the
// scroll-back and scroll some away: the links the cells hold, the links the table holds after a
// collection, and the resident memory the terminal adds. Diagnostics, and a linter's one line a
// problem (twice the links a line: more than 16-bit codes could name).
void linkedScrollback(benchmark::State& state, const std::string& payload)
{
    constexpr int kScrollback = 100000;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = residentBytes();
        NullDelegate delegate;
        Terminal terminal(&delegate, bench::sizedOptions(80, 24, kScrollback));
        bench::feedInChunks(terminal, bytesOf(payload));
        terminal.collectUnusedCodes();
        const size_t resident = residentBytes() - before;
        // The distinct links the cells hold, and the linked cells.
        std::unordered_set<uint32_t> held;
        size_t linkedCells = 0;
        auto& lines = terminal.normalBuffer().lines();
        for (int i = 0; i < lines.count(); ++i) {
            lines.getLine(i)->forEachHeldCell([&](const CharData& cell) {
                if (!cell.hasPayload()) return;
                ++linkedCells;
                held.insert(codeOf(cell.payload));
            });
        }
        state.counters["rows"] = double(lines.count());
        state.counters["links_held"] = double(held.size());
        state.counters["linked_cells"] = double(linkedCells);
        state.counters["table_links"] = double(terminal.payloads.count());
        state.counters["table_MiB"] = double(terminal.payloads.bytes()) / double(1 << 20);
        state.counters["table_held_MiB"] = double(heldBytesOf(terminal.payloads)) / double(1 << 20);
        state.counters["resident_MiB"] = double(resident) / double(1 << 20);
        state.counters["arena_MiB"] = double(CellArena::bytesInBlocks()) / double(1 << 20);
        state.counters["links_fed"] = double(linksIn(payload));
    }
}

void BM_LinkedDiagnosticsInADeepScrollback(benchmark::State& state)
{
    static const std::string payload = bench::linkedDiagnostics(size_t{40} << 20);
    linkedScrollback(state, payload);
}

void BM_LinkedLintLinesInADeepScrollback(benchmark::State& state)
{
    static const std::string payload = bench::linkedLintLines(size_t{24} << 20);
    linkedScrollback(state, payload);
}

BENCHMARK(BM_LinkedDiagnosticsInADeepScrollback)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LinkedLintLinesInADeepScrollback)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
