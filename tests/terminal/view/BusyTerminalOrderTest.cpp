// What the user does in a tile keeps its order and its meaning while another thread holds the
// terminal: each case is played twice, with the lock free and with it held by another thread
// until the case was played, and what the child reads, the clipboard and the tile's notice must
// come out the same.
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/view/TerminalFindBarView.hpp"
#include "terminal/view/TerminalFinder.hpp"
#include "terminal/view/TerminalView.hpp"
#include "tests/support/LockHolder.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/SessionDelivery.hpp"
#include "tests/support/TestLock.hpp"
#include "tests/terminal/view/RecordingViewHost.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>

using namespace corvix;
using corvix::testing::LockHolder;

namespace {

struct Outcome {
    std::string childReads;
    QString clipboard;
    QString notice;
    // What the find bar's field holds (empty without a bar), and what is highlighted.
    QString findField;
    std::optional<std::string> selection;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << "{child: " << ::testing::PrintToString(o.childReads) << ", clipboard: \""
               << o.clipboard.toStdString() << "\", notice: \"" << o.notice.toStdString() << "\", find field: \""
               << o.findField.toStdString() << "\", selection: " << ::testing::PrintToString(o.selection) << "}";
}

struct Tile {
    std::shared_ptr<TerminalSession> session = std::make_shared<TerminalSession>();
    TerminalView view{session, QRect(0, 0, 480, 240)};
    corvix::testing::RecordingViewHost host;

    Tile()
    {
        view.terminalDelegate = &host;
        view.show();
        view.activateWindow();
        view.setFocus();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    // Output from "the program", fed as a parser would: from another thread, the lock held.
    void output(std::string_view bytes)
    {
        if (bytes.empty()) return;
        LockHolder parser(session->mutex(), [&] { feed(bytes); });
    }
    // The same on the thread holding the lock.
    void feed(std::string_view bytes)
    {
        if (!bytes.empty()) session->feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    }
    // A slice of output with more of it ready: the selection over it is judged after the last.
    void feedSlice(std::string_view bytes)
    {
        session->feedSlice([&] { feed(bytes); }, bytes.size());
        session->outputParsed(false);
    }
    // The left button pressed at `from`, dragged to `to` and released (points in the view).
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    }
    QPoint cell(int col, int row) const
    {
        const QSizeF c = view.cellSize();
        return QPoint(int(c.width() * (col + 0.5)), int(c.height() * (row + 0.5)));
    }
    void shortcut(QKeyCombination chord)
    {
        for (QAction* action : view.actions())
            if (action->shortcut() == QKeySequence(chord)) action->trigger();
    }
    // The key goes where the keyboard is: the find bar's field once it has it.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* focused = view.window()->focusWidget();
        QWidget* target = focused ? focused : &view;
        QTest::keyClick(target, key, modifiers);
    }
    Outcome outcome()
    {
        TerminalFindBarView* bar = view.finder().findBar();
        return {host.sent, QGuiApplication::clipboard()->text(), view.noticeShown(),
                bar ? bar->searchField->text() : QString(), view.getSelection()};
    }
};

struct Case {
    const char* name;
    // Before the parser comes: the program's screen and modes.
    std::function<void(Tile&)> setUp;
    // Output the parser takes the lock for before the user acts, and output it parses before it
    // lets go, after the user acted.
    std::string slice;
    std::function<void(Tile&)> user;
    std::string later;
    // The slice is one of several ready at once: what it does to the selection is judged once
    // the later output is parsed.
    bool sliced = false;
};

Outcome play(const Case& c, bool holdTheLock)
{
    Tile tile;
    if (c.setUp) c.setUp(tile);
    tile.host.sent.clear();
    const auto slice = [&] { c.sliced ? tile.feedSlice(c.slice) : tile.feed(c.slice); };
    if (holdTheLock) {
        LockHolder parser(tile.session->mutex(), slice);
        c.user(tile);
        parser.release([&] { tile.feed(c.later); });
    } else {
        if (!c.slice.empty()) LockHolder parser(tile.session->mutex(), slice);
        c.user(tile);
        tile.output(c.later);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tile.session->workWaiting(); }, kChildPatienceMs)) << c.name;
    return tile.outcome();
}

// "keep me" on the top row, "keep" double-clicked: a selection made.
void selectKeep(Tile& t)
{
    t.output("keep me");
    QTest::mouseDClick(&t.view, Qt::LeftButton, {}, t.cell(1, 0));
    // The double click ends as the button comes up: only a selection made is judged by the
    // output over it.
    QTest::mouseRelease(&t.view, Qt::LeftButton, {}, t.cell(1, 0));
}

// "line 1" to "line 9" on rows 1 to 9, under a scroll region of rows 3 to 9, "line 5" selected
// and the cursor at the region's bottom.
void selectInARegion(Tile& t)
{
    std::string lines;
    for (int i = 1; i <= 9; ++i) lines += "\x1b[" + std::to_string(i + 1) + ";1Hline " + std::to_string(i);
    t.output(lines + "\x1b[3;10r\x1b[10;1H");
    t.drag(t.cell(0, 5), t.cell(6, 5));
}

// "abcdefghij" on the top row, drawn; then a font twice as large, and a drag over "cde" as the
// frame still shown (the old one) has them.
struct OldFrame {
    QSizeF cell;
    QPoint at(int col, int row) const
    {
        return QPoint(int(cell.width() * (col + 0.5)), int(cell.height() * (row + 0.5)));
    }
};
void drawAbc(Tile& t)
{
    t.output("abcdefghij");
    (void)t.view.grab();
}
void dragAfterALargerFont(Tile& t)
{
    const OldFrame old{t.view.cellSize()};
    QFont font = t.view.font();
    font.setPointSizeF(font.pointSizeF() * 2);
    t.view.setFont(font);
    t.drag(old.at(2, 0), old.at(5, 0));
    t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
}

} // namespace

TEST(BusyTerminalOrder, WhatTheUserDidKeepsItsOrderAndMeaningWhileTheTerminalIsHeld)
{
    const std::vector<Case> cases = {
        {"find, keys, Escape", [](Tile& t) { t.output("a zz b"); }, "",
         [](Tile& t) {
             t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
             t.type(Qt::Key_Z);
             t.type(Qt::Key_Z);
             t.type(Qt::Key_Escape);
         },
         ""},
        {"paste, Return", [](Tile&) { QGuiApplication::clipboard()->setText("PASTED"); }, "",
         [](Tile& t) {
             t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_V);
             t.type(Qt::Key_Return);
         },
         ""},
        {"click, key", [](Tile& t) { t.output("\x1b[?1000h"); }, "",
         [](Tile& t) {
             QTest::mouseClick(&t.view, Qt::LeftButton, {}, t.cell(0, 0));
             t.type(Qt::Key_A);
         },
         ""},
        {"Kitty flags pushed in the slice at hand, Escape, Shift+Return", nullptr, "\x1b[>1u",
         [](Tile& t) {
             t.type(Qt::Key_Escape);
             t.type(Qt::Key_Return, Qt::ShiftModifier);
         },
         ""},
        {"resize, key", nullptr, "",
         [](Tile& t) {
             t.view.resize(240, 120);
             t.type(Qt::Key_B);
         },
         ""},
        {"select all, copy", [](Tile& t) { t.output("all of it"); }, "",
         [](Tile& t) {
             t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_A);
             t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
         },
         ""},
        {"copy, the selected cells rewritten after", selectKeep, "",
         [](Tile& t) { t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C); }, "\r\x1b[2Kgone"},
        {"copy, paste", selectKeep, "",
         [](Tile& t) {
             t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
             t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_V);
         },
         ""},
        {"copy in a region scrolled in place after", selectInARegion, "",
         [](Tile& t) { t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C); }, "\n"},
        {"copy while the selected cells are rewritten in a slice with more to come", selectKeep, "\r\x1b[2Kgone",
         [](Tile& t) { t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C); }, "", true},
        {"a drag after a font change", drawAbc, "", dragAfterALargerFont, ""},
        {"a click, Shift+Return, the Kitty flags popped after", [](Tile& t) { t.output("\x1b[>1u\x1b[?1000h"); }, "",
         [](Tile& t) {
             QTest::mouseClick(&t.view, Qt::LeftButton, {}, t.cell(0, 0));
             t.type(Qt::Key_Return, Qt::ShiftModifier);
         },
         "\x1b[<u"},
        {"a click, mouse reports turned off after", [](Tile& t) { t.output("\x1b[?1000h"); }, "",
         [](Tile& t) { QTest::mouseClick(&t.view, Qt::LeftButton, {}, t.cell(0, 0)); }, "\x1b[?1000l"},
        {"find over a selection, keys typed before the bar is filled from it", selectKeep, "",
         [](Tile& t) {
             t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
             t.type(Qt::Key_M);
             t.type(Qt::Key_E);
         },
         ""},
        {"arrows on a right-to-left line, the swap turned on in the slice at hand, typed in one go",
         [](Tile& t) { t.output("\x1b[2 k"); }, "\x1b[?1243h",
         [](Tile& t) {
             t.type(Qt::Key_Left);
             t.type(Qt::Key_Right);
             t.type(Qt::Key_Left);
         },
         ""},
        {"a blank row double-clicked, copy", [](Tile& t) { t.output("text\r\n\r\nmore"); }, "",
         [](Tile& t) {
             QTest::mouseDClick(&t.view, Qt::LeftButton, {}, t.cell(3, 1));
             QTest::mouseRelease(&t.view, Qt::LeftButton, {}, t.cell(3, 1));
             t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
         },
         ""},
    };
    for (const Case& c : cases) {
        const Outcome free = play(c, false);
        const Outcome held = play(c, true);
        EXPECT_EQ(held, free) << c.name;
    }
}

// The free runs themselves: what each case means, so that two equally wrong runs do not pass.
TEST(BusyTerminalOrder, TheCasesMeanWhatTheUserDid)
{
    {
        Tile t;
        t.output("a zz b");
        t.host.sent.clear();
        t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
        t.type(Qt::Key_Z);
        t.type(Qt::Key_Z);
        ASSERT_TRUE(t.view.finder().findBar());
        EXPECT_EQ(t.view.getSelection(), "zz") << "the keys searched";
        t.type(Qt::Key_Escape);
        EXPECT_FALSE(t.view.finder().findBar()->isVisible());
        EXPECT_EQ(t.host.sent, "") << "nothing reached the program";
    }
    {
        Tile t;
        t.output("\x1b[?1000h");
        t.host.sent.clear();
        QTest::mouseClick(&t.view, Qt::LeftButton, {}, t.cell(0, 0));
        t.type(Qt::Key_A);
        EXPECT_EQ(t.host.sent, "\x1b[M !!\x1b[M#!!a");
    }
    {
        Tile t;
        t.output("\x1b[>1u");
        t.host.sent.clear();
        t.type(Qt::Key_Escape);
        t.type(Qt::Key_Return, Qt::ShiftModifier);
        EXPECT_EQ(t.host.sent, "\x1b[27u\x1b[13;2u");
    }
    {
        Tile t;
        QGuiApplication::clipboard()->setText("PASTED");
        t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_V);
        t.type(Qt::Key_Return);
        EXPECT_EQ(t.host.sent, "PASTED\r");
    }
    {
        Tile t;
        t.output("all of it");
        t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_A);
        t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
        EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("all of it"));
    }
    {
        // Nothing selected: the clipboard stays, and the tile says why, in its language.
        Tile t;
        t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        EXPECT_EQ(t.view.noticeShown(), QStringLiteral("コピーする範囲が選択されていません"));
    }
    {
        // What was highlighted is copied though output rewrote it, and pasted after.
        Tile t;
        selectKeep(t);
        t.host.sent.clear();
        t.output("\r\x1b[2Kgone");
        t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
        t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_V);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "keep");
        EXPECT_EQ(t.host.sent, "keep");
    }
    {
        Tile t;
        selectInARegion(t);
        t.output("\n");
        EXPECT_TRUE(t.view.selectionActive()) << "the selection went up with its line";
        t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "line 5");
        EXPECT_EQ(t.view.noticeShown(), "");
    }
    {
        Tile t;
        selectKeep(t);
        LockHolder parser(t.session->mutex(), [&] { t.feedSlice("\r\x1b[2Kgone"); });
        parser.release();
        t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "keep") << "what was highlighted, not what the slice wrote";
    }
    {
        Tile t;
        drawAbc(t);
        dragAfterALargerFont(t);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "cde") << "the cells of the frame the drag was made on";
    }
    {
        Tile t;
        t.output("\x1b[>1u\x1b[?1000h");
        t.host.sent.clear();
        QTest::mouseClick(&t.view, Qt::LeftButton, {}, t.cell(0, 0));
        t.type(Qt::Key_Return, Qt::ShiftModifier);
        EXPECT_EQ(t.host.sent, "\x1b[M !!\x1b[M#!!\x1b[13;2u");
    }
    {
        // The bar opens filled from the selection; what is typed then replaces it and is searched.
        Tile t;
        selectKeep(t);
        t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
        ASSERT_TRUE(t.view.finder().findBar());
        EXPECT_EQ(t.view.finder().findBar()->searchField->text(), "keep");
        t.type(Qt::Key_M);
        t.type(Qt::Key_E);
        EXPECT_EQ(t.view.finder().findBar()->searchField->text(), "me");
        EXPECT_EQ(t.view.getSelection(), "me");
    }
    {
        // On a right-to-left line with the swap on, left and right trade places.
        Tile t;
        t.output("\x1b[2 k\x1b[?1243h");
        t.type(Qt::Key_Left);
        t.type(Qt::Key_Right);
        t.type(Qt::Key_Left);
        EXPECT_EQ(t.host.sent, "\x1b[C\x1b[D\x1b[C");
    }
    {
        // A highlighted blank row copies nothing, and the notice says what the tile shows.
        Tile t;
        t.output("text\r\n\r\nmore");
        QTest::mouseDClick(&t.view, Qt::LeftButton, {}, t.cell(3, 1));
        QTest::mouseRelease(&t.view, Qt::LeftButton, {}, t.cell(3, 1));
        ASSERT_TRUE(t.view.selectionActive());
        t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        EXPECT_EQ(t.view.noticeShown(), QStringLiteral("選択範囲に文字がありません"));
    }
}

// The same with a real parser stopped at the end of its slice, the lock held, after the slice
// pushed Kitty flags and turned mouse reports on: the keys go to the child at once in the modes
// the slice reached, the click waits for its turn and the key after it waits behind it, and none
// of it holds the window. Once the parser lets go, the child has read it all in the user's order.
TEST(BusyTerminalOrder, AParserStoppedInsideItsSliceHoldsNeitherTheWindowNorTheUsersOrder)
{
    auto session = std::make_shared<LocalProcessSession>();
    TerminalView view(session, QRect(0, 0, 480, 240));
    corvix::testing::RecordingViewHost host;
    view.terminalDelegate = &host;
    view.show();
    std::mutex m;
    std::condition_variable changed;
    bool inside = false, letGo = false;
    session->pacing.sliceParsed = [&] {
        std::unique_lock guard(m);
        if (letGo) return;
        inside = true;
        changed.notify_all();
        changed.wait(guard, [&] { return letGo; });
    };
    const corvix::testing::SessionDelivery delivery(*session, "keep me\x1b[>1u\x1b[?1000h");
    {
        std::unique_lock guard(m);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(kChildPatienceMs), [&] { return inside; }));
    }
    const QSizeF cell = view.cellSize();
    QTest::keyClick(&view, Qt::Key_Escape);
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(host.sent, "\x1b[27u\x1b[13;2u") << "at once, in the modes the slice reached";
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(int(cell.width() / 2), int(cell.height() / 2)));
    QTest::keyClick(&view, Qt::Key_A);
    EXPECT_EQ(host.sent, "\x1b[27u\x1b[13;2u") << "the click and the key after it wait for the parser";
    EXPECT_TRUE(session->userWorkWaiting());
    {
        const std::lock_guard guard(m);
        letGo = true;
        changed.notify_all();
    }
    ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->workWaiting(); }, kChildPatienceMs));
    EXPECT_EQ(host.sent, "\x1b[27u\x1b[13;2u\x1b[M !!\x1b[M#!!a");
    // Every wait of the GUI thread for the lock stayed within the one patience.
    EXPECT_LE(session->longestGuiWaitNs(), SessionLock::kGuiPatienceNs);
}

// A burst of clicks behind a held terminal costs the window one patience, not one each: the first
// event waits for the lock, the others queue behind it; all reach the program once it lets go.
TEST(BusyTerminalOrder, ABurstOfClicksBehindAHeldTerminalWaitsOnce)
{
    Tile t;
    t.output("\x1b[?1000h");
    t.host.sent.clear();
    const uint64_t waitsBefore = t.session->mutex().guiWaits();
    LockHolder parser(t.session->mutex());
    constexpr int kClicks = 10;
    for (int i = 0; i < kClicks; ++i) QTest::mouseClick(&t.view, Qt::LeftButton, {}, t.cell(0, 0));
    EXPECT_EQ(t.session->mutex().guiWaits() - waitsBefore, 1u);
    EXPECT_EQ(t.host.sent, "");
    parser.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t.session->workWaiting(); }, kChildPatienceMs));
    std::string clicks;
    for (int i = 0; i < kClicks; ++i) clicks += "\x1b[M !!\x1b[M#!!";
    EXPECT_EQ(t.host.sent, clicks);
}

// What the user did while the terminal was held runs before any frame reads the terminal: a tick
// between the holder's release and the wake that release posted runs it first and shows it; a
// paint there draws the last picture again, never the program's new output without it.
TEST(BusyTerminalOrder, AFrameBetweenAReleaseAndItsWakeShowsWhatTheUserDid)
{
    for (const bool tick : {true, false}) {
        SCOPED_TRACE(tick ? "a tick" : "a paint");
        Tile t;
        t.output("\x1b[?25lall of it");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !t.session->workWaiting(); }, kChildPatienceMs));
        const QImage before = t.view.grab().toImage();
        {
            LockHolder parser(t.session->mutex(), [&] { t.feed("\r\nmore of it"); });
            t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_A);
            parser.release();
        }
        // No turn of the event loop since: the wake has not run.
        ASSERT_TRUE(t.session->workWaiting());
        if (tick) {
            ASSERT_TRUE(t.view.frameTick(false));
        }
        const QImage atThatMoment = t.view.grab().toImage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !t.session->workWaiting(); }, kChildPatienceMs));
        const QImage after = t.view.grab().toImage();
        ASSERT_FALSE(after == before) << "the new output, all of it selected";
        EXPECT_TRUE(atThatMoment == (tick ? after : before));
    }
}
