#pragma once

#include "terminal/control/TerminalControl.hpp"
#include "terminal/view/TerminalView.hpp"

#include <QPoint>
#include <QPointF>
#include <QPointer>

#include <optional>

class QLabel;
class QMouseEvent;
class QTimer;
class QWheelEvent;

namespace corvix {

// A Qt mouse event at `hit` as the control reads it, with the platform's double-click limits.
PointerEvent translatePointerEvent(PointerEvent::Kind kind, const QMouseEvent& event, const TerminalView::MouseHit& hit);

// The view's pointer: Qt's mouse and wheel events turned into the control's pointer events (which
// report to the program or select), auto-scroll at the edges while a drag selects, and links
// highlighted, previewed and opened under the pointer. It gets the left button's events only; the
// view passes the others on.
class TerminalMouseInput {
public:
    using MouseHit = TerminalView::MouseHit;

    TerminalMouseInput(TerminalView& view, TerminalControl& control);
    ~TerminalMouseInput();
    TerminalMouseInput(const TerminalMouseInput&) = delete;
    TerminalMouseInput& operator=(const TerminalMouseInput&) = delete;

    // A press of the left button; Qt's double-click event counts at least 2.
    void mousePress(const QMouseEvent& event, bool doubleClick);
    void mouseRelease(const QMouseEvent& event);
    void mouseDragged(const QMouseEvent& event);
    void mouseMoved(const QMouseEvent& event);
    // False when the event has nothing to scroll by: it goes on to the parent.
    bool wheel(const QWheelEvent& event);
    void leave();

    // The buffer cell (logical column) under a point of the view.
    MouseHit calculateMouseHit(QPointF at);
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
    PointerEvent translate(PointerEvent::Kind kind, const QMouseEvent& event);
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
