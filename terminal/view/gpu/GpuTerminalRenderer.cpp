/*
 * Holds the out-of-line parts of the GPU renderer's device layer: error messages, ownership of GL
 * names, the device's per-folder program cache, the renderer factory and the profiling switch.
 * Each GL name handed to `adoptGpuObject` is wrapped in a shared `GpuObject`, which deletes the
 * name through its device's `GpuGl` when it is destroyed and a context can be made current.
 * Programs are compiled on the first request for a shader folder and served from the cache
 * afterwards.
 */
#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include "terminal/view/gpu/GlTerminalRenderer.hpp"
#include "terminal/view/gpu/GpuShaderLibrary.hpp"

#include <cstdlib>
#include <cstring>

namespace corvix {

std::string describe(const GpuError& error)
{
    switch (error.kind) {
    case GpuError::deviceUnavailable:
        // A device error adds its payload only when there is one; the last four kinds append
        // theirs unconditionally, and the other three ignore it.
        return error.payload.empty() ? "No OpenGL device is available." : "No OpenGL device is available: " + error.payload;
    case GpuError::commandQueueUnavailable: return "Failed to create OpenGL command queue.";
    case GpuError::atlasUnavailable: return "Failed to create the glyph atlas.";
    case GpuError::samplerUnavailable: return "Failed to create OpenGL sampler state.";
    case GpuError::pipelineCreationFailed: return "Failed to create OpenGL pipeline: " + error.payload;
    case GpuError::shaderCompilationFailed: return "Failed to compile OpenGL shader source: " + error.payload;
    case GpuError::shaderFunctionMissing: return "OpenGL library missing required function: " + error.payload;
    case GpuError::shaderSourceMissing: return "Failed to load OpenGL shader source: " + error.payload;
    }
    // Reached only for a value outside the enum, since every listed kind returns above.
    return "unknown GPU error";
}

GpuObject::~GpuObject()
{
    // The name is deleted only if a context of the renderer's own can be made current; the scope
    // restores the previously current context afterwards.
    if (const GpuCurrentScope current(*device_); current) device_->gl().deleteObject(kind_, name_);
}

GpuObjectRef adoptGpuObject(GpuDevice& device, GpuObjectKind kind, GlName name, std::size_t length)
{
    // Name 0 means the GL call failed, so no wrapper is made and the caller sees null.
    if (!name) return nullptr;
    // `shared_from_this` requires the device to be owned by a shared_ptr; the object receives a
    // shared handle to it.
    return std::make_shared<GpuObject>(device.shared_from_this(), kind, name, length);
}

std::variant<std::shared_ptr<const GpuPipelines>, GpuError> GpuDevice::pipelines(const QString& folder)
{
    // A folder already in the cache returns its programs without any GL work.
    if (auto it = pipelineCache.find(folder); it != pipelineCache.end()) return it->second;
    auto built = buildGpuPipelines(gl(), folder);
    // A build failure returns before anything is cached, so nothing of it is kept.
    if (auto* error = std::get_if<GpuError>(&built)) return *error;
    // The programs go with the device; it deletes them while its context can be made current.
    std::shared_ptr<const GpuPipelines> pipelines(new GpuPipelines(std::get<GpuPipelines>(built)),
                                                  [this](const GpuPipelines* p) {
                                                      // Runs when the last holder lets go of the programs,
                                                      // deleting them through this device's `GpuGl`.
                                                      deleteGpuPipelines(gl(), *p);
                                                      delete p;
                                                  });
    pipelineCache.emplace(folder, pipelines);
    return pipelines;
}

GpuRendererResult makeGpuTerminalRenderer(GpuDevice& device, QWidget& gpuView, TerminalFonts& fonts,
                                          const QString& shaderFolder)
{
    return GlTerminalRenderer::make(device, gpuView, fonts, shaderFolder);
}

bool gpuProfileSwitch(const char* value)
{
    // True only for exactly "1": null, "0", "10" and "true" all give false.
    return value && std::strcmp(value, "1") == 0;
}

bool gpuProfileEnabled()
{
    // The environment is read on the first call only; later changes to CORVIX_PROFILE are not
    // seen.
    static const bool enabled = gpuProfileSwitch(std::getenv("CORVIX_PROFILE"));
    return enabled;
}

} // namespace corvix
