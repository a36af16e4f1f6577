// The find bar, search commands, and copy and paste.
#include "terminal/view/TerminalFinder.hpp"
#include "terminal/view/TerminalKeyboardInput.hpp"

#include "terminal/view/TerminalFindBarView.hpp"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>

namespace corvix {

TerminalFinder::TerminalFinder(TerminalView& view, TerminalControl& control) : view_(view), control_(control) {}

TerminalFinder::~TerminalFinder()
{
    // The bar calls this part; as the view's child it would outlive it by the widget's teardown.
    delete findBar_.data();
}

// Shortcuts are Ctrl+Shift+key so that Ctrl+key still reaches the program in the terminal.
void TerminalFinder::setupActions()
{
    auto add = [this](const QKeySequence& keys, auto slot) {
        auto* action = new QAction(&view_);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // A shortcut reaches the action, not the view: what it does with the terminal goes the
        // view's ordered way, what is the window's alone happens now.
        QObject::connect(action, &QAction::triggered, &view_, slot);
        view_.addAction(action);
        return action;
    };
    // Through the view's members, as the menu commands go.
    TerminalView* view = &view_;
    // Enabled whatever is selected: the chord copies what is selected in its turn, or says there
    // is nothing to copy, and never reaches the program as Ctrl+C.
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [view] { view->copy(); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), [view] { view->paste(); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), [view] { view->selectAll(); });
    // The bar opens and takes the keyboard at once; its search goes in turn.
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
        [view] { view->finder().performFindPanelAction(int(FindAction::showFindInterface)); });
}

// ---- Menu commands ----------------------------------------------------------------------------

void TerminalFinder::performFindPanelAction(int tag)
{
    // The bar is the window's: it opens now. What reads the terminal goes in turn.
    switch (FindAction(tag)) {
    case FindAction::showFindInterface: showFindBar(true); break;
    case FindAction::next: view_.inOrder([this] { performFind(true); }); break;
    case FindAction::previous: view_.inOrder([this] { performFind(false); }); break;
    case FindAction::setFindString:
        view_.inOrder([this] { setFindPasteboardFromSelection(); });
        showFindBar(true);
        break;
    default: break;
    }
}

void TerminalFinder::performTextFinderAction(int tag)
{
    if (FindAction(tag) == FindAction::hideFindInterface) {
        closeFindBar();
        return;
    }
    performFindPanelAction(tag);
}

bool TerminalFinder::validateUserInterfaceItem(MenuAction action, int tag)
{
    const bool selected = view_.selectionActive();
    switch (action) {
    case MenuAction::findPanel:
        return tag == 1 || tag == 2 || tag == 3 || (tag == 7 && selected);
    case MenuAction::textFinder:
        return tag == 1 || tag == 2 || tag == 3 || tag == 11 || tag == 12 || tag == 13 || (tag == 7 && selected);
    case MenuAction::paste:
    case MenuAction::selectAll: return true;
    case MenuAction::copy: return selected;
    case MenuAction::other: break;
    }
    std::puts("Validating User Interface Item: other");
    return false;
}

void TerminalFinder::copy()
{
    // In its turn (after a select-all asked before it, say): what the user highlighted, even where
    // output has moved or ended the highlight since. The clipboard is never replaced by an empty
    // text; the notice says what the tile shows: no highlight, or one of blank cells.
    view_.inOrder([this] {
        const std::string text = control_.textToCopy();
        if (text.empty()) {
            view_.showNotice(control_.selectionActive() ? tr("選択範囲に文字がありません")
                                                        : tr("コピーする範囲が選択されていません"));
            return;
        }
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    });
}

void TerminalFinder::paste()
{
    view_.keyboardInput().pasteClipboard();
}

// ---- The find bar -----------------------------------------------------------------------------

TerminalFindBarView* TerminalFinder::ensureFindBar()
{
    if (findBar_) return findBar_;
    findBar_ = new TerminalFindBarView(&view_);
    findBar_->hide();
    // The bar goes with this part (see the destructor), so its callbacks may hold it.
    // The bar's own events do not pass through the view: each enters it.
    findBar_->onSearchChanged = [this](const QString& text) {
        findBarTerm_ = text.toStdString();
        view_.inOrder([this, text] { handleFindBarSearchChanged(text); });
    };
    findBar_->onFindNext = [this] { view_.inOrder([this] { performFind(true); }); };
    findBar_->onFindPrevious = [this] { view_.inOrder([this] { performFind(false); }); };
    findBar_->onClose = [this] { closeFindBar(); };
    // A key that still reaches the closed bar's field (an input method delivering late) is the
    // terminal's.
    findBar_->onInputAfterClose = [this](QEvent* event) { QCoreApplication::sendEvent(&view_, event); };
    findBar_->onOptionsChanged = [this](SearchOptions options) {
        view_.inOrder([this, options] {
            findBarOptions_ = options;
            if (!findBarTerm_.empty()) findNext(QString::fromStdString(findBarTerm_), options, true);
        });
    };
    layoutFindBar();
    return findBar_;
}

void TerminalFinder::closeFindBar()
{
    // The keyboard goes back to the terminal before the bar hides: hiding the field that has the
    // focus would first pass it on to the next widget of the window (a neighbouring tile's
    // terminal), which a key typed at once could reach.
    view_.setFocus();
    if (findBar_) findBar_->hide();
}

void TerminalFinder::layoutFindBar()
{
    if (!findBar_) return;
    findBar_->setGeometry(findBarPlace(findBarAtBottom_));
}

std::optional<int> TerminalFinder::matchShown()
{
    if (!findBar_ || findBar_->isHidden() || findBarTerm_.empty()) return std::nullopt;
    return control_.selectedMatchFromEnd(findBarTerm_, findBarOptions_);
}

void TerminalFinder::showMatchAgain(int fromEnd)
{
    // In sight and clear of the bar, which the new width may have made taller, as a find shows it.
    if (const auto match = control_.selectMatchFromEnd(findBarTerm_, findBarOptions_, fromEnd))
        scrollToReveal(match->row, match->firstCol, match->lastCol);
}

QRect TerminalFinder::findBarPlace(bool atBottom) const
{
    // Top right, 8 points in, at most 520 wide and never past the left edge; at the bottom right
    // while the top place would hide the current match.
    const int width = view_.width();
    const QSize size = findBar_->fitToWidth(std::min(520, std::max(width - 16, 0)));
    const int top = atBottom ? std::max(view_.height() - 8 - size.height(), 8) : 8;
    return {width - 8 - size.width(), top, size.width(), size.height()};
}

bool TerminalFinder::findBarCovers(const QRect& bar, int screenRow, int firstCol, int lastCol) const
{
    const QSizeF cell = view_.cellSize();
    const QRectF cells(firstCol * cell.width(), screenRow * cell.height(), (lastCol - firstCol + 1) * cell.width(),
                       cell.height());
    return cells.intersects(QRectF(bar));
}

void TerminalFinder::showFindBar(bool prefillSelection)
{
    TerminalFindBarView* bar = ensureFindBar();
    findBarAtBottom_ = false;
    bar->show();
    bar->raise();
    layoutFindBar();
    // The bar takes the keyboard now, busy terminal or not: what is typed next is the search's.
    bar->searchField->setFocus();
    // Typing replaces the last search rather than adding to it.
    bar->searchField->selectAll();
    // Filled from the selection in turn; typed into meanwhile, the bar keeps what was typed.
    const QString fieldBefore = bar->searchField->text();
    view_.inOrder([this, prefillSelection, fieldBefore] {
        if (!findBar_ || findBar_->searchField->text() != fieldBefore) return;
        QString text;
        if (prefillSelection && control_.selectionActive()) text = QString::fromStdString(control_.selectedText());
        if (text.isEmpty()) text = findPasteboardString();
        if (text.isEmpty()) return;
        // Setting the field reports the change itself; the search runs once.
        const QSignalBlocker blocker(findBar_->searchField);
        findBar_->searchField->setText(text);
        findBar_->searchField->selectAll();
        handleFindBarSearchChanged(text);
    });
}

void TerminalFinder::handleFindBarSearchChanged(const QString& text)
{
    findBarTerm_ = text.toStdString();
    if (text.isEmpty()) {
        clearSearch();
        return;
    }
    setFindPasteboardString(text);
    findNext(text, findBarOptions_, true);
}

void TerminalFinder::performFind(bool next)
{
    QString term;
    if (findBar_ && findBar_->isVisible()) {
        term = findBar_->searchField->text();
    } else {
        term = findPasteboardString();
    }
    if (term.isEmpty()) return;
    setFindPasteboardString(term);
    const SearchOptions options = findBar_ ? findBar_->options() : SearchOptions{};
    if (next) {
        findNext(term, options, true);
    } else {
        findPrevious(term, options, true);
    }
}

void TerminalFinder::setFindPasteboardFromSelection()
{
    if (!control_.selectionActive()) return;
    const std::string text = control_.selectedText();
    if (!text.empty()) setFindPasteboardString(QString::fromStdString(text));
}

// ---- Searching --------------------------------------------------------------------------------

bool TerminalFinder::findNext(const QString& term, const SearchOptions& options, bool scrollToResult)
{
    return find(term, options, scrollToResult, true);
}

bool TerminalFinder::findPrevious(const QString& term, const SearchOptions& options, bool scrollToResult)
{
    return find(term, options, scrollToResult, false);
}

bool TerminalFinder::find(const QString& term, const SearchOptions& options, bool scrollToResult, bool next)
{
    const std::optional<TerminalControl::Match> match = control_.find(term.toStdString(), options, next);
    if (!match) return false;
    if (scrollToResult) scrollToReveal(match->row, match->firstCol, match->lastCol);
    return true;
}

void TerminalFinder::clearSearch()
{
    control_.clearSearch();
}

std::pair<int, int> TerminalFinder::searchMatchSummary(const QString& term, const SearchOptions& options, int limit)
{
    return control_.searchMatchSummary(term.toStdString(), options, limit);
}

void TerminalFinder::scrollToReveal(int row, int firstCol, int lastCol)
{
    const bool barShown = findBar_ && findBar_->isVisible();
    const QRect topPlace = barShown ? findBarPlace(false) : QRect();
    const auto hiddenAtTop = [&](int screenRow) {
        return barShown && findBarCovers(topPlace, screenRow, firstCol, lastCol);
    };
    if (control_.revealRow(row, hiddenAtTop)) view_.viewMoved(true);
    if (!barShown) return;
    // A match the view cannot scroll down from under the bar (the buffer's first rows, the
    // alternate screen) is shown by moving the bar to the bottom instead.
    const bool atBottom = hiddenAtTop(row - control_.scrollState().topVisibleRow);
    if (atBottom == findBarAtBottom_) return;
    findBarAtBottom_ = atBottom;
    layoutFindBar();
}

} // namespace corvix
