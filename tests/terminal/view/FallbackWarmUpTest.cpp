// The warm-up of fallback faces: its thread is waited for at quit, the GUI thread's half goes in
// turns of the event loop, and it lays out the sample in each of the four faces.
#include "terminal/render/TerminalFonts.hpp"
#include "terminal/view/FallbackWarmUp.hpp"
#include "tests/support/Patience.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using namespace corvix;

TEST(FallbackWarmUp, IsWaitedForAtQuitGoesInTurnsOfTheLoopAndCoversEveryFace)
{
    // A size no other test draws in: nothing of it is laid out yet.
    const QFont base(QStringLiteral("DejaVu Sans Mono"), 13);
    const std::size_t before = TerminalFonts::linesLaidOut();
    bool done = false;
    FallbackWarmUp::start(base, 1.0, [&] { done = true; });

    // The event loop ends at once: its end waits for the warm-up's thread, which has then handed
    // the GUI thread its half.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    QCoreApplication::sendPostedEvents();
    EXPECT_GT(TerminalFonts::linesLaidOut(), before) << "the warm-up's thread was not waited for at quit";
    EXPECT_FALSE(done) << "the GUI thread's half ran in one go";
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kChildPatienceMs));

    // Every cluster of the sample that is not an emoji was laid out in each face (at least: the
    // cache may have been emptied meanwhile and laid them out again).
    std::set<QString> clusters;
    const QString& sample = FallbackWarmUp::sample();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, sample);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const QString cluster = sample.mid(start, finder.position() - start);
        start = finder.position();
        if (cluster != u" " && !TerminalFonts::isEmojiPresentation(cluster)) clusters.insert(cluster);
    }
    ASSERT_GT(clusters.size(), 100u);
    EXPECT_GE(TerminalFonts::linesLaidOut() - before, 4 * clusters.size());
}
