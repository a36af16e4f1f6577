#include "terminal/pictures/PictureWorker.hpp"

#include "terminal/graphics/GraphicsCodec.hpp"
#include "terminal/pictures/PictureCache.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <utility>
#include <mutex>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace corvix {

namespace {

// Two workers: a large picture takes one a second or more, and every conversion in flight holds
// its decoded picture, so a program sending many of them gets them one after another. At exit
// the pool waits for the conversions still running. A worker idle for a second ends: at its low
// priority, each one left for the exit to end may wait long for a processor on a busy machine.
QThreadPool& pool()
{
    struct Workers : QThreadPool {
        Workers()
        {
            setMaxThreadCount(2);
            setExpiryTimeout(1000);
        }
    };
    static Workers workers;
    return workers;
}

// Nice 10: about a tenth of the processor against a thread at the usual 0.
constexpr int kWorkerNice = 10;

// Set once, as the process ends: no conversion starts after it.
std::atomic<bool> stopped{false};

// Work asked for from another thread (output parsed off the GUI thread) waits here for the GUI
// thread, which sets it up. It is handed over under a lock of our own: the race checker cannot see
// Qt's own hand-over, and would take what crossed it for a race. For the same reason the event that
// wakes the GUI thread is made on the GUI thread, ahead of its use, and only posted by the asking
// thread: every filter of the application's events reads it, and an event made on another thread
// would be a race to the checker in each of them. The lock and the list are constant-initialised,
// so that no thread's first use of them is a write another must see.
struct HandedOver {
    QPointer<QObject> context;
    PictureWorker::Convert convert;
    PictureWorker::Done done;
};
std::mutex handOverLock;
std::vector<HandedOver> handedOver;

class HandOver final : public QObject {
public:
    // Made on the GUI thread as the application starts (below), where its events arrive.
    static HandOver& shared()
    {
        static HandOver* const handOver = new HandOver;
        return *handOver;
    }

    void add(HandedOver request)
    {
        QEvent* wake = nullptr;
        {
            const std::lock_guard held(handOverLock);
            if (handedOver.empty()) wake = std::exchange(nextWake_, nullptr);
            handedOver.push_back(std::move(request));
        }
        if (wake) QCoreApplication::postEvent(this, wake);
    }

protected:
    bool event(QEvent* event) override
    {
        std::vector<HandedOver> taken;
        bool mine = false;
        {
            const std::lock_guard held(handOverLock);
            mine = event->type() == QEvent::User;
            if (mine) {
                taken.swap(handedOver);
                // The list is empty again: the next request posts this one.
                nextWake_ = new QEvent(QEvent::User);
            }
        }
        if (!mine) return QObject::event(event);
        for (HandedOver& r : taken)
            if (r.context) PictureWorker::run(r.context, std::move(r.convert), std::move(r.done));
        return true;
    }

private:
    HandOver() = default;
    // There whenever the list is empty; guarded by `handOverLock`.
    QEvent* nextWake_ = new QEvent(QEvent::User);
};

void makeHandOverOnTheGuiThread()
{
    HandOver::shared();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(makeHandOverOnTheGuiThread)

void PictureWorker::run(QObject* context, Convert convert, Done done)
{
    // Asked from another thread, the work is set up on the context's own thread, where its watcher
    // must live.
    if (QCoreApplication::instance() && context->thread() == QCoreApplication::instance()->thread()
        && QThread::currentThread() != context->thread()) {
        HandOver::shared().add({QPointer<QObject>(context), std::move(convert), std::move(done)});
        return;
    }
    if (QThread::currentThread() != context->thread()) {
        QMetaObject::invokeMethod(
            context, [context, convert = std::move(convert), done = std::move(done)]() mutable {
                run(context, std::move(convert), std::move(done));
            },
            Qt::QueuedConnection);
        return;
    }
    if (stopped.load(std::memory_order_relaxed)) return;
    // The watcher belongs to the context: gone with it, and with it the hand-back. The result
    // then goes with the future's last reference, on whichever thread drops it.
    auto* watcher = new QFutureWatcher<std::optional<QImage>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&pool(), [convert = std::move(convert)] {
        // Behind the GUI thread and the renderer's threads when they want the processor: a picture
        // may come a little later, a frame never. (A Linux thread has its own nice value.)
        static thread_local const bool lowered = setpriority(PRIO_PROCESS, id_t(gettid()), kWorkerNice) == 0;
        (void)lowered;
        return convert();
    }));
}

namespace {

// Each 2x2 block of pixels averaged into one (an odd last row or column is left out). The four
// bytes of a pixel are averaged alike, so any byte order of premultiplied or opaque pixels works.
// Nothing once `stopAsked` says so: no one waits for the picture any more.
QImage halved(const QImage& source, const std::function<bool()>& stopAsked)
{
    QImage half(source.width() / 2, source.height() / 2, source.format());
    constexpr uint32_t kEven = 0x00FF00FF;
    constexpr uint32_t kRounding = 0x00020002;
    for (int y = 0; y < half.height(); y++) {
        if (stopAsked()) return {};
        const auto* top = reinterpret_cast<const uint32_t*>(source.constScanLine(2 * y));
        const auto* bottom = reinterpret_cast<const uint32_t*>(source.constScanLine(2 * y + 1));
        auto* out = reinterpret_cast<uint32_t*>(half.scanLine(y));
        for (int x = 0; x < half.width(); x++) {
            const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
            // Two channels at a time, each sum in 16 bits.
            const uint32_t even = (a & kEven) + (b & kEven) + (c & kEven) + (d & kEven) + kRounding;
            const uint32_t odd = ((a >> 8) & kEven) + ((b >> 8) & kEven) + ((c >> 8) & kEven) + ((d >> 8) & kEven) + kRounding;
            out[x] = ((even >> 2) & kEven) | (((odd >> 2) & kEven) << 8);
        }
    }
    return half;
}

} // namespace

QImage PictureWorker::scaled(QImage source, QSize size, const std::function<bool()>& stopAsked)
{
    const QImage::Format format = source.format();
    const bool averagesAlike = format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32 ||
                               format == QImage::Format_RGBA8888_Premultiplied || format == QImage::Format_RGBX8888;
    while (averagesAlike && source.width() >= 2 * size.width() && source.height() >= 2 * size.height()) {
        source = halved(source, stopAsked);
        if (source.isNull()) return {};
    }
    if (stopAsked()) return {};
    if (source.size() != size) source = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return source;
}

void PictureWorker::stop()
{
    stopped = true;
    pool().clear();
    pool().waitForDone();
    // Qt shares a large picture's conversion out over its own threads, which take the worker's low
    // priority and then stay idle for half a minute: they end too. Idle now, they go at once.
    QThreadPool::globalInstance()->waitForDone();
}

bool PictureWorker::stopping()
{
    return stopped.load(std::memory_order_relaxed);
}

std::optional<QImage> PictureWorker::decode(QByteArrayView encoded, int maxPngSide)
{
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(encoded.data()), size_t(encoded.size()));
    const GraphicsCodec& codec = GraphicsCodec::standard();
    // A PNG past its bound goes to Qt, which refuses it.
    const std::optional<std::pair<int, int>> size = codec.pngSize(bytes);
    const int64_t limitBytes = int64_t(QImageReader::allocationLimit()) << 20;
    const bool within = maxPngSide > 0 ? size && std::max(size->first, size->second) <= maxPngSide
                                       : size && (limitBytes == 0 || int64_t(size->first) * size->second * 4 <= limitBytes);
    if (within) {
        std::optional<RgbaBitmap> bitmap = codec.decodePng(bytes, std::max(size->first, size->second),
                                                           [] { return stopped.load(std::memory_order_relaxed); });
        if (!bitmap) return std::nullopt;
        // The picture owns the decoded bytes: no copy is made.
        auto pixels = std::make_shared<const std::vector<uint8_t>>(std::move(bitmap->bytes));
        return PictureCache::rgbaView(*pixels, bitmap->width, bitmap->height, pixels);
    }
    QImage image = QImage::fromData(encoded);
    if (image.isNull()) return std::nullopt;
    return image;
}

void PictureWorker::waitForWorkers()
{
    pool().waitForDone();
}

} // namespace corvix
