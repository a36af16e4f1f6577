#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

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
//   frame's painting cost, the keyboard view's included, and what this tick spent so far).
// - A view passed over once (the budget spent, or its terminal held) goes first after the keyboard
//   view in the next tick and is drawn there, budget or not. So a view that asks is drawn by the
//   second tick after it asks: within 2 x kFrameMs plus the painting of the frame between.
// - Only the keyboard view's tick waits for a terminal another thread holds. Another view's tick
//   tries, and on failure the view comes back first next tick, its parser asked meanwhile to step
//   aside (the session's `tryLock`): the GUI thread never waits for a tile in the background.
class FrameClock : public QObject {
public:
    // What the clock draws: a terminal view, or a test's stand-in.
    class View {
    public:
        // Whether the user types into it.
        virtual bool hasKeyboard() const = 0;
        // Draws what waits for the clock; false when its terminal was busy and `mayWait` is unset.
        virtual bool frameTick(bool mayWait) = 0;

    protected:
        ~View() = default;
    };

    static FrameClock& shared();
    explicit FrameClock(QObject* parent = nullptr);

    // The frame's length, and how much of it a tick may spend drawing before the rest wait.
    static constexpr int kFrameMs = 17;
    static constexpr qint64 kBudgetNs = 8'000'000;

    // Draws `view` (a QObject: it may go before the tick) at the next tick, once however often asked.
    void request(View* view);
    bool waiting(const View* view) const;
    // A view's paint took `ns`: counted against the budget of the next tick.
    void addPaintCost(qint64 ns) { paintNs_ += ns; }
    const QTimer& timer() const { return timer_; }

private:
    struct Waiting {
        QPointer<QObject> alive;
        View* view;
        // Passed over by a tick already: drawn in the next, budget or not.
        bool passedOver;
    };
    void tick();
    void push(Waiting entry);

    QTimer timer_;
    std::vector<Waiting> waiting_;
    // What the views painted since the last tick.
    qint64 paintNs_ = 0;
};

} // namespace corvix
