#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace corvix {

class TerminalView;

// One clock for the redraws of every terminal view of the process: a view with something to show
// asks for the next tick, and every view that asked is drawn in that tick, so that a window of
// busy tiles is composed once per frame rather than once per tile. The view with the keyboard goes
// first and always; the others while the frame's budget lasts, counting what the last frame's
// painting cost, and those left over go first in the next tick.
class FrameClock : public QObject {
public:
    static FrameClock& shared();

    // The frame's length, and how much of it a tick may spend drawing before the rest wait.
    static constexpr int kFrameMs = 17;
    static constexpr qint64 kBudgetNs = 8'000'000;

    // Draws `view` at the next tick (once, however often asked).
    void request(TerminalView* view);
    bool waiting(const TerminalView* view) const;
    // A view's paint took `ns`: counted against the budget of the next tick.
    void addPaintCost(qint64 ns) { paintNs_ += ns; }
    const QTimer& timer() const { return timer_; }

private:
    explicit FrameClock(QObject* parent);
    void tick();

    QTimer timer_;
    std::vector<QPointer<TerminalView>> waiting_;
    // What the views painted since the last tick.
    qint64 paintNs_ = 0;
};

} // namespace corvix
