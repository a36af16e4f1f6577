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
// first and always; once a tick has taken its budget, the others wait for the next one.
class FrameClock : public QObject {
public:
    static FrameClock& shared();

    // The frame's length, and how much of it a tick may spend drawing before the rest wait.
    static constexpr int kFrameMs = 17;
    static constexpr qint64 kBudgetNs = 8'000'000;

    // Draws `view` at the next tick (once, however often asked).
    void request(TerminalView* view);
    bool waiting(const TerminalView* view) const;
    const QTimer& timer() const { return timer_; }

private:
    explicit FrameClock(QObject* parent);
    void tick();

    QTimer timer_;
    std::vector<QPointer<TerminalView>> waiting_;
};

} // namespace corvix
