/*
 * Turns a frame's draw data into GL buffers and draw calls. Per-frame records take their buffers
 * from BufferPool, which keeps free buffers by power-of-two length. Persistent rows get their own
 * buffers, together with the vertical span their records cover. paintedFrame notes what a frame
 * drew, so that areaToRedraw can compare it with the previous frame and limit redrawing to one
 * horizontal band. encode then draws the layers in a fixed order, from an aggregated FrameDrawData
 * or from the per-row buffers, with the cursor drawn last.
 */
#include "terminal/view/gpu/FrameEncoder.hpp"

#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace corvix {

GpuFloat4 colorToSIMD(const QColor& color)
{
    // An invalid colour becomes opaque black; any other is converted to RGB components in 0..1,
    // alpha included.
    if (!color.isValid()) return {0, 0, 0, 1};
    const QColor rgb = color.toRgb();
    return {float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()), float(rgb.alphaF())};
}

// ---- Pool ----------------------------------------------------------------------------------------

std::size_t BufferPool::pooledLength(std::size_t bytes)
{
    // Rounds up to the alignment, then to the smallest power of two from 4096. With rounding that
    // stays within 8192, a request of 4097 bytes gets 8192. Free lists are keyed by exact length,
    // so rounding to few sizes lets buffers be reused.
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    std::size_t length = 4096;
    while (length < rounded) length *= 2;
    return length;
}

GpuObjectRef BufferPool::dequeue(std::size_t length)
{
    {
        std::lock_guard guard(lock);
        // The lock covers only the free lists; on a miss a new stream-draw buffer of exactly
        // `length` is made outside it. Buffers are reused from the back of the list.
        auto it = available.find(length);
        if (it != available.end() && !it->second.empty()) {
            GpuObjectRef buffer = std::move(it->second.back());
            it->second.pop_back();
            return buffer;
        }
    }
    return adoptGpuObject(device, GpuObjectKind::buffer,
                          device.gl().makeBuffer(length, GpuBufferUsage::streamDraw, nullptr), length);
}

void BufferPool::recycle(std::vector<GpuObjectRef> buffers)
{
    std::lock_guard guard(lock);
    for (GpuObjectRef& buffer : buffers) {
        // Null refs are skipped. Each buffer joins the list of its own length, and one beyond
        // maxBuffersPerSize for that length is not kept.
        if (!buffer) continue;
        auto& list = available[buffer->length()];
        if (list.size() < maxBuffersPerSize) list.push_back(std::move(buffer));
    }
}

// ---- Buffers -------------------------------------------------------------------------------------

GpuObjectRef FrameEncoder::makePooledBuffer(const void* data, std::size_t bytes)
{
    // Zero bytes give null, and callers skip the draw.
    if (bytes == 0) return nullptr;
    GpuObjectRef buffer = pool.dequeue(BufferPool::pooledLength(bytes));
    if (!buffer) return nullptr;
    device.gl().writeBuffer(buffer->name(), bytes, data);
    // The buffer is also listed in the pool's frameBuffers, alongside the ref returned.
    pool.frameBuffers.push_back(buffer);
    return buffer;
}

GpuObjectRef FrameEncoder::makeExactBuffer(const void* data, std::size_t bytes)
{
    if (bytes == 0) return nullptr;
    // Sized to exactly `bytes` with static-draw usage, and taken from outside the pool.
    return adoptGpuObject(device, GpuObjectKind::buffer, device.gl().makeBuffer(bytes, GpuBufferUsage::staticDraw, data),
                          bytes);
}

std::vector<ImageDrawBuffer> FrameEncoder::makeImageDrawBuffers(const std::vector<ImageDraw>& draws)
{
    // Draws one after another of one texture (the placeholder cells of one picture) share a
    // buffer and a draw: the same pixels, one draw per picture and row instead of one per cell.
    std::vector<ImageDrawBuffer> buffers;
    std::vector<GlyphVertex> vertices;
    GpuObjectRef texture;
    const auto flush = [&] {
        if (vertices.empty()) return;
        if (GpuObjectRef buffer = makeRowBuffer(std::span<const GlyphVertex>(vertices)))
            buffers.push_back({texture, std::move(buffer), int(vertices.size())});
        vertices.clear();
    };
    // For example, draws with textures A, A, B, A give three buffers: A (two merged), B and A. An
    // empty draw is skipped without ending a run, and a run whose buffer cannot be made is
    // dropped.
    for (const ImageDraw& draw : draws) {
        if (draw.vertices.empty()) continue;
        // The first draw compares against a null texture, but flush does nothing then because no
        // vertices are gathered yet.
        if (draw.texture != texture) flush();
        texture = draw.texture;
        vertices.insert(vertices.end(), draw.vertices.begin(), draw.vertices.end());
    }
    flush();
    return buffers;
}

namespace {

template <typename Record> void appendList(std::vector<Record>& to, const std::vector<Record>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

void FrameDrawData::append(const FrameDrawData& row)
{
    // Each list is appended in the same order, so an aggregated frame keeps the rows' order within
    // every layer.
    appendList(backgroundCells, row.backgroundCells);
    appendList(powerlineJoinCells, row.powerlineJoinCells);
    appendList(glyphCellsGray, row.glyphCellsGray);
    appendList(glyphCellsColor, row.glyphCellsColor);
    appendList(decorationCells, row.decorationCells);
    appendList(underImageDraws, row.underImageDraws);
    appendList(placeholderImageDraws, row.placeholderImageDraws);
    appendList(overImageDraws, row.overImageDraws);
    appendList(otherImageDraws, row.otherImageDraws);
}

namespace {

// Widens `span` (low, high; empty while x > y) to take in [a, b] in either order.
void widen(GpuFloat2& span, float a, float b)
{
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    // A span is empty while x > y, which is why spans start at {1, 0}. For example widen({1, 0},
    // 5, 3) gives {3, 5}, and a further widen(…, 8, 8) gives {3, 8}.
    if (span.x > span.y) {
        span = {low, high};
    } else {
        span = {std::min(span.x, low), std::max(span.y, high)};
    }
}

template <typename Cell> void widenOverCells(GpuFloat2& span, const std::vector<Cell>& cells)
{
    // A cell covers position.y to position.y + size.y; a vertex adds only its own y.
    for (const Cell& cell : cells) widen(span, cell.position.y, cell.position.y + cell.size.y);
}

template <typename Vertex> void widenOverVertices(GpuFloat2& span, const std::vector<Vertex>& vertices)
{
    for (const Vertex& vertex : vertices) widen(span, vertex.position.y, vertex.position.y);
}

GpuFloat2 spanOf(const FrameDrawData& row)
{
    // Stays empty ({1, 0}) for a row with no records, and such a row is then left out of band and
    // clipping tests.
    GpuFloat2 span{1, 0};
    widenOverCells(span, row.backgroundCells);
    widenOverCells(span, row.powerlineJoinCells);
    widenOverCells(span, row.glyphCellsGray);
    widenOverCells(span, row.glyphCellsColor);
    widenOverCells(span, row.decorationCells);
    for (const auto* draws : {&row.underImageDraws, &row.placeholderImageDraws, &row.overImageDraws,
                              &row.otherImageDraws})
        for (const ImageDraw& draw : *draws) widenOverVertices(span, draw.vertices);
    return span;
}

bool sameBuffers(const RowDrawBuffers& a, const RowDrawBuffers& b)
{
    // Buffers are compared by reference, not by contents. Image buffers are not compared here:
    // areaToRedraw counts any row showing pictures as changed.
    return a.backgroundBuffer == b.backgroundBuffer && a.backgroundCount == b.backgroundCount &&
           a.powerlineJoinBuffer == b.powerlineJoinBuffer && a.powerlineJoinCount == b.powerlineJoinCount &&
           a.glyphGrayBuffer == b.glyphGrayBuffer && a.glyphGrayCount == b.glyphGrayCount &&
           a.glyphColorBuffer == b.glyphColorBuffer && a.glyphColorCount == b.glyphColorCount &&
           a.decorationBuffer == b.decorationBuffer && a.decorationCount == b.decorationCount &&
           a.span == b.span;
}

} // namespace

PaintedFrame FrameEncoder::paintedFrame(const DrawData& data, GlName framebuffer, int width, int height,
                                        GpuFloat2 viewport, GpuFloat4 clearColor, bool withCursor, bool transient)
{
    // Aggregated data has no per-row buffers (its rows list is empty), so row comparison could not
    // see changes; marking the frame transient makes the next comparison redraw everything.
    PaintedFrame painted{framebuffer, width, height, viewport, clearColor, transient || data.frame.has_value(),
                         data.rows, {}, {}, {}};
    if (withCursor) {
        painted.cursorColorVertices = data.cursorColorVertices;
        painted.cursorGlyphVerticesGray = data.cursorGlyphVerticesGray;
        painted.cursorGlyphVerticesColor = data.cursorGlyphVerticesColor;
        widenOverVertices(painted.cursorSpan, data.cursorColorVertices);
        widenOverVertices(painted.cursorSpan, data.cursorGlyphVerticesGray);
        widenOverVertices(painted.cursorSpan, data.cursorGlyphVerticesColor);
    }
    return painted;
}

GpuPixelRect FrameEncoder::areaToRedraw(const std::optional<PaintedFrame>& before, const PaintedFrame& now)
{
    const GpuPixelRect whole{0, 0, now.width, now.height};
    // The whole target is redrawn when there is no earlier frame, either frame is transient, or
    // the target, size, viewport, clear colour or row count differs. A non-positive viewport
    // height also forces it, since that height divides below.
    if (!before || now.transient || before->transient || before->framebuffer != now.framebuffer ||
        before->width != now.width || before->height != now.height || !(before->viewport == now.viewport) ||
        !(before->clearColor == now.clearColor) || before->rows.size() != now.rows.size() || now.viewport.y <= 0)
        return whole;
    GpuFloat2 span{1, 0};
    const auto take = [&span](GpuFloat2 part) {
        if (part.x <= part.y) widen(span, part.x, part.y);
    };
    // Rows are compared by index. For a changed row both its old and its new span join the band,
    // so content that moved is cleared where it was.
    for (std::size_t i = 0; i < now.rows.size(); i++) {
        const RowDrawBuffers& was = before->rows[i];
        const RowDrawBuffers& is = now.rows[i];
        if (sameBuffers(was, is) && !was.showsPictures() && !is.showsPictures()) continue;
        take(was.span);
        take(is.span);
    }
    if (before->cursorColorVertices != now.cursorColorVertices ||
        before->cursorGlyphVerticesGray != now.cursorGlyphVerticesGray ||
        before->cursorGlyphVerticesColor != now.cursorGlyphVerticesColor) {
        take(before->cursorSpan);
        take(now.cursorSpan);
    }
    // Nothing changed: the empty rectangle means no redraw.
    if (span.x > span.y) return {};
    // Records count drawable pixels of the viewport; the framebuffer may hold them at another
    // scale. A pixel more each way takes in the edges filtering reaches.
    const double scale = double(now.height) / now.viewport.y;
    const int low = std::max(0, int(std::floor(span.x * scale)) - 1);
    const int high = std::min(now.height, int(std::ceil(span.y * scale)) + 1);
    if (high <= low) return {};
    return {0, low, now.width, high - low};
}

RowDrawBuffers FrameEncoder::makeRowDrawBuffers(const FrameDrawData& row)
{
    RowDrawBuffers buffers;
    buffers.span = spanOf(row);
    const auto put = [&]<typename Record>(const std::vector<Record>& records, GpuObjectRef& buffer, int& count) {
        buffer = makeRowBuffer(std::span<const Record>(records));
        // A null buffer gets a count of 0, so drawRowLayer skips that layer for the row.
        count = buffer ? int(records.size()) : 0;
    };
    put(row.backgroundCells, buffers.backgroundBuffer, buffers.backgroundCount);
    put(row.powerlineJoinCells, buffers.powerlineJoinBuffer, buffers.powerlineJoinCount);
    put(row.glyphCellsGray, buffers.glyphGrayBuffer, buffers.glyphGrayCount);
    put(row.glyphCellsColor, buffers.glyphColorBuffer, buffers.glyphColorCount);
    put(row.decorationCells, buffers.decorationBuffer, buffers.decorationCount);
    buffers.underImageBuffers = makeImageDrawBuffers(row.underImageDraws);
    buffers.placeholderImageBuffers = makeImageDrawBuffers(row.placeholderImageDraws);
    buffers.overImageBuffers = makeImageDrawBuffers(row.overImageDraws);
    buffers.otherImageBuffers = makeImageDrawBuffers(row.otherImageDraws);
    return buffers;
}

// ---- Layers --------------------------------------------------------------------------------------

void FrameEncoder::encode(const DrawData& data, const GpuFrameResources& resources, GlName framebuffer, int width,
                          int height, GpuFloat2 viewport, GpuFloat4 clearColor, bool withCursor,
                          std::optional<GpuPixelRect> only)
{
    GpuGl& gl = device.gl();
    gl.beginFrame(framebuffer, width, height, clearColor, only);
    const GpuPipelines& p = *resources.pipelines;

    // The aggregated path draws every record, whatever `only` says.
    if (data.frame) {
        drawFrameData(*data.frame, resources, viewport);
    } else {
        using R = RowDrawBuffers;
        // Rows wholly outside the rectangle would be clipped away whole: they are not drawn at
        // all, which spares the rasteriser setting up their every cell.
        std::vector<RowDrawBuffers> inside;
        if (only && viewport.y > 0) {
            // Maps the rectangle back into record units with the same scale as areaToRedraw. For
            // example, y 199 and height 82 at scale 2 give 99.5 to 140.5; rows with an empty span
            // are never inside.
            const double scale = double(height) / viewport.y;
            const float low = float(only->y / scale);
            const float high = float((only->y + only->height) / scale);
            for (const RowDrawBuffers& row : data.rows)
                if (row.span.x <= row.span.y && row.span.x <= high && row.span.y >= low) inside.push_back(row);
        }
        const auto& rows = only && viewport.y > 0 ? inside : data.rows;
        // Later layers cover earlier ones: backgrounds, pictures below text, powerline joins,
        // grayscale then colour glyphs, decorations, placeholder pictures, pictures above text,
        // other pictures.
        drawRowLayer(rows, &R::backgroundBuffer, &R::backgroundCount, GpuRecordKind::colorCell, p.cellColor, 0, 0,
                     viewport);
        drawImageRows(rows, &R::underImageBuffers, resources, viewport);
        drawRowLayer(rows, &R::powerlineJoinBuffer, &R::powerlineJoinCount, GpuRecordKind::colorCell, p.cellColor, 0,
                     0, viewport);
        drawRowLayer(rows, &R::glyphGrayBuffer, &R::glyphGrayCount, GpuRecordKind::textCell, p.cellTextGray,
                     resources.grayscaleAtlas, resources.sampler, viewport);
        drawRowLayer(rows, &R::glyphColorBuffer, &R::glyphColorCount, GpuRecordKind::textCell, p.cellText,
                     resources.colorAtlas, resources.sampler, viewport);
        drawRowLayer(rows, &R::decorationBuffer, &R::decorationCount, GpuRecordKind::colorCell, p.cellColor, 0, 0,
                     viewport);
        drawImageRows(rows, &R::placeholderImageBuffers, resources, viewport);
        drawImageRows(rows, &R::overImageBuffers, resources, viewport);
        drawImageRows(rows, &R::otherImageBuffers, resources, viewport);
    }

    // The cursor is drawn after every row and picture, from buffers made for this frame.
    if (withCursor) {
        drawPooled(data.cursorColorVertices, GpuRecordKind::colorVertex, p.color, 0, 0, viewport);
        drawPooled(data.cursorGlyphVerticesGray, GpuRecordKind::glyphVertex, p.textGray, resources.grayscaleAtlas,
                   resources.sampler, viewport);
        drawPooled(data.cursorGlyphVerticesColor, GpuRecordKind::glyphVertex, p.text, resources.colorAtlas,
                   resources.sampler, viewport);
    }
    gl.endFrame();
}

void FrameEncoder::drawRowLayer(const std::vector<RowDrawBuffers>& rows, GpuObjectRef RowDrawBuffers::*buffer,
                                int RowDrawBuffers::*count, GpuRecordKind kind, const GpuPipeline& pipeline,
                                GlName texture, GlName sampler, GpuFloat2 viewport)
{
    // Skips switching pipelines when no row has this layer.
    const bool any = std::any_of(rows.begin(), rows.end(), [&](const RowDrawBuffers& row) { return bool(row.*buffer); });
    if (!any) return;
    GpuGl& gl = device.gl();
    gl.useLayer(pipeline, texture, sampler, viewport);
    for (const RowDrawBuffers& row : rows) {
        // A row with a buffer but a zero count is skipped as well.
        if (!(row.*buffer) || row.*count == 0) continue;
        gl.draw(kind, (row.*buffer)->name(), row.*count);
    }
}

template <typename Record>
void FrameEncoder::drawPooled(const std::vector<Record>& records, GpuRecordKind kind, const GpuPipeline& pipeline,
                              GlName texture, GlName sampler, GpuFloat2 viewport)
{
    if (records.empty()) return;
    // A new buffer per call for this frame's records; nothing is drawn when it cannot be made.
    GpuObjectRef buffer = makeBuffer(std::span<const Record>(records));
    if (!buffer) return;
    GpuGl& gl = device.gl();
    gl.useLayer(pipeline, texture, sampler, viewport);
    gl.draw(kind, buffer->name(), int(records.size()));
}

void FrameEncoder::drawFrameData(const FrameDrawData& frame, const GpuFrameResources& resources, GpuFloat2 viewport)
{
    const GpuPipelines& p = *resources.pipelines;
    drawPooled(frame.backgroundCells, GpuRecordKind::colorCell, p.cellColor, 0, 0, viewport);
    drawImageBatches(frame.underImageDraws, resources, viewport);
    drawPooled(frame.powerlineJoinCells, GpuRecordKind::colorCell, p.cellColor, 0, 0, viewport);
    drawPooled(frame.glyphCellsGray, GpuRecordKind::textCell, p.cellTextGray, resources.grayscaleAtlas,
               resources.sampler, viewport);
    drawPooled(frame.glyphCellsColor, GpuRecordKind::textCell, p.cellText, resources.colorAtlas, resources.sampler,
               viewport);
    drawPooled(frame.decorationCells, GpuRecordKind::colorCell, p.cellColor, 0, 0, viewport);
    drawImageBatches(frame.placeholderImageDraws, resources, viewport);
    drawImageBatches(frame.overImageDraws, resources, viewport);
    drawImageBatches(frame.otherImageDraws, resources, viewport);
}

void FrameEncoder::drawImageRows(const std::vector<RowDrawBuffers>& rows,
                                 std::vector<ImageDrawBuffer> RowDrawBuffers::*images,
                                 const GpuFrameResources& resources, GpuFloat2 viewport)
{
    // The layer binds no texture (0); each draw binds its own picture's texture first.
    if (std::all_of(rows.begin(), rows.end(), [&](const RowDrawBuffers& row) { return (row.*images).empty(); })) return;
    GpuGl& gl = device.gl();
    gl.useLayer(resources.pipelines->text, 0, resources.sampler, viewport);
    for (const RowDrawBuffers& row : rows) {
        for (const ImageDrawBuffer& draw : row.*images) {
            gl.bindTexture(nameOf(draw.texture));
            gl.draw(GpuRecordKind::glyphVertex, nameOf(draw.buffer), draw.vertexCount);
        }
    }
}

void FrameEncoder::drawImageBatches(const std::vector<ImageDraw>& draws, const GpuFrameResources& resources,
                                    GpuFloat2 viewport)
{
    if (draws.empty()) return;
    GpuGl& gl = device.gl();
    gl.useLayer(resources.pipelines->text, 0, resources.sampler, viewport);
    // Unlike makeImageDrawBuffers, each draw gets its own buffer, and consecutive draws of one
    // texture are not merged.
    for (const ImageDraw& draw : draws) {
        if (draw.vertices.empty()) continue;
        GpuObjectRef buffer = makeBuffer(std::span<const GlyphVertex>(draw.vertices));
        if (!buffer) continue;
        gl.bindTexture(nameOf(draw.texture));
        gl.draw(GpuRecordKind::glyphVertex, buffer->name(), int(draw.vertices.size()));
    }
}

} // namespace corvix
