#include "app/Views/DashboardView.hpp"

#include "app/Services/platform/WindowPlacement.hpp"
#include "app/ViewModels/DashboardViewModel.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/GridControlsView.hpp"
#include "app/Views/NotificationOverlayView.hpp"
#include "app/Views/SettingsWindow.hpp"
#include "app/Views/TerminalGpuSwitch.hpp"
#include "app/Views/TilePageView.hpp"
#include "app/Views/TopBarView.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace brisvane {

namespace {

// The application's dark palette (see DashboardStyle) on the window's own darker grey.
QPalette darkPalette(QPalette palette)
{
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Window, DashboardStyle::windowBackground());
    return palette;
}

} // namespace

DashboardView::DashboardView(DashboardViewModel& model, Dependencies dependencies, QWidget* parent)
    : QMainWindow(parent), model_(model), dependencies_(std::move(dependencies))
{
    setWindowTitle(QStringLiteral("Brisvane"));
    setPalette(darkPalette(palette()));

    auto* content = new QWidget(this);
    content->setAutoFillBackground(true);
    content->setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    const auto openSettings = [this] { SettingsWindow::open(model_, std::nullopt, this); };
    auto* controls = new GridControlsView(model_, openSettings);
    topBar_ = new TopBarView(model_, controls, content);
    stack->addWidget(topBar_);
    stack->addWidget(DashboardStyle::makeDivider(content));
    tilePage_ = new TilePageView(model_, content, dependencies_.terminalGpuSwitch);
    tilePage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tilePage_->setKeyboardRest(controls->pageControls());
    stack->addWidget(tilePage_, 1);
    setCentralWidget(content);

    // The toasts lie over the whole content, from its top edge; clicks beside them go through.
    AppNotificationCenter& center = model_.appNotificationCenter();
    notificationOverlay_ = new NotificationOverlayView(dependencies_.systemSettingsOpener, this);
    connect(notificationOverlay_, &NotificationOverlayView::dismissRequested, &center, &AppNotificationCenter::dismiss);
    connect(&center, &AppNotificationCenter::activeNotificationsChanged, notificationOverlay_,
            [this, &center] { notificationOverlay_->setNotifications(center.activeNotifications()); });
    notificationOverlay_->setNotifications(center.activeNotifications());
    resize(kMinimumWidth, kMinimumHeight);
    // Tiles drawing through GL come later, into this window as it was first shown.
    if (dependencies_.terminalGpuSwitch) dependencies_.terminalGpuSwitch->prepareWindow(*this);

    // Ctrl+Shift+key: Ctrl+key alone belongs to the shells in the tiles.
    QMenu* menu = menuBar()->addMenu(tr("ターミナル"));
    menu->addAction(tr("文字を拡大"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal), &model_,
                    &DashboardViewModel::increaseTerminalFontSize);
    menu->addAction(tr("文字を縮小"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Minus), &model_,
                    &DashboardViewModel::decreaseTerminalFontSize);
    menu->addAction(tr("文字サイズをリセット"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0), &model_,
                    &DashboardViewModel::resetTerminalFontSize);
    // Ctrl+Shift+, also matches under X11, which reports the key as Ctrl+Shift+<.
    QMenu* appMenu = menuBar()->addMenu(QStringLiteral("Brisvane"));
    appMenu->addAction(tr("設定…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Comma), this, openSettings);

    // Queued: the sheet opens once the window showing it is up, not inside its show.
    connect(&model_, &DashboardViewModel::isOnboardingPresentedChanged, this, &DashboardView::syncOnboarding,
            Qt::QueuedConnection);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (started_ && state == Qt::ApplicationActive) model_.handleDidBecomeActive();
    });
    // Covering and uncovering show as exposure changes of the application's windows.
    qApp->installEventFilter(this);
    restorePlacement();
}

DashboardView::~DashboardView()
{
    qApp->removeEventFilter(this);
    // Our own windows go after this part of us: their ends must not reach the table.
    for (QWindow* window : exposed_.keys()) disconnect(window, &QObject::destroyed, this, nullptr);
}

void DashboardView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (started_) return;
    started_ = true;
    model_.start();
    syncOnboarding();
}

void DashboardView::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (!event->isAccepted() || !started_) return;
    started_ = false;
    WindowPlacementStore::save({normalGeometry(), isMaximized()}, *model_.parameters().userDefaults);
    if (onboardingSheet_) onboardingSheet_->close();
    model_.stop();
}

void DashboardView::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeNotificationOverlay();
}

bool DashboardView::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden window is covered too, whether or not the platform says so with an expose.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Expose || type == QEvent::Hide) && watched->isWindowType()) {
        auto* window = static_cast<QWindow*>(watched);
        const bool exposed = type == QEvent::Expose && window->isExposed();
        const auto known = exposed_.constFind(window);
        if (known == exposed_.constEnd()) {
            connect(window, &QObject::destroyed, this, [this, window] { exposed_.remove(window); });
        }
        if (known == exposed_.constEnd() || *known != exposed) {
            exposed_.insert(window, exposed);
            if (started_) model_.forceRedrawAllTerminalViews();
            // A sheet waiting for this window to be on the screen.
            if (exposed && window == windowHandle())
                QMetaObject::invokeMethod(this, &DashboardView::syncOnboarding, Qt::QueuedConnection);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void DashboardView::restorePlacement()
{
    const std::optional<WindowPlacement> placement = WindowPlacementStore::load(*model_.parameters().userDefaults);
    if (!placement) return;
    // The screens may have changed since: a window off them all would open where nobody sees it.
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    const QScreen* primary = QGuiApplication::primaryScreen();
    setGeometry(keptOnScreens(placement->normalGeometry, screens, primary ? primary->availableGeometry() : QRect()));
    // Set before the first show, so the window opens maximised and un-maximises to the place above.
    if (placement->isMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void DashboardView::syncOnboarding()
{
    if (!started_) return;
    // Only over a window the compositor has on the screen: a Wayland compositor stacks a dialog
    // over its parent only when the parent was mapped first, and one mapped before it (the sheet
    // at start-up, while the dashboard's first frame is still being drawn) ends up behind it. The
    // window's exposure calls this again.
    if (!windowHandle() || !windowHandle()->isExposed()) return;
    // The sheet closes itself when the flag falls, and lowers the flag however it is closed.
    if (model_.isOnboardingPresented() && !onboardingSheet_)
        onboardingSheet_ = OnboardingView::present(model_, dependencies_.onboarding, this);
}

void DashboardView::placeNotificationOverlay()
{
    notificationOverlay_->setGeometry(centralWidget()->geometry());
    notificationOverlay_->raise();
    // Once the content beneath is laid out at the new size.
    QMetaObject::invokeMethod(notificationOverlay_, &NotificationOverlayView::placeColumn, Qt::QueuedConnection);
}

} // namespace brisvane

#include "moc_DashboardView.cpp"
