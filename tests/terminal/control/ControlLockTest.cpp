// Every read of the terminal through the control takes the session's lock itself: while another
// thread (the parser in its slice) holds the lock, a read waits for it rather than read lines being
// rewritten. The key settings are the control's own and need none.
#include "tests/terminal/control/ControlFixture.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace corvix;
using corvix::testing::ControlFixture;

TEST_F(ControlFixture, EveryReadWaitsForTheSessionsLock)
{
    feed("a line with \x1b]8;;https://example.com\x07" "a link\x1b]8;;\x07 and a needle\r\n");
    control.selectAll();
    const QSizeF cell(8, 16);
    const struct {
        const char* name;
        std::function<void()> read;
    } reads[] = {
        {"scrollState", [&] { (void)control.scrollState(); }},
        {"scrollThumbSize", [&] { (void)control.scrollThumbSize(); }},
        {"userScrolling", [&] { (void)control.userScrolling(); }},
        {"shownCellAt", [&] { (void)control.shownCellAt(QPointF(20, 4), cell); }},
        {"reportsEveryMotion", [&] { (void)control.reportsEveryMotion(); }},
        {"linkAt", [&] { (void)control.linkAt({14, 0}, true); }},
        {"linkPayloadAt", [&] { (void)control.linkPayloadAt({14, 0}); }},
        {"searchMatchSummary", [&] { (void)control.searchMatchSummary("needle", {}, 10); }},
        {"selectionActive", [&] { (void)control.selectionActive(); }},
        {"selectedText", [&] { (void)control.selectedText(); }},
        {"shownRows", [&] { (void)control.shownRows(0, 3); }},
        {"gridSize", [&] { (void)control.gridSize(); }},
        {"pastesBracketed", [&] { (void)control.pastesBracketed(); }},
        {"rawBuffer", [&] { (void)control.rawBuffer(3); }},
        {"displayState", [&] { (void)control.displayState(); }},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        ASSERT_FALSE(session.guiWaiting());
        std::atomic<bool> done{false};
        std::thread reader;
        {
            // Held as the parser holds it: only the reader counts as the GUI thread waiting.
            const std::lock_guard held(session.mutex());
            reader = std::thread([&] {
                r.read();
                done = true;
            });
            // The read either waits for the lock or is done without it.
            while (!session.guiWaiting() && !done) std::this_thread::yield();
            EXPECT_FALSE(done) << "read without the session's lock";
        }
        reader.join();
        EXPECT_TRUE(done);
    }
}
