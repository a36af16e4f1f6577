#pragma once

#include "terminal/render/TerminalFonts.hpp"
#include "terminal/render/TerminalRenderer.hpp"
#include "terminal/view/gpu/GpuGl.hpp"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class QOpenGLContext;
class QSurface;
class QWidget;

namespace corvix {


// Why the GPU renderer could not be set up. The view itself raises only `deviceUnavailable`,
// with the reason the machine offers no device as its payload.
struct GpuError {
    enum Kind {
        deviceUnavailable,
        commandQueueUnavailable,
        atlasUnavailable,
        samplerUnavailable,
        pipelineCreationFailed,
        shaderCompilationFailed,
        shaderFunctionMissing,
        shaderSourceMissing,
    };
    Kind kind;
    std::string payload;

    GpuError(Kind kind, std::string payload = {}) : kind(kind), payload(std::move(payload)) {}
    bool operator==(const GpuError&) const = default;
};

std::string describe(const GpuError& error);

// How the renderer keeps its per-row vertex data between frames.
enum class GpuBufferingMode { perRowPersistent, perFrameAggregated };

// The device the GPU view draws on: a GL share group with a context of its own for building
// textures, buffers and programs outside any widget's paint.
class GpuDevice : public std::enable_shared_from_this<GpuDevice> {
public:
    virtual ~GpuDevice() = default;
    // A surface widget for this device, sized and placed by the terminal view.
    virtual std::unique_ptr<QWidget> makeView(QWidget* parent) = 0;
    virtual GpuGl& gl() = 0;
    // Makes a context of the renderer's own current: one that already is (the device's, or a GL
    // view's), else the device's. Never one of Qt's (the context it composes a window with shares the
    // group too): work done there breaks the state Qt keeps of it. False when none can be.
    virtual bool makeCurrent() = 0;
    // The context current now and its surface, for `restoreCurrent`.
    struct CurrentContext {
        QOpenGLContext* context = nullptr;
        QSurface* surface = nullptr;
    };
    virtual CurrentContext currentContext() const { return {}; }
    // Makes `previous` current again (none current when it names none), unless it is.
    virtual void restoreCurrent(const CurrentContext& previous) { (void)previous; }

    // The six programs built from the shader sources in `folder`, compiled once per device.
    // A failure keeps nothing: the next call tries again.
    std::variant<std::shared_ptr<const GpuPipelines>, GpuError> pipelines(const QString& folder);

protected:
    // Frees the compiled programs; a device calls it while its context can still be made current.
    void dropPipelines() { pipelineCache.clear(); }

private:
    std::map<QString, std::shared_ptr<const GpuPipelines>> pipelineCache;
};

// A context of the renderer's own current for a scope (see `GpuDevice::makeCurrent`); the one current
// before it, Qt's for instance, is current again after it, and none when none was.
class GpuCurrentScope {
public:
    explicit GpuCurrentScope(GpuDevice& device)
        : device_(device), previous_(device.currentContext()), current_(device.makeCurrent())
    {
    }
    ~GpuCurrentScope() { device_.restoreCurrent(previous_); }
    GpuCurrentScope(const GpuCurrentScope&) = delete;
    GpuCurrentScope& operator=(const GpuCurrentScope&) = delete;

    explicit operator bool() const { return current_; }

private:
    GpuDevice& device_;
    GpuDevice::CurrentContext previous_;
    bool current_;
};

// Whether the machine offers a device, and why not when it does not.
struct GpuDeviceProbe {
    std::shared_ptr<GpuDevice> device;
    std::string refusal;
};

// One device per process while anything holds it; probing again after the last holder let go
// makes a new one.
GpuDeviceProbe probeSystemGpuDevice();

// The system's default device; nothing when the machine offers none.
std::shared_ptr<GpuDevice> systemDefaultGpuDevice();

// Call before the QApplication of any program that may draw with GL: contexts share one group
// (programs and atlases are built once) and ask for OpenGL 3.3 core.
void prepareGpuApplication();

// Call before `window` is first shown when terminal views in it may draw with GL. Qt makes a
// window drawn by raster composition anew for the first GL widget that arrives in it: a new
// native window, placed again, no longer maximised, its activation and keyboard focus lost. A GL
// widget that is never shown makes the window composed through GL from the start, so GL views
// come and go without that. Nothing is done (false) when the machine offers no GL device: the
// views then draw on the CPU, and a window composed through GL could not be drawn at all.
bool prepareGpuWindow(QWidget& window);

// A widget that shows a renderer's frames (the GL widget; tests have a stand-in). It hands its
// paints to the renderer, and lets the renderer reach its context between paints.
class GpuViewSurface {
public:
    virtual ~GpuViewSurface() = default;

    // A paint with the surface's framebuffer and its size in device pixels.
    std::function<void(GlName framebuffer, int width, int height)> paintFrame;
    // A paint the surface cannot offer a drawable for: no valid context, not initialised, zero
    // size, or a context outside the device's share group.
    std::function<void()> missedFrame;
    // The surface's context is about to go; it is current while this runs.
    std::function<void()> contextLost;
    // What the GUI thread spent on the surface's paint, or on composing and presenting its window.
    std::function<void(qint64 ns)> frameCost;
    // The framebuffer may have lost its pixels (made anew, or the surface shown again): the next
    // paint draws it whole.
    std::function<void()> framebufferRenewed;

    // Makes the surface's own context current for work between paints; false when it has none.
    virtual bool makeSurfaceCurrent() = 0;
    virtual void doneSurfaceCurrent() = 0;
    // Asks for a paint from the event loop.
    virtual void markForDisplay() = 0;
};

// Draws a terminal's frames into its GPU view. A frame handed to it is turned into draw data at
// once and shown by the view's next paint; rows the renderer keeps come from its row cache.
class GpuTerminalRenderer : public TerminalRenderer {
public:
    // The rows kept from earlier frames: a frame built against them carries only the rows that changed.
    virtual const KeptRows& keptRows() const = 0;
    // Draws the last frame again now.
    virtual void drawNow() = 0;
};

struct GpuRendererResult {
    std::unique_ptr<GpuTerminalRenderer> renderer;
    std::optional<GpuError> error;
};

// Where the renderer's GLSL sources live: one file per shader function.
inline const QString defaultGpuShaderFolder = QStringLiteral(":/corvix/gpu/shaders");

// Builds the renderer for a GPU view of `device`, drawing with `fonts` (the fonts the frames' runs
// name faces of, which outlive the renderer). Textures, buffers, programs and the sampler are
// made now, so any failure comes back here, with nothing of it left behind.
GpuRendererResult makeGpuTerminalRenderer(GpuDevice& device, QWidget& gpuView, TerminalFonts& fonts,
                                          const QString& shaderFolder = defaultGpuShaderFolder);

// The renderer's profiling switch: on exactly when CORVIX_PROFILE is "1". Read once.
bool gpuProfileEnabled();
bool gpuProfileSwitch(const char* value);

} // namespace corvix
