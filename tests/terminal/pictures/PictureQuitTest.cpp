// A quit while pictures convert on the workers: the process must end promptly and cleanly every
// time, its workers stopped before Qt's statics go (a worker inside Qt's scaling otherwise met
// the shared thread pool destroyed under it, and hung or corrupted the heap).
#include "tests/support/Patience.hpp"
#include "terminal/engine/ProcessThreads.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/view/TestImages.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Noise: incompressible, so the picture takes its workers a while to decode and scale.
QImage noisePicture(int side)
{
    QImage noise(side, side, QImage::Format_RGB32);
    // The alpha bytes too: an RGB32 picture ignores them.
    QRandomGenerator(94).fillRange(reinterpret_cast<quint32*>(noise.bits()), noise.sizeInBytes() / 4);
    return noise;
}

// Runs `program` with `arguments` to its end and gives its wait status; none when it still runs
// after `patienceMs`, having been killed. A fork the race checker sees: Qt starts a child with a
// clone sharing this process's memory until it runs the program, which the checker does not
// follow, and the tests after it then reported races that were none.
std::optional<int> runToItsEnd(const char* program, std::vector<std::string> arguments, int patienceMs)
{
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(program, argv.data());
        _exit(127);
    }
    if (child < 0) return std::nullopt;
    const int ended = int(syscall(SYS_pidfd_open, child, 0));
    pollfd wait{ended, POLLIN, 0};
    const bool done = ended >= 0 && poll(&wait, 1, patienceMs) == 1;
    if (ended >= 0) close(ended);
    if (!done) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return done ? std::optional<int>(status) : std::nullopt;
}

} // namespace

// Twelve waits before the quit, in four entries of three that run side by side: each run decodes
// the picture again, seconds of processor time on a loaded machine.
class PictureWorkersQuit : public ::testing::TestWithParam<int> {};

TEST_P(PictureWorkersQuit, AQuitWhileConversionsRunEndsPromptlyAndCleanly)
{
    const QImage noise = noisePicture(1200);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath("noise.base64");
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(corvix::testing::pngBase64(noise)));
    }
    for (int run = GetParam() * 3; run < GetParam() * 3 + 3; run++) {
        SCOPED_TRACE(run);
        // Quits after a wait that differs run by run, so that it meets the workers at different
        // points. Far more patience than a quit takes: only a hang reaches it.
        const std::optional<int> status =
            runToItsEnd(BRISVANE_PICTURE_QUIT, {picture.toStdString(), std::to_string(run * 61 % 400)}, 60'000);
        ASSERT_TRUE(status) << "still running a minute later";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(AQuarterOfTheWaits, PictureWorkersQuit, ::testing::Values(0, 1, 2, 3));

// Once the workers are stopped at quit nothing converts any more: neither a conversion asked for
// on the GUI thread, nor one a parser asked for before the stop and set up on the GUI thread
// after it. (In a process of its own: the stop is for good.)
TEST(PictureWorkers, NoConversionStartsOnceTheyAreStopped)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto conversionsAfterStop = [] {
        QObject context;
        std::atomic<int> converted{0};
        int done = 0;
        const auto convert = [&converted]() -> std::optional<QImage> {
            converted++;
            return QImage(1, 1, QImage::Format_RGB32);
        };
        std::thread parser([&] { corvix::PictureWorker::run(&context, convert, [&](std::optional<QImage>) { done++; }); });
        parser.join();
        corvix::PictureWorker::stop();
        corvix::PictureWorker::run(&context, convert, [&](std::optional<QImage>) { done++; });
        // The parser's request reaches the GUI thread here.
        QCoreApplication::processEvents();
        corvix::PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
        return converted.load() + done;
    };
    EXPECT_EXIT(_exit(conversionsAfterStop()), ::testing::ExitedWithCode(0), "");
}

// A large picture's conversion on a worker is shared out over Qt's own threads, which take the
// worker's low priority and stay, idle, long after: once the workers are stopped at quit none of
// them is left for the quit to wait for. (In a process of its own: the stop is for good.)
TEST(PictureWorkers, StoppingThemLeavesNoThreadOfTheirLowPriority)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto lowerThreadsLeft = [] {
        QObject context;
        bool done = false;
        corvix::PictureWorker::run(
            &context,
            []() -> std::optional<QImage> {
                return noisePicture(2000).convertToFormat(QImage::Format_RGB888);
            },
            [&](std::optional<QImage>) { done = true; });
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        corvix::PictureWorker::stop();
        // Far more than ending a few idle threads takes; Qt's keep waiting for work much longer.
        return corvix::waitForLowerPriorityThreads(std::chrono::milliseconds(kChildPatienceMs)) ? 0 : 1;
    };
    EXPECT_EXIT(_exit(lowerThreadsLeft()), ::testing::ExitedWithCode(0), "");
}

// A quit does not wait for a large picture a worker is decoding: the decode gives up at its next
// row, and the stop returns without the picture. (In a process of its own: the stop is for good.)
TEST(PictureWorkers, AStopEndsADecodeUnderWay)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Some hundreds of milliseconds of decoding, far more than the stop takes to come; stored
    // without compression, which noise would not take anyway.
    QByteArray png;
    png.reserve(3000 * 3000 * 3 + (1 << 20));
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noisePicture(3000).save(&buffer, "PNG", 100);
    const auto decodeThenStop = [&png] {
        QObject context;
        std::promise<void> started;
        std::atomic<bool> decoded{false};
        corvix::PictureWorker::run(
            &context,
            [&]() -> std::optional<QImage> {
                started.set_value();
                std::optional<QImage> image =
                    corvix::PictureWorker::decode(png);
                decoded = image.has_value();
                return image;
            },
            [](std::optional<QImage>) {});
        started.get_future().wait();
        corvix::PictureWorker::stop();
        return decoded ? 1 : 0;
    };
    EXPECT_EXIT(_exit(decodeThenStop()), ::testing::ExitedWithCode(0), "");
}

// One asker's many long conversions (a tile printing forty large pictures) hold back no other
// asker's: the other's conversion starts while the first asker's first ones still run, before
// the rest of its queue, and every result comes back to its asker.
TEST(PictureWorkers, OneAskersLongQueueHoldsBackNoOtherAskers)
{
    // Conversions earlier tests asked for and left behind would take the workers' turns first.
    corvix::PictureWorker::waitForWorkers();
    QObject busy;
    QObject other;
    // Shared with the conversions, which may outlive a failed test.
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> started;
        bool released = false;
    };
    const auto shared = std::make_shared<Shared>();
    int done = 0;
    for (int n = 0; n < 6; n++) {
        corvix::PictureWorker::run(
            &busy,
            [shared, n]() -> std::optional<QImage> {
                std::unique_lock held(shared->lock);
                shared->started.push_back("busy " + std::to_string(n));
                shared->changed.notify_all();
                shared->changed.wait(held, [&] { return shared->released; });
                return QImage(1, 1, QImage::Format_RGB32);
            },
            [&](std::optional<QImage>) { done++; });
    }
    corvix::PictureWorker::run(
        &other,
        [shared]() -> std::optional<QImage> {
            const std::lock_guard held(shared->lock);
            shared->started.push_back("other");
            shared->changed.notify_all();
            return QImage(1, 1, QImage::Format_RGB32);
        },
        [&](std::optional<QImage>) { done++; });
    {
        std::unique_lock held(shared->lock);
        // A bound on a hang, not a time: the other conversion needs no one to release it.
        const auto other = [&] { return std::find(shared->started.begin(), shared->started.end(), "other"); };
        shared->changed.wait_for(held, std::chrono::seconds(30), [&] { return other() != shared->started.end(); });
        const std::vector<std::string> before(shared->started.begin(), other());
        EXPECT_NE(other(), shared->started.end()) << "held back behind the busy asker's queue";
        // Only the busy asker's first ones ran before it.
        EXPECT_LE(before.size(), 2u);
        shared->released = true;
        shared->changed.notify_all();
    }
    corvix::PictureWorker::waitForWorkers();
    QCoreApplication::processEvents();
    EXPECT_EQ(done, 7);
}
