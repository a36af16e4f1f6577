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

// The frame-wide inputs every cached row was built under. Floating-point fields compare exactly.
struct CacheSignature {
    double scale = 0;
    double cellWidth = 0;
    double cellHeight = 0;
    int viewWidth = 0;
    int viewHeight = 0;
    int yDisp = 0;
    int rows = 0;
    int cols = 0;
    std::uint64_t fontSerial = 0;
    bool isAltBuffer = false;
    KittyCacheStamp kittyStamp;
    BidiHostPolicy bidiHostPolicy = BidiHostPolicy::respectTerminal;
    bool operator==(const CacheSignature&) const = default;
};

// One finished row. Its line is named by serial: the cache keeps no line alive. It keeps the
// pictures it shows alive, so that their textures stay.
struct RowCacheEntry {
    RowKey key;
    RowDrawData data;
    std::vector<std::shared_ptr<const QImage>> pictures;
    // The row's own GL buffers; kept only while rows keep buffers between frames.
    std::optional<RowDrawBuffers> buffers;
};

// The renderer's draw-data pass over frames of one terminal, with its row cache: a frame builds
// the records of the rows whose key changed or which are damaged, and keeps the rest. It empties
// the row cache through `glyphs` whenever an atlas changes. GUI thread only.
class DrawDataPass {
public:
    // `fonts`, `glyphs`, the atlases, `images` and `encoder` outlive the pass.
    DrawDataPass(TerminalFonts& fonts, GlyphEntries& glyphs, GlyphAtlas& grayscaleAtlas, GlyphAtlas& colorAtlas,
                 GpuImageTextures& images, FrameEncoder& encoder);
    ~DrawDataPass();
    DrawDataPass(const DrawDataPass&) = delete;
    DrawDataPass& operator=(const DrawDataPass&) = delete;

    // The frame's draw data: the pass, run again on an empty row cache while an atlas changed
    // during it. The fifth repeat runs with both atlases frozen and is used whatever happens.
    DrawData buildDrawData(const FrameSource& source, double scale, bool cursorBlinkOn);
    // One pass at `scale` drawable pixels per point over a frame from `source`. Empty when there
    // is no source or the frame shows no rows; nothing else changes then.
    DrawData buildDrawDataPass(const FrameSource& source, double scale, bool cursorBlinkOn);

    // Test seam: makes the records of one row of a frame. The row builder over the renderer's
    // caches unless a test counts or replaces the calls.
    std::function<RowDrawData(const RenderRow& row, const RenderFrame& frame, double scale)> buildRow;
    // How rows keep their records between frames.
    GpuBufferingMode bufferingMode = GpuBufferingMode::perRowPersistent;

    // Cached rows by buffer line index.
    const std::unordered_map<int, RowCacheEntry>& rowCache() const { return rowCache_; }
    void emptyRowCache() { rowCache_.clear(); }

    static constexpr int kMaxRebuilds = 5;

private:
    // Whether `frame`'s settings, at `scale`, keep the cached rows; a new signature empties the cache.
    bool keepsCache(const RenderFrame& frame, double scale);

    TerminalFonts& fonts_;
    GlyphEntries& glyphs_;
    GlyphAtlas& grayscaleAtlas_;
    GlyphAtlas& colorAtlas_;
    GpuImageTextures& images_;
    FrameEncoder& encoder_;
    RowDrawBuilder rowBuilder_;
    std::unordered_map<int, RowCacheEntry> rowCache_;
    std::optional<CacheSignature> cacheSignature_;
    std::optional<GpuBufferingMode> cacheBufferingMode_;
};

} // namespace corvix
