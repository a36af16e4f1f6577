// Two tiles whose children flood what the engine hands the GUI thread (bells, cursor toggles,
// synchronized-output toggles, cursor styles, clipboard copies) while the GUI thread stalls for a
// second: the process's memory stays bounded and the window draws again once the stall ends.
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/view/LocalProcessTerminalView.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/ProcessMemory.hpp"
#include "tests/support/TestLock.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvix;

namespace {

#if defined(CORVIX_ADDRESS_SANITIZER)
// AddressSanitizer keeps freed blocks aside (256 MiB by default) before reusing them.
constexpr int64_t kAllocatorSlackBytes = int64_t(256) << 20;
#elif defined(CORVIX_THREAD_SANITIZER)
// ThreadSanitizer's shadow and its allocator's caches grow beside the memory they watch; the
// unbounded queue this guards against grew by hundreds of MiB a second even so.
constexpr int64_t kAllocatorSlackBytes = int64_t(192) << 20;
#else
constexpr int64_t kAllocatorSlackBytes = 0;
#endif
// What the process may grow by through the stall and the drain after it. Before the calls were
// coalesced it grew by about 500 MiB a second with one such tile.
constexpr int64_t kGrowthBoundBytes = (int64_t(64) << 20) + kAllocatorSlackBytes;

int64_t residentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// A child writing `unit` for ever, flushed each time.
std::vector<std::string> flooding(const std::string& unit)
{
    return {"-c", "import sys\nu = " + unit + "\nwhile True:\n    sys.stdout.write(u)\n    sys.stdout.flush()\n"};
}

class CountingView final : public LocalProcessTerminalView {
public:
    using LocalProcessTerminalView::LocalProcessTerminalView;
    int beeps = 0;
    void bell(TerminalView&) override { beeps++; }
};

} // namespace

TEST(GuiStallFlood, AFloodOfCallsForTheGuiThreadStaysBoundedThroughAStall)
{
    QWidget window;
    window.resize(1000, 400);
    const std::vector<std::string> units = {
        // Bells, cursor hide/show and a cursor style; synchronized output on and off, a copy.
        R"('\a\x1b[?25l\x1b[?25h\x1b[5 q\x1b[2 q')",
        R"('\x1b[?2026h\x1b[?2026l\x1b]52;c;aGVsbG8=\a')",
    };
    std::vector<std::unique_ptr<CountingView>> tiles;
    for (size_t i = 0; i < units.size(); ++i) {
        auto tile = std::make_unique<CountingView>(QRect(int(i) * 500, 0, 500, 400), &window);
        tiles.push_back(std::move(tile));
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    for (size_t i = 0; i < units.size(); ++i)
        ASSERT_FALSE(tiles[i]->process().startProcess("/usr/bin/python3", flooding(units[i]), std::nullopt,
                                                      std::nullopt, std::nullopt));
    // Both floods reach their views.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles[0]->beeps > 0; }, kChildPatienceMs));
    for (auto& tile : tiles) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return tile->paintCount() > 0; }, kChildPatienceMs));
    }

    const int64_t before = residentBytes();
    // The GUI thread stalls (a modal dialog's set-up, a slow disk): the parsers go on.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int64_t stalled = residentBytes();
    for (auto& tile : tiles) EXPECT_LE(tile->session().postedCount(), OutputFlow::kPostedCallsBound);

    // The stall ends: both tiles draw again, the floods going on.
    for (auto& tile : tiles) {
        const quint64 painted = tile->paintCount();
        {
            const auto held = corvix::testing::waitForLock(tile->session());
            tile->markWholeScreenDirty();
            tile->queuePendingDisplay();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return tile->paintCount() > painted; }, kChildPatienceMs));
    }
    EXPECT_LT(stalled - before, kGrowthBoundBytes);
    EXPECT_LT(residentBytes() - before, kGrowthBoundBytes);

    for (auto& tile : tiles) tile->terminate();
}
