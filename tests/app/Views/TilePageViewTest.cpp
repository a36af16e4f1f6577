/*
 * Checks TilePageView, the page that lays out terminal tiles and the new-terminal tile in a grid
 * driven by a DashboardViewModel from the fixture. The tests cover cell geometry per layout preset
 * and paging, keeping tile widgets alive across pages, creating a terminal from the new-terminal
 * tile, link opening and font size through the model, reordering tiles by dropping a header with
 * the order saved to preferences, per-tile reading toggles and closing, the focus shadow that the
 * page itself paints, size logging, the GPU switch, and a composed picture saved for inspection.
 * The fixture builds a 1000x600 page in SetUp and destroys it before the model is torn down.
 */
#include "app/ViewModels/TerminalProcessController.hpp"
#include "app/Views/BrisvaneTerminalView.hpp"
#include "app/Views/AnnouncementSettingsPopoverView.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/GridControlsView.hpp"
#include "app/Views/LayoutPickerPopoverView.hpp"
#include "app/Views/NotificationOverlayView.hpp"
#include "app/Views/GridRowLayout.hpp"
#include "app/Views/NewSessionTileView.hpp"
#include "app/Views/TerminalFileDropContainerView.hpp"
#include "app/Views/TerminalGpuSwitch.hpp"
#include "app/Views/TerminalTileView.hpp"
#include "app/Views/TilePageView.hpp"
#include "tests/app/Views/DashboardViewsFixture.hpp"
#include "tests/app/Views/PictureChecks.hpp"
#include "tests/app/Views/TileTestSupport.hpp"
#include "tests/terminal/view/CategoryLog.hpp"
#include "tests/support/Patience.hpp"

#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace brisvane;

namespace {

// Cells are keyed by grid id strings; terminal tiles turn their uuid into one through
// GridTile::terminalId.
QString gridId(const QUuid& tile)
{
    return GridTile::terminalId(tile);
}

class TilePageTest : public test::DashboardViewsFixture {
protected:
    void SetUp() override
    {
        DashboardViewsFixture::SetUp();
        // The page is built after the fixture's SetUp, so the model it refers to already exists.
        page = std::make_unique<TilePageView>(*model);
        page->resize(1000, 600);
        page->show();
    }
    void TearDown() override
    {
        // The page goes first because it was built on *model, which the fixture tears down
        // afterwards.
        page.reset();
        DashboardViewsFixture::TearDown();
    }

    QStringList cellIds() const
    {
        // Reads each cell's "gridId" property, in the order the page lists its cells.
        QStringList ids;
        for (QWidget* cell : page->cells()) ids << cell->property("gridId").toString();
        return ids;
    }

    // Enter, move and drop, as Qt's drag machinery delivers them; whether the drop was taken.
    static bool drop(QWidget& target, QMimeData& data)
    {
        const QPoint at = target.rect().center();
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &move);
        QDropEvent dropped(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &dropped);
        // Only the drop event's acceptance is returned; the enter and move results are not
        // checked.
        return dropped.isAccepted();
    }

    std::unique_ptr<TilePageView> page;
};

TEST_F(TilePageTest, LaysOutTheCurrentPageByThePresetAndKeepsTileWidgets)
{
    // No terminals: the new-terminal tile alone, in the first place of the grid.
    ASSERT_EQ(page->cells().size(), 1);
    ASSERT_NE(qobject_cast<NewSessionTileView*>(page->cells()[0]), nullptr);
    // With 12 pixels of margin and gap on a 1000x600 page and the default two-by-two preset, a
    // cell is (1000 - 3*12) / 2 = 482 wide and (600 - 3*12) / 2 = 282 tall.
    EXPECT_EQ(page->cells()[0]->geometry(), QRect(12, 12, 482, 282));

    // Four tiles and the new-terminal tile on pages of four: two pages.
    model->setTerminalTiles(plainTiles(4));
    ASSERT_EQ(model->pages().size(), 2);
    ASSERT_EQ(page->cells().size(), 4);
    QWidget* first = page->cells()[0];
    auto* firstTile = qobject_cast<TerminalTileView*>(first);
    ASSERT_NE(firstTile, nullptr);
    // No controller: the tile shows its placeholder.
    EXPECT_NE(firstTile->missingControllerPlaceholder(), nullptr);
    // The fourth cell starts at 12 + 482 + 12 = 506 across and 12 + 282 + 12 = 306 down.
    EXPECT_EQ(page->cells()[3]->geometry(), QRect(506, 306, 482, 282));

    model->nextPage();
    // The second page holds only the new-terminal tile; the first tile's widget is hidden but
    // kept.
    EXPECT_EQ(cellIds(), QStringList{GridTile::kNewSessionId});
    EXPECT_FALSE(first->isVisible());
    model->previousPage();
    // Going back shows the same widget object, not a rebuilt one.
    EXPECT_EQ(page->cells()[0], first);

    // A layout of one row of three: the fourth tile moves to the next page.
    model->setLayoutPreset(GridLayoutPreset::horizontalThree);
    EXPECT_EQ(page->cells().size(), 3);
    // One row takes the full height minus the top and bottom margins: 600 - 24 = 576.
    EXPECT_EQ(page->cells()[2]->geometry().height(), 576);

    // A closed tile's widget goes.
    QPointer<QWidget> gone = page->cell(gridId(plainTiles(1)[0].id));
    model->setTerminalTiles(plainTiles(4).mid(1));
    // The removed widget's deletion may be deferred, so posted DeferredDelete events are delivered
    // before the pointer is checked.
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

TEST_F(TilePageTest, TheNewTerminalCellOpensATerminalTileRunningTheShell)
{
    auto* newTile = qobject_cast<NewSessionTileView*>(page->cells()[0]);
    ASSERT_NE(newTile, nullptr);
    EXPECT_EQ(newTile->accessibleName(), "新規ターミナル");
    // A click near the tile's corner is enough to create a terminal tile.
    QTest::mouseClick(newTile, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(model->terminalTiles().size(), 1);
    const QUuid id = model->terminalTiles()[0].id;
    auto* tile = qobject_cast<TerminalTileView*>(page->cell(gridId(id)));
    ASSERT_NE(tile, nullptr);
    EXPECT_NE(tile->hostView(), nullptr);
    // The model holds a controller for the new tile, and that controller has a running shell.
    EXPECT_TRUE(model->terminalControllers().at(id)->runningShellPid().has_value());
    EXPECT_EQ(cellIds(), (QStringList{gridId(id), GridTile::kNewSessionId}));
    // The keyboard goes to the new shell: a Space or Return typed next must not press the
    // new-terminal tile again.
    ASSERT_NE(tile->terminalView(), nullptr);
    EXPECT_EQ(page->focusWidget(), tile->terminalView());
}

// A tile's terminal opens links with the services the model was given, not the desktop's.
TEST_F(TilePageTest, ATilesTerminalOpensLinksWithTheModelsServices)
{
    // A separate home folder holds notes.md, so "~/" resolves only to it.
    QTemporaryDir userHome;
    test::writeFile(userHome.path() + "/notes.md", {});
    auto opener = std::make_shared<testing_support::RecordingOpener>();
    // Page and model are rebuilt, page first, so that the model carries the custom home directory
    // and the recording file opener.
    page.reset();
    model.reset();
    DashboardViewModel::Parameters p = test::modelParameters(home.claudeHome(), prefs, center);
    p.homeDirectory = userHome.path();
    p.fileOpener = opener;
    model = std::make_unique<DashboardViewModel>(std::move(p));
    page = std::make_unique<TilePageView>(*model);

    auto* tile = qobject_cast<TerminalTileView*>(page->cell(gridId(model->createTerminalTile())));
    ASSERT_TRUE(tile && tile->terminalView());
    BrisvaneTerminalView& view = *tile->terminalView();
    // "~/notes.md" exists under the model's home and is opened; "~/missing.md" does not exist and
    // opens nothing.
    view.requestOpenLink(view, "~/notes.md", {});
    view.requestOpenLink(view, "~/missing.md", {});
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl::fromLocalFile(userHome.path() + "/notes.md")});
}

TEST_F(TilePageTest, EveryTerminalTakesTheFontSizeAndATileOpenedLaterStartsWithIt)
{
    const QUuid first = model->createTerminalTile();
    const QUuid second = model->createTerminalTile();
    const auto pointSize = [&](const QUuid& id) {
        auto* tile = qobject_cast<TerminalTileView*>(page->cell(gridId(id)));
        // A missing tile or terminal widget reads as -1, which no expected size matches.
        return tile && tile->terminalView() ? tile->terminalView()->fonts().normal.pointSizeF() : -1.0;
    };
    // A font change takes its turn behind what the terminal's shell is being parsed for: it is
    // waited for, not expected at once.
    const auto takes = [&](const QUuid& id, double points) {
        return QTest::qWaitFor([&] { return pointSize(id) == points; }, kChildPatienceMs) ? points : pointSize(id);
    };
    // Tiles start at 13 points; each increase adds one, so two increases give 15.
    EXPECT_EQ(takes(first, 13), 13);
    model->increaseTerminalFontSize();
    model->increaseTerminalFontSize();
    EXPECT_EQ(takes(first, 15), 15);
    EXPECT_EQ(takes(second, 15), 15);
    // A tile created after the change starts at the current size, not the default.
    const QUuid third = model->createTerminalTile();
    EXPECT_EQ(takes(third, 15), 15);
    model->resetTerminalFontSize();
    for (const QUuid& id : {first, second, third}) EXPECT_EQ(takes(id, 13), 13);
}

TEST_F(TilePageTest, DroppingAHeaderOnACellMovesThatTileBeforeIt)
{
    const QUuid a = model->createTerminalTile();
    const QUuid b = model->createTerminalTile();
    ASSERT_EQ(cellIds(), (QStringList{gridId(a), gridId(b), GridTile::kNewSessionId}));
    auto* tileA = qobject_cast<TerminalTileView*>(page->cell(gridId(a)));
    auto* tileB = qobject_cast<TerminalTileView*>(page->cell(gridId(b)));
    ASSERT_TRUE(tileA && tileB);
    // Reads the persisted order, or an empty list when nothing has been stored.
    const auto stored = [&] { return prefs->stringListValue("Brisvane.gridOrderedIds").value_or(QStringList()); };

    // B's header dropped on A's cell.
    std::unique_ptr<QMimeData> headerB(tileB->makeHeaderDragData());
    // Dropping B's header on A's cell places B before A and saves that order.
    EXPECT_TRUE(drop(*tileA, *headerB));
    EXPECT_EQ(cellIds(), (QStringList{gridId(b), gridId(a), GridTile::kNewSessionId}));
    EXPECT_EQ(stored().mid(0, 2), (QStringList{gridId(b), gridId(a)}));
    EXPECT_EQ(page->cell(gridId(a)), tileA); // the same widgets, moved

    // On itself: nothing changes.
    EXPECT_TRUE(drop(*tileB, *headerB));
    EXPECT_EQ(cellIds(), (QStringList{gridId(b), gridId(a), GridTile::kNewSessionId}));

    // Over A's terminal (which takes dropped files): the cell still takes the header.
    auto* terminalDrop = tileA->findChild<TerminalFileDropContainerView*>();
    ASSERT_NE(terminalDrop, nullptr);
    std::unique_ptr<QMimeData> headerA(tileA->makeHeaderDragData());
    // A's header on B moves A back in front, restoring the first order before the next drop.
    EXPECT_TRUE(drop(*tileB, *headerA));
    EXPECT_EQ(cellIds(), (QStringList{gridId(a), gridId(b), GridTile::kNewSessionId}));
    // The terminal's drop container lies inside tile A, yet a header dropped on it still reorders
    // B in front of A.
    EXPECT_TRUE(drop(*terminalDrop, *headerB));
    EXPECT_EQ(cellIds(), (QStringList{gridId(b), gridId(a), GridTile::kNewSessionId}));

    // On the new-terminal cell: just before it.
    EXPECT_TRUE(drop(*page->cell(GridTile::kNewSessionId), *headerB));
    EXPECT_EQ(cellIds(), (QStringList{gridId(a), gridId(b), GridTile::kNewSessionId}));

    // Text that names no tile is handed on and reported handled; an empty drag is refused.
    QMimeData stray;
    stray.setText("hello");
    EXPECT_TRUE(drop(*tileA, stray));
    EXPECT_EQ(cellIds(), (QStringList{gridId(a), gridId(b), GridTile::kNewSessionId}));
    QMimeData empty;
    empty.setText("");
    EXPECT_FALSE(page->dropOnCell(gridId(a), &empty));
    EXPECT_FALSE(page->dropOnCell(gridId(a), nullptr));
}

TEST_F(TilePageTest, TogglingReadingOnATileStoresTheOppositeOfTheDefaultForThatTileOnly)
{
    const QUuid a = model->createTerminalTile();
    const QUuid b = model->createTerminalTile();
    auto* tileA = qobject_cast<TerminalTileView*>(page->cell(gridId(a)));
    ASSERT_NE(tileA, nullptr);
    const bool fallback = model->isConclusionReadingDefaultEnabled();
    // With no entry stored for the tile yet, its state follows the model's default.
    EXPECT_EQ(tileA->isConclusionReadingEnabled(), model->tileConclusionReadingEnabled().value(a, fallback));
    emit tileA->conclusionReadingToggleRequested();
    // The first toggle stores the opposite of the default for tile a and updates the tile's own
    // state.
    EXPECT_EQ(model->tileConclusionReadingEnabled().value(a), !fallback);
    EXPECT_EQ(tileA->isConclusionReadingEnabled(), !fallback);
    // A second toggle brings tile a back to the default, and tile b still reads the default
    // throughout.
    emit tileA->conclusionReadingToggleRequested();
    EXPECT_EQ(model->tileConclusionReadingEnabled().value(a), fallback);
    EXPECT_EQ(model->tileConclusionReadingEnabled().value(b, fallback), fallback);

    // Close: the model closes the tile and the page drops it.
    emit tileA->closeRequested();
    EXPECT_EQ(cellIds(), (QStringList{gridId(b), GridTile::kNewSessionId}));
}

// The focused tile's accent shadow lies in the gap around it, painted by the page; the tiles
// themselves are not repainted for it.
TEST_F(TilePageTest, TheFocusedTileCastsAnAccentShadowPaintedByThePage)
{
    model->setTerminalTiles(plainTiles(2));
    auto* focused = qobject_cast<TerminalTileView*>(page->cells()[0]);
    auto* other = qobject_cast<TerminalTileView*>(page->cells()[1]);
    ASSERT_TRUE(focused && other);
    focused->setFocused(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused->focusProgress() == 1.0; }, kChildPatienceMs));
    // The animation's last step is painted before counting starts.
    QCoreApplication::processEvents();

    // Counts paint events without consuming them, so painting still happens normally.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } pageCounter, tileCounter;
    page->installEventFilter(&pageCounter);
    focused->installEventFilter(&tileCounter);
    // The counter is installed on every child as well, so a repaint of any part of the tile is
    // counted.
    for (QWidget* child : focused->findChildren<QWidget*>()) child->installEventFilter(&tileCounter);
    // Repaints only the shadow region; the page must do this without repainting the tile.
    page->update(focused->focusShadowRegion());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageCounter.paints > 0; }, kChildPatienceMs));
    EXPECT_EQ(tileCounter.paints, 0) << "the shadow redrew the tile";

    const QImage image = page->grab().toImage();
    // Bluish just outside the focused tile, plain beside the other.
    const auto blueness = [&](QPoint at) {
        const QRgb pixel = image.pixel(at);
        return qBlue(pixel) - qRed(pixel);
    };
    const QRect f = focused->geometry();
    const QRect o = other->geometry();
    // Samples 3 pixels outside each edge of the focused tile, inside the gap.
    for (const QPoint at : {QPoint(f.center().x(), f.top() - 3), QPoint(f.center().x(), f.bottom() + 3),
                            QPoint(f.left() - 3, f.center().y()), QPoint(f.right() + 3, f.center().y())}) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(at.x()).arg(at.y()).toStdString());
        EXPECT_GT(blueness(at), 40);
    }
    EXPECT_LT(blueness(QPoint(o.center().x(), o.bottom() + 3)), 10);
    // At kShadowExtent away from the tile the colour is plain again, so the shadow stays within
    // the gap.
    EXPECT_LT(blueness(QPoint(f.center().x(), f.top() - TerminalTileView::kShadowExtent)), 10) << "reaches no further than the gap";

    // Unfocused, it goes.
    focused->setFocused(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused->focusProgress() == 0.0; }, kChildPatienceMs));
    // Once focus progress is back at 0, the spot above the tile is no longer bluish.
    EXPECT_LT(qBlue(page->grab().toImage().pixel(f.center().x(), f.top() - 3)) -
                  qRed(page->grab().toImage().pixel(f.center().x(), f.top() - 3)),
              10);
}

// Wherever the focused tile goes (moved and resized at once by a new layout, or to another page),
// the page paints over where its shadow was.
TEST_F(TilePageTest, TheShadowGoesWithItsTile)
{
    struct PaintedRegion : QObject {
        // Collects the union of every region painted on the page while the change runs.
        QRegion region;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    };
    struct Case {
        const char* what;
        GridLayoutPreset before;
        int focusedIndex;
        std::function<void()> change;
    };
    // First case: one tile per page with the third tile focused, then six per page, so the tile
    // moves and resizes at once. Second case: two by two with the second tile focused, then the
    // next page.
    const Case cases[] = {
        {"one tile a page, then six", GridLayoutPreset::oneByOne, 2,
         [&] { model->setLayoutPreset(GridLayoutPreset::twoByThree); }},
        {"to the next page", GridLayoutPreset::twoByTwo, 1, [&] { model->nextPage(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->setTerminalTiles(plainTiles(5));
        model->setLayoutPreset(c.before);
        while (model->currentPageIndex() > 0) model->previousPage();
        // Only the one-tile preset needs paging forward to reach the focused tile; in two by two
        // it is already on the first page.
        for (int n = 0; n < c.focusedIndex && c.before == GridLayoutPreset::oneByOne; ++n) model->nextPage();
        QCoreApplication::processEvents();
        TerminalTileView* focused = nullptr;
        for (QWidget* cell : page->cells())
            if (auto* tile = qobject_cast<TerminalTileView*>(cell); tile && tile->tile().id == plainTiles(5)[c.focusedIndex].id)
                focused = tile;
        ASSERT_TRUE(focused);
        focused->setFocused(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return focused->focusProgress() == 1.0; }, kChildPatienceMs));
        QCoreApplication::processEvents();
        // The shadow region is captured before the change, since it is the old area that must be
        // painted over.
        const QRegion shadow = focused->focusShadowRegion();

        PaintedRegion painted;
        page->installEventFilter(&painted);
        c.change();
        // Every part of the old shadow must fall inside the painted region; the message counts the
        // rectangles left unpainted.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (shadow - painted.region).isEmpty(); }, kChildPatienceMs))
            << "left unpainted: " << (shadow - painted.region).rectCount() << " rectangles";
        page->removeEventFilter(&painted);
        focused->setFocused(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return focused->focusProgress() == 0.0; }, kChildPatienceMs));
    }
}

TEST_F(TilePageTest, LogsTheCellSizesOncePerSizeChange)
{
    // The log line is formatted directly for a given size, listing each row's cell size and column
    // count.
    EXPECT_EQ(page->gridSizeLogLine(QSize(1000, 600)),
              "グリッド描画領域: size=1000x600 行別セル=[482x282(2列),482x282(2列)] レイアウト=4分割（横2×縦2）");
    model->setLayoutPreset(GridLayoutPreset::topTwoBottomThree);
    // With three columns the cell width is (1000 - 4*12) / 3 = 317, after truncation.
    EXPECT_EQ(page->gridSizeLogLine(QSize(1000, 601)),
              "グリッド描画領域: size=1000x601 行別セル=[482x282(2列),317x282(3列)] レイアウト=5分割（上2・下3）");

    // The message handler is a plain function pointer and cannot capture, so it writes into a
    // static list that is cleared first.
    static QStringList lines;
    lines.clear();
    // Info messages of the category are off by default and are switched on for the capture.
    QLoggingCategory::setFilterRules("brisvane.DashboardView.info=true");
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (QByteArray(context.category) == "brisvane.DashboardView") lines << text;
    });
    // The repeated 900x500 resize logs nothing new, so three resizes yield exactly two lines.
    page->resize(900, 500);
    page->resize(900, 500);
    page->resize(800, 500);
    // The previous handler and filter rules are restored before asserting, so a failing assertion
    // leaves logging as it was.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("グリッド描画領域: size=900x500 "));
}

// GL drawing is asked for only by BRISVANE_GPU=1; under the offscreen platform no tile can have
// it, and the reason is logged once for all of them while every terminal draws on the CPU.
TEST_F(TilePageTest, TerminalsAskForGlDrawingOnlyWhenTheEnvironmentSaysSo)
{
    // Only the exact string "1" requests GPU drawing; values such as "true" or " 1" do not.
    for (const char* value : {"", "0", "true", "yes", " 1"})
        EXPECT_FALSE(TerminalGpuSwitch::requestedBy(QString::fromUtf8(value))) << value;
    EXPECT_TRUE(TerminalGpuSwitch::requestedBy(QStringLiteral("1")));

    // The variable is unset when the test ends, whatever path leaves it.
    const auto unsetGpu = qScopeGuard([] { qunsetenv("BRISVANE_GPU"); });
    struct Case {
        const char* environment;
        std::size_t logged;
    };
    // Unset, nothing is logged; set to "1", a single line is logged even though three tiles are
    // created.
    for (const Case& c : {Case{nullptr, 0}, Case{"1", 1}}) {
        corvix::testing::CategoryLog log("brisvane.gpu");
        if (c.environment) qputenv("BRISVANE_GPU", c.environment);
        else qunsetenv("BRISVANE_GPU");
        // Each case gets a new page with a switch read from the environment at that moment.
        page = std::make_unique<TilePageView>(*model, nullptr,
                                              std::make_shared<TerminalGpuSwitch>(TerminalGpuSwitch::fromEnvironment()));
        page->resize(1000, 600);
        page->show();
        QList<TerminalTileView*> tiles;
        for (int i = 0; i < 3; ++i)
            tiles << qobject_cast<TerminalTileView*>(page->cell(gridId(model->createTerminalTile())));
        for (TerminalTileView* tile : tiles) {
            ASSERT_NE(tile, nullptr);
            ASSERT_NE(tile->terminalView(), nullptr);
            // No tile draws with the GPU under either setting.
            EXPECT_FALSE(tile->terminalView()->isUsingGpuRenderer());
        }
        std::string logged;
        for (const auto& line : log.lines) logged += line.second + '\n';
        ASSERT_EQ(log.lines.size(), c.logged) << logged;
        if (c.logged) {
            const std::string& line = log.lines[0].second;
            EXPECT_TRUE(line.starts_with("GPU drawing unavailable: ")) << line;
            EXPECT_TRUE(line.ends_with("; drawing on the CPU")) << line;
        }
        // The tiles are closed so that the next case starts on a model without them.
        for (TerminalTileView* tile : tiles) model->closeTerminalTile(tile->tile().id);
    }
}

} // namespace

namespace {

// The bar over the page with a toast, as the window composes them, kept as a picture for a person
// to look at (artifacts/dashboard-grid.png beside the test binary).
TEST_F(TilePageTest, TheBarThePageAndAToastDrawnTogether)
{
    // The fixture's page is dropped; the window builds its own bar, page and overlay in a column.
    page.reset();
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(18, 18, 18));
    window.setPalette(palette);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new GridControlsView(*model, [] {}, &window);
    column->addWidget(bar);
    column->addWidget(new TilePageView(*model, &window), 1);
    // The overlay is added to the window outside the layout so that it can be placed on top of the
    // other widgets.
    auto* overlay = new NotificationOverlayView(nullptr, &window);
    window.resize(1000, 640);
    model->setTerminalTiles(plainTiles(4));
    model->addPinnedProject(home.path());
    window.show();
    // After showing, the overlay covers the whole window and is raised above the bar and the page.
    overlay->setGeometry(window.rect());
    overlay->raise();
    center->post(AppNotificationSeverity::error, "claude.access.denied", "「~/.claude」へのアクセスが許可されていません",
                 QString("セッション一覧・状態表示・プラン使用率ゲージ・音声通知が機能しません。"));
    overlay->setNotifications(center->activeNotifications());
    QApplication::processEvents();

    const QImage image = window.grab().toImage();
    const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + "/dashboard-grid.png"));
    // The bar's fill and the window's background are checked at one pixel each.
    EXPECT_EQ(image.pixelColor(bar->width() / 2, 2), QColor(24, 24, 24));
    EXPECT_EQ(image.pixelColor(2, bar->height() + 4), QColor(18, 18, 18));

    // The toast is drawn over the page: its own card, and its title legible on it.
    ASSERT_EQ(overlay->toasts().size(), 1);
    const NotificationToastView& toast = *overlay->toasts().front();
    ASSERT_TRUE(toast.isVisible());
    const QRect card(toast.mapTo(&window, QPoint()), toast.size());
    ASSERT_TRUE(window.rect().contains(card));
    // Below the last line, inside the rounded corners: the card's colour, not the tile under it.
    const QPoint insideCard(card.left() + card.width() / 2, card.bottom() - 3);
    EXPECT_EQ(image.pixelColor(insideCard), DashboardStyle::toastBackground());
    // Inset 8 pixels from the card's edges, the card's own colour must dominate the area.
    EXPECT_EQ(test::dominantColor(image, card.adjusted(8, 8, -8, -8)), DashboardStyle::toastBackground());
    const QLabel& title = *toast.titleLabel();
    ASSERT_TRUE(title.isVisible());
    const QRect titleArea(title.mapTo(&window, QPoint()), title.size());
    ASSERT_TRUE(card.contains(titleArea));
    int inkPixels = 0;
    QColor brightest = DashboardStyle::toastBackground();
    // Counts the title's ink pixels against the card's colour and keeps the brightest one to
    // measure contrast.
    for (int y = titleArea.top(); y <= titleArea.bottom(); y++) {
        for (int x = titleArea.left(); x <= titleArea.right(); x++) {
            const QColor pixel = image.pixelColor(x, y);
            if (!test::isInk(pixel, DashboardStyle::toastBackground())) continue;
            inkPixels++;
            if (test::relativeLuminance(pixel) > test::relativeLuminance(brightest)) brightest = pixel;
        }
    }
    // A line of some twenty characters leaves hundreds of inked pixels; its strokes reach the
    // contrast the guidelines ask of body text.
    EXPECT_GT(inkPixels, 300);
    // 4.5 to 1 is the WCAG contrast minimum for body text.
    EXPECT_GE(test::contrastRatio(brightest, DashboardStyle::toastBackground()), 4.5) << brightest.name().toStdString();

    // The two popovers as they open under their buttons.
    bar->toggleLayoutPopover();
    bar->toggleAnnouncementPopover();
    ASSERT_NE(bar->layoutPopover(), nullptr);
    ASSERT_NE(bar->announcementPopover(), nullptr);
    EXPECT_TRUE(bar->layoutPopover()->grab().save(folder + "/layout-picker.png"));
    EXPECT_TRUE(bar->announcementPopover()->grab().save(folder + "/announcement-popover.png"));
}

} // namespace
