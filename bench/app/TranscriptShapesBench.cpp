// The transcript reader on the two shapes that once made it quadratic, each at two sizes, read
// whole by a fresh store from files on disk:
// - "out of order": 320,000 lines (about 36 MB) whose (quarter hour, model) pairs come in reverse
//   order, two models taking turns, no reply ids;
// - "one reply repeated": 200,000 lines of one reply id, each in a quarter hour of its own.
// Each run reads the half-size file and the full one and reports both times, the ratio of the
// sizes and of the times, and their quotient `time_ratio_over_size_ratio`, which must stay within
// 2.5 (linear reading gives about 1; the old reader gave about 2 for each doubling, 64 s for the
// first shape). A run beyond the bound is marked as an error. Also: the bytes the store keeps per
// distinct reply, by its own count and by the heap's, after reading 500,000 replies with ids as
// long as the agent's.
#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "app/Services/usage/UsageSelfAggregator.hpp"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <memory>

using namespace brisvane;

namespace {

constexpr int64_t kQuarterHourMs = 15 * 60 * 1000;

enum class Shape { outOfOrder, repeatedReply, distinctReplies };

QByteArray stamp(int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8();
}

// One home with one transcript of `lines` lines of the shape, ending now.
struct ShapeHome {
    QTemporaryDir dir;
    int64_t bytes = 0;
    QString projects() const { return dir.path() + "/projects"; }

    ShapeHome(Shape shape, int lines)
    {
        QDir().mkpath(projects() + "/-home-user-work");
        QFile file(projects() + "/-home-user-work/t.jsonl");
        if (!file.open(QIODevice::WriteOnly)) std::abort();
        const int64_t now = QDateTime::currentMSecsSinceEpoch();
        QByteArray buffer;
        for (int i = 0; i < lines; ++i) {
            switch (shape) {
            case Shape::outOfOrder:
                buffer += R"({"type":"assistant","timestamp":")" + stamp(now - int64_t(i) * kQuarterHourMs)
                    + R"(","message":{"model":")" + (i % 2 ? "claude-opus-4-8" : "claude-haiku-4-5")
                    + R"(","usage":{"input_tokens":1,"output_tokens":2}}})" "\n";
                break;
            case Shape::repeatedReply:
                buffer += R"({"type":"assistant","timestamp":")" + stamp(now - int64_t(i) * kQuarterHourMs)
                    + R"(","requestId":"req_011CSHngfKrSp4AvFEVfqWXd","message":{"id":"msg_01XFDUDYJgAACzvnptvVoYEL",)"
                      R"("model":"claude-opus-4-8","usage":{"input_tokens":1,"output_tokens":2}}})" "\n";
                break;
            case Shape::distinctReplies: {
                const QByteArray id = QByteArray::number(i).rightJustified(24, 'x');
                buffer += R"({"type":"assistant","timestamp":")" + stamp(now - int64_t(i % 3600) * 1000)
                    + R"(","requestId":"req_)" + id + R"(","message":{"id":"msg_)" + id
                    + R"(","model":"claude-opus-4-8","usage":{"input_tokens":1,"output_tokens":2}}})" "\n";
                break;
            }
            }
            if (buffer.size() > (1 << 20)) {
                bytes += file.write(buffer);
                buffer.clear();
            }
        }
        bytes += file.write(buffer);
    }
};

// A whole reading by a fresh store, over the years the lines span.
std::unique_ptr<UsageSelfAggregator::TranscriptStore> readWhole(const ShapeHome& home, double& seconds)
{
    const QDateTime end = QDateTime::currentDateTimeUtc().addDays(1);
    const QDateTime dayEnd(end.date(), QTime(0, 0), Qt::UTC);
    auto store = std::make_unique<UsageSelfAggregator::TranscriptStore>();
    LocalFileSystemReader reader;
    QElapsedTimer timer;
    timer.start();
    const auto tables = store->aggregate(home.projects(), reader, {{dayEnd.addYears(-20), dayEnd}},
                                         {std::numeric_limits<int64_t>::max(), {}});
    seconds = double(timer.nsecsElapsed()) / 1e9;
    benchmark::DoNotOptimize(tables);
    return store;
}

ShapeHome& home(Shape shape, int lines)
{
    static std::map<std::pair<int, int>, std::unique_ptr<ShapeHome>> homes;
    auto& made = homes[{int(shape), lines}];
    if (!made) made = std::make_unique<ShapeHome>(shape, lines);
    return *made;
}

void scaling(benchmark::State& state, Shape shape, int largeLines)
{
    ShapeHome& small = home(shape, largeLines / 2);
    ShapeHome& large = home(shape, largeLines);
    double smallSeconds = 0;
    double largeSeconds = 0;
    for (auto _ : state) {
        double seconds = 0;
        readWhole(small, seconds);
        smallSeconds += seconds;
        readWhole(large, seconds);
        largeSeconds += seconds;
    }
    const double sizeRatio = double(large.bytes) / double(small.bytes);
    const double timeRatio = largeSeconds / smallSeconds;
    const double iterations = double(state.iterations());
    state.counters["small_s"] = smallSeconds / iterations;
    state.counters["large_s"] = largeSeconds / iterations;
    state.counters["large_MB"] = double(large.bytes) / 1e6;
    state.counters["s_per_MiB"] = largeSeconds / iterations / (double(large.bytes) / (1 << 20));
    state.counters["size_ratio"] = sizeRatio;
    state.counters["time_ratio"] = timeRatio;
    state.counters["time_ratio_over_size_ratio"] = timeRatio / sizeRatio;
    if (timeRatio > 2.5 * sizeRatio) state.SkipWithError("reading grows faster than 2.5 times the size: not linear");
}

void BM_TranscriptOutOfOrderScaling(benchmark::State& state)
{
    scaling(state, Shape::outOfOrder, 320'000);
}
BENCHMARK(BM_TranscriptOutOfOrderScaling)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TranscriptRepeatedReplyScaling(benchmark::State& state)
{
    scaling(state, Shape::repeatedReply, 200'000);
}
BENCHMARK(BM_TranscriptRepeatedReplyScaling)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Bytes kept per distinct reply: the store's own count, and the heap's growth while the store
// lives (what it allocated and kept, parse buffers included).
void BM_TranscriptStoreBytesPerReply(benchmark::State& state)
{
    constexpr int kReplies = 500'000;
    ShapeHome& replies = home(Shape::distinctReplies, kReplies);
    for (auto _ : state) {
        malloc_trim(0);
        const struct mallinfo2 before = mallinfo2();
        double seconds = 0;
        const auto store = readWhole(replies, seconds);
        const struct mallinfo2 after = mallinfo2();
        const UsageSelfAggregator::TranscriptStore::Statistics statistics = store->statistics();
        state.counters["replies"] = double(statistics.replies);
        state.counters["kept_B_per_reply"] = double(statistics.keptBytes) / double(statistics.replies);
        state.counters["heap_B_per_reply"] =
            double(int64_t(after.uordblks + after.hblkhd) - int64_t(before.uordblks + before.hblkhd)) / kReplies;
        state.counters["s_per_MiB"] = seconds / (double(replies.bytes) / (1 << 20));
    }
}
BENCHMARK(BM_TranscriptStoreBytesPerReply)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
