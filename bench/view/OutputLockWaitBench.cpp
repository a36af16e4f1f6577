// The GUI thread's longest wait for a session's lock while the session's parser thread takes a
// 4000x3000 Sixel image of noise (some 2 MB), and while it takes the same number of bytes of plain
// text; meanwhile the GUI thread draws another view, as the frame clock draws every tile. The
// parser thread takes the output as the local process hands it over: a read at a time, a parse
// slice at a time under the lock.
#include "terminal/render/PictureWorker.hpp"
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/view/LocalProcessTerminalView.hpp"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace {

using corvix::LocalProcessTerminalView;
using corvix::OutputFlow;
using corvix::TerminalView;

// Every pixel set in one colour, each column of each six-row band a random sixel: no repeats.
std::string noiseSixel(int width, int height)
{
    QRandomGenerator random(7);
    std::string out = "\x1bPq\"1;1;" + std::to_string(width) + ";" + std::to_string(height) + "#1;2;90;20;20";
    for (int band = 0; band < height / 6; band++) {
        out += "#1";
        for (int x = 0; x < width; x++) out += char('?' + 1 + random.bounded(63));
        out += '-';
    }
    return out + "\x1b\\";
}

std::string plainText(size_t size)
{
    std::string out;
    for (int i = 0; out.size() < size; i++) out += "line " + std::to_string(i) + " of plain output, as a build prints\r\n";
    out.resize(size);
    return out;
}

// Arg 0: the Sixel image; 1: as many bytes of text.
void BM_GuiLockWaitWhileOutputArrives(benchmark::State& state)
{
    const std::string sixel = noiseSixel(4000, 3000);
    const std::string output = state.range(0) == 0 ? sixel : plainText(sixel.size());
    double longestMs = 0;
    int64_t otherFrames = 0;
    for (auto _ : state) {
        LocalProcessTerminalView focused{QRect(0, 0, 1000, 700)};
        TerminalView other{QRect(0, 0, 1000, 700), QFont(QStringLiteral("DejaVu Sans Mono"), 10)};
        other.feed(plainText(8000));
        std::atomic<bool> done{false};
        // The process's delivery: a read's worth at a time, what a slice left handed over again.
        std::thread delivery([&] {
            std::string_view rest = output;
            while (!rest.empty()) {
                const std::string_view chunk = rest.substr(0, OutputFlow::kReadSize);
                rest.remove_prefix(focused.session().takeData(
                    {reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()}));
            }
            done = true;
        });
        while (!done) {
            const auto start = std::chrono::steady_clock::now();
            {
                const auto held = focused.session().lock();
            }
            longestMs = std::max(
                longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            {
                const auto held = other.session().lock();
                benchmark::DoNotOptimize(other.frameBuilder().frame(other.rect(), other.frameViewport()));
            }
            otherFrames++;
            // The calls the parser leaves for the GUI thread, which it waits for past their bound.
            QCoreApplication::processEvents();
        }
        delivery.join();
        corvix::PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
    }
    state.counters["longest_wait_ms"] = longestMs;
    state.counters["other_frames"] = double(otherFrames) / double(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "4000x3000 Sixel, " + std::to_string(sixel.size()) + " bytes"
                                       : std::to_string(output.size()) + " bytes of text");
}
BENCHMARK(BM_GuiLockWaitWhileOutputArrives)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
