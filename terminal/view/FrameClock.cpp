#include "terminal/view/FrameClock.hpp"

#include "terminal/view/TerminalView.hpp"

#include <QCoreApplication>

#include <algorithm>

namespace corvix {

namespace {

QPointer<FrameClock> sharedFrameClock;

} // namespace

FrameClock& FrameClock::shared()
{
    // Owned by the application, so that its timer goes before the event loop does.
    if (!sharedFrameClock) sharedFrameClock = new FrameClock(QCoreApplication::instance());
    return *sharedFrameClock;
}

FrameClock::FrameClock(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FrameClock::tick);
}

void FrameClock::request(TerminalView* view)
{
    if (waiting(view)) return;
    waiting_.emplace_back(view);
    if (!timer_.isActive()) timer_.start(kFrameMs);
}

bool FrameClock::waiting(const TerminalView* view) const
{
    return std::any_of(waiting_.begin(), waiting_.end(), [view](const QPointer<TerminalView>& v) { return v == view; });
}

void FrameClock::tick()
{
    std::vector<QPointer<TerminalView>> due = std::exchange(waiting_, {});
    // The view with the keyboard first: its echo is what the user waits for.
    std::stable_partition(due.begin(), due.end(), [](const QPointer<TerminalView>& v) { return v && v->hasFocus(); });
    QElapsedTimer spent;
    spent.start();
    for (const QPointer<TerminalView>& view : due) {
        if (!view) continue;
        if (spent.nsecsElapsed() > kBudgetNs && !view->hasFocus()) {
            request(view);
            continue;
        }
        view->frameTick();
    }
}

} // namespace corvix
