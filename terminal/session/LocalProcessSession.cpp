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

// The parser's queue and thread, which is also the process's delivery thread: output goes from
// the reader to the parser without a turn of the GUI thread's loop. `lock` guards the queue; the
// terminal has its own lock.
struct LocalProcessSession::Parser {
    mutable std::mutex lock;
    std::condition_variable wake;
    // The process's deliveries, run before the next slice is parsed.
    std::deque<std::function<void()>> tasks;
    std::deque<std::vector<uint8_t>> chunks;
    // Bytes of the front chunk already parsed.
    size_t frontOffset = 0;
    int64_t bytes = 0;
    // The child's end, reported once the queue before it is parsed.
    std::optional<std::optional<int32_t>> exit;
    // Delivery was held for the queue's size.
    bool held = false;
    bool stop = false;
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
    // The parser delivers the process's output: it stops first, then nothing reaches this session.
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

int64_t LocalProcessSession::queuedBytes() const
{
    std::lock_guard guard(parser_->lock);
    return parser_->bytes;
}


void LocalProcessSession::send(std::span<const uint8_t> data)
{
    lastInputSession = this;
    lastInputNs = steadyNanoseconds();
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
    {
        std::lock_guard guard(parser_->lock);
        parser_->exit = exitCode;
    }
    parser_->wake.notify_all();
}

void LocalProcessSession::dataReceived(std::span<const uint8_t> slice)
{
    takeData(slice);
}

size_t LocalProcessSession::takeData(std::span<const uint8_t> slice)
{
    {
        std::lock_guard guard(parser_->lock);
        if (parser_->bytes >= kParserHighWaterBytes) {
            parser_->held = true;
            process_->holdDelivery();
            return 0;
        }
        parser_->chunks.emplace_back(slice.begin(), slice.end());
        parser_->bytes += int64_t(slice.size());
    }
    parser_->wake.notify_all();
    return slice.size();
}

void LocalProcessSession::parse()
{
    // At the GUI thread's own priority: the GUI thread waits for the lock a parser holds, and a
    // parser put behind it would hold the lock while it waits for a processor. Input makes room
    // by pausing the other parsers instead (kInputFirstNs).
    while (parseSlice()) {
    }
}

bool LocalProcessSession::parseSlice()
{
    std::vector<uint8_t> piece;
    std::deque<std::function<void()>> tasks;
    {
        std::unique_lock guard(parser_->lock);
        parser_->wake.wait(guard, [&] {
            return parser_->stop || !parser_->tasks.empty() || parser_->bytes > 0 || parser_->exit;
        });
        if (parser_->stop) return false;
        tasks.swap(parser_->tasks);
    }
    // Deliveries queue output (takeData) and the end (processTerminated) under the queue's lock.
    for (std::function<void()>& task : tasks) task();
    {
        std::unique_lock guard(parser_->lock);
        if (parser_->stop) return false;
        if (parser_->bytes == 0) {
            if (!parser_->exit) return true;
            // Everything before the end was parsed: the end is reported after it.
            const std::optional<int32_t> code = *std::exchange(parser_->exit, std::nullopt);
            // After the calls the output before it left for the GUI thread.
            postCall([this, code] {
                if (processDelegate) processDelegate->processTerminated(*this, code);
            });
            return true;
        }
        const std::vector<uint8_t>& front = parser_->chunks.front();
        const size_t length = std::min(kParseSliceBytes, front.size() - parser_->frontOffset);
        const auto begin = front.begin() + std::ptrdiff_t(parser_->frontOffset);
        piece.assign(begin, begin + std::ptrdiff_t(length));
    }

    // The GUI thread goes first (SessionLock), and the parser waits while the calls it left for
    // the GUI thread are past their bound; neither wait outlasts a request to stop (the session
    // going away on the GUI thread may hold the lock).
    std::unique_lock held = mutex().forParser(
        [&] {
            std::lock_guard guard(parser_->lock);
            return parser_->stop;
        },
        [&] { return !postedFull(); });
    if (!held.owns_lock()) return false;
    noteOutputWillArrive();
    const bool keepSelection = view() && viewMetrics().keepsSelectionOnOutput;
    size_t taken = feedSlice([&] { feed(piece, keepSelection); }, piece.size());
    if (taken > 0) postOutputArrived();
    held.unlock();
    // A slice stopped at its first picture goes on from there in the next one, with a fresh budget.
    taken = std::min(taken, piece.size());

    bool resume = false;
    {
        std::lock_guard guard(parser_->lock);
        parser_->frontOffset += taken;
        parser_->bytes -= int64_t(taken);
        if (parser_->frontOffset >= parser_->chunks.front().size()) {
            parser_->chunks.pop_front();
            parser_->frontOffset = 0;
        }
        if (parser_->held && parser_->bytes <= kParserLowWaterBytes) {
            parser_->held = false;
            resume = true;
        }
    }
    if (resume) process_->resumeDelivery();
    // Input first: while the user types into another session, this one parses a slice per pause,
    // leaving the processors to that session's echo and to drawing it.
    if (lastInputSession.load() != this && steadyNanoseconds() - lastInputNs.load() < kInputFirstNs)
        std::this_thread::sleep_for(std::chrono::nanoseconds(kInputFirstPauseNs));
    return true;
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
    if (view()) {
        const SessionViewMetrics& metrics = viewMetrics();
        const double scale = metrics.devicePixelRatio;
        size.ws_xpixel = field(std::trunc(metrics.cellSize.width() * scale * t.cols));
        size.ws_ypixel = field(std::trunc(metrics.cellSize.height() * scale * t.rows));
    }
    return size;
}

} // namespace corvix
