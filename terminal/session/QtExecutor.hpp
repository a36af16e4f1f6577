#pragma once

#include "terminal/engine/Executor.hpp"

#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

class QTimer;

namespace corvix {

// Runs a terminal's deferred work on the Qt event loop of the thread that owns this object. Work
// may be posted or cancelled from any thread (output parsed off the GUI thread posts it); it runs
// with `guard`'s lock held.
class QtExecutor final : public QObject, public Executor {
public:
    explicit QtExecutor(QObject* parent = nullptr) : QObject(parent) {}

    void post(Task task) override;
    TaskId postAfter(double seconds, Task task) override;
    void cancel(TaskId id) override;

    // The lock a task runs under; none when empty.
    std::function<std::unique_lock<std::recursive_mutex>()> guard;

private:
    bool onOwnerThread() const;
    void run(const Task& task);
    void startTimer(TaskId id, double seconds, Task task, bool postedElsewhere);
    void stopTimer(TaskId id);

    // Owner thread only.
    std::unordered_map<TaskId, QTimer*> timers_;
    // Posted from another thread, their timer not made yet; one cancelled meanwhile leaves.
    std::mutex notStartedLock_;
    std::unordered_set<TaskId> notStarted_;
    std::atomic<TaskId> nextId_{1};
};

} // namespace corvix
