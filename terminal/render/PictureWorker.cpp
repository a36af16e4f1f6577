#include "terminal/render/PictureWorker.hpp"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/resource.h>
#include <unistd.h>

namespace corvix {

namespace {

// Two workers: a large picture takes one a second or more, and every conversion in flight holds
// its decoded picture, so a program sending many of them gets them one after another. At exit
// the pool waits for the conversions still running.
QThreadPool& pool()
{
    struct Workers : QThreadPool {
        Workers() { setMaxThreadCount(2); }
    };
    static Workers workers;
    return workers;
}

// Nice 10: about a tenth of the processor against a thread at the usual 0.
constexpr int kWorkerNice = 10;

} // namespace

void PictureWorker::run(QObject* context, Convert convert, Done done)
{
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

void PictureWorker::waitForWorkers()
{
    pool().waitForDone();
}

} // namespace corvix
