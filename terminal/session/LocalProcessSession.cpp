#include "terminal/session/LocalProcessSession.hpp"

#include "terminal/engine/PseudoTerminalHelpers.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace corvix {

// The parser thread, which is the process's delivery thread: the output goes from the process's
// queue into the terminal without a turn of the GUI thread's loop. `lock` guards the tasks; the
// terminal has its own lock.
struct LocalProcessSession::Parser {
    std::mutex lock;
    std::condition_variable wake;
    // The process's deliveries; at most one per child waits at a time.
    std::deque<std::function<void()>> tasks;
    // The session is going. Set under `lock`, so that the wait for a task cannot miss it, and
    // read without it: a picture's decode asks between every band or piece.
    std::atomic<bool> stop{false};
    // The thread that runs the deliveries, and which one it is: a thread started anew to raise the
    // parser's priority takes over from the one before once that one has ended its task.
    std::thread thread;
    unsigned generation = 0; // guarded by `lock`, as are the three below
    // The running thread's id once it runs, and whether its priority is the background's.
    pid_t tid = 0;
    bool lowered = false;
    bool background = false;
};

namespace {

// The nice value of a parser in the background: behind the GUI thread and the keyboard session's
// parser whenever they want a processor, as the picture workers are. (A Linux thread has its own.)
constexpr int kBackgroundNice = 10;

bool lower(pid_t tid)
{
    return setpriority(PRIO_PROCESS, id_t(tid), kBackgroundNice) == 0;
}

// The last input the user sent to any local session, and to which: while it is recent the other
// sessions' parsers make room for the echo.
std::atomic<uint64_t> lastInputNs{0};
std::atomic<const LocalProcessSession*> lastInputSession{nullptr};

} // namespace

LocalProcessSession::LocalProcessSession(const TerminalOptions& options, QObject* parent)
    : TerminalSession(options, parent)
{
    pacing.pause = [](uint64_t nanoseconds) { std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds)); };
    parser_ = std::make_unique<Parser>();
    process_ = std::make_unique<LocalProcess>(this, [parser = parser_.get()](std::function<void()> task) {
        {
            std::lock_guard guard(parser->lock);
            parser->tasks.push_back(std::move(task));
        }
        parser->wake.notify_all();
    });
    // From here on two threads use the terminal: each of its entry points checks the lock.
    terminal().setLockCheck([this] { return mutex().heldByCaller(); });
    (void)getWindowSize();
    parser_->thread = std::thread([this] { parse(0); });
}

LocalProcessSession::~LocalProcessSession()
{
    stopParser();
    tearDown();
}

void LocalProcessSession::stopParser()
{
    const LocalProcessSession* self = this;
    lastInputSession.compare_exchange_strong(self, nullptr);
    // The parser delivers the process's output: it stops after the slice at hand (output may
    // still be queued), or within a band of the picture it decodes, then nothing reaches this
    // session.
    {
        std::lock_guard guard(parser_->lock);
        parser_->stop = true;
    }
    parser_->wake.notify_all();
    mutex().parserStops();
}

void LocalProcessSession::tearDown()
{
    if (!process_) return;
    parser_->thread.join();
    terminal().setLockCheck(nullptr);
    process_->setDelegate(nullptr);
    process_.reset();
    releaseTerminal();
}

namespace {

std::mutex& handOverLock()
{
    static std::mutex lock;
    return lock;
}

// The thread sessions let go of are torn down on, one after the other, made on first use.
class Teardowns {
public:
    static Teardowns& shared()
    {
        // Never destroyed: `finish` is what waits for it.
        static auto* const teardowns = new Teardowns;
        return *teardowns;
    }
    void add(std::function<void()> teardown)
    {
        const std::lock_guard guard(lock_);
        queue_.push_back(std::move(teardown));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        changed_.notify_all();
    }
    bool finish(std::chrono::milliseconds patience)
    {
        std::unique_lock guard(lock_);
        const auto done = [this] { return queue_.empty() && !busy_; };
        if (patience == std::chrono::milliseconds::max()) {
            changed_.wait(guard, done);
            return true;
        }
        return changed_.wait_for(guard, patience, done);
    }

private:
    void run()
    {
        std::unique_lock guard(lock_);
        for (;;) {
            changed_.wait(guard, [this] { return !queue_.empty(); });
            const std::function<void()> teardown = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            guard.unlock();
            teardown();
#ifdef __GLIBC__
            // A scroll-back is many small blocks the allocator would otherwise keep for the life
            // of the process: give the pages back once the last queued teardown freed them. Here,
            // because trimming walks every arena under its lock: never on the GUI thread, nor
            // under the queue's lock, which the GUI thread takes to queue a teardown.
            guard.lock();
            const bool last = queue_.empty();
            guard.unlock();
            if (last) malloc_trim(0);
#endif
            guard.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    std::thread thread_;
};

} // namespace

std::shared_ptr<LocalProcessSession> LocalProcessSession::create(const TerminalOptions& options)
{
    return std::shared_ptr<LocalProcessSession>(new LocalProcessSession(options), [](LocalProcessSession* session) {
        session->stopParser();
        session->stopOnOwnerThread();
        Teardowns::shared().add([session] {
            session->tearDown();
            // What is left is the GUI thread's (its timers, its executor) and costs it nothing.
            // Handed over under a lock the GUI thread takes before it lets go of the rest: the
            // teardown's last touch comes before it, as ThreadSanitizer sees it too.
            const std::lock_guard handing(handOverLock());
            if (!QCoreApplication::instance() ||
                !QMetaObject::invokeMethod(session, "finishTeardown", Qt::QueuedConnection))
                delete session;
        });
    });
}

void LocalProcessSession::finishTeardown()
{
    { const std::lock_guard handed(handOverLock()); }
    deleteLater();
}

bool LocalProcessSession::finishTeardowns(std::chrono::milliseconds patience)
{
    return Teardowns::shared().finish(patience);
}

void LocalProcessSession::send(std::span<const uint8_t> data)
{
    lastInputSession = this;
    lastInputNs = pacing.now();
    process_->send(data);
}

void LocalProcessSession::send(std::string_view text)
{
    send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void LocalProcessSession::send(Terminal&, std::span<const uint8_t> data)
{
    process_->send(data);
}

void LocalProcessSession::setInBackground(bool background)
{
    unsigned generation = 0;
    {
        const std::lock_guard guard(parser_->lock);
        if (std::exchange(parser_->background, background) == background) return;
        if (background) {
            if (parser_->tid != 0) parser_->lowered = lower(parser_->tid);
            return;
        }
        if (!std::exchange(parser_->lowered, false)) return;
        // A thread's priority, once lowered, goes back up only with a privilege a user's program
        // seldom has: a thread started from this one has this one's, and takes the deliveries over
        // once the lowered thread has ended the task at hand (a slice's worth).
        parser_->tid = 0;
        generation = ++parser_->generation;
    }
    parser_->wake.notify_all();
    parser_->thread = std::thread([this, before = std::move(parser_->thread), generation]() mutable {
        before.join();
        parse(generation);
    });
}

void LocalProcessSession::updateWindowSize()
{
    if (!process_->running()) return;
    winsize size = getWindowSize();
    PseudoTerminalHelpers::setWinSize(process_->childfd(), size);
}

void LocalProcessSession::processTerminated(LocalProcess&, std::optional<int32_t> exitCode)
{
    // After what the output before it left for the GUI thread.
    postItem(SessionEvents::ChildEnded{exitCode}, 0);
}

void LocalProcessSession::childEnded(std::optional<int32_t> exitCode)
{
    if (processDelegate) processDelegate->processTerminated(*this, exitCode);
}

void LocalProcessSession::dataReceived(std::span<const uint8_t> slice)
{
    // All of it, a slice at a time, unless the session is going.
    while (!slice.empty()) {
        const size_t taken = takeData(slice);
        if (taken == 0 && parser_->stop) return;
        slice = slice.subspan(taken);
    }
}

void LocalProcessSession::parse(unsigned generation)
{
    // With the keyboard, at the GUI thread's own priority: the GUI thread's tick waits for that
    // session's lock (within SessionLock::kGuiPatienceNs), and a parser put behind it would hold the lock
    // while it waits for a processor. In the background, behind both: the tick never waits for
    // such a session's lock (it only tries it), and input also makes room by pausing those parsers
    // (OutputFlow::kInputFirstNs).
    {
        const std::lock_guard guard(parser_->lock);
        if (parser_->generation != generation) return;
        parser_->tid = gettid();
        if (parser_->background) parser_->lowered = lower(parser_->tid);
    }
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(parser_->lock);
            parser_->wake.wait(guard, [&] {
                return parser_->stop || parser_->generation != generation || !parser_->tasks.empty();
            });
            if (parser_->stop || parser_->generation != generation) return;
            task = std::move(parser_->tasks.front());
            parser_->tasks.pop_front();
        }
        task();
    }
}

size_t LocalProcessSession::takeData(std::span<const uint8_t> slice)
{
    const std::span<const uint8_t> piece = slice.first(std::min(slice.size(), OutputFlow::kParseSliceBytes));
    const std::function<bool()> stopped = [this] { return parser_->stop.load(std::memory_order_relaxed); };
    // The GUI thread goes first (SessionLock), and the parser waits while the calls it left for
    // the GUI thread are past their bound; neither wait outlasts a request to stop (the session
    // going away on the GUI thread may hold the lock).
    std::unique_lock held = mutex().forParser(stopped, [&] { return !postedFull(); });
    if (!held.owns_lock()) return 0;
    noteOutputWillArrive();
    // A slice stopped at a picture past the slice's budget goes on from there in the next one.
    const size_t taken = std::min(feedSlice([&] { feed(piece); }, piece.size()), piece.size());
    // The process counts the chunk at hand among what it holds until this returns.
    outputParsed(taken == slice.size() && process_->queuedBytes() <= int64_t(slice.size()));
    if (taken > 0) postOutputArrived();
    const bool waitsForRoom = terminal().parser().stoppedForRoom();
    if (pacing.sliceParsed) pacing.sliceParsed();
    held.unlock();
    // A Sixel image or large inline image the slice ended with is decoded with the lock given
    // back, and placed before the output after it is parsed.
    placeTakenPicture([&] { return mutex().forParser(stopped, [] { return true; }); },
                    [this] { return decodeStopped(); });
    // Without the lock: the strings ahead of this one end on their own parser threads.
    if (waitsForRoom) terminal().parser().waitForRoom(stopped);
    // Input first: while the user types into another session, this one parses a slice per pause,
    // leaving the processors to that session's echo and to drawing it.
    if (lastInputSession.load() != this && pacing.now() - lastInputNs.load() < OutputFlow::kInputFirstNs)
        pacing.pause(OutputFlow::kInputFirstPauseNs);
    return taken;
}

bool LocalProcessSession::decodeStopped()
{
    if (pacing.decodeAsks) pacing.decodeAsks();
    return parser_->stop.load(std::memory_order_relaxed);
}

winsize LocalProcessSession::getWindowSize()
{
    // A parser may resize the terminal (a reset, a window command) meanwhile, and may hold the lock
    // for long: on the GUI thread a query answers from its last value, so a child started again
    // while the last one's output is parsed gets the size read last, and the size the parser's
    // resize brings reaches it once the view hears of it.
    const auto held = onOwnerThread() ? tryLock() : lock();
    if (!held.owns_lock()) return std::bit_cast<winsize>(lastWindowSize_.load());
    Terminal& t = terminal();
    // The record's fields are 16 bits wide; larger sizes are clamped.
    auto field = [](double v) { return uint16_t(std::clamp(v, 0.0, 65535.0)); };
    winsize size{};
    size.ws_row = field(t.rows);
    size.ws_col = field(t.cols);
    // In whole cells of the size the reports give, as a program dividing by the columns expects.
    if (const std::optional<QSize> cell = reportedCellSize()) {
        size.ws_xpixel = field(double(cell->width()) * t.cols);
        size.ws_ypixel = field(double(cell->height()) * t.rows);
    }
    lastWindowSize_.store(std::bit_cast<uint64_t>(size));
    return size;
}

} // namespace corvix

#include "moc_LocalProcessSession.cpp"
