// A quit while pictures convert on the workers: the process must end promptly and cleanly every
// time, its workers stopped before Qt's statics go (a worker inside Qt's scaling otherwise met
// the shared thread pool destroyed under it, and hung or corrupted the heap).
#include "terminal/render/PictureWorker.hpp"
#include "terminal/view/TestImages.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <unistd.h>

TEST(PictureWorkers, AQuitWhileConversionsRunEndsPromptlyAndCleanly)
{
    // Noise: incompressible, so each picture takes its workers a while to decode and scale.
    QImage noise(1200, 1200, QImage::Format_RGB32);
    QRandomGenerator random(94);
    for (int y = 0; y < noise.height(); y++) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); x++) line[x] = random.generate() | 0xFF000000u;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath("noise.base64");
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(corvix::testing::pngBase64(noise)));
    }
    for (int run = 0; run < 12; run++) {
        SCOPED_TRACE(run);
        QProcess quitting;
        quitting.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        // Quits after a wait that differs run by run, so that it meets the workers at different points.
        quitting.start(BRISVANE_PICTURE_QUIT, {picture, QString::number(run * 61 % 400)});
        ASSERT_TRUE(quitting.waitForStarted());
        // Far more than a quit takes: only a hang reaches it.
        if (!quitting.waitForFinished(60'000)) {
            quitting.kill();
            quitting.waitForFinished();
            FAIL() << "still running a minute later";
        }
        EXPECT_EQ(quitting.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(quitting.exitCode(), 0) << quitting.readAllStandardError().toStdString();
    }
}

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
