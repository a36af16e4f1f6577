#pragma once

#include "terminal/view/gpu/DrawDataPass.hpp"
#include "terminal/view/gpu/FrameEncoder.hpp"
#include "terminal/view/gpu/GlyphAtlas.hpp"
#include "terminal/view/gpu/GlyphEntries.hpp"
#include "terminal/view/gpu/GpuImageTextures.hpp"
#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include <QPointer>
#include <QTimer>

#include <vector>

namespace corvix {

class GlTerminalRenderer;

// One clock for the blinking cursors of every GL renderer in the process: they blink together, so
// that a dashboard of idle tiles asks each for one frame per change and its window composes once,
// rather than once per tile at a phase of its own. It runs only while a cursor blinks.
class GlCursorBlinkClock : public QObject {
public:
    static GlCursorBlinkClock& shared();
    // The renderer's cursor blinks from now on, in the phase of those already blinking; the first
    // starts shown.
    void add(GlTerminalRenderer* renderer);
    void remove(GlTerminalRenderer* renderer);
    bool contains(const GlTerminalRenderer* renderer) const;
    // Whether the blinking cursors are shown now.
    bool on() const { return on_; }
    // A tick of the timer: every blinking cursor changes, and each renderer asks for one frame.
    void tick();
    const QTimer& timer() const { return *timer_; }

private:
    explicit GlCursorBlinkClock(QObject* parent);
    QTimer* timer_;
    std::vector<GlTerminalRenderer*> renderers_;
    bool on_ = true;
};

// The OpenGL renderer of a terminal view: two glyph atlases, the device's programs, a sampler,
// the buffer pool, the encoder and the draw-data pass. A frame handed to it becomes draw data at
// once; the view's paints draw the last, one at a time on the GPU: a paint that comes while the
// last frame is still in flight is owed and drawn once that frame is done.
class GlTerminalRenderer final : public GpuTerminalRenderer {
public:
    static GpuRendererResult make(GpuDevice& device, QWidget& gpuView, TerminalFonts& fonts,
                                  const QString& shaderFolder);
    ~GlTerminalRenderer() override;

    void drawNow() override;
    // Turns `frame` into draw data (its rows are built, the rest come from the row cache) and asks
    // the view for a paint.
    void render(const RenderFrame& frame) override;
    const KeptRows& keptRows() const override { return pass_->keptRows(); }
    // The paint: the last frame into `framebuffer` of width × height device pixels, with a context
    // of the device's share group current. Returns at once, leaving the last image, while the
    // last frame is still in flight.
    void paint(GlName framebuffer, int width, int height);
    // A frame was asked for but the view had no drawable.
    void missedFrame();
    // Whether the GPU has finished the frame in flight; the poll timer runs it, about every
    // millisecond until it has.
    void pollFrameFence();
    // A tick of the blink clock: asks for the frame that shows the cursor's new phase.
    void blinkCursor();

    bool frameInFlight() const { return frameFence != nullptr; }
    bool redrawOwed() const { return pendingRedraw; }
    // Whether the paints draw the cursor: always, unless it blinks and the clock has it hidden.
    bool cursorBlinkOn() const;
    const QTimer& framePollTimer() const { return framePollTimer_; }
    // The scale the last frame's records were built at: its pixel ratio, never below 1.
    double frameScale() const { return scale_; }

    // Every frame draws `data` instead of the screen (tests and benchmarks of the encoder).
    void setDrawData(DrawData data) { drawData = std::move(data); }

    GpuDevice& device() { return *device_; }
    GlyphAtlas& grayscaleAtlas() { return *grayscaleAtlas_; }
    GlyphAtlas& colorAtlas() { return *colorAtlas_; }
    GlyphRasterizer& rasterizer() { return rasterizer_; }
    GlyphEntries& glyphEntries() { return *glyphEntries_; }
    BufferPool& bufferPool() { return bufferPool_; }
    FrameEncoder& encoder() { return encoder_; }
    GpuImageTextures& imageTextures() { return imageTextures_; }
    DrawDataPass& drawDataPass() { return *pass_; }
    GpuFrameResources resources() const;

private:
    GlTerminalRenderer(std::shared_ptr<GpuDevice> device, QWidget& gpuView, TerminalFonts& fonts);

    void updateCursorBlink(bool shouldBlink);
    // The frame in flight is done: its buffers go back to the pool and its fence goes.
    void finishFrame();
    void requestFrame();

    std::shared_ptr<GpuDevice> device_;
    QPointer<QWidget> view;
    // The view as a surface that paints through this renderer; null for any other widget.
    GpuViewSurface* surface = nullptr;
    TerminalFonts& fonts_;
    // What the paints draw: the last frame's draw data, its background and scale, and whether its
    // cursor blinks.
    DrawData current_;
    QColor background_ = Qt::black;
    double scale_ = 1;
    bool cursorBlinks_ = false;
    BufferPool bufferPool_;
    FrameEncoder encoder_;
    GlyphRasterizer rasterizer_;
    std::unique_ptr<GlyphAtlas> grayscaleAtlas_;
    std::unique_ptr<GlyphAtlas> colorAtlas_;
    std::unique_ptr<GlyphEntries> glyphEntries_;
    std::shared_ptr<const GpuPipelines> pipelines;
    GpuObjectRef sampler;
    std::optional<DrawData> drawData;
    GpuImageTextures imageTextures_{*device_};
    std::unique_ptr<DrawDataPass> pass_;
    // The frame in flight: its fence (null when none is) and the pooled buffers it reads.
    GpuFence frameFence = nullptr;
    std::vector<GpuObjectRef> buffersInFlight;
    // A frame was asked for while one was in flight.
    bool pendingRedraw = false;
    // What the view's framebuffer shows; none when it must be drawn whole.
    std::optional<PaintedFrame> painted_;
    QTimer framePollTimer_;
    // Asks for the paint again after one the view had no drawable for.
    QTimer retryTimer_;
};

} // namespace corvix
