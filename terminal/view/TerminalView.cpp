// Construction, stored properties, focus, the scroller, sizing and the renderer switch.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/CaretView.hpp"
#include "terminal/render/ColorConversion.hpp"
#include "terminal/view/CoreLogSink.hpp"
#include "terminal/view/FrameClock.hpp"
#include "terminal/view/PainterRenderer.hpp"
#include "terminal/view/TerminalDebugView.hpp"
#include "terminal/view/TerminalFinder.hpp"
#include "terminal/view/TerminalKeyboardInput.hpp"
#include "terminal/view/TerminalMouseInput.hpp"
#include "terminal/view/TerminalProgressBarView.hpp"
#include "terminal/view/TerminalViewDelegate.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>

Q_LOGGING_CATEGORY(lcTerminalView, "corvix.TerminalView")

namespace corvix {

namespace {

QFont systemMonospacedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

// ---- Host defaults ---------------------------------------------------------------------------

void TerminalViewDelegate::requestOpenLink(TerminalView&, const QString& link, const std::map<QString, QString>&)
{
    const QUrl url(link, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) QDesktopServices::openUrl(url);
}

void TerminalViewDelegate::bell(TerminalView&)
{
    QApplication::beep();
}

// ---- Construction -----------------------------------------------------------------------------

TerminalView::TerminalView(const QRect& frame, std::optional<QFont> font, QWidget* parent)
    : TerminalView(nullptr, [](const TerminalOptions& options) { return std::make_shared<TerminalSession>(options); },
                   frame, std::move(font), parent)
{
}

TerminalView::TerminalView(std::shared_ptr<TerminalSession> session, const QRect& frame, std::optional<QFont> font,
                           QWidget* parent)
    : TerminalView(std::move(session), nullptr, frame, std::move(font), parent)
{
}

TerminalView::TerminalView(std::shared_ptr<TerminalSession> existing, const SessionFactory& make, const QRect& frame,
                           std::optional<QFont> font, QWidget* parent)
    : QWidget(parent), uptimeNs(steadyNanoseconds), session_(std::move(existing)),
      fonts_(font.value_or(systemMonospacedFont())),
      renderer_(std::make_unique<PainterRenderer>(fonts_))
{
    // The core's diagnostics go to Qt's logging categories from the first view on.
    installCoreLogSink();
    QWidget::setFont(fonts().normal);
    setGeometry(frame);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    disableFullRedrawOnAnyChanges = true;
    frames_.pictures().pictureArrived = [this] { picturesArrived(); };


    setupScroller();
    // An attached terminal keeps its content and size (its size follows this view's first
    // resize, so a view made before its final frame resizes it once).
    setupOptions(make);
    setupProgressBar();
    setupFocusNotification();
    finder_->setupActions();
    constructed_ = true;
}

TerminalView::~TerminalView()
{
    // What waits in its session's order for this view finds it gone from here on.
    alive_.reset();
    disconnect(focusWindowObserver_);
    // The session goes on without this view; nothing of the view is reachable from it now.
    control_->detachFrontEnd(this);
}

void TerminalView::setupOptions(const SessionFactory& make)
{
    frames_.resetCaches();
    fonts_.measure(devicePixelRatioF());
    const bool attaching = session_ != nullptr;
    if (!session_) {
        const double width = std::max(0.0, double(this->width() - scrollerWidth()));
        const double height = this->height();
        TerminalOptions options = TerminalOptions::defaults();
        if (width != 0 || height != 0) {
            options.cols = int64_t(width / cellSize().width());
            options.rows = int64_t(height / cellSize().height());
        }
        session_ = make(options);
    }
    attachSession(attaching);
}

void TerminalView::attachSession(bool existing)
{
    // The session's parser may be at work already: what does not read the terminal is set up now,
    // the rest in order (now, or in turn once the parser lets go), so that a view made beside a
    // busy tile never waits for it. Until then the view hears none of the session's events.
    control_ = &TerminalControl::of(*session_);
    const QSizeF cell = cellSize();
    caretView = new CaretView(QRect(0, 0, int(std::ceil(cell.width())), int(std::ceil(cell.height()))),
                              TerminalOptions::defaults().cursorStyle, this);
    keyboardInput_ = std::make_unique<TerminalKeyboardInput>(*this, *control_);
    mouseInput_ = std::make_unique<TerminalMouseInput>(*this, *control_);
    finder_ = std::make_unique<TerminalFinder>(*this, *control_);
    frames_.attach(*session_);
    caretView->show();
    inOrder([this, existing] {
        control_->attachFrontEnd(this);
        // The engine reports its colours back through the colour callbacks, which set the native
        // colours; a program's own colours survive a new view.
        control_->reportColors();
        caretView->setStyle(control_->displayState().cursorStyle);
        // Pointer tracking follows the program's mouse mode.
        if (existing) mouseInput_->mouseModeChanged();
        update();
    });
}

void TerminalView::pushViewMetrics()
{
    SessionViewMetrics metrics;
    if (fonts_.cellDimension()) metrics.cellSize = cellSize();
    metrics.viewSize = QSizeF(size());
    metrics.devicePixelRatio = devicePixelRatioF();
    if (!(metrics == session_->viewMetrics())) session_->setViewMetrics(metrics);
    control_->setBidiLayout(frames_.style.bidiHostPolicy, fonts_.fonts().serial);
    control_->setMouseReporting(allowMouseReporting);
}

void TerminalView::setupProgressBar()
{
    progressBarView = new TerminalProgressBarView(this);
    progressBarView->raise();
    layoutChildren();
}

void TerminalView::setupFocusNotification()
{
    // Any window gaining or losing the focus restarts or steadies the caret, as the system's
    // main-window notifications do.
    focusWindowObserver_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // The focus counts only in the active window: the GL cursor follows it too.
        queueGpuDisplay();
        if (window) {
            applyBecomeMain();
        } else if (caretView) {
            caretView->removeAnimations();
            caretView->update();
        }
    });
}

void TerminalView::applyBecomeMain()
{
    if (!caretView) return;
    caretView->updateAnimation(cursorBlinks(caretView->style()));
    caretView->update();
}

void TerminalView::showCaretAgain()
{
    if (!caretView) return;
    caretView->show();
    applyBecomeMain();
    // A hidden cursor, or one scrolled out of view, stays hidden.
    updateCursorPosition();
}

// ---- Scroller ---------------------------------------------------------------------------------

void TerminalView::setupScroller()
{
    if (!scroller) {
        scroller = new QScrollBar(Qt::Vertical, this);
        scroller->setCursor(Qt::ArrowCursor);
        scroller->setRange(0, 1000);
        // The bar's events do not pass through the view: its action enters it.
        connect(scroller, &QScrollBar::actionTriggered, this, [this](int action) {
            inOrder([this, action] { scrollerActivated(action); });
        });
    }
    scroller->setPageStep(100); // knob proportion 0.1
    scroller->setEnabled(false);
    if (progressBarView) progressBarView->raise();
    layoutChildren();
}

int TerminalView::scrollerWidth() const
{
    if (scroller && scroller->isHidden()) return 0;
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller);
}

void TerminalView::setScrollerStyle(ScrollerStyle style)
{
    scrollerStyle_ = style;
    layoutChildren();
}

void TerminalView::refreshScroller()
{
    if (!scroller || !control_) return;
    const QSignalBlocker blocker(scroller);
    scroller->setEnabled(canScroll());
    // The scroll bar's page step stands for the knob proportion: value + page = range.
    const double thumb = scrollThumbsize();
    const int page = std::clamp(int(std::lround(thumb * 1000.0)), 1, 1000);
    scroller->setRange(0, 1000 - page);
    scroller->setPageStep(page);
    scroller->setValue(int(std::lround(scrollPosition() * (1000 - page))));
}

void TerminalView::scrollerActivated(int action)
{
    switch (action) {
    case QAbstractSlider::SliderPageStepSub:
        pageUp();
        refreshScroller();
        break;
    case QAbstractSlider::SliderMove: {
        const int range = scroller->maximum();
        scroll(range > 0 ? double(scroller->sliderPosition()) / range : 0.0);
        break;
    }
    case QAbstractSlider::SliderPageStepAdd:
        pageDown();
        refreshScroller();
        break;
    case QAbstractSlider::SliderSingleStepSub:
        std::puts("Scroller .decrementLine clicked");
        refreshScroller();
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        std::puts("Scroller .incrementLine clicked");
        refreshScroller();
        break;
    case QAbstractSlider::SliderNoAction:
        std::puts("Scroller .noPart clicked");
        break;
    default:
        std::puts("Scroller: New value introduced");
        refreshScroller();
        break;
    }
}

// Children follow the frame: the scroller along the right edge, the progress bar along the top.
void TerminalView::layoutChildren()
{
    if (scroller) {
        const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller);
        scroller->setGeometry(width() - w, 0, w, height());
    }
    if (progressBarView) progressBarView->setGeometry(0, 0, width(), 2);
    if (gpuView) gpuView->setGeometry(rect());
    if (finder_) finder_->layoutFindBar();
}

// ---- Properties -------------------------------------------------------------------------------

void TerminalView::markWholeScreenDirty()
{
    inOrder([this] { control_->redrawAll(); });
}

void TerminalView::setBidiHostPolicy(BidiHostPolicy value)
{
    frames_.style.bidiHostPolicy = value;
    inOrder([this, value] {
        control_->setBidiLayout(value, fonts_.fonts().serial);
        redrawWholeScreen();
        updateCursorPosition();
    });
}

void TerminalView::setCustomBlockGlyphs(bool value)
{
    frames_.style.customBlockGlyphs = value;
    redrawWholeScreen();
}

void TerminalView::setAntiAliasCustomBlockGlyphs(bool value)
{
    frames_.style.antiAliasCustomBlockGlyphs = value;
    redrawWholeScreen();
}

void TerminalView::setSelectedTextBackgroundColor(const QColor& color)
{
    frames_.style.selectionBackground = color;
    redrawWholeScreen();
}

void TerminalView::setSelectedTextForegroundColor(const QColor& color)
{
    frames_.style.selectionForeground = color;
    redrawWholeScreen();
}

void TerminalView::setLinkHighlightMode(LinkHighlightMode mode)
{
    frames_.style.linkHighlightMode = mode;
    frames_.style.linkHighlightRange.reset();
    inOrder([this] {
        if (mouseInput_->hasTrackingInterest()) {
            mouseInput_->startTracking();
        } else {
            mouseInput_->deregisterTrackingInterest();
        }
        redrawWholeScreen();
    });
}

bool TerminalView::hasFocus() const
{
    const QWidget* w = window();
    return _hasFocus && (!w || w == this || w->isActiveWindow());
}

void TerminalView::setHasFocus(bool value)
{
    _hasFocus = value;
    // A GL view draws the cursor itself: filled with the focus, hollow without.
    queueGpuDisplay();
    if (!caretView) return;
    caretView->focused = value;
    caretView->update();
}

void TerminalView::setGpuScaleFactorOverride(std::optional<double> value)
{
    const bool changed = value != gpuScaleFactorOverride_;
    gpuScaleFactorOverride_ = value;
    if (changed && useGpuRenderer && gpuView) inOrder([this] { pushGpuFrame(); });
}

QRect TerminalView::getOptimalFrameSize() const
{
    const QSizeF cell = cellSize();
    // A query answers now: while a parser holds the terminal, the grid this view fits it to.
    const auto held = session_->tryLock();
    const QSize grid = held.owns_lock() ? control_->gridSize() : fittingGrid(QSizeF(size()));
    return QRect(0, 0, int(cell.width() * grid.width()) + scrollerWidth(), int(cell.height() * grid.height()));
}

// ---- Focus ------------------------------------------------------------------------------------

void TerminalView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    inOrder([this] {
        setHasFocus(true);
        applyBecomeMain();
        control_->setFocus(true);
    });
}

void TerminalView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    inOrder([this] {
        if (caretView) caretView->removeAnimations();
        setHasFocus(false);
        control_->setFocus(false);
    });
}

// ---- Drawing and sizing -----------------------------------------------------------------------

void TerminalView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The new size is read in its turn: the last of several waiting is the one the terminal fits.
    inOrder([this] { resized(); });
}

void TerminalView::resized()
{
    layoutChildren();
    refreshScroller();
    // The find bar's match is found again in the lines as the new size lays them out.
    const std::optional<int> match = finder_ ? finder_->matchShown() : std::nullopt;
    if (control_) control_->selectNone();
    if (!fonts_.cellDimension()) return;
    processSizeChange(QSizeF(size()));
    if (match) finder_->showMatchAgain(*match);
    redrawView();
    updateCursorPosition();
}

void TerminalView::changeEvent(QEvent* event)
{
    // The font is the widget's own: setting it rebuilds the faces and fits the terminal again.
    if (event->type() == QEvent::FontChange && constructed_) {
        inOrder([this] {
            fonts_.setBase(QWidget::font());
            resetFont();
            control_->selectNone();
        });
    }
    QWidget::changeEvent(event);
}

bool TerminalView::inOrder(std::function<void()> work, TerminalSession::Turn turn)
{
    return session_->inOrder(
        [this, alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
            if (alive.expired()) return;
            // The session hears of a new size, scale or window before the work reads the terminal.
            if (control_) pushViewMetrics();
            work();
        },
        turn);
}

bool TerminalView::event(QEvent* event)
{
    // A pointer event goes the session's ordered way as the plain values it is read with, taken
    // now: handled now, or in its turn after what the user did before it, the view showing what it
    // last had meanwhile. The widget's own events (size, focus, font, leaving, a new window) do
    // Qt's part now, and put what they ask of the terminal in order themselves.
    const std::optional<PointerInput> input = mouseInput_ && isEnabled() ? mouseInput_->take(*event) : std::nullopt;
    if (!input) return handleEvent(event);
    auto handled = std::make_shared<bool>(true);
    const bool now = inOrder([this, handled, input = *input] { *handled = mouseInput_->handle(input); });
    // A wheel with nothing to scroll by goes on to the parent, when that is known now.
    event->setAccepted(!now || *handled);
    return true;
}

bool TerminalView::handleEvent(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A view taken out of its window (handed back by its host, or on its way to another) is a
    // hidden window of its own with nothing to draw on: it is bound again when it lands in
    // another window, not here, where a new renderer would build its atlases for nothing (at
    // quit, one per tile). The new window's frame reads the terminal: in order.
    if (event->type() == QEvent::ParentChange && useGpuRenderer && gpuView) {
        inOrder([this] {
            if (!useGpuRenderer || !gpuView || !parentWidget()) return;
            QWidget* w = window();
            if (w != gpuBoundWindow) rebindGpuRendererToWindow(w);
        });
    }
    return handled;
}

// ---- GPU renderer switch ----------------------------------------------------------------------

bool TerminalView::gpuLiveResizeThrottleEnabled()
{
    static const bool enabled = [] {
        const char* value = std::getenv("CORVIX_METAL_LIVE_RESIZE_THROTTLE");
        if (!value) return true;
        return !(std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0 || std::strcmp(value, "FALSE") == 0);
    }();
    return enabled;
}

namespace {

// The first GL widget in a window not prepared for GL (prepareGpuWindow) makes Qt create the native
// window again for GL composition, which loses the window's activation and the keyboard focus:
// both are given back when this goes, so typing goes on where it was.
class KeptWindowFocus {
public:
    explicit KeptWindowFocus(QWidget& widget)
        : top(widget.window()), wasActive(top->isActiveWindow()), nativeWindow(top->internalWinId()),
          focused(top->focusWidget())
    {
    }
    ~KeptWindowFocus()
    {
        if (!top) return;
        if (wasActive && top->internalWinId() != nativeWindow) top->activateWindow();
        if (focused && !focused->hasFocus()) focused->setFocus(Qt::OtherFocusReason);
    }
    KeptWindowFocus(const KeptWindowFocus&) = delete;
    KeptWindowFocus& operator=(const KeptWindowFocus&) = delete;

private:
    QPointer<QWidget> top;
    bool wasActive;
    WId nativeWindow;
    QPointer<QWidget> focused;
};

} // namespace

std::optional<GpuError> TerminalView::setUseGpu(bool enabled)
{
    if (enabled == useGpuRenderer) return std::nullopt;
    if (auto error = updateGpuRenderer(enabled)) return error;
    useGpuRenderer = enabled;
    return std::nullopt;
}

std::optional<GpuError> TerminalView::updateGpuRenderer(bool enabled)
{
    if (enabled) {
        if (gpuView) return std::nullopt;
        const KeptWindowFocus keptFocus(*this);
        GpuDeviceProbe probe = gpuDeviceProbe();
        if (!probe.device) return GpuError(GpuError::deviceUnavailable, probe.refusal);
        std::shared_ptr<GpuDevice> device = std::move(probe.device);
        std::unique_ptr<QWidget> view = device->makeView(this);
        auto made = makeGpuTerminalRenderer(*device, *view, fonts_);
        if (!made.renderer) return made.error.value_or(GpuError::deviceUnavailable);
        insertGpuView(view.get(), nullptr);
        gpuDevice_ = std::move(device);
        gpuView = view.release();
        gpuRenderer = std::move(made.renderer);
        gpuBoundWindow = window();
        layoutChildren();
        inOrder([this] { pushGpuFrame(); });
        return std::nullopt;
    }
    gpuRenderer.reset();
    delete gpuView;
    gpuView = nullptr;
    gpuDevice_.reset();
    gpuBoundWindow = nullptr;
    inOrder([this] { showCaretAgain(); });
    update();
    return std::nullopt;
}

void TerminalView::insertGpuView(QWidget* view, QWidget* replacing)
{
    view->setParent(this);
    // Pointer gestures stay the terminal view's own.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A GL frame's cost counts against the frame clock's budget as a painted one's does.
    if (auto* surface = dynamic_cast<GpuViewSurface*>(view))
        surface->frameCost = [](qint64 ns) { FrameClock::shared().addPaintCost(ns); };
    view->show();
    if (caretView) {
        view->stackUnder(caretView);
        // The renderer draws the cursor itself.
        caretView->removeAnimations();
        caretView->hide();
    } else if (replacing) {
        view->stackUnder(replacing);
        view->raise();
    } else {
        view->lower();
    }
    if (scroller) scroller->raise();
    // The progress strip runs along the whole top edge, over the scroller too.
    if (progressBarView) progressBarView->raise();
}

void TerminalView::rebindGpuRendererToWindow(QWidget* window)
{
    if (!useGpuRenderer || !gpuView) return;
    GpuDeviceProbe probe = gpuDevice_ ? GpuDeviceProbe{gpuDevice_, {}} : gpuDeviceProbe();
    if (!probe.device) {
        disableGpuRendererAfterRebindFailure(GpuError(GpuError::deviceUnavailable, probe.refusal));
        return;
    }
    std::shared_ptr<GpuDevice> device = std::move(probe.device);
    std::unique_ptr<QWidget> view = device->makeView(this);
    view->setGeometry(gpuView->geometry());
    auto made = makeGpuTerminalRenderer(*device, *view, fonts_);
    if (!made.renderer) {
        disableGpuRendererAfterRebindFailure(made.error.value_or(GpuError::deviceUnavailable));
        return;
    }
    insertGpuView(view.get(), gpuView);
    std::swap(gpuRenderer, made.renderer);
    // The new view shows the whole screen before the old one goes.
    pushGpuFrame();
    gpuRenderer->drawNow();
    made.renderer.reset();
    delete gpuView;
    gpuView = view.release();
    gpuDevice_ = std::move(device);
    gpuBoundWindow = window;
}

void TerminalView::disableGpuRendererAfterRebindFailure(GpuError error)
{
    qCCritical(lcTerminalView, "Corvix: GPU renderer rebind failed; falling back to CPU drawing: %s",
               describe(error).c_str());
    gpuRenderer.reset();
    delete gpuView;
    gpuView = nullptr;
    gpuDevice_.reset();
    gpuBoundWindow = nullptr;
    useGpuRenderer = false;
    showCaretAgain();
    update();
}

void TerminalView::drawGpuFrameNow()
{
    if (useGpuRenderer && gpuRenderer) gpuRenderer->drawNow();
}

} // namespace corvix

#include "moc_TerminalView.cpp"
