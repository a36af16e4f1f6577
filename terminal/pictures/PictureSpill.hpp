#pragma once

#include "terminal/engine/ProcessFile.hpp"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace corvix {

// A file of the process's own that holds picture bytes the picture store has no room for: on
// disk in the user's cache folder, never in a folder kept in memory (`openDiskFile`), no name,
// nothing left when the process ends. One thread of its own writes it, gives back its room and
// truncates it; the threads that let go of bytes (a parser holding its session's lock, the GUI
// thread in a tick) only queue them. Reads are the picture workers', beside the writer.
//
// The disk within its means: the file, with the picture files held beside it (`holdBeside`),
// takes at most `bound` bytes and at most a quarter of what its file system has free (what they
// hold counted as free), looked at again before every write. A file that cannot be had is tried again `kRetrySeconds` later; bytes it cannot take
// are refused (the caller drops them) and the reason is logged as it changes. Without hole
// punching (some network and stacked file systems) what was let go of is counted as held until
// the file holds nothing and is truncated.
class PictureSpill : public DiskShare {
public:
    // Where bytes were written.
    struct Place {
        int64_t offset = 0;
        int64_t size = 0;
    };
    // Where the file goes and the room it sees, for tests: by default the user's cache folder and
    // its file system's free room.
    struct Disk {
        std::string folder;
        std::function<int64_t(int fd)> freeBytes;
        std::chrono::milliseconds retry{std::chrono::seconds(kRetrySeconds)};
    };
    // The share of its file system's free room the file may take: 1 / this.
    static constexpr int64_t kShareOfFree = 4;
    static constexpr int kRetrySeconds = 10;

    // Called on the spill thread with where the bytes went, none when they were refused.
    using Written = std::function<void(std::optional<Place>)>;

    PictureSpill(int64_t boundBytes, Disk disk);
    // Waits for the write under way; what is still queued is dropped.
    ~PictureSpill() override;
    // As the process ends: the thread ends after the write under way, what is queued is dropped
    // and nothing more is written. The file stays readable. From one thread, once.
    void stop();
    PictureSpill(const PictureSpill&) = delete;
    PictureSpill& operator=(const PictureSpill&) = delete;

    // Queues `bytes` to be written: `written` follows on the spill thread. Never waits for the file.
    void write(std::shared_ptr<const QByteArray> bytes, Written written);
    // The bytes written at `place`; none when they cannot be read. Not on the GUI thread.
    std::shared_ptr<const QByteArray> read(const Place& place) const;
    // Queues giving back the room of the bytes at `place`, no longer wanted.
    void release(const Place& place);
    // What the file holds now (as of the last job done).
    int64_t heldBytes() const { return held_.load(std::memory_order_relaxed); }
    // Waits until every job queued so far is done; for tests and benchmarks.
    void settle();

    // Picture bytes kept on the same disk in files of their own (a picture's text in the file its
    // string ended in) take from the file's bound and share of the free room: `bytes` more of
    // them (less, when negative) are held.
    void holdBeside(int64_t bytes) { beside_.fetch_add(bytes, std::memory_order_relaxed); }
    int64_t besideBytes() const { return beside_.load(std::memory_order_relaxed); }
    // Whether a file of `bytes` on the disk already may be held beside the file within them.
    bool admitsBeside(int64_t bytes) const;
    // The files of the process's own (strings in transit) hold their room beside the file, when
    // it is within the bound and share: one share of the disk for every file of picture bytes.
    bool take(int64_t bytes) override;
    void giveBack(int64_t bytes) override { holdBeside(-bytes); }

private:
    struct Job {
        std::shared_ptr<const QByteArray> bytes;
        Written written;
        Place place;
    };
    void run();
    std::optional<Place> writeNow(const QByteArray& bytes);
    // Where the file goes.
    std::string folder() const;
    // What its file system has free.
    int64_t freeBytes() const;
    // What the file and the files beside it may take, `taken` of it taken already: a quarter of
    // the free room (what they take counted as free), and the bound.
    int64_t room(int64_t taken) const;
    void releaseNow(const Place& place);
    // The file, opened when it is not and the last try was long enough ago; whether there is one.
    bool open();
    // Logs `reason` when it is not the last reason logged.
    void say(const std::string& reason);

    const int64_t bound_;
    const Disk disk_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
    // The spill thread's alone, but for the file, which readers load.
    std::atomic<int> fd_{-1};
    std::chrono::steady_clock::time_point retryAt_{};
    // Written at the end only, until the file holds nothing and is truncated.
    int64_t end_ = 0;
    std::atomic<int64_t> held_{0};
    std::atomic<int64_t> beside_{0};
    bool punches_ = true;
    mutable std::atomic<int> reading_{0};
    std::string said_;
};

} // namespace corvix
