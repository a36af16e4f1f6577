#include "terminal/session/TerminalSession.hpp"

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
    // The engine's deferred work (the end of synchronized output) runs on the GUI thread.
    executor_->guard = [this] { return lock(); };
    postedRetry_.setSingleShot(true);
    postedRetry_.setInterval(OutputFlow::kPostedRetryMs);
    connect(&postedRetry_, &QTimer::timeout, this, &TerminalSession::runPostedCalls);
    terminal_ = std::make_unique<Terminal>(this, options, executor_.get());
    selection_ = SelectionService::create(*terminal_);
    search_ = std::make_unique<SearchService>(*terminal_);
}

TerminalSession::~TerminalSession()
{
    attachment_.reset();
    // The terminal may call back while it is torn down; nothing of the session is reachable then.
    terminal_->setDelegate(nullptr);
    view_ = nullptr;
    selection_.reset();
    search_.reset();
    terminal_.reset();
}

void TerminalSession::attachView(TerminalSessionView* view)
{
    const auto held = lock();
    view_ = view;
}

void TerminalSession::detachView(const TerminalSessionView* view)
{
    const auto held = lock();
    if (view_ == view) view_ = nullptr;
}

void TerminalSession::setViewMetrics(const SessionViewMetrics& metrics)
{
    metrics_ = metrics;
}

std::optional<QSize> TerminalSession::reportedCellSize() const
{
    if (!view_ || metrics_.cellSize.isEmpty()) return std::nullopt;
    const double scale = metrics_.devicePixelRatio;
    return QSize(std::max(1, int(metrics_.cellSize.width() * scale)),
                 std::max(1, int(metrics_.cellSize.height() * scale)));
}

TerminalSessionView::ScrollState TerminalSession::scrollState() const
{
    Terminal& t = *terminal_;
    TerminalSessionView::ScrollState state;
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
    selection_->endIfOutputChangedCells();
    if (deliveringSlice_) {
        sliceBytesTaken_ += taken;
        // A large string waits for room among the process's strings in transit: the slice ends.
        if (terminal_->parser().stoppedForRoom()) sliceStoppedForImage_ = true;
    }
    return taken;
}

size_t TerminalSession::feedSlice(const std::function<void()>& deliver, size_t chunkSize)
{
    // The feed stopped for an image last time: this is the next slice, with a fresh count.
    if (std::exchange(sliceStoppedForImage_, false)) slicePixelsDecoded_ = 0;
    deliveringSlice_ = true;
    sliceBytesTaken_ = 0;
    // The caller feeds what was not taken again, after waiting for room when a large string
    // stopped for it.
    terminal_->parser().setStopsForRoom(true);
    deliver();
    terminal_->parser().setStopsForRoom(false);
    deliveringSlice_ = false;
    return sliceStoppedForImage_ ? std::min(sliceBytesTaken_, chunkSize) : chunkSize;
}

bool TerminalSession::admitSliceImage(int64_t pixels)
{
    if (slicePixelsDecoded_ > 0 && slicePixelsDecoded_ + pixels > OutputFlow::kImagePixelsPerSlice) {
        sliceStoppedForImage_ = true;
        return false;
    }
    slicePixelsDecoded_ += pixels;
    return true;
}

bool TerminalSession::takeSixel(Terminal& source, SixelDecoder& gathered, std::span<const Color> defaultColors)
{
    if (!deliveringSlice_ || !view_ || !placer_) return false;
    takenSixel_ = std::make_unique<TakenSixel>(
        TakenSixel{std::move(gathered), std::vector<Color>(defaultColors.begin(), defaultColors.end())});
    takenSixel_->decoder.setShownWidth(sixelShownWidth());
    source.stopAfterCurrentString();
    // The slice ends here: what it took is what the caller moves past.
    sliceStoppedForImage_ = true;
    return true;
}

bool TerminalSession::takeInlineImage(Terminal&, InlineImageString& image)
{
    if (!deliveringSlice_ || !view_ || !placer_) return false;
    takenInlineImage_ = std::make_unique<InlineImageString>(std::move(image));
    takenPlacer_ = placer_.get();
    // The slice ends with the string: what it took is what the caller moves past.
    sliceStoppedForImage_ = true;
    return true;
}

bool TerminalSession::imageWork(Terminal&, int64_t pixels)
{
    if (!deliveringSlice_) return true;
    slicePixelsDecoded_ += pixels;
    if (slicePixelsDecoded_ <= OutputFlow::kImagePixelsPerSlice) return true;
    sliceStoppedForImage_ = true;
    return false;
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

void TerminalSession::post(const std::function<void(Posted&)>& change)
{
    bool startRun = false;
    {
        const std::lock_guard guard(postedLock_);
        change(posted_);
        startRun = !std::exchange(postedRunPending_, true);
    }
    if (startRun) QMetaObject::invokeMethod(this, "runPostedCalls", Qt::QueuedConnection);
}

void TerminalSession::postCall(std::function<void()> call, size_t bytes)
{
    post([&](Posted& p) {
        p.calls.push_back(std::move(call));
        p.callBytes += bytes;
    });
}

void TerminalSession::postOutputArrived()
{
    post([](Posted& p) { p.outputArrived = true; });
}

bool TerminalSession::postedFull() const
{
    const std::lock_guard guard(postedLock_);
    return posted_.calls.size() >= OutputFlow::kPostedCallsBound || posted_.callBytes >= OutputFlow::kPostedBytesBound;
}

size_t TerminalSession::postedCount() const
{
    const std::lock_guard guard(postedLock_);
    const Posted& p = posted_;
    return p.calls.size() + p.callBytes + size_t(p.bells > 0) + (p.clipboard ? p.clipboard->size() : 0);
}

void TerminalSession::runPostedCalls()
{
    // Waiting long here would hold the whole GUI thread behind a parser the scheduler put aside
    // while it held the lock: the calls wait instead.
    std::unique_lock held = lockWithin(std::chrono::nanoseconds(OutputFlow::kPostedPatienceNs));
    if (!held.owns_lock()) {
        postedRetry_.start();
        return;
    }
    Posted posted;
    {
        const std::lock_guard guard(postedLock_);
        posted = std::exchange(posted_, Posted{});
        postedRunPending_ = false;
    }
    const QPointer<TerminalSession> self(this);
    deliverPosted(posted);
    // A call that ended the session (its owner let it go) leaves nothing to unlock.
    if (!self) held.release();
}

void TerminalSession::deliverPosted(Posted& p)
{
    const QPointer<TerminalSession> self(this);
    Terminal& t = *terminal_;
    // Each call may detach the view or end the session: the view is looked up again each time.
    auto toView = [&](auto&& call) {
        if (self && view_) call(*view_);
    };
    if (p.sizeChanged) toView([&](TerminalSessionView& v) { v.sizeChanged(t); });
    if (p.bufferActivated) toView([&](TerminalSessionView& v) { v.bufferActivated(t); });
    if (p.synchronizedOutput) toView([&](TerminalSessionView& v) { v.synchronizedOutputChanged(t, *p.synchronizedOutput); });
    if (p.cursorShown) toView([&](TerminalSessionView& v) { *p.cursorShown ? v.showCursor(t) : v.hideCursor(t); });
    if (p.cursorStyle) toView([&](TerminalSessionView& v) { v.cursorStyleChanged(t, *p.cursorStyle); });
    if (p.title) toView([&](TerminalSessionView& v) { v.setTerminalTitle(t, *p.title); });
    if (p.iconTitle) toView([&](TerminalSessionView& v) { v.setTerminalIconTitle(t, *p.iconTitle); });
    if (p.paletteIndex) toView([&](TerminalSessionView& v) { v.colorChanged(t, *p.paletteIndex); });
    if (p.foreground) toView([&](TerminalSessionView& v) { v.setForegroundColor(t, *p.foreground); });
    if (p.background) toView([&](TerminalSessionView& v) { v.setBackgroundColor(t, *p.background); });
    if (p.cursorColor) toView([&](TerminalSessionView& v) { v.setCursorColor(t, *p.cursorColor); });
    if (p.mouseModeChanged) toView([&](TerminalSessionView& v) { v.mouseModeChanged(t); });
    if (p.selectionChanged) toView([&](TerminalSessionView& v) { v.selectionChanged(t); });
    if (p.directoryUpdated) toView([&](TerminalSessionView& v) { v.hostCurrentDirectoryUpdated(t); });
    if (p.documentUpdated) toView([&](TerminalSessionView& v) { v.hostCurrentDocumentUpdated(t); });
    for (const ProgressReport& report : p.progress.reports())
        toView([&](TerminalSessionView& v) { v.progressReport(t, report); });
    // However many bells rang since the last drain, one beep.
    if (p.bells > 0) toView([&](TerminalSessionView& v) { v.bell(t); });
    if (p.clipboard) toView([&](TerminalSessionView& v) { v.clipboardCopy(t, *p.clipboard); });
    // The engine reports the shown row as it is: read now.
    if (p.scrolled) toView([&](TerminalSessionView& v) { v.scrolled(t, t.buffer().yDisp()); });
    if (p.outputArrived) toView([&](TerminalSessionView& v) { v.outputArrived(p.beforeOutput.value_or(scrollState())); });
    // The rest in order, the child's end last among what came before it.
    for (std::function<void()>& call : p.calls) {
        if (!self) return;
        call();
    }
}

// ---- Engine callbacks -------------------------------------------------------------------------
// On the GUI thread each reaches the widget at once; off it, it is left for the GUI thread's next
// drain. Without a widget each falls back to the engine's own default.

#define CORVIX_TO_VIEW(direct, change)                                                                                 \
    do {                                                                                                               \
        if (onOwnerThread()) {                                                                                         \
            if (view_) view_->direct;                                                                                  \
        } else {                                                                                                       \
            post([&](Posted& p) { change; });                                                                          \
        }                                                                                                              \
    } while (false)

void TerminalSession::showCursor(Terminal& t)
{
    CORVIX_TO_VIEW(showCursor(t), p.cursorShown = true);
}

void TerminalSession::hideCursor(Terminal& t)
{
    CORVIX_TO_VIEW(hideCursor(t), p.cursorShown = false);
}

void TerminalSession::setTerminalTitle(Terminal& t, const std::string& title)
{
    CORVIX_TO_VIEW(setTerminalTitle(t, title), p.title = title);
}

void TerminalSession::setTerminalIconTitle(Terminal& t, const std::string& title)
{
    CORVIX_TO_VIEW(setTerminalIconTitle(t, title), p.iconTitle = title);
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

void TerminalSession::sizeChanged(Terminal& t)
{
    CORVIX_TO_VIEW(sizeChanged(t), p.sizeChanged = true);
}

void TerminalSession::bytesToView(void (TerminalDelegate::*call)(Terminal&, std::span<const uint8_t>), Terminal& source,
                                  std::span<const uint8_t> bytes)
{
    if (onOwnerThread()) {
        if (view_) (view_->*call)(source, bytes);
        return;
    }
    postCall([this, call, copy = std::vector<uint8_t>(bytes.begin(), bytes.end())] {
        if (view_) (view_->*call)(*terminal_, copy);
    }, bytes.size());
}

void TerminalSession::send(Terminal& source, std::span<const uint8_t> data)
{
    // A local session writes replies to its child directly; a plain one hands them to its view.
    bytesToView(&TerminalDelegate::send, source, data);
}

void TerminalSession::scrolled(Terminal& t, int)
{
    CORVIX_TO_VIEW(scrolled(t, t.buffer().yDisp()), p.scrolled = true);
}

void TerminalSession::bufferActivated(Terminal& t)
{
    CORVIX_TO_VIEW(bufferActivated(t), p.bufferActivated = true);
}

void TerminalSession::synchronizedOutputChanged(Terminal& t, bool active)
{
    CORVIX_TO_VIEW(synchronizedOutputChanged(t, active), p.synchronizedOutput = active);
}

void TerminalSession::bell(Terminal& t)
{
    CORVIX_TO_VIEW(bell(t), p.bells = std::min(p.bells + 1, Posted::kMaxCountedBells));
}

void TerminalSession::selectionChanged(Terminal& t)
{
    CORVIX_TO_VIEW(selectionChanged(t), p.selectionChanged = true);
}

std::optional<std::pair<int, int>> TerminalSession::cellSizeInPixels(Terminal&)
{
    const std::optional<QSize> cell = reportedCellSize();
    if (!cell) return std::nullopt;
    return std::make_pair(cell->width(), cell->height());
}

void TerminalSession::mouseModeChanged(Terminal& t)
{
    CORVIX_TO_VIEW(mouseModeChanged(t), p.mouseModeChanged = true);
}

void TerminalSession::cursorStyleChanged(Terminal& t, CursorStyle newStyle)
{
    CORVIX_TO_VIEW(cursorStyleChanged(t, newStyle), p.cursorStyle = newStyle);
}

void TerminalSession::hostCurrentDirectoryUpdated(Terminal& t)
{
    CORVIX_TO_VIEW(hostCurrentDirectoryUpdated(t), p.directoryUpdated = true);
}

void TerminalSession::hostCurrentDocumentUpdated(Terminal& t)
{
    CORVIX_TO_VIEW(hostCurrentDocumentUpdated(t), p.documentUpdated = true);
}

void TerminalSession::colorChanged(Terminal& t, std::optional<int> idx)
{
    CORVIX_TO_VIEW(colorChanged(t, idx), p.paletteIndex = p.paletteIndex && *p.paletteIndex != idx ? std::nullopt : idx);
}

void TerminalSession::setForegroundColor(Terminal& source, const Color& color)
{
    if (!view_) return TerminalDelegate::setForegroundColor(source, color);
    CORVIX_TO_VIEW(setForegroundColor(source, color), p.foreground = color);
}

void TerminalSession::setBackgroundColor(Terminal& source, const Color& color)
{
    if (!view_) return TerminalDelegate::setBackgroundColor(source, color);
    CORVIX_TO_VIEW(setBackgroundColor(source, color), p.background = color);
}

void TerminalSession::setCursorColor(Terminal& source, std::optional<Color> color)
{
    if (!view_) return TerminalDelegate::setCursorColor(source, color);
    CORVIX_TO_VIEW(setCursorColor(source, color), p.cursorColor = color);
}

void TerminalSession::iTermContent(Terminal& t, std::span<const uint8_t> content)
{
    bytesToView(&TerminalDelegate::iTermContent, t, content);
}

bool TerminalSession::isClipboardText(std::span<const uint8_t> content)
{
    return QByteArrayView(content.data(), qsizetype(content.size())).isValidUtf8();
}

void TerminalSession::clipboardCopy(Terminal& t, std::span<const uint8_t> content)
{
    // Only the latest copy that replaces the clipboard matters: one that would not must not push
    // out an earlier one that would.
    if (onOwnerThread()) {
        if (view_) view_->clipboardCopy(t, content);
        return;
    }
    if (!isClipboardText(content)) return;
    post([&](Posted& p) { p.clipboard = std::vector<uint8_t>(content.begin(), content.end()); });
}

std::optional<std::vector<uint8_t>> TerminalSession::clipboardRead(Terminal& source)
{
    // The clipboard is the GUI thread's: output parsed elsewhere gets no answer (programs are
    // never allowed to read it in the application).
    if (!onOwnerThread()) return std::nullopt;
    return view_ ? view_->clipboardRead(source) : std::nullopt;
}

void TerminalSession::notify(Terminal& t, const std::string& title, const std::string& body)
{
    if (onOwnerThread()) {
        if (view_) view_->notify(t, title, body);
        return;
    }
    postCall([this, title, body] {
        if (view_) view_->notify(*terminal_, title, body);
    }, title.size() + body.size());
}

void TerminalSession::progressReport(Terminal& t, const ProgressReport& report)
{
    CORVIX_TO_VIEW(progressReport(t, report), p.progress.add(report));
}

#undef CORVIX_TO_VIEW

// Pictures are laid out in the view's cells, as its metrics say: without a view nothing is placed.
bool TerminalSession::createImageFromBitmap(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> pixels,
                                            int width, int height)
{
    return view_ && placer_ && placer_->placeBitmap(source, std::move(pixels), width, height);
}

bool TerminalSession::createImageFromSixel(Terminal& source, SixelDecoder& gathered, std::span<const Color> defaultColors)
{
    if (!view_ || !placer_) return false;
    gathered.setShownWidth(sixelShownWidth());
    return gathered.decode(defaultColors) && placer_->placeSixel(source, gathered, defaultColors);
}

int64_t TerminalSession::sixelShownWidth() const
{
    return int64_t(std::ceil(metrics_.viewSize.width() * metrics_.devicePixelRatio));
}

bool TerminalSession::createImage(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> data, ImageSizeRequest width,
                                  ImageSizeRequest height, bool preserveAspectRatio)
{
    return view_ && placer_ && placer_->placeEncoded(source, std::move(data), width, height, preserveAspectRatio);
}

} // namespace corvix
