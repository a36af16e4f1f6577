#include "terminal/view/TerminalFinder.hpp"
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/TerminalFindBarView.hpp"
#include "terminal/view/RecordingViewHost.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

// The narrowest terminal a dashboard tile holds: three columns in the smallest window (780 px,
// cells 12 px apart and from its edges), less the tile's 10 px insets on each side.
constexpr int kNarrowestTileTerminal = (780 - 4 * 12) / 3 - 2 * 10;

// Enough field for a term of ten characters or so.
constexpr int kUsableFieldWidth = 90;

std::vector<QWidget*> controls(TerminalFindBarView& bar)
{
    return {bar.searchField, bar.previousButton, bar.nextButton, bar.caseSensitiveButton,
            bar.regexButton, bar.wholeWordButton, bar.closeButton};
}

QRect placeIn(const QWidget& widget, const QWidget& ancestor)
{
    return {widget.mapTo(&ancestor, QPoint()), widget.size()};
}

std::string nameOf(const QWidget& widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->toolTip().toStdString();
    return "search field";
}

void resizeView(TerminalView& view, int width)
{
    view.resize(width, 480);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.width() == width; }, 20'000));
}

// The bar as a person meets it: inside the view, every control on it and inside it, no two
// overlapping, no button's text cut short, and a field wide enough to read a term.
void expectWhole(const TerminalView& view, TerminalFindBarView& bar)
{
    EXPECT_TRUE(view.rect().contains(bar.geometry())) << "bar " << bar.geometry().x() << "," << bar.geometry().y() << " "
                                                      << bar.width() << "x" << bar.height();
    const std::vector<QWidget*> all = controls(bar);
    for (size_t i = 0; i < all.size(); ++i) {
        const QWidget& control = *all[i];
        ASSERT_TRUE(control.isVisibleTo(&bar)) << nameOf(control);
        const QRect place = placeIn(control, bar);
        EXPECT_TRUE(bar.rect().contains(place)) << nameOf(control) << " at " << place.x() << "," << place.y() << " "
                                                << place.width() << "x" << place.height() << " in a bar "
                                                << bar.width() << "x" << bar.height();
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_FALSE(place.intersects(placeIn(*all[j], bar))) << nameOf(control) << " overlaps " << nameOf(*all[j]);
        if (const auto* button = qobject_cast<const QAbstractButton*>(&control))
            EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString() << " cut short";
    }
    EXPECT_GE(bar.searchField->width(), kUsableFieldWidth);
}

// From the narrowest tile to a wide view, and with the terminal's font zoomed in, which must not
// grow the bar's controls past what a narrow tile holds.
TEST_F(FindFixture, TheBarStaysWholeAtEveryTileWidth)
{
    view.finder().showFindBar(false);
    TerminalFindBarView& bar = *view.finder().findBar();
    for (const int pointSize : {11, 20}) {
        view.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), pointSize));
        for (const int width : {kNarrowestTileTerminal, 260, 300, 360, 420, 480, 560, 800, kNarrowestTileTerminal}) {
            SCOPED_TRACE(::testing::Message() << "view " << width << " wide, terminal at " << pointSize << " pt");
            resizeView(view, width);
            expectWhole(view, bar);
        }
    }
}

// Where there is room the bar is the designed row at the top right: the field at least 200 wide,
// then previous, next, the three toggles and close. Narrower, the field gives up width before the
// toggles leave the row.
TEST_F(FindFixture, TheBarKeepsItsRowWhileThereIsRoom)
{
    view.finder().showFindBar(false);
    TerminalFindBarView& bar = *view.finder().findBar();
    struct Case {
        int width;
        bool oneRow;
        int fieldAtLeast;
    };
    for (const Case& c : {Case{800, true, 200}, Case{kNarrowestTileTerminal, false, kUsableFieldWidth},
                          Case{480, true, kUsableFieldWidth}, Case{420, true, kUsableFieldWidth},
                          Case{360, false, kUsableFieldWidth}, Case{1000, true, 200}}) {
        SCOPED_TRACE(::testing::Message() << "view " << c.width << " wide");
        resizeView(view, c.width);
        EXPECT_EQ(bar.geometry().topRight(), QPoint(c.width - 9, 8));
        EXPECT_LE(bar.width(), 520);
        EXPECT_GE(bar.searchField->width(), c.fieldAtLeast);
        const std::vector<QWidget*> all = controls(bar);
        const QRect field = placeIn(*bar.searchField, bar);
        EXPECT_EQ(field.topLeft(), QPoint(8, 6));
        bool inOrder = true;
        bool sameRow = true;
        for (size_t i = 1; i < all.size(); ++i) {
            const QRect place = placeIn(*all[i], bar);
            inOrder = inOrder && place.left() > placeIn(*all[i - 1], bar).right();
            sameRow = sameRow && place.top() <= field.bottom() && place.bottom() >= field.top();
        }
        EXPECT_EQ(inOrder && sameRow, c.oneRow);
        if (c.oneRow) EXPECT_EQ(bar.width() - placeIn(*bar.closeButton, bar).right() - 1, 8);
    }
}

// In the narrowest tile the toggles keep their titles and tips, take a click and search again.
TEST_F(FindFixture, TheTogglesWorkInTheNarrowestTile)
{
    resizeView(view, kNarrowestTileTerminal);
    view.finder().showFindBar(false);
    TerminalFindBarView& bar = *view.finder().findBar();
    QTest::keyClicks(field(), "Needle");
    struct Toggle {
        QCheckBox* box;
        const char* title;
        const char* tip;
    };
    for (const Toggle& t : {Toggle{bar.caseSensitiveButton, "Aa", "Case Sensitive"}, Toggle{bar.regexButton, ".*", "Regex"},
                            Toggle{bar.wholeWordButton, "Word", "Whole Word"}}) {
        EXPECT_EQ(t.box->text(), t.title);
        EXPECT_EQ(t.box->toolTip(), t.tip);
        EXPECT_TRUE(t.box->isVisible()) << t.title;
        // Clicked where a person sees it: nothing else of the bar lies over it there.
        const QPoint at = t.box->mapTo(&bar, t.box->rect().center());
        ASSERT_EQ(bar.childAt(at), t.box) << t.title << " is covered";
        QTest::mouseClick(t.box, Qt::LeftButton, Qt::NoModifier, t.box->rect().center());
        EXPECT_TRUE(t.box->isChecked()) << t.title;
        if (t.box == bar.caseSensitiveButton)
            EXPECT_EQ(selectionStart().row, 120 + view.getTerminal().buffer().lines().count() - 201);
    }
    const SearchOptions options = bar.options();
    EXPECT_TRUE(options.caseSensitive && options.regex && options.wholeWord);
}

} // namespace
