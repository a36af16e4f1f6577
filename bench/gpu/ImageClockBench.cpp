// A program shows a large picture and keeps a clock line below it up to date: an 8000x8000 Kitty
// image (stored beforehand) shown through 20x20 Unicode placeholder cells, or one 4000x4000 PNG
// sent inline (OSC 1337). The picture arrives in chunks between frames, as a child's output does
// (delivery slices of 256 KiB); the clock changes every 100 ms; frames are drawn one after
// another, the whole view each time, on the CPU path (QPainter) or through OpenGL (llvmpipe
// under xvfb-run).
// Every stretch of work on the GUI thread is timed: a chunk fed, the events handled between
// frames (where pictures converted off the GUI thread come back), a frame drawn.
//   fps             frames drawn per second of wall time over the run (the GL path waits one
//                   refresh interval before each frame, as Qt would make it);
//   worst_gui_ms    the longest of those stretches: the longest the GUI thread was unavailable;
//                   worst_feed_ms, worst_events_ms and worst_frame_ms by kind;
//   frames          frames drawn in the run;
//   picture_ms      from the picture's last byte to the first frame showing it (-1: never);
//   transfer_worst_ms  (Kitty) the longest chunk of the image's transfer before the run: the
//                   engine's own work on the payload, not the picture's conversion.
// Bounds: fps >= 20 and worst_gui_ms <= 50 on both paths.
#include "terminal/view/TerminalView.hpp"

#include "terminal/graphics/Base64.hpp"
#include "terminal/view/gpu/OpenGlDevice.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace corvix;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRunSeconds = 10;
constexpr int kWarmUpFrames = 60;
constexpr size_t kChunkBytes = 256 * 1024;
constexpr auto kClockPeriod = std::chrono::milliseconds(100);
// The screen row of the clock line, below either picture.
constexpr int kClockRow = 23;

enum class Picture { kittyPlaceholders, inlinePng };

// A smooth picture of `side` x `side` as a PNG: compact to send, every pixel still to decode.
std::vector<uint8_t> gradientPng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; y++) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; x++) line[x] = qRgb(x * 255 / side, y * 255 / side, 128);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 50);
    return {png.begin(), png.end()};
}

// The Kitty image: 8000x8000 RGBA (PNGs that large are past what Qt decodes), zlib-compressed,
// sent and stored as the protocol's 4096-byte chunks. Its transfer is not part of the timed run.
std::string kittyTransfer()
{
    constexpr int side = 8000;
    QByteArray rgba(qsizetype(side) * side * 4, Qt::Uninitialized);
    auto* pixel = reinterpret_cast<uint8_t*>(rgba.data());
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++, pixel += 4) {
            pixel[0] = uint8_t(x * 255 / side);
            pixel[1] = uint8_t(y * 255 / side);
            pixel[2] = 128;
            pixel[3] = 255;
        }
    }
    // qCompress puts the length before the zlib stream.
    const QByteArray compressed = qCompress(rgba, 6).mid(4);
    const std::string data =
        Base64::encode(std::span(reinterpret_cast<const uint8_t*>(compressed.data()), size_t(compressed.size())));
    std::string out;
    for (size_t at = 0; at < data.size(); at += 4096) {
        const bool last = at + 4096 >= data.size();
        out += at == 0 ? "\x1b_Ga=t,f=32,o=z,s=8000,v=8000,i=7,q=2," : "\x1b_G";
        out += last ? "m=0;" : "m=1;";
        out.append(data, at, 4096);
        out += "\x1b\\";
    }
    return out;
}

// The stored image shown by a virtual placement of 20x20 cells, then the placeholder cells: the
// first of each row names its row and column 0, the rest follow on.
std::string kittyOutput()
{
    std::string out = "\x1b_Ga=p,U=1,i=7,c=20,r=20,q=2\x1b\\";
    const char* rows[] = {"\xcc\x85", "\xcc\x8d", "\xcc\x8e", "\xcc\x90", "\xcc\x92", "\xcc\xbd", "\xcc\xbe",
                          "\xcc\xbf", "\xcd\x86", "\xcd\x8a", "\xcd\x8b", "\xcd\x8c", "\xcd\x90", "\xcd\x91",
                          "\xcd\x92", "\xcd\x97", "\xcd\x9b", "\xcd\xa3", "\xcd\xa4", "\xcd\xa5"};
    out += "\x1b[38;5;7m";
    for (int r = 0; r < 20; r++) {
        out += "\x1b[" + std::to_string(r + 2) + ";1H\xf4\x8e\xbb\xae" + rows[r] + "\xcc\x85";
        for (int c = 1; c < 20; c++) out += "\xf4\x8e\xbb\xae";
    }
    return out + "\x1b[0m";
}

std::string inlineOutput()
{
    return "\x1b[2;1H\x1b]1337;File=inline=1;width=20;height=10:" + Base64::encode(gradientPng(4000)) + "\x07";
}

const std::string& output(Picture picture)
{
    static const std::string kitty = kittyOutput();
    static const std::string inlined = inlineOutput();
    return picture == Picture::kittyPlaceholders ? kitty : inlined;
}

// The view as a window of its own, drawing through GL if `gl`; the reason when it cannot be.
std::optional<std::string> show(TerminalView& view, bool gl)
{
    if (gl) {
        if (const GpuDeviceProbe probe = probeSystemGpuDevice(); !probe.device)
            return "no OpenGL 3.3 core context: " + probe.refusal;
    }
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return "the view's window was never exposed";
    if (gl) {
        if (const std::optional<GpuError> error = view.setUseGpu(true))
            return "the view cannot draw through OpenGL: " + describe(*error);
        if (!QTest::qWaitForWindowExposed(&view)) return "the window was not shown again after the switch";
    }
    return std::nullopt;
}

// Whether a frame of the whole view shows a picture.
bool showsPicture(TerminalView& view)
{
    const RenderFrame frame = view.frameBuilder().frame(view.rect(), view.frameViewport());
    for (const RenderRow& row : frame.rows) {
        for (const auto* list : {&row.placeholders, &row.otherImages})
            for (const RenderImage& image : *list)
                if (image.picture) return true;
    }
    return false;
}

// Arg 0: 0 CPU, 1 GL; arg 1: the picture.
void BM_ClockBesideLargePicture(benchmark::State& state)
{
    const bool gl = state.range(0) == 1;
    const Picture picture = Picture(state.range(1));
    const std::string& bytes = output(picture);
    TerminalView view{QRect(0, 0, 720, 440), QFont(QStringLiteral("DejaVu Sans Mono"), 10)};
    if (const std::optional<std::string> refusal = show(view, gl)) {
        state.SkipWithError(refusal->c_str());
        return;
    }
    GpuSurface* surface = gl ? view.findChild<GpuSurface*>() : nullptr;
    const auto refreshInterval =
        std::chrono::microseconds(int(1e6 / std::max(1.0, view.screen()->refreshRate())) + 1000);

    // The longest stretch of each kind: output fed (the picture's chunks, the clock), events
    // handled, frames drawn.
    double worstFeedMs = 0, worstEventsMs = 0, worstFrameMs = 0;
    const auto timed = [&](double& worst, const auto& work) {
        const auto t0 = Clock::now();
        work();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    };
    int64_t frames = 0;
    const auto frame = [&] {
        if (gl) {
            view.updateDisplay(false);
            surface->repaint();
            surface->makeCurrent();
            QOpenGLContext::currentContext()->functions()->glFinish();
            surface->doneCurrent();
        } else {
            view.repaint();
        }
        frames++;
    };

    // A dashboard that has been drawing for a while: llvmpipe has compiled its shader variants,
    // the picture's among them (a small picture shown meanwhile, then reset away).
    view.feed("\x1b[2;1H\x1bPq#1;2;100;0;0#1!16~\x1b\\");
    for (int i = 0; i < kWarmUpFrames; i++) {
        QCoreApplication::processEvents();
        if (gl) std::this_thread::sleep_for(refreshInterval);
        frame();
    }
    view.feed("\x1b" "c");
    frames = 0;

    // The Kitty image is stored before the run; the longest stretch its transfer took is told apart.
    double transferWorstMs = 0;
    if (picture == Picture::kittyPlaceholders) {
        static const std::string transfer = kittyTransfer();
        for (std::string_view rest = transfer; !rest.empty();) {
            const std::string_view chunk = rest.substr(0, kChunkBytes);
            const auto t0 = Clock::now();
            rest.remove_prefix(view.session().feedSlice([&] { view.feed(chunk); }, chunk.size()));
            transferWorstMs =
                std::max(transferWorstMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        if (!view.getTerminal().kittyGraphicsState().imagesById.contains(7)) {
            state.SkipWithError("the Kitty image was not stored");
            return;
        }
    }

    double wallSeconds = 0;
    // From the picture's last byte to the first frame that shows it; the probe's own frames are
    // left out of the run's time.
    std::optional<double> pictureMs;
    for (auto _ : state) {
        std::string_view rest = bytes;
        const auto start = Clock::now();
        auto nextClock = start;
        std::optional<Clock::time_point> fed;
        Clock::duration probing{};
        while (Clock::now() - start < std::chrono::duration<double>(kRunSeconds)) {
            if (!rest.empty()) {
                timed(worstFeedMs, [&] {
                    const std::string_view chunk = rest.substr(0, kChunkBytes);
                    rest.remove_prefix(view.session().feedSlice([&] { view.feed(chunk); }, chunk.size()));
                    // A large picture the slice ended with is decoded now, the lock given back.
                    view.session().placeTakenPicture([&] { return view.session().lock(); }, {});
                });
            }
            if (Clock::now() >= nextClock) {
                nextClock += kClockPeriod;
                timed(worstFeedMs, [&] {
                    view.feed("\x1b[" + std::to_string(kClockRow) + ";1Hclock " +
                              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()) +
                              "\x1b[K");
                });
            }
            timed(worstEventsMs, [] { QCoreApplication::processEvents(); });
            if (gl) std::this_thread::sleep_for(refreshInterval);
            timed(worstFrameMs, frame);
            if (rest.empty() && !fed) fed = Clock::now();
            if (fed && !pictureMs) {
                const auto t0 = Clock::now();
                if (showsPicture(view)) pictureMs = std::chrono::duration<double, std::milli>(t0 - *fed).count();
                probing += Clock::now() - t0;
            }
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start - probing).count();
        wallSeconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["fps"] = double(frames) / wallSeconds;
    state.counters["worst_gui_ms"] = std::max({worstFeedMs, worstEventsMs, worstFrameMs});
    state.counters["worst_feed_ms"] = worstFeedMs;
    state.counters["worst_events_ms"] = worstEventsMs;
    state.counters["worst_frame_ms"] = worstFrameMs;
    state.counters["frames"] = double(frames);
    state.counters["picture_ms"] = pictureMs.value_or(-1);
    if (picture == Picture::kittyPlaceholders) state.counters["transfer_worst_ms"] = transferWorstMs;
    state.SetLabel(std::string(gl ? "GL" : "CPU") + ", " +
                   (picture == Picture::kittyPlaceholders ? "8000x8000 Kitty image in 20x20 placeholder cells"
                                                          : "4000x4000 PNG inline"));
    if (gl) view.setUseGpu(false);
}
BENCHMARK(BM_ClockBesideLargePicture)
    ->ArgsProduct({{0, 1}, {int(Picture::kittyPlaceholders), int(Picture::inlinePng)}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace
