#pragma once

#include "terminal/engine/Terminal.hpp"
#include "terminal/engine/OutputFlow.hpp"
#include "terminal/engine/TerminalDelegate.hpp"
#include "terminal/pictures/SessionViewMetrics.hpp"
#include "terminal/session/SessionEvents.hpp"
#include "terminal/session/SessionLock.hpp"
#include "terminal/screen/TerminalOptions.hpp"
#include "terminal/selection/SearchService.hpp"
#include "terminal/selection/SelectionService.hpp"

#include <QObject>
#include <QSize>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace corvix {

class PictureIntake;
class QtExecutor;

// What a layer above keeps once per session (the terminal control): made on first use, gone with
// the session, before its terminal.
class SessionAttachment {
public:
    virtual ~SessionAttachment() = default;
};

// One terminal and what works over it: the engine, its executor, the selection and the search.
// It is the engine's delegate and keeps the terminal going with or without a widget: what the
// engine tells its host goes, folded, to one listener (`SessionListener`, the terminal control),
// which may come and go without touching the terminal.
//
// Threads: the session belongs to the GUI thread, and is the one place where its threads meet.
// Output may be parsed on another thread (a local process's parser); the terminal, its selection
// and search, the listener and the view's metrics are touched only with the session's lock held
// (`SessionLock`), on either thread. The engine's calls to its host made on the parser's thread
// never reach the listener there: they are folded into one `SessionEvents` value that the GUI
// thread takes in one drain and hands over whole, bounded whatever the output (states as their
// latest value, bells counted, the latest clipboard copy that would change the clipboard
// (`isClipboardText`), the ordered items at most OutputFlow::kPostedCallsBound: past that the
// parser is held (`postedFull`) until the GUI thread has taken them). Made on the GUI thread,
// each call is handed over at once as a value of its own. The calls that answer the engine
// (sizes, colours, reports) are answered at once from the session's own values
// (`SessionViewMetrics`).
class TerminalSession : public QObject, public TerminalDelegate {
    Q_OBJECT
public:
    explicit TerminalSession(const TerminalOptions& options = TerminalOptions::defaults(), QObject* parent = nullptr);
    ~TerminalSession() override;

    Terminal& terminal() { return *terminal_; }

    // ---- The lock (see SessionLock) -------------------------------------------------------------
    using Mutex = SessionLock;
    std::unique_lock<Mutex> lock() const { return lock_.forGui(); }
    std::unique_lock<Mutex> tryLock() const { return lock_.tryForGui(); }
    std::unique_lock<Mutex> lockWithin(std::chrono::nanoseconds patience) const
    {
        return lock_.forGuiWithin(patience);
    }
    Mutex& mutex() const { return lock_; }
    bool guiWaiting() const { return lock_.guiWaiting(); }
    // The longest the GUI thread waited for the lock (see SessionLock::longestGuiWaitNs).
    uint64_t longestGuiWaitNs() const { return lock_.longestGuiWaitNs(); }

    // ---- The one ordered way from the GUI thread to the terminal ---------------------------------
    // Everything the GUI thread does with the terminal for the user (input, the view's events, its
    // commands) and for the session (the calls the parser left, the engine's deferred work) runs
    // with the lock held, in the order it came. `inOrder` runs `work` now when nothing waits before
    // it and the lock comes: within SessionLock::kGuiPatienceNs for the user's work, at once for
    // `Turn::background` work (the session's own calls, so that a busy tile in the background never
    // holds the GUI thread, and what a key sent at once changes in the terminal, so that typing
    // never waits, nor the keys after it). Otherwise it waits, and whatever comes after it waits behind it, until the holder
    // lets go: its release posts one wake to the GUI thread (`wakeWaiting`), which only tries the
    // lock, and asks for the next release when it finds the lock taken again. True when it ran now.
    // Work that runs in order may call it again: that runs at once, within its turn.
    enum class Turn { user, background };
    bool inOrder(std::function<void()> work, Turn turn = Turn::user);
    // Tests may hear the moment between a try that found the lock taken and the ask for a wake on
    // its release, to have the holder let go just then.
    std::function<void()> beforeWakeAsked;
    // Whether something the user did waits for the lock: a key then takes its turn behind it
    // rather than go to the child at once.
    bool userWorkWaiting() const { return userWaiting_ > 0; }
    // Whether anything waits for the lock.
    bool workWaiting() const { return !waiting_.empty(); }
    // The GUI thread took the lock for something else (a frame): what waits runs first, so that
    // the frame shows what the user did.
    void catchUp();
    SelectionService& selection() { return *selection_; }
    SearchService& search() { return *search_; }

    // Where the engine's calls go, as `SessionEvents`; a new one replaces the old, none stops
    // them. Takes the lock. What was left for the GUI thread goes to the listener there when it is
    // taken. While there is none, pictures are not placed and the engine keeps its colours.
    void setListener(SessionListener* listener);
    SessionListener* listener() const { return listener_.load(std::memory_order_relaxed); }
    // The view's metrics; the lock held. The view sets them on the GUI thread.
    const SessionViewMetrics& viewMetrics() const { return metrics_; }
    void setViewMetrics(const SessionViewMetrics& metrics);
    // One cell in whole device pixels, the one unit of every size and place the program is told in
    // pixels (the cell and text area reports, the Kitty cell, the pty's size, the pointer's pixel):
    // cut toward zero, so that a picture sized in these cells never spills into one more. None
    // before a view measured its fonts. The lock held.
    std::optional<QSize> reportedCellSize() const;
    // Where the engine's pictures go (and a picture the view places, `PictureIntake::placeImage`).
    // The lock held.
    PictureIntake& pictures() { return *pictures_; }
    // The control over this session (see TerminalControl::of); the GUI thread's.
    SessionAttachment* attachment() const { return attachment_.get(); }
    void setAttachment(std::unique_ptr<SessionAttachment> attachment) { attachment_ = std::move(attachment); }

    // The view as it is now, for the scroll rule; the lock held.
    SessionScrollState scrollState() const;
    // The GUI thread moved the view (the user scrolled): output not yet shown is judged against
    // the view as it is now, not as it was before that output. The lock held.
    void noteViewMoved();

    // Output into the terminal: the search's cached lines go stale, and the selection ends when
    // the output changed a selected cell (see SelectionService::watchCellsForOutput), judged once
    // the output is parsed: at once, or for a slice's (`feedSlice`) at `outputParsed`. Returns
    // the bytes the terminal took. The lock held.
    size_t feed(std::span<const uint8_t> bytes);
    // A slice was parsed; `allReady`: it was the last of the output ready (nothing more queued).
    // Then the selection is judged by what its cells hold, as the next frame shows them: a program
    // that erases its rows in one slice and writes them again in the next leaves it. Output that
    // keeps coming is judged once as much as can be queued (OutputFlow::kQueueHighWaterBytes)
    // was parsed since. The lock held.
    void outputParsed(bool allReady);
    // Output delivered in slices (the local process's parser): `deliver` feeds the chunk. Inline
    // images (OSC 1337) decoded within one slice are held to OutputFlow::kImagePixelsPerSlice
    // (`PictureIntake::beginSlice`): past it (the slice's first image always decodes) the feed
    // stops before the image, and the bytes taken are returned; the rest comes in the next slice.
    // A large picture the slice ends with is decoded after it (`placeTakenPicture`). So does a large string (a
    // picture, a copy) while the process's bound on strings in transit has no room for it in
    // memory (`StringTransfers`): the feed stops there, and the caller waits for room
    // (`EscapeSequenceParser::waitForRoom`, a second at most, after which the string moves to a
    // file, the lock not held) before the next.
    size_t feedSlice(const std::function<void()>& deliver, size_t chunkSize);
    // A Sixel string, a large inline image or a Kitty transfer's data the slice ended with, taken
    // to be decoded without the lock (`PictureIntake::decodeTaken`): decodes it, then places it
    // with the lock `relock` gives, before the next slice. The decode asks `stopped` between its
    // bands or pieces and gives the image up once the session is going. The thread that
    // delivered the slice, the lock not held.
    template <typename Relock>
    void placeTakenPicture(Relock&& relock, const std::function<bool()>& stopped)
    {
        if (!decodeTakenPicture(stopped)) return;
        const auto held = relock();
        if (held.owns_lock()) placeDecodedPicture();
    }

    // Calls left for the GUI thread that are neither states nor bells nor copies are past
    // OutputFlow::kPostedCallsBound, or their payloads past kPostedBytesBound: the parser waits
    // before its next slice.
    bool postedFull() const;
    // Calls and payload bytes left for the GUI thread, states and bells included.
    size_t postedCount() const;

    // Whether a copy from the program may replace the clipboard's text: only valid UTF-8 does; the
    // clipboard keeps what it has for any other bytes.
    static bool isClipboardText(std::span<const uint8_t> content);

    // ---- TerminalDelegate: handed to the listener ----------------------------------------------
    void showCursor(Terminal& source) override;
    void hideCursor(Terminal& source) override;
    void setTerminalTitle(Terminal& source, const std::string& title) override;
    void setTerminalIconTitle(Terminal& source, const std::string& title) override;
    std::optional<std::vector<uint8_t>> windowCommand(Terminal& source,
                                                       const WindowManipulationCommand& command) override;
    void sizeChanged(Terminal& source) override;
    void send(Terminal& source, std::span<const uint8_t> data) override;
    void scrolled(Terminal& source, int yDisp) override;
    void bufferActivated(Terminal& source) override;
    void synchronizedOutputChanged(Terminal& source, bool active) override;
    void bell(Terminal& source) override;
    void selectionChanged(Terminal& source) override;
    std::optional<std::pair<int, int>> cellSizeInPixels(Terminal& source) override;
    void mouseModeChanged(Terminal& source) override;
    void cursorStyleChanged(Terminal& source, CursorStyle newStyle) override;
    void hostCurrentDirectoryUpdated(Terminal& source) override;
    void hostCurrentDocumentUpdated(Terminal& source) override;
    void colorChanged(Terminal& source, std::optional<int> idx) override;
    void setForegroundColor(Terminal& source, const Color& color) override;
    void setBackgroundColor(Terminal& source, const Color& color) override;
    void setCursorColor(Terminal& source, std::optional<Color> color) override;
    void iTermContent(Terminal& source, std::span<const uint8_t> content) override;
    void clipboardCopy(Terminal& source, std::span<const uint8_t> content) override;
    std::optional<std::vector<uint8_t>> clipboardRead(Terminal& source) override;
    void notify(Terminal& source, const std::string& title, const std::string& body) override;
    void progressReport(Terminal& source, const ProgressReport& report) override;
protected:
    // Whether the caller runs on the session's own (GUI) thread.
    bool onOwnerThread() const;
    // On the GUI thread, as the session's last owner lets it go to be torn down elsewhere: nothing
    // more of it runs on this thread (the calls left for it, the work waiting in order, the engine's
    // deferred work).
    void stopOnOwnerThread();
    // The terminal, its selection, search, pictures and control go; on any thread once no other
    // uses the session. The destructor does it when nothing did before.
    void releaseTerminal();
    // Leaves an item for the GUI thread, handed over after every item left before it.
    void postItem(SessionEvents::Item item, size_t bytes);
    // The child ended, handed over after its output: the session's own business, after the listener's.
    virtual void childEnded(std::optional<int32_t> exitCode) { (void)exitCode; }
    // Before a slice of output is parsed off the GUI thread (the lock held): notes the view for the
    // scroll rule, unless output before it is not shown yet.
    void noteOutputWillArrive();
    // The slice was parsed: the view redraws when the GUI thread takes the calls.
    void postOutputArrived();

private:
    // ---- TerminalDelegate's pictures: the intake's --------------------------------------------
    // Pictures are laid out in the view's cells, as its metrics say: with no one to show them
    // (no listener) nothing is placed. Within a slice a large one is taken, the slice ends with
    // it, and it is decoded after it, the lock given back meanwhile (`placeTakenPicture`): a large
    // one would otherwise hold every thread that wants the terminal for as long as it takes.
    std::shared_ptr<KittyPictureBytes> keepKittyImage(Terminal& source,
                                                    std::shared_ptr<const KittyGraphicsPayload> payload) override;
    bool createImageFromBitmap(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> pixels, int width,
                               int height) override;
    bool createImage(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> data, ImageSizeRequest width,
                     ImageSizeRequest height, bool preserveAspectRatio) override;
    bool createImageFromSixel(Terminal& source, SixelDecoder& gathered, std::span<const Color> defaultColors) override;
    bool takeSixel(Terminal& source, SixelDecoder& gathered, std::span<const Color> defaultColors) override;
    bool takeInlineImage(Terminal& source, InlineImageString& image) override;
    bool takeKittyTransfer(Terminal& source, KittyTransferChunk& chunk) override;
    // `placeTakenPicture`'s halves: the lock not held, then held.
    bool decodeTakenPicture(const std::function<bool()>& stopped);
    void placeDecodedPicture();
    // Pictures decoded off the GUI thread arrived: the listener hears of it. GUI thread; the lock
    // need not be held.
    void picturesArrived();

    // What the engine said, as `change` makes it of a value: handed to the listener at once on
    // the GUI thread, else left for its next drain.
    void raise(const std::function<void(SessionEvents&)>& change);
    // Changes what is left under `postedLock_` and makes sure a drain is coming.
    void post(const std::function<void(SessionEvents&)>& change);
    // On the GUI thread: takes what was left and hands it to the listener in its turn
    // (`inOrder`, in the background: it never waits for the lock). Invoked by name from the
    // parser's thread: Qt's own code then carries the call across, which ThreadSanitizer sees whole.
    Q_INVOKABLE void runPostedCalls();
    void deliver(SessionEvents& events);
    // Takes what the parser left and hands it to the listener; the lock held.
    void takePostedCalls();
    // What waits for the lock, in order; the lock held.
    void runWaiting();
    // The wake the release posts: if the lock is free, what waits runs; else the next release
    // wakes it again.
    Q_INVOKABLE void wakeWaiting();
    // The next release of the lock posts a wake.
    void wakeOnRelease();

    mutable SessionLock lock_;
    mutable std::mutex postedLock_;
    SessionEvents posted_;
    bool postedRunPending_ = false;
    // The GUI thread's: what waits for the lock, in order, and how much of it is the user's.
    struct Waiting {
        std::function<void()> work;
        Turn turn;
    };
    std::deque<Waiting> waiting_;
    int userWaiting_ = 0;
    bool runningWaiting_ = false;
    // Set by `stopOnOwnerThread`; the GUI thread's.
    bool stopped_ = false;
    // Declared first: the terminal's deferred work runs on it until the terminal is gone.
    std::unique_ptr<QtExecutor> executor_;
    std::unique_ptr<Terminal> terminal_;
    std::shared_ptr<SelectionService> selection_;
    std::unique_ptr<SearchService> search_;
    // Written with the lock held; read by the GUI thread without it where pictures arrive.
    std::atomic<SessionListener*> listener_{nullptr};
    SessionViewMetrics metrics_;
    std::unique_ptr<PictureIntake> pictures_;

    // The bytes the feed of the slice being delivered (feedSlice) took.
    size_t sliceBytesTaken_ = 0;
    // Bytes parsed in slices since the selection was last judged (`outputParsed`).
    size_t unjudgedBytes_ = 0;
    // Last: it works over the terminal, and goes before it.
    std::unique_ptr<SessionAttachment> attachment_;
};

} // namespace corvix
