// Kitty deletion: the delete command with its selectors, and the removal of placements (their line
// images and their records) that replacing a placement and clearing a screen use too.
#include "terminal/engine/KittyImages.hpp"

#include "terminal/engine/Terminal.hpp"

#include <algorithm>
#include <cctype>
#include <climits>

namespace corvix {

namespace {

// Whether `at` lies in the span of `size` cells (at least one) from `start`.
bool spans(int64_t start, int64_t size, int64_t at)
{
    // A size of zero or less counts as one cell. With start 3 and size 0, only 3 matches; with
    // start 3 and size 2, 3 and 4 match.
    return at >= start && at <= start + std::max<int64_t>(size, 1) - 1;
}

// Whether the span of `size` cells (at least one) from `start` meets first...last.
bool meets(int64_t start, int64_t size, int64_t first, int64_t last)
{
    // With start 2 and size 3, the span covers 2..4, so it meets 4..9 but not 5..9.
    return start <= last && start + std::max<int64_t>(size, 1) - 1 >= first;
}

// A cell coordinate of a command, 1-based: one past every screen is as good as any larger one,
// and keeps the sums below in range.
int64_t cellCoordinate(int64_t value)
{
    // A value such as 5'000'000'000 becomes INT_MAX, so subtracting 1 or adding yBase stays within
    // int64_t.
    return std::min<int64_t>(value, INT_MAX);
}

} // namespace

// Only the letter picks the selector: a command without one deletes as 'a' does. Every error reply
// returns before the cleanup at the end, so a rejected command frees no stored images.
void KittyImages::handleKittyDelete(const KittyGraphicsControl& control)
{
    // Lower- and upper-case letters pick the same selector. The case is tested again after the
    // switch to decide the cleanup.
    const char letter = control.deleteMode.value_or('a');
    const int64_t x = control.cropX;
    const int64_t y = control.cropY;
    switch (std::tolower(static_cast<unsigned char>(letter))) {
    case 'a': deletePlacementsVisibleOnScreen(); break;
    case 'i':
        if (!control.imageId) {
            sendKittyError(control, "EINVAL: missing image id");
            return;
        }
        deletePlacementsByImageId(*control.imageId, control.placementId);
        break;
    case 'n': {
        if (!control.imageNumber) {
            sendKittyError(control, "EINVAL: missing image number");
            return;
        }
        const auto& numbers = state_.imageNumbers;
        // An image number that names no image deletes nothing and sends no error. An upper-case
        // 'N' still runs the cleanup.
        if (const auto found = numbers.find(*control.imageNumber); found != numbers.end())
            deletePlacementsByImageId(found->second, control.placementId);
        break;
    }
    case 'c':
        // The cursor is 0-based. Adding 1 matches the 1-based coordinates from which
        // deletePlacementsAtCell subtracts 1 again.
        deletePlacementsAtCell(int64_t(terminal_.buffer_->x()) + 1, int64_t(terminal_.buffer_->y()) + 1, std::nullopt);
        break;
    case 'p':
    case 'q':
        if (x < 1 || y < 1) {
            sendKittyError(control, "EINVAL: missing cell position");
            return;
        }
        // Only 'q' and 'Q' also require the z-index to match. 'p' deletes every placement covering
        // the cell, whatever its z-index.
        deletePlacementsAtCell(x, y, letter == 'q' || letter == 'Q' ? std::optional(control.zIndex) : std::nullopt);
        break;
    case 'x':
        if (x < 1) {
            sendKittyError(control, "EINVAL: missing column");
            return;
        }
        deletePlacementsInColumn(x);
        break;
    case 'y':
        if (y < 1) {
            sendKittyError(control, "EINVAL: missing row");
            return;
        }
        deletePlacementsInRow(y);
        break;
    case 'z': deletePlacementsWithZIndex(control.zIndex); break;
    case 'r': {
        if (x < 1 || y < 1) {
            sendKittyError(control, "EINVAL: missing id range");
            return;
        }
        // Ids end at 2^32 - 1: a bound past it means the last id.
        const auto id = [](int64_t value) { return uint32_t(std::min<int64_t>(value, UINT32_MAX)); };
        // The two bounds may come in either order. With x = 10 and y = 3 the range is 3..10, and
        // 5'000'000'000 becomes 4294967295.
        deletePlacementsByImageIdRange(id(std::min(x, y)), id(std::max(x, y)));
        break;
    }
    // Returning here skips the cleanup for an unknown letter.
    default: sendKittyError(control, "EINVAL: unsupported delete"); return;
    }
    // An upper-case letter also frees the stored images that nothing uses any more.
    if (std::toupper(static_cast<unsigned char>(letter)) == static_cast<unsigned char>(letter)) cleanupUnusedKittyImages();
}

void KittyImages::deletePlacementsVisibleOnScreen()
{
    const int top = terminal_.buffer_->yBase();
    const bool alternate = terminal_.isCurrentBufferAlternate();
    deleteKittyPlacements(
        {terminal_.buffer_}, top, top + terminal_.rows, [](const KittyPlacementImage&) { return true; },
        [&](const KittyPlacementRecord& r) {
            // A record is deleted when it belongs to the active screen and its rectangle overlaps
            // the visible columns 0..cols-1 and rows top..top+rows-1.
            return r.isAlternateBuffer == alternate && meets(r.col, r.cols, 0, terminal_.cols - 1)
                && meets(r.row, r.rows, top, int64_t(top) + terminal_.rows - 1);
        });
}

// Both screens and all their lines are searched. Without a placement id, every placement of the
// image goes.
void KittyImages::deletePlacementsByImageId(uint32_t imageId, std::optional<uint32_t> placementId)
{
    deleteKittyPlacements(
        {terminal_.normalBuffer_.get(), terminal_.altBuffer_.get()}, 0, INT_MAX,
        [&](const KittyPlacementImage& image) {
            // A line image with no image id compares unequal and stays.
            return image.kittyImageId == imageId && (!placementId || image.kittyPlacementId == placementId);
        },
        [&](const KittyPlacementRecord& r) {
            return r.imageId == imageId && (!placementId || r.placementId == *placementId);
        });
}

void KittyImages::deletePlacementsAtCell(int64_t x, int64_t y, std::optional<int64_t> zIndex)
{
    const int64_t col = cellCoordinate(x) - 1;
    const int64_t row = terminal_.buffer_->yBase() + cellCoordinate(y) - 1;
    const bool alternate = terminal_.isCurrentBufferAlternate();
    deleteKittyPlacements(
        {terminal_.buffer_}, 0, INT_MAX,
        [&](const KittyPlacementImage& image) {
            return spans(image.kittyCol, image.kittyCols, col) && spans(image.kittyRow, image.kittyRows, row) &&
                (!zIndex || image.kittyZIndex == *zIndex);
        },
        [&](const KittyPlacementRecord& r) {
            // Records of the other screen are kept even when their rectangle covers the same cell.
            return r.isAlternateBuffer == alternate && spans(r.col, r.cols, col) && spans(r.row, r.rows, row) &&
                (!zIndex || r.zIndex == *zIndex);
        });
}

void KittyImages::deletePlacementsInColumn(int64_t x)
{
    // The line pass covers the whole active buffer, scroll-back included. Any placement spanning
    // the column goes, whatever its row.
    const int64_t col = cellCoordinate(x) - 1;
    const bool alternate = terminal_.isCurrentBufferAlternate();
    deleteKittyPlacements(
        {terminal_.buffer_}, 0, INT_MAX,
        [&](const KittyPlacementImage& image) { return spans(image.kittyCol, image.kittyCols, col); },
        [&](const KittyPlacementRecord& r) { return r.isAlternateBuffer == alternate && spans(r.col, r.cols, col); });
}

void KittyImages::deletePlacementsInRow(int64_t y)
{
    // The row is made absolute the same way as in deletePlacementsAtCell.
    const int64_t row = terminal_.buffer_->yBase() + cellCoordinate(y) - 1;
    const bool alternate = terminal_.isCurrentBufferAlternate();
    deleteKittyPlacements(
        {terminal_.buffer_}, 0, INT_MAX,
        [&](const KittyPlacementImage& image) { return spans(image.kittyRow, image.kittyRows, row); },
        [&](const KittyPlacementRecord& r) { return r.isAlternateBuffer == alternate && spans(r.row, r.rows, row); });
}

void KittyImages::deletePlacementsWithZIndex(int64_t zIndex)
{
    // A z-index is matched on both screens, and records are not filtered by screen.
    deleteKittyPlacements(
        {terminal_.normalBuffer_.get(), terminal_.altBuffer_.get()}, 0, INT_MAX,
        [&](const KittyPlacementImage& image) { return image.kittyZIndex == zIndex; },
        [&](const KittyPlacementRecord& r) { return r.zIndex == zIndex; });
}

void KittyImages::deletePlacementsByImageIdRange(uint32_t minId, uint32_t maxId)
{
    deleteKittyPlacements(
        {terminal_.normalBuffer_.get(), terminal_.altBuffer_.get()}, 0, INT_MAX,
        [&](const KittyPlacementImage& image) {
            // Line images without an image id never match a range.
            return image.kittyImageId && *image.kittyImageId >= minId && *image.kittyImageId <= maxId;
        },
        [&](const KittyPlacementRecord& r) { return r.imageId >= minId && r.imageId <= maxId; });
}

void KittyImages::deleteKittyPlacements(std::initializer_list<Buffer*> buffers, int firstLine, int endLine,
                                     const KittyImageTest& image, const KittyRecordTest& record)
{
    // Line images are removed first, within the given buffers and lines. Then the matching records
    // are dropped. Their keys are then searched on both screens.
    for (Buffer* b : buffers) removeKittyPlacements(*b, firstLine, endLine, image);
    // Every image of a deleted record goes, also those the line pass did not reach: a placement
    // reaching above the screen loses its rows in the scroll-back too, not only those shown.
    const std::unordered_set<KittyPlacementKey> records = removePlacementRecords(record);
    // When no record matched, the key search over both screens is skipped.
    if (!records.empty()) removeKittyPlacementsByKey(records);
}

std::unordered_set<KittyPlacementKey> KittyImages::removeKittyPlacements(Buffer& b, int firstLine, int endLine,
                                                                      const KittyImageTest& test)
{
    // The requested range is clamped to the buffer's lines. An empty range, such as firstLine at
    // or past the line count, removes nothing.
    const int first = std::max(firstLine, 0);
    const int end = std::min(endLine, b.lines().count());
    if (first >= end) return {};
    // `test` reads the images' rectangles: they are brought up to where their lines are now.
    const std::vector<int> withImages = kittyLineRows(b, std::nullopt, first, end, SIZE_MAX, true);
    return kittyPlacementKeys(takeLineImages(b, withImages, [&](const TerminalImage& image) {
        const KittyPlacementImage* kitty = image.kittyPlacement();
        // Only images that are Kitty placements and pass `test` are taken.
        return kitty && kitty->kittyIsKitty && test(*kitty);
    }));
}

std::unordered_set<KittyPlacementKey> KittyImages::removePlacementRecords(const KittyRecordTest& test)
{
    auto& placements = state_.placementsByKey;
    std::unordered_set<KittyPlacementKey> keys;
    // Keys are gathered first and erased afterwards, so the map is never changed while being
    // iterated.
    for (const auto& [key, record] : placements) {
        if (test(record)) keys.insert(key);
    }
    for (const KittyPlacementKey& key : keys) placements.erase(key);
    return keys;
}

std::unordered_set<KittyPlacementKey>
KittyImages::removeKittyPlacementsByKey(const std::unordered_set<KittyPlacementKey>& keys)
{
    std::unordered_set<KittyPlacementKey> removed;
    // Both screens are searched whichever is active, since a key's images may lie on either.
    for (Buffer* b : {terminal_.normalBuffer_.get(), terminal_.altBuffer_.get()}) {
        std::vector<int> withKeys;
        for (const KittyPlacementKey& key : keys) {
            // Each key is looked up across the whole buffer, scroll-back included.
            const std::vector<int> found = kittyLineRows(*b, key, 0, b->lines().count());
            withKeys.insert(withKeys.end(), found.begin(), found.end());
        }
        // A row holding images of several keys is found once per key. Sorting and dropping
        // duplicates hands takeLineImages each row once.
        std::sort(withKeys.begin(), withKeys.end());
        withKeys.erase(std::unique(withKeys.begin(), withKeys.end()), withKeys.end());
        removed.merge(kittyPlacementKeys(takeLineImages(*b, withKeys, [&](const TerminalImage& image) {
            const std::optional<KittyPlacementKey> key = kittyLineKey(image);
            return key && keys.contains(*key);
        })));
    }
    return removed;
}

// Clears one placement's line images on both screens, then its record. This runs before a
// placement with the same key is put again.
void KittyImages::removeKittyPlacement(uint32_t imageId, uint32_t placementId)
{
    const KittyPlacementKey key{imageId, placementId};
    auto& placements = state_.placementsByKey;
    // This erases the keys whose images were found on the lines, which can only be `key` itself.
    for (const KittyPlacementKey& removed : removeKittyPlacementsByKey({key})) placements.erase(removed);
    // The record goes even when no line held an image of it.
    placements.erase(key);
}

} // namespace corvix
