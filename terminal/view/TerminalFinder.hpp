#pragma once

#include "terminal/selection/SearchOptions.hpp"
#include "terminal/view/TerminalFindBarView.hpp"
#include "terminal/view/TerminalView.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QRect>
#include <QString>

#include <optional>
#include <string>
#include <utility>

class QAction;

namespace corvix {

// The view's find bar and search commands, and its copy, paste and select-all actions. Matches
// show as the selection.
class TerminalFinder {
    Q_DECLARE_TR_FUNCTIONS(TerminalFinder)

public:
    using FindAction = TerminalView::FindAction;
    using MenuAction = TerminalView::MenuAction;

    TerminalFinder(TerminalView& view, TerminalControl& control);
    ~TerminalFinder();
    TerminalFinder(const TerminalFinder&) = delete;
    TerminalFinder& operator=(const TerminalFinder&) = delete;

    // The view's shortcuts: Ctrl+Shift+C, V, A and F.
    void setupActions();

    void performFindPanelAction(int tag);
    void performTextFinderAction(int tag);
    bool validateUserInterfaceItem(MenuAction action, int tag);
    void copy();
    void paste();
    bool findNext(const QString& term, const SearchOptions& options, bool scrollToResult);
    bool findPrevious(const QString& term, const SearchOptions& options, bool scrollToResult);
    void clearSearch();
    std::pair<int, int> searchMatchSummary(const QString& term, const SearchOptions& options, int limit);
    TerminalFindBarView* findBar() const { return findBar_; }
    void showFindBar(bool prefillSelection);
    // Hides the bar and gives the keyboard back to the terminal.
    void closeFindBar();
    // Places the bar at the view's top right; the view calls it when its size changes.
    void layoutFindBar();
    // While the bar is open with a term, the match the selection shows, as the number of matches
    // after it: a resize ends the selection and lays the lines out anew, and `showMatchAgain`
    // finds the same match in the new layout.
    std::optional<int> matchShown();
    void showMatchAgain(int fromEnd);

private:
    // The bar's and the shortcuts' signals do not pass through the view's events: what each does
    // with the terminal goes the view's ordered way (TerminalView::inOrder).
    TerminalFindBarView* ensureFindBar();
    void performFind(bool next);
    void setFindPasteboardFromSelection();
    void handleFindBarSearchChanged(const QString& text);
    // Scrolls the match at `row` (buffer row, columns firstCol..lastCol) into sight, clear of the
    // find bar; where scrolling cannot, the bar moves to the bottom.
    void scrollToReveal(int row, int firstCol, int lastCol);
    QRect findBarPlace(bool atBottom) const;
    bool findBarCovers(const QRect& bar, int screenRow, int firstCol, int lastCol) const;
    bool find(const QString& term, const SearchOptions& options, bool scrollToResult, bool next);

    TerminalView& view_;
    TerminalControl& control_;
    QPointer<TerminalFindBarView> findBar_;
    // The last text typed into the bar, and its options.
    std::string findBarTerm_;
    SearchOptions findBarOptions_;
    // The bar sits at the bottom right while the top right would hide the current match.
    bool findBarAtBottom_ = false;
};

} // namespace corvix
