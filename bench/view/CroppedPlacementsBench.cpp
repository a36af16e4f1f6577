// A large stored picture shown in parts: one tile of nine, its child printing an 8000x8000 PNG
// stored once (Kitty "a=t", about 0.3 MB) and forty placements each cropping a part of it, the
// other eight printing a line every 20 ms, all drawn by the frame clock as the application draws
// them. Reports the GUI thread's longest stall (the longest gap of a 2 ms timer) until every
// placement shows its picture, how long that took, how often the whole picture was decoded, and
// the process's peak resident memory. Once with the picture's tile holding the keyboard, once not,
// and for comparison the same tiles for ten seconds without the picture (the machine's own stalls).
#include "terminal/graphics/Base64.hpp"
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/pictures/WholePicture.hpp"
#include "terminal/view/LocalProcessTerminalView.hpp"
#include "bench/view/NineTiles.hpp"
#include "tests/support/ProcessMemory.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using corvix::LocalProcessTerminalView;

constexpr int kSide = 8000;
constexpr int kPlacements = 40;

// The store and the forty cropping placements, as the child prints them.
std::string storedAndCropped()
{
    QImage image(kSide, kSide, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < kSide; y += 500)
        for (int x = 0; x < kSide; x += 500) painter.fillRect(x, y, 500, 500, QColor::fromHsv((x + y) / 50 % 360, 200, 220));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    std::string out = "\x1b_Ga=t,f=100,i=7,q=2;" +
                      corvix::Base64::encode(std::span(reinterpret_cast<const uint8_t*>(png.constData()), size_t(png.size()))) +
                      "\x1b\\";
    for (int p = 0; p < kPlacements; p++) {
        out += "\x1b_Ga=p,i=7,c=8,r=4,q=2,x=" + std::to_string(p * 190) + ",y=" + std::to_string(p * 170) +
               ",w=1000,h=1000\x1b\\\r\n";
    }
    return out;
}

// Placements on the tile's lines whose picture has arrived.
int shownPlacements(LocalProcessTerminalView& tile)
{
    const auto held = tile.session().lock();
    corvix::Buffer& buffer = tile.getTerminal().buffer();
    int shown = 0;
    for (int row = 0; row < buffer.lines().count(); row++) {
        const auto& images = buffer.lines()[row].images();
        if (!images) continue;
        for (const auto& image : *images) {
            const auto* strip = dynamic_cast<const corvix::AppleImage*>(image.get());
            if (strip && strip->stripIndex() == 0 && strip->picture()) shown++;
        }
    }
    return shown;
}

void BM_CroppedPlacementsOfAStoredPicture(benchmark::State& state)
{
    const bool keyboard = state.range(0) != 0;
    const bool withPicture = state.range(0) >= 0;
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("cropped.txt")).toStdString();
    std::ofstream(path, std::ios::binary) << storedAndCropped();

    for (auto _ : state) {
        QWidget window;
        std::vector<std::unique_ptr<LocalProcessTerminalView>> tiles = showNineTiles(window);
        LocalProcessTerminalView& pictures = *tiles.front();
        if (keyboard) pictures.setFocus(); else tiles.back()->setFocus();
        for (size_t t = 1; t < tiles.size(); t++)
            tiles[t]->startProcess("/bin/sh", {"-c", "while :; do date +%s%N; sleep 0.02; done"}, std::nullopt,
                                   std::nullopt, std::nullopt);
        // The tiles' first frames and their shells' start are not what is measured.
        QElapsedTimer warmUp;
        warmUp.start();
        while (warmUp.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::ofstream("/proc/self/clear_refs") << "5";
        const uint64_t decodesBefore = corvix::WholePicture::decodesInAll();

        QElapsedTimer sinceTick;
        qint64 longestStallNs = 0;
        QTimer ticks;
        ticks.setInterval(2);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestStallNs = std::max(longestStallNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        QElapsedTimer run;
        run.start();
        sinceTick.start();
        ticks.start();
        pictures.startProcess("/bin/sh", {"-c", (withPicture ? "cat '" + path + "'; " : std::string()) + "sleep 1000"},
                              std::nullopt, std::nullopt, std::nullopt);
        int shown = 0;
        while (withPicture ? run.elapsed() < 180'000 && (shown = shownPlacements(pictures)) < kPlacements
                           : run.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ticks.stop();
        state.counters["all_shown_s"] = double(run.elapsed()) / 1000;
        state.counters["placements_shown"] = shown;
        state.counters["longest_gui_stall_ms"] = double(longestStallNs) / 1e6;
        state.counters["whole_decodes"] = double(corvix::WholePicture::decodesInAll() - decodesBefore);
        state.counters["peak_rss_mib"] = processMiB("VmHWM");
        for (auto& tile : tiles) tile->terminate();
        tiles.clear();
        corvix::PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_CroppedPlacementsOfAStoredPicture)->Arg(1)->Arg(0)->Arg(-1)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

namespace {

// A 900x700 noise PNG (OSC 1337, about 2.9 MB of base64) with a line of text after it, printed by
// a tile's child: how long after the text shows the picture's pixels arrive (0: in the same state
// of the terminal), and what decoding such a picture costs on this thread.
void BM_LargePictureAndTheTextAfterIt(benchmark::State& state)
{
    QImage image(900, 700, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); y++) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); x++) line[x] = (uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u)) | 0xFF000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QElapsedTimer decoding;
    decoding.start();
    const QImage decoded = QImage::fromData(png);
    const double decodeMs = double(decoding.nsecsElapsed()) / 1e6;
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("picture.txt")).toStdString();
    std::ofstream(path, std::ios::binary)
        << "\x1b]1337;File=inline=1:" +
               corvix::Base64::encode(std::span(reinterpret_cast<const uint8_t*>(png.constData()), size_t(png.size()))) +
               "\x07" "after\r\n";

    std::vector<double> lateMs;
    for (auto _ : state) {
        for (int round = 0; round < 5; round++) {
            LocalProcessTerminalView tile(QRect(0, 0, 1000, 800));
            tile.show();
            (void)QTest::qWaitForWindowExposed(&tile);
            tile.startProcess("/bin/sh", {"-c", "cat '" + path + "'; sleep 1000"}, std::nullopt, std::nullopt, std::nullopt);
            QElapsedTimer run;
            run.start();
            std::optional<qint64> textShownNs;
            bool pictureShown = false;
            while (run.elapsed() < 20'000 && !pictureShown) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                const auto held = tile.session().lock();
                corvix::Buffer& buffer = tile.getTerminal().buffer();
                for (int row = 0; row < buffer.lines().count(); row++) {
                    if (!textShownNs && buffer.lines()[row].translateToString(true) == "after") textShownNs = run.nsecsElapsed();
                    const auto& images = buffer.lines()[row].images();
                    if (images && !images->empty())
                        pictureShown = pictureShown ||
                                       dynamic_cast<const corvix::AppleImage*>(images->front().get())->picture() != nullptr;
                }
                if (pictureShown && !textShownNs) textShownNs = run.nsecsElapsed();
            }
            lateMs.push_back(textShownNs ? double(run.nsecsElapsed() - *textShownNs) / 1e6 : -1);
            tile.terminate();
        }
        corvix::PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
    }
    std::sort(lateMs.begin(), lateMs.end());
    state.counters["picture_after_text_p50_ms"] = lateMs[lateMs.size() / 2];
    state.counters["picture_after_text_max_ms"] = lateMs.back();
    state.counters["decode_ms"] = decodeMs;
    benchmark::DoNotOptimize(decoded.width());
}
BENCHMARK(BM_LargePictureAndTheTextAfterIt)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
