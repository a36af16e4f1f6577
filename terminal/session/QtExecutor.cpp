#include "terminal/session/QtExecutor.hpp"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace corvix {

bool QtExecutor::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

void QtExecutor::run(const Task& task)
{
    if (guard) {
        const auto held = guard();
        task();
    } else {
        task();
    }
}

void QtExecutor::post(Task task)
{
    QMetaObject::invokeMethod(this, [this, task = std::move(task)] { run(task); }, Qt::QueuedConnection);
}

Executor::TaskId QtExecutor::postAfter(double seconds, Task task)
{
    const TaskId id = nextId_++;
    if (onOwnerThread()) {
        startTimer(id, seconds, std::move(task), false);
    } else {
        {
            std::lock_guard held(notStartedLock_);
            notStarted_.insert(id);
        }
        QMetaObject::invokeMethod(
            this,
            [this, id, seconds, task = std::move(task)]() mutable { startTimer(id, seconds, std::move(task), true); },
            Qt::QueuedConnection);
    }
    return id;
}

void QtExecutor::cancel(TaskId id)
{
    if (onOwnerThread()) {
        stopTimer(id);
    } else {
        QMetaObject::invokeMethod(this, [this, id] { stopTimer(id); }, Qt::QueuedConnection);
    }
}

void QtExecutor::startTimer(TaskId id, double seconds, Task task, bool postedElsewhere)
{
    if (postedElsewhere) {
        std::lock_guard held(notStartedLock_);
        // Cancelled before it started.
        if (!notStarted_.erase(id)) return;
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id, timer, task = std::move(task)] {
        timers_.erase(id);
        timer->deleteLater();
        run(task);
    });
    timers_.emplace(id, timer);
    timer->start(int(std::clamp(std::ceil(seconds * 1000.0), 0.0, double(INT32_MAX))));
}

void QtExecutor::stopTimer(TaskId id)
{
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        std::lock_guard held(notStartedLock_);
        notStarted_.erase(id);
        return;
    }
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

} // namespace corvix
