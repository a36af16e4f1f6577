#pragma once

#include "terminal/control/TerminalControl.hpp"
#include "terminal/view/TerminalView.hpp"

#include <QPoint>
#include <QPointF>
#include <QPointer>

#include <optional>

class QEvent;
class QLabel;
class QTimer;

namespace corvix {

// A pointer event of Qt's as the plain values it is handled from, taken as it came: the control's
// value (its point, time, modifiers, the platform's double-click limits and the pointer modes the
// program had published), the cell size of the frame the user saw, and a wheel's turn. Its cell is
// found in its turn (the terminal and the frame's layout say which), whenever that comes.
struct PointerInput {
    PointerEvent event;
    // None before the first frame: the fonts' cell size then.
    std::optional<QSizeF> seenCellSize;
    // A touchpad gives pixels; a wheel gives steps of 120.
    struct Wheel {
        QPoint pixels;
        QPoint angle;
    };
    std::optional<Wheel> wheel;
};

// The view's pointer: Qt's mouse and wheel events turned into the control's pointer events (which
// report to the program or select), auto-scroll at the edges while a drag selects, and links
// highlighted, previewed and opened under the pointer. It takes the left button's events only, and
// motion without a button; the view passes the others on.
class TerminalMouseInput {
public:
    using MouseHit = TerminalView::MouseHit;

    TerminalMouseInput(TerminalView& view, TerminalControl& control);
    ~TerminalMouseInput();
    TerminalMouseInput(const TerminalMouseInput&) = delete;
    TerminalMouseInput& operator=(const TerminalMouseInput&) = delete;

    // The event as the values `handle` takes, read now without the lock; none for an event this
    // part does not take.
    std::optional<PointerInput> take(const QEvent& event) const;
    // In the event's turn, the lock held. False when a wheel has nothing to scroll by: its event
    // goes on to the parent.
    bool handle(const PointerInput& input);
    void leave();

    // The buffer cell (logical column) under a point of the view, for cells of `cellSize` (by
    // default the fonts').
    MouseHit calculateMouseHit(QPointF at, std::optional<QSizeF> cellSize = std::nullopt);
    double scrollSensitivity() const { return scrollSensitivity_; }
    void setScrollSensitivity(double value);

    void updateHoverLink(Position at, std::optional<bool> commandOverride);
    void turnOffUrlPreview();
    // Ctrl went down or up; the hover links follow it.
    void modifierHoverChanged();
    bool hasTrackingInterest() const;
    void startTracking();
    void deregisterTrackingInterest();
    // The program changed what it wants reported: motion without a button is tracked for it.
    void mouseModeChanged();

private:
    void mouseRelease(const PointerEvent& pointer);
    void mouseDragged(const PointerEvent& pointer);
    void mouseMoved(const PointerEvent& pointer);
    bool wheel(const PointerInput::Wheel& turn, const PointerEvent& pointer);
    // Shows what the control did, and starts or stops the auto-scroll it asked for.
    void apply(const PointerOutcome& outcome);
    void startSelectionAutoScrollTimer();
    void stopSelectionAutoScroll();
    void scrollingTimerElapsed();
    // Shows a payload's URL in the preview label, made on first use.
    void previewUrl(const QString& payload);
    // The pointer's place in the view, when it is over the view (whatever widget lies on top).
    std::optional<QPoint> pointerInView() const;
    // With Ctrl just pressed: the preview and the hover link of the cell under the pointer.
    void hoverUnderPointer();
    // Drops the hover highlight, redrawing its rows.
    void dropLinkHighlight();
    void setLinkHighlight(std::optional<std::vector<LinkMatch::RowRange>> rows);
    void modifierLinksChanged();
    void setTracking(bool on);

    TerminalView& view_;
    TerminalControl& control_;
    // What the pointer is mapped through: the frame's bidi layout, its link highlight and the
    // modifier state it shows, and the cell size.
    FrameBuilder& frames_;
    FrameStyle& style_;
    const TerminalFonts& fonts_;
    // Rows per auto-scroll tick; negative scrolls up.
    int autoScrollDelta_ = 0;
    QTimer* selectionAutoScrollTimer_ = nullptr;
    std::optional<QPointF> lastSelectionDragPoint_;
    QPointer<QLabel> urlPreview_;
    // Precise (touchpad) scroll distance in pixels not yet turned into lines.
    double scrollAccumulator_ = 0;
    double scrollSensitivity_ = 1.0;
    // The Ctrl hover is on: the key handling clears `commandActive` before the hover hears of it.
    bool commandHoverShown_ = false;
};

} // namespace corvix
