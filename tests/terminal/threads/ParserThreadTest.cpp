// Output parsed on a local session's own thread while the GUI thread works on the same terminal:
// what the screen shows in the end, the order of the engine's calls to the view and of the
// child's end, back-pressure on the queue between the reader and the parser, and the GUI thread's
// own work meanwhile (frames, resizing, selection). Run under ThreadSanitizer too. Most cases hand
// the bytes over as the local process does; the rest start a real child.
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/view/LocalProcessTerminalView.hpp"
#include "tests/support/SessionDelivery.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/ProcessTree.hpp"
#include "tests/support/TestLock.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <set>
#include <mutex>
#include <string>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

using namespace corvix;

namespace {

// A child's flood through the pseudo-terminal on two busy processors crawls (19 s seen for 2 MiB).
constexpr int kPtyFloodPatienceMs = 120'000;
// The queue's marks for the floods: the rule is the same at a quarter of OutputFlow's, which a
// crawling flood reaches four times sooner.
constexpr LocalProcess::QueueMarks kFloodMarks{OutputFlow::kQueueHighWaterBytes / 4, OutputFlow::kQueueLowWaterBytes / 4};

// The queue's figures and what the child's processes are doing, for a flood that did not come as
// far as its test waited for.
std::string queueFigures(const LocalProcess& process)
{
    const LocalProcess::FlowStats stats = process.flowStats();
    return "queued " + std::to_string(process.queuedBytes()) + ", pauses " + std::to_string(stats.pauses) +
           ", resumes " + std::to_string(stats.resumes) + ", most queued " + std::to_string(stats.highestPending) +
           "; the child's processes:" + corvix::testing::describeProcessTree(process.shellPid());
}

std::span<const uint8_t> bytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Agent-like output: coloured lines, wide characters, a title, cursor moves and erasures.
std::string agentOutput(int lines)
{
    std::string out;
    for (int i = 0; i < lines; ++i) {
        out += "\x1b[3" + std::to_string(i % 8) + "m" + std::to_string(i) + " \xe4\xb8\xad\xe6\x96\x87 tool call ";
        out += std::string(size_t(20 + i % 50), char('a' + i % 26)) + "\x1b[0m\r\n";
        if (i % 97 == 0) out += "\x1b]0;step " + std::to_string(i) + "\x07";
        if (i % 131 == 0) out += "\x1b[2A\x1b[K\x1b[2B";
    }
    return out;
}

std::string screenText(Terminal& terminal)
{
    std::string text;
    for (int y = 0; y < terminal.rows; ++y) {
        BufferLine* line = terminal.getLine(y);
        text += (line ? line->translateToString(true) : std::string()) + "\n";
    }
    return text;
}

struct Exits final : LocalProcessSessionDelegate {
    std::vector<std::string> screens;
    void processTerminated(LocalProcessSession& source, std::optional<int32_t>) override
    {
        screens.push_back(screenText(source.terminal()));
    }
};

// Another thread holding a session's terminal (a parser the scheduler put aside in its slice, say)
// from construction until `release()`, or `limitMs` whatever happens: a GUI thread waiting for it
// fails its test rather than hanging it.
class TerminalHolder {
public:
    TerminalHolder(TerminalSession& session, int limitMs)
        : thread_([this, &session, limitMs] {
              const std::lock_guard held(session.mutex());
              holding_ = true;
              (void)pollUntil([this] { return release_.load(); }, limitMs);
          })
    {
        while (!holding_) std::this_thread::yield();
    }
    ~TerminalHolder() { release(); }
    void release()
    {
        release_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> holding_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

struct Titles final : LocalProcessTerminalViewDelegate {
    std::vector<QString> titles;
    void setTerminalTitle(LocalProcessTerminalView&, const QString& title) override { titles.push_back(title); }
    void sizeChanged(LocalProcessTerminalView&, int, int) override {}
    void hostCurrentDirectoryUpdate(TerminalView&, const std::optional<QString>&) override {}
    void processTerminated(TerminalView&, std::optional<int32_t>) override {}
};

} // namespace

TEST(ParserThread, OutputParsedBesideTheGuiThreadsWorkEndsAsAHeadlessTerminalShowsIt)
{
    auto session = std::make_shared<LocalProcessSession>();
    LocalProcessTerminalView view(session, QRect(0, 0, 640, 400));
    Titles titles;
    view.processDelegate = &titles;
    Exits exits;
    session->processDelegate = &exits;
    view.show();

    const std::string output = agentOutput(6000);
    // The GUI thread draws frames, selects, searches and resizes while the output is parsed.
    int frames = 0;
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, &view, [&] {
        const auto held = corvix::testing::waitForLock(*session);
        const RenderFrame frame = view.frameBuilder().frame(view.rect(), view.frameViewport());
        frames += frame.rows.empty() ? 0 : 1;
        view.selectAll();
        view.selectionService().setActive(false);
    });
    busy.start(1);
    view.resize(500, 300);
    const corvix::testing::SessionDelivery delivery(*session, output, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.screens.empty(); }, kChildPatienceMs));
    busy.stop();

    // The end comes after the last output: the screen it saw is the final one.
    Terminal& shown = session->terminal();
    const std::string finalScreen = [&] {
        const auto held = corvix::testing::waitForLock(*session);
        return screenText(shown);
    }();
    EXPECT_EQ(exits.screens.front(), finalScreen);
    TerminalOptions options;
    options.cols = shown.cols;
    options.rows = shown.rows;
    Terminal headless(nullptr, options);
    headless.feed(bytes(output));
    EXPECT_EQ(finalScreen, screenText(headless));
    EXPECT_GT(frames, 0);
    // The titles came through the GUI thread in the order written (the latest one of each drain).
    ASSERT_FALSE(titles.titles.empty());
    EXPECT_EQ(titles.titles.back(), "step " + QString::number((6000 - 1) / 97 * 97));
    EXPECT_TRUE(std::is_sorted(titles.titles.begin(), titles.titles.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    }));
}

TEST(ParserThread, AFullQueuePausesReadingUntilTheParserCatchesUp)
{
    auto session = std::make_shared<LocalProcessSession>();
    Exits exits;
    session->processDelegate = &exits;
    LocalProcess& process = session->process();
    process.setQueueMarks(kFloodMarks);
    // The GUI thread holds the terminal: nothing is parsed meanwhile, and the child's output fills
    // the queue to its mark, then waits in the child.
    auto held = std::make_unique<std::unique_lock<TerminalSession::Mutex>>(corvix::testing::waitForLock(*session));
    const int64_t flood = 4 * kFloodMarks.high;
    ASSERT_FALSE(process.startProcess(
        "/bin/sh", {"-c", "/usr/bin/head -c " + std::to_string(flood) + R"( /dev/zero | /usr/bin/tr '\0' x)"}));
    (void)pollUntil([&] { return process.flowStats().pauses != 0; }, kPtyFloodPatienceMs);
    ASSERT_EQ(process.flowStats().pauses, 1u) << queueFigures(process);
    EXPECT_GE(process.queuedBytes(), kFloodMarks.high);
    EXPECT_LT(process.queuedBytes(), kFloodMarks.high + int64_t(OutputFlow::kReadSize));

    // Let go, the parser works the queue down, reading resumes, and all of it is parsed before
    // the end.
    held.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.screens.empty(); }, kPtyFloodPatienceMs)) << queueFigures(process);
    const LocalProcess::FlowStats stats = process.flowStats();
    EXPECT_GE(stats.resumes, 1u);
    EXPECT_LE(stats.highestPendingAtResume, kFloodMarks.low);
    EXPECT_LT(stats.highestPending, kFloodMarks.high + int64_t(OutputFlow::kReadSize));
    EXPECT_EQ(process.queuedBytes(), 0);
    EXPECT_EQ(exits.screens.front().find_first_not_of("x\n"), std::string::npos);
}

TEST(ParserThread, ASessionGoesAtOnceWithOutputStillQueued)
{
    // Its parser stops after the slice at hand, and nothing it posted runs after.
    auto session = std::make_shared<LocalProcessSession>();
    session->process().setQueueMarks(kFloodMarks);
    auto held = std::make_unique<std::unique_lock<TerminalSession::Mutex>>(corvix::testing::waitForLock(*session));
    ASSERT_FALSE(session->process().startProcess("/usr/bin/yes", {"a line of a child that never ends"}));
    (void)pollUntil([&] { return session->process().flowStats().pauses != 0; }, kPtyFloodPatienceMs);
    ASSERT_GT(session->process().flowStats().pauses, 0u) << queueFigures(session->process());
    held.reset();
    QElapsedTimer clock;
    clock.start();
    session.reset();
    EXPECT_LT(clock.elapsed(), kChildPatienceMs);
    QCoreApplication::processEvents();
}

TEST(ParserThread, AChildsOutputReachesTheTerminalWhileTheGuiThreadIsBusy)
{
    auto session = std::make_shared<LocalProcessSession>();
    Exits exits;
    session->processDelegate = &exits;
    QTemporaryDir dir;
    const std::string output = agentOutput(2000);
    const std::string path = dir.filePath("output").toStdString();
    std::ofstream(path, std::ios::binary) << output;

    Terminal& shown = session->terminal();
    TerminalOptions options;
    options.cols = shown.cols;
    options.rows = shown.rows;
    Terminal headless(nullptr, options);
    headless.feed(bytes(output));
    const std::string expected = screenText(headless);

    ASSERT_FALSE(session->process().startProcess("/bin/cat", {path}));
    // The GUI thread turns no event meanwhile: reading, delivery and parsing need none of it.
    std::string screen;
    (void)pollUntil(
        [&] {
            const auto held = corvix::testing::waitForLock(*session);
            screen = screenText(shown);
            return screen == expected;
        },
        kChildPatienceMs);
    EXPECT_EQ(screen, expected);
    // The end reaches the owner through the GUI thread, after the last output.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.screens.empty(); }, kChildPatienceMs));
    EXPECT_EQ(exits.screens.front(), expected);
}

namespace {

// A session's parser in the background runs at this nice value.
constexpr int kBackgroundNice = 10;

// This process's threads whose nice value is `nice`.
std::set<pid_t> threadsAtNice(int nice)
{
    std::set<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t tid = std::stoi(entry.path().filename().string());
        errno = 0;
        const int value = getpriority(PRIO_PROCESS, id_t(tid));
        if (errno == 0 && value == nice) found.insert(tid);
    }
    return found;
}

// The threads lowered to the background's nice value since this was made.
struct LoweredThreads {
    std::set<pid_t> before = threadsAtNice(kBackgroundNice);
    std::vector<pid_t> now() const
    {
        std::vector<pid_t> added;
        std::ranges::set_difference(threadsAtNice(kBackgroundNice), before, std::back_inserter(added));
        return added;
    }
    // Whether the tests themselves run that low, where nothing is lowered.
    static bool testsRunLow() { return getpriority(PRIO_PROCESS, id_t(gettid())) >= kBackgroundNice; }
};

} // namespace

// A session in the background parses behind the GUI thread; back with the keyboard, at the GUI
// thread's priority again (which a user's program may not restore to a thread it lowered: a new
// thread takes over), and the output still comes, all of it, once.
TEST(ParserThread, TheBackgroundsParserRunsBehindTheGuiThreadAndComesBackWithTheKeyboard)
{
    if (LoweredThreads::testsRunLow()) GTEST_SKIP() << "the tests themselves run that low";
    auto session = std::make_shared<LocalProcessSession>();
    const LoweredThreads threads;
    const auto lowered = [&] { return threads.now(); };
    session->setInBackground(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lowered().size() == 1; }, kChildPatienceMs)) << "the parser kept its priority";
    session->setInBackground(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lowered().empty(); }, kChildPatienceMs)) << "the parser stayed behind";
    // Twice over, quickly: the threads of each round hand over in turn.
    session->setInBackground(true);
    session->setInBackground(false);
    session->setInBackground(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lowered().size() == 1; }, kChildPatienceMs));
    session->setInBackground(false);

    Exits exits;
    session->processDelegate = &exits;
    ASSERT_FALSE(session->process().startProcess("/bin/echo", {"after the hand-over"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.screens.empty(); }, kChildPatienceMs));
    EXPECT_EQ(exits.screens.size(), 1u);
    const std::string& screen = exits.screens.front();
    EXPECT_EQ(screen.find("after the hand-over"), 0u) << screen;
    EXPECT_EQ(screen.find("after the hand-over", 1), std::string::npos) << screen;
    EXPECT_TRUE(lowered().empty());
}

// Two tiles in a window: the one without the keyboard parses behind; the focus moved to it, it is
// the other's turn.
TEST(ParserThread, TheParserBehindIsTheTileWithoutTheKeyboard)
{
    if (LoweredThreads::testsRunLow()) GTEST_SKIP() << "the tests themselves run that low";
    const LoweredThreads threads;
    const auto lowered = [&] { return threads.now(); };
    QWidget window;
    window.resize(1200, 400);
    LocalProcessTerminalView left(QRect(0, 0, 600, 400), &window), right(QRect(600, 0, 600, 400), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kChildPatienceMs));
    left.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lowered().size() == 1; }, kChildPatienceMs));
    const pid_t rightsParser = lowered().front();
    right.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lowered().size() == 1 && lowered().front() != rightsParser; }, kChildPatienceMs))
        << "the focus moved, the priorities did not";
}

TEST(ParserThread, NeitherTheClockNorThePaintWaitsForATerminalAnotherThreadHolds)
{
    auto session = std::make_shared<LocalProcessSession>();
    // In a window, as a tile's view is.
    QWidget window;
    window.resize(640, 400);
    LocalProcessTerminalView view(session, QRect(0, 0, 640, 400), std::nullopt, &window);
    // A tile without the keyboard: the frame clock, which may tick meanwhile, does not wait for it.
    view.setFocusPolicy(Qt::NoFocus);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    view.clearFocus();
    // The window's first paint (all of it) is behind us: it builds its frame under the lock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.paintCount() > 0; }, kChildPatienceMs));
    QCoreApplication::processEvents();
    ASSERT_FALSE(view.hasFocus());
    // The tick builds the frame of what changed while the terminal is free, and asks for a paint.
    view.feed("hello");
    ASSERT_TRUE(view.frameTick(false));
    const quint64 paintsBefore = view.paintCount();

    // Held past any wait below: a GUI thread that waited for it would wait that long.
    TerminalHolder parser(*session, 2 * kChildPatienceMs);

    // The paint draws that frame without the lock.
    QElapsedTimer clock;
    clock.start();
    // Past a frame's time: the clock's tick comes in the same turn of the loop as the paint.
    QTest::qSleep(40);
    QCoreApplication::processEvents();
    EXPECT_GT(view.paintCount(), paintsBefore);
    // A view without the keyboard does not wait for the terminal: it comes back next tick, and
    // the parser is asked to make way meanwhile.
    EXPECT_FALSE(view.frameTick(false));
    EXPECT_TRUE(session->guiWaiting());
    EXPECT_LT(clock.elapsed(), kChildPatienceMs);
    parser.release();
    // The GUI thread's other work taking the terminal meanwhile (the parser's posted calls, an
    // event) leaves the parser aside: it would take the terminal back before the next tick.
    { const auto held = session->lockWithin(std::chrono::milliseconds(2)); }
    { const auto held = corvix::testing::waitForLock(*session); }
    EXPECT_TRUE(session->guiWaiting());
    EXPECT_TRUE(view.frameTick(false));
    EXPECT_FALSE(session->guiWaiting());
}

TEST(ParserThread, TheEnginesCallsToTheViewWaitForAHeldTerminalWithoutHoldingTheGuiThread)
{
    auto session = std::make_shared<LocalProcessSession>();
    LocalProcessTerminalView view(session, QRect(0, 0, 640, 400));
    Titles titles;
    view.processDelegate = &titles;
    Exits exits;
    session->processDelegate = &exits;

    // Output whose titles reach the view from the parser's thread, and the child's end after it:
    // parsed with no turn of the GUI thread's loop, so their calls wait, posted.
    const corvix::testing::SessionDelivery delivery(*session, "\x1b]0;first\x07one\r\n\x1b]0;second\x07two\r\n", true);
    ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto held = corvix::testing::waitForLock(*session);
            return screenText(session->terminal()).find("two") != std::string::npos;
        },
        kChildPatienceMs));

    // Another thread holds the terminal, past any wait below: a GUI thread that waited for it
    // would wait that long.
    TerminalHolder holder(*session, 2 * kChildPatienceMs);
    // The GUI thread goes on with its other work, a timer firing again and again; none of the
    // calls ran.
    int fired = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { fired++; });
    other.start(5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired >= 5; }, kChildPatienceMs));
    EXPECT_TRUE(titles.titles.empty());
    EXPECT_TRUE(exits.screens.empty());

    // Once the terminal is free they run, the end last; a title is a state: its latest value.
    holder.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.screens.empty(); }, kChildPatienceMs));
    EXPECT_EQ(titles.titles, (std::vector<QString>{"second"}));
    EXPECT_NE(exits.screens.front().find("two"), std::string::npos);
}
