#pragma once

#include "app/Services/platform/FileSystemReading.hpp"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// Token usage summed from the agent's transcripts, for when its statistics cache is not current.
// Transcripts are `<projectsDirectory>/<project folder>/<name>.jsonl` (one level deep, the
// suffix case-sensitive); their "assistant" lines carry a model, a timestamp and the usage of one
// reply.
namespace brisvane::UsageSelfAggregator {

// Transcripts are streamed in pieces of this size, never held whole.
inline constexpr int64_t kChunkBytes = 256 * 1024;
// A longer line is skipped without being kept: far beyond any reply's line, while user lines
// with pasted files or images may reach it and carry no usage.
inline constexpr qsizetype kMaxLineBytes = 4 * 1024 * 1024;
// The most one refresh reads of the transcripts, all files together: about a tenth of a second
// of parsing. A longer backlog (the first pass over a busy week, one huge file) is read on by the
// following passes, each where the last stopped.
inline constexpr int64_t kPassBytes = 64 * 1024 * 1024;

// [start, end)
struct Period {
    QDateTime start;
    QDateTime end;
};

// The tokens per model of the assistant lines stamped in [periodStart, periodEnd), read from the
// transcripts last modified in that period (an older one cannot hold such lines and is not
// opened). A line counts its input, output, cache-creation and cache-read tokens, each 0 when
// missing or not a whole number. The agent writes one line per content block of a reply, each
// repeating the reply's usage, and a resumed conversation copies earlier lines into a new file:
// so a reply (the pair of its "message"."id" and "requestId", known by a 128-bit hash of the pair)
// counts once per call, across all files; a line without both ids counts as it comes. Lines that
// are not JSON objects, not assistant lines, lack a model, a usage object or a timestamp with a
// time zone, or are longer than `kMaxLineBytes`, are skipped, as are folders and files that
// cannot be read. Sums stick at the ends of the 64-bit range. Never fails: a missing projects
// folder gives an empty table. Reads every file whole.
QMap<QString, int64_t> aggregateTokensByModel(const QString& projectsDirectory, const FileSystemReading& fileSystem,
                                              const QDateTime& periodStart, const QDateTime& periodEnd);

// The same for several periods in one reading of the files: one table per period, in order, each
// equal to what the period alone gives.
QList<QMap<QString, int64_t>> aggregateTokensByModel(const QString& projectsDirectory, const FileSystemReading& fileSystem,
                                                    const QList<Period>& periods);

// What one pass may read, and when it has to stop.
struct PassLimits {
    int64_t maxBytes = kPassBytes;
    // Asked between chunks; true ends the pass's reading at once (a newer pass, or quitting).
    std::function<bool()> stopRequested;
};

// Before reading on, a pass checks that the bytes already read are still there: a hash of the
// first `kCheckBytes` and of the last `kCheckBytes` before where it stopped (read again, so a pass
// reads up to twice this much beyond its new bytes per file). A file cut and rewritten under the
// same inode, longer than what was read, differs there and is read again from its start.
inline constexpr int64_t kCheckBytes = 4096;

// How a store spreads a long backlog over time: reading (parsing included) earns time at `share`
// seconds a second, up to `burstSeconds` saved, and a pass reads only while it has some. A pass
// that leaves bytes unread asks for the next one after `secondsUntilReadingOn()`, no sooner than
// `minimumInterval`. Over any stretch of T seconds the store reads at most
// burstSeconds + share * T seconds, plus one chunk (a chunk that runs past the time is paid back
// before the next pass reads).
struct Pacing {
    // In (0, 1]; 1 reads as much as asked, whenever asked (no pacing).
    double share = 1;
    double burstSeconds = 1;
    double minimumInterval = 1;
    // Monotonic time; empty: std::chrono::steady_clock::now.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

// The dashboard's pacing: a fifth of one core, one second at once, at most a pass a second.
inline constexpr double kBacklogShare = 0.2;
inline constexpr double kBacklogBurstSeconds = 1;
inline constexpr double kBacklogPassInterval = 1;
inline Pacing backlogPacing()
{
    return {kBacklogShare, kBacklogBurstSeconds, kBacklogPassInterval, {}};
}

// The transcripts as read so far, kept between passes so that a pass reads only what was
// appended since the last one: per file where reading stopped, the file it was (device, inode,
// size, modification time), hashes of its first bytes and of those before where reading stopped,
// and its lines' usage per quarter of an hour; per reply found, a 128-bit key and where it was
// found. A file that shrank, was replaced, or was rewritten in place (the same size with another
// modification time, or other bytes where they were checked) is read again. A file that cannot be
// read is logged once and skipped, keeping what was read of it, until it changes (its version,
// status-change time included). Passes may run on any thread; they take turns.
class TranscriptStore {
public:
    // What the store holds and what reading cost, for tests and benchmarks.
    struct Statistics {
        // Distinct reply keys held.
        int64_t replies = 0;
        // Bytes allocated for the replies and the per-file sums.
        int64_t keptBytes = 0;
        // Beyond one step a line: sum entries sorted or merged and places of a shared reply
        // compared. Linear in the lines read (times a logarithm at worst), whatever their order.
        int64_t extraWork = 0;
    };

    explicit TranscriptStore(Pacing pacing = {});
    ~TranscriptStore();
    TranscriptStore(const TranscriptStore&) = delete;
    TranscriptStore& operator=(const TranscriptStore&) = delete;

    // The tables of `aggregateTokensByModel` from what the transcripts hold as far as read: equal
    // to a whole reading once every file is read to its end. Reads at most `limits.maxBytes` new
    // bytes (and the check bytes), appended bytes of small files first, and with pacing only
    // while the pass has time.
    QList<QMap<QString, int64_t>> aggregate(const QString& projectsDirectory, const FileSystemReading& fileSystem,
                                           const QList<Period>& periods, const PassLimits& limits = {});
    // Whether the last pass left bytes to read: it reached its bound, its time or was stopped. The
    // bytes of a file that cannot be read do not count.
    bool hasUnreadBytes() const;
    // With pacing, how long to wait after the last pass before the next may read on; 0 without.
    double secondsUntilReadingOn() const;
    Statistics statistics() const;

private:
    struct State;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

} // namespace brisvane::UsageSelfAggregator
