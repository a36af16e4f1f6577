// The first line of an agent's output with symbols, box drawing, CJK, Hangul and emoji: what its
// tick and paint cost the GUI thread in the first view of a fresh process that shows such text,
// and what the same line costs a second view after it. With `warm` the fallback warm-up the
// application starts with has run first. Each case means something only in a process of its own:
//   corvix_view_bench --benchmark_filter='BM_FirstFallbackLine/warm:0'   (then warm:1)
//
// Counters: first_line_ms / second_line_ms (wall, from the tick's start to its paint's end) and
// first_line_cpu_ms / second_line_cpu_ms (the GUI thread's CPU time over the same span);
// span_ms (wall, the warm-up's start to its end on the GUI thread, the tiles idle meanwhile;
// without it 1.5 s idle), span_gui_cpu_ms (the GUI thread's CPU time over it: the warm-up's half
// and the idle loop) and span_longest_stall_ms (the longest the GUI thread's loop went without a
// turn meanwhile; without the warm-up, the machine's own stalls).
#include "terminal/view/FallbackWarmUp.hpp"
#include "terminal/view/TerminalView.hpp"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>

using namespace corvix;

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct LineCost {
    double wallMs = 0, cpuMs = 0;
};

// Feeds `line` to `view` and draws it as a tick of the clock and the paint after it do.
LineCost drawLine(TerminalView& view, const std::string& line)
{
    view.feed(line);
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuMs();
    view.frameTick(true);
    view.repaint();
    return {double(wall.nsecsElapsed()) / 1e6, threadCpuMs() - cpu0};
}

void BM_FirstFallbackLine(benchmark::State& state)
{
    const bool warm = state.range(0) == 1;
    // The tiles' font: the system's fixed-pitch face.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12);
    const std::string line = "\x1b[1m⏺\x1b[0m Read(src/ファイル.ts) ⎿ 日本語の文章を読み込みました。한국어 문장 "
                             "✻ Thinking… ● ✔ 🚀 👍 ┌──┐│░▒";
    for (auto _ : state) {
        QWidget window;
        window.resize(1600, 500);
        TerminalView first(QRect(0, 0, 800, 500), font, &window);
        TerminalView second(QRect(800, 0, 800, 500), font, &window);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            state.SkipWithError("the window was never exposed");
            break;
        }
        // A prompt's plain text first, in both: the faces of the font itself are open.
        drawLine(first, "$ claude --resume\r\n");
        drawLine(second, "$ claude --resume\r\n");
        // The GUI thread's longest stall over the warm-up (without it, over as long idle: the
        // machine's own), by a timer that would fire every 1 ms.
        QElapsedTimer span;
        span.start();
        double lastFired = 0, longestStall = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const double now = double(span.nsecsElapsed()) / 1e6;
            longestStall = std::max(longestStall, now - lastFired);
            lastFired = now;
        });
        probe.start(1);
        const double guiCpu0 = threadCpuMs();
        bool over = false;
        if (warm) FallbackWarmUp::start(font, window.devicePixelRatioF(), [&] { over = true; });
        if (!QTest::qWaitFor([&] { return warm ? over : span.elapsed() >= 1500; }, 60'000)) {
            state.SkipWithError("the warm-up did not end");
            break;
        }
        probe.stop();
        state.counters["span_ms"] = double(span.nsecsElapsed()) / 1e6;
        state.counters["span_gui_cpu_ms"] = threadCpuMs() - guiCpu0;
        state.counters["span_longest_stall_ms"] = longestStall;
        const LineCost firstCost = drawLine(first, line);
        const LineCost secondCost = drawLine(second, line);
        state.counters["first_line_ms"] = firstCost.wallMs;
        state.counters["first_line_cpu_ms"] = firstCost.cpuMs;
        state.counters["second_line_ms"] = secondCost.wallMs;
        state.counters["second_line_cpu_ms"] = secondCost.cpuMs;
    }
}
BENCHMARK(BM_FirstFallbackLine)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
