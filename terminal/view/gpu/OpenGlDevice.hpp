#pragma once

#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include <QOpenGLWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QOpenGLVertexArrayObject;

namespace corvix {

// The GPU view: a GL widget in the global share group that hands its frames to the renderer.
// A paint that draws nothing keeps the last image.
class GpuSurface final : public QOpenGLWidget, public GpuViewSurface {
public:
    explicit GpuSurface(QWidget* parent);
    ~GpuSurface() override;

    bool makeSurfaceCurrent() override;
    void doneSurfaceCurrent() override;
    void markForDisplay() override { update(); }

protected:
    void initializeGL() override;
    void paintGL() override;
    void showEvent(QShowEvent* event) override;

private:
    // Frees what belongs to the context (its vertex array, the renderer's fence), making it current
    // for that; nothing when it cannot be.
    void releaseContextObjects();
    // Brings the new vertex array to the layout the driver keeps for it, before it draws.
    void settleVertexLayout();

    // Vertex arrays are never shared between contexts: one per widget context.
    std::unique_ptr<QOpenGLVertexArrayObject> vertexArray;
    QMetaObject::Connection contextWatch;
};

// GL objects made through the seam (textures, buffers, samplers, shaders, programs, fences) and
// the surfaces' vertex arrays that are alive now, in this process.
int liveGlObjects();

// The frame fences alive now, and how many were made and done with since the process began: the
// frames painted since `made` was read are finished once it grew and none is left in flight.
struct GlFenceCounts {
    int alive = 0;
    uint64_t made = 0;
    uint64_t finished = 0;
};
GlFenceCounts glFenceCounts();

} // namespace corvix
