#include "terminal/view/FrameClock.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <chrono>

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
    uptimeNs = [] {
        return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FrameClock::tick);
    // Input taken inside a tick may open a loop of its own (a dialog), which waits for events
    // where the tick's never does: that loop paints and ticks as usual, and the tick it interrupted
    // goes on after it.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!ticking_) return;
            ticking_ = false;
            holdingPaints_ = false;
            for (const QPointer<QWidget>& window : std::exchange(heldPaints_, {}))
                if (window) QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
            if (!waiting_.empty() && !timer_.isActive()) timer_.start(kFrameMs);
        });
    }
}

void FrameClock::request(View* view)
{
    if (waiting(view)) return;
    push({QPointer<QObject>(dynamic_cast<QObject*>(view)), view, uptimeNs()});
}

void FrameClock::push(Waiting entry)
{
    waiting_.push_back(std::move(entry));
    // The tick under way pushes what it leaves when it ends.
    if (timer_.isActive() || ticking_) return;
    const qint64 sinceLastTick = lastTickEndNs_ ? uptimeNs() - *lastTickEndNs_ : kFrameNs;
    timer_.start(sinceLastTick >= kFrameNs ? 0 : int((kFrameNs - sinceLastTick + 999'999) / 1'000'000));
}

bool FrameClock::waiting(const View* view) const
{
    // A closed view's entry is not this one's, even when a new view took its address: the new view
    // would otherwise never be drawn (the entry goes at the tick, and the view waits for it).
    return std::any_of(waiting_.begin(), waiting_.end(), [view](const Waiting& w) { return w.alive && w.view == view; });
}

void FrameClock::takeInput()
{
    holdingPaints_ = true;
    qApp->installEventFilter(this);
    // Timers stay for later, so that no tick runs inside this one; the terminals' output comes by
    // posted calls, not socket notifiers.
    QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers | QEventLoop::ExcludeSocketNotifiers);
    qApp->removeEventFilter(this);
    holdingPaints_ = false;
    if (std::exchange(echoShown_, false)) paint();
}

bool FrameClock::eventFilter(QObject* watched, QEvent* event)
{
    if (!holdingPaints_ || event->type() != QEvent::UpdateRequest || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (std::find(heldPaints_.begin(), heldPaints_.end(), window) == heldPaints_.end()) heldPaints_.emplace_back(window);
    return true;
}

void FrameClock::paint()
{
    // What it costs is measured whole (Qt's composing and flushing included), not also view by
    // view, and counted against the next tick's budget.
    const qint64 paintStart = uptimeNs();
    painting_ = true;
    for (const QPointer<QWidget>& window : std::exchange(heldPaints_, {})) {
        if (!window) continue;
        QEvent paintNow(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window, &paintNow);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    painting_ = false;
    paintNs_ += uptimeNs() - paintStart;
}

void FrameClock::tick()
{
    ticking_ = true;
    std::vector<Waiting> due = std::exchange(waiting_, {});
    std::erase_if(due, [](const Waiting& w) { return !w.alive; });
    // The view with the keyboard first; those passed over before stay next, as they were queued.
    std::stable_partition(due.begin(), due.end(), [](const Waiting& w) { return w.view->hasKeyboard(); });
    // The painting the last tick caused comes again with this one's: both count.
    const qint64 painted = std::exchange(paintNs_, 0);
    const qint64 now = uptimeNs();
    std::vector<Waiting> passedOver;
    for (Waiting& entry : due) {
        // A view drawn earlier in this tick, or input taken, may have closed another.
        if (!entry.alive) continue;
        const bool keyboard = entry.view->hasKeyboard();
        // Passed over once at most, and only while the next tick would still draw it within the
        // bound. That tick comes a frame after this one's drawing and the window's paint, and its
        // own paint follows: each about what the last paint cost. The bound is the user's, from the
        // program's write; the ask comes after the output's way to this thread, late under load:
        // a frame's margin keeps it.
        const bool owed = keyboard || now - entry.askedNs + 2 * kFrameNs + 2 * painted >= kLongestWaitNs;
        if (!owed && painted + uptimeNs() - now > kBudgetNs) {
            passedOver.push_back(entry);
            continue;
        }
        // Only the view with the keyboard waits for a terminal another thread holds (a parser
        // lets go at the end of its slice); the others come back first next tick, the parser
        // asked meanwhile to step aside for them.
        if (!entry.view->frameTick(keyboard)) passedOver.push_back(entry);
        // A key that came while this view was drawn goes before the next view and the paint.
        takeInput();
    }
    // The windows are painted and flushed here, inside the frame, and not at some later turn of
    // the event loop: output echoing a key is not painted together with the rows this tick left
    // waiting.
    paint();
    ticking_ = false;
    lastTickEndNs_ = uptimeNs();
    // Asked again while drawn: behind those passed over.
    for (Waiting& entry : waiting_) {
        if (std::none_of(passedOver.begin(), passedOver.end(),
                         [&](const Waiting& w) { return w.alive && w.view == entry.view; }))
            passedOver.push_back(std::move(entry));
    }
    waiting_.clear();
    for (Waiting& entry : passedOver) push(std::move(entry));
}

} // namespace corvix
