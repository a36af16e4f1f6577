/*
 * Implements the GPU device layer on Qt's OpenGL. `OpenGlCalls` issues every GL call through
 * whichever context is current and counts the names it makes in process-wide atomics.
 * `OpenGlDevice` owns an offscreen context in Qt's global share group and decides which context
 * the renderer may work in. `GpuSurface` is the GL widget: it marks its context as a view context,
 * keeps one vertex array, and passes paints, misses, losses and frame costs to the renderer's
 * callbacks. `probeSystemGpuDevice` shares one device per process through a weak pointer under a
 * mutex, and `prepareGpuApplication` must run before the application object exists.
 */
#include "terminal/view/gpu/OpenGlDevice.hpp"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLVertexArrayObject>
#include <QSurfaceFormat>

#include <atomic>
#include <mutex>

#ifndef GL_BGRA
// Defined only when the GL headers in use lack the name, so the BGRA source format below still
// compiles.
#define GL_BGRA 0x80E1
#endif

namespace corvix {

namespace {

// GL names made through these calls, plus surface vertex arrays and fences, minus those deleted;
// `liveGlObjects` reports it.
std::atomic<int> liveObjects{0};
// Fences currently alive; `madeFences` and `finishedFences` only ever grow, and `glFenceCounts`
// reports all three.
std::atomic<int> liveFences{0};
std::atomic<uint64_t> madeFences{0};
std::atomic<uint64_t> finishedFences{0};

// The composition of a window with GL views under way (GUI thread): from the first view told it
// begins to the first told its window was presented, counted once however many views it holds.
QElapsedTimer composition;

// Marks the contexts of the GL views: the renderer works in them as in the device's own.
constexpr char kViewContext[] = "corvixViewContext";

// Callers must have a context current: every `GpuGl` call goes through here and acts on whichever
// context that is.
QOpenGLExtraFunctions* functions()
{
    return QOpenGLContext::currentContext()->extraFunctions();
}

// The seam over the context current at each call.
class OpenGlCalls final : public GpuGl {
public:
    // `size` stays 0 if the query fails, which the texture uploader treats as "no limit known".
    int maxTextureSize() override
    {
        GLint size = 0;
        functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        return size;
    }

    // Returns 0 on any failure. Old errors are cleared first, so the single `glGetError` after the
    // upload reflects only this allocation, and a name is counted only once it is kept.
    GlName makeTexture(GpuTextureFormat format, int width, int height, const std::uint8_t* pixels) override
    {
        QOpenGLExtraFunctions* f = functions();
        clearErrors(f);
        GLuint texture = 0;
        f->glGenTextures(1, &texture);
        if (!texture) return 0;
        f->glBindTexture(GL_TEXTURE_2D, texture);
        // Tightly packed rows with alignment 1: an r8 row 13 pixels wide is 13 bytes, where the
        // default alignment of 4 would make GL expect 16.
        setUnpack(f, 0);
        // One-channel textures are stored as R8 from red bytes; every other format is stored as
        // RGBA8 from bytes in BGRA order.
        const bool r8 = format == GpuTextureFormat::r8;
        f->glTexImage2D(GL_TEXTURE_2D, 0, r8 ? GL_R8 : GL_RGBA8, width, height, 0, r8 ? GL_RED : GL_BGRA,
                        GL_UNSIGNED_BYTE, pixels);
        // An allocation the driver refuses shows as GL_OUT_OF_MEMORY here.
        if (f->glGetError() != GL_NO_ERROR) {
            f->glDeleteTextures(1, &texture);
            return 0;
        }
        ++liveObjects;
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A single mip level, so linear filtering needs no further levels for the texture to be
        // complete.
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        return texture;
    }

    // `rowLength` is the source's row length in pixels, so a sub-rectangle of a larger pixel
    // buffer can be copied; 0 means rows as wide as `width`.
    void uploadTexture(GlName texture, GpuTextureFormat format, int x, int y, int width, int height, int rowLength,
                       const std::uint8_t* pixels) override
    {
        QOpenGLExtraFunctions* f = functions();
        f->glBindTexture(GL_TEXTURE_2D, texture);
        setUnpack(f, rowLength);
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, format == GpuTextureFormat::r8 ? GL_RED : GL_BGRA,
                           GL_UNSIGNED_BYTE, pixels);
        // Unpack state goes back to tight packing so that later uploads in this context do not
        // inherit the row length.
        setUnpack(f, 0);
    }

    // Same pattern as `makeTexture`: errors are cleared, the allocation is checked, and on failure
    // the name is deleted and 0 returned; GL allows `data` to be null, which reserves storage
    // only.
    GlName makeBuffer(std::size_t length, GpuBufferUsage usage, const void* data) override
    {
        QOpenGLExtraFunctions* f = functions();
        clearErrors(f);
        GLuint buffer = 0;
        f->glGenBuffers(1, &buffer);
        if (!buffer) return 0;
        f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(length), data,
                        usage == GpuBufferUsage::staticDraw ? GL_STATIC_DRAW : GL_STREAM_DRAW);
        if (f->glGetError() != GL_NO_ERROR) {
            f->glDeleteBuffers(1, &buffer);
            return 0;
        }
        ++liveObjects;
        return buffer;
    }

    // Writes from the start of the buffer; `bytes` must fit within the length the buffer was made
    // with.
    void writeBuffer(GlName buffer, std::size_t bytes, const void* data) override
    {
        QOpenGLExtraFunctions* f = functions();
        f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        f->glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), data);
    }

    // A sampler bound to unit 0 overrides the bound texture's own filter and wrap settings.
    GlName makeSampler() override
    {
        QOpenGLExtraFunctions* f = functions();
        GLuint sampler = 0;
        f->glGenSamplers(1, &sampler);
        if (!sampler) return 0;
        ++liveObjects;
        f->glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f->glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return sampler;
    }

    // Returns the shader name and an empty log on success, or 0 and the driver's log; only a
    // compiled shader is counted.
    GpuBuildResult compileShader(GpuShaderStage stage, const QByteArray& source) override
    {
        QOpenGLExtraFunctions* f = functions();
        const GLuint shader = f->glCreateShader(stage == GpuShaderStage::vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        if (!shader) return {0, "the shader object could not be made"};
        const char* text = source.constData();
        const GLint length = GLint(source.size());
        f->glShaderSource(shader, 1, &text, &length);
        f->glCompileShader(shader);
        GLint ok = GL_FALSE;
        f->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok) {
            ++liveObjects;
            return {shader, {}};
        }
        std::string log = infoLog(f, shader, false);
        f->glDeleteShader(shader);
        return {0, std::move(log)};
    }

    // Shaders stay owned by the caller; detaching them after the link lets their later deletion
    // free them, since GL keeps an attached shader alive.
    GpuBuildResult linkProgram(GlName vertexShader, GlName fragmentShader) override
    {
        QOpenGLExtraFunctions* f = functions();
        const GLuint program = f->glCreateProgram();
        if (!program) return {0, "the program object could not be made"};
        f->glAttachShader(program, vertexShader);
        f->glAttachShader(program, fragmentShader);
        f->glLinkProgram(program);
        f->glDetachShader(program, vertexShader);
        f->glDetachShader(program, fragmentShader);
        GLint ok = GL_FALSE;
        f->glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok) {
            ++liveObjects;
            return {program, {}};
        }
        std::string log = infoLog(f, program, true);
        f->glDeleteProgram(program);
        return {0, std::move(log)};
    }

    int uniformLocation(GlName program, const char* name) override
    {
        return functions()->glGetUniformLocation(program, name);
    }

    // Every kind lowers the live count by one, matching the increment each maker applied.
    void deleteObject(GpuObjectKind kind, GlName name) override
    {
        QOpenGLExtraFunctions* f = functions();
        --liveObjects;
        switch (kind) {
        case GpuObjectKind::texture: f->glDeleteTextures(1, &name); break;
        case GpuObjectKind::buffer: f->glDeleteBuffers(1, &name); break;
        case GpuObjectKind::sampler: f->glDeleteSamplers(1, &name); break;
        case GpuObjectKind::shader: f->glDeleteShader(name); break;
        case GpuObjectKind::program: f->glDeleteProgram(name); break;
        }
    }

    // When `only` is set, the scissor limits both the clear and all draws of the frame to that
    // rectangle; blending is enabled here, and its function is set per layer by `useLayer`.
    void beginFrame(GlName framebuffer, int width, int height, GpuFloat4 clearColor,
                    std::optional<GpuPixelRect> only) override
    {
        QOpenGLExtraFunctions* f = functions();
        f->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        f->glViewport(0, 0, width, height);
        f->glDisable(GL_DEPTH_TEST);
        f->glDisable(GL_STENCIL_TEST);
        if (only) {
            f->glEnable(GL_SCISSOR_TEST);
            f->glScissor(only->x, only->y, only->width, only->height);
        } else {
            f->glDisable(GL_SCISSOR_TEST);
        }
        f->glDisable(GL_CULL_FACE);
        f->glEnable(GL_BLEND);
        f->glBlendEquation(GL_FUNC_ADD);
        f->glClearColor(clearColor.x, clearColor.y, clearColor.z, clearColor.w);
        f->glClear(GL_COLOR_BUFFER_BIT);
    }

    // Turns the scissor off so that a partial frame's rectangle does not carry into later work in
    // the same context.
    void endFrame() override { functions()->glDisable(GL_SCISSOR_TEST); }

    void useLayer(const GpuPipeline& pipeline, GlName texture, GlName sampler, GpuFloat2 viewport) override
    {
        QOpenGLExtraFunctions* f = functions();
        f->glUseProgram(pipeline.program);
        f->glUniform2f(pipeline.viewportLocation, viewport.x, viewport.y);
        // Premultiplied sources already carry alpha in their colour, so they are added with weight
        // one; straight colours are weighted by their alpha. Both keep destination alpha as
        // "over".
        if (pipeline.blend == GpuBlend::premultiplied) {
            f->glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            f->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        // A texture name of 0 leaves whatever texture and sampler were bound before.
        if (texture) {
            f->glActiveTexture(GL_TEXTURE0);
            f->glBindTexture(GL_TEXTURE_2D, texture);
        }
        if (sampler) f->glBindSampler(0, sampler);
    }

    void bindTexture(GlName texture) override
    {
        QOpenGLExtraFunctions* f = functions();
        f->glActiveTexture(GL_TEXTURE0);
        f->glBindTexture(GL_TEXTURE_2D, texture);
    }

    // The layouts mirror the records in GpuRecords: for example, `ColorCell` has its position at
    // byte 0, size at 8 and colour at 16, with a stride of 32. Cell kinds draw six vertices per
    // instance, with each attribute advancing once per instance (divisor 1). Vertex kinds draw
    // `count` plain vertices.
    void draw(GpuRecordKind kind, GlName buffer, int count) override
    {
        QOpenGLExtraFunctions* f = functions();
        f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // Attribute locations: 0 position, 1 size, 2 texture origin or coordinate, 3 texture size, 4 colour,
        // 5 the luminance under a glyph.
        struct Attribute {
            GLuint location;
            GLint components;
            std::uintptr_t offset;
        };
        // Locations the kind does not use are disabled, so a previous draw's pointers into another
        // buffer are never fetched.
        auto set = [f](std::initializer_list<Attribute> attributes, GLsizei stride, GLuint divisor) {
            bool used[6] = {};
            for (const Attribute& a : attributes) {
                used[a.location] = true;
                f->glEnableVertexAttribArray(a.location);
                f->glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, stride,
                                         reinterpret_cast<const void*>(a.offset));
                f->glVertexAttribDivisor(a.location, divisor);
            }
            for (GLuint location = 0; location < 6; ++location) {
                if (!used[location]) f->glDisableVertexAttribArray(location);
            }
        };
        switch (kind) {
        case GpuRecordKind::colorCell:
            set({{0, 2, 0}, {1, 2, 8}, {4, 4, 16}}, 32, 1);
            f->glDrawArraysInstanced(GL_TRIANGLES, 0, 6, count);
            break;
        case GpuRecordKind::textCell:
            set({{0, 2, 0}, {1, 2, 8}, {2, 2, 16}, {3, 2, 24}, {4, 4, 32}, {5, 1, 48}}, GLsizei(sizeof(TextCell)), 1);
            f->glDrawArraysInstanced(GL_TRIANGLES, 0, 6, count);
            break;
        case GpuRecordKind::colorVertex:
            set({{0, 2, 0}, {4, 4, 16}}, 32, 0);
            f->glDrawArrays(GL_TRIANGLES, 0, count);
            break;
        case GpuRecordKind::glyphVertex:
            set({{0, 2, 0}, {2, 2, 8}, {4, 4, 16}}, 32, 0);
            f->glDrawArrays(GL_TRIANGLES, 0, count);
            break;
        }
    }

    // A null sync is returned as is and not counted; only a real fence raises the three counters.
    GpuFence insertFence() override
    {
        QOpenGLExtraFunctions* f = functions();
        GLsync fence = f->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // Polled without a flush flag, a fence never signals unless it has reached the GPU.
        f->glFlush();
        if (fence) {
            ++liveObjects;
            ++liveFences;
            ++madeFences;
        }
        return fence;
    }

    // Polls without waiting and without flushing; a timeout or a failed wait both read as not
    // signalled.
    bool fenceSignaled(GpuFence fence) override
    {
        const GLenum state = functions()->glClientWaitSync(GLsync(fence), 0, 0);
        return state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED;
    }

    void deleteFence(GpuFence fence) override
    {
        --liveObjects;
        --liveFences;
        ++finishedFences;
        functions()->glDeleteSync(GLsync(fence));
    }

private:
    // Loops at most eight times, so a context that reports an error on every read cannot stall the
    // caller.
    static void clearErrors(QOpenGLExtraFunctions* f)
    {
        // A lost context repeats its error forever; a few reads drain any real backlog.
        for (int i = 0; i < 8 && f->glGetError() != GL_NO_ERROR; ++i) {
        }
    }

    static void setUnpack(QOpenGLExtraFunctions* f, int rowLength)
    {
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    }

    // The buffer is at least one byte so the call has somewhere to write; it is then cut to the
    // characters written, which excludes the terminator.
    static std::string infoLog(QOpenGLExtraFunctions* f, GLuint name, bool program)
    {
        GLint length = 0;
        if (program) f->glGetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
        else f->glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
        std::string log(std::size_t(std::max(length, 1)), '\0');
        GLsizei written = 0;
        if (program) f->glGetProgramInfoLog(name, GLsizei(log.size()), &written, log.data());
        else f->glGetShaderInfoLog(name, GLsizei(log.size()), &written, log.data());
        log.resize(std::size_t(written));
        return log;
    }
};

// A context of the global share group on an offscreen surface, for building outside paints.
class OpenGlDevice final : public GpuDevice {
public:
    OpenGlDevice(std::unique_ptr<QOpenGLContext> context, std::unique_ptr<QOffscreenSurface> surface)
        : context(std::move(context)), surface(std::move(surface))
    {
    }

    // Pipelines are dropped only while a context can be made current, because their deleter issues
    // GL deletes.
    ~OpenGlDevice() override
    {
        const GpuCurrentScope current(*this);
        if (current) dropPipelines();
    }

    std::unique_ptr<QWidget> makeView(QWidget* parent) override { return std::make_unique<GpuSurface>(parent); }

    GpuGl& gl() override { return calls; }

    // Keeps the current context when it is the device's own or a marked view context; any other
    // context, Qt's included, is replaced by the offscreen one.
    bool makeCurrent() override
    {
        QOpenGLContext* current = QOpenGLContext::currentContext();
        if (current && (current == context.get() || current->property(kViewContext).toBool())) return true;
        return context->makeCurrent(surface.get());
    }

    // Records the surface too, since making a context current again needs one.
    CurrentContext currentContext() const override
    {
        QOpenGLContext* current = QOpenGLContext::currentContext();
        return {current, current ? current->surface() : nullptr};
    }

    // Nothing changes when `previous` is still current. A previous context with its surface is
    // made current again; with none recorded, whatever is current is released.
    void restoreCurrent(const CurrentContext& previous) override
    {
        QOpenGLContext* current = QOpenGLContext::currentContext();
        if (current == previous.context) return;
        if (previous.context && previous.surface) {
            previous.context->makeCurrent(previous.surface);
        } else if (current) {
            current->doneCurrent();
        }
    }

private:
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> surface;
    OpenGlCalls calls;
};

// Refuses platforms that cannot host GL widgets, then requires a valid 3.3 core global share
// context. It builds a context in that group with the same format, on an offscreen surface of the
// context's format.
GpuDeviceProbe makeDevice()
{
    // These platforms cannot host a GL widget (Qt's own flag for it is private); under
    // offscreen a shown one has crashed.
    const QString platform = QGuiApplication::platformName();
    for (const char* refused : {"offscreen", "minimal", "vnc", "linuxfb"}) {
        if (platform == QLatin1String(refused)) {
            return {nullptr, "the platform \"" + platform.toStdString() + "\" cannot host an OpenGL widget"};
        }
    }
    QOpenGLContext* share = QOpenGLContext::globalShareContext();
    if (!share || !share->isValid()) return {nullptr, "there is no valid shared OpenGL context"};
    const QSurfaceFormat format = share->format();
    // The pair comparison is lexicographic: 3.2 and 2.1 are refused, while 3.3 and 4.0 pass; a
    // compatibility profile is refused at any version.
    if (format.version() < qMakePair(3, 3) || format.profile() != QSurfaceFormat::CoreProfile) {
        return {nullptr, "the shared OpenGL context is " + std::to_string(format.majorVersion()) + "." +
                             std::to_string(format.minorVersion()) + ", not 3.3 core"};
    }
    auto context = std::make_unique<QOpenGLContext>();
    context->setShareContext(share);
    context->setFormat(format);
    if (!context->create()) return {nullptr, "the device's OpenGL context could not be made"};
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(context->format());
    surface->create();
    if (!surface->isValid()) return {nullptr, "the device's offscreen surface could not be made"};
    return {std::make_shared<OpenGlDevice>(std::move(context), std::move(surface)), {}};
}

} // namespace

// ---- Surface ------------------------------------------------------------------------------------

GpuSurface::GpuSurface(QWidget* parent) : QOpenGLWidget(parent)
{
    // A paint that draws nothing (a frame still in flight) must leave the last image.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    // Composing the window is most of a GL frame's cost on the GUI thread (all of it on a software
    // rasteriser, which draws the whole window each time).
    connect(this, &QOpenGLWidget::aboutToCompose, this, [] {
        // Only the first view to announce composition starts the shared timer, so a window with
        // several views is timed once.
        if (!composition.isValid()) composition.start();
    });
    connect(this, &QOpenGLWidget::resized, this, [this] {
        // A resize makes the framebuffer anew, so the next paint must draw everything.
        if (framebufferRenewed) framebufferRenewed();
    });
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        // The first view whose frame was swapped takes the elapsed time and invalidates the timer;
        // the others in the same window then report nothing.
        if (!composition.isValid()) return;
        const qint64 ns = composition.nsecsElapsed();
        composition.invalidate();
        if (frameCost) frameCost(ns);
    });
}

// Disconnecting first keeps the base class's later context destruction from running
// `releaseContextObjects` a second time.
GpuSurface::~GpuSurface()
{
    // The base class destroys the context after this object is gone: release its objects now.
    QObject::disconnect(contextWatch);
    releaseContextObjects();
}

// The widget's `makeCurrent` gives no result, so success is checked by comparing the current
// context with its own.
bool GpuSurface::makeSurfaceCurrent()
{
    QOpenGLContext* own = context();
    if (!own || !own->isValid()) return false;
    makeCurrent();
    return QOpenGLContext::currentContext() == own;
}

void GpuSurface::doneSurfaceCurrent()
{
    doneCurrent();
}

// Runs from the destructor, or directly while the context is about to be destroyed. Vertex arrays
// are not shared between contexts, so this one must go while its own context is current.
// `contextLost` runs in that same context.
void GpuSurface::releaseContextObjects()
{
    if (!makeSurfaceCurrent()) return;
    if (vertexArray) {
        vertexArray.reset();
        --liveObjects;
    }
    if (contextLost) contextLost();
    doneCurrent();
}

// Runs for each new context the widget gets. The destruction watch moves to the new context, and
// its marker lets the device work in it. If the vertex array cannot be made, every later paint
// reports a missed frame.
void GpuSurface::initializeGL()
{
    // A new context (the widget moved to a window that does not share) needs its own array.
    QObject::disconnect(contextWatch);
    contextWatch = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GpuSurface::releaseContextObjects,
                           Qt::DirectConnection);
    context()->setProperty(kViewContext, true);
    if (framebufferRenewed) framebufferRenewed();
    vertexArray = std::make_unique<QOpenGLVertexArrayObject>();
    if (vertexArray->create()) {
        // Counted only when created, matching the decrement in `releaseContextObjects`.
        ++liveObjects;
        settleVertexLayout();
    } else {
        vertexArray.reset();
    }
}

// Eight pointer changes alternate the offset between 0 and 4 bytes, each followed by a
// zero-instance draw. The scratch buffer is deleted at the end and never counted among the live
// objects.
void GpuSurface::settleVertexLayout()
{
    // Mesa packs the attributes of a vertex array that shares one buffer into one binding until
    // the array has changed a few times (each draw here points it at another buffer), then binds
    // each attribute apart for good. The software rasteriser compiles its vertex fetch again for
    // the new layout, 30-120 ms per draw kind on the GUI thread, in whichever frame comes then (a
    // tile's third or so: often a font change's). Draws of no instance count as changes but reach
    // no driver, so the array settles before its first real frame; elsewhere they do nothing.
    QOpenGLExtraFunctions* f = functions();
    QOpenGLVertexArrayObject::Binder bound(vertexArray.get());
    GLuint buffer = 0;
    f->glGenBuffers(1, &buffer);
    f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    f->glEnableVertexAttribArray(0);
    for (int change = 0; change < 8; ++change) {
        const auto offset = reinterpret_cast<const void*>(std::uintptr_t(4 * (change % 2)));
        f->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, offset);
        f->glDrawArraysInstanced(GL_TRIANGLES, 0, 3, 0);
    }
    f->glDisableVertexAttribArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glDeleteBuffers(1, &buffer);
}

void GpuSurface::showEvent(QShowEvent* event)
{
    QOpenGLWidget::showEvent(event);
    // A shown surface may have lost its pixels, so the next paint draws everything.
    if (framebufferRenewed) framebufferRenewed();
}

void GpuSurface::paintGL()
{
    if (!paintFrame) return;
    const qreal ratio = devicePixelRatioF();
    // The logical size is scaled and rounded to the nearest pixel: 801 at ratio 1.25 is 1001.25,
    // plus 0.5, truncated to 1001.
    const int width = int(this->width() * ratio + 0.5);
    const int height = int(this->height() * ratio + 0.5);
    // The device's objects live in the global share group: a context outside it (a never-shown
    // widget grabbing) cannot draw them.
    QOpenGLContext* own = context();
    // Without a vertex array, a valid context, a nonzero size or membership in the share group,
    // the paint is reported as missed instead.
    const bool drawable = vertexArray && own && own->isValid() && width > 0 && height > 0 &&
                          QOpenGLContext::areSharing(own, QOpenGLContext::globalShareContext());
    if (!drawable) {
        if (missedFrame) missedFrame();
        return;
    }
    QElapsedTimer painting;
    painting.start();
    // Keeps this context's vertex array bound for the renderer's paint and releases it when the
    // scope ends.
    QOpenGLVertexArrayObject::Binder bound(vertexArray.get());
    paintFrame(defaultFramebufferObject(), width, height);
    // This reports the paint's own time; the window's composition is reported separately after the
    // swap.
    if (frameCost) frameCost(painting.nsecsElapsed());
}

int liveGlObjects()
{
    return liveObjects.load();
}

GlFenceCounts glFenceCounts()
{
    return {liveFences.load(), madeFences.load(), finishedFences.load()};
}

// ---- Device ---------------------------------------------------------------------------------------

GpuDeviceProbe probeSystemGpuDevice()
{
    // The weak pointer lets the device die with its last holder; a failed probe stores null, so
    // the next call probes again.
    static std::mutex lock;
    static std::weak_ptr<GpuDevice> shared;
    std::lock_guard guard(lock);
    if (auto device = shared.lock()) return {device, {}};
    GpuDeviceProbe probe = makeDevice();
    shared = probe.device;
    return probe;
}

std::shared_ptr<GpuDevice> systemDefaultGpuDevice()
{
    return probeSystemGpuDevice().device;
}

bool prepareGpuWindow(QWidget& window)
{
    if (!probeSystemGpuDevice().device) return false;
    // Parented to `window`, which owns and later deletes it; it stays hidden and exists only to
    // make the window composed through GL.
    auto* composition = new QOpenGLWidget(&window);
    composition->setObjectName(QStringLiteral("corvixGpuComposition"));
    composition->hide();
    return true;
}

void prepareGpuApplication()
{
    // Qt requires this attribute before the application object is constructed, which is why the
    // whole function must run first.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    // Contexts made afterwards, the global share context included, ask for this format, which
    // `makeDevice` then checks for 3.3 core.
    QSurfaceFormat::setDefaultFormat(format);
}

} // namespace corvix
