#pragma once

#include "terminal/engine/OutputFlow.hpp"
#include "terminal/engine/PseudoTerminalHelpers.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/ioctl.h>

namespace corvix {

class LocalProcess;

// The host of a LocalProcess. getWindowSize is asked on the owner's thread at start; every other
// call arrives on the thread the host's post function runs tasks on (its delivery thread), on a
// thread of the host's own possibly before `startProcess` returned.
class LocalProcessDelegate {
public:
    virtual ~LocalProcessDelegate() = default;

    // The child has exited; `exitCode` is the raw wait status (0 when nothing could be reaped).
    // Comes after every chunk of output has been taken.
    virtual void processTerminated(LocalProcess& source, std::optional<int32_t> exitCode) = 0;
    // One chunk of output, never empty, at most OutputFlow::kReadSize bytes, in the order read.
    virtual void dataReceived(std::span<const uint8_t> slice) = 0;
    // The same for a host that may take only the start of the chunk: returns the bytes taken.
    // The rest is handed over again, first, in the next delivery task.
    virtual size_t takeData(std::span<const uint8_t> slice)
    {
        dataReceived(slice);
        return slice.size();
    }
    // The window size given to a new pseudo-terminal.
    virtual winsize getWindowSize() = 0;
};

// Runs one child program on a new pseudo-terminal and moves bytes between it and a host.
//
// Threads: the object belongs to the host's thread; its member functions are called there, except
// `send` and `queuedBytes` (from any thread). Each child has one I/O thread that reads the master
// side into the one queue of its output, writes what the host sends (in order, across partial
// writes) and reaps the child. The output reaches the host on its delivery thread, the one `post`
// runs tasks on (the owner's or one of the host's own), where every delegate call but
// getWindowSize is made: one chunk, or what the host left of it, per posted task, so the host's
// other work comes between chunks; at most one such task is waiting at a time.
//
// Bounds (OutputFlow): reading pauses at kQueueHighWaterBytes queued and resumes at
// kQueueLowWaterBytes or below (`queueMarks`); nothing is dropped. Bytes sent to the child wait in a queue while
// it does not read; at kUnsentHighWaterBytes reading and delivery pause too (replies to a child
// that never reads its input stop piling up) and resume at kUnsentLowWaterBytes or below. Sends are
// never refused, so keys typed still reach the child. Once the child has exited (reaped, or end of
// file on the master) what it was sent is dropped, whatever the pauses, so that its last output
// and its exit still come. The exit is reported once the output has reached end of file and every
// chunk before it was taken; when the child's own children keep the terminal open, it is reported
// kExitGraceSeconds after the child was reaped, and later output still arrives.
//
// `post` must queue its task for later; it must not run it inline.
class LocalProcess {
public:
    using Post = std::function<void(std::function<void()>)>;

    // How back-pressure behaved so far (for the host's diagnostics and for tests).
    struct FlowStats {
        uint64_t pauses = 0;
        uint64_t resumes = 0;
        int64_t lowestPendingAtPause = std::numeric_limits<int64_t>::max();
        int64_t highestPendingAtResume = 0;
        // The most output queued at once: below kQueueHighWaterBytes + kReadSize.
        int64_t highestPending = 0;
        // Pauses for bytes the child did not take, and the most such bytes queued at once.
        uint64_t unsentPauses = 0;
        int64_t highestUnsent = 0;
        // Times output already read was held back behind bytes the child did not take.
        uint64_t deliveryPauses = 0;
    };

    // `delegate` may be null; it must outlive this object or be cleared with setDelegate.
    LocalProcess(LocalProcessDelegate* delegate, Post post);
    // Stops reading and closes the master side; the child is not signalled, but it is still
    // reaped when it ends.
    ~LocalProcess();
    LocalProcess(const LocalProcess&) = delete;
    LocalProcess& operator=(const LocalProcess&) = delete;

    void setDelegate(LocalProcessDelegate* delegate) { delegate_ = delegate; }

    // Why a start did not run the program, with the failing call's errno (0 when none applies).
    struct StartError {
        enum class Step {
            alreadyRunning, // a child runs; nothing was started
            setUp,          // the pseudo-terminal, the fork or a descriptor could not be made
            exec,           // the program could not be executed
            ioThread,       // the child's I/O thread could not be started; the child was ended
        };
        Step step;
        int errorNumber = 0;

        friend bool operator==(const StartError&, const StartError&) = default;
    };

    // Starts the child unless one is running. `args` excludes the first argument, which is
    // `execName` or else `executable`. Without an environment the child gets
    // childEnvironmentVariables("xterm-256color", true). Returns nothing when the program runs.
    // On `exec` the child exists but has ended with status 127: its exit is reported like any
    // other's. On every other failure no new child runs.
    std::optional<StartError> startProcess(const std::string& executable, const std::vector<std::string>& args = {},
                                           const std::optional<std::vector<std::string>>& environment = std::nullopt,
                                           const std::optional<std::string>& execName = std::nullopt,
                                           const std::optional<std::string>& currentDirectory = std::nullopt);

    // Writes the bytes to the child while it runs; ignored otherwise. The one call that may also
    // come from another thread (a host parsing output elsewhere replies from there).
    void send(std::span<const uint8_t> data);

    // Sends SIGTERM to the child (unless it was already reaped) and detaches from it: no further
    // delivery and no exit report. The child is still reaped when it ends.
    void terminate();

    // A directory makes every chunk read also be written to a file "log-N" in it; none stops it.
    void setHostLogging(std::optional<std::string> directory);

    bool running() const { return running_.load(); }
    int32_t childfd() const { return childfd_.load(); }
    int32_t shellPid() const { return shellPid_; }
    int64_t sendCount() const { return sendCount_; }
    // Bytes written to the child so far (the current child only).
    int64_t total() const;
    // Output read and not yet taken by the host.
    int64_t queuedBytes() const;
    FlowStats flowStats() const;
    // Where reading pauses and resumes: OutputFlow's marks, unless a test of the rule asks for
    // smaller ones (a child floods a megabyte slowly on a loaded machine). For the next child.
    struct QueueMarks {
        int64_t high = OutputFlow::kQueueHighWaterBytes;
        int64_t low = OutputFlow::kQueueLowWaterBytes;
    };
    void setQueueMarks(QueueMarks marks) { queueMarks_ = marks; }
    QueueMarks queueMarks() const { return queueMarks_; }

    // Tests may hold the starting thread once the child's I/O thread runs, as a busy machine may
    // put it aside there: what the host's delivery thread does meanwhile (answer the child, hear
    // of its end) still reaches this child.
    std::function<void()> ioThreadStarted;

    // Traces sends and reads as diagnostic lines.
    void setDebugIO(bool on);
    bool debugIO() const { return debugIO_; }

    // For a program about to exit: its I/O threads end with it, and a child they had not reaped
    // yet would be left to init, still running if it ignored the hang-up. Waits up to
    // `graceSeconds` for every child started here to be reaped, then kills (SIGKILL) those left
    // and waits as long again for their reaping. Returns the number killed.
    static int reapAllChildren(double graceSeconds);

private:
    struct Channel;

    static void ioLoop(std::shared_ptr<Channel> channel);
    static void drain(const std::shared_ptr<Channel>& channel);
    void detach(bool signalChild);

    LocalProcessDelegate* delegate_;
    Post post_;
    // Guards `channel_` and `sendCount_` against a send from another thread.
    mutable std::mutex sendLock_;
    std::shared_ptr<Channel> channel_;
    std::optional<std::string> loggingDir_;
    QueueMarks queueMarks_;
    // Cleared by a delivery that reached the end of output, possibly on the delivery thread.
    std::atomic<int32_t> childfd_{-1};
    int32_t shellPid_ = 0;
    int64_t sendCount_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> debugIO_{false};
};

} // namespace corvix
