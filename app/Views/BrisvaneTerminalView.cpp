/*
 * Extends the local process terminal view with the app's behavior: a scroll bar colored from the
 * terminal's colors, scrolling to the bottom on new output unless the user has scrolled recently,
 * and opening clicked links as URLs or local paths. The scroll policy needs the time of the last
 * user wheel turn. An application-wide event filter records it while the view is shown and is
 * removed when the view is hidden or destroyed. showEvents ties these together: it decides on
 * sticking to the bottom from the scroll state before the output, lets the base class draw, then
 * recolors the scroller if either terminal color changed.
 */
#include "app/Views/BrisvaneTerminalView.hpp"

#include "app/Services/sessions/ShellCwdReader.hpp"
#include "app/Services/tiles/TerminalLinkNormalizer.hpp"
#include "app/Services/tiles/TerminalScrollStickPolicy.hpp"
#include "app/Views/DashboardStyle.hpp"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace brisvane {

namespace {
Q_LOGGING_CATEGORY(lcBrisvaneTerminalView, "brisvane.BrisvaneTerminalView")
} // namespace

BrisvaneTerminalView::BrisvaneTerminalView(const QRect& frame, QWidget* parent)
    : LocalProcessTerminalView(frame, parent)
{
    // Both constructors color the scroller once; later color changes come through showEvents.
    colorScroller();
}

BrisvaneTerminalView::BrisvaneTerminalView(std::shared_ptr<corvix::LocalProcessSession> session, const QRect& frame,
                                           std::optional<QFont> font, QWidget* parent)
    : LocalProcessTerminalView(std::move(session), frame, std::move(font), parent)
{
    colorScroller();
}

QFont BrisvaneTerminalView::terminalFont(double pointSize)
{
    // The system's fixed-width font at normal weight, sized in points.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Normal);
    font.setPointSizeF(pointSize);
    return font;
}

void BrisvaneTerminalView::applyFontSize(double pointSize)
{
    // An unchanged size, compared exactly as a double, returns early and skips the rebuild.
    if (fonts().normal.pointSizeF() == pointSize) return;
    // Setting the widget's font rebuilds the faces and fits the terminal to the view again.
    setFont(terminalFont(pointSize));
}

void BrisvaneTerminalView::colorScroller()
{
    QScrollBar* scroller = scrollBar();
    // Without a scroll bar there is nothing to color.
    if (!scroller) return;
    const QColor background = nativeBackgroundColor();
    const QColor foreground = nativeForegroundColor();
    constexpr double kHandleShare = 0.4; // of the foreground
    // Each channel is 40% foreground and 60% background, rounded: a white foreground of 255 over a
    // black background of 0 gives round(102.0) = 102 per channel, a dark grey handle.
    const auto mix = [&](int fg, int bg) { return int(std::lround(fg * kHandleShare + bg * (1 - kHandleShare))); };
    const QColor handle(mix(foreground.red(), background.red()), mix(foreground.green(), background.green()),
                        mix(foreground.blue(), background.blue()));
    scroller->setStyleSheet(DashboardStyle::scrollBarStyleSheet(background, handle));
}

BrisvaneTerminalView::~BrisvaneTerminalView()
{
    // Before any part of the view goes: the session's events go to the front end attached.
    control().detachFrontEnd(this);
    removeScrollWheelMonitor();
}

void BrisvaneTerminalView::showEvents(const corvix::SessionEvents& events,
                                const corvix::TerminalControl::DisplayState& display)
{
    // Uses the scroll state from before the output, since the output itself may already have moved
    // the view.
    if (events.outputArrived) stickToBottom(*events.beforeOutput);
    LocalProcessTerminalView::showEvents(events, display);
    if (events.foreground || events.background) colorScroller();
}

void BrisvaneTerminalView::stickToBottom(const corvix::SessionScrollState& before)
{
    TerminalScrollStickPolicy::ViewState view;
    view.scrollPosition = before.scrollPosition;
    view.topVisibleRow = before.topVisibleRow;
    view.rows = before.rows;
    view.canScroll = before.canScroll;
    // Left unset when the user has never scrolled; otherwise elapsed seconds, so 1500 ms gives
    // 1.5.
    if (lastUserScrollDate_) view.secondsSinceUserScroll = lastUserScrollDate_->msecsTo(now()) / 1000.0;
    // Position 1.0 is the bottom of the scrollback.
    if (TerminalScrollStickPolicy::shouldScrollToBottom(view)) scroll(1.0);
}

void BrisvaneTerminalView::requestOpenLink(corvix::TerminalView&, const QString& link,
                                           const std::map<QString, QString>& params)
{
    std::optional<QString> cwd;
    // The shell's current directory is read only while it runs, so relative links can be resolved
    // against it; otherwise cwd stays empty.
    if (process().running()) cwd = ShellCwdReader::currentWorkingDirectory(process().shellPid());
    qCInfo(lcBrisvaneTerminalView, "requestOpenLink受信: link=%s cwd=%s paramsCount=%lld", qUtf8Printable(link),
           cwd ? qUtf8Printable(*cwd) : "nil", static_cast<long long>(params.size()));

    // The normalizer uses the current directory, the home directory and the existence checker to
    // choose a URL, a local path, or nothing.
    const TerminalLinkAction action = TerminalLinkNormalizer::action(link, cwd, homeDirectory, *existenceChecker);
    switch (action.kind) {
    case TerminalLinkAction::Case::openExternalURL:
        qCInfo(lcBrisvaneTerminalView, "requestOpenLink: 外部URLとして開く url=%s",
               qUtf8Printable(action.url.toString(QUrl::FullyEncoded)));
        fileOpener->open(action.url);
        break;
    case TerminalLinkAction::Case::openLocalPath:
        qCInfo(lcBrisvaneTerminalView, "requestOpenLink: ローカルパスとして開く path=%s",
               qUtf8Printable(action.path.absolutePath));
        // Local paths are opened as file URLs through the same opener as web links.
        fileOpener->open(QUrl::fromLocalFile(action.path.absolutePath));
        break;
    case TerminalLinkAction::Case::ignore:
        qCInfo(lcBrisvaneTerminalView, "requestOpenLink: 無視（未対応スキーム・解決不能・実在しないのいずれか）");
        break;
    }
}

// "In a window" is "shown" here: a tile's view is hidden with its page and shown with it.
void BrisvaneTerminalView::showEvent(QShowEvent* event)
{
    LocalProcessTerminalView::showEvent(event);
    installScrollWheelMonitorIfNeeded();
}

void BrisvaneTerminalView::hideEvent(QHideEvent* event)
{
    LocalProcessTerminalView::hideEvent(event);
    removeScrollWheelMonitor();
}

bool BrisvaneTerminalView::eventFilter(QObject* watched, QEvent* event)
{
    // Watches only; the event goes on to whoever it was for.
    if (event->type() == QEvent::Wheel) recordUserScrollIfWithinBounds(watched, *static_cast<QWheelEvent*>(event));
    return LocalProcessTerminalView::eventFilter(watched, event);
}

void BrisvaneTerminalView::installScrollWheelMonitorIfNeeded()
{
    // Show events can repeat, so the flag keeps the filter from being installed twice.
    if (scrollWheelMonitorInstalled_) return;
    // Application-wide: a wheel turn over the scroller or another child of the view counts too.
    QCoreApplication::instance()->installEventFilter(this);
    scrollWheelMonitorInstalled_ = true;
}

void BrisvaneTerminalView::removeScrollWheelMonitor()
{
    if (!scrollWheelMonitorInstalled_) return;
    // The application object is checked because it may already be gone when the view is destroyed.
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
    scrollWheelMonitorInstalled_ = false;
}

void BrisvaneTerminalView::recordUserScrollIfWithinBounds(QObject* receiver, const QWheelEvent& event)
{
    // The window delivers the event first and then the widget under the pointer: look at the
    // widget deliveries only.
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    // Only deliveries to widgets in this view's window count.
    if (!widget || widget->window() != window()) return;
    // A wheel turn with the pointer outside this view's rectangle, elsewhere in the window, is not
    // recorded.
    if (!rect().contains(mapFromGlobal(event.globalPosition()).toPoint())) return;
    lastUserScrollDate_ = now();
}

} // namespace brisvane

#include "moc_BrisvaneTerminalView.cpp"
