#include "terminal/session/LocalProcessSession.hpp"

#include "terminal/engine/PseudoTerminalHelpers.hpp"

#include <QMetaObject>

#include <algorithm>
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
    std::thread thread;
};

namespace {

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
    parser_->thread = std::thread([this] { parse(); });
}

LocalProcessSession::~LocalProcessSession()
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
    parser_->thread.join();
    terminal().setLockCheck(nullptr);
    process_->setDelegate(nullptr);
    process_.reset();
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

void LocalProcessSession::parse()
{
    // At the GUI thread's own priority: the GUI thread waits for the lock a parser holds, and a
    // parser put behind it would hold the lock while it waits for a processor. Input makes room
    // by pausing the other parsers instead (OutputFlow::kInputFirstNs).
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(parser_->lock);
            parser_->wake.wait(guard, [&] { return parser_->stop || !parser_->tasks.empty(); });
            if (parser_->stop) return;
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
    held.unlock();
    // A Sixel image or large inline image the slice ended with is decoded with the lock given
    // back, and placed before the output after it is parsed.
    placeTakenImage([&] { return mutex().forParser(stopped, [] { return true; }); },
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
    // A parser may resize the terminal (a reset, a window command) meanwhile.
    const auto held = lock();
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
    return size;
}

} // namespace corvix
