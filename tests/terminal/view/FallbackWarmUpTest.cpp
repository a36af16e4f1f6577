// The warm-up of fallback faces: its thread is waited for at quit, the GUI thread's half goes in
// turns of the event loop, and it lays out the sample in each of the four faces. What each half did
// is counted, not timed: the test holds on a loaded machine and on a fast one alike.
#include "terminal/render/TerminalFonts.hpp"
#include "terminal/view/FallbackWarmUp.hpp"
#include "tests/support/Patience.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using namespace corvix;

TEST(FallbackWarmUp, IsWaitedForAtQuitGoesInTurnsOfTheLoopAndCoversEveryFace)
{
    // Every cluster of the sample that is not an emoji (those are laid out in the colour face).
    std::set<QString> clusters;
    int all = 0;
    const QString& sample = FallbackWarmUp::sample();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, sample);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const QString cluster = sample.mid(start, finder.position() - start);
        start = finder.position();
        if (cluster == u" ") continue;
        all++;
        if (!TerminalFonts::isEmojiPresentation(cluster)) clusters.insert(cluster);
    }
    ASSERT_GT(clusters.size(), 100u);

    // A size no other test draws in: nothing of it is laid out yet. Slices of nothing but their one
    // cluster each, whatever the machine's speed: one slice per turn of the loop.
    const QFont base(QStringLiteral("DejaVu Sans Mono"), 13);
    const FallbackWarmUp::Progress started = FallbackWarmUp::progress();
    bool done = false;
    FallbackWarmUp::start(base, 1.0, [&] { done = true; }, std::chrono::nanoseconds(0));

    // The event loop ends at once: its end waits for the warm-up's thread, which has then laid the
    // sample out in the four faces and the emoji face, and handed the GUI thread its half.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    const FallbackWarmUp::Progress atQuit = FallbackWarmUp::progress();
    EXPECT_GE(atQuit.threadFonts - started.threadFonts, 4) << "the warm-up's thread was not waited for at quit";
    QCoreApplication::sendPostedEvents();
    const FallbackWarmUp::Progress firstTurn = FallbackWarmUp::progress();
    EXPECT_EQ(firstTurn.guiSlices - atQuit.guiSlices, 1) << "the GUI thread's half did not go in turns";
    EXPECT_EQ(firstTurn.guiClusters - atQuit.guiClusters, 1);
    EXPECT_FALSE(done);

    // A turn of the loop for each slice, without a pause between them.
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < kChildPatienceMs) QCoreApplication::processEvents();
    ASSERT_TRUE(done);
    // Every cluster in each face, a slice each, placed as a row places it.
    const FallbackWarmUp::Progress end = FallbackWarmUp::progress();
    EXPECT_EQ(end.guiClusters - started.guiClusters, 4 * all);
    EXPECT_EQ(end.guiSlices - started.guiSlices, 4 * all);
}
