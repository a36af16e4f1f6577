/*
 * Builds the dashboard's control strip as one horizontal row, with a layout picker, settings,
 * terminal font size, announcements, pinned project chips and, pushed to the right edge, page
 * controls. Every control reads its state from the DashboardViewModel and sends clicks straight
 * back to it. The view model's change signals then call the refresh and rebuild methods, which
 * redraw labels, icons, the chip list and the page indicators. The two popovers are made on first
 * use, kept afterwards and toggled by their buttons. The page controls also step pages on Left and
 * Right keys and on horizontal swipes.
 */
#include "app/Views/GridControlsView.hpp"

#include "app/Services/sessions/ProjectResumeInfoProvider.hpp"
#include "app/ViewModels/DashboardViewModel.hpp"
#include "app/Views/AnnouncementSettingsPopoverView.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/GridLayoutIconView.hpp"
#include "app/Views/LayoutPickerPopoverView.hpp"
#include "app/Views/PlainButton.hpp"
#include "app/Views/SymbolGlyph.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace brisvane {

namespace {

// Shared by every symbol and text button in the strip, so they all get the same padding.
const QMargins kSymbolPadding(2, 1, 2, 1);

} // namespace

// ---- Page controls ----------------------------------------------------------------------------

// One 6 x 6 circle per page, 4 apart; the current one opaque. Clicks pass to the controls.
class GridPageControls::PageDots final : public QWidget {
public:
    explicit PageDots(QWidget* parent) : QWidget(parent)
    {
        // Presses on the dots pass through to GridPageControls, so a swipe that starts on them
        // still counts.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void set(int count, int current)
    {
        // At least one dot is always drawn, even with no pages.
        count_ = std::max(count, 1);
        current_ = current;
        // Width is six per dot plus four per gap; for example, three pages give 3 * 6 + 2 * 4 = 26
        // pixels.
        setFixedSize(count_ * 6 + (count_ - 1) * 4, 6);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < count_; ++i) {
            painter.setBrush(i == current_ ? QColor(Qt::white) : DashboardStyle::white(0.3));
            // Each dot starts at i * 10, which is its own width of six plus the gap of four.
            painter.drawEllipse(QRectF(i * 10, 0, 6, 6));
        }
    }

private:
    int count_ = 1;
    int current_ = 0;
};

GridPageControls::GridPageControls(DashboardViewModel& viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel)
{
    // Focus is taken on click (see the press handler), so the arrow keys reach keyPressEvent
    // afterwards.
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    previous_ = PlainButton::make(SymbolGlyph::text(QStringLiteral("chevron.left")), 14, QFont::Normal,
                                  DashboardStyle::secondaryText(), this, kSymbolPadding);
    SymbolGlyph::tag(*previous_, QStringLiteral("chevron.left"));
    previous_->setAccessibleName(tr("前のページ"));
    // The chevrons take no focus, so clicking them leaves keyboard focus on the controls
    // themselves.
    previous_->setFocusPolicy(Qt::NoFocus);
    dots_ = new PageDots(this);
    next_ = PlainButton::make(SymbolGlyph::text(QStringLiteral("chevron.right")), 14, QFont::Normal,
                              DashboardStyle::secondaryText(), this, kSymbolPadding);
    SymbolGlyph::tag(*next_, QStringLiteral("chevron.right"));
    next_->setAccessibleName(tr("次のページ"));
    next_->setFocusPolicy(Qt::NoFocus);
    counter_ = DashboardStyle::makeLabel(QString(), DashboardStyle::monospacedFont(10), DashboardStyle::secondaryText(),
                                         this);
    row->addWidget(previous_, 0, Qt::AlignVCenter);
    row->addWidget(dots_, 0, Qt::AlignVCenter);
    row->addWidget(next_, 0, Qt::AlignVCenter);
    row->addWidget(counter_, 0, Qt::AlignVCenter);
    connect(previous_, &QPushButton::clicked, &viewModel_, &DashboardViewModel::previousPage);
    connect(next_, &QPushButton::clicked, &viewModel_, &DashboardViewModel::nextPage);
    refresh();
}

int GridPageControls::pageCount() const
{
    // With no pages this still reports one, so the dots and the counter never show zero.
    return std::max(int(viewModel_.pages().size()), 1);
}

int GridPageControls::currentIndex() const
{
    // With no pages the index is 0, and together with the count of one the counter reads "1 / 1".
    return viewModel_.pages().isEmpty() ? 0 : viewModel_.currentPageIndex();
}

void GridPageControls::refresh()
{
    const int count = pageCount();
    const int current = currentIndex();
    dots_->set(count, current);
    // The index is zero-based, so index 1 of 4 pages is shown as "2 / 4".
    counter_->setText(tr("%1 / %2").arg(current + 1).arg(count));
}

void GridPageControls::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left) {
        viewModel_.previousPage();
        event->accept();
    } else if (event->key() == Qt::Key_Right) {
        viewModel_.nextPage();
        event->accept();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void GridPageControls::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    // The press is accepted so that the release also comes here; the stored start point is what
    // the release measures from.
    dragStart_ = event->position();
    event->accept();
}

// Only the horizontal part decides, once the drag has gone the minimum distance in any direction.
void GridPageControls::mouseReleaseEvent(QMouseEvent* event)
{
    // With no recorded press here there is nothing to judge, and the release is left as it came.
    if (!dragStart_) return;
    const QPointF translation = event->position() - *dragStart_;
    dragStart_.reset();
    event->accept();
    // The full distance decides whether it is a swipe at all, and only the sign of x picks the
    // direction: a drag to the left goes to the next page, one to the right to the previous. A
    // drag with x exactly 0 changes nothing.
    if (std::hypot(translation.x(), translation.y()) < kSwipeMinimumDistance) return;
    if (translation.x() < 0) viewModel_.nextPage();
    else if (translation.x() > 0) viewModel_.previousPage();
}

// ---- Pinned project chip ----------------------------------------------------------------------

PinnedProjectChip::PinnedProjectChip(DashboardViewModel& viewModel, const PinnedProject& project, QWidget* parent)
    : QToolButton(parent), viewModel_(viewModel), project_(project)
{
    setText(project.displayName);
    setFont(DashboardStyle::font(11));
    setAccessibleName(tr("ピン: %1").arg(project.displayName));
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    // Its ideal size always: a long name is shown whole, on one line.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The style sheet hides the menu arrow, so the chip shows only its name, and the colours
    // follow DashboardStyle.
    setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 5px; padding: 3px 6px;"
                                 " color: %2; }"
                                 " QToolButton::menu-indicator { image: none; width: 0px; }")
                      .arg(DashboardStyle::white(0.08).name(QColor::HexArgb),
                           DashboardStyle::primaryText().name(QColor::HexArgb)));
    menu_ = new QMenu(this);
    setMenu(menu_);
    // The menu is rebuilt each time it is about to open, so the resume entry and its date follow
    // the current conversation history.
    connect(menu_, &QMenu::aboutToShow, this, &PinnedProjectChip::rebuildMenu);

    contextMenu_ = new QMenu(this);
    QAction* unpin = contextMenu_->addAction(tr("ピンを外す"));
    unpin->setProperty("destructive", true);
    const QUuid id = project.id;
    // The id is copied into the lambda on its own rather than read back through the stored
    // project.
    connect(unpin, &QAction::triggered, &viewModel_, [this, id] { viewModel_.removePinnedProject(id); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The right-click menu opens at the click point, mapped to screen coordinates.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { contextMenu_->popup(mapToGlobal(at)); });
    rebuildMenu();
}

QMenu* PinnedProjectChip::rebuildMenu()
{
    // clear() removes the previous actions, and their connections with them, so the entries never
    // pile up across openings.
    menu_->clear();
    // A copy is taken here, and each lambda captures it by value.
    const PinnedProject project = project_;
    connect(menu_->addAction(tr("新規セッション")), &QAction::triggered, &viewModel_,
            [this, project] { viewModel_.launchPinnedProject(project, false); });
    const DashboardViewModel::Parameters& parameters = viewModel_.parameters();
    // Without a file system the menu holds only the new-session entry.
    if (parameters.fileSystem) {
        const std::optional<QDateTime> date = ProjectResumeInfoProvider::lastConversationDate(
            project.path, parameters.projectsDirectory, *parameters.fileSystem);
        // A resume entry appears only when a last conversation date is found, and it launches the
        // project with the resume flag set to true.
        if (date) {
            connect(menu_->addAction(tr("続きから（%1）").arg(GridControlsView::resumeDateLabel(*date))),
                    &QAction::triggered, &viewModel_, [this, project] { viewModel_.launchPinnedProject(project, true); });
        }
    }
    return menu_;
}

// ---- Bar --------------------------------------------------------------------------------------

GridControlsView::GridControlsView(DashboardViewModel& viewModel, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), openSettings_(std::move(openSettings))
{

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(16);

    // Layout picker button: the current layout's miniature and label on a faint card.
    layoutButton_ = new QPushButton(this);
    layoutButton_->setFlat(true);
    layoutButton_->setCursor(Qt::PointingHandCursor);
    // The style sheet reaches the label inside too and replaces its palette: its colour is named here.
    layoutButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 5px; }"
                                                "QLabel { color: %2; }")
                                     .arg(DashboardStyle::white(0.08).name(QColor::HexArgb),
                                          DashboardStyle::primaryText().name(QColor::HexArgb)));
    auto* layoutLabelRow = new QHBoxLayout(layoutButton_);
    layoutLabelRow->setContentsMargins(6, 3, 6, 3);
    layoutLabelRow->setSpacing(5);
    layoutIcon_ = new GridLayoutIconView(viewModel_.layoutPreset().rows, 18, 13, 1.5, 1.5, DashboardStyle::primaryText(),
                                         layoutButton_);
    layoutLabel_ = DashboardStyle::makeLabel(QString(), DashboardStyle::font(11), DashboardStyle::primaryText(),
                                             layoutButton_);
    layoutLabelRow->addWidget(layoutIcon_, 0, Qt::AlignVCenter);
    layoutLabelRow->addWidget(layoutLabel_, 0, Qt::AlignVCenter);
    layoutButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button takes no focus, so focus stays wherever it was before the click.
    layoutButton_->setFocusPolicy(Qt::NoFocus);
    connect(layoutButton_, &QPushButton::clicked, this, &GridControlsView::toggleLayoutPopover);
    row->addWidget(layoutButton_, 0, Qt::AlignVCenter);

    settingsButton_ = PlainButton::make(SymbolGlyph::text(QStringLiteral("gearshape")), 14, QFont::Normal,
                                        DashboardStyle::secondaryText(), this, kSymbolPadding);
    SymbolGlyph::tag(*settingsButton_, QStringLiteral("gearshape"));
    settingsButton_->setToolTip(tr("設定を開く（Ctrl+Shift+,）"));
    settingsButton_->setAccessibleName(tr("設定を開く"));
    connect(settingsButton_, &QPushButton::clicked, this, [this] { openSettings_(); });
    row->addWidget(settingsButton_, 0, Qt::AlignVCenter);

    auto* fontGroup = new QHBoxLayout;
    fontGroup->setSpacing(4);
    smallerFont_ = PlainButton::make(tr("A-"), 13, QFont::Medium, DashboardStyle::secondaryText(), this, kSymbolPadding);
    smallerFont_->setAccessibleName(tr("ターミナルの文字を縮小"));
    largerFont_ = PlainButton::make(tr("A+"), 13, QFont::Medium, DashboardStyle::secondaryText(), this, kSymbolPadding);
    largerFont_->setAccessibleName(tr("ターミナルの文字を拡大"));
    connect(smallerFont_, &QPushButton::clicked, this, [this] { viewModel_.decreaseTerminalFontSize(); });
    connect(largerFont_, &QPushButton::clicked, this, [this] { viewModel_.increaseTerminalFontSize(); });
    fontGroup->addWidget(smallerFont_, 0, Qt::AlignVCenter);
    fontGroup->addWidget(largerFont_, 0, Qt::AlignVCenter);
    row->addLayout(fontGroup);

    announcementButton_ = PlainButton::make(QString(), 14, QFont::Normal, DashboardStyle::secondaryText(), this,
                                            kSymbolPadding);
    announcementButton_->setAccessibleName(tr("音声通知の設定"));
    connect(announcementButton_, &QPushButton::clicked, this, &GridControlsView::toggleAnnouncementPopover);
    row->addWidget(announcementButton_, 0, Qt::AlignVCenter);

    pinChips_ = new QWidget(this);
    auto* chipRow = new QHBoxLayout(pinChips_);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    row->addWidget(pinChips_, 0, Qt::AlignVCenter);

    // The expanding spacer takes the remaining width, which pushes the page controls to the right
    // end of the strip.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    pageControls_ = new GridPageControls(viewModel_, this);
    row->addWidget(pageControls_, 0, Qt::AlignVCenter);

    // A preset change can also change how tiles split into pages, so it refreshes the page
    // controls as well as the button.
    connect(&viewModel_, &DashboardViewModel::layoutPresetChanged, this, [this] {
        refreshLayoutButton();
        refreshPageControls();
    });
    connect(&viewModel_, &DashboardViewModel::isAnnouncementsEnabledChanged, this,
            &GridControlsView::refreshAnnouncementButton);
    connect(&viewModel_, &DashboardViewModel::pinnedProjectsChanged, this, &GridControlsView::rebuildPinChips);
    // Each of these three signals can change the page count or the current page, and each triggers
    // the same refresh.
    for (auto changed : {&DashboardViewModel::pageIndexChanged, &DashboardViewModel::terminalTilesChanged,
                         &DashboardViewModel::gridOrderingChanged})
        connect(&viewModel_, changed, this, &GridControlsView::refreshPageControls);

    // The initial calls fill in every control once, before any signal has fired.
    refreshLayoutButton();
    refreshAnnouncementButton();
    rebuildPinChips();
    refreshPageControls();
}

QString GridControlsView::resumeDateLabel(const QDateTime& date)
{
    // The C locale fixes the format regardless of system settings; for example, March 5 at 09:07
    // local time becomes "3/5 9:07".
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("M/d H:mm"));
}

bool GridControlsView::isLayoutPopoverPresented() const
{
    return layoutPopover_ && layoutPopover_->isPresented();
}

bool GridControlsView::isAnnouncementPopoverPresented() const
{
    return announcementPopover_ && announcementPopover_->isPresented();
}

void GridControlsView::toggleLayoutPopover()
{
    if (isLayoutPopoverPresented()) {
        layoutPopover_->dismiss();
        return;
    }
    // The popover is made once on first use and kept, with this view as its parent.
    if (!layoutPopover_) layoutPopover_ = new LayoutPickerPopoverView(viewModel_, this);
    layoutPopover_->present(layoutButton_);
}

void GridControlsView::toggleAnnouncementPopover()
{
    if (isAnnouncementPopoverPresented()) {
        announcementPopover_->dismiss();
        return;
    }
    if (!announcementPopover_)
        announcementPopover_ = new AnnouncementSettingsPopoverView(viewModel_, openSettings_, this);
    announcementPopover_->present(announcementButton_);
}

LayoutPickerPopoverView* GridControlsView::layoutPopover() const
{
    return layoutPopover_;
}

AnnouncementSettingsPopoverView* GridControlsView::announcementPopover() const
{
    return announcementPopover_;
}

QList<PinnedProjectChip*> GridControlsView::chips() const
{
    return pinChips_->findChildren<PinnedProjectChip*>(Qt::FindDirectChildrenOnly);
}

void GridControlsView::refreshLayoutButton()
{
    const GridLayoutPreset& preset = viewModel_.layoutPreset();
    const QString label = preset.displayLabel(viewModel_.parameters().isJapaneseLocale);
    layoutIcon_->setRows(preset.rows);
    layoutLabel_->setText(label);
    layoutButton_->setAccessibleName(tr("レイアウト選択（現在: %1）").arg(label));
    // After each label change the button is fixed to its layout's size hint, so it fits the icon
    // and a longer or shorter label exactly.
    layoutButton_->setFixedSize(layoutButton_->layout()->sizeHint());
}

void GridControlsView::refreshAnnouncementButton()
{
    const bool enabled = viewModel_.isAnnouncementsEnabled();
    // The glyph and the opacity of the secondary colour both show the state: full colour when
    // enabled, 0.4 opacity when muted.
    const QString symbol = enabled ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("speaker.slash.fill");
    announcementButton_->setText(SymbolGlyph::text(symbol));
    SymbolGlyph::tag(*announcementButton_, symbol);
    const QColor secondary = DashboardStyle::secondaryText();
    PlainButton::setColor(*announcementButton_, enabled ? secondary : DashboardStyle::withOpacity(secondary, 0.4));
}

void GridControlsView::rebuildPinChips()
{
    for (PinnedProjectChip* chip : chips()) {
        chip->hide();
        chip->deleteLater();
        // Detaching at once takes the chip out of chips() straight away, so the rebuild below only
        // finds the new chips, even though the old ones are deleted later.
        chip->setParent(nullptr);
    }
    auto* chipRow = static_cast<QHBoxLayout*>(pinChips_->layout());
    for (const PinnedProject& project : viewModel_.pinnedProjects())
        chipRow->addWidget(new PinnedProjectChip(viewModel_, project, pinChips_));
    // An empty chip row is hidden, and a hidden widget takes no place in the strip's layout.
    pinChips_->setVisible(!viewModel_.pinnedProjects().isEmpty());
}

void GridControlsView::refreshPageControls()
{
    pageControls_->refresh();
    // The page controls show only with two or more pages, though they are refreshed either way.
    pageControls_->setVisible(viewModel_.pages().size() >= 2);
}

void GridControlsView::paintEvent(QPaintEvent*)
{
    // The whole strip is filled with one background colour; nothing else is drawn here.
    QPainter(this).fillRect(rect(), DashboardStyle::stripBackground());
}

} // namespace brisvane

#include "moc_GridControlsView.cpp"
