/*
 * Keeps the grid's layout preset, the user's stored tile order and a raw page index. pages sorts
 * the given tiles by the ordering and splits them by the preset's capacity. Each page move or
 * lookup rebuilds the pages from the tiles it is given. The preset is loaded from the store but
 * not written back here, while setOrdering writes the order at once.
 */
#include "app/ViewModels/DashboardPages.hpp"

#include "app/Services/tiles/DashboardStores.hpp"

#include <algorithm>

namespace brisvane {

namespace {

const QString kGridOrderedIdsKey = QStringLiteral("Brisvane.gridOrderedIds");

} // namespace

DashboardPages::DashboardPages(std::shared_ptr<Preferences> store) : store_(std::move(store))
{
    layoutPreset_ = GridLayoutStore::load(*store_);
    // A missing key gives an empty order.
    ordering_ = GridOrdering{store_->stringListValue(kGridOrderedIdsKey).value_or(QStringList())};
}

bool DashboardPages::setLayoutPreset(const GridLayoutPreset& preset)
{
    if (preset == layoutPreset_) return false;
    layoutPreset_ = preset;
    return true;
}

void DashboardPages::setOrdering(GridOrdering ordering)
{
    ordering_ = std::move(ordering);
    store_->setValue(kGridOrderedIdsKey, ordering_.orderedIds);
}

QList<QList<GridTile>> DashboardPages::pages(const QList<GridTile>& tiles) const
{
    // A capacity below 1 is raised to 1, so every page holds at least one tile.
    return GridPaginator::paginate(ordering_.sorted(tiles), std::max(layoutPreset_.capacity(), 1));
}

int DashboardPages::currentPageIndex(const QList<GridTile>& tiles) const
{
    const qsizetype count = pages(tiles).size();
    // The raw index is clamped into the current pages: raw 5 with 3 pages gives 2, and no pages
    // gives 0.
    return int(std::clamp<qsizetype>(pageIndexRaw_, 0, std::max<qsizetype>(count - 1, 0)));
}

bool DashboardPages::nextPage(const QList<GridTile>& tiles)
{
    // With pages, the step starts from the clamped index, so raw 7 with 3 pages becomes 3. With no
    // pages, the raw index is set to 1 whatever it was.
    const int next = pages(tiles).isEmpty() ? 1 : currentPageIndex(tiles) + 1;
    if (next == pageIndexRaw_) return false;
    pageIndexRaw_ = next;
    return true;
}

bool DashboardPages::previousPage(const QList<GridTile>& tiles)
{
    // Stepping back from clamped page 0 gives -1, which every reader clamps back to 0.
    const int previous = pages(tiles).isEmpty() ? -1 : currentPageIndex(tiles) - 1;
    if (previous == pageIndexRaw_) return false;
    pageIndexRaw_ = previous;
    return true;
}

bool DashboardPages::showPageHolding(const QString& gridId, const QList<GridTile>& tiles)
{
    const QList<QList<GridTile>> all = pages(tiles);
    for (qsizetype index = 0; index < all.size(); ++index) {
        for (const GridTile& tile : all[index]) {
            if (tile.id() != gridId) continue;
            // The method returns false both when that page is already shown and when no page holds
            // the tile.
            if (index == pageIndexRaw_) return false;
            pageIndexRaw_ = int(index);
            return true;
        }
    }
    return false;
}

} // namespace brisvane
