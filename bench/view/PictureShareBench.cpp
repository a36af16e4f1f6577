// Pictures under pressure in nine tiles: strings of padded pictures looping with little disk and a
// runtime folder kept in memory (what the files, the runtime folder and the anonymous memory
// hold); and one tile printing forty large compressed Kitty images while the others place
// pictures (how long theirs take to be drawn); and one tile printing a small picture with 150 MB of
// metadata (how long until it is drawn). The run's length comes from
// BRISVANE_BENCH_SECONDS (30 s by default).
#include "bench/view/NineTiles.hpp"
#include "terminal/engine/ProcessFile.hpp"
#include "terminal/graphics/Base64.hpp"
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/PictureStore.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/screen/Log.hpp"
#include "terminal/view/LocalProcessTerminalView.hpp"
#include "tests/support/ProcessMemory.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/vfs.h>

namespace {

using corvix::LocalProcessTerminalView;
using corvix::PictureStore;

// Reads BRISVANE_BENCH_SECONDS as whole seconds: unset gives 30, and anything atoi reads as zero
// or less gives 1, so "abc" or "-3" runs one second and "5" runs five.
int runSeconds()
{
    const char* seconds = std::getenv("BRISVANE_BENCH_SECONDS");
    return seconds ? std::max(1, std::atoi(seconds)) : 30;
}

// Both benchmarks build their OSC 1337 and Kitty payloads from byte vectors, so this takes a
// vector rather than a span.
std::string base64(const std::vector<uint8_t>& bytes) { return corvix::Base64::encode(bytes); }

// Encodes the image as PNG into a QByteArray through a write-only QBuffer, then copies those bytes
// into a vector.
std::vector<uint8_t> png(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {out.begin(), out.end()};
}

// A 64x64 PNG padded with text chunks to about `bytes`.
std::vector<uint8_t> paddedPng(size_t bytes)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 60));
    std::vector<uint8_t> out = png(image);
    std::vector<uint8_t> padding;
    // Each padding chunk is a PNG tEXt chunk with a 1 MiB body, so the picture's pixels stay 64x64
    // however large the file grows.
    constexpr size_t kChunk = size_t{1} << 20;
    // Whole chunks are added until the total reaches `bytes`, so the result is never smaller and
    // overshoots by less than a chunk. For 45 MiB and a PNG of a few hundred bytes, 44 chunks fall
    // short and the 45th passes it.
    while (out.size() + padding.size() < bytes) {
        // The chunk's big-endian length comes first (1 << 20 gives 0, 16, 0, 0), then its type.
        std::vector<uint8_t> chunk{uint8_t(kChunk >> 24), uint8_t(kChunk >> 16), uint8_t(kChunk >> 8), uint8_t(kChunk), 't', 'E', 'X', 't'};
        chunk.resize(chunk.size() + kChunk, 'p');
        // PNG's CRC covers a chunk's type and data but not its length, hence the four bytes
        // skipped.
        const uLong crc = crc32(0, chunk.data() + 4, uInt(chunk.size() - 4));
        for (int shift : {24, 16, 8, 0}) chunk.push_back(uint8_t(crc >> shift));
        padding.insert(padding.end(), chunk.begin(), chunk.end());
    }
    // Byte 33 is just past the 8-byte PNG signature and the 25-byte IHDR chunk. The text lands
    // before the image data, so a decoder must read through all of it to reach the pixels.
    out.insert(out.begin() + 33, padding.begin(), padding.end());
    return out;
}

// Counts the log's lines that say a string was dropped, while it lives.
class DroppedStrings {
public:
    // setSink hands back the sink it replaces, which the destructor puts back. The new sink does
    // not pass lines on, so nothing else sees the log while this object lives.
    DroppedStrings()
        : previous_(corvix::log::setSink([this](corvix::log::Level, corvix::log::Category, std::string_view line) {
              // The sink captures `this`, and count_ is declared before previous_, so the counter
              // already exists when the sink can first be called.
              if (line.find("was dropped") != std::string_view::npos) ++count_;
          }))
    {
    }
    ~DroppedStrings() { corvix::log::setSink(std::move(previous_)); }
    int count() const { return count_; }

private:
    // Atomic so the benchmark can read the count while the sink is adding to it.
    std::atomic<int> count_{0};
    corvix::log::Sink previous_;
};

// Whether the tile's screen shows a picture drawn (decoded), not only placed.
bool showsDrawnPicture(LocalProcessTerminalView& tile)
{
    // The session's lock keeps the parser thread from changing the buffer while its lines are
    // walked.
    const auto held = tile.session().lock();
    corvix::Buffer& buffer = tile.getTerminal().buffer();
    for (int line = 0; line < buffer.lines().count(); line++) {
        if (const auto& images = buffer.lines()[line].images()) {
            for (const auto& image : *images) {
                // Other kinds of image fail the cast and are passed over. A strip counts only once
                // its picture is decoded, not merely once it is placed.
                const auto* strip = dynamic_cast<const corvix::AppleImage*>(image.get());
                if (strip && strip->picture()) return true;
            }
        }
    }
    return false;
}

int64_t usedBytes(const char* folder)
{
    struct statfs fs {};
    // Returns -1 when the variable is unset or statfs fails. For the runtime folder, the before
    // and peak values then cancel to 0, and the cache peak stays at 0.
    if (!folder || statfs(folder, &fs) != 0) return -1;
    // Used bytes are total blocks less free blocks, times the block size.
    return int64_t(fs.f_blocks - fs.f_bfree) * int64_t(fs.f_bsize);
}

// Nine tiles each looping a 60 MB string of a padded 64x64 picture. Run with XDG_CACHE_HOME on a
// small file system and XDG_RUNTIME_DIR a small tmpfs to see where the bytes go.
void BM_NineTilesLoopingPaddedPictures(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("padded.txt")).toStdString();
    // The file is written once, outside the iterations. A 45 MiB PNG becomes about 60 MB of
    // base64, which each tile's shell prints again and again.
    std::ofstream(path, std::ios::binary) << "\x1b]1337;File=inline=1;width=6:" + base64(paddedPng(size_t{45} << 20)) + "\x07\r\n";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string cache = corvix::userCacheFolder();
    for (auto _ : state) {
        QWidget window;
        std::vector<std::unique_ptr<LocalProcessTerminalView>> tiles = showNineTiles(window);
        // Both baselines are taken before any child starts, so the peaks reported are growth
        // caused by the children.
        const int64_t runtimeBefore = usedBytes(runtime);
        const double anonBefore = processMiB("RssAnon");
        for (auto& tile : tiles)
            tile->startProcess("/bin/sh", {"-c", "while :; do cat '" + path + "'; done"}, std::nullopt, std::nullopt, std::nullopt);
        // Created after the children start, so it counts only drops logged during the run.
        const DroppedStrings dropped;
        double anonPeak = 0;
        int64_t runtimePeak = 0;
        int64_t cachePeak = 0;
        QElapsedTimer run;
        run.start();
        // Starting ten seconds in the past makes the first loop pass print a line right away.
        qint64 sampledAt = -10'000;
        qint64 checkedAt = 0;
        // When each tile first showed a drawn picture.
        std::vector<double> firstDrawnS(tiles.size(), -1);
        int showing = 0;
        while (run.elapsed() < runSeconds() * 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            anonPeak = std::max(anonPeak, processMiB("RssAnon"));
            runtimePeak = std::max(runtimePeak, usedBytes(runtime) - runtimeBefore);
            cachePeak = std::max(cachePeak, usedBytes(cache.c_str()));
            // Tiles are checked every 500 ms. `showing` restarts at zero each time, so it reports
            // the latest check only.
            if (run.elapsed() - checkedAt >= 500) {
                checkedAt = run.elapsed();
                showing = 0;
                for (size_t t = 0; t < tiles.size(); t++) {
                    if (!showsDrawnPicture(*tiles[t])) continue;
                    ++showing;
                    // Keeps the first check that saw a drawn picture: one at 2500 ms records 2.5
                    // s.
                    if (firstDrawnS[t] < 0) firstDrawnS[t] = double(checkedAt) / 1000;
                }
            }
            if (run.elapsed() - sampledAt >= 10'000) {
                sampledAt = run.elapsed();
                std::fprintf(stderr, "%llds: %d tiles showing a drawn picture, anon %.0f MiB, runtime +%lld MiB, cache %lld MiB, pictures %lld MiB, strings dropped %d\n",
                             static_cast<long long>(sampledAt / 1000), showing, processMiB("RssAnon"),
                             static_cast<long long>((usedBytes(runtime) - runtimeBefore) >> 20),
                             static_cast<long long>(usedBytes(cache.c_str()) >> 20),
                             static_cast<long long>(PictureStore::shared().stats().totalBytes >> 20), dropped.count());
            }
        }
        state.counters["tiles_showing_at_end"] = showing;
        state.counters["tiles_ever_drawn"] = double(std::count_if(firstDrawnS.begin(), firstDrawnS.end(), [](double s) { return s >= 0; }));
        // This is the latest first-drawn time, and it is -1 only if no tile ever drew. A tile that
        // never drew is visible only in tiles_ever_drawn.
        state.counters["last_first_drawn_s"] = *std::max_element(firstDrawnS.begin(), firstDrawnS.end());
        state.counters["strings_dropped_logged"] = dropped.count();
        state.counters["anon_before_mib"] = anonBefore;
        state.counters["anon_peak_mib"] = anonPeak;
        state.counters["runtime_peak_mib"] = double(runtimePeak) / (1 << 20);
        state.counters["cache_fs_peak_mib"] = double(cachePeak) / (1 << 20);
        // The store's own count of drops, reported beside the count of log lines that mention one.
        state.counters["dropped"] = double(PictureStore::shared().stats().dropped);
        for (auto& tile : tiles) tile->terminate();
        tiles.clear();
        // Decodes still running, and the calls they post to the GUI thread, finish before the next
        // iteration or benchmark.
        corvix::PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_NineTilesLoopingPaddedPictures)->Unit(benchmark::kSecond)->Iterations(1);

// One tile prints a 64x64 picture carrying 150 MB of metadata (200 MB of text): how long until it is
// drawn, and what the process holds meanwhile.
void BM_OneTilePrintsAPictureWithLargeMetadata(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("metadata.txt")).toStdString();
    // 150 MiB of padding makes about 200 MB of base64 text.
    std::ofstream(path, std::ios::binary) << "\x1b]1337;File=inline=1;width=6:" + base64(paddedPng(size_t{150} << 20)) + "\x07\r\n";
    for (auto _ : state) {
        const DroppedStrings dropped;
        QWidget window;
        std::vector<std::unique_ptr<LocalProcessTerminalView>> tiles = showNineTiles(window);
        const double anonBefore = processMiB("RssAnon");
        double anonPeak = 0;
        QElapsedTimer run;
        run.start();
        // Only the first tile gets a process. `sleep` keeps it alive after `cat`, so closing the
        // tile is not what ends the wait.
        tiles[0]->startProcess("/bin/sh", {"-c", "cat '" + path + "'; sleep 1000"}, std::nullopt, std::nullopt, std::nullopt);
        bool drawn = false;
        // Polls every 20 ms, for at most two minutes. On timeout, drawn stays 0 and drawn_after_s
        // is about 120.
        while (!drawn && run.elapsed() < 120'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            anonPeak = std::max(anonPeak, processMiB("RssAnon"));
            drawn = showsDrawnPicture(*tiles[0]);
        }
        state.counters["drawn"] = drawn ? 1 : 0;
        state.counters["drawn_after_s"] = double(run.elapsed()) / 1000;
        state.counters["anon_before_mib"] = anonBefore;
        state.counters["anon_peak_mib"] = anonPeak;
        state.counters["strings_dropped_logged"] = dropped.count();
        for (auto& tile : tiles) tile->terminate();
        tiles.clear();
        corvix::PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_OneTilePrintsAPictureWithLargeMetadata)->Unit(benchmark::kSecond)->Iterations(1);

// One tile prints forty 4096x4096 images sent zlib-compressed (each inflated on the workers for
// its decode); meanwhile each other tile is given a 1000x1000 picture a second: how long from its
// text to its picture drawn.
void BM_NineTilesBesideFortyLargeKittyImages(benchmark::State& state)
{
    constexpr int kSide = 4096;
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) {
            uint8_t* p = pixels.data() + (size_t(y) * kSide + x) * 4;
            // Red climbs with x and green with y, one step per 16 pixels: x = 4095 gives 255.
            p[0] = uint8_t(x >> 4);
            p[1] = uint8_t(y >> 4);
            p[2] = 128;
            p[3] = 255;
        }
    // compressBound gives the worst-case size. compress2 writes the real size back into
    // packedSize, and the vector is then cut to it.
    uLongf packedSize = compressBound(uLong(pixels.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, pixels.data(), uLong(pixels.size()), 9);
    packed.resize(packedSize);
    const std::string payload = base64(packed);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("kitty.txt")).toStdString();
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 1; i <= 40; i++) {
            // In chunks of 4096, as programs send them.
            for (size_t at = 0; at < payload.size(); at += 4096) {
                const bool first = at == 0;
                // m=1 while more follows and m=0 on the last piece. A 10000-byte payload gives
                // pieces at 0, 4096 and 8192, and the last of these has m=0.
                const bool more = at + 4096 < payload.size();
                // Only the first piece carries the image's keys; the rest carry only m.
                out << "\x1b_G" << (first ? "a=T,f=32,o=z,q=2,c=20,r=10,i=" + std::to_string(i) + ",s=4096,v=4096," : std::string())
                    << "m=" << (more ? 1 : 0) << ";" << payload.substr(at, 4096) << "\x1b\\";
            }
            out << "\r\n";
        }
    }
    QImage other(1000, 1000, QImage::Format_RGB32);
    // Fills all 1,000,000 RGB32 pixels with seeded noise, so every run gets the same picture and
    // PNG compression gains little.
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(other.bits()), other.sizeInBytes() / 4);
    const std::string otherPicture = "\x1b]1337;File=inline=1;width=10:" + base64(png(other)) + "\x07\r\n";
    for (auto _ : state) {
        QWidget window;
        std::vector<std::unique_ptr<LocalProcessTerminalView>> tiles = showNineTiles(window);
        tiles[0]->startProcess("/bin/sh", {"-c", "cat '" + path + "'; sleep 1000"}, std::nullopt, std::nullopt, std::nullopt);
        // The busy tile's images in flight first.
        QElapsedTimer warm;
        warm.start();
        while (warm.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::vector<double> waits;
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < runSeconds() * 1000) {
            for (size_t t = 1; t < tiles.size(); t++) {
                LocalProcessTerminalView& tile = *tiles[t];
                // Homing the cursor and clearing the screen puts the picture's first strip on the
                // line at yBase, where the lookup below looks for it.
                tile.feed("\x1b[H\x1b[2J" + otherPicture);
                const auto* strip = [&]() -> const corvix::AppleImage* {
                    const auto& images = tile.getTerminal().buffer().lines()[tile.getTerminal().buffer().yBase()].images();
                    return images ? dynamic_cast<const corvix::AppleImage*>(images->front().get()) : nullptr;
                }();
                // A tile whose strip is not found adds no wait to the results.
                if (!strip) continue;
                // Holding the picture keeps it alive while the loop waits, even if the screen
                // changes.
                const std::shared_ptr<corvix::StripPicture> picture = strip->stripPicture();
                QElapsedTimer drawn;
                drawn.start();
                tile.update();
                // Events are pumped every 5 ms until the picture is kept, or for at most 30 s. A
                // timed-out picture is therefore counted as about 30000 ms.
                while (!picture->kept().picture && drawn.elapsed() < 30'000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                waits.push_back(double(drawn.elapsed()));
            }
        }
        // Sorted so the middle entry is the median: with 9 waits, index 4.
        std::sort(waits.begin(), waits.end());
        // The busy tile's own pictures drawn meanwhile: those on its screen now.
        int busyDrawn = 0;
        {
            LocalProcessTerminalView& busy = *tiles[0];
            const auto held = busy.session().lock();
            corvix::Buffer& buffer = busy.getTerminal().buffer();
            for (int line = 0; line < buffer.lines().count(); line++) {
                if (const auto& images = buffer.lines()[line].images()) {
                    for (const auto& image : *images) {
                        const auto* strip = dynamic_cast<const corvix::AppleImage*>(image.get());
                        // Counting only strip 0 counts each picture once, however many strips it
                        // spans.
                        if (strip && strip->stripIndex() == 0 && strip->picture()) busyDrawn++;
                    }
                }
            }
        }
        state.counters["busy_tile_pictures_drawn"] = busyDrawn;
        state.counters["other_pictures"] = double(waits.size());
        // An empty list reports 0 rather than indexing past the end.
        state.counters["other_p50_ms"] = waits.empty() ? 0 : waits[waits.size() / 2];
        state.counters["other_max_ms"] = waits.empty() ? 0 : waits.back();
        for (auto& tile : tiles) tile->terminate();
        tiles.clear();
        corvix::PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_NineTilesBesideFortyLargeKittyImages)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
