#include "tests/support/Patience.hpp"
#include "terminal/view/TerminalFinder.hpp"
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/TerminalFindBarView.hpp"
#include "terminal/view/RecordingViewHost.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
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
    std::string lineText(int row)
    {
        Terminal& t = view.getTerminal();
        return t.translateBufferLineToString(t.buffer(), row, 0, t.cols);
    }
    QLineEdit* field() { return view.finder().findBar()->searchField; }
};

QLineEdit* field(TerminalFindBarView& bar)
{
    return bar.searchField;
}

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

// Opened again, the bar selects its text, so that typing starts a new search: whether the text
// comes back from the selection (the last match) or from the shared find string.
TEST_F(FindFixture, ReopeningSelectsTheTextSoTypingReplacesIt)
{
    for (const bool keepSelection : {true, false}) {
        SCOPED_TRACE(keepSelection ? "text from the selection" : "text from the find string");
        view.finder().showFindBar(false);
        field()->clear();
        QTest::keyClicks(field(), "needle");
        ASSERT_TRUE(view.selectionActive());
        QTest::keyClick(field(), Qt::Key_Escape);
        if (!keepSelection) view.finder().clearSearch();

        view.finder().performFindPanelAction(int(TerminalView::FindAction::showFindInterface));
        EXPECT_EQ(field()->text(), "needle");
        EXPECT_EQ(field()->selectedText(), "needle");
        EXPECT_EQ(view.focusWidget(), field());
        QTest::keyClicks(field(), "line 42");
        EXPECT_EQ(field()->text(), "line 42");
        EXPECT_EQ(view.getSelection(), std::optional<std::string>("line 42"));
        QTest::keyClick(field(), Qt::Key_Escape);
    }
}

TEST_F(FindFixture, EscapeClosesAndReturnsFocus)
{
    view.finder().showFindBar(false);
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(view.finder().findBar()->isVisible());
    EXPECT_EQ(view.focusWidget(), &view);
}

// Keys typed at once after closing reach the terminal, all of them: the keyboard never passes
// through another widget of the window on its way back (here a neighbour after the terminal in
// the focus chain, as the next tile is), and a key the closed bar's field still receives goes on.
TEST(FindBarClosing, KeysTypedRightAfterClosingReachTheTerminal)
{
    corvix::testing::RecordingViewHost host;
    // Outlives the window, whose end moves the focus too.
    QList<QWidget*> focused;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* view = new TerminalView(QRect(0, 0, 400, 300), QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    auto* neighbour = new QLineEdit;
    layout->addWidget(view);
    layout->addWidget(neighbour);
    view->terminalDelegate = &host;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kChildPatienceMs));

    // The neighbour comes next in the focus chain after the bar's field.
    view->finder().showFindBar(false);
    view->finder().performTextFinderAction(int(TerminalView::FindAction::hideFindInterface));
    QWidget::setTabOrder(view->finder().findBar()->searchField, neighbour);

    QObject::connect(qApp, &QApplication::focusChanged, &window, [&](QWidget*, QWidget* now) { focused.append(now); });
    const struct {
        const char* label;
        std::function<void()> close;
    } closings[] = {
        {"Escape", [&] { QTest::keyClick(view->finder().findBar()->searchField, Qt::Key_Escape); }},
        {"the close button", [&] { view->finder().findBar()->closeButton->click(); }},
        {"the menu", [&] { view->finder().performTextFinderAction(int(TerminalView::FindAction::hideFindInterface)); }},
    };
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.label);
        host.sent.clear();
        view->finder().showFindBar(false);
        QTest::keyClicks(view->finder().findBar()->searchField, "x");
        focused.clear();
        closing.close();
        EXPECT_EQ(focused, QList<QWidget*>{view});
        QTest::keyClicks(QApplication::focusWidget(), "echo");
        EXPECT_EQ(host.sent, "echo");
        EXPECT_TRUE(neighbour->text().isEmpty());
    }

    // An input method that delivers to the field after it closed.
    host.sent.clear();
    QTest::keyClicks(view->finder().findBar()->searchField, "ls");
    EXPECT_EQ(host.sent, "ls");
    EXPECT_EQ(view->finder().findBar()->searchField->text(), "x");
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

// A resize lays the lines out anew and ends the selection; with the bar open the match it showed
// is found again where the new layout puts it: the same line's, not whatever now sits at its old
// row and column. Next goes on from it, and the summary still places it.
TEST_F(FindFixture, AResizeFindsTheShownMatchAgainInTheNewLayout)
{
    view.finder().showFindBar(false);
    QTest::keyClicks(field(), "needle");
    // The match on line 150 ("line 150 needle here"), with "needles" on line 160 after it.
    while (view.getSelection() != std::optional<std::string>("needle") ||
           lineText(selectionStart().row).rfind("line 150", 0) != 0)
        QTest::keyClick(field(), Qt::Key_Return);
    const std::pair<int, int> summary = view.finder().searchMatchSummary("needle", {}, 100);

    // Narrow enough that the longer lines above it wrap: every row below them moves.
    const int before = selectionStart().row;
    view.resize(int(std::ceil(16 * view.cellSize().width())) + view.scrollerWidth() + 1, view.height());
    ASSERT_EQ(view.getTerminal().cols, 16);
    ASSERT_TRUE(view.selectionActive());
    EXPECT_NE(selectionStart().row, before);
    EXPECT_EQ(view.getSelection(), std::optional<std::string>("needle"));
    EXPECT_EQ(lineText(selectionStart().row).rfind("line 150", 0), 0u) << lineText(selectionStart().row);
    EXPECT_EQ(view.finder().searchMatchSummary("needle", {}, 100), summary);
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(view.getSelection(), std::optional<std::string>("needle"));
    EXPECT_EQ(lineText(selectionStart().row).rfind("line 160", 0), 0u) << lineText(selectionStart().row);

    // Wide again, the lines join and the match follows them.
    view.resize(800, view.height());
    ASSERT_TRUE(view.selectionActive());
    EXPECT_EQ(lineText(selectionStart().row).rfind("line 160 needles", 0), 0u) << lineText(selectionStart().row);
}

// Any other selection still ends at a resize: one made by hand while the bar is open, and a match
// once the bar is closed.
TEST_F(FindFixture, AResizeEndsSelectionsTheOpenBarDoesNotShow)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a selection by hand", [&] {
             view.finder().showFindBar(false);
             QTest::keyClicks(field(), "needle");
             view.selectAll();
         }},
        {"a match with the bar closed", [&] {
             view.finder().showFindBar(false);
             QTest::keyClicks(field(), "needle");
             view.finder().closeFindBar();
         }},
    };
    for (const auto& [name, select] : cases) {
        SCOPED_TRACE(name);
        select();
        ASSERT_TRUE(view.selectionActive());
        view.resize(view.width() - 50, view.height());
        EXPECT_FALSE(view.selectionActive());
    }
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.width() == width; }, kChildPatienceMs));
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
        if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
            EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString() << " cut short";
        }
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
        if (c.oneRow) {
            EXPECT_EQ(bar.width() - placeIn(*bar.closeButton, bar).right() - 1, 8);
        }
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
        if (t.box == bar.caseSensitiveButton) {
            EXPECT_EQ(selectionStart().row, 120 + view.getTerminal().buffer().lines().count() - 201);
        }
    }
    const SearchOptions options = bar.options();
    EXPECT_TRUE(options.caseSensitive && options.regex && options.wholeWord);
}

} // namespace

namespace {

// A small tile, 48 x 10 cells, where the bar takes the top rows nearly across the whole width.
struct SmallTileFindFixture : ::testing::Test {
    corvix::testing::RecordingViewHost host;
    TerminalView view{QRect(0, 0, 400, 200), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};

    void SetUp() override
    {
        view.terminalDelegate = &host;
        view.show();
        view.activateWindow();
        const QSizeF cell = view.cellSize();
        const QSize size(int(std::ceil(48 * cell.width())), int(std::ceil(10 * cell.height())));
        view.resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.size() == size; }, kChildPatienceMs));
        view.resizeGrid(48, 10);
        setFindPasteboardString(QString());
    }

    // The current match's cells on the screen, in view pixels; empty when it is scrolled away.
    QRectF matchOnScreen()
    {
        const SelectionService& selection = view.selectionService();
        const int screenRow = selection.start.row - view.getTerminal().buffer().yDisp();
        if (screenRow < 0 || screenRow >= view.getTerminal().rows) return {};
        const QSizeF cell = view.cellSize();
        const int length = selection.end.row == selection.start.row ? selection.end.col - selection.start.col : 1;
        return {selection.start.col * cell.width(), screenRow * cell.height(), length * cell.width(), cell.height()};
    }
};

// A match on the tile's first row is in sight after the search, clear of the bar: scrolled down
// from under it where there is scroll-back, the bar moved out of its way where there is none.
TEST_F(SmallTileFindFixture, AMatchOnTheFirstRowIsNotHiddenByTheBar)
{
    struct Case {
        const char* name;
        std::string output;
    };
    std::string scrolled = "\x1b[H\x1b[2J";
    for (int i = 0; i < 40; i++) scrolled += "row " + std::to_string(i) + "\r\n";
    // Scrolled to the end, the first row on the screen holds "row 31".
    const Case cases[] = {
        {"the first row of a fresh screen", "\x1b[H\x1b[2J" "a needle on the top row\r\nsecond\r\n"},
        {"the first row on screen, with scroll-back above", scrolled},
        {"the first row of the alternate screen", "\x1b[?1049h\x1b[H\x1b[2J" "a needle up here\r\nmore\r\n"},
    };
    const char* terms[] = {"needle", "row 31", "needle"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        view.feed(cases[i].output);
        const Buffer& buffer = view.getTerminal().buffer();
        const int firstOnScreen = buffer.yDisp();
        view.finder().showFindBar(false);
        TerminalFindBarView& bar = *view.finder().findBar();
        // The whole term at once: one search, as a paste or a reopened bar makes.
        field(bar)->setText(terms[i]);
        ASSERT_TRUE(view.selectionActive());
        EXPECT_EQ(view.selectionService().start.row, firstOnScreen) << "the match is not on the first row";
        const QRectF match = matchOnScreen();
        ASSERT_FALSE(match.isEmpty()) << "the match is off the screen";
        EXPECT_FALSE(match.intersects(QRectF(bar.geometry())))
            << "bar at " << bar.geometry().y() << ".." << bar.geometry().bottom() << ", match at " << match.top()
            << ".." << match.bottom();
        EXPECT_TRUE(view.rect().contains(bar.geometry()));
        QTest::keyClick(field(bar), Qt::Key_Escape);
        view.feed("\x1b[?1049l");
    }
}

// A match lower down leaves the bar where it belongs, and reopening puts it back there.
TEST_F(SmallTileFindFixture, TheBarStaysAtTheTopWhenItHidesNothing)
{
    view.feed("\x1b[H\x1b[2Jneedle first\r\n\r\n\r\n\r\n\r\n\r\nneedle seventh\r\n");
    view.finder().showFindBar(false);
    TerminalFindBarView& bar = *view.finder().findBar();
    QTest::keyClicks(field(bar), "needle");
    EXPECT_GT(bar.geometry().top(), view.height() / 2) << "moved from the first row's match";
    QTest::keyClick(field(bar), Qt::Key_Return);
    EXPECT_EQ(view.selectionService().start.row, 6);
    EXPECT_EQ(bar.geometry().top(), 8);
    EXPECT_FALSE(matchOnScreen().intersects(QRectF(bar.geometry())));
}

} // namespace
