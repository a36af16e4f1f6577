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

namespace {

// The view the user types into: its window's focus, whether or not the window is the active one
// (a virtual display without a window manager activates none).
bool hasKeyboard(const TerminalView& view)
{
    return view.hasFocus() || view.window()->focusWidget() == &view;
}

} // namespace

void FrameClock::tick()
{
    std::vector<QPointer<TerminalView>> due = std::exchange(waiting_, {});
    // The view with the keyboard first: its echo is what the user waits for.
    std::stable_partition(due.begin(), due.end(), [](const QPointer<TerminalView>& v) { return v && hasKeyboard(*v); });
    // The painting the last tick caused comes again with this one's: both count.
    const qint64 painted = std::exchange(paintNs_, 0);
    QElapsedTimer spent;
    spent.start();
    std::vector<QPointer<TerminalView>> deferred;
    for (const QPointer<TerminalView>& view : due) {
        if (!view) continue;
        const bool keyboard = hasKeyboard(*view);
        if (painted + spent.nsecsElapsed() > kBudgetNs && !keyboard) {
            deferred.push_back(view);
            continue;
        }
        // Only the view with the keyboard waits for a terminal whose parser holds it; the others
        // come back next tick.
        if (!view->frameTick(keyboard)) request(view);
    }
    // Left over, they go first next time: every view is drawn at least every other frame.
    if (!deferred.empty()) {
        deferred.insert(deferred.end(), waiting_.begin(), waiting_.end());
        waiting_ = std::move(deferred);
        if (!timer_.isActive()) timer_.start(kFrameMs);
    }
}

} // namespace corvix
