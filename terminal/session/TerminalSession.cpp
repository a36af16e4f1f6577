#include "terminal/session/TerminalSession.hpp"

#include "terminal/pictures/PictureIntake.hpp"
#include "terminal/session/QtExecutor.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QByteArrayView>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <utility>

namespace corvix {

TerminalSession::TerminalSession(const TerminalOptions& options, QObject* parent)
    : QObject(parent), executor_(std::make_unique<QtExecutor>())
{
    // The engine's deferred work (the end of synchronized output) runs on the GUI thread, in the
    // session's order.
    executor_->inOrder = [this](std::function<void()> task) { inOrder(std::move(task), Turn::background); };
    // What found the lock taken waits for the holder to let go, not for a timer: the release posts
    // the one wake. Invoked by name from the releasing thread: Qt's own code then carries the call
    // across.
    lock_.setReleased([this] { QMetaObject::invokeMethod(this, "wakeWaiting", Qt::QueuedConnection); });
    terminal_ = std::make_unique<Terminal>(this, options, executor_.get());
    selection_ = SelectionService::create(*terminal_);
    search_ = std::make_unique<SearchService>(*terminal_);
    pictures_ = std::make_unique<PictureIntake>(*terminal_, metrics_, this, [this] { picturesArrived(); });
}

TerminalSession::~TerminalSession()
{
    // What waits reaches the control and its view: none runs now.
    waiting_.clear();
    lock_.noWakeWanted();
    releaseTerminal();
}

void TerminalSession::stopOnOwnerThread()
{
    stopped_ = true;
    waiting_.clear();
    userWaiting_ = 0;
    lock_.noWakeWanted();
    executor_->stop();
}

void TerminalSession::releaseTerminal()
{
    attachment_.reset();
    pictures_.reset();
    if (!terminal_) return;
    // The terminal may call back while it is torn down; nothing of the session is reachable then.
    terminal_->setDelegate(nullptr);
    listener_.store(nullptr, std::memory_order_relaxed);
    selection_.reset();
    search_.reset();
    terminal_.reset();
}

// ---- The one ordered way --------------------------------------------------------------------

bool TerminalSession::inOrder(std::function<void()> work, Turn turn)
{
    if (stopped_) return false;
    // Within work running in its turn: the lock is held, and this is part of that turn.
    if (runningWaiting_) {
        work();
        return true;
    }
    const QPointer<TerminalSession> self(this);
    // The user's work waits within the patience unless the user's earlier work waits already:
    // a burst of events behind a busy parser does not wait once each. What waits goes first.
    std::unique_lock held = turn == Turn::user && userWaiting_ == 0
        ? lockWithin(std::chrono::nanoseconds(SessionLock::kGuiPatienceNs))
        : tryLock();
    if (held.owns_lock()) {
        if (!waiting_.empty()) {
            lock_.noWakeWanted();
            runWaiting();
        }
        if (self) work();
        // The work may have ended the session (its owner let it go).
        if (!self) held.release();
        return true;
    }
    if (turn == Turn::user) ++userWaiting_;
    waiting_.push_back({std::move(work), turn});
    wakeOnRelease();
    return false;
}

void TerminalSession::catchUp()
{
    if (waiting_.empty() || runningWaiting_ || !lock_.heldByCaller()) return;
    lock_.noWakeWanted();
    runWaiting();
}

void TerminalSession::wakeOnRelease()
{
    // Asked before the try, so that a release between the caller's failed try and this is not
    // missed: the holder's release, or this try's own, posts the wake.
    if (beforeWakeAsked) beforeWakeAsked();
    lock_.wakeWhenReleased();
    if (lock_.try_lock()) lock_.unlock();
}

void TerminalSession::runWaiting()
{
    if (std::exchange(runningWaiting_, true)) return;
    const QPointer<TerminalSession> self(this);
    while (!waiting_.empty()) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        if (next.turn == Turn::user) --userWaiting_;
        next.work();
        if (!self) return;
    }
    runningWaiting_ = false;
}

void TerminalSession::wakeWaiting()
{
    if (stopped_ || waiting_.empty()) return;
    // Tried, never waited for: a parser busy for long must not take the GUI thread's time.
    std::unique_lock held = tryLock();
    if (!held.owns_lock()) {
        wakeOnRelease();
        return;
    }
    lock_.noWakeWanted();
    const QPointer<TerminalSession> self(this);
    runWaiting();
    if (!self) held.release();
}

void TerminalSession::setListener(SessionListener* listener)
{
    const auto held = lock();
    listener_.store(listener, std::memory_order_relaxed);
}

void TerminalSession::setViewMetrics(const SessionViewMetrics& metrics)
{
    metrics_ = metrics;
}

std::optional<QSize> TerminalSession::reportedCellSize() const
{
    if (!listener() || metrics_.cellSize.isEmpty()) return std::nullopt;
    const double scale = metrics_.devicePixelRatio;
    return QSize(std::max(1, int(metrics_.cellSize.width() * scale)),
                 std::max(1, int(metrics_.cellSize.height() * scale)));
}

SessionScrollState TerminalSession::scrollState() const
{
    Terminal& t = *terminal_;
    SessionScrollState state;
    state.rows = t.rows;
    state.topVisibleRow = t.getTopVisibleRow();
    if (t.isCurrentBufferAlternate()) {
        state.scrollPosition = 0;
        return state;
    }
    Buffer& buffer = t.buffer();
    const int yDisp = buffer.yDisp();
    const int span = buffer.lines().count() - t.rows;
    state.scrollPosition = yDisp <= 0 ? 0 : yDisp >= span ? 1 : double(yDisp) / double(span);
    state.canScroll = buffer.hasScrollback() && t.rows < buffer.lines().count();
    return state;
}

void TerminalSession::noteOutputWillArrive()
{
    const std::lock_guard guard(postedLock_);
    if (!posted_.beforeOutput) posted_.beforeOutput = scrollState();
}

void TerminalSession::noteViewMoved()
{
    const std::lock_guard guard(postedLock_);
    if (posted_.beforeOutput) posted_.beforeOutput = scrollState();
}

// ---- Feeding output ---------------------------------------------------------------------------

size_t TerminalSession::feed(std::span<const uint8_t> bytes)
{
    search_->invalidate();
    selection_->watchCellsForOutput();
    const size_t taken = terminal_->feed(bytes);
    if (!pictures_->inSlice()) {
        // Fed whole: the output is all parsed. A slice's is judged once the output ready is.
        selection_->endIfOutputChangedCells();
    } else {
        sliceBytesTaken_ += taken;
        unjudgedBytes_ += taken;
        // A large string waits for room among the process's strings in transit: the slice ends.
        if (terminal_->parser().stoppedForRoom()) pictures_->endSliceHere();
    }
    return taken;
}

size_t TerminalSession::feedSlice(const std::function<void()>& deliver, size_t chunkSize)
{
    pictures_->beginSlice();
    sliceBytesTaken_ = 0;
    // The caller feeds what was not taken again, after waiting for room when a large string
    // stopped for it.
    terminal_->parser().setStopsForRoom(true);
    deliver();
    terminal_->parser().setStopsForRoom(false);
    return pictures_->endSlice() ? std::min(sliceBytesTaken_, chunkSize) : chunkSize;
}

void TerminalSession::outputParsed(bool allReady)
{
    if (!allReady && unjudgedBytes_ < size_t(OutputFlow::kQueueHighWaterBytes)) return;
    unjudgedBytes_ = 0;
    selection_->endIfOutputChangedCells();
}

bool TerminalSession::decodeTakenPicture(const std::function<bool()>& stopped)
{
    return pictures_ && pictures_->decodeTaken(stopped);
}

void TerminalSession::placeDecodedPicture()
{
    noteOutputWillArrive();
    if (pictures_->placeTaken(listener() != nullptr)) postOutputArrived();
}

// ---- What the parser leaves for the GUI thread ------------------------------------------------

namespace {

// The view shows such a report the same whatever an earlier set stored, and stores what it shows.
bool standsAlone(const ProgressReport& report)
{
    switch (report.state) {
    case ProgressReportState::remove:
    case ProgressReportState::set: return true;
    case ProgressReportState::error:
    case ProgressReportState::pause: return report.progress.has_value();
    case ProgressReportState::indeterminate: return false;
    }
    return true;
}

// Stores 100 when nothing was stored: it matters to the reports after it.
bool isBarePause(const ProgressReport& report)
{
    return report.state == ProgressReportState::pause && !report.progress;
}

} // namespace

void ProgressReports::add(const ProgressReport& report)
{
    if (standsAlone(report)) {
        kept_.assign(1, report);
        return;
    }
    // An error or indeterminate bar without a value leaves the stored value as it was: only the
    // last report shows.
    while (!kept_.empty() && !standsAlone(kept_.back()) && !isBarePause(kept_.back())) kept_.pop_back();
    if (isBarePause(report) && !kept_.empty() && isBarePause(kept_.back())) return;
    kept_.push_back(report);
}

bool TerminalSession::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

void TerminalSession::post(const std::function<void(SessionEvents&)>& change)
{
    bool startRun = false;
    {
        const std::lock_guard guard(postedLock_);
        change(posted_);
        startRun = !std::exchange(postedRunPending_, true);
    }
    if (startRun) QMetaObject::invokeMethod(this, "runPostedCalls", Qt::QueuedConnection);
}

void TerminalSession::raise(const std::function<void(SessionEvents&)>& change)
{
    if (!onOwnerThread()) {
        post(change);
        return;
    }
    SessionEvents events;
    change(events);
    deliver(events);
}

void TerminalSession::postItem(SessionEvents::Item item, size_t bytes)
{
    post([&](SessionEvents& p) {
        p.ordered.push_back(std::move(item));
        p.orderedBytes += bytes;
    });
}

void TerminalSession::postOutputArrived()
{
    post([](SessionEvents& p) { p.outputArrived = true; });
}

bool TerminalSession::postedFull() const
{
    const std::lock_guard guard(postedLock_);
    return posted_.ordered.size() >= OutputFlow::kPostedCallsBound
        || posted_.orderedBytes >= OutputFlow::kPostedBytesBound;
}

size_t TerminalSession::postedCount() const
{
    const std::lock_guard guard(postedLock_);
    const SessionEvents& p = posted_;
    return p.ordered.size() + p.orderedBytes + size_t(p.bells > 0) + (p.clipboard ? p.clipboard->size() : 0);
}

void TerminalSession::runPostedCalls()
{
    if (stopped_) return;
    inOrder([this] { takePostedCalls(); }, Turn::background);
}

void TerminalSession::takePostedCalls()
{
    SessionEvents posted;
    {
        const std::lock_guard guard(postedLock_);
        posted = std::exchange(posted_, SessionEvents{});
        postedRunPending_ = false;
    }
    // A parser held back by them (`postedFull`) goes on.
    lock_.wakeParser();
    deliver(posted);
}

void TerminalSession::deliver(SessionEvents& events)
{
    if (events.outputArrived && !events.beforeOutput) events.beforeOutput = scrollState();
    const QPointer<TerminalSession> self(this);
    if (SessionListener* to = listener()) to->sessionEvents(events);
    // The listener may have ended the session (its owner let it go).
    for (const SessionEvents::Item& item : events.ordered) {
        if (!self) return;
        if (const auto* ended = std::get_if<SessionEvents::ChildEnded>(&item)) childEnded(ended->exitCode);
    }
}

void TerminalSession::picturesArrived()
{
    // Let go of: its terminal and listener go on the teardown thread.
    if (stopped_) return;
    if (SessionListener* to = listener()) to->picturesArrived();
}

// ---- Engine callbacks -------------------------------------------------------------------------
// Each is a change to a `SessionEvents` value (`raise`). Without a listener the colours fall back
// to the engine's own defaults.

void TerminalSession::showCursor(Terminal&)
{
    raise([](SessionEvents& e) { e.cursorShown = true; });
}

void TerminalSession::hideCursor(Terminal&)
{
    raise([](SessionEvents& e) { e.cursorShown = false; });
}

void TerminalSession::setTerminalTitle(Terminal&, const std::string& title)
{
    raise([&](SessionEvents& e) { e.title = title; });
}

void TerminalSession::setTerminalIconTitle(Terminal&, const std::string& title)
{
    raise([&](SessionEvents& e) { e.iconTitle = title; });
}

std::optional<std::vector<uint8_t>> TerminalSession::windowCommand(Terminal& source,
                                                                    const WindowManipulationCommand& command)
{
    using Kind = WindowManipulationCommand::Kind;
    if (command.kind == Kind::resizeWindowTo) {
        std::printf("Request to resize to %dx%d\n", command.a, command.b);
        std::fflush(stdout);
        return std::nullopt;
    }
    // Both in whole cells of the reported size, so that a program dividing the one by the other
    // finds the grid; none without a view that measured its fonts.
    const std::optional<QSize> cell = reportedCellSize();
    if (!cell) return std::nullopt;
    const std::string csi(source.replyCsi());
    auto reply = [&csi](char code, int64_t height, int64_t width) {
        const std::string text = csi + code + ";" + std::to_string(height) + ";" + std::to_string(width) + "t";
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    if (command.kind == Kind::reportTextAreaPixelDimension)
        return reply('4', int64_t(cell->height()) * source.rows, int64_t(cell->width()) * source.cols);
    if (command.kind == Kind::reportCellSizeInPixels) return reply('6', cell->height(), cell->width());
    return std::nullopt;
}

void TerminalSession::sizeChanged(Terminal&)
{
    raise([](SessionEvents& e) { e.sizeChanged = true; });
}

void TerminalSession::send(Terminal&, std::span<const uint8_t> data)
{
    // A local session writes replies to its child directly; a plain one hands them to its listener.
    raise([&](SessionEvents& e) {
        e.ordered.emplace_back(SessionEvents::Reply{{data.begin(), data.end()}});
        e.orderedBytes += data.size();
    });
}

void TerminalSession::scrolled(Terminal&, int)
{
    raise([](SessionEvents& e) { e.scrolled = true; });
}

void TerminalSession::bufferActivated(Terminal&)
{
    raise([](SessionEvents& e) { e.bufferActivated = true; });
}

void TerminalSession::synchronizedOutputChanged(Terminal&, bool active)
{
    raise([&](SessionEvents& e) { e.synchronizedOutput = active; });
}

void TerminalSession::bell(Terminal&)
{
    raise([](SessionEvents& e) { e.bells = std::min(e.bells + 1, SessionEvents::kMaxCountedBells); });
}

void TerminalSession::selectionChanged(Terminal&)
{
    raise([](SessionEvents& e) { e.selectionChanged = true; });
}

std::optional<std::pair<int, int>> TerminalSession::cellSizeInPixels(Terminal&)
{
    const std::optional<QSize> cell = reportedCellSize();
    if (!cell) return std::nullopt;
    return std::make_pair(cell->width(), cell->height());
}

void TerminalSession::mouseModeChanged(Terminal&)
{
    raise([](SessionEvents& e) { e.mouseModeChanged = true; });
}

void TerminalSession::cursorStyleChanged(Terminal&, CursorStyle newStyle)
{
    raise([&](SessionEvents& e) { e.cursorStyle = newStyle; });
}

void TerminalSession::hostCurrentDirectoryUpdated(Terminal& t)
{
    raise([&](SessionEvents& e) { e.directory = t.hostCurrentDirectory; });
}

void TerminalSession::hostCurrentDocumentUpdated(Terminal&)
{
    raise([](SessionEvents& e) { e.documentUpdated = true; });
}

void TerminalSession::colorChanged(Terminal&, std::optional<int> idx)
{
    raise([&](SessionEvents& e) { e.paletteIndex = e.paletteIndex && *e.paletteIndex != idx ? std::nullopt : idx; });
}

void TerminalSession::setForegroundColor(Terminal& source, const Color& color)
{
    if (!listener()) return TerminalDelegate::setForegroundColor(source, color);
    raise([&](SessionEvents& e) { e.foreground = color; });
}

void TerminalSession::setBackgroundColor(Terminal& source, const Color& color)
{
    if (!listener()) return TerminalDelegate::setBackgroundColor(source, color);
    raise([&](SessionEvents& e) { e.background = color; });
}

void TerminalSession::setCursorColor(Terminal& source, std::optional<Color> color)
{
    if (!listener()) return TerminalDelegate::setCursorColor(source, color);
    raise([&](SessionEvents& e) { e.cursorColor = color; });
}

void TerminalSession::iTermContent(Terminal&, std::span<const uint8_t> content)
{
    raise([&](SessionEvents& e) {
        e.ordered.emplace_back(SessionEvents::Content{{content.begin(), content.end()}});
        e.orderedBytes += content.size();
    });
}

bool TerminalSession::isClipboardText(std::span<const uint8_t> content)
{
    return QByteArrayView(content.data(), qsizetype(content.size())).isValidUtf8();
}

void TerminalSession::clipboardCopy(Terminal&, std::span<const uint8_t> content)
{
    // Only the latest copy that replaces the clipboard matters: one that would not must not push
    // out an earlier one that would.
    if (!isClipboardText(content)) return;
    raise([&](SessionEvents& e) { e.clipboard = std::vector<uint8_t>(content.begin(), content.end()); });
}

std::optional<std::vector<uint8_t>> TerminalSession::clipboardRead(Terminal&)
{
    // The clipboard is the GUI thread's: output parsed elsewhere gets no answer (programs are
    // never allowed to read it in the application).
    if (!onOwnerThread()) return std::nullopt;
    SessionListener* to = listener();
    return to ? to->clipboardRead() : std::nullopt;
}

void TerminalSession::notify(Terminal&, const std::string& title, const std::string& body)
{
    raise([&](SessionEvents& e) {
        e.ordered.emplace_back(SessionEvents::Notice{title, body});
        e.orderedBytes += title.size() + body.size();
    });
}

void TerminalSession::progressReport(Terminal&, const ProgressReport& report)
{
    raise([&](SessionEvents& e) { e.progress.add(report); });
}

std::shared_ptr<KittyPictureBytes> TerminalSession::keepKittyImage(Terminal&, std::shared_ptr<const KittyGraphicsPayload> payload)
{
    return pictures_->keepKittyImage(std::move(payload));
}

bool TerminalSession::createImageFromBitmap(Terminal&, std::shared_ptr<const std::vector<uint8_t>> pixels, int width,
                                            int height)
{
    return listener() && pictures_->placeBitmap(std::move(pixels), width, height);
}

bool TerminalSession::createImageFromSixel(Terminal&, SixelDecoder& gathered, std::span<const Color> defaultColors)
{
    return listener() && pictures_->placeSixel(gathered, defaultColors);
}

bool TerminalSession::createImage(Terminal&, std::shared_ptr<const std::vector<uint8_t>> data, ImageSizeRequest width,
                                  ImageSizeRequest height, bool preserveAspectRatio)
{
    return listener() && pictures_->placeEncoded(std::move(data), width, height, preserveAspectRatio);
}

bool TerminalSession::takeSixel(Terminal&, SixelDecoder& gathered, std::span<const Color> defaultColors)
{
    return listener() && pictures_->takeSixel(gathered, defaultColors);
}

bool TerminalSession::takeInlineImage(Terminal&, InlineImageString& image)
{
    return listener() && pictures_->takeInlineImage(image);
}

bool TerminalSession::takeKittyTransfer(Terminal&, KittyTransferChunk& chunk)
{
    return pictures_->takeKittyTransfer(chunk);
}

} // namespace corvix

#include "moc_TerminalSession.cpp"
