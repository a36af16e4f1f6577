// A local session without a view: its child is read and its queries answered.
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/session/TerminalSession.hpp"
#include "tests/support/LockHolder.hpp"
#include "tests/support/Patience.hpp"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <signal.h>

using namespace corvix;

namespace {

std::string row(Terminal& terminal, int y)
{
    BufferLine* line = terminal.getLine(y);
    return line ? line->translateToString(true) : std::string();
}

std::string screenWithoutSpaces(Terminal& terminal)
{
    std::string text;
    for (int y = 0; y < terminal.rows; ++y) text += row(terminal, y) + "\n";
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

struct Exits final : LocalProcessSessionDelegate {
    std::vector<std::optional<int32_t>> codes;
    void processTerminated(LocalProcessSession&, std::optional<int32_t> exitCode) override { codes.push_back(exitCode); }
};

} // namespace

TEST(TerminalSession, ALocalSessionWithoutAViewReadsItsChildAndAnswersItsQueries)
{
    LocalProcessSession session;
    Exits exits;
    session.processDelegate = &exits;
    // The child asks for the cursor position and prints the answer it reads back: the engine's
    // reply reaches it though no view is attached.
    const std::string script = "stty raw -echo; printf '\\033[6n'; r=$(head -c 6 | od -An -c); stty sane; "
                               "echo; echo reply:$r";
    ASSERT_FALSE(session.process().startProcess("/bin/sh", {"-c", script}, std::vector<std::string>{"PATH=/usr/bin:/bin"},
                                                std::nullopt, std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.codes.empty(); }, kChildPatienceMs))
        << screenWithoutSpaces(session.terminal());
    EXPECT_NE(screenWithoutSpaces(session.terminal()).find("reply:033[1;1R"), std::string::npos)
        << screenWithoutSpaces(session.terminal());
    EXPECT_EQ(exits.codes, std::vector<std::optional<int32_t>>{0});
}

// A session let go of by its last owner is torn down off the GUI thread: letting go returns while
// its parser is held up (here in its pause between slices, as a slice of work holds it), and the
// child, which prints without pause, is still ended and reaped.
TEST(TerminalSession, ASessionLetGoOfIsTornDownOffTheGuiThreadAndItsChildReaped)
{
    // Input to another session just now, by the sessions' clock: the parser pauses after each slice.
    LocalProcessSession typedInto;
    typedInto.pacing.now = [] { return uint64_t(1); };
    std::mutex parserGate;
    std::atomic<bool> parserHeldUp{false};
    std::shared_ptr<LocalProcessSession> session = LocalProcessSession::create();
    session->pacing.now = [] { return uint64_t(1); };
    session->pacing.pause = [&](uint64_t) {
        parserHeldUp = true;
        const std::lock_guard passing(parserGate);
        parserHeldUp = false;
    };
    typedInto.send(std::string_view("x"));
    ASSERT_FALSE(session->process().startProcess("/bin/sh", {"-c", "while :; do echo busy; done"},
                                                  std::vector<std::string>{"PATH=/usr/bin:/bin"}));
    const pid_t child = session->process().shellPid();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto held = session->lock();
            return row(session->terminal(), 0) == "busy";
        },
        kChildPatienceMs));

    corvix::testing::LockHolder holdingTheParser(parserGate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return parserHeldUp.load(); }, kChildPatienceMs));
    session.reset();
    EXPECT_TRUE(holdingTheParser.holding()) << "letting go waited for the parser";
    holdingTheParser.release();
    LocalProcessSession::finishTeardowns();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(child, 0) != 0 && errno == ESRCH; }, kChildPatienceMs));
}
