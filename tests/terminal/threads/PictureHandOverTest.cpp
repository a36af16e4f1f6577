// Pictures asked for from a thread other than the GUI thread (a session's parser) reach the GUI
// thread through an event the application's own event filters see as well. Run under
// ThreadSanitizer too, where a filter reading an event made on the asking thread is a race.
#include "terminal/pictures/PictureWorker.hpp"
#include "tests/support/Patience.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace corvix;

namespace {

// An application-wide filter as the app's views install: it reads the type of every event.
struct TypeReadingFilter final : QObject {
    int seen = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::None) ++seen;
        return false;
    }
};

} // namespace

TEST(PictureHandOver, PicturesAskedForFromAnotherThreadArriveWhileTheApplicationsFiltersReadEveryEvent)
{
    TypeReadingFilter filter;
    QCoreApplication::instance()->installEventFilter(&filter);
    QObject context;
    std::vector<int> arrived;
    // Twice, one after the other: the first request and one after the GUI thread took the list.
    for (const int width : {3, 5}) {
        const size_t expected = arrived.size() + 1;
        // The asking thread stays until the picture arrived, as a parser does: its end orders
        // nothing before what the GUI thread reads meanwhile. (Relaxed: no order either.)
        std::atomic<bool> received{false};
        std::thread asking([&, width] {
            PictureWorker::run(
                &context, [width] { return std::optional<QImage>(QImage(width, 2, QImage::Format_ARGB32)); },
                [&](std::optional<QImage> picture) { arrived.push_back(picture ? picture->width() : 0); });
            (void)pollUntil([&] { return received.load(std::memory_order_relaxed); }, 2 * kChildPatienceMs);
        });
        const bool came = QTest::qWaitFor([&] { return arrived.size() == expected; }, kChildPatienceMs);
        received.store(true, std::memory_order_relaxed);
        asking.join();
        ASSERT_TRUE(came);
    }
    QCoreApplication::instance()->removeEventFilter(&filter);
    EXPECT_EQ(arrived, (std::vector<int>{3, 5}));
    EXPECT_GT(filter.seen, 0);
}
