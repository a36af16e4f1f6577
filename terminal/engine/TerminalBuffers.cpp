// Switching between the normal and alternate screens, and bringing the terminal back to its
// starting state.
#include "terminal/engine/Terminal.hpp"

#include <climits>

namespace corvix {

void Terminal::setup(bool isReset)
{
    cols = int(std::max<int64_t>(options.cols, MINIMUM_COLS));
    rows = int(std::max<int64_t>(options.rows, MINIMUM_ROWS));
    if (!isReset) {
        const int oldCols = normalBuffer_->cols();
        normalBuffer_->resize(cols, rows);
        altBuffer_->resize(cols, rows);
        // A terminal made wider than the buffers' first width gets its default stops to the last
        // column, as a resize gives them.
        normalBuffer_->setupTabStops(oldCols, tabStopWidth);
        altBuffer_->setupTabStops(oldCols, tabStopWidth);
    } else {
        // A full reset erases both screens and shows the normal one, as DEC terminals do: the
        // cursor starts at home on the fresh normal screen (not where the alternate one left it),
        // and the next program to enter the alternate screen finds it blank.
        altBuffer_->clear();
        resetNormalBuffer();
        dropSelectionsOverRows(0, INT_MAX);
        buffer_ = normalBuffer_.get();
    }

    cursorHidden = false;
    applicationKeypad = false;
    applicationCursor = false;
    originMode = false;
    marginMode = normalBuffer_->marginMode = altBuffer_->marginMode = false;
    insertMode = normalBuffer_->insertMode = altBuffer_->insertMode = false;
    wraparound = normalBuffer_->wraparound = altBuffer_->wraparound = true;
    bracketedPasteMode = false;

    keyboardModeNormal = {};
    keyboardModeAlt = {};

    gCharsets = {};
    charset = gCharsets[0];
    gcharset = 0;
    curAttr = Attribute{};

    setMouseMode(MouseMode::off);
    mouseShiftCapture = false;

    buffer_->setScrollTop(0);
    buffer_->setScrollBottom(rows - 1);
    buffer_->setMarginLeft(0);
    buffer_->setMarginRight(cols - 1);

    cc.send8bit = false;
    conformance = TerminalConformance::vt500;
    allow80To132 = false;
    keepScreenOnColumnSwitch_ = false;
    xtermTitleSetUtf = xtermTitleSetHex = xtermTitleQueryUtf = xtermTitleQueryHex = false;
    hyperLinkTracking.reset();
    cursorBlink = false;
    hostCurrentDirectory.reset();
    lineFeedMode = options.convertEol;
    publishInputModes();
}

void Terminal::resetNormalBuffer()
{
    normalBuffer_ = makeNormalBuffer();
    normalBuffer_->setupTabStops(-1, tabStopWidth);
}

void Terminal::activateAltBuffer(std::optional<Attribute> fillAttr)
{
    if (isCurrentBufferAlternate()) return;
    altBuffer_->setY(normalBuffer_->y());
    altBuffer_->setCursorColumn(normalBuffer_->x(), normalBuffer_->wrapPending());
    if (altBuffer_->lines().count() == 0) altBuffer_->fillViewportRows(fillAttr.value_or(Attribute{}));
    buffer_ = altBuffer_.get();
    // A selection names rows of the buffer it was made on.
    dropSelectionsOverRows(0, INT_MAX);
    kittyImages_.clearKittyImages(*altBuffer_, true);
}

void Terminal::activateNormalBuffer(bool clearAlt)
{
    if (buffer_ == normalBuffer_.get()) return;
    normalBuffer_->setY(altBuffer_->y());
    normalBuffer_->setCursorColumn(altBuffer_->x(), altBuffer_->wrapPending());
    if (clearAlt) {
        kittyImages_.clearKittyImages(*altBuffer_, true);
        altBuffer_->clear();
    }
    buffer_ = normalBuffer_.get();
    dropSelectionsOverRows(0, INT_MAX);
}

void Terminal::resizeBuffers(int newColumns, int newRows)
{
    int d = normalBuffer_->savedY - normalBuffer_->y();
    normalBuffer_->resize(newColumns, newRows);
    normalBuffer_->savedY = normalBuffer_->y() + d;
    altBuffer_->resize(newColumns, newRows);
}

void Terminal::resetToInitialState()
{
    assertLocked();
    currentBidiState = options.initialBidiState;
    normalBuffer_->defaultBidiState = currentBidiState;
    altBuffer_->defaultBidiState = currentBidiState;
    applyCurrentBidiStateAtParagraphStart(allBidiStateProperties());
    updateFullScreen();

    bidiArrowKeySwap = options.initialBidiArrowKeySwap;
    savedBidiPrivateModes.clear();
    synchronizedOutput_.end();

    options.rows = rows;
    options.cols = cols;

    const bool wasAlternate = isCurrentBufferAlternate();
    bool hidden = cursorHidden;
    setup(true);
    kittyImages_.clearAllKittyImages();
    cursorHidden = hidden;

    updateRange(0);
    updateRange(rows - 1);
    // The host shows whichever screen is active; tell it, as leaving the alternate screen does.
    if (wasAlternate && tdel) tdel->bufferActivated(*this);
}

} // namespace corvix
