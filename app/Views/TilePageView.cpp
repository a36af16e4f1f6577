/*
 * Lays the model's current page out as rows of cell widgets and keeps them in step with the model.
 * Each listed model signal leads to `rebuild`, which reuses cell widgets from `cells_` by grid id,
 * letting `tileView` make missing ones and push each terminal tile its inputs. It then shows the
 * page's cells, hides the rest and deletes those whose tile is gone. Every cell and its
 * drop-accepting children pass their events through this page's filter, so a header dropped
 * anywhere in a cell becomes a `moveTile`. The page also paints the focused tile's shadow under
 * the tiles and logs the grid's cell sizes when its shown size changes.
 */
#include "app/Views/TilePageView.hpp"

#include "app/Services/tiles/GridCellSizeCalculator.hpp"
#include "app/ViewModels/DashboardViewModel.hpp"
#include "app/ViewModels/TerminalProcessController.hpp"
#include "app/Views/BrisvaneTerminalView.hpp"
#include "app/Views/GridRowLayout.hpp"
#include "app/Views/NewSessionTileView.hpp"
#include "app/Views/TerminalTileView.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QStringList>

namespace brisvane {

Q_LOGGING_CATEGORY(lcTilePage, "brisvane.DashboardView")

namespace {

// Each cell carries its grid id in this property. `cellIdHolding` and `eventFilter` walk up the
// parents to find it, and only `tileView` sets it.
const char* const kGridIdProperty = "gridId";

// A header's drag carries its tile id as text; dropped files (which may carry text too) belong
// to the terminal beneath.
bool isTileDrag(const QMimeData* data)
{
    // Example: a file dropped from a file manager carries both text and URLs, so this is false and
    // the event goes on to the terminal.
    return data && data->hasText() && !data->hasUrls();
}

} // namespace

TilePageView::TilePageView(DashboardViewModel& viewModel, QWidget* parent, std::shared_ptr<TerminalGpuSwitch> gpuSwitch)
    : QWidget(parent), viewModel_(viewModel), gpuSwitch_(std::move(gpuSwitch))
{
    // The first row count comes from the preset; `rebuild` sets it again whenever the preset
    // changes.
    rowLayout_ = new GridRowLayout(viewModel_.layoutPreset().rows, kSpacing, this);
    rowLayout_->setContentsMargins(int(kSpacing), int(kSpacing), int(kSpacing), int(kSpacing));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // Each of these signals runs a full rebuild. That stays cheap because existing cell widgets
    // are reused rather than made again.
    for (auto changed : {&DashboardViewModel::terminalTilesChanged, &DashboardViewModel::gridOrderingChanged,
                         &DashboardViewModel::pageIndexChanged, &DashboardViewModel::layoutPresetChanged,
                         &DashboardViewModel::focusedTerminalTileIdChanged, &DashboardViewModel::liveShellCwdsChanged,
                         &DashboardViewModel::isConclusionReadingDefaultEnabledChanged})
        connect(&viewModel_, changed, this, &TilePageView::rebuild);
    // Every tile's terminal, those of other pages too.
    connect(&viewModel_, &DashboardViewModel::terminalTileOpened, this, &TilePageView::focusOpenedTile);
    // Only existing cells get the new size, hidden ones of other pages included; a cell made later
    // gets it in `updateTerminalTileView`.
    connect(&viewModel_, &DashboardViewModel::terminalFontSizeChanged, this, [this] {
        for (const QPointer<QWidget>& cell : std::as_const(cells_))
            if (auto* tile = qobject_cast<TerminalTileView*>(cell.data()))
                tile->setTerminalFontSize(viewModel_.terminalFontSize());
    });
    connect(&viewModel_, &DashboardViewModel::terminalRedrawRequested, this, [this] {
        for (const QPointer<QWidget>& cell : std::as_const(cells_))
            if (auto* tile = qobject_cast<TerminalTileView*>(cell.data())) tile->redrawTerminal();
    });
    rebuild();
}

TilePageView::~TilePageView()
{
    // The tiles go before the layout, each handing its terminal back to its controller.
    for (const QPointer<QWidget>& cell : std::as_const(cells_)) delete cell.data();
}

void TilePageView::rebuild()
{
    // Taken before the layout changes, so it can later tell whether the keyboard sits in a cell
    // that is leaving the page.
    const QPointer<QWidget> keyboard = window()->focusWidget();
    const QList<GridTile> page = viewModel_.currentPage();
    QStringList live;
    // `live` holds the id of every open tile plus the new-session cell. Any cell whose id is
    // missing from it is deleted below.
    for (const TerminalTile& tile : viewModel_.terminalTiles()) live << GridTile::of(tile).id();
    live << GridTile::kNewSessionId;

    // The layout is refilled in the page's order each time; the widgets themselves come from
    // `cells_`.
    rowLayout_->clear();
    rowLayout_->setRows(viewModel_.layoutPreset().rows);
    pageIds_.clear();
    for (const GridTile& tile : page) {
        QWidget* widget = tileView(tile);
        rowLayout_->addWidget(widget);
        pageIds_ << tile.id();
    }
    // Before its cell hides: Qt would hand the keyboard on along the focus chain, to whatever
    // terminal comes next.
    if (const QString holder = cellIdHolding(keyboard); !holder.isEmpty() && !pageIds_.contains(holder)) parkKeyboard();
    // Tiles of other pages wait hidden; closed tiles go. Later, not now: a tile's own close
    // button may be what closed it.
    for (auto it = cells_.begin(); it != cells_.end();) {
        QWidget* widget = it.value();
        // A null `QPointer` means the widget was already destroyed, so only its entry is dropped.
        if (!widget) {
            it = cells_.erase(it);
            continue;
        }
        if (pageIds_.contains(it.key())) {
            widget->show();
        } else {
            widget->hide();
            if (!live.contains(it.key())) {
                widget->deleteLater();
                it = cells_.erase(it);
                continue;
            }
        }
        ++it;
    }
    // Applies the new arrangement now rather than on a later event pass.
    rowLayout_->activate();
}

QString TilePageView::cellIdHolding(const QWidget* widget) const
{
    // The ancestor whose parent is the page is the cell. Example: a terminal inside a tile's body
    // yields that tile's grid id. The result is empty for null, for the page itself or for a
    // widget outside it.
    for (; widget && widget != this; widget = widget->parentWidget())
        if (widget->parentWidget() == this) return widget->property(kGridIdProperty).toString();
    return {};
}

// The keyboard whose terminal left the screen (a page turned, a tile closed or moved away) never
// goes to another terminal: typing meant for one agent must not reach another. It waits with the
// page controls, or on the page itself when there are none, until the user picks a tile.
void TilePageView::parkKeyboard()
{
    // Falls back to the page when no rest was given, when it was destroyed (the `QPointer` is
    // null) or when it is hidden.
    QWidget* rest = keyboardRest_ && keyboardRest_->isVisible() ? keyboardRest_.data() : this;
    rest->setFocus(Qt::OtherFocusReason);
}

void TilePageView::setKeyboardRest(QWidget* rest)
{
    keyboardRest_ = rest;
}

// A tile the user opened is shown and takes the keyboard, so a Space or Return typed next goes to
// its shell (and does not press the new-terminal tile again).
void TilePageView::focusOpenedTile(const QUuid& id)
{
    // If no cell or no terminal widget exists for the tile yet, only the page turns.
    viewModel_.showPageHolding(id);
    if (auto* tile = qobject_cast<TerminalTileView*>(cells_.value(GridTile::terminalId(id)).data()))
        if (BrisvaneTerminalView* terminal = tile->terminalView()) terminal->setFocus(Qt::OtherFocusReason);
}

QWidget* TilePageView::tileView(const GridTile& tile)
{
    const QString id = tile.id();
    QWidget* widget = cells_.value(id);
    // A grid tile without a terminal is the new-session cell. It is made once, and its clicks ask
    // the model for a new terminal tile.
    if (!tile.terminal) {
        if (!widget) {
            auto* newSession = new NewSessionTileView(this);
            connect(newSession, &QAbstractButton::clicked, &viewModel_, [this] { viewModel_.createTerminalTile(); });
            widget = newSession;
            widget->setProperty(kGridIdProperty, id);
            cells_.insert(id, widget);
        }
    } else {
        if (!widget) {
            const QUuid tileId = tile.terminal->id;
            // Made without a controller so the link services and GPU switch can be set first.
            // `updateTerminalTileView` below then hands it the controller, and the terminal widget
            // is built with them.
            auto* view = new TerminalTileView(*tile.terminal, nullptr, this);
            view->setProperty(kGridIdProperty, id);
            const DashboardViewModel::Parameters& p = viewModel_.parameters();
            view->setLinkServices({p.homeDirectory, p.pathExistenceChecker, p.fileOpener, p.clock});
            view->setGpuSwitch(gpuSwitch_);
            connect(view, &TerminalTileView::conclusionReadingToggleRequested, this, [this, tileId] {
                // Flips the effective value: the tile's own setting, or else the default. Example:
                // default on and no entry for the tile gives `current` true, so the tile is set
                // off. The rebuild that follows redraws the toggle.
                const bool current = viewModel_.tileConclusionReadingEnabled().value(
                    tileId, viewModel_.isConclusionReadingDefaultEnabled());
                viewModel_.setConclusionReadingEnabled(!current, tileId);
                rebuild();
            });
            connect(view, &TerminalTileView::pinProjectRequested, this,
                    [this](const QString& path) { viewModel_.addPinnedProject(path); });
            connect(view, &TerminalTileView::closeRequested, this,
                    [this, tileId] { viewModel_.closeTerminalTile(tileId); });
            widget = view;
            cells_.insert(id, widget);
        }
        // Runs for new and reused terminal cells alike, so every rebuild pushes the model's
        // current inputs.
        updateTerminalTileView(*widget, *tile.terminal);
    }
    // Repeated on each rebuild so drop-accepting children added since, such as a terminal made
    // when a controller arrived, are filtered too.
    watchDrops(*widget);
    return widget;
}

void TilePageView::updateTerminalTileView(QWidget& widget, const TerminalTile& tile)
{
    // The cast holds because `tileView` calls this only for cells it made as terminal tiles.
    auto& view = static_cast<TerminalTileView&>(widget);
    view.setTile(tile);
    view.setTerminalFontSize(viewModel_.terminalFontSize());
    const auto& controllers = viewModel_.terminalControllers();
    const auto controller = controllers.find(tile.id);
    // With no controller in the model the tile shows its placeholder in place of a terminal.
    view.setController(controller == controllers.end() ? nullptr : controller->second.get());
    view.setFocused(viewModel_.focusedTerminalTileId() == tile.id);
    view.setConclusionReadingEnabled(
        viewModel_.tileConclusionReadingEnabled().value(tile.id, viewModel_.isConclusionReadingDefaultEnabled()));
    const auto cwd = viewModel_.liveShellCwds().constFind(tile.id);
    view.setCurrentCwd(cwd == viewModel_.liveShellCwds().constEnd() ? std::nullopt : std::optional<QString>(*cwd));
}

// The cell and every drop target inside it (the terminal takes dropped files) see tile drags
// first, so a header dropped anywhere in the cell counts.
void TilePageView::watchDrops(QWidget& cell)
{
    cell.setAcceptDrops(true);
    cell.installEventFilter(this);
    for (QWidget* child : cell.findChildren<QWidget*>())
        if (child->acceptDrops()) child->installEventFilter(this);
}

QList<QWidget*> TilePageView::cells() const
{
    QList<QWidget*> result;
    // Follows `pageIds_` as `rebuild` last set it; a cell destroyed since shows up as a null
    // entry.
    for (const QString& id : pageIds_) result << cells_.value(id);
    return result;
}

QWidget* TilePageView::cell(const QString& gridId) const
{
    return cells_.value(gridId);
}

bool TilePageView::dropOnCell(const QString& targetId, const QMimeData* data)
{
    if (!data || !data->hasText()) return false;
    // Only the first line names the moved tile. Example: "terminal-ABC\nmore" moves
    // "terminal-ABC".
    const QString moved = data->text().section(u'\n', 0, 0);
    if (moved.isEmpty()) return false;
    viewModel_.moveTile(moved, targetId);
    return true;
}

bool TilePageView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QWidget::eventFilter(watched, event);
    // Drag-enter, drag-move and drop events all derive from `QDropEvent`, so the cast holds for
    // the three types let through above.
    auto* drop = static_cast<QDropEvent*>(event);
    if (!isTileDrag(drop->mimeData())) return QWidget::eventFilter(watched, event);
    QString target;
    // Climbs from the watched object to the first ancestor carrying a grid id, which is its cell.
    for (QObject* object = watched; object && object != this; object = object->parent()) {
        const QVariant id = object->property(kGridIdProperty);
        if (id.isValid()) {
            target = id.toString();
            break;
        }
    }
    if (target.isEmpty()) return QWidget::eventFilter(watched, event);
    if (type == QEvent::Drop) {
        if (dropOnCell(target, drop->mimeData())) drop->acceptProposedAction();
        else drop->ignore();
    } else {
        // Enter and move are accepted so that Qt delivers the drop. Returning true keeps tile
        // drags away from the child's own drop handling.
        drop->acceptProposedAction();
    }
    return true;
}

QString TilePageView::gridSizeLogLine(QSize size) const
{
    // Margins on both sides are removed. Example: a 1000×600 page gives a 976×576 region.
    const QSizeF region(size.width() - 2 * kSpacing, size.height() - 2 * kSpacing);
    QStringList rows;
    for (const auto& row : GridCellSizeCalculator::rowLayouts(region, viewModel_.layoutPreset().rows, kSpacing))
        rows << QStringLiteral("%1x%2(%3列)").arg(qint64(row.cellWidth)).arg(qint64(row.height)).arg(row.columnCount);
    return QStringLiteral("グリッド描画領域: size=%1x%2 行別セル=[%3] レイアウト=%4")
        .arg(size.width())
        .arg(size.height())
        .arg(rows.join(u','), viewModel_.layoutPreset().displayLabel(viewModel_.parameters().isJapaneseLocale));
}

void TilePageView::logGridSize(QSize size)
{
    // Repeated events of the same size log nothing.
    if (size == loggedSize_) return;
    loggedSize_ = size;
    qCInfo(lcTilePage).noquote() << gridSizeLogLine(size);
}

void TilePageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    // A parent paints before its children, so these shadows end up under the tiles. Only visible
    // tiles with some focus progress whose shadow meets the dirty region are painted.
    for (const QObject* child : children()) {
        const auto* tile = qobject_cast<const TerminalTileView*>(child);
        if (tile && tile->isVisible() && tile->focusProgress() > 0 &&
            event->region().intersects(tile->focusShadowRegion()))
            tile->paintFocusShadow(painter);
    }
}

void TilePageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A hidden page's resizes are not logged; `showEvent` logs the size once the page appears.
    if (isVisible()) logGridSize(size());
}

void TilePageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    logGridSize(size());
}

} // namespace brisvane

#include "moc_TilePageView.cpp"
