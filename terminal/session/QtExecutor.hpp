#pragma once

#include "terminal/engine/Executor.hpp"

#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

class QTimer;

namespace corvix {

// Runs a terminal's deferred work on the Qt event loop of the thread that owns this object. Work
// may be posted or cancelled from any thread (output parsed off the GUI thread posts it); once due
// it goes the session's ordered way (`inOrder`), with the lock held, and a task cancelled while it
// waits there does not run. Timers set and cancelled from another thread wait, at most one entry each, for one
// turn of the owner's loop that starts and stops them all: a program that toggles synchronized
// output in a loop leaves a bounded amount for that thread.
class QtExecutor final : public QObject, public Executor {
    Q_OBJECT
public:
    explicit QtExecutor(QObject* parent = nullptr) : QObject(parent) {}

    void post(Task task) override;
    TaskId postAfter(double seconds, Task task) override;
    void cancel(TaskId id) override;

    // Where a due task goes: it runs there in turn, with the lock held. None: it runs at once.
    std::function<void(std::function<void()>)> inOrder;
    // No task runs from now on: its terminal is going elsewhere. The owner thread's.
    void stop()
    {
        stopped_ = true;
        due_.clear();
    }

private:
    bool onOwnerThread() const;
    // `id` 0: a posted task, which cannot be cancelled.
    void run(TaskId id, Task task);
    void startTimer(TaskId id, double seconds, Task task);
    void stopTimer(TaskId id);
    // On the owner thread: starts and stops what other threads asked for. Invoked by name, as
    // `TerminalSession::runPostedCalls` is.
    Q_INVOKABLE void applyElsewhere();
    // Under `elsewhereLock_`: makes sure one `applyElsewhere` is coming.
    void scheduleElsewhere();

    // Owner thread only.
    std::unordered_map<TaskId, QTimer*> timers_;
    // Asked for from another thread, their timer not made yet (one cancelled meanwhile leaves),
    // and running timers cancelled from another thread.
    struct NotStarted {
        double seconds;
        Task task;
    };
    std::mutex elsewhereLock_;
    std::unordered_map<TaskId, NotStarted> notStarted_;
    std::unordered_set<TaskId> cancelled_;
    bool elsewherePending_ = false;
    std::atomic<TaskId> nextId_{1};
    // Owner thread only. The timers due and not run yet: cancelling one takes it out.
    bool stopped_ = false;
    std::unordered_set<TaskId> due_;
};

} // namespace corvix
