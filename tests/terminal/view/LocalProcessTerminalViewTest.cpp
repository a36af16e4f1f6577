#include "terminal/view/LocalProcessTerminalView.hpp"
#include "terminal/view/FrameClock.hpp"
#include "terminal/view/TestImages.hpp"
#include "tests/EventLoopMarker.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TestLock.hpp"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

using namespace corvix;

namespace {

struct ProcessOwner final : LocalProcessTerminalViewDelegate {
    std::vector<std::pair<int, int>> sizes;
    std::vector<QString> titles;
    std::vector<std::optional<int32_t>> exits;

    void sizeChanged(LocalProcessTerminalView&, int cols, int rows) override { sizes.emplace_back(cols, rows); }
    void setTerminalTitle(LocalProcessTerminalView&, const QString& title) override { titles.push_back(title); }
    void hostCurrentDirectoryUpdate(TerminalView&, const std::optional<QString>&) override {}
    void processTerminated(TerminalView&, std::optional<int32_t> exitCode) override { exits.push_back(exitCode); }
};

// Every line of `t`'s buffer, scroll-back included, without trailing blanks.
std::string bufferText(Terminal& t)
{
    std::string text;
    for (int y = 0; y < t.buffer().lines().count(); y++) {
        std::string line = t.translateBufferLineToString(t.buffer(), y, 0, t.cols);
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

struct ShellFixture : ::testing::Test {
    ProcessOwner owner;
    LocalProcessTerminalView view{QRect(0, 0, 700, 420)};

    void SetUp() override
    {
        view.processDelegate = &owner;
        view.show();
        QApplication::processEvents();
    }

    void TearDown() override
    {
        if (view.process().running()) view.terminate();
    }

    void startShell()
    {
        // A plain prompt-less shell keeps the screen predictable.
        view.startProcess("/bin/sh", {}, std::vector<std::string>{"TERM=xterm-256color", "PS1=", "PATH=/usr/bin:/bin"},
                          std::nullopt, std::nullopt);
        ASSERT_TRUE(view.process().running());
    }

    // The child's output is parsed on the session's thread: the screen is read under its lock.
    std::string screenText()
    {
        const auto held = corvix::testing::waitForLock(view.session());
        Terminal& t = view.getTerminal();
        std::string text;
        for (int row = 0; row < t.rows; row++) {
            std::string line = t.translateBufferLineToString(t.buffer(), t.buffer().yDisp() + row, 0, t.cols);
            line.erase(line.find_last_not_of(' ') + 1);
            text += line + "\n";
        }
        return text;
    }

    bool waitForScreen(const std::string& needle, int ms = kChildPatienceMs)
    {
        return QTest::qWaitFor([&] { return screenText().find(needle) != std::string::npos; }, ms);
    }

    // As a key event sends, the lock held.
    void type(std::string_view text)
    {
        const auto held = corvix::testing::waitForLock(view.session());
        view.send(text);
    }

    // Runs `script` in a plain shell; the script sees $GO, a file that does not exist yet.
    void startScript(const std::string& script)
    {
        ASSERT_TRUE(goDir.isValid());
        view.startProcess("/bin/sh", {"-c", script},
                          std::vector<std::string>{"TERM=xterm-256color", "PATH=/usr/bin:/bin",
                                                   "GO=" + goDir.filePath("go").toStdString()},
                          std::nullopt, std::nullopt);
        ASSERT_TRUE(view.process().running());
    }
    // Lets a script waiting for $GO go on, without any input to the view.
    void go() { ASSERT_TRUE(QFile(goDir.filePath("go")).open(QIODevice::WriteOnly)); }
    QTemporaryDir goDir;

    // What the view has painted since `painted` was last cleared, in its own coordinates.
    struct PaintedRegion : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } paints;
    // Whether cells [first, last) of screen row `row` were painted since.
    bool paintedCells(int row, int first, int last) const
    {
        const QSizeF cell = view.cellSize();
        const QRect cells = QRectF(first * cell.width(), row * cell.height(), (last - first) * cell.width(), cell.height())
                                .toAlignedRect()
                                .adjusted(1, 1, -1, -1);
        return (QRegion(cells) - paints.painted).isEmpty();
    }
};

TEST_F(ShellFixture, ChildSeesTheWindowSizeAndItsChanges)
{
    startShell();
    const Terminal& t = view.getTerminal();
    const std::string expected = std::to_string(t.rows) + " " + std::to_string(t.cols);
    type("stty size\r");
    EXPECT_TRUE(waitForScreen("\n" + expected + "\n")) << screenText();

    view.resize(500, 300);
    QApplication::processEvents();
    ASSERT_FALSE(owner.sizes.empty());
    EXPECT_EQ(owner.sizes.back(), std::make_pair(t.cols, t.rows));
    const std::string changed = std::to_string(t.rows) + " " + std::to_string(t.cols);
    ASSERT_NE(changed, expected);
    type("clear; stty size\r");
    EXPECT_TRUE(waitForScreen(changed + "\n")) << screenText();
}

TEST_F(ShellFixture, ResizeBeforeStartTellsNoOne)
{
    view.resize(500, 300);
    QApplication::processEvents();
    EXPECT_TRUE(owner.sizes.empty());
}

TEST_F(ShellFixture, EchoTitleAndExitStatusReachTheOwner)
{
    startShell();
    // Typed as keys, through the view's keyboard handling.
    QTest::keyClicks(&view, "echo hi");
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(waitForScreen("\nhi\n")) << screenText();
    type("printf '\\033]2;my title\\007'\r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !owner.titles.empty(); }, kChildPatienceMs));
    EXPECT_EQ(owner.titles.back(), "my title");

    type("exit 3\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owner.exits.empty(); }, kChildPatienceMs));
    ASSERT_TRUE(owner.exits[0].has_value());
    EXPECT_TRUE(WIFEXITED(*owner.exits[0]));
    EXPECT_EQ(WEXITSTATUS(*owner.exits[0]), 3);
}

TEST_F(ShellFixture, TerminateThenStartGivesAFreshChildAndNoReport)
{
    startShell();
    const int32_t first = view.process().shellPid();
    // Starting again while running does nothing.
    startShell();
    EXPECT_EQ(view.process().shellPid(), first);

    view.terminate();
    EXPECT_FALSE(view.process().running());
    startShell();
    EXPECT_NE(view.process().shellPid(), first);
    type("echo fresh\r");
    EXPECT_TRUE(waitForScreen("\nfresh\n")) << screenText();
    // The fresh child's own end is reported after any report of the first one would have been:
    // it is the one and only report.
    type("exit 5\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owner.exits.empty(); }, kChildPatienceMs));
    ASSERT_TRUE(waitForEventsDueWithin(50));
    ASSERT_EQ(owner.exits.size(), 1u);
    ASSERT_TRUE(owner.exits[0].has_value());
    EXPECT_TRUE(WIFEXITED(*owner.exits[0]));
    EXPECT_EQ(WEXITSTATUS(*owner.exits[0]), 5);
}

// Copy with nothing selected is a copy that does nothing, never a Ctrl-C to the running program.
TEST_F(ShellFixture, CopyChordWithNothingSelectedLeavesTheProgramRunning)
{
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, kChildPatienceMs));
    view.setFocus();
    startShell();
    type("echo started; sleep 1; echo FIN''ISHED\r");
    ASSERT_TRUE(waitForScreen("\nstarted\n")) << screenText();
    ASSERT_FALSE(view.selectionActive());
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitForScreen("\nFINISHED\n")) << screenText();
}

TEST_F(ShellFixture, ClipboardCopyTakesOnlyValidUtf8)
{
    QGuiApplication::clipboard()->setText("before");
    // OSC 52 with base64 of "héllo" and then of a lone 0xff byte.
    view.feed("\x1b]52;c;aMOpbGxv\x07");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("h\xc3\xa9llo"));
    view.feed("\x1b]52;c;/w==\x07");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("h\xc3\xa9llo"));

    TerminalView& base = view;
    EXPECT_EQ(view.clipboardRead(base), (std::vector<uint8_t>{'h', 0xc3, 0xa9, 'l', 'l', 'o'}));
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(view.clipboardRead(base), std::nullopt);
}

TEST_F(ShellFixture, WindowSizeRecordCarriesPixels)
{
    const winsize size = view.getWindowSize();
    const Terminal& t = view.getTerminal();
    EXPECT_EQ(size.ws_row, t.rows);
    EXPECT_EQ(size.ws_col, t.cols);
    // In whole device-pixel cells, as the cell size report gives them.
    const double scale = view.devicePixelRatioF();
    EXPECT_EQ(size.ws_xpixel, int(view.cellSize().width() * scale) * t.cols);
    EXPECT_EQ(size.ws_ypixel, int(view.cellSize().height() * scale) * t.rows);
}

// Output with no line feed, and nothing else happening (no key, no resize, no click), is drawn.
TEST_F(ShellFixture, OutputWithoutALineFeedIsDrawnOnItsOwn)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    view.installEventFilter(&paints);
    startScript("printf 'ready\\r\\n'; while [ ! -e \"$GO\" ]; do sleep 0.02; done; printf abcd; exec sleep 60");
    ASSERT_TRUE(waitForScreen("ready\n")) << screenText();
    ASSERT_TRUE(QTest::qWaitFor([&] { return paintedCells(0, 0, 5); }, kChildPatienceMs)) << "the first line was never drawn";
    // Whatever was still to be painted has been.
    ASSERT_TRUE(waitForEventsDueWithin(2 * FrameClock::kFrameMs));
    paints.painted = {};
    go();
    ASSERT_TRUE(waitForScreen("ready\nabcd\n", kChildPatienceMs)) << screenText();
    // Past the caret's first cell, which its move alone paints again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return paintedCells(1, 1, 4); }, kChildPatienceMs)) << "the output is not drawn";
}

// A child that scrolls, waits, and scrolls again: the scroll bar follows each burst to the bottom.
TEST_F(ShellFixture, TheScrollBarFollowsEachBurstOfOutput)
{
    auto* scroller = view.findChild<QScrollBar*>();
    ASSERT_TRUE(scroller);
    const int unscrolled = scroller->pageStep();
    startScript("seq 1 100; while [ ! -e \"$GO\" ]; do sleep 0.02; done; seq 101 200; exec sleep 60");
    ASSERT_TRUE(waitForScreen("\n100\n", kChildPatienceMs)) << screenText();
    // The knob shrinks as the lines grow, and stays at the bottom.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroller->pageStep() < unscrolled && scroller->value() == scroller->maximum(); },
                                kChildPatienceMs))
        << "page " << scroller->pageStep() << ", value " << scroller->value() << " of " << scroller->maximum();
    const int afterFirst = scroller->pageStep();
    go();
    ASSERT_TRUE(waitForScreen("\n200\n", kChildPatienceMs)) << screenText();
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroller->pageStep() < afterFirst && scroller->value() == scroller->maximum(); },
                                kChildPatienceMs))
        << "page " << scroller->pageStep() << " (" << afterFirst << " after the first burst), value " << scroller->value()
        << " of " << scroller->maximum();
}

// Pictures that each take a parse slice's whole budget of decoded pixels (2000 x 2000, a few
// hundred bytes each), each followed by a word, read from a real child: each picture after the
// first ends a slice, and the text after it comes in the next one. Every word is shown, and the
// buffer is the one the same bytes fed in one go make.
TEST_F(ShellFixture, TextAfterAPictureThatEndedAParseSliceIsShown)
{
    QImage bits(2000, 2000, QImage::Format_Mono);
    bits.fill(1);
    const std::string picture = "\x1b]1337;File=inline=1;width=6;height=2:" + corvix::testing::pngBase64(bits) + "\x07";
    ASSERT_LT(3 * picture.size(), size_t(OutputFlow::kParseSliceBytes));
    std::string output;
    for (const char* word : {"alpha", "bravo", "charlie"}) output += picture + word + "\r\n";
    ASSERT_TRUE(goDir.isValid());
    const std::string path = goDir.filePath("output").toStdString();
    std::ofstream(path, std::ios::binary) << output;

    view.startProcess("/bin/cat", {path}, std::vector<std::string>{"TERM=xterm-256color"}, std::nullopt, std::nullopt);
    // The end is reported once all the output before it was parsed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owner.exits.empty(); }, kChildPatienceMs));
    TerminalView fedAtOnce(QRect(0, 0, 700, 420));
    fedAtOnce.feed(output);
    const std::string shown = [&] {
        const auto held = corvix::testing::waitForLock(view.session());
        return bufferText(view.getTerminal());
    }();
    for (const char* word : {"alpha", "bravo", "charlie"})
        EXPECT_NE(shown.find(word), std::string::npos) << word << " is not shown:\n" << shown;
    EXPECT_EQ(shown, bufferText(fedAtOnce.getTerminal()));
}

// A child's output and its end, both come while the GUI thread holds the terminal: the end reaches
// the owner after all of the output was parsed and its calls made, the last title too.
TEST(LocalProcessSessionEnd, ComesAfterOutputQueuedWhileTheTerminalWasHeld)
{
    auto session = std::make_shared<LocalProcessSession>();
    LocalProcessTerminalView view(session, QRect(0, 0, 640, 400));
    ProcessOwner owner;
    view.processDelegate = &owner;
    struct Owner final : LocalProcessSessionDelegate {
        ProcessOwner* viewOwner = nullptr;
        std::optional<QString> titleAtEnd;
        std::string screenAtEnd;
        void processTerminated(LocalProcessSession& source, std::optional<int32_t>) override
        {
            titleAtEnd = viewOwner->titles.empty() ? QString() : viewOwner->titles.back();
            const auto held = source.lock();
            screenAtEnd = bufferText(source.terminal());
        }
    } end;
    end.viewOwner = &owner;
    session->processDelegate = &end;

    // Many slices' worth, below the queue's mark: all of it is read while the terminal is held.
    std::string output;
    for (int i = 0; output.size() < 600'000; i++)
        output += "\x1b]0;step " + std::to_string(i) + "\x07line " + std::to_string(i) + " of the child's output\r\n";
    output += "\x1b]0;last\x07" "done\r\n";
    ASSERT_LT(output.size(), size_t(OutputFlow::kQueueHighWaterBytes));
    QTemporaryDir dir;
    const std::string path = dir.filePath("output").toStdString();
    std::ofstream(path, std::ios::binary) << output;
    {
        const auto held = corvix::testing::waitForLock(*session);
        ASSERT_FALSE(session->process().startProcess("/bin/cat", {path}));
        // The child wrote all of it and ended (reaped) while the terminal was held; the
        // pseudo-terminal makes each line feed a CR LF.
        const int64_t written = int64_t(output.size() + size_t(std::count(output.begin(), output.end(), '\n')));
        const pid_t pid = session->process().shellPid();
        // Its output crawls through the pseudo-terminal on two busy processors.
        constexpr int kReadPatienceMs = 120'000;
        (void)pollUntil([&] { return session->process().queuedBytes() >= written && ::kill(pid, 0) != 0; },
                        kReadPatienceMs);
        ASSERT_EQ(session->process().queuedBytes(), written);
        ASSERT_NE(::kill(pid, 0), 0);
        QCoreApplication::processEvents();
        EXPECT_FALSE(end.titleAtEnd) << "the end came while its output waited";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return end.titleAtEnd.has_value(); }, kChildPatienceMs));
    EXPECT_EQ(*end.titleAtEnd, "last");
    EXPECT_NE(end.screenAtEnd.find("\ndone\n"), std::string::npos) << end.screenAtEnd.substr(end.screenAtEnd.size() - 200);
    session->processDelegate = nullptr;
}

} // namespace
