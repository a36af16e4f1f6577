#include "terminal/view/CaretView.hpp"

#include "terminal/render/DecorationShapes.hpp"
#include "terminal/render/PixelGrid.hpp"
#include "terminal/render/PowerlineRenderer.hpp"
#include "terminal/view/PainterRenderer.hpp"
#include "terminal/view/TerminalView.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace corvix {

namespace {

constexpr double kThinCaret = 2.0;

// The blink: out and back in 1.4 s, each half easing in, as a reversing 0.7 s fade does, shown
// in three steps of opacity: still a fade to the eye, yet a dashboard of blinking carets repaints
// only about four times a second. Each step costs the GUI thread two wakes (the step's timer,
// then the window system's answer before the caret's pixels are drawn again), and the steps are
// nearly all an idle dashboard spends.
constexpr double kHalfCycleMs = 700.0;
constexpr double kSteps = 3.0;

double blinkOpacity(double phaseMs)
{
    const double u = phaseMs / kHalfCycleMs;
    const double x = u <= 1.0 ? u : 2.0 - u;
    return std::round((1.0 - x * x) * kSteps) / kSteps;
}

// The phase (0 ... 2 x kHalfCycleMs, or past it into the next cycle) at which the step shown at
// `phaseMs` next changes: where the eased opacity crosses half a step.
double nextBlinkStepPhase(double phaseMs)
{
    const double u = phaseMs / kHalfCycleMs;
    const double step = blinkOpacity(phaseMs) * kSteps;
    if (u < 1.0 && step > 0.0) return kHalfCycleMs * std::sqrt(1.0 - (step - 0.5) / kSteps);
    if (step < kSteps) return kHalfCycleMs * (2.0 - std::sqrt(1.0 - (std::max(step, 0.0) + 0.5) / kSteps));
    return kHalfCycleMs * (2.0 + std::sqrt(1.0 - (kSteps - 0.5) / kSteps));
}

QPointer<CaretBlinkClock> sharedClock;

} // namespace

CaretView::CaretView(const QRect& frame, CursorStyle cursorStyle, TerminalView* terminal)
    : QWidget(terminal), terminal_(terminal), style_(cursorStyle)
{
    defaultCaretColor = palette().color(QPalette::Active, QPalette::Highlight);
    caretColor_ = defaultCaretColor;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(frame);
    update();
}

namespace {

// Whether `points` lies on a whole device pixel.
bool onWholePixel(int points, double scale)
{
    const double pixels = points * scale;
    return std::abs(pixels - std::round(pixels)) < 1e-6;
}

} // namespace

void CaretView::placeOnCell(const QRect& cell, double scale)
{
    // A widget's edges are whole points, which at a fractional scale or cell width need not be
    // the cell's pixels: the widget reaches out to the nearest points on whole pixels around the
    // cell (so that what it copies from the view is not shifted by half a pixel).
    int left = int(std::floor(cell.left() / scale + 1e-9)), top = int(std::floor(cell.top() / scale + 1e-9));
    int right = int(std::ceil((cell.left() + cell.width()) / scale - 1e-9));
    int bottom = int(std::ceil((cell.top() + cell.height()) / scale - 1e-9));
    for (int i = 0; i < 4 && !onWholePixel(left, scale); i++) left--;
    for (int i = 0; i < 4 && !onWholePixel(top, scale); i++) top--;
    for (int i = 0; i < 4 && !onWholePixel(right, scale); i++) right++;
    for (int i = 0; i < 4 && !onWholePixel(bottom, scale); i++) bottom++;
    const QRect frame(left, top, right - left, bottom - top);
    const QRectF inside(cell.x() / scale - left, cell.y() / scale - top, cell.width() / scale, cell.height() / scale);
    if (frame == geometry() && inside == cellRect_) return;
    cellRect_ = inside;
    setGeometry(frame);
    update();
}

void CaretView::setStyle(CursorStyle style)
{
    style_ = style;
    update();
}

void CaretView::setCaretColor(const QColor& color)
{
    caretColor_ = color;
    update();
}

void CaretView::setCursorCell(const RenderCursor& cursor)
{
    // The same cell again (each frame of output places the caret) repaints nothing: a change
    // beneath it repaints the view there, and the caret with it.
    if (cursor_ == cursor) return;
    cursor_ = cursor;
    // The cell beneath may have changed with it, where the terminal view did not repaint.
    textChanges_++;
    update();
}

CaretView::~CaretView()
{
    // A caret outliving the application finds no clock and makes none.
    if (sharedClock) sharedClock->remove(this);
}

void CaretView::updateAnimation(bool blink)
{
    removeAnimations();
    if (blink) CaretBlinkClock::shared().add(this);
}

void CaretView::setBlinkOpacity(double opacity)
{
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void CaretView::removeAnimations()
{
    CaretBlinkClock::shared().remove(this);
    opacity_ = 1.0;
    update();
}

bool CaretView::isAnimating() const
{
    return CaretBlinkClock::shared().contains(this);
}

CaretBlinkClock& CaretBlinkClock::shared()
{
    // Owned by the application, so that its timer goes before the event loop does.
    if (!sharedClock) sharedClock = new CaretBlinkClock(QCoreApplication::instance());
    return *sharedClock;
}

CaretBlinkClock::CaretBlinkClock(QObject* parent) : QObject(parent), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    // A coarse timer may fire early, before the shade changes, and so wake twice per step.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &CaretBlinkClock::advance);
}

void CaretBlinkClock::add(CaretView* caret)
{
    if (!contains(caret)) carets_.push_back(caret);
    epoch_.start();
    opacity_ = 1.0;
    for (CaretView* c : carets_) c->setBlinkOpacity(opacity_);
    advance();
}

void CaretBlinkClock::remove(CaretView* caret)
{
    std::erase(carets_, caret);
    if (carets_.empty()) timer_->stop();
}

bool CaretBlinkClock::contains(const CaretView* caret) const
{
    return std::find(carets_.begin(), carets_.end(), caret) != carets_.end();
}

void CaretBlinkClock::advance()
{
    if (carets_.empty()) return;
    const double cycle = 2.0 * kHalfCycleMs;
    const double phase = std::fmod(double(epoch_.nsecsElapsed()) / 1e6, cycle);
    const double stepped = blinkOpacity(phase);
    if (stepped != opacity_) {
        opacity_ = stepped;
        for (CaretView* c : carets_) c->setBlinkOpacity(opacity_);
    }
    timer_->start(std::max(1, int(std::ceil(nextBlinkStepPhase(phase) - phase))));
}

void CaretView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!terminal_) return;
    const bool hasFocus = !tracksFocus || terminal_->hasFocus();
    const double scale = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * scale).toSize();
    // The cell as the terminal view draws it; kept until the view paints again or the caret
    // moves, so that the blink does not lay out the row at every step.
    const BeneathKey beneathKey{geometry(), scale, terminal_->paintCount(), textChanges_};
    if (beneath_.isNull() || beneathKey != beneathKey_) {
        // The builder's frame of this one cell, as the view's own paint draws it.
        // (The one the view's tick built serves until the next tick, unless this one is newer.)
        const bool prepared =
            beneathFrame_ && beneathFrame_->dirtyRect == geometry() && terminal_->framesAlike(*beneathFrame_);
        std::optional<RenderFrame> built;
        if (!prepared) {
            built = terminal_->frameNow(geometry());
            beneathFrame_.reset();
        }
        if (prepared || built) {
            beneath_ = QPixmap(pixels);
            beneath_.setDevicePixelRatio(scale);
            QPainter cell(&beneath_);
            cell.translate(-pos());
            PainterRenderer renderer(terminal_->terminalFonts());
            renderer.setPainter(&cell);
            renderer.render(prepared ? *beneathFrame_ : *built);
            beneathKey_ = beneathKey;
        } else {
            // The terminal is busy: the cell drawn last stays beneath until the next tick.
            terminal_->owePaint();
        }
    }
    const QColor textColor = this->textColor();
    const FaceKey faceKey{size(), cellRect(), scale, hasFocus, style_, caretColor_.rgba(), textColor.rgba(), textChanges_};
    if (face_.isNull() || faceKey != faceKey_) {
        face_ = QPixmap(pixels);
        face_.setDevicePixelRatio(scale);
        face_.fill(Qt::transparent);
        QPainter caret(&face_);
        drawCursor(caret, hasFocus);
        faceKey_ = faceKey;
    }
    painter.drawPixmap(0, 0, beneath_);
    painter.setOpacity(opacity_);
    painter.drawPixmap(0, 0, face_);
}

QColor CaretView::textColor() const
{
    // The frame chose it for the caret colour it was built with.
    return cursor_ ? cursor_->textColor : QColor();
}

void CaretView::drawCursor(QPainter& painter, bool hasFocus)
{
    if (!cursor_ || !terminal_) return;
    painter.save();
    // The cell's own pixels: the widget may reach past them.
    const double scale = painter.device()->devicePixelRatioF();
    const QRectF inside = cellRect();
    const int left = PixelGrid::edge(inside.left(), scale), top = PixelGrid::edge(inside.top(), scale);
    const QRect cell(left, top, PixelGrid::edge(inside.right(), scale) - left,
                     PixelGrid::edge(inside.bottom(), scale) - top);
    const QRectF bounds(cell.x() / scale, cell.y() / scale, cell.width() / scale, cell.height() / scale);
    painter.setClipRect(bounds);
    if (!hasFocus) {
        // The outline the GL cursor draws, on the cell's device pixels.
        for (const QRect& edge : DecorationShapes::hollowCursorEdges(cell, scale)) {
            if (edge.isEmpty()) continue;
            painter.fillRect(QRectF(edge.x() / scale, edge.y() / scale, edge.width() / scale, edge.height() / scale),
                             caretColor_);
        }
        painter.restore();
        return;
    }
    switch (style_) {
    case CursorStyle::blinkUnderline:
    case CursorStyle::steadyUnderline:
        painter.fillRect(QRectF(bounds.left(), bounds.bottom() - kThinCaret, bounds.width(), kThinCaret), caretColor_);
        painter.restore();
        return;
    case CursorStyle::blinkBar:
    case CursorStyle::steadyBar:
        painter.fillRect(QRectF(bounds.left(), bounds.top(), kThinCaret, bounds.height()), caretColor_);
        painter.restore();
        return;
    case CursorStyle::blinkBlock:
    case CursorStyle::steadyBlock:
        break;
    }
    painter.fillRect(bounds, caretColor_);

    const QColor textColor = this->textColor();
    if (cursor_->powerlineCodePoint) {
        PowerlineRenderer::draw(*cursor_->powerlineCodePoint, painter, bounds, {scale, scale}, textColor);
        painter.restore();
        return;
    }

    // The baseline sits on the pixel it has on the screen.
    const QFontMetricsF& metrics = terminal_->terminalFonts().faceMetrics(FontFace::normal);
    const double baseline = PixelGrid::baseline(cell.y() / scale, cell.height() / scale,
                                                std::ceil(metrics.descent() + metrics.leading()), scale);
    painter.setPen(textColor);
    // The row's own transform about the cell: twice as wide, and on a double-height line twice
    // as tall about the edge its half hangs from.
    if (cursor_->mode != BufferLine::RenderLineMode::single) {
        const bool doubledHeight = cursor_->mode != BufferLine::RenderLineMode::doubleWidth;
        const double pivot = cursor_->mode == BufferLine::RenderLineMode::doubledDown ? bounds.bottom() : bounds.top();
        painter.translate(bounds.left(), pivot);
        painter.scale(2, doubledHeight ? 2 : 1);
        painter.translate(-bounds.left(), -pivot);
    }
    QList<QPointF> positions;
    for (const PlacedGlyphs& part : cursor_->glyphs)
        drawPlacedGlyphs(painter, part, bounds.left(), 0, baseline, positions);
    painter.restore();
}

} // namespace corvix

#include "moc_CaretView.cpp"
