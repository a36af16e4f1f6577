// The GUI thread's longest wait for a session's lock while the session's parser thread takes a
// 4000x3000 Sixel image of noise (some 2 MB) or a 3000x3000 inline PNG of noise (some 36 MB of
// base64), and while it takes the same number of bytes of plain text; meanwhile the GUI thread
// draws another view, as the frame clock draws every tile. The parser thread takes the output as
// the local process hands it over: a read at a time, a parse slice at a time under the lock.
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/view/LocalProcessTerminalView.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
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

// A PNG of noise, which does not compress: its base64 is some 4/3 of its pixels' bytes.
std::string noiseInlineImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; y++) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; x++) row[x] = random.generate() | 0xff000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "\x1b]1337;File=inline=1:" + png.toBase64().toStdString() + "\x07";
}

std::string plainText(size_t size)
{
    std::string out;
    for (int i = 0; out.size() < size; i++) out += "line " + std::to_string(i) + " of plain output, as a build prints\r\n";
    out.resize(size);
    return out;
}

// Arg 0: the Sixel image; 1: as many bytes of text; 2: the inline image; 3: as many bytes of text.
void BM_GuiLockWaitWhileOutputArrives(benchmark::State& state)
{
    const int arg = int(state.range(0));
    const std::string picture = arg < 2 ? noiseSixel(4000, 3000) : noiseInlineImage(3000, 3000);
    const std::string output = arg % 2 == 0 ? picture : plainText(picture.size());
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
    const std::string what = arg == 0 ? "4000x3000 Sixel, " : arg == 2 ? "3000x3000 inline PNG, " : "text, ";
    state.SetLabel(what + std::to_string(output.size()) + " bytes");
}
BENCHMARK(BM_GuiLockWaitWhileOutputArrives)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
