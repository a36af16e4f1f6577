#include "app/Views/BrisvaneTerminalView.hpp"

#include "app/Services/platform/LocalPathExistenceChecker.hpp"
#include "app/Services/tiles/DesktopServicesFileOpener.hpp"
#include "tests/app/Printers.hpp"
#include "tests/app/Views/TileTestSupport.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/SessionDelivery.hpp"
#include "tests/support/TestLock.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>

using namespace brisvane;
using brisvane::testing_support::RecordingOpener;

namespace {

const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'796'917'700'000, Qt::UTC);

// A wheel turn delivered the way Qt delivers it: to the widget under the pointer.
void turnWheel(QWidget* target, QPoint local)
{
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void catchUrl(const QUrl& url) { urls.append(url); }
};

} // namespace

TEST(BrisvaneTerminalView, OutputFollowsTheBottomUnlessTheUserReadsBack)
{
    BrisvaneTerminalView view(QRect(0, 0, 640, 400));
    view.show();
    QDateTime clock = kStart;
    view.now = [&] { return clock; };
    corvix::Terminal& terminal = view.getTerminal();
    const int rows = terminal.rows;
    const int threshold = std::max(3, int(std::lround(rows / 4.0)));
    auto feedLines = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\r\n";
        view.feed(text);
    };
    auto bottom = [&] { return terminal.buffer().lines().count() - rows; };
    auto linesUp = [&] { return bottom() - terminal.getTopVisibleRow(); };

    feedLines(300);
    ASSERT_TRUE(view.canScroll());
    EXPECT_EQ(linesUp(), 0);

    struct Case {
        const char* name;
        int up;
        std::optional<double> wheelSecondsAgo;
        bool follows;
    };
    // No wheel time: none turned yet, or the last turn an hour ago.
    const Case cases[] = {
        {"within a quarter screen, no wheel turned", threshold, std::nullopt, true},
        {"two lines up, wheel turned 1 s ago", 2, 1.0, true},
        {"within a quarter screen, wheel turned 10 s ago", threshold, 10.0, false},
        {"within a quarter screen, wheel turned 31 s ago", threshold, 31.0, true},
        {"beyond a quarter screen", threshold + 1, std::nullopt, false},
        {"at the top", bottom(), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock = clock.addSecs(3600);
        if (c.wheelSecondsAgo) {
            turnWheel(&view, view.rect().center());
            ASSERT_EQ(view.lastUserScrollDate(), clock);
            clock = clock.addMSecs(qint64(*c.wheelSecondsAgo * 1000));
        }
        view.scrollTo(bottom() - c.up, false);
        ASSERT_EQ(linesUp(), c.up);
        const int top = terminal.getTopVisibleRow();
        feedLines(1);
        if (c.follows) {
            EXPECT_EQ(linesUp(), 0);
        } else {
            EXPECT_EQ(terminal.getTopVisibleRow(), top);
        }
        view.scrollTo(bottom(), false);
    }
}

// Output parsed on the session's thread while the user scrolls up on the GUI thread, before the
// output is shown: the rule is applied against the view the user left, and the scroll stays.
TEST(BrisvaneTerminalView, AScrollBetweenParsingAndShowingTheOutputIsNotUndone)
{
    BrisvaneTerminalView view(QRect(0, 0, 640, 400));
    view.show();
    view.now = [] { return kStart; };
    corvix::LocalProcessSession& session = view.session();
    corvix::Terminal& terminal = view.getTerminal();
    auto deliver = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\r\n";
        // Parsed, with no turn of the GUI thread's loop.
        const corvix::testing::SessionDelivery delivery(session, text);
        ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
    };
    auto linesUp = [&] {
        const auto held = corvix::testing::waitForLock(session);
        return terminal.buffer().lines().count() - terminal.rows - terminal.getTopVisibleRow();
    };
    deliver(300);
    QCoreApplication::processEvents();
    ASSERT_EQ(linesUp(), 0);

    // Far enough up that the rule keeps the view where it is.
    const int up = std::max(3, int(std::lround(terminal.rows / 4.0))) + 4;
    deliver(1);
    view.scrollUp(up);
    const int top = terminal.getTopVisibleRow();
    QCoreApplication::processEvents();
    EXPECT_EQ(terminal.getTopVisibleRow(), top);
    EXPECT_GE(linesUp(), up);
}

// A burst parsed on the session's thread, in several slices, before the GUI thread shows any of
// it: the rule is applied to the view as it was before the first slice. A view two lines up
// follows; judged after the burst, or at any slice after the first, it would be far up.
TEST(BrisvaneTerminalView, ABurstFromTheParserIsJudgedByTheViewBeforeIt)
{
    BrisvaneTerminalView view(QRect(0, 0, 640, 400));
    view.show();
    view.now = [] { return kStart; };
    corvix::LocalProcessSession& session = view.session();
    corvix::Terminal& terminal = view.getTerminal();
    auto deliver = [&](const std::string& text) {
        const corvix::testing::SessionDelivery delivery(session, text);
        ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
    };
    auto lines = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "burst line " + std::to_string(i) + "\r\n";
        return text;
    };
    auto linesUp = [&] {
        const auto held = corvix::testing::waitForLock(session);
        return terminal.buffer().lines().count() - terminal.rows - terminal.getTopVisibleRow();
    };
    deliver(lines(100));
    QCoreApplication::processEvents();
    ASSERT_EQ(linesUp(), 0);

    // Lines in the first slice, then two more slices of attribute resets, which move nothing.
    constexpr int kBurstLines = 40;
    std::string burst = lines(kBurstLines);
    while (burst.size() < 2 * corvix::OutputFlow::kParseSliceBytes + 100) burst += "\x1b[m";
    struct Case {
        const char* name;
        int up;
        bool follows;
    };
    const int farUp = std::max(3, int(std::lround(terminal.rows / 4.0))) + 4;
    const Case cases[] = {
        {"two lines up: inside the always-follow distance", 2, true},
        {"beyond a quarter screen", farUp, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.scrollUp(c.up);
        ASSERT_EQ(linesUp(), c.up);
        const int top = terminal.getTopVisibleRow();
        deliver(burst);
        ASSERT_EQ(linesUp(), c.up + kBurstLines) << "the burst was shown before the GUI thread took it";
        QCoreApplication::processEvents();
        if (c.follows) {
            EXPECT_EQ(linesUp(), 0);
        } else {
            EXPECT_EQ(terminal.getTopVisibleRow(), top);
        }
        view.scroll(1.0);
        ASSERT_EQ(linesUp(), 0);
    }
}

// The user scrolls while a burst is between two of its slices on the session's thread: the rule
// is applied to the view the user left, and the slices after the scroll keep to it. Far up, the
// view stays on the row the user put it at; at the bottom, it follows.
TEST(BrisvaneTerminalView, AScrollBetweenTheSlicesOfABurstIsWhatTheRuleJudges)
{
    BrisvaneTerminalView view(QRect(0, 0, 640, 400));
    view.show();
    view.now = [] { return kStart; };
    corvix::LocalProcessSession& session = view.session();
    corvix::Terminal& terminal = view.getTerminal();
    auto lines = [](int from, int count) {
        std::string text;
        for (int i = from; i < from + count; ++i) text += "burst line " + std::to_string(i) + "\r\n";
        return text;
    };
    auto linesUp = [&] {
        const auto held = corvix::testing::waitForLock(session);
        return terminal.buffer().lines().count() - terminal.rows - terminal.getTopVisibleRow();
    };
    {
        const corvix::testing::SessionDelivery delivery(session, lines(0, 100));
        ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(linesUp(), 0);

    // Input to another session makes this one's parser pause after each slice: the first pause
    // holds the burst there until the user has scrolled.
    constexpr uint64_t kPacingNow = 1;
    corvix::LocalProcessSession typed;
    typed.pacing.now = [] { return kPacingNow; };
    typed.send("x");
    session.pacing.now = [] { return kPacingNow; };
    std::mutex gateLock;
    std::condition_variable gate;
    bool paused = false, resumed = false;
    session.pacing.pause = [&](uint64_t) {
        std::unique_lock held(gateLock);
        if (paused) return;
        paused = true;
        gate.notify_all();
        gate.wait(held, [&] { return resumed; });
    };

    // Ten lines in each of three slices.
    constexpr int kSliceLines = 10;
    std::string burst;
    for (int slice = 0; slice < 3; ++slice) {
        burst += lines(1000 + slice * kSliceLines, kSliceLines);
        while (slice < 2 && burst.size() < (slice + 1) * corvix::OutputFlow::kParseSliceBytes) burst += "\x1b[m";
    }
    const int farUp = std::max(3, int(std::lround(terminal.rows / 4.0))) + 4;
    struct Case {
        const char* name;
        int upBefore;
        // The user's scroll after the first slice: far up, or back to the bottom.
        bool scrollsToTheBottom;
    };
    const Case cases[] = {
        {"following, scrolled far up between slices", 0, false},
        {"far up, scrolled to the bottom between slices", farUp, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.scroll(1.0);
        view.scrollUp(c.upBefore);
        ASSERT_EQ(linesUp(), c.upBefore);
        {
            const std::lock_guard held(gateLock);
            paused = resumed = false;
        }
        const corvix::testing::SessionDelivery delivery(session, burst);
        {
            std::unique_lock held(gateLock);
            ASSERT_TRUE(gate.wait_for(held, std::chrono::milliseconds(kChildPatienceMs), [&] { return paused; }));
        }
        // Scrolled up, the first slice's lines went below the view; following, the view went with them.
        ASSERT_EQ(linesUp(), c.upBefore == 0 ? 0 : c.upBefore + kSliceLines);
        if (c.scrollsToTheBottom) {
            view.scroll(1.0);
        } else {
            view.scrollUp(farUp);
        }
        const int top = terminal.getTopVisibleRow();
        {
            const std::lock_guard held(gateLock);
            resumed = true;
        }
        gate.notify_all();
        ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
        QCoreApplication::processEvents();
        if (c.scrollsToTheBottom) {
            EXPECT_EQ(linesUp(), 0);
        } else {
            EXPECT_EQ(terminal.getTopVisibleRow(), top);
            EXPECT_EQ(linesUp(), farUp + 2 * kSliceLines);
        }
    }
}

// The scroller is drawn in the terminal's colours, also after the program changes them: no light
// bar on a dark terminal.
TEST(BrisvaneTerminalView, ScrollerTakesTheTerminalsColours)
{
    BrisvaneTerminalView view(QRect(0, 0, 640, 400));
    view.show();
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += "line\r\n";
    view.feed(lines);
    QScrollBar& scroller = *view.scrollBar();
    // The scroll bar follows the output at the frame's tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroller.isEnabled(); }, kChildPatienceMs));

    // The track is the commonest colour of the bar; the handle the lightest.
    const auto colours = [&] {
        const QImage image = scroller.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QHash<QRgb, int> counts;
        QRgb lightest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
                ++counts[pixel];
                if (qGray(pixel) > qGray(lightest)) lightest = pixel;
            }
        }
        QRgb commonest = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > counts.value(commonest)) commonest = it.key();
        }
        return std::pair(QColor(commonest), QColor(lightest));
    };
    const auto expectFollows = [&](QColor background, QColor foreground) {
        const auto [track, handle] = colours();
        EXPECT_EQ(track.name().toStdString(), background.name().toStdString());
        // The handle lies between background and foreground, nearer the background.
        const int between = qGray(background.rgb()) + (qGray(foreground.rgb()) - qGray(background.rgb())) * 4 / 10;
        EXPECT_NEAR(qGray(handle.rgb()), between, 3) << handle.name().toStdString();
    };
    SCOPED_TRACE(view.nativeBackgroundColor().name().toStdString());
    expectFollows(view.nativeBackgroundColor(), view.nativeForegroundColor());
    // OSC 11 and OSC 10: a dark blue background, a yellow foreground.
    view.feed("\x1b]11;rgb:10/20/40\x1b\\\x1b]10;rgb:ff/ff/00\x1b\\");
    ASSERT_EQ(view.nativeBackgroundColor().name(), "#102040");
    expectFollows(QColor(0x10, 0x20, 0x40), QColor(0xff, 0xff, 0x00));
}

TEST(BrisvaneTerminalView, StampsOnlyWheelTurnsOverItselfWhileShown)
{
    QWidget window;
    window.resize(600, 200);
    auto* left = new BrisvaneTerminalView(QRect(0, 0, 300, 200), &window);
    auto* right = new BrisvaneTerminalView(QRect(300, 0, 300, 200), &window);
    for (BrisvaneTerminalView* view : {left, right}) view->now = [] { return QDateTime::currentDateTimeUtc(); };
    QWidget otherWindow;
    otherWindow.resize(800, 600);
    EXPECT_FALSE(left->isScrollWheelMonitorInstalled());

    window.show();
    otherWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    EXPECT_TRUE(left->isScrollWheelMonitorInstalled());

    // Over the right view: only it is stamped, also when the event goes to one of its children.
    turnWheel(right, right->rect().center());
    EXPECT_EQ(left->lastUserScrollDate(), std::nullopt);
    EXPECT_TRUE(right->lastUserScrollDate().has_value());
    // Over another window at the same screen position as the left view: not this view's window.
    const QPoint underLeft = otherWindow.mapFromGlobal(left->mapToGlobal(left->rect().center()));
    turnWheel(&otherWindow, underLeft);
    EXPECT_EQ(left->lastUserScrollDate(), std::nullopt);
    turnWheel(left->scrollBar(), left->scrollBar()->rect().center());
    EXPECT_TRUE(left->lastUserScrollDate().has_value());

    window.hide();
    EXPECT_FALSE(left->isScrollWheelMonitorInstalled());
    const auto stamped = right->lastUserScrollDate();
    right->now = [] { return kStart; };
    turnWheel(right, right->rect().center());
    EXPECT_EQ(right->lastUserScrollDate(), stamped);
}

TEST(BrisvaneTerminalView, OpensLinksByTheApplicationsRules)
{
    QTemporaryDir project;
    QTemporaryDir home;
    touch(project.path() + "/notes.md");
    touch(home.path() + "/h.txt");
    const auto opener = std::make_shared<RecordingOpener>();
    BrisvaneTerminalView view(QRect(0, 0, 640, 400));
    view.fileOpener = opener;
    view.homeDirectory = home.path();
    view.existenceChecker = std::make_shared<LocalPathExistenceChecker>();
    auto open = [&](const QString& link) {
        opener->opened.clear();
        view.requestOpenLink(view, link, {{"id", "1"}});
        return opener->opened;
    };

    // Without a running shell a relative link has no folder to start from.
    EXPECT_EQ(open("notes.md"), QList<QUrl>{});

    ASSERT_EQ(view.process().startProcess("/bin/sh", {}, std::vector<std::string>{"PATH=/usr/bin:/bin"}, std::nullopt,
                                          project.path().toStdString()),
              std::nullopt);
    EXPECT_EQ(open("notes.md"), QList<QUrl>{QUrl::fromLocalFile(project.path() + "/notes.md")});
    EXPECT_EQ(open("file:notes.md"), QList<QUrl>{QUrl::fromLocalFile(project.path() + "/notes.md")});
    EXPECT_EQ(open("~/h.txt"), QList<QUrl>{QUrl::fromLocalFile(home.path() + "/h.txt")});
    EXPECT_EQ(open("HTTPS://example.com/a"), QList<QUrl>{QUrl("https://example.com/a")});
    EXPECT_EQ(open("ftp://example.com/a"), QList<QUrl>{});
    EXPECT_EQ(open("missing.md"), QList<QUrl>{});

    // The shell moves on: relative links follow it.
    ASSERT_TRUE(QDir(project.path()).mkdir("sub"));
    touch(project.path() + "/sub/notes.md");
    view.send(std::string_view("cd sub\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return open("notes.md").value(0).path().endsWith("/sub/notes.md"); }, kChildPatienceMs));

    view.process().terminate();
}

TEST(DesktopServicesFileOpener, HandsTheUrlToTheDesktop)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "catchUrl");
    DesktopServicesFileOpener().open(QUrl("https://example.com/x?y=1"));
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl("https://example.com/x?y=1")});
}

#include "BrisvaneTerminalViewTest.moc"
