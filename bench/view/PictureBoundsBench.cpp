// The process's picture bounds with real children, nine tiles of one window drawn by the frame
// clock as the application draws them:
// - each child prints a 10,000 x 9,996 Sixel of repeat counts (some 28 KB) again and again;
// - each child stores twenty 2000 x 2000 RGBA Kitty images (compressed, a few kilobytes each sent)
//   and then shows the last one;
// - each child shows twenty such images, each as it is sent (`a=T`, four cells by two);
// - one child of the nine loops a 1 x 6 Sixel whose text is 60 MiB (the others sleep).
// Reports the process's peak resident memory over the run (from the tiles' start), its resident
// memory at the end, the most the picture store held, and how many tiles show their picture
// (their grab has its colour);
// - each child prints every kind of picture in turn, again and again (an OSC 1337 noise PNG, a
//   Kitty PNG stored and placed cropped, Kitty raw RGBA, the large Sixel): the peak resident
//   memory, the GUI thread's longest stall (the longest gap of a 2 ms timer) and how long
//   closing a tile takes while its parser decodes the Sixel.
// Each also reports the GUI thread's longest wait for a call posted to it every 5 ms from another
// thread (what any event of the window waits behind), the longest any tile's session saw the GUI
// thread wait for its lock, and how long letting go of every tile takes, their teardown included
// (quitting).
#include "terminal/graphics/Base64.hpp"
#include "terminal/pictures/PictureStore.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/view/LocalProcessTerminalView.hpp"
#include "bench/view/NineTiles.hpp"
#include "tests/support/ProcessMemory.hpp"
#include "tests/terminal/view/TestImages.hpp"

#include <QCoreApplication>
#include <QTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using corvix::LocalProcessTerminalView;
using corvix::PictureStore;

const QColor kSixelColour(51, 102, 204);
const QColor kKittyColour(30, 160, 60);

std::string largeSixel()
{
    std::string sixel = "\x1bPq\"1;1;10000;9996#1;2;20;40;80#2;2;20;40;80";
    for (int band = 0; band < 1666; band++) sixel += "#1!5000~#2!5000~-";
    return sixel + "\x1b\\\r\n";
}

// A call posted to the GUI thread every 5 ms from a thread of its own: the longest any waited.
class PostedCallWatch {
public:
    PostedCallWatch()
        : thread_([this] {
              while (!stop_) {
                  const uint64_t posted = corvix::steadyNanoseconds();
                  QMetaObject::invokeMethod(
                      QCoreApplication::instance(),
                      [longest = longest_, posted] {
                          const uint64_t waited = corvix::steadyNanoseconds() - posted;
                          if (waited > *longest) *longest = waited;
                      },
                      Qt::QueuedConnection);
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~PostedCallWatch()
    {
        stop_ = true;
        thread_.join();
    }
    // The GUI thread's.
    double longestMs() const { return double(*longest_) / 1e6; }
    void restart() { *longest_ = 0; }

private:
    // Read and written on the GUI thread alone; shared with the calls still on their way.
    std::shared_ptr<uint64_t> longest_ = std::make_shared<uint64_t>(0);
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double longestLockWaitMs(const std::vector<std::unique_ptr<LocalProcessTerminalView>>& tiles)
{
    uint64_t longest = 0;
    for (const auto& tile : tiles)
        if (tile) longest = std::max(longest, tile->session().longestGuiWaitNs());
    return double(longest) / 1e6;
}

// Lets go of every tile as quitting does, and counts how long until their sessions are torn down.
double quitMs(std::vector<std::unique_ptr<LocalProcessTerminalView>>& tiles)
{
    QElapsedTimer quitting;
    quitting.start();
    tiles.clear();
    corvix::LocalProcessSession::finishTeardowns();
    return double(quitting.nsecsElapsed()) / 1e6;
}

// Twenty images stored (`a=t`) and the last one shown, or each shown as it comes (`a=T`).
std::string kittyImages(bool eachShown = false)
{
    const char pixel[4] = {char(kKittyColour.red()), char(kKittyColour.green()), char(kKittyColour.blue()), char(255)};
    QByteArray pixels;
    pixels.reserve(2000 * 2000 * 4);
    for (int p = 0; p < 2000 * 2000; p++) pixels.append(pixel, 4);
    // qCompress's zlib stream follows four bytes of length.
    const QByteArray compressed = qCompress(pixels, 9).mid(4);
    const std::string payload =
        corvix::Base64::encode(std::span(reinterpret_cast<const uint8_t*>(compressed.constData()), size_t(compressed.size())));
    std::string out;
    for (int id = 1; id <= 20; id++)
        out += std::string(eachShown ? "\x1b_Ga=T,c=4,r=2," : "\x1b_Ga=t,") + "f=32,s=2000,v=2000,o=z,q=2,i=" +
               std::to_string(id) + ";" + payload + "\x1b\\";
    return eachShown ? out : out + "\x1b_Ga=p,q=2,i=20\x1b\\";
}

// Nine tiles, the first `busy` of which run `command` (a shell's) for `seconds` and the others
// sleep, drawn meanwhile.
void runTiles(benchmark::State& state, const std::string& command, int seconds, const QColor& colour, int busy = 9)
{
    for (auto _ : state) {
        QWidget window;
        std::vector<std::unique_ptr<LocalProcessTerminalView>> tiles = showNineTiles(window);
        // The peak counted from here.
        std::ofstream("/proc/self/clear_refs") << "5";
        for (int t = 0; t < int(tiles.size()); t++)
            tiles[t]->startProcess("/bin/sh", {"-c", t < busy ? command : "exec sleep 60"}, std::nullopt, std::nullopt,
                                   std::nullopt);
        PostedCallWatch watch;
        int64_t mostHeld = 0;
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < seconds * 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            mostHeld = std::max(mostHeld, PictureStore::shared().stats().totalBytes);
        }
        state.counters["longest_posted_call_wait_ms"] = watch.longestMs();
        state.counters["longest_lock_wait_ms"] = longestLockWaitMs(tiles);
        for (auto& tile : tiles) tile->terminate();
        corvix::PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
        int showing = 0;
        for (auto& tile : tiles) {
            tile->update();
            QCoreApplication::processEvents();
            corvix::PictureWorker::waitForWorkers();
            QCoreApplication::processEvents();
            const QImage shot = tile->grab().toImage().convertToFormat(QImage::Format_RGB32);
            bool shows = false;
            for (int y = 0; y < shot.height() && !shows; y += 4)
                for (int x = 0; x < shot.width() && !shows; x += 4) shows = shot.pixelColor(x, y) == colour;
            showing += shows ? 1 : 0;
        }
        state.counters["peak_rss_mib"] = processMiB("VmHWM");
        state.counters["end_rss_mib"] = processMiB("VmRSS");
        state.counters["picture_memory_mib"] = double(mostHeld) / (1 << 20);
        state.counters["tiles_showing_picture"] = showing;
        state.counters["quit_ms"] = quitMs(tiles);
        corvix::PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
    }
}

void BM_NineTilesLoopingALargeSixel(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("sixel.txt")).toStdString();
    std::ofstream(path, std::ios::binary) << largeSixel();
    runTiles(state, "while :; do cat '" + path + "'; done", 20, kSixelColour);
}
BENCHMARK(BM_NineTilesLoopingALargeSixel)->Unit(benchmark::kSecond)->Iterations(1);

// One tile looping a 1 x 6 Sixel whose text is 60 MiB of colour definitions that draw nothing new:
// what it keeps to draw each again is its pixels, not its text.
void BM_OneTileLoopingASmallSixelOfLongText(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("sixel.txt")).toStdString();
    {
        std::ofstream out(path, std::ios::binary);
        out << "\x1bPq\"1;1;1;6";
        std::string definitions;
        for (int d = 0; d < 4096; d++) definitions += "#1;2;20;40;80";
        for (int64_t written = 0; written < (int64_t{60} << 20); written += int64_t(definitions.size())) out << definitions;
        out << "#1~\x1b\\\r\n";
    }
    runTiles(state, "while :; do cat '" + path + "'; done", 20, kSixelColour, 1);
}
BENCHMARK(BM_OneTileLoopingASmallSixelOfLongText)->Unit(benchmark::kSecond)->Iterations(1);

void BM_NineTilesStoringKittyImages(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("kitty.txt")).toStdString();
    std::ofstream(path, std::ios::binary) << kittyImages();
    runTiles(state, "cat '" + path + "'; exec sleep 60", 15, kKittyColour);
}
BENCHMARK(BM_NineTilesStoringKittyImages)->Unit(benchmark::kSecond)->Iterations(1);

void BM_NineTilesShowingKittyImages(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("kitty.txt")).toStdString();
    std::ofstream(path, std::ios::binary) << kittyImages(true);
    runTiles(state, "cat '" + path + "'; exec sleep 60", 15, kKittyColour);
}
BENCHMARK(BM_NineTilesShowingKittyImages)->Unit(benchmark::kSecond)->Iterations(1);

std::string everyKind()
{
    const std::string encoded = corvix::testing::pngBase64(corvix::testing::noise(1500, 1500, 5));
    std::string out = "\x1b]1337;File=inline=1;width=30:" + encoded + "\x07\r\n";
    out += "\x1b_Ga=t,f=100,i=4,q=2;" + encoded + "\x1b\\\x1b_Ga=p,i=4,c=20,r=6,q=2,x=300,y=300,w=900,h=900\x1b\\\r\n";
    const std::string kitty = kittyImages();
    out += kitty.substr(0, kitty.find("\x1b\\") + 2) + "\x1b_Ga=p,q=2,i=1,c=20,r=6\x1b\\\r\n";
    return out + largeSixel();
}

void BM_NineTilesStreamingEveryKindOfPicture(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("every.txt")).toStdString();
    std::ofstream(path, std::ios::binary) << everyKind();
    for (auto _ : state) {
        QWidget window;
        std::vector<std::unique_ptr<LocalProcessTerminalView>> tiles = showNineTiles(window);
        std::ofstream("/proc/self/clear_refs") << "5";
        for (auto& tile : tiles)
            tile->startProcess("/bin/sh", {"-c", "while :; do cat '" + path + "'; done"}, std::nullopt, std::nullopt,
                               std::nullopt);
        QElapsedTimer sinceTick;
        qint64 longestStallNs = 0;
        QTimer ticks;
        ticks.setInterval(2);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestStallNs = std::max(longestStallNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        // The tiles' start is not what is measured.
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        sinceTick.start();
        ticks.start();
        while (run.elapsed() < 23'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ticks.stop();
        PostedCallWatch watch;
        QTest::qWait(200);
        watch.restart();
        // Closing a tile whatever its parser is doing, the Sixel's decode likely among it.
        QElapsedTimer closing;
        closing.start();
        tiles.front().reset();
        const double closeMs = double(closing.nsecsElapsed()) / 1e6;
        // The calls posted around the close, the window's others reflowing meanwhile.
        while (closing.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        state.counters["close_posted_call_wait_ms"] = watch.longestMs();
        state.counters["longest_lock_wait_ms"] = longestLockWaitMs(tiles);
        state.counters["peak_rss_mib"] = processMiB("VmHWM");
        state.counters["longest_gui_stall_ms"] = double(longestStallNs) / 1e6;
        state.counters["close_tile_ms"] = closeMs;
        state.counters["picture_memory_mib"] = double(PictureStore::shared().stats().totalBytes) / (1 << 20);
        state.counters["quit_ms"] = quitMs(tiles);
        corvix::PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_NineTilesStreamingEveryKindOfPicture)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
