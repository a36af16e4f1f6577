// What the user does in a tile keeps its order and its meaning while another thread holds the
// terminal: each case is played twice, with the lock free and with it held by another thread
// until the case was played, and what the child reads, the clipboard and the tile's notice must
// come out the same (or, where output took the copied text away first, say so and leave the
// clipboard alone).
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
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << "{child: " << ::testing::PrintToString(o.childReads) << ", clipboard: \""
               << o.clipboard.toStdString() << "\", notice: \"" << o.notice.toStdString() << "\"}";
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
    Outcome outcome() const
    {
        return {host.sent, QGuiApplication::clipboard()->text(), view.noticeShown()};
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
    // Where output takes what the user meant away, the held run's outcome differs so.
    std::optional<Outcome> held;
};

Outcome play(const Case& c, bool holdTheLock)
{
    Tile tile;
    if (c.setUp) c.setUp(tile);
    tile.host.sent.clear();
    if (holdTheLock) {
        LockHolder parser(tile.session->mutex(), [&] { tile.feed(c.slice); });
        c.user(tile);
        parser.release([&] { tile.feed(c.later); });
    } else {
        tile.output(c.slice);
        c.user(tile);
        tile.output(c.later);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tile.session->workWaiting(); }, kChildPatienceMs)) << c.name;
    return tile.outcome();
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
         "", std::nullopt},
        {"paste, Return", [](Tile&) { QGuiApplication::clipboard()->setText("PASTED"); }, "",
         [](Tile& t) {
             t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_V);
             t.type(Qt::Key_Return);
         },
         "", std::nullopt},
        {"click, key", [](Tile& t) { t.output("\x1b[?1000h"); }, "",
         [](Tile& t) {
             QTest::mouseClick(&t.view, Qt::LeftButton, {}, t.cell(0, 0));
             t.type(Qt::Key_A);
         },
         "", std::nullopt},
        {"Kitty flags pushed in the slice at hand, Escape, Shift+Return", nullptr, "\x1b[>1u",
         [](Tile& t) {
             t.type(Qt::Key_Escape);
             t.type(Qt::Key_Return, Qt::ShiftModifier);
         },
         "", std::nullopt},
        {"resize, key", nullptr, "",
         [](Tile& t) {
             t.view.resize(240, 120);
             t.type(Qt::Key_B);
         },
         "", std::nullopt},
        {"select all, copy", [](Tile& t) { t.output("all of it"); }, "",
         [](Tile& t) {
             t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_A);
             t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
         },
         "", std::nullopt},
        {"copy, the selected cells rewritten after",
         [](Tile& t) {
             t.output("keep me");
             QTest::mouseDClick(&t.view, Qt::LeftButton, {}, t.cell(1, 0));
             // The double click ends as the button comes up: only a selection made is judged by
             // the output over it.
             QTest::mouseRelease(&t.view, Qt::LeftButton, {}, t.cell(1, 0));
         },
         "", [](Tile& t) { t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C); }, "\r\x1b[2Kgone",
         Outcome{"", "before", "Not copied: the output changed the selection first"}},
    };
    for (const Case& c : cases) {
        const Outcome free = play(c, false);
        const Outcome held = play(c, true);
        EXPECT_EQ(held, c.held.value_or(free)) << c.name;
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
        // Nothing selected: the clipboard stays, and the tile says why.
        Tile t;
        t.shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        EXPECT_EQ(t.view.noticeShown(), "Nothing selected to copy");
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
