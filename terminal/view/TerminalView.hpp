#pragma once

#include "terminal/bidi/BidiRowLayout.hpp"
#include "terminal/control/TerminalControl.hpp"
#include "terminal/engine/Terminal.hpp"
#include "terminal/engine/KittyGraphics.hpp"
#include "terminal/graphics/KittyPlacementImage.hpp"
#include "terminal/selection/SearchOptions.hpp"
#include "terminal/session/TerminalSession.hpp"
#include "terminal/render/FrameBuilder.hpp"
#include "terminal/render/TerminalFonts.hpp"
#include "terminal/view/FrameClock.hpp"
#include "terminal/view/ShownFrame.hpp"
#include "terminal/view/TerminalDebugView.hpp"
#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class QLabel;
class QPainter;
class QScrollBar;
class QTimer;

namespace corvix {

class CaretView;
class PainterRenderer;
struct RenderFrame;
class TerminalFindBarView;
class TerminalFinder;
class TerminalKeyboardInput;
class TerminalMouseInput;
class TerminalProgressBarView;
class TerminalViewDelegate;

// Which links the view reports: none, OSC 8 links only, or links found in the text too.
enum class LinkReporting { none, explicit_, implicit };
// Overlay scrollers float over the content; legacy ones take their width from it.
enum class ScrollerStyle { legacy, overlay };

// The widget that shows one terminal session and drives it. The session owns the `Terminal`, the
// selection and search over it; the widget attaches to it, draws it and turns input into calls on
// it, and owns the caret, the scroller and the progress bar. The host hears from it through
// `TerminalViewDelegate`.
//
// Threads: the GUI thread's only. It is its control's front end: the session's events reach it
// there as one value (`showEvents`), the session's lock held; what the engine needs of the widget it
// reads from the metrics the view pushes into the session. The widget keeps no pointer to the
// terminal: input, scrolling, find and size go through the session's `TerminalControl`, called
// with the lock held; drawing reads the terminal through the frame builder. What the widget does
// with the terminal goes the session's one ordered way (`inOrder`: its events' work, pointer
// events as plain values, its children's signals, its shortcuts), in the order the user did it;
// the frame tick and the paint fallback take the lock within the one patience or draw nothing and
// come back.
// A key goes to the child at once unless the user's earlier work waits.
//
// Coordinates are Qt's: y grows downward and screen row 0 is at the top.
class TerminalView : public QWidget, public TerminalFrontEnd, public FrameClock::View {
    Q_OBJECT
public:
    // A view over a session of its own, with a terminal fitted to the frame. No font: the
    // system's monospaced font at its usual size.
    explicit TerminalView(const QRect& frame, std::optional<QFont> font = std::nullopt, QWidget* parent = nullptr);
    // A view attached to an existing session: the terminal keeps its content, modes and size
    // until the view is resized.
    TerminalView(std::shared_ptr<TerminalSession> session, const QRect& frame, std::optional<QFont> font = std::nullopt,
                 QWidget* parent = nullptr);
    ~TerminalView() override;

protected:
    using SessionFactory = std::function<std::shared_ptr<TerminalSession>(const TerminalOptions&)>;
    // Attaches to `existing`, or to the session `make` gives for a terminal fitted to the frame.
    TerminalView(std::shared_ptr<TerminalSession> existing, const SessionFactory& make, const QRect& frame,
                 std::optional<QFont> font, QWidget* parent);

public:
    // ---- Host and engine --------------------------------------------------------------------
    TerminalViewDelegate* terminalDelegate = nullptr;
    TerminalSession& session() { return *session_; }
    // The session's control: keys, text, scrolling as plain values.
    TerminalControl& control() { return *control_; }
    // The session's terminal: touched only with the session's lock held.
    Terminal& getTerminal() { return session_->terminal(); }
    // The pointer's part; the keyboard's hands it the Ctrl key for the hover links.
    TerminalMouseInput& mouseInput() { return *mouseInput_; }
    // The keyboard's part: typed, committed and pasted text, key-binding commands, marked text.
    TerminalKeyboardInput& keyboardInput() { return *keyboardInput_; }
    // Find, copy and paste: the find bar and the menu commands.
    TerminalFinder& finder() { return *finder_; }
    SelectionService& selectionService() { return session_->selection(); }
    SearchService& searchService() { return session_->search(); }
    CaretView* caret() const { return caretView; }
    QScrollBar* scrollBar() const { return scroller; }
    TerminalProgressBarView* progressBar() const { return progressBarView; }
    TerminalDebugView* debugView() const { return debug; }

    // ---- Fonts and cell metrics (TerminalFonts) ----------------------------------------------
    const FontSet& fonts() const { return fonts_.fonts(); }
    TerminalFonts& terminalFonts() { return fonts_; }
    // The cell size in device-independent pixels; set up at construction.
    QSizeF cellSize() const { return fonts_.cellSize(); }
    // Recomputes the cell size after a font or line-spacing change and fits the terminal to the view.
    void resetFont();
    // Back to the system's monospaced font. Only the faces change: call `resetFont` to re-measure.
    void resetFontSize();
    void setLineSpacing(double value);


    // ---- Geometry ---------------------------------------------------------------------------
    // Sets the terminal up again with the options for a view of the given size.
    void setupOptions(double width, double height);
    // Fits the terminal to a new frame size; true when its size changed.
    bool processSizeChange(QSizeF newSize);
    // Resizes the terminal to an explicit size, keeping its modes and colours. Not `resize`:
    // that name would hide QWidget's, and `resize(700, 500)` would mean cells.
    void resizeGrid(int cols, int rows);
    // The frame that holds the terminal's columns and rows exactly, scroller included.
    QRect getOptimalFrameSize() const;
    // The caret's frame, or an empty rectangle without a caret.
    QRect caretFrame() const;
    // The scroller's width: 0 while hidden.
    int scrollerWidth() const;

    // ---- Colours ----------------------------------------------------------------------------
    void installColors(const std::vector<Color>& colors);
    QColor nativeForegroundColor() const { return frames_.style.foreground; }
    void setNativeForegroundColor(const QColor& color);
    QColor nativeBackgroundColor() const { return frames_.style.background; }
    void setNativeBackgroundColor(const QColor& color);
    void configureNativeColors();

    // ---- Display properties -----------------------------------------------------------------
    void setBidiHostPolicy(BidiHostPolicy value);
    void setCustomBlockGlyphs(bool value);
    ScrollerStyle scrollerStyle() const { return scrollerStyle_; }
    void setLinkHighlightMode(LinkHighlightMode mode);
    // Marks every visible row dirty in the engine.
    void markWholeScreenDirty();

    LinkReporting linkReporting = LinkReporting::implicit;
    bool allowMouseReporting = true;
    bool notifyUpdateChanges = false;
    bool disableFullRedrawOnAnyChanges = false;

    // ---- Focus ------------------------------------------------------------------------------
    // Whether the view holds the keyboard focus in the active window.
    bool hasFocus() const;
    void setHasFocus(bool value);

    // ---- Selection --------------------------------------------------------------------------
    bool selectionActive() const;
    std::optional<std::string> getSelection();
    void selectAll();
    void selectNone();

    // ---- Inline images ----------------------------------------------------------------------
    bool insertImage(const QImage& image, ImageSizeRequest width, ImageSizeRequest height, bool preserveAspectRatio);

    // ---- Links ------------------------------------------------------------------------------
    struct LinkTarget {
        QString link;
        std::map<QString, QString> params;
        friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
    };
    // The OSC 8 payload of the cell at a buffer position (the right half of a wide character
    // carries the character's).
    std::optional<QString> payloadString(Position at);
    // An OSC 8 payload as its URI and the "key=value" parameters before it.
    static std::optional<LinkTarget> urlAndParamsFrom(const QString& payload);
    // The link a click at a buffer position opens, as the highlight mode accepts it.
    std::optional<LinkTarget> linkForClick(Position at, bool hasCommandModifier);
    // Marks the rows of the old and the new highlight dirty; the caller queues the redraw.
    void invalidateLinkHighlight(const std::optional<std::vector<LinkMatch::RowRange>>& oldRange,
                                 const std::optional<std::vector<LinkMatch::RowRange>>& newRange);

    // ---- Find, copy and paste ----------------------------------------------------------------
    // The standard find commands, by their tags.
    enum class FindAction { showFindInterface = 1, next = 2, previous = 3, setFindString = 7, hideFindInterface = 11,
                            selectAll = 12, replace = 13 };
    // The menu commands the view answers.
    enum class MenuAction { findPanel, textFinder, copy, paste, selectAll, other };
    void copy();
    void paste();

    // ---- The one way to the terminal --------------------------------------------------------
    // For what the view's events ask of the terminal (a pointer event as the values it came with),
    // the signals of its children, timers and shortcuts: `work` runs with the terminal's lock
    // held, in the order the user did things (the session's `inOrder`: now, or in turn once a busy
    // parser lets go); the session hears of a new size, scale or window first. True when it ran
    // now.
    bool inOrder(std::function<void()> work, TerminalSession::Turn turn = TerminalSession::Turn::user);
    // A short notice over the tile (a copy that could not be made, say), gone after a moment.
    void showNotice(const QString& text);
    // The notice shown now; empty without one.
    QString noticeShown() const;

    // ---- Drawing ----------------------------------------------------------------------------
    // What the renderers draw: the frame builder over this view's terminal, and where its rows go.
    // The builder comes with the caret's look and the focus as they are now.
    FrameBuilder& frameBuilder();
    FrameViewport frameViewport() const;
    // Draws the part `dirtyRect` of the view with `painter`.
    void drawTerminalContents(const QRect& dirtyRect, QPainter& painter);
    // How often the view has painted: the caret keeps the cell beneath it until this changes.
    quint64 paintCount() const { return paintCount_; }

    // ---- Feed and redraw --------------------------------------------------------------------
    void feed(std::span<const uint8_t> byteArray);
    void feed(std::string_view text);
    // Input on the user's behalf: stamped as user input, then handed to the host.
    void send(std::span<const uint8_t> data);
    void send(std::string_view txt);
    void queuePendingDisplay();
    // The frame clock's tick: what was queued for display is drawn, the scroll bar set once.
    // Draws what waits for the clock; false when the terminal was busy (past the clock's patience
    // when `mayWait` is set).
    bool frameTick(bool mayWait) override;
    // Its window's focus, whether or not the window is the active one (a virtual display without
    // a window manager activates none).
    bool hasKeyboard() const override;
    QWidget* paintedWindow() const override { return window(); }
    // Whether a frame built earlier (by a tick) draws as one built now would: the view's size,
    // scale and fonts unchanged since.
    bool framesAlike(const RenderFrame& frame) const
    {
        return frame.viewWidth == width() && frame.viewHeight == height() &&
               frame.devicePixelRatio == devicePixelRatioF() && frame.fontSerial == fonts_.fonts().serial;
    }
    // Where the GPU renderer's frames go: the view at the scale its records are built at.
    FrameViewport gpuFrameViewport() const;
    void displayImmediately();
    bool shouldDisplayImmediatelyAfterUserInput() const;
    void updateDisplay(bool notifyAccessibility);
    void updateCursorPosition();
    // The area to repaint for changed screen rows first..last.
    QRect dirtyRect(int first, int last) const;
    // How far (in points) the pixels drawn can move up for a screen that scrolled: 0 when its rows
    // are to be drawn instead (no scroll, the view scrolled back, not drawn yet or drawn at another
    // size, scale or font, or a move that does not put every row on its own device pixels).
    int paintedRowsShift(const FrameDamage& damage, const TerminalControl::DisplayState& shown) const;
    bool pendingDisplay() const { return pendingDisplay_; }
    // Monotonic nanoseconds; replaceable so tests can place events exactly.
    std::function<uint64_t()> uptimeNs;
    // The time of the last user input (0 = never).
    uint64_t lastUserInputUptimeNs() const { return lastUserInputUptimeNs_.load(); }

    // ---- Scrolling --------------------------------------------------------------------------
    // Answered now, from the last answer while a parser holds the terminal.
    double scrollPosition();
    double scrollThumbsize();
    bool canScroll();
    void scroll(double toPosition);
    void scrollTo(int row, bool notifyAccessibility);
    void scrollUp(int lines);
    void scrollDown(int lines);
    void pageUp();
    void pageDown();
    void changeScrollback(std::optional<int> scrollback);
    void scrollerActivated(int action);

    // ---- GPU renderer -----------------------------------------------------------------------
    // Switches between CPU drawing and the GPU renderer; an error leaves the drawing as it was.
    std::optional<GpuError> setUseGpu(bool enabled);
    bool isUsingGpuRenderer() const { return useGpuRenderer; }
    void drawGpuFrameNow();
    void setGpuScaleFactorOverride(std::optional<double> value);
    // Whether the GPU renderer coalesces redraws during a live resize.
    static bool gpuLiveResizeThrottleEnabled();
    // Where the GPU renderer's device comes from: the system's, unless a test puts its own here.
    std::function<GpuDeviceProbe()> gpuDeviceProbe = probeSystemGpuDevice;

    // ---- Mouse, selection gestures and hover links -------------------------------------------
    // Where a point of the view falls: `grid` is the buffer cell (scroll-back included).
    struct MouseHit {
        Position grid;
    };

protected:
    void leaveEvent(QEvent* event) override;

public:
    // ---- Output ------------------------------------------------------------------------------
    // Scrolls back to the cursor's row when it is outside the viewport.
    void ensureCaretIsVisible();
    void handleProgressReport(const ProgressReport& report);
    // How long a progress report stays without renewal, in seconds.
    double progressReportTimeout = 15.0;
    std::optional<uint8_t> lastProgressValue() const { return lastProgressValue_; }
    // The image redrawn into exactly `size`, centred and scaled by one factor to span the full
    // width or the full height.
    static QImage scale(const QImage& image, QSize size);

    // ---- Keyboard and text input ------------------------------------------------------------
    // A range of UTF-16 units in the input method's marked text.
    struct TextRange {
        static constexpr qsizetype kNotFound = -1;
        qsizetype location = kNotFound;
        qsizetype length = 0;
        friend bool operator==(const TextRange&, const TextRange&) = default;
    };
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The chord is a shortcut of this window's own, enabled or not.
    bool isApplicationShortcut(const QKeyEvent& event) const;

public:
    // ---- The session's events, from the control ------------------------------------------------
    void showEvents(const SessionEvents& events, const TerminalControl::DisplayState& display) override;
    void picturesArrived() override;
    std::optional<std::vector<uint8_t>> clipboardRead() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class TerminalDebugView;
    friend class CaretView;

    // The frame of `rect` built now, taking the session's lock: for a paint the tick's frame does
    // not cover (an expose, the caret's cell). None when a parser holds the lock past the
    // session's patience, or work waits for its turn: the view keeps what it shows, and draws
    // every row at the next tick.
    std::optional<RenderFrame> frameNow(const QRect& rect);
    // A paint found the terminal busy: every row, and the caret's cell, is drawn at the next tick.
    void owePaint();

    // The selection changed: the find actions follow, and it is drawn again.
    void selectionChanged();
    // Used within the widget alone.
    void setSelectedTextBackgroundColor(const QColor& color);
    void setSelectedTextForegroundColor(const QColor& color);
    void setAntiAliasCustomBlockGlyphs(bool value);
    void setScrollerStyle(ScrollerStyle style);
    void queueGpuDisplay();
    // The scroll bar follows the output at the next tick, once however many lines scrolled.
    void queueScrollerRefresh();
    // Hands the GPU renderer the visible frame, built against the rows it keeps.
    void pushGpuFrame();
    // The whole view drawn again: a GL frame now, or a paint queued for the CPU path.
    void redrawView();
    // Puts the scroller's state in line with the terminal.
    void refreshScroller();
    std::optional<double> gpuScaleFactorOverride() const { return gpuScaleFactorOverride_; }
    friend class TerminalKeyboardInput;
    friend class TerminalFinder;
    friend class TerminalMouseInput;

    bool handleEvent(QEvent* event);
    // The view's new size, in its turn: the children laid out, the terminal fitted to it.
    void resized();
    // What the control did with the user's input: the bytes go to the host as the user's, a moved
    // view is drawn again.
    void showInput(const InputOutcome& outcome);
    // The view moved (the user scrolled): drawn again, the host and the scroller told.
    void viewMoved(bool notifyAccessibility);
    // Ctrl went down or up: the hover links follow it.
    void modifiersChanged(bool control);
    // The terminal's size changed: the host hears of it, the scroller follows.
    void gridChanged();
    // What the control did with a pointer event: a selection redrawn, the input's effects shown.
    void showPointer(const PointerOutcome& outcome);
    // The hover highlight moved from `old`: the rows of both are drawn again.
    void linkHighlightChanged(const std::optional<std::vector<LinkMatch::RowRange>>& old);
    void redrawWholeScreen();
    void openLink(const LinkTarget& link);

    // Member names: those the view's parts and renderers know it by (`caretView`, `scroller`,
    // `_hasFocus`, ...) stay as they are; the rest end in an underscore.

    // Hands the session what the engine needs of this widget, when it changed; the lock held.
    void pushViewMetrics();
    // Makes the session's terminal fitted to the bounds, less the scroller.
    void setupOptions(const SessionFactory& make);
    // Takes the session's terminal and services and becomes the session's view; `existing`: a
    // session made before the view, whose program may have set modes already.
    void attachSession(bool existing);
    // The columns and rows a frame holds: the scroller's width (unless hidden) is not text.
    QSize fittingGrid(QSizeF frame) const;
    void setupScroller();
    void setupProgressBar();
    void setupFocusNotification();
    void layoutChildren();
    void showCaretAgain();
    void applyBecomeMain();
    // Records user input, brings the caret into view and hands the bytes to the host.
    void sendUserInput(std::span<const uint8_t> data);

    std::optional<GpuError> updateGpuRenderer(bool enabled);
    void insertGpuView(QWidget* view, QWidget* replacing);
    void rebindGpuRendererToWindow(QWidget* window);
    void disableGpuRendererAfterRebindFailure(GpuError error);

    // Held while the view lives: the work it queued in its session's order (`inOrder`, events
    // that found the terminal busy) runs only while it is.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The session shown, shared with its owner; the engine and services are the session's.
    std::shared_ptr<TerminalSession> session_;
    TerminalControl* control_ = nullptr;

    QPointer<TerminalDebugView> debug;
    // The notice shown over the tile, and what hides it.
    QPointer<QLabel> notice_;
    QTimer* noticeTimer_ = nullptr;

    // Redraw scheduling.
    bool pendingDisplay_ = false;
    bool pendingScrollerRefresh_ = false;
    // Pictures decoded off the GUI thread arrived: every shown row is drawn again at the next tick,
    // which has the terminal; the arrival itself never waits for it.
    bool picturesOwed_ = false;
    // A paint found the terminal busy and drew nothing: every row is drawn at the next tick.
    bool paintOwed_ = false;
    std::atomic<uint64_t> lastUserInputUptimeNs_{0};

    // GPU renderer.
    std::shared_ptr<GpuDevice> gpuDevice_;
    QWidget* gpuView = nullptr;
    std::unique_ptr<GpuTerminalRenderer> gpuRenderer;
    bool useGpuRenderer = false;
    QPointer<QWidget> gpuBoundWindow;
    bool pendingGpuDisplay = false;
    std::optional<double> gpuScaleFactorOverride_;

    // Fonts and metrics.
    TerminalFonts fonts_;
    // True once construction has built everything a font change touches.
    bool constructed_ = false;

    // Children.
    CaretView* caretView = nullptr;
    quint64 paintCount_ = 0;
    // The frame the clock's tick built under the terminal's lock for the rows it asked to paint:
    // paints draw it, until the next tick, without taking the lock (which a parser may hold).
    std::optional<RenderFrame> preparedFrame_;
    bool preparedFramePainted_ = false;
    // Done with the prepared frame: what of it was painted goes to the picture shown.
    void retirePreparedFrame();
    // What the view's pixels show: drawn again by a paint that finds the terminal busy.
    ShownFrame shown_{fonts_};
    // The cell size of the frame last drawn, none before the first: a pointer event is read with
    // the one the user saw as it came (a busy tile shows its last frame, in the old font, after a
    // font change).
    std::optional<QSizeF> shownCellSize_;
    // The size, scale and fonts of the view's last paint: the pixels it holds were drawn so.
    struct PaintedLook {
        QSize size;
        double scale = 1;
        uint64_t fontSerial = 0;
        friend bool operator==(const PaintedLook&, const PaintedLook&) = default;
    };
    std::optional<PaintedLook> paintedLook_;
    PaintedLook presentLook() const;
    TerminalProgressBarView* progressBarView = nullptr;
    QScrollBar* scroller = nullptr;
    QMetaObject::Connection focusWindowObserver_;

    // What frames are built from: colours, display options, the caret's look.
    FrameBuilder frames_{fonts_};
    // Cursor column, absolute row and visibility at the last GPU redraw request.
    struct RenderedCursor {
        int x = 0;
        int y = 0;
        bool hidden = false;
        friend bool operator==(const RenderedCursor&, const RenderedCursor&) = default;
    };
    std::optional<RenderedCursor> lastRenderedCursor_;
    // Set while the view hands a default colour to the engine, which reports it back.
    bool settingFg = false;
    bool settingBg = false;
    ScrollerStyle scrollerStyle_ = ScrollerStyle::overlay;
    bool _hasFocus = false;
    // Whether a selection was shown at the last change of it, for queries while the terminal is busy.
    bool selectionShown_ = false;
    // The scroll state last read, for queries while the terminal is busy.
    SessionScrollState lastScroll_;
    double lastThumb_ = 1.0;
    SessionScrollState shownScroll();

    // Input and find, each in a part of its own.
    std::unique_ptr<TerminalKeyboardInput> keyboardInput_;
    std::unique_ptr<TerminalMouseInput> mouseInput_;
    std::unique_ptr<TerminalFinder> finder_;

    // Drawing.
    std::unique_ptr<PainterRenderer> renderer_;
    // The caret's look and the focus, as frames show them.
    void updateFrameStyle();
    // Colours changed: attributes are worked out again and every row redrawn.
    void colorsChanged();

    // Progress reports.
    QTimer* progressReportTimer = nullptr;
    std::optional<uint8_t> lastProgressValue_;
    void clearProgressReport();
};

} // namespace corvix
