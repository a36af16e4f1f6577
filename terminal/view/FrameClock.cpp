#include "terminal/view/FrameClock.hpp"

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
    // A timer, not a posted call: the event loop runs a timer after the input and the posted
    // events waiting, where a posted call could go before input the window system brought.
    stepTimer_.setSingleShot(true);
    stepTimer_.setInterval(0);
    connect(&stepTimer_, &QTimer::timeout, this, &FrameClock::step);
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
    const auto mine = [view](const Waiting& w) { return w.alive && w.view == view; };
    return std::any_of(waiting_.begin(), waiting_.end(), mine) || std::any_of(due_.begin(), due_.end(), mine) ||
           std::any_of(passedOver_.begin(), passedOver_.end(), mine);
}

void FrameClock::hold(QWidget* window)
{
    if (!window || std::any_of(held_.begin(), held_.end(), [window](const Held& h) { return h.window == window; }))
        return;
    // On the window alone: the events of other objects (a parser's posted calls among them) never
    // pass through the clock.
    window->installEventFilter(this);
    held_.push_back({window});
}

bool FrameClock::eventFilter(QObject* watched, QEvent* event)
{
    if (painting_ || event->type() != QEvent::UpdateRequest) return false;
    for (Held& held : held_) {
        if (held.window != watched) continue;
        held.asked = true;
        return true;
    }
    return false;
}

void FrameClock::paint()
{
    // What it costs is measured whole (Qt's composing and flushing included), not also view by
    // view, and counted against the next tick's budget.
    const qint64 paintStart = uptimeNs();
    painting_ = true;
    for (Held& held : held_) {
        if (!held.window || !std::exchange(held.asked, false)) continue;
        QEvent paintNow(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(held.window, &paintNow);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    painting_ = false;
    paintNs_ += uptimeNs() - paintStart;
}

void FrameClock::tick()
{
    ticking_ = true;
    due_ = std::exchange(waiting_, {});
    std::erase_if(due_, [](const Waiting& w) { return !w.alive; });
    // The view with the keyboard first; those passed over before stay next, as they were queued.
    std::stable_partition(due_.begin(), due_.end(), [](const Waiting& w) { return w.view->hasKeyboard(); });
    // The painting the last tick caused comes again with this one's: both count.
    tickPaintedNs_ = std::exchange(paintNs_, 0);
    tickStartNs_ = uptimeNs();
    step();
}

void FrameClock::step()
{
    if (!ticking_) return;
    // A key handled since the last view showed its echo: painted before the tick goes on.
    if (std::exchange(echoShown_, false)) paint();
    while (!due_.empty()) {
        const Waiting entry = due_.front();
        due_.erase(due_.begin());
        // A view drawn earlier in this tick, or input handled since, may have closed another.
        if (!entry.alive) continue;
        const bool keyboard = entry.view->hasKeyboard();
        // Passed over once at most, and only while the next tick would still draw it within the
        // bound. That tick comes a frame after this one's drawing and the window's paint, and its
        // own paint follows: each about what the last paint cost. The bound is the user's, from the
        // program's write; the ask comes after the output's way to this thread, late under load:
        // a frame's margin keeps it.
        const bool owed =
            keyboard || tickStartNs_ - entry.askedNs + 2 * kFrameNs + 2 * tickPaintedNs_ >= kLongestWaitNs;
        if (!owed && tickPaintedNs_ + uptimeNs() - tickStartNs_ > kBudgetNs) {
            passedOver_.push_back(entry);
            continue;
        }
        hold(entry.view->paintedWindow());
        // The rest of the tick goes on from the event loop, after what came meanwhile. Armed
        // before the drawing: a loop that runs inside it goes on with the tick.
        stepTimer_.start();
        // Only the view with the keyboard waits for a terminal another thread holds (a parser
        // lets go at the end of its slice); the others come back first next tick, the parser
        // asked meanwhile to step aside for them.
        if (!entry.view->frameTick(keyboard)) {
            if (ticking_) passedOver_.push_back(entry);
            else push(entry);
        }
        return;
    }
    endTick();
}

void FrameClock::endTick()
{
    // The windows are painted and flushed here, inside the frame, and not at some later turn of
    // the event loop: output echoing a key is not painted together with the rows this tick left
    // waiting.
    paint();
    for (const Held& held : held_)
        if (held.window) held.window->removeEventFilter(this);
    held_.clear();
    ticking_ = false;
    echoShown_ = false;
    lastTickEndNs_ = uptimeNs();
    // Asked again while drawn: behind those passed over.
    std::vector<Waiting> next = std::exchange(passedOver_, {});
    for (Waiting& entry : waiting_) {
        if (std::none_of(next.begin(), next.end(), [&](const Waiting& w) { return w.alive && w.view == entry.view; }))
            next.push_back(std::move(entry));
    }
    waiting_.clear();
    for (Waiting& entry : next) push(std::move(entry));
    emit tickEnded();
}

} // namespace corvix

#include "moc_FrameClock.cpp"
