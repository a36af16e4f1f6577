// The control never takes the session's lock: every read and every change of the terminal through
// it is made with the lock its caller holds, and a call without it, once a parser works on the
// session, ends the process, in every build, rather than read or change lines the parser is
// rewriting. The key settings are the control's own and need none.
#include "tests/terminal/control/ControlFixture.hpp"

#include <functional>
#include <span>
#include <thread>

using namespace corvix;
using corvix::testing::ControlFixture;

namespace {

struct Call {
    const char* name;
    std::function<void()> call;
};

// Each call is made with the lock the fixture holds; without it, once a parser took the lock for
// a slice as a local session's does, each ends the process.
void expectEachNeedsTheLock(ControlFixture& f, std::span<const Call> calls)
{
    for (const Call& c : calls) c.call();
    f.held.unlock();
    std::thread([&] {
        const auto slice = f.session.mutex().forParser([] { return false; }, [] { return true; });
    }).join();
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.call(), "without its session's lock held");
    }
    f.held.lock();
}

} // namespace

TEST_F(ControlFixture, EveryReadWithoutTheSessionsLockEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    feed("a line with \x1b]8;;https://example.com\x07" "a link\x1b]8;;\x07 and a needle\r\n");
    control.selectAll();
    const QSizeF cell(8, 16);
    const Call reads[] = {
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
        {"textToCopy", [&] { (void)control.textToCopy(); }},
        {"selectedMatchFromEnd", [&] { (void)control.selectedMatchFromEnd("needle", {}); }},
    };
    expectEachNeedsTheLock(*this, reads);
}

// The same for what changes the terminal, its selection, its search or what the control keeps for
// it: caught at the control's own entry, before anything below it is touched.
TEST_F(ControlFixture, EveryChangeWithoutTheSessionsLockEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    feed("a line with a needle\r\n");
    const std::string bytes = "more";
    PointerEvent click;
    click.kind = PointerEvent::Kind::press;
    const Call changes[] = {
        {"attachFrontEnd", [&] { control.attachFrontEnd(&view); }},
        {"feed", [&] { control.feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}); }},
        {"type in the modes of the press",
         [&] { (void)control.type(TerminalControl::textTyping("x", false), false, control.publishedModes()); }},
        {"typed", [&] { (void)control.typed(std::nullopt, true); }},
        {"text", [&] { (void)control.text("x", false); }},
        {"command", [&] { (void)control.command("moveLeft:"); }},
        {"setBidiLayout", [&] { control.setBidiLayout(BidiHostPolicy::respectTerminal, 1); }},
        {"scrollTo", [&] { (void)control.scrollTo(0); }},
        {"scroll", [&] { (void)control.scroll(0); }},
        {"scrollUp", [&] { (void)control.scrollUp(1); }},
        {"scrollDown", [&] { (void)control.scrollDown(1); }},
        {"pageUp", [&] { (void)control.pageUp(); }},
        {"pageDown", [&] { (void)control.pageDown(); }},
        {"bringCursorIntoView", [&] { (void)control.bringCursorIntoView(); }},
        {"revealRow", [&] { (void)control.revealRow(0, [](int) { return false; }); }},
        {"pointer", [&] { (void)control.pointer(click); }},
        {"wheel", [&] { (void)control.wheel(1, click); }},
        {"extendSelection", [&] { control.extendSelection({3, 0}); }},
        {"setMouseReporting", [&] { control.setMouseReporting(false); }},
        {"refreshBufferRows", [&] { control.refreshBufferRows({0}); }},
        {"find", [&] { (void)control.find("needle", {}, true); }},
        {"clearSearch", [&] { control.clearSearch(); }},
        {"selectMatchFromEnd", [&] { (void)control.selectMatchFromEnd("needle", {}, 0); }},
        {"selectAll", [&] { control.selectAll(); }},
        {"selectNone", [&] { control.selectNone(); }},
        {"reportColors", [&] { control.reportColors(); }},
        {"setForegroundColor", [&] { control.setForegroundColor(Color::defaultForeground()); }},
        {"setBackgroundColor", [&] { control.setBackgroundColor(Color::defaultBackground()); }},
        {"installPalette", [&] { control.installPalette(std::vector<Color>(16, Color::defaultForeground())); }},
        {"setFocus", [&] { control.setFocus(true); }},
        {"redrawAll", [&] { control.redrawAll(); }},
        {"changeScrollback", [&] { control.changeScrollback(100); }},
        {"resize", [&] { control.resize(40, 12); }},
        {"setUp", [&] { control.setUp(QSize(40, 12)); }},
        {"fit", [&] { (void)control.fit(60, 20); }},
    };
    expectEachNeedsTheLock(*this, changes);
}
