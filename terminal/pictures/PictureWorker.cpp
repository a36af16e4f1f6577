#include "terminal/pictures/PictureWorker.hpp"

#include "terminal/graphics/GraphicsCodec.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace corvix {

namespace {

// Three workers, of which one asker's work takes two at most: a large picture takes a worker a
// second or more, and every conversion in flight holds its decoded picture.
constexpr int kWorkers = 3;
constexpr int kWorkersPerAsker = 2;

// Nice 10: about a tenth of the processor against a thread at the usual 0.
constexpr int kWorkerNice = 10;

// The conversions asked for and not started, by asker (a view's pictures, a session's), taken in
// turn: one tile printing forty large pictures gets its turn as often as another with one, so
// that the other's picture comes within a conversion of being asked for, not after all forty.
// Each worker takes the next asker's in turn that has fewer than kWorkersPerAsker running. The
// workers are threads of its own, started with the first conversion, whose hand-over the race
// checker sees whole.
class FairQueue {
public:
    using Promise = QPromise<std::optional<QImage>>;
    struct Job {
        PictureWorker::Convert convert;
        std::shared_ptr<Promise> promise;
    };

    void add(const void* asker, Job job)
    {
        const std::lock_guard held(lock_);
        std::deque<Job>& jobs = pending_[asker];
        if (jobs.empty()) turns_.push_back(asker);
        jobs.push_back(std::move(job));
        if (!started_) {
            started_ = true;
            live_ = kWorkers;
            for (int i = 0; i < kWorkers; i++) std::thread([this] { work(); }).detach();
        }
        wake_.notify_one();
    }

    // Drops what has not started (its promises go unfulfilled), and ends every worker once its
    // conversion is done: at their low priority, workers left for the process's end to stop may
    // wait long for a processor on a busy machine, and the quit with them.
    void stop()
    {
        std::unordered_map<const void*, std::deque<Job>> dropped;
        std::unique_lock held(lock_);
        dropped.swap(pending_);
        turns_.clear();
        stopping_ = true;
        wake_.notify_all();
        done_.notify_all();
        done_.wait(held, [&] { return live_ == 0; });
    }

    // Waits until nothing is left to run nor running.
    void waitIdle()
    {
        std::unique_lock held(lock_);
        done_.wait(held, [&] { return pending_.empty() && runningTotal_ == 0; });
    }

private:
    void work()
    {
        // Behind the GUI thread and the renderer's threads when they want the processor: a picture
        // may come a little later, a frame never. (A Linux thread has its own nice value.)
        (void)setpriority(PRIO_PROCESS, id_t(gettid()), kWorkerNice);
        std::unique_lock held(lock_);
        for (;;) {
            // Once the stop began nothing more starts, though the queue is dropped a moment later.
            const auto turn = PictureWorker::stopping()
                                  ? turns_.end()
                                  : std::find_if(turns_.begin(), turns_.end(),
                                                 [&](const void* asker) { return running_[asker] < kWorkersPerAsker; });
            if (turn == turns_.end()) {
                if (stopping_) break;
                // Waiting for work: until `stop` ends the workers, at the process's end.
                wake_.wait(held);
                continue;
            }
            const void* const asker = *turn;
            turns_.erase(turn);
            std::deque<Job>& jobs = pending_[asker];
            Job job = std::move(jobs.front());
            jobs.pop_front();
            if (jobs.empty()) {
                pending_.erase(asker);
            } else {
                turns_.push_back(asker);
            }
            running_[asker]++;
            runningTotal_++;
            held.unlock();
            job.promise->start();
            job.promise->addResult(job.convert());
            job.promise->finish();
            job = {};
            held.lock();
            if (--running_[asker] == 0) running_.erase(asker);
            runningTotal_--;
            // The asker's next may go now, on another worker too.
            wake_.notify_all();
            if (pending_.empty() && runningTotal_ == 0) done_.notify_all();
        }
        live_--;
        done_.notify_all();
    }


    std::mutex lock_;
    std::condition_variable wake_;
    // Nothing left to run nor running, or a worker ended.
    std::condition_variable done_;
    std::unordered_map<const void*, std::deque<Job>> pending_;
    // Askers with work pending, next first.
    std::deque<const void*> turns_;
    std::unordered_map<const void*, int> running_;
    int runningTotal_ = 0;
    // Workers alive: all of them are started with the first conversion.
    int live_ = 0;
    bool started_ = false;
    bool stopping_ = false;
};

FairQueue& fairQueue()
{
    // Never destroyed: a worker still finishing at exit, after static objects went, still finds it.
    static FairQueue* const queue = new FairQueue;
    return *queue;
}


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
    auto promise = std::make_shared<FairQueue::Promise>();
    auto* watcher = new QFutureWatcher<std::optional<QImage>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        // Dropped unstarted (the workers stopped): no result, and no one to give one to.
        if (watcher->future().resultCount() == 0) return;
        done(watcher->result());
    });
    watcher->setFuture(promise->future());
    fairQueue().add(context, {std::move(convert), std::move(promise)});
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
    fairQueue().stop();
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
    const int maxSide = size ? std::max(size->first, size->second) : 0;
    // A larger one is decoded smaller, as an average of each block of pixels: its decode never
    // takes more than the bound, interlaced or not. A part block at the right or bottom edge is a
    // pixel of its own.
    int shrink = 1;
    const auto decodedPixels = [&] {
        return int64_t((size->first + shrink - 1) / shrink) * ((size->second + shrink - 1) / shrink);
    };
    if (size && maxPngSide == 0)
        while (decodedPixels() > kDecodedPixels && shrink < maxSide) shrink *= 2;
    if (size && (maxPngSide == 0 || maxSide <= maxPngSide)) {
        std::optional<RgbaBitmap> bitmap = codec.decodePng(
            bytes, maxSide, [] { return stopped.load(std::memory_order_relaxed); }, shrink);
        if (!bitmap) return std::nullopt;
        // The picture owns the decoded bytes: no copy is made.
        auto pixels = std::make_shared<const std::vector<uint8_t>>(std::move(bitmap->bytes));
        return rgbaView(*pixels, bitmap->width, bitmap->height, pixels);
    }
    QImage image = QImage::fromData(encoded);
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QImage> PictureWorker::rgbaView(std::span<const uint8_t> bytes, int width, int height,
                                             std::shared_ptr<const void> owner)
{
    if (width < 1 || height < 1 || bytes.size() != size_t(width) * size_t(height) * 4) return std::nullopt;
    if (!owner) return QImage(bytes.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied);
    auto* held = new std::shared_ptr<const void>(std::move(owner));
    return QImage(
        bytes.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied,
        [](void* kept) { delete static_cast<std::shared_ptr<const void>*>(kept); }, held);
}

void PictureWorker::waitForWorkers()
{
    fairQueue().waitIdle();
}

} // namespace corvix
