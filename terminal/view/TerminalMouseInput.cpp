// The pointer: mouse reports for the program, selection by clicks and drags with auto-scroll at
// the edges, the wheel, and links highlighted, previewed and opened under the pointer.
#include "terminal/view/TerminalMouseInput.hpp"

#include "terminal/view/TerminalViewDelegate.hpp"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace corvix {

namespace {

constexpr int kAutoScrollIntervalMs = 50;
constexpr double kMinimumScrollSensitivity = 0.05;

QFont tryUrlFont()
{
    for (const char* family : {"Optima", "Helvetica", "Helvetica Neue"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) return QFont(QString::fromLatin1(family), 12);
    }
    QFont font = QApplication::font();
    font.setPointSize(12);
    return font;
}

} // namespace

TerminalMouseInput::TerminalMouseInput(TerminalView& view, TerminalControl& control)
    : view_(view), control_(control), frames_(view.frameBuilder()), style_(frames_.style), fonts_(view.terminalFonts())
{
}

TerminalMouseInput::~TerminalMouseInput()
{
    // The timer calls this part; as the view's child it would outlive it by the widget's teardown.
    delete selectionAutoScrollTimer_;
}

// ---- Hit test -----------------------------------------------------------------------------------

TerminalMouseInput::MouseHit TerminalMouseInput::calculateMouseHit(QPointF at, std::optional<QSizeF> cellSize)
{
    Position cell = control_.shownCellAt(at, cellSize.value_or(view_.cellSize()));
    // On a reordered row the pointer is over a visual column; the buffer wants its logical one.
    if (const std::optional<BidiRowLayout> layout = frames_.bidiLayout(cell.row)) {
        if (cell.col < int(layout->visualToLogicalCol.size())) cell.col = layout->visualToLogicalCol[size_t(cell.col)];
    }
    return {cell};
}

// ---- Events as values ---------------------------------------------------------------------------

std::optional<PointerInput> TerminalMouseInput::take(const QEvent& event) const
{
    PointerInput input;
    PointerEvent& pointer = input.event;
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        if (static_cast<const QMouseEvent&>(event).button() != Qt::LeftButton) return std::nullopt;
        pointer.kind = event.type() == QEvent::MouseButtonRelease ? PointerEvent::Kind::release
                                                                  : PointerEvent::Kind::press;
        // Qt's double-click event: the press counts at least 2.
        pointer.doubleClick = event.type() == QEvent::MouseButtonDblClick;
        break;
    case QEvent::MouseMove: {
        const Qt::MouseButtons buttons = static_cast<const QMouseEvent&>(event).buttons();
        if (buttons.testFlag(Qt::LeftButton)) {
            pointer.kind = PointerEvent::Kind::drag;
        } else if (buttons == Qt::NoButton) {
            pointer.kind = PointerEvent::Kind::move;
        } else {
            return std::nullopt;
        }
        break;
    }
    case QEvent::Wheel: {
        const auto& wheel = static_cast<const QWheelEvent&>(event);
        pointer.kind = PointerEvent::Kind::move;
        input.wheel = PointerInput::Wheel{wheel.pixelDelta(), wheel.angleDelta()};
        break;
    }
    default: return std::nullopt;
    }
    // Only the left button's events are taken: the button is the protocol's 0.
    const auto& single = static_cast<const QSinglePointEvent&>(event);
    pointer.point = single.position();
    pointer.timestampMs = single.timestamp();
    const QStyleHints* hints = QGuiApplication::styleHints();
    pointer.doubleClickIntervalMs = hints->mouseDoubleClickInterval();
    pointer.doubleClickDistance = hints->mouseDoubleClickDistance();
    const Qt::KeyboardModifiers mods = single.modifiers();
    pointer.shift = mods.testFlag(Qt::ShiftModifier);
    pointer.alt = mods.testFlag(Qt::AltModifier);
    pointer.control = mods.testFlag(Qt::ControlModifier);
    // Reported (or selecting) in the modes the program had published as the user acted, on the
    // cells of the frame they saw.
    pointer.modes = control_.publishedPointerModes();
    input.seenCellSize = view_.shownCellSize_;
    return input;
}

bool TerminalMouseInput::handle(const PointerInput& input)
{
    PointerEvent pointer = input.event;
    pointer.cell = calculateMouseHit(pointer.point, input.seenCellSize).grid;
    if (input.wheel) return wheel(*input.wheel, pointer);
    switch (pointer.kind) {
    case PointerEvent::Kind::press: apply(control_.pointer(pointer)); break;
    case PointerEvent::Kind::release: mouseRelease(pointer); break;
    case PointerEvent::Kind::drag: mouseDragged(pointer); break;
    case PointerEvent::Kind::move: mouseMoved(pointer); break;
    }
    return true;
}

void TerminalMouseInput::apply(const PointerOutcome& outcome)
{
    if (outcome.autoScroll) {
        autoScrollDelta_ = *outcome.autoScroll;
        if (autoScrollDelta_ != 0) {
            startSelectionAutoScrollTimer();
        } else if (selectionAutoScrollTimer_) {
            selectionAutoScrollTimer_->stop();
        }
    }
    view_.showPointer(outcome);
}

// ---- Buttons ------------------------------------------------------------------------------------

void TerminalMouseInput::mouseRelease(const PointerEvent& pointer)
{
    stopSelectionAutoScroll();
    updateHoverLink(pointer.cell, style_.commandActive || pointer.control);
    // The button is up whether or not the release opens a link: the selection it made is made,
    // and a program that was told of the press is told of the release.
    apply(control_.pointer(pointer));
    if (auto link = view_.linkForClick(pointer.cell, pointer.control)) view_.openLink(*link);
}

// ---- Gestures -----------------------------------------------------------------------------------

void TerminalMouseInput::mouseDragged(const PointerEvent& pointer)
{
    const PointerOutcome outcome = control_.pointer(pointer);
    if (outcome.selecting) lastSelectionDragPoint_ = pointer.point;
    apply(outcome);
}

void TerminalMouseInput::mouseMoved(const PointerEvent& pointer)
{
    if (style_.commandActive) {
        if (auto payload = control_.linkPayloadAt(pointer.cell)) previewUrl(QString::fromStdString(*payload));
    }
    updateHoverLink(pointer.cell, std::nullopt);
    apply(control_.pointer(pointer));
}

void TerminalMouseInput::leave()
{
    // A widget raised over the view (a host's overlay while Ctrl is held) takes the pointer without
    // the pointer leaving: the hover stays, and the motion that widget hands on keeps it moving.
    if (pointerInView()) return;
    turnOffUrlPreview();
    const LinkHighlightMode mode = style_.linkHighlightMode;
    if (mode == LinkHighlightMode::hover || mode == LinkHighlightMode::hoverWithModifier) dropLinkHighlight();
}

// ---- Selection auto-scroll ----------------------------------------------------------------------

void TerminalMouseInput::startSelectionAutoScrollTimer()
{
    if (!selectionAutoScrollTimer_) {
        selectionAutoScrollTimer_ = new QTimer(&view_);
        selectionAutoScrollTimer_->setInterval(kAutoScrollIntervalMs);
        // The timer's ticks do not pass through the view's events: they enter it.
        QObject::connect(selectionAutoScrollTimer_, &QTimer::timeout, &view_,
                         [this] { view_.inOrder([this] { scrollingTimerElapsed(); }); });
    }
    if (!selectionAutoScrollTimer_->isActive()) selectionAutoScrollTimer_->start();
}

void TerminalMouseInput::stopSelectionAutoScroll()
{
    if (selectionAutoScrollTimer_) selectionAutoScrollTimer_->stop();
    autoScrollDelta_ = 0;
    lastSelectionDragPoint_.reset();
}

void TerminalMouseInput::scrollingTimerElapsed()
{
    if (autoScrollDelta_ == 0) return;
    PointerOutcome outcome;
    outcome.selecting = true;
    outcome.input.scrolled = autoScrollDelta_ < 0 ? control_.scrollUp(-autoScrollDelta_)
                                                  : control_.scrollDown(autoScrollDelta_);
    // The pointer stayed put while the text moved under it.
    if (lastSelectionDragPoint_) control_.extendSelection(calculateMouseHit(*lastSelectionDragPoint_).grid);
    apply(outcome);
}

// ---- Wheel --------------------------------------------------------------------------------------

void TerminalMouseInput::setScrollSensitivity(double value)
{
    scrollSensitivity_ = std::max(value, kMinimumScrollSensitivity);
}

bool TerminalMouseInput::wheel(const PointerInput::Wheel& turn, const PointerEvent& pointer)
{
    // A touchpad gives pixels; a wheel gives steps of 120, each the platform's number of lines.
    const bool precise = !turn.pixels.isNull();
    const double delta = precise ? turn.pixels.y() : turn.angle.y() / 120.0 * QApplication::wheelScrollLines();
    const double cellHeight = fonts_.cellSize().height();
    if (delta == 0 || cellHeight <= 0) return false;
    const double d = delta * scrollSensitivity_;
    int lines = 0;
    if (precise) {
        const double total = scrollAccumulator_ + d;
        lines = int(std::trunc(total / cellHeight));
        scrollAccumulator_ = total - lines * cellHeight;
        if (lines == 0) return true;
    } else {
        scrollAccumulator_ = 0;
        lines = int(std::round(d));
        // A step too small to round to a line still moves one.
        if (lines == 0) lines = d > 0 ? 1 : -1;
    }
    apply(control_.wheel(lines, pointer));
    return true;
}

// ---- Hover links and the URL preview -------------------------------------------------------------

void TerminalMouseInput::updateHoverLink(Position at, std::optional<bool> commandOverride)
{
    const LinkHighlightMode mode = style_.linkHighlightMode;
    const bool hoverMode = mode == LinkHighlightMode::hover || mode == LinkHighlightMode::hoverWithModifier;
    const bool command = commandOverride.value_or(style_.commandActive);
    std::optional<std::vector<LinkMatch::RowRange>> found;
    if (hoverMode && (mode == LinkHighlightMode::hover || command)) {
        if (std::optional<LinkMatch> match = control_.linkAt(at, true)) found = std::move(match->rowRanges);
    }
    if (found == style_.linkHighlightRange) return;
    setLinkHighlight(std::move(found));
}

void TerminalMouseInput::setLinkHighlight(std::optional<std::vector<LinkMatch::RowRange>> rows)
{
    const auto old = std::exchange(style_.linkHighlightRange, std::move(rows));
    view_.linkHighlightChanged(old);
}

void TerminalMouseInput::dropLinkHighlight()
{
    if (!style_.linkHighlightRange) return;
    setLinkHighlight(std::nullopt);
}

void TerminalMouseInput::previewUrl(const QString& payload)
{
    const std::optional<TerminalView::LinkTarget> target = TerminalView::urlAndParamsFrom(payload);
    if (!target) return;
    if (!urlPreview_) {
        urlPreview_ = new QLabel(&view_);
        urlPreview_->setObjectName(QStringLiteral("urlPreview"));
        // The text comes from the program: never read it as markup.
        urlPreview_->setTextFormat(Qt::PlainText);
        urlPreview_->setAttribute(Qt::WA_TransparentForMouseEvents);
        urlPreview_->setFont(tryUrlFont());
        // The terminal's colours, inverted.
        QPalette palette = urlPreview_->palette();
        palette.setColor(QPalette::Window, style_.foreground);
        palette.setColor(QPalette::WindowText, style_.background);
        urlPreview_->setPalette(palette);
        urlPreview_->setAutoFillBackground(true);
        urlPreview_->show();
    }
    urlPreview_->setText(target->link);
    urlPreview_->adjustSize();
    // The bottom-left corner, out of the way of the prompt at the top.
    urlPreview_->move(0, urlPreview_->parentWidget()->height() - urlPreview_->height());
    urlPreview_->raise();
}

void TerminalMouseInput::modifierHoverChanged()
{
    if (!style_.commandActive) {
        turnOffUrlPreview();
        return;
    }
    commandHoverShown_ = true;
    startTracking();
    hoverUnderPointer();
    if (style_.linkHighlightMode == LinkHighlightMode::alwaysWithModifier) modifierLinksChanged();
}

void TerminalMouseInput::modifierLinksChanged()
{
    // Every link on the screen shows or hides with the modifier.
    view_.redrawWholeScreen();
}

std::optional<QPoint> TerminalMouseInput::pointerInView() const
{
    const QPoint local = view_.mapFromGlobal(QCursor::pos());
    if (!view_.rect().contains(local)) return std::nullopt;
    return local;
}

void TerminalMouseInput::hoverUnderPointer()
{
    // A pointer elsewhere would otherwise pick the link of the nearest edge cell.
    const std::optional<QPoint> local = pointerInView();
    if (!local) return;
    const Position at = calculateMouseHit(*local).grid;
    if (auto payload = control_.linkPayloadAt(at)) previewUrl(QString::fromStdString(*payload));
    updateHoverLink(at, std::nullopt);
}

void TerminalMouseInput::turnOffUrlPreview()
{
    if (!style_.commandActive && !commandHoverShown_) return;
    style_.commandActive = false;
    commandHoverShown_ = false;
    deregisterTrackingInterest();
    delete urlPreview_;
    const LinkHighlightMode mode = style_.linkHighlightMode;
    if (mode == LinkHighlightMode::hoverWithModifier) {
        dropLinkHighlight();
    } else if (mode == LinkHighlightMode::alwaysWithModifier) {
        modifierLinksChanged();
    }
}

// ---- Pointer tracking ---------------------------------------------------------------------------
// Qt delivers motion without a button to a widget with mouse tracking on; nothing more is needed.

bool TerminalMouseInput::hasTrackingInterest() const
{
    return control_.reportsEveryMotion() || style_.commandActive || style_.linkHighlightMode == LinkHighlightMode::hover;
}

void TerminalMouseInput::startTracking()
{
    setTracking(true);
}

void TerminalMouseInput::deregisterTrackingInterest()
{
    if (!hasTrackingInterest()) setTracking(false);
}

void TerminalMouseInput::setTracking(bool on)
{
    view_.setMouseTracking(on);
}

void TerminalMouseInput::mouseModeChanged()
{
    if (control_.reportsEveryMotion()) {
        startTracking();
    } else {
        deregisterTrackingInterest();
    }
}

} // namespace corvix
