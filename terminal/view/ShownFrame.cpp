// The last picture a view painted, kept as the rows of its frames.
#include "terminal/view/ShownFrame.hpp"

#include "terminal/pictures/PictureRelease.hpp"

#include <QPainter>

#include <algorithm>
#include <utility>
#include <vector>

namespace corvix {

namespace {

void moveImages(std::vector<RenderImage>& images, double dy)
{
    for (RenderImage& image : images) {
        image.target.translate(0, dy);
        image.clip.translate(0, dy);
    }
}

// The row is drawn `dy` points lower than it was built.
void moveRow(RenderRow& row, double dy)
{
    row.top += dy;
    moveImages(row.imagesBelow, dy);
    moveImages(row.imagesAbove, dy);
    moveImages(row.otherImages, dy);
    moveImages(row.placeholders, dy);
}

// The pictures `rows` show, to be let go of off this thread.
void collectPictures(const std::vector<RenderRow>& rows, std::vector<std::shared_ptr<const void>>& pictures)
{
    for (const RenderRow& row : rows)
        for (const std::vector<RenderImage>* images : {&row.imagesBelow, &row.imagesAbove, &row.otherImages, &row.placeholders})
            for (const RenderImage& image : *images)
                if (image.picture) pictures.push_back(image.picture);
}

bool sameGrid(const RenderFrame& a, const RenderFrame& b)
{
    return a.cols == b.cols && a.screenRows == b.screenRows && a.viewWidth == b.viewWidth &&
           a.viewHeight == b.viewHeight && a.cellSize == b.cellSize && a.devicePixelRatio == b.devicePixelRatio &&
           a.fontSerial == b.fontSerial;
}

} // namespace

void ShownFrame::painting(const TerminalFonts& fonts)
{
    if (fonts_.fonts().serial != fonts.fonts().serial || fonts_.cellDimension() != fonts.cellDimension() ||
        fonts_.lineSpacing() != fonts.lineSpacing())
        fonts_ = fonts;
}

void ShownFrame::take(RenderFrame&& painted)
{
    // The pictures of the rows replaced here, and of those that find no place, go on the release
    // thread: the last hold of a large one is often one of these.
    std::vector<std::shared_ptr<const void>> pictures;
    collectPictures(frame_.rows, pictures);
    collectPictures(painted.rows, pictures);
    keep(std::move(painted));
    PictureRelease::release(std::move(pictures));
}

void ShownFrame::letGo(std::optional<RenderFrame>& frame)
{
    if (!frame) return;
    std::vector<std::shared_ptr<const void>> pictures;
    collectPictures(frame->rows, pictures);
    frame.reset();
    PictureRelease::release(std::move(pictures));
}

void ShownFrame::keep(RenderFrame&& painted)
{
    std::vector<RenderRow> incoming = std::move(painted.rows);
    std::vector<RenderRow> kept = std::move(frame_.rows);
    const bool fresh = kept.empty() || !sameGrid(frame_, painted);
    const int moved = painted.bufferOffset - frame_.bufferOffset;
    frame_ = std::move(painted);
    frame_.rows = std::move(kept);
    const double h = frame_.cellSize.height();
    if (fresh) {
        // Drawn at other metrics: no kept row belongs in this picture.
        frame_.rows.clear();
        frame_.rows.resize(size_t(std::max(frame_.screenRows, 0)));
        for (int i = 0; i < int(frame_.rows.size()); i++) {
            frame_.rows[size_t(i)].row = frame_.bufferOffset + i;
            frame_.rows[size_t(i)].top = h * i;
        }
    } else if (moved != 0) {
        scroll(moved);
    }
    for (RenderRow& row : incoming) {
        const int slot = row.row - frame_.bufferOffset;
        if (slot >= 0 && slot < int(frame_.rows.size())) frame_.rows[size_t(slot)] = std::move(row);
    }
}

void ShownFrame::scroll(int rows)
{
    std::vector<RenderRow>& kept = frame_.rows;
    const int count = int(kept.size());
    const double h = frame_.cellSize.height();
    if (rows > 0)
        std::rotate(kept.begin(), kept.begin() + std::min(rows, count), kept.end());
    else
        std::rotate(kept.rbegin(), kept.rbegin() + std::min(-rows, count), kept.rend());
    for (int i = 0; i < count; i++) {
        RenderRow& row = kept[size_t(i)];
        const int line = frame_.bufferOffset + i;
        if (row.row == line) {
            moveRow(row, h * i - row.top);
        } else {
            // A line that was not on the screen: nothing of it was drawn.
            row = RenderRow{};
            row.row = line;
            row.top = h * i;
        }
    }
}

void ShownFrame::draw(QPainter& painter, const QRect& area)
{
    if (empty()) return;
    frame_.dirtyRect = area;
    renderer_.setPainter(&painter);
    renderer_.render(frame_);
    renderer_.setPainter(nullptr);
}

} // namespace corvix
