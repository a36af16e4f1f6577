#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace corvix {

// One clock for the redraws of every terminal view of the process: a view with something to show
// asks for the next tick, and the views that asked are drawn in that tick, so that a window of
// busy tiles is composed once per frame rather than once per tile.
//
// What it promises, whatever any one view costs:
// - The view with the keyboard is drawn first in every tick it asked for, waiting for its
//   terminal if another thread holds it: its echo is what the user waits for.
// - Another view is drawn in the tick after it asked while the tick's budget lasts (what the last
//   frame's painting cost, the keyboard view's included, and what this tick spent so far); those
//   passed over go first after the keyboard view in the next tick, so that a page of busy tiles
//   takes turns within the budget.
// - A view that would pass kLongestWaitNs if left for the next tick is drawn in this tick, budget
//   or not. The next tick comes a frame after this one's drawing and the window's paint, and
//   paints too: the last paint's cost stands for each. A view is thus passed over once at most,
//   and only while the paint is cheap enough for the next tick to keep the bound, so that every
//   view that asks is drawn within 50 ms of the program's write (the output's way to this thread
//   and a late tick fit in a frame's margin), however much the keyboard view's frames cost.
// - The windows of the views drawn are painted and flushed at the end of the tick, and that paint
//   counts against the next tick's budget with the views' own.
// - Input comes first inside a tick too: the tick draws one view at a time and goes on from the
//   event loop (a zero timer, which the loop runs after the input and posted events waiting), so
//   that a key that came while a view was drawn is handled before the next view and the windows'
//   paint; an echo shown meanwhile is painted before the tick goes on. The windows of the views
//   drawn so far otherwise hold their paint for the tick's, so that a window is still composed
//   once a tick. The views not yet drawn keep their place, and the time the loop took counts
//   against the budget, so they keep their bound. A loop of its own opened meanwhile (a menu, a
//   drag, a dialog) runs the tick on: no view waits for it to close.
// - A tick comes a frame after the last one ended, or at once when none ran for a frame: output
//   to an idle window is drawn without waiting for a frame's boundary.
// - Only the keyboard view's tick waits for a terminal another thread holds, and no longer than
//   the GUI thread's one patience, SessionLock::kGuiPatienceNs (a parser lets go at the end of
//   its slice, well within it): past it the view comes back first next tick, as a busy one does,
//   so that no program holds the window. Another view's tick tries, and on failure the view comes
//   back first next tick, its parser asked meanwhile to step aside (the session's `tryLock`): the
//   GUI thread never waits for a tile in the background, and such a tile is drawn at the first
//   tick, past the bound, that finds its terminal free.
// - Not every redraw waits for a tick: output that arrives within 150 ms of the user's input to a
//   view (the echo) is drawn at once, outside the clock, under the lock its caller holds
//   (`TerminalView::shouldDisplayImmediatelyAfterUserInput`); the tick's budget does not count it.
class FrameClock : public QObject {
    Q_OBJECT

public:
    // What the clock draws: a terminal view, or a test's stand-in.
    class View {
    public:
        // Whether the user types into it.
        virtual bool hasKeyboard() const = 0;
        // Draws what waits for the clock; false when its terminal was busy (past
        // SessionLock::kGuiPatienceNs when `mayWait` is set).
        virtual bool frameTick(bool mayWait) = 0;
        // The window its drawing asks to paint, which holds that paint for the tick's; none for a
        // stand-in that paints nothing.
        virtual QWidget* paintedWindow() const { return nullptr; }

    protected:
        ~View() = default;
    };

    static FrameClock& shared();
    explicit FrameClock(QObject* parent = nullptr);

    // The frame's length, and how much of it a tick may spend drawing before the rest wait.
    static constexpr int kFrameMs = 17;
    static constexpr qint64 kFrameNs = qint64(kFrameMs) * 1'000'000;
    static constexpr qint64 kBudgetNs = 8'000'000;
    // How long a view may be passed over for the budget.
    static constexpr qint64 kLongestWaitNs = 50'000'000;

    // Draws `view` (a QObject: it may go before the tick) at the next tick, once however often
    // asked; in the tick under way when it is due there and not yet drawn.
    void request(View* view);
    bool waiting(const View* view) const;
    // A paint outside the ticks took `ns`: counted against the budget of the next tick. The
    // tick's own paint is measured whole, the views' paints in it included.
    void addPaintCost(qint64 ns)
    {
        if (!painting_) paintNs_ += ns;
    }
    // A view showed output echoing the user's input: when a tick is under way, its window is
    // painted before the tick draws its next view, not at the tick's end.
    void echoShown() { echoShown_ = ticking_; }
    // Starts each tick.
    const QTimer& timer() const { return timer_; }
    bool ticking() const { return ticking_; }
    // Monotonic time in nanoseconds, which the ticks' drawing and painting are measured in; tests
    // set their own.
    std::function<qint64()> uptimeNs;

signals:
    // A tick drew what was due and painted its windows.
    void tickEnded();

private:
    struct Waiting {
        QPointer<QObject> alive;
        View* view;
        // When it asked (`uptimeNs`).
        qint64 askedNs;
    };
    // A window whose paint the tick holds, and whether it asked for one meanwhile.
    struct Held {
        QPointer<QWidget> window;
        bool asked = false;
    };
    void tick();
    // Draws the tick's next view that is due, or ends the tick when none is left.
    void step();
    void endTick();
    void push(Waiting entry);
    void hold(QWidget* window);
    // Paints and flushes the windows whose paint waits.
    void paint();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QTimer timer_;
    // Goes on with the tick under way from the event loop.
    QTimer stepTimer_;
    std::vector<Waiting> waiting_;
    // The tick under way: the views still to draw, in order, and those that come back first next
    // tick.
    std::vector<Waiting> due_;
    std::vector<Waiting> passedOver_;
    // When the tick began (`uptimeNs`), and what the painting before it cost.
    qint64 tickStartNs_ = 0;
    qint64 tickPaintedNs_ = 0;
    // What the views painted since the last tick.
    qint64 paintNs_ = 0;
    bool painting_ = false;
    // When the last tick ended (`uptimeNs`), once one ran.
    std::optional<qint64> lastTickEndNs_;
    bool ticking_ = false;
    bool echoShown_ = false;
    std::vector<Held> held_;
};

} // namespace corvix
