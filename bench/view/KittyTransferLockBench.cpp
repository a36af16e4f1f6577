// Twenty 2000x2000 RGBA Kitty images sent zlib-compressed and shown ("a=T,f=32,o=z,c=4,r=2", some
// 16 MB of pixels in a few KB of output each), fed as a session's parser thread takes them: a
// parse slice at a time under the session's lock, then whatever the slice ended with decoded with
// the lock given back and placed under it again. The longest the lock is held at once is what a
// GUI thread wanting the terminal may wait for.
//   slice_ms      the longest hold of the lock for a parse slice;
//   place_ms      the longest for placing what a slice ended with, decoded after it;
//   *_cpu_ms      the most processor time the holding thread spent in one such hold (a loaded
//                 machine's scheduler adds to the others, not to these);
//   holds         the holds, per iteration.
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/view/TerminalView.hpp"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;
using corvix::OutputFlow;
using corvix::TerminalView;

std::string twentyCompressedImages()
{
    QByteArray pixels(2000 * 2000 * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < pixels.size(); i++) pixels[i] = char(i % 4 == 3 ? 255 : (i / 4 / 2000) & 0xff);
    const std::string text = qCompress(pixels, 6).mid(4).toBase64().toStdString(); // the length first
    std::string out;
    for (int i = 0; i < 20; i++)
        out += "\x1b_Ga=T,f=32,s=2000,v=2000,o=z,c=4,r=2,q=2;" + text + "\x1b\\image " + std::to_string(i) + "\r\n";
    return out;
}

// The session's lock, its every hold timed.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The session's lock, each hold timed, the longest kept. Lockable, for std::unique_lock.
struct TimedHold {
    corvix::SessionLock& session;
    double longestMs = 0;
    double longestCpuMs = 0;
    int64_t holds = 0;
    Clock::time_point since;
    double sinceCpuMs = 0;
    void lock()
    {
        session.lock();
        since = Clock::now();
        sinceCpuMs = threadCpuMs();
    }
    void unlock()
    {
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - since).count());
        longestCpuMs = std::max(longestCpuMs, threadCpuMs() - sinceCpuMs);
        holds++;
        session.unlock();
    }
};

void BM_TwentyCompressedKittyImagesLockHold(benchmark::State& state)
{
    const std::string output = twentyCompressedImages();
    double longest[2] = {0, 0};
    double longestCpu[2] = {0, 0};
    int64_t holds = 0;
    for (auto _ : state) {
        TerminalView view{QRect(0, 0, 800, 480), QFont(QStringLiteral("DejaVu Sans Mono"), 10)};
        // The parse slices, and the placing of what a slice ended with.
        TimedHold slice{view.session().mutex()};
        TimedHold place{view.session().mutex()};
        std::string_view rest = output;
        while (!rest.empty()) {
            const std::string_view piece = rest.substr(0, OutputFlow::kParseSliceBytes);
            size_t taken = 0;
            {
                const std::unique_lock held(slice);
                taken = view.session().feedSlice([&] { view.feed(piece); }, piece.size());
            }
            view.session().placeTakenPicture([&] { return std::unique_lock(place); }, {});
            rest.remove_prefix(std::min(taken, piece.size()));
        }
        int kind = 0;
        for (const TimedHold* timed : {&slice, &place}) {
            longest[kind] = std::max(longest[kind], timed->longestMs);
            longestCpu[kind] = std::max(longestCpu[kind], timed->longestCpuMs);
            kind++;
        }
        holds = slice.holds + place.holds;
        if (view.session().terminal().lineImageBudget().chargeCount() < 20) state.SkipWithError("the images were not all placed");
    }
    // The decodes still running are not the next benchmark's.
    corvix::PictureWorker::waitForWorkers();
    state.counters["slice_ms"] = longest[0];
    state.counters["slice_cpu_ms"] = longestCpu[0];
    state.counters["place_ms"] = longest[1];
    state.counters["place_cpu_ms"] = longestCpu[1];
    state.counters["holds"] = double(holds);
}
BENCHMARK(BM_TwentyCompressedKittyImagesLockHold)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
