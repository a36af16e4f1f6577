// The contract between a session's parser thread and the GUI thread, without a widget: what the
// engine's calls leave for the GUI thread is bounded and coalesced, the parser is held past the
// bound, the lock is checked and the child's window size is read under it.
#include "terminal/screen/Log.hpp"
#include "terminal/session/LocalProcessSession.hpp"
#include "tests/support/LockHolder.hpp"
#include "tests/support/SessionDelivery.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TestLock.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

using namespace corvix;

namespace {

// What reaches the listener, in the order it does.
struct RecordingView final : SessionListener {
    std::vector<std::string> calls;
    int bells = 0;
    std::vector<std::string> titles;
    std::vector<std::string> copies;
    std::vector<std::string> notes;
    int arrivals = 0;
    void picturesArrived() override {}
    void sessionEvents(const SessionEvents& e) override
    {
        if (e.synchronizedOutput) calls.push_back(*e.synchronizedOutput ? "sync on" : "sync off");
        if (e.cursorShown) calls.push_back(*e.cursorShown ? "show" : "hide");
        if (e.cursorStyle) calls.push_back("style " + std::to_string(int(*e.cursorStyle)));
        if (e.title) titles.push_back(*e.title);
        if (e.bells > 0) bells++;
        if (e.clipboard) copies.emplace_back(e.clipboard->begin(), e.clipboard->end());
        if (e.outputArrived) arrivals++;
        for (const SessionEvents::Item& item : e.ordered)
            if (const auto* notice = std::get_if<SessionEvents::Notice>(&item)) notes.push_back(notice->title);
    }
};

int wrongWaits = 0;

// Counts the wrong waits in its scope instead of ending the process.
struct CountedWrongWaits {
    CountedWrongWaits()
    {
        wrongWaits = 0;
        SessionLock::setWrongWaitHandler([] { ++wrongWaits; });
    }
    ~CountedWrongWaits() { SessionLock::setWrongWaitHandler(nullptr); }
};

} // namespace

TEST(SessionThreadContract, StatesBellsAndCopiesFromTheParserReachTheViewOncePerDrain)
{
    LocalProcessSession session;
    RecordingView view;
    session.setListener(&view);
    // Parsed on the parser's thread while the GUI thread turns no event: the states pile up.
    std::string flood;
    for (int i = 0; i < 20'000; ++i) {
        flood += "\a\x1b[?25l\x1b[?25h\x1b[?2026h\x1b[?2026l\x1b[" + std::to_string(1 + i % 6) + " q";
        if (i % 100 == 0) flood += "\x1b]0;title " + std::to_string(i) + "\a";
        if (i % 100 == 0) flood += "\x1b]52;c;" + QByteArray::number(i).toBase64().toStdString() + "\a";
    }
    const corvix::testing::SessionDelivery delivery(session, flood);
    ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
    // Each state and the bells are one entry, the copy the latest one.
    EXPECT_LE(session.postedCount(), 64u);

    ASSERT_TRUE(QTest::qWaitFor([&] { return view.arrivals > 0; }, kChildPatienceMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.bells, 1);
    EXPECT_EQ(view.titles, std::vector<std::string>{"title 19900"});
    EXPECT_EQ(view.copies, std::vector<std::string>{"19900"});
    // Cursor shown, synchronized output off, the last style: each once, as the engine left it.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"sync off", "show", "style " + std::to_string(int(CursorStyle::steadyBlock))}));
    {
        const auto held = corvix::testing::waitForLock(session);
        session.setListener(nullptr);
    }
}

TEST(SessionThreadContract, PastTheBoundOfOtherCallsTheParserIsHeldAndNothingIsLost)
{
    struct Case {
        const char* name;
        int notes;
        size_t bodyBytes;
    };
    // Either bound holds the parser: many small calls, or a few with large payloads.
    const Case cases[] = {
        {"past the bound of calls", int(OutputFlow::kPostedCallsBound) * 4, 4},
        {"past the bound of bytes in a few calls", 24, OutputFlow::kPostedBytesBound / 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalProcessSession session;
        RecordingView view;
        session.setListener(&view);
        const std::string body(c.bodyBytes, 'b');
        std::string output;
        for (int i = 0; i < c.notes; ++i) output += "\x1b]777;notify;note " + std::to_string(i) + ";" + body + "\a";
        // Parsed while the GUI thread turns no event: the parser stops at the bound, in its first
        // slice past it.
        const corvix::testing::SessionDelivery delivery(session, output);
        (void)pollUntil([&] { return session.postedFull() || delivery.done(); }, kChildPatienceMs);
        ASSERT_TRUE(session.postedFull());
        EXPECT_FALSE(delivery.done());
        EXPECT_LT(session.postedCount(), OutputFlow::kPostedCallsBound + OutputFlow::kPostedBytesBound +
                                             OutputFlow::kParseSliceBytes + c.bodyBytes);

        // The GUI thread takes them; the parser goes on to the end of the output (which it may
        // reach just after the GUI thread took the last note); every note arrives, in order.
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(view.notes.size()) == c.notes && delivery.done(); },
                                    kChildPatienceMs));
        for (int i = 0; i < c.notes; ++i) ASSERT_EQ(view.notes[size_t(i)], "note " + std::to_string(i));
        {
            const auto held = corvix::testing::waitForLock(session);
            session.setListener(nullptr);
        }
    }
}

// A child started again while the parser holds the lock for long gets the size read last, within
// the GUI thread's patience, rather than wait for the parser.
TEST(SessionThreadContract, TheWindowSizeIsAnsweredWithinTheGuiThreadsPatience)
{
    LocalProcessSession session;
    {
        const auto held = session.lock();
        session.terminal().resize(100, 30);
    }
    (void)session.getWindowSize();
    corvix::testing::LockHolder holder(session.mutex());
    const uint64_t missed = session.mutex().guiMisses();
    const winsize size = session.getWindowSize();
    EXPECT_EQ(session.mutex().guiMisses(), missed + 1);
    EXPECT_EQ(size.ws_col, 100);
    EXPECT_EQ(size.ws_row, 30);
    EXPECT_TRUE(holder.holding());
}

TEST(SessionThreadContract, TheWindowSizeIsReadUnderTheLock)
{
    LocalProcessSession session;
    std::atomic<bool> read{false};
    winsize size{};
    std::thread reader;
    {
        // Another thread (a parser handling a reset, say) holds the terminal and resizes it.
        const auto held = corvix::testing::waitForLock(session);
        reader = std::thread([&] {
            size = session.getWindowSize();
            read = true;
        });
        // A read that takes the lock waits for it here; one that does not is done (with the old
        // size) before the resize.
        while (!session.guiWaiting() && !read) std::this_thread::sleep_for(std::chrono::microseconds(50));
        session.terminal().resize(100, 30);
    }
    reader.join();
    EXPECT_EQ(size.ws_col, 100);
    EXPECT_EQ(size.ws_row, 30);
}

// The GUI thread waits for a session's lock without a bound only where no parser can hold it
// long. Once a parser took the lock, such a wait is caught, whether or not the lock was free; not
// while the session is being made, nor for a caller holding the lock already, another thread, or
// what goes with the session as it is torn down.
TEST(SessionThreadContract, AnUnboundedWaitOnTheGuiThreadWhileAParserMayHoldTheLockIsCaught)
{
    const CountedWrongWaits counted;
    auto session = std::make_unique<LocalProcessSession>();
    // Made: the child's first size.
    (void)session->getWindowSize();
    { const auto held = session->lock(); }
    EXPECT_EQ(wrongWaits, 0);

    {
        const corvix::testing::SessionDelivery delivery(*session, "output");
        ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
    }
    { const auto held = session->lock(); }
    EXPECT_EQ(wrongWaits, 1);
    // A call that takes the lock itself, as the control's do for callers holding it already.
    session->setListener(nullptr);
    EXPECT_EQ(wrongWaits, 2);

    {
        const auto bounded = session->lockWithin(std::chrono::nanoseconds(SessionLock::kGuiPatienceNs));
        ASSERT_TRUE(bounded.owns_lock());
        { const auto again = session->lock(); }
        session->setListener(nullptr);
    }
    std::thread([&] { const auto held = session->lock(); }).join();
    // The child's size, asked for as a child starts again or the view resizes, waits with a bound.
    (void)session->getWindowSize();
    EXPECT_EQ(wrongWaits, 2);

    // A control over the session takes the lock as it goes, after the parser was told to stop.
    struct LocksAsItGoes final : SessionAttachment {
        TerminalSession* session = nullptr;
        ~LocksAsItGoes() override { const auto held = session->lock(); }
    };
    auto attachment = std::make_unique<LocksAsItGoes>();
    attachment->session = session.get();
    session->setAttachment(std::move(attachment));
    session.reset();
    EXPECT_EQ(wrongWaits, 2);
}

// Where assert() is, a wrong wait ends the process.
TEST(SessionThreadContractDeathTest, AnUnboundedWaitOnTheGuiThreadEndsADebugBuild)
{
#ifdef NDEBUG
    GTEST_SKIP() << "only where assert() is";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LocalProcessSession session;
    {
        const corvix::testing::SessionDelivery delivery(session, "output");
        ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
    }
    EXPECT_DEATH((void)session.lock(), "waits without a bound");
}

TEST(SessionThreadContractDeathTest, AFeedWithoutTheLockIsCaught)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LocalProcessSession session;
    {
        const auto held = corvix::testing::waitForLock(session);
        session.terminal().feed(std::string_view("locked"));
    }
    EXPECT_DEATH(session.terminal().feed(std::string_view("unlocked")), "without its host's lock");
}

// A failed lock check is in the application's log too, with what led to it, before the process ends.
TEST(SessionThreadContractDeathTest, AFailedLockCheckIsLoggedBeforeTheProcessEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LocalProcessSession session;
    {
        const corvix::testing::SessionDelivery delivery(session, "output");
        ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
    }
    const auto logToStderr = [] {
        log::setSink([](log::Level level, log::Category, std::string_view line) {
            if (level == log::Level::fatal) std::fprintf(stderr, "logged: %.*s\n", int(line.size()), line.data());
        });
    };
    EXPECT_DEATH(
        {
            logToStderr();
            session.terminal().feed(std::string_view("unlocked"));
        },
        "logged: Terminal called without its host's lock held");
    EXPECT_DEATH(
        {
            logToStderr();
            session.mutex().expectHeld();
        },
        "logged: SessionLock: the terminal's control called without its session's lock held");
}

// A search reads the lines the parser rewrites, and a selection is moved by it: every entry of
// both is caught without the lock, as the find bar or a menu command would be that forgot to take it.
TEST(SessionThreadContractDeathTest, ASearchOrSelectionWithoutTheLockIsCaught)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LocalProcessSession session;
    {
        const auto held = corvix::testing::waitForLock(session);
        session.terminal().feed(std::string_view("a needle here"));
        ASSERT_TRUE(session.search().findNext("needle").has_value());
        session.selection().selectAll();
        EXPECT_NE(session.selection().getSelectedText().find("needle"), std::string::npos);
        session.selection().clearSelection();
    }
    SearchService& search = session.search();
    SelectionService& selection = session.selection();
    const struct {
        const char* name;
        std::function<void()> call;
    } entries[] = {
        {"findNext", [&] { search.findNext("needle"); }},
        {"findPrevious", [&] { search.findPrevious("needle"); }},
        {"findAll", [&] { search.findAll("needle", {}, 10); }},
        {"invalidate", [&] { search.invalidate(); }},
        {"reset", [&] { search.reset(); }},
        {"setActive", [&] { selection.setActive(true); }},
        {"setSelection", [&] { selection.setSelection({0, 0}, {4, 0}); }},
        {"startSelection", [&] { selection.startSelection(); }},
        {"setSoftStart", [&] { selection.setSoftStart({2, 0}); }},
        {"shiftExtend", [&] { selection.shiftExtend({4, 0}); }},
        {"dragExtend", [&] { selection.dragExtend({4, 0}); }},
        {"selectAll", [&] { selection.selectAll(); }},
        {"select", [&] { selection.select(0); }},
        {"selectWordOrExpression", [&] { selection.selectWordOrExpression({3, 0}, session.terminal().buffer()); }},
        {"getSelectedText", [&] { selection.getSelectedText(); }},
        {"clearSelection", [&] { selection.clearSelection(); }},
        {"setInProgress", [&] { selection.setInProgress(true); }},
        {"watchCellsForOutput", [&] { selection.watchCellsForOutput(); }},
        {"endIfOutputChangedCells", [&] { selection.endIfOutputChangedCells(); }},
    };
    for (const auto& entry : entries) EXPECT_DEATH(entry.call(), "without its host's lock") << entry.name;
}
