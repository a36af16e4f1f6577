/*
 * Runs deferred tasks on the Qt event loop of the thread that owns the executor. `post` queues a
 * task through a queued invocation. `postAfter` starts a single-shot timer at once on the owner
 * thread. From any other thread it records the request under `elsewhereLock_`, and one later
 * `applyElsewhere` starts and stops all such timers together. Fired timers and posted tasks pass
 * through `run`, which hands them to `inOrder` when it is set, keeping timer ids in `due_` so that
 * a cancel arriving while they wait drops them.
 */
#include "terminal/session/QtExecutor.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvix {

bool QtExecutor::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

void QtExecutor::run(TaskId id, Task task)
{
    if (stopped_) return;
    if (!inOrder) {
        task();
        return;
    }
    if (id != 0) due_.insert(id);
    // The `QPointer` makes the deferred lambda do nothing if the executor is destroyed before
    // `inOrder` gets to it.
    inOrder([this, self = QPointer<QtExecutor>(this), id, task = std::move(task)] {
        if (!self || stopped_) return;
        // Cancelled while it waited for its turn.
        if (id != 0 && due_.erase(id) == 0) return;
        task();
    });
}

void QtExecutor::post(Task task)
{
    QMetaObject::invokeMethod(this, [this, task = std::move(task)] { run(0, task); }, Qt::QueuedConnection);
}

Executor::TaskId QtExecutor::postAfter(double seconds, Task task)
{
    // The counter is atomic and starts at 1, so ids stay unique across threads and 0 stays free
    // for posted tasks.
    const TaskId id = nextId_++;
    if (onOwnerThread()) {
        startTimer(id, seconds, std::move(task));
        return id;
    }
    const std::lock_guard held(elsewhereLock_);
    notStarted_.emplace(id, NotStarted{seconds, std::move(task)});
    scheduleElsewhere();
    return id;
}

void QtExecutor::cancel(TaskId id)
{
    if (onOwnerThread()) {
        stopTimer(id);
        return;
    }
    const std::lock_guard held(elsewhereLock_);
    // Not started yet: it never will be.
    if (notStarted_.erase(id)) return;
    cancelled_.insert(id);
    scheduleElsewhere();
}

void QtExecutor::scheduleElsewhere()
{
    // Only the first request since the last `applyElsewhere` posts an invocation; later ones are
    // handled by it.
    if (std::exchange(elsewherePending_, true)) return;
    QMetaObject::invokeMethod(this, "applyElsewhere", Qt::QueuedConnection);
}

void QtExecutor::applyElsewhere()
{
    std::unordered_map<TaskId, NotStarted> starts;
    std::unordered_set<TaskId> stops;
    {
        const std::lock_guard held(elsewhereLock_);
        starts.swap(notStarted_);
        stops.swap(cancelled_);
        elsewherePending_ = false;
    }
    for (const TaskId id : stops) stopTimer(id);
    for (auto& [id, start] : starts) startTimer(id, start.seconds, std::move(start.task));
}

void QtExecutor::startTimer(TaskId id, double seconds, Task task)
{
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id, timer, task = std::move(task)] {
        timers_.erase(id);
        timer->deleteLater();
        run(id, task);
    });
    timers_.emplace(id, timer);
    // For example, 0.0015 s gives ceil(1.5) = 2 ms, and a negative delay gives 0.
    timer->start(int(std::clamp(std::ceil(seconds * 1000.0), 0.0, double(INT32_MAX))));
}

void QtExecutor::stopTimer(TaskId id)
{
    // Due already, and waiting for its turn: it never runs.
    due_.erase(id);
    auto it = timers_.find(id);
    // On the owner thread, the id may still be a request from another thread whose timer
    // `applyElsewhere` has not made yet.
    if (it == timers_.end()) {
        const std::lock_guard held(elsewhereLock_);
        notStarted_.erase(id);
        return;
    }
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

} // namespace corvix

#include "moc_QtExecutor.cpp"
