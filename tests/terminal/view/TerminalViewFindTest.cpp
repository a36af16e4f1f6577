#include "terminal/view/TerminalFinder.hpp"
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/TerminalFindBarView.hpp"
#include "terminal/view/RecordingViewHost.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace corvix;

namespace {

struct FindFixture : ::testing::Test {
    corvix::testing::RecordingViewHost host;
    TerminalView view{QRect(0, 0, 800, 480), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};

    void SetUp() override
    {
        view.terminalDelegate = &host;
        view.show();
        view.activateWindow();
        view.resizeGrid(80, 24);
        setFindPasteboardString(QString());
        // 200 lines; "needle" on lines 10 and 150, "Needle" on 120, "needles" on 160.
        std::string text;
        for (int i = 0; i < 200; i++) {
            std::string line = "line " + std::to_string(i);
            if (i == 10 || i == 150) line += " needle here";
            if (i == 120) line += " Needle";
            if (i == 160) line += " needles";
            text += line + "\r\n";
        }
        view.feed(text);
    }

    Position selectionStart() { return view.selectionService().start; }
    QLineEdit* field() { return view.finder().findBar()->searchField; }
};

TEST_F(FindFixture, TypingSelectsTheFirstMatchAndCentresIt)
{
    view.finder().showFindBar(false);
    ASSERT_NE(view.finder().findBar(), nullptr);
    EXPECT_TRUE(view.finder().findBar()->isVisible());
    QTest::keyClicks(field(), "needle");
    ASSERT_TRUE(view.selectionActive());
    const int row = selectionStart().row;
    EXPECT_EQ(view.getSelection(), std::optional<std::string>("needle"));
    // The match was off screen: the view scrolled to it (as far up as it goes).
    const Buffer& buffer = view.getTerminal().buffer();
    EXPECT_EQ(buffer.yDisp(), std::max(row - 12, 0));
    EXPECT_EQ(findPasteboardString(), "needle");
    // A match further down is centred.
    while (selectionStart().row < 100) QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(buffer.yDisp(), selectionStart().row - 12);

    // Deleting the whole term clears the search and the selection.
    field()->clear();
    EXPECT_FALSE(view.selectionActive());
}

TEST_F(FindFixture, NextAndPreviousWrapAndOptionsChangeResults)
{
    view.finder().showFindBar(false);
    QTest::keyClicks(field(), "needle");
    std::vector<int> rows{selectionStart().row};
    for (int i = 0; i < 4; i++) {
        QTest::keyClick(field(), Qt::Key_Return);
        rows.push_back(selectionStart().row);
    }
    // Case-insensitive by default: four lines match, then it wraps to the first again.
    EXPECT_EQ(std::set<int>(rows.begin(), rows.end()).size(), 4u);
    EXPECT_EQ(rows[4], rows[0]);
    QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(selectionStart().row, rows[3]);

    // Whole words only: "needles" and nothing else that merely contains the term.
    view.finder().findBar()->wholeWordButton->setChecked(true);
    std::set<int> whole;
    for (int i = 0; i < 5; i++) {
        whole.insert(selectionStart().row);
        QTest::keyClick(field(), Qt::Key_Return);
    }
    EXPECT_EQ(whole.count(160), 0u);
    // Case-sensitive: "Needle" on its own.
    view.finder().findBar()->wholeWordButton->setChecked(false);
    view.finder().findBar()->caseSensitiveButton->setChecked(true);
    field()->setText("Needle");
    EXPECT_EQ(selectionStart().row, 120 + view.getTerminal().buffer().lines().count() - 201);

    // With an empty field an option change searches nothing.
    field()->clear();
    view.finder().findBar()->regexButton->setChecked(true);
    EXPECT_FALSE(view.selectionActive());
}

TEST_F(FindFixture, EscapeClosesAndReturnsFocus)
{
    view.finder().showFindBar(false);
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(view.finder().findBar()->isVisible());
    EXPECT_EQ(view.focusWidget(), &view);
}

TEST_F(FindFixture, CopyFollowsTheSelectionAndPasteBrackets)
{
    EXPECT_FALSE(view.finder().validateUserInterfaceItem(TerminalView::MenuAction::copy, 0));
    EXPECT_TRUE(view.finder().validateUserInterfaceItem(TerminalView::MenuAction::paste, 0));
    EXPECT_TRUE(view.finder().validateUserInterfaceItem(TerminalView::MenuAction::selectAll, 0));
    EXPECT_FALSE(view.finder().validateUserInterfaceItem(TerminalView::MenuAction::findPanel, 7));

    ASSERT_TRUE(view.finder().findNext("needle", {}, true));
    EXPECT_TRUE(view.finder().validateUserInterfaceItem(TerminalView::MenuAction::copy, 0));
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "needle");

    QGuiApplication::clipboard()->clear();
    view.feed("\x1b[?2004h");
    view.paste();
    EXPECT_EQ(host.sent, "\x1b[200~\x1b[201~");
}

TEST_F(FindFixture, SummaryCountsMatchesAndPlacesTheLastOne)
{
    EXPECT_EQ(view.finder().searchMatchSummary("needle", {}, 100).second, 4);
    ASSERT_TRUE(view.finder().findNext("needle", {}, false));
    const auto [index, total] = view.finder().searchMatchSummary("needle", {}, 100);
    EXPECT_EQ(total, 4);
    EXPECT_GE(index, 1);
    view.finder().clearSearch();
    EXPECT_FALSE(view.selectionActive());
}

} // namespace
