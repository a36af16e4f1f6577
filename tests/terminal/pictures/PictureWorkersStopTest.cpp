// Stopping the picture workers at quit waits for the conversions running on them to end, and for
// nothing else: what was asked for and not started is dropped, never run. Each in a process of
// its own: the stop is for good.
#include "tests/support/Patience.hpp"
#include "terminal/pictures/PictureWorker.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <unistd.h>

using corvix::PictureWorker;

namespace {

// Work that takes a worker a while, tens of milliseconds: a picture shrunk on the calling thread.
void someWork()
{
    QImage picture(1600, 1600, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    (void)PictureWorker::scaled(picture, QSize(300, 300), [] { return false; });
}

} // namespace

// Each worker busy with a conversion that ends only some work after the stop began: the stop
// returns once all three ended.
TEST(PictureWorkerStop, ItReturnsOnlyOnceTheConversionsRunningEnded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto stillRunningAfterStop = [] {
        QObject askers[2];
        std::atomic<int> started{0};
        std::atomic<int> ended{0};
        const auto convert = [&]() -> std::optional<QImage> {
            started++;
            while (!PictureWorker::stopping()) std::this_thread::yield();
            someWork();
            ended++;
            return std::nullopt;
        };
        for (QObject* asker : {&askers[0], &askers[0], &askers[1]}) PictureWorker::run(asker, convert, [](auto) {});
        while (started < 3) std::this_thread::yield();
        PictureWorker::stop();
        return 3 - ended.load();
    };
    EXPECT_EXIT(_exit(stillRunningAfterStop()), ::testing::ExitedWithCode(0), "");
}

// Conversions asked for behind busy workers, which would never end once started: the stop drops
// them and returns once the running ones ended, and none of them ever starts.
TEST(PictureWorkerStop, ItDropsWhatDidNotStartInsteadOfWaitingForIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto stopThenCount = [] {
        QObject askers[3];
        std::atomic<int> started{0};
        std::atomic<int> neverToStart{0};
        const auto running = [&]() -> std::optional<QImage> {
            started++;
            while (!PictureWorker::stopping()) std::this_thread::yield();
            return std::nullopt;
        };
        // Never ends: a stop that waited for it would hang.
        const auto waiting = [&]() -> std::optional<QImage> {
            neverToStart++;
            for (;;) pause();
        };
        for (QObject* asker : {&askers[0], &askers[0], &askers[1]}) PictureWorker::run(asker, running, [](auto) {});
        while (started < 3) std::this_thread::yield();
        for (QObject* asker : {&askers[0], &askers[1], &askers[2], &askers[2]}) PictureWorker::run(asker, waiting, [](auto) {});
        // A stop that waits for them never returns: the process ends on its own after a hang's
        // patience.
        std::promise<void> returned;
        std::thread patience([waited = returned.get_future()] {
            if (waited.wait_for(std::chrono::milliseconds(kChildPatienceMs)) != std::future_status::ready) _exit(1);
        });
        PictureWorker::stop();
        returned.set_value();
        patience.join();
        return neverToStart.load() == 0 ? 0 : 2;
    };
    EXPECT_EXIT(_exit(stopThenCount()), ::testing::ExitedWithCode(0), "");
}
