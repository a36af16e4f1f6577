#pragma once

// One frame drawn through both renderers: the QPainter renderer into an image, and a GL renderer
// fed that frame on a shown surface of the shared device.

#include "tests/support/Patience.hpp"
#include "terminal/gl/GlDevice.hpp"
#include "terminal/view/PainterRenderer.hpp"
#include "terminal/view/TerminalView.hpp"

#include <QDir>
#include <QOpenGLWidget>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>

namespace corvix::testing {

// A shown window of `size` with a GL surface over it, and GL renderers on it.
struct FrameSurface {
    explicit FrameSurface(QSize size) : surface(sharedDevice()->makeView(&window))
    {
        window.resize(size);
        surface->setGeometry(QRect(QPoint(), size));
        window.show();
    }
    GpuRendererResult renderer(TerminalView& view)
    {
        return makeGpuTerminalRenderer(*sharedDevice(), *surface, view.terminalFonts());
    }
    QWidget window;
    std::unique_ptr<QWidget> surface;
};

// `frame` drawn at `size` (points) by each renderer, both as RGB32 in device pixels at the frame's
// scale (the process's display scale); the GL one null, with the reason, when
// it could not be drawn.
struct TwoDrawings {
    QImage cpu, gpu;
    std::string failure;
};

// Under BRISVANE_SCREENSHOT_DIR both drawings are saved as `name`-cpu.png and `name`-gpu.png.
inline TwoDrawings drawThroughBothRenderers(TerminalView& view, const RenderFrame& frame, QSize size,
                                            const QString& name)
{
    // Device pixels at the frame's scale, as the GL surface's framebuffer holds them.
    const double scale = frame.devicePixelRatio;
    TwoDrawings drawn{QImage(size * scale, QImage::Format_RGB32), {}, {}};
    drawn.cpu.setDevicePixelRatio(scale);
    {
        QPainter painter(&drawn.cpu);
        PainterRenderer painterRenderer(view.terminalFonts());
        painterRenderer.setPainter(&painter);
        painterRenderer.render(frame);
    }
    FrameSurface gl(size);
    if (!QTest::qWaitForWindowExposed(&gl.window, kChildPatienceMs)) {
        drawn.failure = "the GL window was never exposed";
        return drawn;
    }
    GpuRendererResult made = gl.renderer(view);
    if (!made.renderer) {
        drawn.failure = describe(*made.error);
        return drawn;
    }
    made.renderer->render(frame);
    // The grab draws the surface again, from the frame handed over.
    drawn.gpu = static_cast<QOpenGLWidget&>(*gl.surface).grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    if (const QByteArray dir = qgetenv("BRISVANE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        const QString base = QString::fromLocal8Bit(dir) + "/" + name;
        drawn.cpu.save(base + "-cpu.png");
        drawn.gpu.save(base + "-gpu.png");
    }
    return drawn;
}

} // namespace corvix::testing
