// Two terminal views side by side in one window, as two tiles: the one with the keyboard streams
// coloured lines from a child without pause (or idles, the control), the other is given one line
// at a time. How long after its line the background view is drawn (its paint event on the CPU
// path, its GL paint on the GL one), at the window's size in device pixels and the display scale
// of the process (QT_SCALE_FACTOR; run it at 1, 1.5 and 2). A background view not drawn within
// 3 s counts as never drawn.
//
// Counters: drawn_after_p50_ms, drawn_after_max_ms, never_drawn (of kLines), frames_waited_max
// (the streaming view's frames from a line given to its drawing), focused_frames (the streaming
// view's frames while the lines were given), scale.
#include "ViewFrames.hpp"

#include "terminal/view/LocalProcessTerminalView.hpp"
#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace corvix;

namespace {

constexpr int kLines = 8;
constexpr int kNeverMs = 3000;

// Runs the event loop until `done` holds or `ms` pass; whether it held.
bool runUntil(const std::function<bool()>& done, int ms)
{
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(1);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
}

void BM_BackgroundTileWhileFocusedStreams(benchmark::State& state)
{
    const bool gl = state.range(0) == 1;
    const bool streaming = state.range(3) == 1;
    const double scale = qGuiApp->devicePixelRatio();
    const int width = int(double(state.range(1)) / scale), height = int(double(state.range(2)) / scale);
    std::vector<double> delays, framesWaited;
    int never = 0;
    quint64 focusedFrames = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(width, height);
        if (gl) prepareGpuWindow(window);
        LocalProcessTerminalView focused(QRect(0, 0, width / 2, height), &window);
        LocalProcessTerminalView background(QRect(width / 2, 0, width - width / 2, height), &window);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            state.SkipWithError("the window was never exposed");
            break;
        }
        if (gl) {
            std::optional<GpuError> error = focused.setUseGpu(true);
            if (!error) error = background.setUseGpu(true);
            if (error) {
                state.SkipWithError(("no GL drawing here: " + describe(*error)).c_str());
                break;
            }
            (void)QTest::qWaitForWindowExposed(&window);
        }
        focused.setFocus();
        QElapsedTimer clock;
        clock.start();
        bench::ViewFrames focusedDrawn(focused, clock), backgroundDrawn(background, clock);
        if (streaming) {
            focused.startProcess("/bin/sh",
                                 {"-c", "i=0; while :; do printf '\\033[1;3%dmline %d of coloured agent output, "
                                        "words and more words to fill the row \\033[0m%s\\n' $((i % 7 + 1)) $i "
                                        "'and the rest of it in the default colour'; i=$((i + 1)); done"},
                                 std::nullopt, std::nullopt, std::nullopt);
        }
        // Past the first frames (fonts, shaders) and into the stream.
        runUntil([] { return false; }, 500);
        const quint64 focusedBefore = focusedDrawn.count();
        for (int line = 0; line < kLines; ++line) {
            const double given = backgroundDrawn.now();
            background.feed("line " + std::to_string(line) + " given to the background tile\r\n");
            if (runUntil([&] { return backgroundDrawn.nthFrameAfter(given, 1) >= 0; }, kNeverMs)) {
                const double drawnAt = backgroundDrawn.nthFrameAfter(given, 1);
                delays.push_back(drawnAt - given);
                const auto& times = focusedDrawn.times();
                framesWaited.push_back(double(std::count_if(times.begin(), times.end(),
                                                            [&](double t) { return t > given && t <= drawnAt; })));
            } else {
                ++never;
            }
            runUntil([] { return false; }, 50);
        }
        focusedFrames += focusedDrawn.count() - focusedBefore;
        if (streaming) focused.terminate();
    }
    std::sort(delays.begin(), delays.end());
    state.counters["drawn_after_p50_ms"] = delays.empty() ? -1 : delays[delays.size() / 2];
    state.counters["drawn_after_max_ms"] = delays.empty() ? -1 : delays.back();
    state.counters["never_drawn"] = never;
    // The streaming view's frames from the line given to the background view's frame, that one
    // included: the clock's bound, whatever a frame takes on this machine.
    state.counters["frames_waited_max"] = framesWaited.empty() ? -1 : *std::max_element(framesWaited.begin(), framesWaited.end());
    state.counters["focused_frames"] = double(focusedFrames);
    state.counters["scale"] = scale;
    state.SetLabel(std::string(gl ? "GL" : "CPU") + (streaming ? ", focused streaming" : ", focused idle"));
}
BENCHMARK(BM_BackgroundTileWhileFocusedStreams)
    ->ArgNames({"gl", "width_px", "height_px", "streaming"})
    ->Args({0, 1200, 700, 0})
    ->Args({0, 1200, 700, 1})
    ->Args({0, 1800, 1000, 1})
    ->Args({0, 2400, 1400, 1})
    ->Args({1, 1200, 700, 1})
    ->Args({1, 1900, 1100, 1})
    ->Args({1, 2400, 1400, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
