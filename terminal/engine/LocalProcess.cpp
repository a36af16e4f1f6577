#include "terminal/engine/LocalProcess.hpp"

#include "terminal/engine/ChildEnvironment.hpp"
#include "terminal/screen/Log.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvix {

namespace {
using Clock = std::chrono::steady_clock;
}

// What the host thread and one child's I/O thread share. It lives as long as either still
// needs it, so a task posted to the host after the LocalProcess is gone only finds `owner`
// cleared.
struct LocalProcess::Channel : std::enable_shared_from_this<Channel> {
    // Fixed at start.
    pid_t pid = 0;
    QueueMarks marks;
    // Closed by the I/O thread as it ends (the wake-up under `lock`), so that they go on the thread
    // that waits on them, whichever thread lets go of the channel last.
    int pidfd = -1; // -1 when the kernel has none: the I/O thread then polls waitpid
    int wakeFd = -1;
    Post post;

    // The I/O thread closes it once the host has detached; otherwise the last owner does.
    int master = -1;

    std::atomic<bool> debugIO{false};
    std::atomic<int64_t> total{0};
    int64_t totalRead = 0; // I/O thread only

    // Read by the delivery; cleared on the host's thread when it detaches or the LocalProcess is
    // destroyed.
    std::atomic<LocalProcess*> owner{nullptr};

    // Held while posting, so that a detached host's executor is never called again.
    std::mutex postMutex;
    bool detached = false;

    mutable std::mutex lock;
    // Guarded by `lock`.
    // The one queue of the child's output: chunks read, the front one taken up to
    // `frontOffset`; `pendingBytes` counts what the host has not taken yet.
    std::deque<std::vector<uint8_t>> pendingChunks;
    size_t frontOffset = 0;
    bool pendingScheduled = false;
    int64_t pendingBytes = 0;
    bool readSuspended = false;
    FlowStats stats;
    std::vector<uint8_t> outgoing; // sent by the host, not yet taken by the writer
    int64_t unsentBytes = 0;       // sent by the host, not yet written to the child
    bool deliveryPaused = false;   // the drain waits for the child to take what was sent
    bool stop = false;
    bool reaped = false;
    bool endOfFile = false;
    bool exitReady = false;
    bool exitReported = false;
    int32_t exitStatus = 0;
    std::optional<std::string> loggingDir;
    int64_t logFileCounter = 0;

    // Every channel whose child is not reaped yet, for reapAllChildren. A channel leaves it
    // before its I/O thread lets go of it, so the pointers stay valid while listed.
    struct Unreaped {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<Channel*> channels;
    };
    // Never destroyed: a detached I/O thread may still leave the list while the process exits.
    static Unreaped& unreaped()
    {
        static auto* const list = new Unreaped;
        return *list;
    }

    void listUnreaped()
    {
        Unreaped& list = unreaped();
        std::lock_guard guard(list.lock);
        list.channels.push_back(this);
    }
    // Called without `lock` held: reapAllChildren takes the two in the other order.
    void unlistUnreaped()
    {
        Unreaped& list = unreaped();
        std::lock_guard guard(list.lock);
        std::erase(list.channels, this);
        list.changed.notify_all();
    }

    ~Channel()
    {
        if (master >= 0) close(master);
        if (pidfd >= 0) close(pidfd);
        if (wakeFd >= 0) close(wakeFd);
    }

    // Wakes the I/O thread, unless it has ended.
    void wake()
    {
        std::lock_guard guard(lock);
        if (wakeFd < 0) return;
        uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }

    void scheduleDrain()
    {
        std::lock_guard guard(postMutex);
        if (detached) return;
        post([self = shared_from_this()] { LocalProcess::drain(self); });
    }

    // Writes what the child takes at once and counts it; `error` is what stopped it (0 once all
    // went, EAGAIN while the child's side is full, another errno when it failed).
    size_t writeNow(std::span<const uint8_t> bytes, int& error)
    {
        size_t done = 0;
        error = 0;
        while (done < bytes.size()) {
            const ssize_t w = ::write(master, bytes.data() + done, bytes.size() - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
                total += w;
                if (debugIO)
                    log::write(log::Category::process, log::Level::debug,
                               "[SEND] completed bytes=" + std::to_string(total.load()));
            } else if (w < 0 && errno == EINTR) {
                continue;
            } else {
                error = w == 0 || errno == EWOULDBLOCK ? EAGAIN : errno;
                break;
            }
        }
        return done;
    }
};

LocalProcess::LocalProcess(LocalProcessDelegate* delegate, Post post)
    : delegate_(delegate)
    , post_(std::move(post))
{
}

LocalProcess::~LocalProcess()
{
    detach(false);
}

std::optional<LocalProcess::StartError> LocalProcess::startProcess(
    const std::string& executable, const std::vector<std::string>& args,
    const std::optional<std::vector<std::string>>& environment, const std::optional<std::string>& execName,
    const std::optional<std::string>& currentDirectory)
{
    if (running_) return StartError{StartError::Step::alreadyRunning};

    winsize size{};
    if (delegate_) size = delegate_->getWindowSize();

    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(execName.value_or(executable));
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = environment ? *environment : childEnvironmentVariables("xterm-256color", true);

    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) return StartError{StartError::Step::setUp, errno};
    auto forked = PseudoTerminalHelpers::forkAndExec(executable, argv, env, currentDirectory, size);
    if (!forked) {
        const int error = errno;
        close(wakeFd);
        return StartError{StartError::Step::setUp, error};
    }

    // A previous child (its output ended) keeps being reaped, but reports nothing more.
    detach(false);

    auto channel = std::make_shared<Channel>();
    channel->pid = forked->pid;
    channel->master = forked->masterFd;
    channel->wakeFd = wakeFd;
    channel->pidfd = static_cast<int>(syscall(SYS_pidfd_open, forked->pid, 0));
    channel->post = post_;
    channel->owner = this;
    channel->debugIO = debugIO_.load();
    channel->loggingDir = loggingDir_;
    channel->marks = queueMarks_;
    fcntl(forked->masterFd, F_SETFL, fcntl(forked->masterFd, F_GETFL) | O_NONBLOCK);

    // In place before the I/O thread starts: a host delivering on a thread of its own may be
    // handed the child's output, answer it and hear of its end before this thread runs again,
    // and the answer and the end must find this child, not none.
    {
        std::lock_guard guard(sendLock_);
        channel_ = channel;
    }
    running_ = true;
    childfd_ = forked->masterFd;
    channel->listUnreaped();
    try {
        std::thread(ioLoop, channel).detach();
    } catch (const std::system_error& error) {
        // Without its thread nobody would read or reap the child: end it here instead.
        {
            std::lock_guard guard(sendLock_);
            channel_.reset();
        }
        running_ = false;
        childfd_ = -1;
        channel->unlistUnreaped();
        kill(forked->pid, SIGKILL);
        waitpid(forked->pid, nullptr, 0);
        log::write(log::Category::process, log::Level::warning, "LocalProcess: could not start the child's I/O thread");
        return StartError{StartError::Step::ioThread, error.code().value()};
    }
    shellPid_ = forked->pid;
    if (ioThreadStarted) ioThreadStarted();
    // The failed child stays in place so that its exit (status 127) is reported as before.
    if (forked->execError != 0) return StartError{StartError::Step::exec, forked->execError};
    return std::nullopt;
}

void LocalProcess::send(std::span<const uint8_t> data)
{
    std::shared_ptr<Channel> channel;
    int64_t number = 0;
    {
        std::lock_guard guard(sendLock_);
        if (!running_ || !channel_) return;
        channel = channel_;
        number = sendCount_++;
    }
    if (debugIO_) {
        std::string trace = "[SEND-" + std::to_string(number) + "] Queuing data to client: [";
        for (size_t i = 0; i < data.size(); ++i) trace += (i ? ", " : "") + std::to_string(data[i]);
        log::write(log::Category::process, log::Level::debug, trace + "] ");
    }
    {
        std::lock_guard guard(channel->lock);
        // With nothing queued ahead of them, the bytes go to the child from here: a key's echo
        // then does not wait for the I/O thread to be woken and scheduled. What the child does not
        // take at once is queued behind, in order. (The I/O thread closes the terminal only after
        // it saw `stop` under this lock.)
        if (channel->unsentBytes == 0 && !channel->stop && !channel->reaped && !channel->endOfFile &&
            channel->master >= 0) {
            // Full, or closed: the I/O thread waits for room, or reports what happened.
            int error = 0;
            data = data.subspan(channel->writeNow(data, error));
            if (data.empty()) return;
        }
        channel->outgoing.insert(channel->outgoing.end(), data.begin(), data.end());
        channel->unsentBytes += static_cast<int64_t>(data.size());
        channel->stats.highestUnsent = std::max(channel->stats.highestUnsent, channel->unsentBytes);
    }
    channel->wake();
}

void LocalProcess::terminate()
{
    detach(true);
    childfd_ = -1;
    running_ = false;
}

void LocalProcess::detach(bool signalChild)
{
    std::shared_ptr<Channel> c;
    {
        std::lock_guard guard(sendLock_);
        c = std::move(channel_);
    }
    if (!c) return;
    c->owner = nullptr;
    {
        std::lock_guard guard(c->lock);
        // Only while unreaped: a reaped pid may already belong to someone else.
        if (signalChild && !c->reaped) kill(c->pid, SIGTERM);
        c->stop = true;
    }
    {
        std::lock_guard guard(c->postMutex);
        c->detached = true;
    }
    c->wake();
}

void LocalProcess::setHostLogging(std::optional<std::string> directory)
{
    loggingDir_ = directory;
    if (channel_) {
        std::lock_guard guard(channel_->lock);
        channel_->loggingDir = std::move(directory);
    }
}

void LocalProcess::setDebugIO(bool on)
{
    debugIO_ = on;
    if (channel_) channel_->debugIO = on;
}

int64_t LocalProcess::total() const
{
    return channel_ ? channel_->total.load() : 0;
}

int64_t LocalProcess::queuedBytes() const
{
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard guard(sendLock_);
        channel = channel_;
    }
    if (!channel) return 0;
    std::lock_guard guard(channel->lock);
    return channel->pendingBytes;
}

LocalProcess::FlowStats LocalProcess::flowStats() const
{
    if (!channel_) return {};
    std::lock_guard guard(channel_->lock);
    return channel_->stats;
}

// Runs on the delivery thread: hands the front chunk, or what the host left of it, to the host and
// posts itself again; reports the end of output and the exit once everything before them was
// taken. One chunk per task: the host's other work on that thread (a request to stop, its timers)
// comes between chunks.
void LocalProcess::drain(const std::shared_ptr<Channel>& c)
{
    LocalProcess* self = c->owner;
    if (!self) return;

    std::vector<uint8_t> chunk;
    size_t offset = 0;
    bool outputEnded = false;
    std::optional<int32_t> exitStatus;
    {
        std::lock_guard guard(c->lock);
        if (c->unsentBytes >= OutputFlow::kUnsentHighWaterBytes && !c->reaped && !c->pendingChunks.empty()) {
            // Output already read would only add replies: it waits too. The drain stays
            // scheduled; the I/O thread posts it again once the child has taken enough.
            if (!std::exchange(c->deliveryPaused, true)) c->stats.deliveryPauses++;
            return;
        }
        if (c->pendingChunks.empty()) {
            c->pendingScheduled = false;
            outputEnded = c->endOfFile;
            if (c->exitReady && !c->exitReported) {
                c->exitReported = true;
                exitStatus = c->exitStatus;
            }
        } else {
            // Taken out while the host works on it; the I/O thread meanwhile adds to the back.
            chunk = std::move(c->pendingChunks.front());
            c->pendingChunks.pop_front();
            offset = std::exchange(c->frontOffset, 0);
        }
    }

    if (chunk.empty()) {
        if (!outputEnded && !exitStatus) return;
        {
            // On a delivery thread of its own the host may have started another child meanwhile:
            // what this one's end changes belongs to this one only.
            std::lock_guard guard(self->sendLock_);
            if (self->channel_ != c) return;
            self->running_ = false;
            if (outputEnded) self->childfd_ = -1;
        }
        if (exitStatus && self->delegate_) self->delegate_->processTerminated(*self, exitStatus);
        return;
    }
    const std::span<const uint8_t> rest = std::span<const uint8_t>(chunk).subspan(offset);
    const size_t taken = self->delegate_ ? std::min(self->delegate_->takeData(rest), rest.size()) : rest.size();
    bool resume = false;
    {
        std::lock_guard guard(c->lock);
        c->pendingBytes -= static_cast<int64_t>(taken);
        if (taken < rest.size()) {
            // The host stopped part way: the rest goes first, in the next task.
            c->pendingChunks.push_front(std::move(chunk));
            c->frontOffset = offset + taken;
        }
        if (c->readSuspended && c->pendingBytes <= c->marks.low) {
            c->readSuspended = false;
            c->stats.resumes++;
            c->stats.highestPendingAtResume = std::max(c->stats.highestPendingAtResume, c->pendingBytes);
            resume = true;
        }
    }
    if (resume) c->wake();
    // Still marked scheduled: the next task takes the next chunk, or finds the queue empty.
    c->scheduleDrain();
}

namespace {

// Reads what is there, up to one chunk. Returns whether the slave side is gone: a Linux pty
// master reports that as EIO, which is end of file here.
bool readBatch(int fd, std::vector<uint8_t>& buffer, size_t& length)
{
    length = 0;
    while (length < buffer.size()) {
        ssize_t r = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (r > 0) {
            length += static_cast<size_t>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        } else {
            return true;
        }
    }
    return false;
}

void writeToHostLog(const std::string& directory, int64_t& counter, std::span<const uint8_t> bytes)
{
    std::string path = directory + "/log-" + std::to_string(counter);
    FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int error = errno;
    if (file && std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        counter++;
    } else {
        log::write(log::Category::process, log::Level::warning,
                   "Got error while logging data dump to " + path + ": " + std::strerror(error));
    }
}

} // namespace

// The child's I/O thread: reads the master side into the pending queue, writes what the host
// sent, and reaps the child. It ends once the child is reaped and either the output ended or
// the host detached.
void LocalProcess::ioLoop(std::shared_ptr<Channel> c)
{
    const auto grace = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(OutputFlow::kExitGraceSeconds));
    std::vector<uint8_t> buffer(OutputFlow::kReadSize);
    std::vector<uint8_t> writing;
    size_t written = 0;
    bool endOfFile = false;
    bool reaped = false;
    bool exitQueued = false;
    bool wasSuspended = false;
    bool unsentPaused = false; // the child has not taken what was sent: reading waits
    int32_t status = 0;
    Clock::time_point exitDeadline;

    for (;;) {
        bool stopped;
        bool suspended;
        bool resumeDelivery = false;
        {
            std::lock_guard guard(c->lock);
            stopped = c->stop;
            suspended = c->readSuspended;
            if (stopped || endOfFile || reaped) {
                // Nobody reads them any more: writes after the end are dropped quietly. Dropping
                // them also ends both pauses they caused (reading, and delivery of output already
                // read), so the rest of the output and then the exit still reach the host.
                c->outgoing.clear();
                c->unsentBytes = 0;
                writing.clear();
                written = 0;
            }
            if (c->deliveryPaused && c->unsentBytes <= OutputFlow::kUnsentLowWaterBytes) {
                c->deliveryPaused = false;
                resumeDelivery = true;
            }
            writing.insert(writing.end(), c->outgoing.begin(), c->outgoing.end());
            c->outgoing.clear();
            if (!unsentPaused && c->unsentBytes >= OutputFlow::kUnsentHighWaterBytes) {
                unsentPaused = true;
                c->stats.unsentPauses++;
            } else if (unsentPaused && c->unsentBytes <= OutputFlow::kUnsentLowWaterBytes) {
                unsentPaused = false;
            }
        }
        if (resumeDelivery) c->scheduleDrain();
        const bool reading = !suspended && !unsentPaused;
        if (stopped && c->master >= 0) {
            close(c->master); // hangs up the child's terminal
            c->master = -1;
        }

        auto now = Clock::now();
        if (reaped && !exitQueued && !stopped) {
            // Time spent paused for the host does not count against the grace period.
            if (wasSuspended && !suspended) exitDeadline = std::max(exitDeadline, now + grace);
            if (endOfFile || (!suspended && now >= exitDeadline)) {
                bool schedule;
                {
                    std::lock_guard guard(c->lock);
                    c->exitReady = true;
                    c->exitStatus = status;
                    schedule = !std::exchange(c->pendingScheduled, true);
                }
                if (schedule) c->scheduleDrain();
                exitQueued = true;
            }
        }
        wasSuspended = suspended;
        if (reaped && (endOfFile || stopped)) break;

        pollfd fds[3];
        nfds_t count = 0;
        int masterIndex = -1;
        int pidIndex = -1;
        fds[count++] = {c->wakeFd, POLLIN, 0};
        if (c->master >= 0 && !endOfFile) {
            short events = static_cast<short>((reading ? POLLIN : 0) | (writing.empty() ? 0 : POLLOUT));
            // A hung-up master reports POLLHUP whatever is asked, so leave it out while idle.
            if (events) {
                masterIndex = static_cast<int>(count);
                fds[count++] = {c->master, events, 0};
            }
        }
        if (!reaped && c->pidfd >= 0) {
            pidIndex = static_cast<int>(count);
            fds[count++] = {c->pidfd, POLLIN, 0};
        }
        int timeout = -1;
        if (!reaped && c->pidfd < 0) timeout = 50;
        if (reaped && !exitQueued && !stopped && !suspended && !endOfFile) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(exitDeadline - now).count();
            timeout = static_cast<int>(std::max<int64_t>(left, 0)) + 1;
        }

        int ready = poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            log::write(log::Category::process, log::Level::warning,
                       std::string("LocalProcess: poll failed: ") + std::strerror(errno));
            break;
        }

        if (fds[0].revents & POLLIN) {
            uint64_t value;
            (void)!::read(c->wakeFd, &value, sizeof value);
        }

        if (masterIndex >= 0) {
            short revents = fds[masterIndex].revents;
            if (reading && (revents & (POLLIN | POLLHUP | POLLERR))) {
                size_t length = 0;
                bool ended = readBatch(c->master, buffer, length);
                std::optional<std::string> loggingDir;
                if (length > 0) {
                    std::span<const uint8_t> bytes(buffer.data(), length);
                    if (c->debugIO) {
                        c->totalRead += static_cast<int64_t>(length);
                        log::write(log::Category::process, log::Level::debug, "[READ] count=" + std::to_string(length) +
                                   " received from host total=" + std::to_string(c->totalRead));
                    }
                    {
                        std::lock_guard guard(c->lock);
                        loggingDir = c->loggingDir;
                    }
                    if (loggingDir) writeToHostLog(*loggingDir, c->logFileCounter, bytes);
                }
                bool schedule = false;
                {
                    std::lock_guard guard(c->lock);
                    if (length > 0) {
                        c->pendingChunks.emplace_back(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(length));
                        c->pendingBytes += static_cast<int64_t>(length);
                        c->stats.highestPending = std::max(c->stats.highestPending, c->pendingBytes);
                        if (c->pendingBytes >= c->marks.high && !c->readSuspended) {
                            c->readSuspended = true;
                            c->stats.pauses++;
                            c->stats.lowestPendingAtPause = std::min(c->stats.lowestPendingAtPause, c->pendingBytes);
                        }
                    }
                    if (ended) c->endOfFile = true;
                    if (length > 0 || ended) schedule = !std::exchange(c->pendingScheduled, true);
                }
                if (schedule) c->scheduleDrain();
                if (ended) endOfFile = true;
            }
            if (!writing.empty() && (revents & (POLLOUT | POLLHUP | POLLERR))) {
                const size_t before = written;
                int error = 0;
                written += c->writeNow(std::span(writing).subspan(written), error);
                if (error != 0 && error != EAGAIN) {
                    // EIO: the child's side is closed; the bytes have nowhere to go.
                    if (error != EIO)
                        log::write(log::Category::process, log::Level::warning,
                                   "Error writing data to the child, errno=" + std::to_string(error));
                    written = writing.size();
                }
                bool resume = false;
                {
                    std::lock_guard guard(c->lock);
                    c->unsentBytes -= static_cast<int64_t>(written - before);
                    resume = c->deliveryPaused && c->unsentBytes <= OutputFlow::kUnsentLowWaterBytes;
                    if (resume) c->deliveryPaused = false;
                }
                if (resume) c->scheduleDrain();
                if (written == writing.size()) {
                    writing.clear();
                    written = 0;
                } else if (written >= writing.size() / 2) {
                    // A child that reads slowly: drop what it took so the queue stays its size.
                    writing.erase(writing.begin(), writing.begin() + static_cast<ptrdiff_t>(written));
                    written = 0;
                }
            }
        }

        bool childChanged = pidIndex >= 0 ? (fds[pidIndex].revents & POLLIN) != 0 : !reaped;
        if (childChanged) {
            {
                std::lock_guard guard(c->lock);
                int raw = 0;
                pid_t result = waitpid(c->pid, &raw, WNOHANG);
                // ECHILD: someone else reaped it; report 0 as nothing was reaped here.
                if (result == c->pid || (result < 0 && errno == ECHILD)) {
                    c->reaped = true;
                    reaped = true;
                    status = result == c->pid ? raw : 0;
                    exitDeadline = Clock::now() + grace;
                }
            }
            if (reaped) c->unlistUnreaped();
        }
    }
    if (c->pidfd >= 0) {
        close(c->pidfd);
        c->pidfd = -1;
    }
    {
        std::lock_guard guard(c->lock);
        close(c->wakeFd);
        c->wakeFd = -1;
    }
    c->unlistUnreaped();
}

int LocalProcess::reapAllChildren(double graceSeconds)
{
    const auto grace = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(graceSeconds));
    Channel::Unreaped& list = Channel::unreaped();
    const auto noneLeft = [&list] { return list.channels.empty(); };
    std::unique_lock guard(list.lock);
    if (list.changed.wait_for(guard, grace, noneLeft)) return 0;
    int killed = 0;
    for (Channel* c : list.channels) {
        std::lock_guard childGuard(c->lock);
        // Only while unreaped: a reaped pid may already belong to someone else.
        if (!c->reaped && kill(c->pid, SIGKILL) == 0) ++killed;
    }
    list.changed.wait_for(guard, grace, noneLeft);
    return killed;
}

} // namespace corvix
