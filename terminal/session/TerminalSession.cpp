#include "terminal/session/TerminalSession.hpp"

#include "terminal/session/QtExecutor.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <utility>

namespace corvix {

TerminalSession::TerminalSession(const TerminalOptions& options, QObject* parent)
    : QObject(parent), executor_(std::make_unique<QtExecutor>())
{
    // The engine's deferred work (the end of synchronized output) runs on the GUI thread.
    executor_->guard = [this] { return lock(); };
    postedRetry_.setSingleShot(true);
    postedRetry_.setInterval(kPostedRetryMs);
    connect(&postedRetry_, &QTimer::timeout, this, &TerminalSession::runPostedCalls);
    terminal_ = std::make_unique<Terminal>(this, options, executor_.get());
    selection_ = SelectionService::create(*terminal_);
    search_ = std::make_unique<SearchService>(*terminal_);
}

TerminalSession::~TerminalSession()
{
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

// ---- Feeding output ---------------------------------------------------------------------------

size_t TerminalSession::feed(std::span<const uint8_t> bytes, bool keepSelection)
{
    search_->invalidate();
    if (!keepSelection) selection_->setActive(false);
    const size_t taken = terminal_->feed(bytes);
    if (deliveringSlice_) sliceBytesTaken_ += taken;
    return taken;
}

size_t TerminalSession::feedSlice(const std::function<void()>& deliver, size_t chunkSize)
{
    // The feed stopped for an image last time: this is the next slice, with a fresh count.
    if (std::exchange(sliceStoppedForImage_, false)) slicePixelsDecoded_ = 0;
    deliveringSlice_ = true;
    sliceBytesTaken_ = 0;
    deliver();
    deliveringSlice_ = false;
    return sliceStoppedForImage_ ? std::min(sliceBytesTaken_, chunkSize) : chunkSize;
}

bool TerminalSession::admitSliceImage(int64_t pixels)
{
    if (slicePixelsDecoded_ > 0 && slicePixelsDecoded_ + pixels > kImagePixelsPerSlice) {
        sliceStoppedForImage_ = true;
        return false;
    }
    slicePixelsDecoded_ += pixels;
    return true;
}

bool TerminalSession::imageWork(Terminal&, int64_t pixels)
{
    if (!deliveringSlice_) return true;
    slicePixelsDecoded_ += pixels;
    if (slicePixelsDecoded_ <= kImagePixelsPerSlice) return true;
    sliceStoppedForImage_ = true;
    return false;
}

uint64_t steadyNanoseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

bool TerminalSession::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

void TerminalSession::toView(std::function<void(TerminalSessionView&)> call)
{
    if (onOwnerThread()) {
        if (view_) call(*view_);
        return;
    }
    postToGui([this, call = std::move(call)] {
        if (view_) call(*view_);
    });
}

void TerminalSession::toViewOnce(std::atomic<bool>& queued, std::function<void(TerminalSessionView&)> call)
{
    if (onOwnerThread()) {
        if (view_) call(*view_);
        return;
    }
    if (queued.exchange(true)) return;
    postToGui([this, &queued, call = std::move(call)] {
        queued = false;
        if (view_) call(*view_);
    });
}

void TerminalSession::postToGui(std::function<void()> call)
{
    bool startRun = false;
    {
        const std::lock_guard guard(postedLock_);
        posted_.push_back(std::move(call));
        startRun = !std::exchange(postedRunPending_, true);
    }
    if (startRun) QMetaObject::invokeMethod(this, &TerminalSession::runPostedCalls, Qt::QueuedConnection);
}

void TerminalSession::runPostedCalls()
{
    // Waiting long here would hold the whole GUI thread behind a parser the scheduler put aside
    // while it held the lock: the calls wait instead.
    std::unique_lock held = lockWithin(kPostedPatience);
    if (!held.owns_lock()) {
        postedRetry_.start();
        return;
    }
    const QPointer<TerminalSession> self(this);
    for (;;) {
        std::deque<std::function<void()>> calls;
        {
            const std::lock_guard guard(postedLock_);
            if (posted_.empty()) {
                postedRunPending_ = false;
                return;
            }
            calls.swap(posted_);
        }
        for (std::function<void()>& call : calls) {
            call();
            // A call that ended the session (its owner let it go) leaves nothing to unlock.
            if (!self) {
                held.release();
                return;
            }
        }
    }
}

// ---- Engine callbacks -------------------------------------------------------------------------
// Without a widget each falls back to the engine's own default. Those without an answer reach the
// widget through `toView`; the rest answer at once.

void TerminalSession::showCursor(Terminal&)
{
    toView([this](TerminalSessionView& v) { v.showCursor(*terminal_); });
}

void TerminalSession::hideCursor(Terminal&)
{
    toView([this](TerminalSessionView& v) { v.hideCursor(*terminal_); });
}

void TerminalSession::setTerminalTitle(Terminal&, const std::string& title)
{
    toView([this, title](TerminalSessionView& v) { v.setTerminalTitle(*terminal_, title); });
}

void TerminalSession::setTerminalIconTitle(Terminal&, const std::string& title)
{
    toView([this, title](TerminalSessionView& v) { v.setTerminalIconTitle(*terminal_, title); });
}

std::optional<std::vector<uint8_t>> TerminalSession::windowCommand(Terminal& source,
                                                                    const WindowManipulationCommand& command)
{
    return view_ ? view_->windowCommand(source, command) : std::nullopt;
}

void TerminalSession::sizeChanged(Terminal&)
{
    toView([this](TerminalSessionView& v) { v.sizeChanged(*terminal_); });
}

void TerminalSession::send(Terminal& source, std::span<const uint8_t> data)
{
    if (view_) view_->send(source, data);
}

void TerminalSession::scrolled(Terminal&, int)
{
    // The engine reports the shown row as it is: queued, the call reads it as it is then.
    toViewOnce(scrolledQueued_, [this](TerminalSessionView& v) { v.scrolled(*terminal_, terminal_->buffer().yDisp()); });
}

void TerminalSession::linefeed(Terminal&)
{
    toViewOnce(linefeedQueued_, [this](TerminalSessionView& v) { v.linefeed(*terminal_); });
}

void TerminalSession::bufferActivated(Terminal&)
{
    toView([this](TerminalSessionView& v) { v.bufferActivated(*terminal_); });
}

void TerminalSession::synchronizedOutputChanged(Terminal&, bool active)
{
    toView([this, active](TerminalSessionView& v) { v.synchronizedOutputChanged(*terminal_, active); });
}

void TerminalSession::bell(Terminal&)
{
    toView([this](TerminalSessionView& v) { v.bell(*terminal_); });
}

void TerminalSession::selectionChanged(Terminal&)
{
    toView([this](TerminalSessionView& v) { v.selectionChanged(*terminal_); });
}

bool TerminalSession::isProcessTrusted(Terminal& source)
{
    return view_ ? view_->isProcessTrusted(source) : TerminalDelegate::isProcessTrusted(source);
}

std::optional<std::pair<int, int>> TerminalSession::cellSizeInPixels(Terminal& source)
{
    return view_ ? view_->cellSizeInPixels(source) : std::nullopt;
}

void TerminalSession::mouseModeChanged(Terminal&)
{
    toView([this](TerminalSessionView& v) { v.mouseModeChanged(*terminal_); });
}

void TerminalSession::cursorStyleChanged(Terminal&, CursorStyle newStyle)
{
    toView([this, newStyle](TerminalSessionView& v) { v.cursorStyleChanged(*terminal_, newStyle); });
}

void TerminalSession::hostCurrentDirectoryUpdated(Terminal&)
{
    toView([this](TerminalSessionView& v) { v.hostCurrentDirectoryUpdated(*terminal_); });
}

void TerminalSession::hostCurrentDocumentUpdated(Terminal&)
{
    toView([this](TerminalSessionView& v) { v.hostCurrentDocumentUpdated(*terminal_); });
}

void TerminalSession::colorChanged(Terminal&, std::optional<int> idx)
{
    toView([this, idx](TerminalSessionView& v) { v.colorChanged(*terminal_, idx); });
}

void TerminalSession::setForegroundColor(Terminal& source, const Color& color)
{
    if (view_) {
        toView([this, color](TerminalSessionView& v) { v.setForegroundColor(*terminal_, color); });
    } else {
        TerminalDelegate::setForegroundColor(source, color);
    }
}

void TerminalSession::setBackgroundColor(Terminal& source, const Color& color)
{
    if (view_) {
        toView([this, color](TerminalSessionView& v) { v.setBackgroundColor(*terminal_, color); });
    } else {
        TerminalDelegate::setBackgroundColor(source, color);
    }
}

void TerminalSession::setCursorColor(Terminal& source, std::optional<Color> color)
{
    if (view_) {
        toView([this, color](TerminalSessionView& v) { v.setCursorColor(*terminal_, color); });
    } else {
        TerminalDelegate::setCursorColor(source, color);
    }
}

std::pair<Color, Color> TerminalSession::getColors(Terminal& source)
{
    return view_ ? view_->getColors(source) : TerminalDelegate::getColors(source);
}

void TerminalSession::iTermContent(Terminal&, std::span<const uint8_t> content)
{
    toView([this, bytes = std::vector<uint8_t>(content.begin(), content.end())](TerminalSessionView& v) {
        v.iTermContent(*terminal_, bytes);
    });
}

void TerminalSession::clipboardCopy(Terminal&, std::span<const uint8_t> content)
{
    toView([this, bytes = std::vector<uint8_t>(content.begin(), content.end())](TerminalSessionView& v) {
        v.clipboardCopy(*terminal_, bytes);
    });
}

std::optional<std::vector<uint8_t>> TerminalSession::clipboardRead(Terminal& source)
{
    // The clipboard is the GUI thread's: output parsed elsewhere gets no answer (programs are
    // never allowed to read it in the application).
    if (!onOwnerThread()) return std::nullopt;
    return view_ ? view_->clipboardRead(source) : std::nullopt;
}

void TerminalSession::notify(Terminal&, const std::string& title, const std::string& body)
{
    toView([this, title, body](TerminalSessionView& v) { v.notify(*terminal_, title, body); });
}

void TerminalSession::progressReport(Terminal&, const ProgressReport& report)
{
    toView([this, report](TerminalSessionView& v) { v.progressReport(*terminal_, report); });
}

// Pictures are laid out in the widget's cells: without one nothing is placed.
bool TerminalSession::createImageFromBitmap(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> pixels,
                                            int width, int height)
{
    return view_ && view_->createImageFromBitmap(source, std::move(pixels), width, height);
}

bool TerminalSession::createImage(Terminal& source, std::span<const uint8_t> data, ImageSizeRequest width,
                                  ImageSizeRequest height, bool preserveAspectRatio)
{
    return view_ && view_->createImage(source, data, width, height, preserveAspectRatio);
}

} // namespace corvix
