#include "terminal/view/gpu/GlTerminalRenderer.hpp"

#include "terminal/render/PixelGrid.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace corvix {

Q_LOGGING_CATEGORY(lcGpuProfile, "corvix.gpu.profile")

namespace {

constexpr int kFramePollMs = 1;
constexpr int kRetryMs = 17;
constexpr int kCursorBlinkMs = 700;

// A named stretch of the frame, logged with its length when profiling is on.
class ProfileInterval {
public:
    explicit ProfileInterval(const char* name) : name(gpuProfileEnabled() ? name : nullptr)
    {
        if (this->name) clock.start();
    }
    ~ProfileInterval()
    {
        if (name) qCDebug(lcGpuProfile, "%s %.3f ms", name, double(clock.nsecsElapsed()) / 1e6);
    }
    ProfileInterval(const ProfileInterval&) = delete;
    ProfileInterval& operator=(const ProfileInterval&) = delete;

private:
    const char* name;
    QElapsedTimer clock;
};

QPointer<GlCursorBlinkClock> sharedBlinkClock;

} // namespace

GlCursorBlinkClock& GlCursorBlinkClock::shared()
{
    // Owned by the application, so that its timer goes before the event loop does.
    if (!sharedBlinkClock) sharedBlinkClock = new GlCursorBlinkClock(QCoreApplication::instance());
    return *sharedBlinkClock;
}

GlCursorBlinkClock::GlCursorBlinkClock(QObject* parent) : QObject(parent), timer_(new QTimer(this))
{
    timer_->setInterval(kCursorBlinkMs);
    connect(timer_, &QTimer::timeout, this, &GlCursorBlinkClock::tick);
}

void GlCursorBlinkClock::add(GlTerminalRenderer* renderer)
{
    if (contains(renderer)) return;
    renderers_.push_back(renderer);
    if (timer_->isActive()) return;
    on_ = true;
    timer_->start();
}

void GlCursorBlinkClock::remove(GlTerminalRenderer* renderer)
{
    std::erase(renderers_, renderer);
    if (!renderers_.empty()) return;
    timer_->stop();
    on_ = true;
}

bool GlCursorBlinkClock::contains(const GlTerminalRenderer* renderer) const
{
    return std::find(renderers_.begin(), renderers_.end(), renderer) != renderers_.end();
}

void GlCursorBlinkClock::tick()
{
    on_ = !on_;
    for (GlTerminalRenderer* renderer : renderers_) renderer->blinkCursor();
}

GlTerminalRenderer::GlTerminalRenderer(std::shared_ptr<GpuDevice> device, QWidget& gpuView, TerminalFonts& fonts)
    : device_(std::move(device)), view(&gpuView), fonts_(fonts), bufferPool_(*device_), encoder_(*device_, bufferPool_)
{
    scale_ = std::max(1.0, gpuView.devicePixelRatioF());
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(kRetryMs);
    QObject::connect(&retryTimer_, &QTimer::timeout, &retryTimer_, [this] { requestFrame(); });
    framePollTimer_.setSingleShot(true);
    framePollTimer_.setInterval(kFramePollMs);
    QObject::connect(&framePollTimer_, &QTimer::timeout, &framePollTimer_, [this] { pollFrameFence(); });
}
GpuRendererResult GlTerminalRenderer::make(GpuDevice& device, QWidget& gpuView, TerminalFonts& fonts,
                                           const QString& shaderFolder)
{
    // Everything below is owned as it is made, so an early return releases it again with the
    // device's context current.
    std::unique_ptr<GlTerminalRenderer> renderer(
        new GlTerminalRenderer(device.shared_from_this(), gpuView, fonts));
    const GpuCurrentScope current(device);
    if (!current) return {nullptr, GpuError::commandQueueUnavailable};

    renderer->grayscaleAtlas_ = GlyphAtlas::makeForDevice(device, GlyphAtlasFormat::grayscale);
    if (!renderer->grayscaleAtlas_) return {nullptr, GpuError::atlasUnavailable};
    renderer->colorAtlas_ = GlyphAtlas::makeForDevice(device, GlyphAtlasFormat::bgra);
    if (!renderer->colorAtlas_) return {nullptr, GpuError::atlasUnavailable};
    renderer->glyphEntries_ =
        std::make_unique<GlyphEntries>(renderer->rasterizer_, *renderer->grayscaleAtlas_, *renderer->colorAtlas_);
    renderer->pass_ = std::make_unique<DrawDataPass>(renderer->fonts_, *renderer->glyphEntries_,
                                                     *renderer->grayscaleAtlas_, *renderer->colorAtlas_,
                                                     renderer->imageTextures_, renderer->encoder_);

    auto pipelines = device.pipelines(shaderFolder);
    if (auto* error = std::get_if<GpuError>(&pipelines)) return {nullptr, *error};
    renderer->pipelines = std::get<std::shared_ptr<const GpuPipelines>>(pipelines);

    renderer->sampler = adoptGpuObject(device, GpuObjectKind::sampler, device.gl().makeSampler());
    if (!renderer->sampler) return {nullptr, GpuError::samplerUnavailable};

    if (auto* surface = dynamic_cast<GpuViewSurface*>(&gpuView)) {
        GlTerminalRenderer* self = renderer.get();
        renderer->surface = surface;
        surface->paintFrame = [self](GlName framebuffer, int width, int height) { self->paint(framebuffer, width, height); };
        surface->missedFrame = [self] { self->missedFrame(); };
        // The fence belongs to the context; the GPU is done with a context that goes.
        surface->contextLost = [self] {
            if (self->frameFence) self->finishFrame();
            self->painted_.reset();
        };
        surface->framebufferRenewed = [self] { self->painted_.reset(); };
    }
    return {std::move(renderer), std::nullopt};
}

GlTerminalRenderer::~GlTerminalRenderer()
{
    // A renderer outliving the application finds no clock and makes none.
    if (sharedBlinkClock) sharedBlinkClock->remove(this);
    if (view && surface) {
        surface->paintFrame = nullptr;
        surface->missedFrame = nullptr;
        surface->contextLost = nullptr;
        surface->framebufferRenewed = nullptr;
    }
    if (!frameFence) return;
    if (view && surface && surface->makeSurfaceCurrent()) {
        finishFrame();
        surface->doneSurfaceCurrent();
    } else if (const GpuCurrentScope current(*device_); current) {
        finishFrame();
    }
}

GpuFrameResources GlTerminalRenderer::resources() const
{
    return {pipelines.get(), grayscaleAtlas_->texture(), colorAtlas_->texture(), nameOf(sampler)};
}

void GlTerminalRenderer::drawNow()
{
    // Drawn whole: asked for when what the surface shows cannot be trusted.
    painted_.reset();
    if (view) view->repaint();
}

void GlTerminalRenderer::render(const RenderFrame& frame)
{
    // Built in the view's own context where it has one: the atlases it writes are read by the
    // frame that may still be in flight there, and one context keeps the two in order.
    const bool onSurface = view && surface && surface->makeSurfaceCurrent();
    std::optional<GpuCurrentScope> onDevice;
    if (!onSurface) onDevice.emplace(*device_);
    if (onDevice && !*onDevice) {
        // Nothing can hold the frame's rows: the next frame brings them all.
        pass_->emptyRowCache();
        return;
    }
    {
        ProfileInterval buildInterval("Gpu.BuildDrawData");
        rasterizer_.fontSmoothing = fonts_.fontSmoothing();
        current_ = pass_->buildDrawData(frame);
    }
    if (onSurface) surface->doneSurfaceCurrent();
    onDevice.reset();
    scale_ = DrawDataPass::drawScale(frame);
    background_ = frame.background;
    cursorBlinks_ = frame.cursor && cursorBlinks(frame.cursor->style);
    updateCursorBlink(cursorBlinks_);
    requestFrame();
}

void GlTerminalRenderer::paint(GlName framebuffer, int width, int height)
{
    ProfileInterval drawInterval("Gpu.Draw");
    GpuGl& gl = device_->gl();
    // A frame the GPU finished since the last poll gives up its place at once.
    if (frameFence && gl.fenceSignaled(frameFence)) finishFrame();
    if (frameFence) {
        pendingRedraw = true;
        return;
    }
    if (width <= 0 || height <= 0) {
        missedFrame();
        return;
    }
    // This frame draws whatever was owed.
    pendingRedraw = false;
    {
        ProfileInterval encodeInterval("Gpu.Encode");
        // Records count drawable pixels of the widget at the frame's scale; the framebuffer holds
        // the widget at its own pixel ratio, so another scale stretches the drawable over it.
        const GpuFloat2 viewport = view ? GpuFloat2{float(PixelGrid::extent(view->width(), scale_)),
                                                    float(PixelGrid::extent(view->height(), scale_))}
                                        : GpuFloat2{float(width), float(height)};
        // Draw data a test or benchmark set is drawn as it stands, and whole.
        const DrawData& data = drawData ? *drawData : current_;
        const bool withCursor = cursorBlinkOn();
        PaintedFrame now = FrameEncoder::paintedFrame(data, framebuffer, width, height, viewport,
                                                      colorToSIMD(background_), withCursor, drawData.has_value());
        // The framebuffer keeps its pixels between paints: only the rows that changed are drawn
        // again (a software rasteriser fills every pixel it is given, at a cost a key's echo feels).
        const GpuPixelRect area = FrameEncoder::areaToRedraw(painted_, now);
        painted_ = std::move(now);
        if (area.empty()) return;
        const bool whole = area == GpuPixelRect{0, 0, width, height};
        bufferPool_.frameBuffers.clear();
        encoder_.encode(data, resources(), framebuffer, width, height, viewport, colorToSIMD(background_), withCursor,
                        whole ? std::nullopt : std::optional(area));
    }
    ProfileInterval commitInterval("Gpu.Commit");
    buffersInFlight = std::move(bufferPool_.frameBuffers);
    bufferPool_.frameBuffers.clear();
    frameFence = gl.insertFence();
    if (frameFence) {
        framePollTimer_.start();
    } else {
        // Without a fence there is nothing to wait for; GL keeps the buffers until it is done.
        bufferPool_.recycle(std::move(buffersInFlight));
        buffersInFlight.clear();
    }
}

void GlTerminalRenderer::missedFrame()
{
    // Whatever framebuffer comes next is drawn whole.
    painted_.reset();
    // The frame in flight pays an owed frame back when it is done; without one nothing would,
    // so the paint is asked for again a frame's time later. A hidden view paints nothing, which
    // ends the retries.
    if (frameFence) {
        pendingRedraw = true;
        return;
    }
    retryTimer_.start();
}

void GlTerminalRenderer::pollFrameFence()
{
    if (!frameFence) return;
    GpuGl& gl = device_->gl();
    const bool onSurface = view && surface && surface->makeSurfaceCurrent();
    std::optional<GpuCurrentScope> onDevice;
    if (!onSurface) onDevice.emplace(*device_);
    if (onDevice && !*onDevice) {
        // No context to ask: the frame is taken as done.
        frameFence = nullptr;
        buffersInFlight.clear();
    } else {
        if (gl.fenceSignaled(frameFence)) finishFrame();
        if (onSurface) surface->doneSurfaceCurrent();
    }
    onDevice.reset();
    if (frameFence) {
        framePollTimer_.start();
        return;
    }
    if (pendingRedraw && view) {
        pendingRedraw = false;
        requestFrame();
    }
}

void GlTerminalRenderer::finishFrame()
{
    device_->gl().deleteFence(frameFence);
    frameFence = nullptr;
    framePollTimer_.stop();
    bufferPool_.recycle(std::move(buffersInFlight));
    buffersInFlight.clear();
}

void GlTerminalRenderer::requestFrame()
{
    if (!view) return;
    if (surface) {
        surface->markForDisplay();
    } else {
        view->update();
    }
}

void GlTerminalRenderer::updateCursorBlink(bool shouldBlink)
{
    GlCursorBlinkClock& clock = GlCursorBlinkClock::shared();
    if (shouldBlink) {
        clock.add(this);
    } else {
        clock.remove(this);
    }
}

bool GlTerminalRenderer::cursorBlinkOn() const
{
    return !cursorBlinks_ || !sharedBlinkClock || sharedBlinkClock->on();
}

void GlTerminalRenderer::blinkCursor()
{
    if (view) requestFrame();
}

} // namespace corvix
