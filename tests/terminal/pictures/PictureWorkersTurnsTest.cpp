// The picture workers share themselves out by asker (a view's pictures, a session's): one asker
// runs on two of the three workers at most, however much it asked for, and askers with work
// waiting are taken in turn. Each rule is checked alone, the conversions held and let go one at
// a time so that which one a worker takes next is known.
#include "tests/support/Patience.hpp"
#include "terminal/pictures/PictureWorker.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

using corvix::PictureWorker;

namespace {

// Conversions, each named, that say when they start and then wait until let go; all are let go
// when it goes, so that a failed test leaves no worker held. Made before the askers, which it
// outlives.
class Gates {
public:
    ~Gates() { letAllGo(); }

    // Asks the workers, for `asker`, for a conversion named `name`.
    void ask(QObject& asker, const std::string& name)
    {
        PictureWorker::run(
            &asker,
            [state = state_, name]() -> std::optional<QImage> {
                std::unique_lock held(state->lock);
                state->started.push_back(name);
                state->changed.notify_all();
                state->changed.wait(held, [&] { return state->all || state->released.contains(name); });
                return QImage(1, 1, QImage::Format_RGB32);
            },
            [this](std::optional<QImage>) { done_++; });
    }

    // The names of the conversions started, in order, once `count` have: fewer if a hang's
    // patience ran out first.
    std::vector<std::string> startedOnce(size_t count)
    {
        std::unique_lock held(state_->lock);
        state_->changed.wait_for(held, std::chrono::milliseconds(kChildPatienceMs),
                                 [&] { return state_->started.size() >= count; });
        return state_->started;
    }

    void release(const std::string& name)
    {
        const std::lock_guard held(state_->lock);
        state_->released.insert(name);
        state_->changed.notify_all();
    }

    // Lets every conversion go; how many handed their result back once all ended.
    int releaseAll()
    {
        letAllGo();
        PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
        return done_;
    }

private:
    // Shared with the conversions, which may outlive a failed test.
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> started;
        std::set<std::string> released;
        bool all = false;
    };

    void letAllGo()
    {
        const std::lock_guard held(state_->lock);
        state_->all = true;
        state_->changed.notify_all();
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
    // On the GUI thread.
    int done_ = 0;
};

} // namespace

// An asker with three conversions runs two of them and leaves the third worker free, though
// nothing else waits yet: another asker's conversion, asked for later, starts at once.
TEST(PictureWorkerTurns, OneAskerRunsOnTwoWorkersAtMost)
{
    // Work earlier tests left behind would take the workers first.
    PictureWorker::waitForWorkers();
    Gates gates;
    QObject busy;
    QObject other;
    for (const char* name : {"busy 0", "busy 1", "busy 2"}) gates.ask(busy, name);
    ASSERT_EQ(gates.startedOnce(2).size(), 2u);
    gates.ask(other, "other");
    const std::vector<std::string> started = gates.startedOnce(3);
    EXPECT_EQ(started.size(), 3u) << "the busy asker took every worker";
    EXPECT_EQ(started.back(), "other");
    EXPECT_EQ(gates.releaseAll(), 4);
}

// Every worker busy, one asker with four conversions waiting and then another with one: the
// first worker let go takes the first asker's next, the second the other asker's, though the
// first asker is still below its two.
TEST(PictureWorkerTurns, AskersWithWorkWaitingAreTakenInTurn)
{
    PictureWorker::waitForWorkers();
    Gates gates;
    QObject holding[2];
    QObject many;
    QObject one;
    for (const char* name : {"holding 0", "holding 1"}) gates.ask(holding[0], name);
    gates.ask(holding[1], "holding 2");
    ASSERT_EQ(gates.startedOnce(3).size(), 3u);
    for (const char* name : {"many 0", "many 1", "many 2", "many 3"}) gates.ask(many, name);
    gates.ask(one, "one");

    gates.release("holding 2");
    std::vector<std::string> started = gates.startedOnce(4);
    ASSERT_EQ(started.size(), 4u);
    EXPECT_EQ(started.back(), "many 0");
    gates.release("holding 0");
    started = gates.startedOnce(5);
    ASSERT_EQ(started.size(), 5u);
    EXPECT_EQ(started.back(), "one") << "the asker with many conversions went again before the other's turn";
    EXPECT_EQ(gates.releaseAll(), 8);
}
