// Images on lines, whatever protocol made them: the budget their decoded bytes are held to, and
// taking them off lines.
#include "terminal/engine/KittyImages.hpp"

#include "terminal/engine/Terminal.hpp"
#include "terminal/graphics/KittyPlacementImage.hpp"

#include <algorithm>
#include <climits>

namespace corvix {

// Charges a new line image's decoded bytes to the shared budget. If that pushes older images out,
// the evicted ones are stripped from every line of both the normal and the alternate buffer before
// the charge is returned.
std::shared_ptr<LineImageCharge> KittyImages::chargeLineImage(int64_t bytes)
{
    std::shared_ptr<LineImageCharge> charge = lineImageBudget_->charge(bytes);
    // The image being placed is not on any line yet, and the budget never picks it.
    const auto evicted = lineImageBudget_->evictOverBudget(charge.get());
    if (evicted.empty()) return charge;
    // Images are matched to the eviction set by their own charge object, so an image is dropped
    // exactly when its charge was evicted.
    const auto drop = [&](const TerminalImage& image) { return evicted.contains(image.charge()); };
    // A Kitty placement whose images are gone is gone: its record goes with them.
    for (Buffer* b : {terminal_.normalBuffer_.get(), terminal_.altBuffer_.get()}) {
        // Rows are gathered only from a buffer that reports images, but then every one of its
        // lines is scanned and counted into kittyLinesVisited_.
        std::vector<int> withImages;
        if (b->hasAnyImages()) {
            kittyLinesVisited_ += uint64_t(b->lines().count());
            for (int row = 0; row < b->lines().count(); row++) {
                if (b->lines()[row].images()) withImages.push_back(row);
            }
        }
        // Several strips of one placement reduce to a single key, so each affected placement
        // record is erased once.
        for (const KittyPlacementKey& key : kittyPlacementKeys(takeLineImages(*b, withImages, drop)))
            state_.placementsByKey.erase(key);
    }
    return charge;
}

// Takes from each listed row the images that take() accepts and leaves the rest on the line in
// their order. Rows outside the buffer or without images are skipped. The result pairs each taken
// image with its row, in the order of lineRows. The Kitty line index and the screen's redraw range
// are updated to match.
std::vector<std::pair<int, std::shared_ptr<TerminalImage>>> KittyImages::takeLineImages(
    Buffer& b, std::span<const int> lineRows, const std::function<bool(const TerminalImage&)>& take)
{
    std::vector<std::pair<int, std::shared_ptr<TerminalImage>>> taken;
    auto& lines = b.lines();
    KittyLineIndex& index = kittyScreen(b).lines;
    int changedFirst = INT_MAX;
    int changedLast = -1;
    for (const int row : lineRows) {
        if (row < 0 || row >= lines.count()) continue;
        const auto& images = lines[row].images();
        if (!images) continue;
        const size_t takenBefore = taken.size();
        BufferLine::ImageList kept;
        for (const std::shared_ptr<TerminalImage>& image : *images) {
            if (take(*image)) {
                taken.emplace_back(row, image);
            } else {
                kept.push_back(image);
            }
        }
        if (taken.size() == takenBefore) continue;
        // The index lists the line under a key while any image of that key stays on it.
        for (size_t i = takenBefore; i < taken.size(); i++) {
            // For example, if this row has two images of one key and only one is taken, the kept
            // one still matches the key, so the row stays indexed under it.
            const auto key = kittyLineKey(*taken[i].second);
            if (key && std::none_of(kept.begin(), kept.end(), [&](const auto& image) { return kittyLineKey(*image) == key; }))
                index.erase(row, *key);
        }
        // A row left with no images is cleared through the buffer rather than given an empty list.
        if (kept.empty()) {
            b.clearImagesFromLine(row);
        } else {
            lines[row].setImages(std::move(kept));
        }
        changedFirst = std::min(changedFirst, row);
        changedLast = std::max(changedLast, row);
    }
    // Only the buffer on screen is redrawn, and absolute rows become screen rows by subtracting
    // yBase. With yBase 100, changed rows 95 to 103 and 24 screen rows, top is -5 and bottom 3, so
    // rows 0 and 3 are passed on. A span wholly above or below the screen passes nothing.
    if (changedLast >= 0 && &b == terminal_.buffer_) {
        const int top = changedFirst - b.yBase();
        const int bottom = changedLast - b.yBase();
        if (bottom >= 0 && top < terminal_.rows) {
            terminal_.updateRange(std::max(top, 0));
            terminal_.updateRange(std::min(bottom, terminal_.rows - 1));
        }
    }
    return taken;
}

// Only images marked as Kitty that carry both an image id and a placement id give a key.
std::unordered_set<KittyPlacementKey> KittyImages::kittyPlacementKeys(
    const std::vector<std::pair<int, std::shared_ptr<TerminalImage>>>& images)
{
    std::unordered_set<KittyPlacementKey> keys;
    for (const auto& [row, image] : images) {
        const KittyPlacementImage* kitty = image->kittyPlacement();
        if (kitty && kitty->kittyIsKitty && kitty->kittyImageId && kitty->kittyPlacementId)
            keys.insert({*kitty->kittyImageId, *kitty->kittyPlacementId});
    }
    return keys;
}

// Places an image as `rows` strips, one per line from the cursor downward, each made by makeStrip
// at the cursor's column. When the placement context holds both ids, a placement record is stored
// first, replacing any record under the same image and placement pair.
void KittyImages::attachImageStrips(int cols, int rows,
                                 const std::function<std::shared_ptr<KittyPlacementImage>(int strip, int col)>& makeStrip)
{
    Buffer& b = *terminal_.buffer_;
    const int startCol = b.x();
    // An absolute line index that counts scrollback, not a screen row.
    const int startRow = b.yBase() + b.y();
    const std::optional<KittyPlacementContext>& context = kittyPlacementContext_;
    if (context && context->imageId && context->placementId) {
        KittyPlacementRecord record;
        record.imageId = *context->imageId;
        record.placementId = *context->placementId;
        record.parentImageId = context->parentImageId;
        record.parentPlacementId = context->parentPlacementId;
        record.parentOffsetH = context->parentOffsetH;
        record.parentOffsetV = context->parentOffsetV;
        record.pixelOffsetX = context->pixelOffsetX;
        record.pixelOffsetY = context->pixelOffsetY;
        record.col = startCol;
        record.row = startRow;
        record.cols = cols;
        record.rows = rows;
        record.zIndex = context->zIndex;
        record.isAlternateBuffer = terminal_.isCurrentBufferAlternate();
        state_.placementsByKey[{record.imageId, record.placementId}] = record;
    }
    for (int strip = 0; strip < rows; strip++) {
        std::shared_ptr<KittyPlacementImage> image = makeStrip(strip, b.x());
        if (!image) continue;
        if (context) {
            image->kittyIsKitty = true;
            image->kittyImageId = context->imageId;
            image->kittyImageNumber = context->imageNumber;
            image->kittyPlacementId = context->placementId;
            image->kittyZIndex = context->zIndex;
            image->kittyCol = startCol;
            image->kittyRow = startRow;
            image->kittyCols = cols;
            image->kittyRows = rows;
            image->kittyPixelOffsetX = context->pixelOffsetX;
            image->kittyPixelOffsetY = context->pixelOffsetY;
        }
        // The strip goes on the cursor's absolute line and that screen row is marked for redraw.
        // The column is saved across the line feed, so every strip starts in the same column.
        b.attachImage(image, b.yBase() + b.y());
        terminal_.updateRange(b.y());
        const int col = b.x();
        terminal_.cursorCommands_.cmdLineFeedBasic();
        b.setX(col);
    }
}

} // namespace corvix
