#include "terminal/view/gpu/DrawDataPass.hpp"

#include "terminal/view/gpu/CursorDrawData.hpp"

#include <algorithm>
#include <utility>

namespace corvix {

namespace {

void setFrozen(GlyphAtlas& grayscale, GlyphAtlas& color, bool frozen)
{
    grayscale.frozen = frozen;
    color.frozen = frozen;
}

// The pictures a row's records show: kept with the row so that their textures stay.
std::vector<std::shared_ptr<const QImage>> picturesOf(const RenderRow& row)
{
    std::vector<std::shared_ptr<const QImage>> pictures;
    for (const auto* list : {&row.imagesBelow, &row.imagesAbove, &row.otherImages, &row.placeholders})
        for (const RenderImage& image : *list)
            if (image.picture) pictures.push_back(image.picture);
    return pictures;
}

} // namespace

DrawDataPass::DrawDataPass(TerminalFonts& fonts, GlyphEntries& glyphs, GlyphAtlas& grayscaleAtlas,
                           GlyphAtlas& colorAtlas, GpuImageTextures& images, FrameEncoder& encoder)
    : fonts_(fonts), glyphs_(glyphs), grayscaleAtlas_(grayscaleAtlas), colorAtlas_(colorAtlas),
      images_(images), encoder_(encoder), rowBuilder_(fonts, glyphs, grayscaleAtlas, colorAtlas, images)
{
    buildRow = [this](const RenderRow& row, const RenderFrame& frame, double scale) {
        return rowBuilder_.build(row, frame, scale);
    };
    glyphs_.emptyRowCache = [this] { emptyRowCache(); };
}

DrawDataPass::~DrawDataPass()
{
    glyphs_.emptyRowCache = nullptr;
}

DrawData DrawDataPass::buildDrawData(const RenderFrame& frame)
{
    for (int attempts = 0;;) {
        if (attempts == kMaxRebuilds) {
            qCCritical(lcGpuAtlas, "glyph working set exceeds max atlas capacity; some glyphs will be skipped this frame");
            setFrozen(grayscaleAtlas_, colorAtlas_, true);
        }
        glyphs_.atlasInvalidatedDuringBuild = false;
        DrawData data = buildDrawDataPass(frame);
        if (!glyphs_.atlasInvalidatedDuringBuild || attempts >= kMaxRebuilds) {
            setFrozen(grayscaleAtlas_, colorAtlas_, false);
            return data;
        }
        // Rows built before the change point into the atlas as it was.
        emptyRowCache();
        ++attempts;
        qCInfo(lcGpuAtlas, "glyph atlas changed during frame build; rebuild pass %ld/%ld", long(attempts),
               long(kMaxRebuilds));
    }
}

bool DrawDataPass::keepsCache(const RenderFrame& frame)
{
    const FrameSignature signature = FrameSignature::of(frame);
    if (kept_.signature == signature) return true;
    emptyRowCache();
    kept_.signature = signature;
    return false;
}

DrawData DrawDataPass::buildDrawDataPass(const RenderFrame& frame)
{
    const bool aggregated = bufferingMode == GpuBufferingMode::perFrameAggregated;
    // A frame handed whole may carry its rows without the visible rows' keys: its rows are the
    // visible ones then.
    const bool keyed = !frame.visibleKeys.empty();
    if (!keyed && frame.rows.empty()) return {};
    const double scale = drawScale(frame);
    keepsCache(frame);

    if (cacheBufferingMode_ != bufferingMode) {
        // Aggregated frames copy the records every frame: the rows' own buffers would only hold
        // memory. Going back, each row makes them again when it is next used.
        if (aggregated) {
            for (auto& [row, entry] : rowCache_) entry.buffers.reset();
        }
        cacheBufferingMode_ = bufferingMode;
    }
    const int firstRow = keyed ? frame.firstVisibleRow : frame.rows.front().row;
    const int lastRow = keyed ? firstRow + int(frame.visibleKeys.size()) - 1 : frame.rows.back().row;
    std::erase_if(rowCache_, [&](const auto& entry) { return entry.first < firstRow || entry.first > lastRow; });
    for (const RenderRow& row : frame.rows) {
        RowCacheEntry built{row.key, buildRow(row, frame, scale), picturesOf(row), std::nullopt};
        if (!aggregated) built.buffers = encoder_.makeRowDrawBuffers(built.data);
        rowCache_.insert_or_assign(row.row, std::move(built));
    }
    // Textures of pictures no row shows any more go.
    std::vector<const QImage*> drawn;
    for (const auto& [row, entry] : rowCache_)
        for (const std::shared_ptr<const QImage>& picture : entry.pictures) drawn.push_back(picture.get());
    images_.prune(std::move(drawn));

    DrawData out;
    if (aggregated) {
        out.frame.emplace();
    } else {
        out.rows.reserve(size_t(lastRow - firstRow + 1));
    }
    kept_.firstRow = firstRow;
    kept_.keys.assign(size_t(lastRow - firstRow + 1), std::nullopt);
    for (int r = firstRow; r <= lastRow; ++r) {
        auto entry = rowCache_.find(r);
        // A row the frame did not carry and the cache lost (an atlas changed under the build)
        // waits for the next frame.
        if (entry == rowCache_.end()) continue;
        kept_.keys[size_t(r - firstRow)] = entry->second.key;
        if (aggregated) {
            out.frame->append(entry->second.data);
        } else {
            if (!entry->second.buffers) entry->second.buffers = encoder_.makeRowDrawBuffers(entry->second.data);
            out.rows.push_back(*entry->second.buffers);
        }
    }

    if (frame.cursor) {
        CursorDrawData cursor = buildCursorDrawData(*frame.cursor, frame, fonts_, glyphs_, grayscaleAtlas_,
                                                    colorAtlas_, scale);
        out.cursorColorVertices = std::move(cursor.colorVertices);
        out.cursorGlyphVerticesGray = std::move(cursor.glyphVerticesGray);
        out.cursorGlyphVerticesColor = std::move(cursor.glyphVerticesColor);
    }
    return out;
}

} // namespace corvix
