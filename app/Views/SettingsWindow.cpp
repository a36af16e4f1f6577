#include "app/Views/SettingsWindow.hpp"

#include "app/ViewModels/DashboardViewModel.hpp"
#include "app/Views/AboutSettingsTab.hpp"
#include "app/Views/AnnouncementSettingsTab.hpp"
#include "app/Views/DisplaySettingsTab.hpp"
#include "app/Views/IntegrationSettingsTab.hpp"
#include "app/Views/ReadingDictionarySettingsTab.hpp"
#include "app/Views/WindowCentring.hpp"

#include <QKeyEvent>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

namespace brisvane {

namespace {

QPointer<SettingsWindow>& openWindow()
{
    static QPointer<SettingsWindow> window;
    return window;
}

} // namespace

SettingsWindow* SettingsWindow::instance()
{
    return openWindow().data();
}

SettingsWindow* SettingsWindow::open(DashboardViewModel& model, std::optional<SettingsTab> tab, QWidget* owner)
{
    if (tab) model.setSettingsSelectedTab(*tab);
    QPointer<SettingsWindow>& window = openWindow();
    // A window of another model (only in tests, which make several) is not reused.
    if (window && &window->model_ != &model) delete window.data();
    QWidget* parent = owner ? owner->window() : nullptr;
    bool place = false;
    if (!window) {
        window = new SettingsWindow(model, parent);
        place = true;
    } else if (parent && window->parentWidget() != parent) {
        // Asked for from another window (the onboarding sheet, which blocks the dashboard): it
        // belongs to that one now, or the sheet's modality would block it too.
        window->setParent(parent, window->windowFlags());
        place = true;
    }
    // Placed once shown, at the size it shows at.
    window->show();
    if (place) centreOver(*window, parent);
    window->raise();
    window->activateWindow();
    return window.data();
}

SettingsWindow::SettingsWindow(DashboardViewModel& model, QWidget* parent)
    : QWidget(parent, Qt::Dialog), model_(model)
{
    // A dialog, not a plain window: only those name their parent to an X11 window manager
    // (WM_TRANSIENT_FOR), which then keeps them above it.
    setAttribute(Qt::WA_DeleteOnClose);
    // An open settings window does not keep the application running once the dashboard closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The window goes with the model it shows.
    connect(&model_, &QObject::destroyed, this, [this] { delete this; });
    // Named for the window list, the task switcher and the title bar.
    setWindowTitle(tr("設定"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setFixedSize(kWidth, kHeight);
    layout->addWidget(tabs_, 0, Qt::AlignCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // In the order of `SettingsTab`, so a tab's index is its case.
    tabs_->addTab(new AnnouncementSettingsTab(model_), QIcon::fromTheme(QStringLiteral("audio-volume-high")),
                  tr("音声通知"));
    tabs_->addTab(new ReadingDictionarySettingsTab(model_), QIcon::fromTheme(QStringLiteral("accessories-dictionary")),
                  tr("読み辞書"));
    tabs_->addTab(new DisplaySettingsTab(model_), QIcon::fromTheme(QStringLiteral("preferences-desktop-display")),
                  tr("表示"));
    tabs_->addTab(new IntegrationSettingsTab(model_), QIcon::fromTheme(QStringLiteral("insert-link")), tr("連携"));
    tabs_->addTab(new AboutSettingsTab(model_, AboutSettingsTab::BuildInfo::current()),
                  QIcon::fromTheme(QStringLiteral("help-about")), tr("このアプリについて"));

    // Each page in the window's colour: the style draws the frame behind them in the lighter grey
    // of its buttons.
    for (int index = 0; index < tabs_->count(); ++index) tabs_->widget(index)->setAutoFillBackground(true);

    tabs_->setCurrentIndex(int(model_.settingsSelectedTab()));
    // Each side changes the other only on a real change, so the two never loop.
    connect(tabs_, &QTabWidget::currentChanged, &model_,
            [this](int index) { model_.setSettingsSelectedTab(SettingsTab(index)); });
    connect(&model_, &DashboardViewModel::settingsSelectedTabChanged, this,
            [this] { tabs_->setCurrentIndex(int(model_.settingsSelectedTab())); });
}

void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    // What a field or a list does not take for itself.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace brisvane

#include "moc_SettingsWindow.cpp"
