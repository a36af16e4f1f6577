// The control never takes the session's lock: every read of the terminal through it is made with
// the lock its caller holds, and a call without it, once a parser works on the session, ends the
// process, in every build, rather than read lines the parser is rewriting. The key settings are
// the control's own and need none.
#include "tests/terminal/control/ControlFixture.hpp"

#include <functional>
#include <thread>

using namespace corvix;
using corvix::testing::ControlFixture;

TEST_F(ControlFixture, EveryReadWithoutTheSessionsLockEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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
        {"key", [&] { (void)control.key(KeyPress{}); }},
    };
    // With the lock each read is made.
    for (const auto& r : reads) r.read();
    held.unlock();
    // A parser takes the lock for a slice, as a local session's does.
    std::thread([&] {
        const auto slice = session.mutex().forParser([] { return false; }, [] { return true; });
    }).join();
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        EXPECT_DEATH(r.read(), "without its session's lock held");
    }
    held.lock();
}
