// Memory while pictures stream: eight tiles of one window whose children print a 3000x3000 noise
// PNG (OSC 1337, some 36 MB of base64) again and again for 30 seconds, a ninth showing a small
// picture and nothing else, all drawn by the frame clock as the application draws them. Reports
// the process's peak resident memory over the run, the most the picture store held, and whether
// the idle tile still shows its picture at the end.
#include "terminal/graphics/Base64.hpp"
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/PictureStore.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/view/LocalProcessTerminalView.hpp"
#include "bench/view/NineTiles.hpp"
#include "tests/support/ProcessMemory.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using corvix::LocalProcessTerminalView;
using corvix::PictureStore;

std::string inlinePicture(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return "\x1b]1337;File=inline=1:" +
           corvix::Base64::encode(std::span(reinterpret_cast<const uint8_t*>(png.constData()), size_t(png.size()))) +
           "\x07\r\n";
}

QImage noise(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < side; y++) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < side; x++) line[x] = random.generate() | 0xFF000000u;
    }
    return image;
}

void BM_EightTilesStreamingPictures(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString picturePath = dir.filePath(QStringLiteral("noise.txt"));
    std::ofstream(picturePath.toStdString(), std::ios::binary) << inlinePicture(noise(3000));
    QImage small(120, 60, QImage::Format_RGB32);
    small.fill(QColor(200, 30, 30));

    for (auto _ : state) {
        QWidget window;
        std::vector<std::unique_ptr<LocalProcessTerminalView>> tiles = showNineTiles(window);
        LocalProcessTerminalView& idle = *tiles.back();
        idle.feed(inlinePicture(small));
        // The peak counted from here.
        std::ofstream("/proc/self/clear_refs") << "5";
        for (int t = 0; t < 8; t++)
            tiles[size_t(t)]->startProcess("/bin/sh", {"-c", "while :; do cat '" + picturePath.toStdString() + "'; done"},
                                           std::nullopt, std::nullopt, std::nullopt);
        int64_t mostHeld = 0;
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < 30'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            mostHeld = std::max(mostHeld, PictureStore::shared().stats().totalBytes);
        }
        for (int t = 0; t < 8; t++) tiles[size_t(t)]->terminate();
        idle.update();
        QCoreApplication::processEvents();
        bool idleShows = false;
        {
            auto& terminal = idle.getTerminal();
            const auto held = idle.session().lock();
            const auto& images = terminal.buffer().lines()[0].images();
            const auto* strip = images ? dynamic_cast<const corvix::AppleImage*>(images->front().get()) : nullptr;
            idleShows = strip && strip->picture() && PictureStore::shared().encoded(strip->stripPicture()->serial());
        }
        state.counters["peak_rss_mib"] = processMiB("VmHWM");
        state.counters["end_rss_mib"] = processMiB("VmRSS");
        state.counters["picture_memory_mib"] = double(mostHeld) / (1 << 20);
        state.counters["idle_tile_shows_picture"] = idleShows ? 1 : 0;
        tiles.clear();
        corvix::PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_EightTilesStreamingPictures)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
