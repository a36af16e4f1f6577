#pragma once

// The terminal view's visible rows and cursor as the draw data of one frame. Finished rows are
// kept between frames, so a frame in which a few rows changed builds only those; a frame during
// which a glyph atlas grew or was reset is built again, since rows made before the change point
// into the old atlas.

#include "terminal/engine/KittyGraphics.hpp"
#include "terminal/render/RenderFrame.hpp"
#include "terminal/render/TerminalFonts.hpp"
#include "terminal/screen/BidiPresentationState.hpp"
#include "terminal/view/gpu/FrameEncoder.hpp"
#include "terminal/view/gpu/GpuTerminalRenderer.hpp"
#include "terminal/view/gpu/RowDrawData.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

namespace corvix {

// One finished row. Its line is named by serial: the cache keeps no line alive. It keeps the
// pictures it shows alive, so that their textures stay.
struct RowCacheEntry {
    RowKey key;
    RowDrawData data;
    std::vector<std::shared_ptr<const QImage>> pictures;
    // The row's own GL buffers; kept only while rows keep buffers between frames.
    std::optional<RowDrawBuffers> buffers;
};

// The renderer's draw-data pass over frames of one terminal, with its row cache: a frame's rows
// are built into records and kept by their keys, the rest of the visible rows come from the
// cache. It empties the row cache through `glyphs` whenever an atlas changes. GUI thread only.
class DrawDataPass {
public:
    // `fonts`, `glyphs`, the atlases, `images` and `encoder` outlive the pass.
    DrawDataPass(TerminalFonts& fonts, GlyphEntries& glyphs, GlyphAtlas& grayscaleAtlas, GlyphAtlas& colorAtlas,
                 GpuImageTextures& images, FrameEncoder& encoder);
    ~DrawDataPass();
    DrawDataPass(const DrawDataPass&) = delete;
    DrawDataPass& operator=(const DrawDataPass&) = delete;

    // The frame's draw data, its cursor included: the pass, run again on an empty row cache while
    // an atlas changed during it. The fifth repeat runs with both atlases frozen and is used
    // whatever happens. Visible rows the frame does not carry and the cache lost then are left
    // out; `keptRows` lacks them, so the next frame built against it carries them.
    DrawData buildDrawData(const RenderFrame& frame);
    // One pass over `frame`, at its pixel ratio (never below 1). Empty when the frame shows no
    // rows; nothing else changes then.
    DrawData buildDrawDataPass(const RenderFrame& frame);
    // The visible rows the cache holds, with the settings they were built under.
    const KeptRows& keptRows() const { return kept_; }
    // The drawable pixels per point a frame's records are built at.
    static double drawScale(const RenderFrame& frame) { return frame.devicePixelRatio > 1 ? frame.devicePixelRatio : 1; }

    // Test seam: makes the records of one row of a frame. The row builder over the renderer's
    // caches unless a test counts or replaces the calls.
    std::function<RowDrawData(const RenderRow& row, const RenderFrame& frame, double scale)> buildRow;
    // How rows keep their records between frames.
    GpuBufferingMode bufferingMode = GpuBufferingMode::perRowPersistent;

    // Cached rows by buffer line index.
    const std::unordered_map<int, RowCacheEntry>& rowCache() const { return rowCache_; }
    void emptyRowCache()
    {
        rowCache_.clear();
        kept_.keys.clear();
    }

    static constexpr int kMaxRebuilds = 5;

private:
    // Whether `frame`'s settings keep the cached rows; a new signature empties the cache.
    bool keepsCache(const RenderFrame& frame);

    TerminalFonts& fonts_;
    GlyphEntries& glyphs_;
    GlyphAtlas& grayscaleAtlas_;
    GlyphAtlas& colorAtlas_;
    GpuImageTextures& images_;
    FrameEncoder& encoder_;
    RowDrawBuilder rowBuilder_;
    std::unordered_map<int, RowCacheEntry> rowCache_;
    KeptRows kept_;
    std::optional<GpuBufferingMode> cacheBufferingMode_;
};

} // namespace corvix
