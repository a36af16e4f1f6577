#pragma once

#include "terminal/engine/Terminal.hpp"
#include "terminal/engine/TerminalDelegate.hpp"
#include "terminal/screen/TerminalOptions.hpp"
#include "terminal/selection/SearchService.hpp"
#include "terminal/selection/SelectionService.hpp"

#include <QObject>
#include <QSizeF>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace corvix {

class QtExecutor;

// The monotonic clock the user's input is stamped with, in nanoseconds.
uint64_t steadyNanoseconds();

// What a session asks of the widget attached to it. The engine's callbacks that are the widget's
// business (redraw, caret, scroller, colours, images, reports that need the cell size) reach it
// through `TerminalDelegate`.
class TerminalSessionView : public TerminalDelegate {
public:
    // One cell in device pixels, for the child's window size.
    virtual QSizeF cellPixelSize() const = 0;
    // Pictures decoded off the GUI thread arrived for images already placed: the rows showing
    // them are drawn again.
    virtual void picturesArrived() = 0;
    // Output is about to be parsed off the GUI thread (the terminal's lock held): the view may
    // note what it needs to know of the screen before it changes.
    virtual void outputWillArrive() {}
    // Whether output leaves the selection as it is (while the program reads the mouse).
    virtual bool keepsSelectionOnOutput() const { return false; }
    // Output parsed off the GUI thread since the last call changed the terminal: the view
    // redraws. On the GUI thread, the terminal's lock held.
    virtual void outputArrived() = 0;
};

// One terminal and what works over it: the engine, its executor, the selection and the search.
// It is the engine's delegate and keeps the terminal going with or without a widget: the widget
// attaches to draw it and turn input into calls on it, and may be destroyed and made again without
// touching the terminal.
//
// Threads: the session belongs to the GUI thread. Output may be parsed on another thread (a local
// process's parser); the terminal, its selection and search are then touched only with `lock()`
// held, on either thread. The engine's calls to its host made on the parser's thread reach the
// widget queued, in order, on the GUI thread (with the lock held); those that answer the engine
// (sizes, colours, images) are answered at once under the lock.
class TerminalSession : public QObject, public TerminalDelegate {
    Q_OBJECT
public:
    explicit TerminalSession(const TerminalOptions& options = TerminalOptions::defaults(), QObject* parent = nullptr);
    ~TerminalSession() override;

    Terminal& terminal() { return *terminal_; }
    // Held by whoever touches the terminal while output may be parsed on another thread;
    // recursive, so that the GUI thread's nested entries take it again freely.
    using Mutex = std::recursive_mutex;
    // The parser lets a waiting GUI thread go first (see `guiWaiting`).
    std::unique_lock<Mutex> lock() const
    {
        guiWaiting_.fetch_add(1, std::memory_order_relaxed);
        std::unique_lock held(mutex_);
        guiWaiting_.fetch_sub(1, std::memory_order_relaxed);
        turnAskedNs_.store(0, std::memory_order_relaxed);
        return held;
    }
    // For work that can come back a frame later: the lock if it is free at once. If not, the
    // parser steps aside from its next slice for a while (kTurnAskedNs), so that the work finds
    // the lock free when it comes back, without having waited behind a parser the scheduler
    // put aside while it held the lock.
    std::unique_lock<Mutex> tryLock() const
    {
        std::unique_lock held(mutex_, std::try_to_lock);
        turnAskedNs_.store(held.owns_lock() ? 0 : steadyNanoseconds(), std::memory_order_relaxed);
        return held;
    }
    static constexpr uint64_t kTurnAskedNs = 25'000'000;
    // For work that should not wait long: the lock if it comes within `patience`. Meanwhile the
    // parser lets go at the end of its slice, as for `lock()`; a parser the scheduler put aside
    // while it held the lock is not waited for.
    std::unique_lock<Mutex> lockWithin(std::chrono::nanoseconds patience) const
    {
        std::unique_lock held(mutex_, std::try_to_lock);
        if (!held.owns_lock()) {
            guiWaiting_.fetch_add(1, std::memory_order_relaxed);
            const auto until = std::chrono::steady_clock::now() + patience;
            while (!held.try_lock() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            guiWaiting_.fetch_sub(1, std::memory_order_relaxed);
        }
        if (held.owns_lock()) turnAskedNs_.store(0, std::memory_order_relaxed);
        return held;
    }
    Mutex& mutex() const { return mutex_; }
    // Whether someone waits in `lock()`, or asked for a turn with `tryLock()` lately: the parser,
    // which takes the lock again and again, steps aside for it between slices, so that the GUI
    // thread never waits behind a run of them.
    bool guiWaiting() const
    {
        if (guiWaiting_.load(std::memory_order_relaxed) > 0) return true;
        const uint64_t asked = turnAskedNs_.load(std::memory_order_relaxed);
        return asked != 0 && steadyNanoseconds() - asked < kTurnAskedNs;
    }
    SelectionService& selection() { return *selection_; }
    SearchService& search() { return *search_; }

    // The widget the engine's display callbacks go to; a new one replaces the old. Both take the
    // lock: the parser's thread calls the widget it finds attached.
    void attachView(TerminalSessionView* view);
    // Detaches `view` if it is the one attached. A widget detaches before any part of it goes.
    void detachView(const TerminalSessionView* view);
    TerminalSessionView* view() const { return view_; }

    // Output into the terminal: the search's cached lines go stale and the selection ends,
    // unless `keepSelection`. Returns the bytes the terminal took.
    size_t feed(std::span<const uint8_t> bytes, bool keepSelection = false);
    // Output delivered in slices of the GUI thread's time (the local process's drain): `deliver`
    // feeds the chunk. Inline images (OSC 1337) decoded within one slice, and the pieces of Kitty
    // transfers, are held to kImagePixelsPerSlice: past it (the slice's first image always
    // decodes) the feed stops before the image or the rest of the Kitty command, and the bytes
    // taken are returned; the rest comes in the next slice.
    size_t feedSlice(const std::function<void()>& deliver, size_t chunkSize);
    static constexpr int64_t kImagePixelsPerSlice = 4'000'000;
    bool deliveringSlice() const { return deliveringSlice_; }
    // Within a slice: counts an image of `pixels` towards the budget, or refuses it (and ends the
    // slice there) when an earlier image of the slice already took the budget.
    bool admitSliceImage(int64_t pixels);

    // ---- TerminalDelegate: forwarded to the attached widget -------------------------------------
    void showCursor(Terminal& source) override;
    void hideCursor(Terminal& source) override;
    void setTerminalTitle(Terminal& source, const std::string& title) override;
    void setTerminalIconTitle(Terminal& source, const std::string& title) override;
    std::optional<std::vector<uint8_t>> windowCommand(Terminal& source,
                                                       const WindowManipulationCommand& command) override;
    void sizeChanged(Terminal& source) override;
    void send(Terminal& source, std::span<const uint8_t> data) override;
    void scrolled(Terminal& source, int yDisp) override;
    void linefeed(Terminal& source) override;
    void bufferActivated(Terminal& source) override;
    void synchronizedOutputChanged(Terminal& source, bool active) override;
    void bell(Terminal& source) override;
    void selectionChanged(Terminal& source) override;
    bool isProcessTrusted(Terminal& source) override;
    std::optional<std::pair<int, int>> cellSizeInPixels(Terminal& source) override;
    void mouseModeChanged(Terminal& source) override;
    void cursorStyleChanged(Terminal& source, CursorStyle newStyle) override;
    void hostCurrentDirectoryUpdated(Terminal& source) override;
    void hostCurrentDocumentUpdated(Terminal& source) override;
    void colorChanged(Terminal& source, std::optional<int> idx) override;
    void setForegroundColor(Terminal& source, const Color& color) override;
    void setBackgroundColor(Terminal& source, const Color& color) override;
    void setCursorColor(Terminal& source, std::optional<Color> color) override;
    std::pair<Color, Color> getColors(Terminal& source) override;
    void iTermContent(Terminal& source, std::span<const uint8_t> content) override;
    void clipboardCopy(Terminal& source, std::span<const uint8_t> content) override;
    std::optional<std::vector<uint8_t>> clipboardRead(Terminal& source) override;
    void notify(Terminal& source, const std::string& title, const std::string& body) override;
    void progressReport(Terminal& source, const ProgressReport& report) override;
    bool createImageFromBitmap(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> pixels, int width,
                               int height) override;
    bool createImage(Terminal& source, std::span<const uint8_t> data, ImageSizeRequest width,
                     ImageSizeRequest height, bool preserveAspectRatio) override;
    // Counted against the same budget as the inline images' pixels.
    bool imageWork(Terminal& source, int64_t pixels) override;

protected:
    // Whether the caller runs on the session's own (GUI) thread.
    bool onOwnerThread() const;
    // Runs `call` on the attached widget: at once on the GUI thread, else queued to it (in order,
    // with the lock held), the widget then attached.
    void toView(std::function<void(TerminalSessionView&)> call);
    // The same for a call the engine makes for every line of output: off the GUI thread one call
    // is queued while none waits, and `call` reads the terminal as it is when it runs.
    void toViewOnce(std::atomic<bool>& queued, std::function<void(TerminalSessionView&)> call);
    // From another thread: runs `call` on the GUI thread with the lock held, after every call
    // posted before it. The GUI thread waits for the lock for these no longer than a parser's
    // slice takes (kPostedPatience): a parser the scheduler put aside while it held the lock
    // would hold the whole GUI thread. They come back shortly (kPostedRetryMs) instead, while
    // the GUI thread goes on with the rest.
    void postToGui(std::function<void()> call);
    static constexpr std::chrono::nanoseconds kPostedPatience{2'000'000};
    static constexpr int kPostedRetryMs = 1;

private:
    mutable Mutex mutex_;
    mutable std::atomic<int> guiWaiting_{0};
    // When `tryLock()` last found the lock taken (0: never).
    mutable std::atomic<uint64_t> turnAskedNs_{0};
    // Runs the posted calls, in order, if the lock comes within kPostedPatience; else tries again
    // shortly.
    void runPostedCalls();
    // The calls posted from other threads and not yet run, and whether a run of them is pending.
    std::mutex postedLock_;
    std::deque<std::function<void()>> posted_;
    bool postedRunPending_ = false;
    QTimer postedRetry_;
    std::atomic<bool> scrolledQueued_{false};
    std::atomic<bool> linefeedQueued_{false};
    // Declared first: the terminal's deferred work runs on it until the terminal is gone.
    std::unique_ptr<QtExecutor> executor_;
    std::unique_ptr<Terminal> terminal_;
    std::shared_ptr<SelectionService> selection_;
    std::unique_ptr<SearchService> search_;
    TerminalSessionView* view_ = nullptr;

    // A slice is being delivered (feedSlice), the bytes its feed took, and the inline-image
    // pixels decoded since the feed last stopped for them.
    bool deliveringSlice_ = false;
    size_t sliceBytesTaken_ = 0;
    int64_t slicePixelsDecoded_ = 0;
    bool sliceStoppedForImage_ = false;
};

} // namespace corvix
