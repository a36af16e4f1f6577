// Font changes, the engine's set-up and size; the fonts and metrics themselves are TerminalFonts'.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/CaretView.hpp"
#include "terminal/view/TerminalViewDelegate.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>

#include <cmath>

namespace corvix {

// ---- Cell metrics -----------------------------------------------------------------------------

// The caret takes the new cell size where it stands and restarts its blinking.
static void refitCaret(CaretView& caret, QSizeF cell)
{
    caret.resize(int(std::ceil(cell.width())), int(std::ceil(cell.height())));
    caret.updateAnimation(cursorBlinks(caret.style()));
    caret.update();
}

void TerminalView::setLineSpacing(double value)
{
    fonts_.setLineSpacing(value);
    resetFont();
}

void TerminalView::resetFont()
{
    // Entered (now, or in turn while a parser holds the terminal): the terminal fits the new cells.
    inOrder([this] {
        frames_.resetCaches();
        fonts_.measure(devicePixelRatioF());
        pushViewMetrics();
        if (width() > 0 && height() > 0) {
            // The same rule as a frame change, so that the next resize does not disagree.
            const QSize grid = fittingGrid(QSizeF(size()));
            // Only the size changes: the running program keeps its modes, colours and cursor, as
            // with any other resize.
            control_->resize(grid.width(), grid.height());
            gridChanged();
        }
        if (caretView) refitCaret(*caretView, cellSize());
        // The GL path draws only when asked: nothing else comes until the program writes.
        redrawView();
    });
}

void TerminalView::resetFontSize()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Normal);
    fonts_.setBase(font);
    // What was derived from the old faces goes with them.
    frames_.resetCaches();
}

// ---- The engine's set-up and size -------------------------------------------------------------

void TerminalView::setupOptions(double width, double height)
{
    inOrder([this, width, height] {
        frames_.resetCaches();
        fonts_.measure(devicePixelRatioF());
        pushViewMetrics();
        const QSizeF cell = cellSize();
        // The engine reports the default colours back through the colour callbacks, which set the
        // native colours.
        std::optional<QSize> grid;
        if (width != 0 || height != 0) grid = QSize(int(width / cell.width()), int(height / cell.height()));
        control_->setUp(grid);
        refitCaret(*caretView, cell);
        redrawView();
    });
}

QSize TerminalView::fittingGrid(QSizeF frame) const
{
    const QSizeF cell = cellSize();
    const int rows = int(frame.height() / cell.height());
    const double width = std::max(0.0, frame.width() - scrollerWidth());
    const int cols = int(width / cell.width());
    // The engine never goes below its minimum size; comparing at that size keeps a tiny frame
    // from reporting a change on every step.
    return QSize(std::max(cols, Terminal::MINIMUM_COLS), std::max(rows, Terminal::MINIMUM_ROWS));
}

bool TerminalView::processSizeChange(QSizeF newSize)
{
    if (newSize.width() == 0 && newSize.height() == 0) return false;
    const QSize grid = fittingGrid(newSize);
    const int cols = grid.width();
    const int rows = grid.height();
    if (!control_->fit(cols, rows)) return false;
    if (terminalDelegate) terminalDelegate->sizeChanged(*this, cols, rows);
    refreshScroller();
    return true;
}

void TerminalView::resizeGrid(int cols, int rows)
{
    inOrder([this, cols, rows] {
        control_->resize(cols, rows);
        gridChanged();
    });
}

QRect TerminalView::caretFrame() const
{
    return caretView ? caretView->geometry() : QRect();
}

// ---- Faces and glyphs ------------------------------------------------------------------------

// ---- Selection accessors ----------------------------------------------------------------------

bool TerminalView::selectionActive() const
{
    if (!control_) return false;
    // A query answers now: while a parser holds the terminal, from the selection last shown.
    const auto held = session_->tryLock();
    return held.owns_lock() ? control_->selectionActive() : selectionShown_;
}

std::optional<std::string> TerminalView::getSelection()
{
    // A query answers now: none while a parser holds the terminal.
    const auto held = session_->tryLock();
    if (!held.owns_lock() || !control_->selectionActive()) return std::nullopt;
    return control_->selectedText();
}

void TerminalView::selectAll()
{
    inOrder([this] { control_->selectAll(); });
}

void TerminalView::selectNone()
{
    inOrder([this] { control_->selectNone(); });
}

} // namespace corvix
