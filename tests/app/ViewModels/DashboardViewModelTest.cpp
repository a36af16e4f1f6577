/*
 * Tests DashboardViewModel against an empty agent home, in-memory preferences and a watcher driven
 * by hand, so each test decides which session events and stored values reach the model. The
 * fixture's make() builds a new model around the same prefs and notification center, so a test can
 * store a value or replace the center and then rebuild to see the effect. The debounce and
 * focus-poll intervals are cut to 20 ms and 10 ms. debounceDue() waits past the debounce, so a
 * test can assert that no further refresh came. The tests cover default settings, debounced
 * refreshes and their cancelling by stop, scan-failure notices, notice expiry timers, repeated
 * start, font-size clamping, paging and tile moves.
 */
#include "tests/support/Patience.hpp"
#include "app/ViewModels/DashboardViewModel.hpp"

#include "app/Models/UuidText.hpp"
#include "app/Services/platform/InMemoryPreferences.hpp"
#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "app/Services/platform/LocalPathExistenceChecker.hpp"
#include "app/Services/tiles/DashboardStores.hpp"
#include "tests/EventLoopMarker.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/ViewModels/DashboardModelHarness.hpp"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace brisvane;

namespace {

// A watcher driven by hand that counts its starts and stops.
class FakeWatcher final : public SessionChangeWatching {
public:
    // Counters the tests read to see how many times the model started or stopped the watcher.
    int starts = 0;
    int stops = 0;
    int polls = 0;
    void start() override { starts++; }
    void stop() override { stops++; }
    void pollNow() override { polls++; }
    // Emits the watcher's signal as though a real scan had happened. The tests read notices right
    // after firing, so the model handles the event within this call.
    void fire(SessionWatcherEvent event) { emit sessionEvent(event); }
};

struct ModelFixture : ::testing::Test {
    test::TemporaryHome home{test::TemporaryHome::Content::empty};
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<AppNotificationCenter> center =
        std::make_shared<AppNotificationCenter>([] { return QDateTime::currentDateTimeUtc(); });
    // Points at the fake now owned by the model through p.watcher. It is reassigned at every
    // make() and is valid only while that model lives.
    FakeWatcher* watcher = nullptr;
    std::unique_ptr<DashboardViewModel> model;

    // May be called again inside a test: assigning model destroys the previous model and its
    // watcher, while prefs and center carry over to the new one.
    void make()
    {
        // An empty agent home: refreshes then find nothing to report.
        DashboardViewModel::Parameters p = test::modelParameters(home.claudeHome(), prefs, center);
        auto fake = std::make_unique<FakeWatcher>();
        watcher = fake.get();
        p.watcher = std::move(fake);
        // Fast loops: the model waits what it is given.
        p.debounceInterval = 0.02;
        p.focusPollInterval = 0.01;
        model = std::make_unique<DashboardViewModel>(std::move(p));
    }

    void SetUp() override { make(); }

    // Returns once a refresh the debounce (20 ms) had queued by now would have run.
    [[nodiscard]] static bool debounceDue() { return waitForEventsDueWithin(50); }

    // Builds a tile with a fixed id whose last group is n padded to 12 digits. For example, n = 5
    // gives {00000000-0000-0000-0000-000000000005}; the other fields keep their defaults.
    TerminalTile tile(int n)
    {
        TerminalTile t;
        t.id = QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0')));
        return t;
    }
};

TEST_F(ModelFixture, EmptyPreferencesGiveTheDefaults)
{
    EXPECT_EQ(model->layoutPreset(), GridLayoutPreset::twoByTwo);
    EXPECT_TRUE(model->gridOrdering().orderedIds.isEmpty());
    EXPECT_EQ(model->terminalFontSize(), 13);
    EXPECT_TRUE(model->isAnnouncementsEnabled());
    EXPECT_EQ(model->announcementVoice(), AnnouncementVoice::system);
    EXPECT_TRUE(model->isVoicevoxAutoLaunchEnabled());
    EXPECT_EQ(model->completionAnnouncementThreshold(), AnnouncementThresholdPreset::seconds30);
    EXPECT_EQ(model->conclusionReadingBusyThreshold(), AnnouncementThresholdPreset::minutes3);
    // The engine's threshold follows the stored preset: seconds30 becomes 30.
    EXPECT_EQ(model->announcementEngine().completionThreshold(), 30);
    EXPECT_EQ(model->readingDictionary(), ReadingDictionary::builtIn());
    EXPECT_FALSE(model->isConclusionReadingDefaultEnabled());
    EXPECT_FALSE(model->isInlineCostDisplayEnabled());
    EXPECT_TRUE(model->pinnedProjects().isEmpty());

    // The first start shows the onboarding; a completed one does not.
    model->start();
    EXPECT_TRUE(model->isOnboardingPresented());
    // Written to the shared prefs before rebuilding, so the new model starts with the onboarding
    // already completed.
    prefs->setValue("Brisvane.onboardingCompletedVersion", 1);
    make();
    model->start();
    EXPECT_FALSE(model->isOnboardingPresented());
}

TEST_F(ModelFixture, ChangesAreDebouncedAndStopCancelsThePendingRefresh)
{
    model->start();
    const int afterStart = model->refreshCount();
    // Ten events in one burst give no refresh at once; the refresh only runs after the debounce
    // interval.
    for (int i = 0; i < 10; i++) watcher->fire(SessionWatcherEvent::changed);
    EXPECT_EQ(model->refreshCount(), afterStart);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->refreshCount() == afterStart + 1; }, kChildPatienceMs));
    // Waits a further debounce after the first refresh, to show that the burst produced exactly
    // one refresh and not one per event.
    ASSERT_TRUE(debounceDue());
    EXPECT_EQ(model->refreshCount(), afterStart + 1);

    watcher->fire(SessionWatcherEvent::changed);
    // The event is still pending when stop runs, so the unchanged count below shows that stop
    // cancels the queued refresh.
    model->stop();
    ASSERT_TRUE(debounceDue());
    EXPECT_EQ(model->refreshCount(), afterStart + 1);
    // Stop also stops the watcher, exactly once.
    EXPECT_EQ(watcher->stops, 1);
    // Events after stop reach nothing.
    watcher->fire(SessionWatcherEvent::changed);
    ASSERT_TRUE(debounceDue());
    EXPECT_EQ(model->refreshCount(), afterStart + 1);
}

TEST_F(ModelFixture, ScanFailuresShowAsOneNoticeWithACount)
{
    model->start();
    // The three failures share the dedupe key "session.scan", so they merge into one notice whose
    // occurrenceCount is 3.
    for (int i = 0; i < 3; i++) watcher->fire(SessionWatcherEvent::scanFailed);
    ASSERT_EQ(center->activeNotifications().size(), 1);
    const AppNotification& notice = center->activeNotifications().front();
    EXPECT_EQ(notice.dedupeKey, "session.scan");
    EXPECT_EQ(notice.occurrenceCount, 3);
    // A fixed title, and no detail text.
    EXPECT_EQ(notice.title, "セッション情報を読み取れません。状態表示が更新されない可能性があります");
    EXPECT_FALSE(notice.detail.has_value());
}

// A started model sleeps while nothing is due: a notice that is no error goes once it is due,
// without a poll, an error stays, and then no timer of the model runs.
TEST_F(ModelFixture, NoticesExpireWhenDueAndNothingElseWakesTheModel)
{
    // The center is replaced before make(), so the rebuilt model is wired to this center and not
    // the fixture's default one.
    center = std::make_shared<AppNotificationCenter>([] { return QDateTime::currentDateTimeUtc(); }, 0.2);
    make();
    model->start();
    // Counts the model's active QTimer children, which directly shows whether anything in the
    // model is scheduled to wake it.
    const auto running = [&] {
        int timers = 0;
        for (const QTimer* timer : model->findChildren<QTimer*>()) timers += timer->isActive();
        return timers;
    };
    EXPECT_EQ(running(), 0);
    center->post(AppNotificationSeverity::error, QStringLiteral("e"), QStringLiteral("error"));
    // An error never expires, so posting one schedules nothing.
    EXPECT_EQ(running(), 0);
    center->post(AppNotificationSeverity::warning, QStringLiteral("w"), QStringLiteral("warning"));
    EXPECT_EQ(center->activeNotifications().size(), 2);
    // The warning is the only notice that can expire, and one timer waits for it.
    EXPECT_EQ(running(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return center->activeNotifications().size() == 1; }, kChildPatienceMs));
    EXPECT_EQ(center->activeNotifications().front().dedupeKey, QStringLiteral("e"));
    // Once the warning is gone, the remaining error leaves the model with no running timer.
    EXPECT_EQ(running(), 0);

    // Stopped, the model expires nothing.
    center->post(AppNotificationSeverity::warning, QStringLiteral("w"), QStringLiteral("warning"));
    // The warning is posted while the model still runs, and stopping it still leaves no timer
    // behind.
    model->stop();
    EXPECT_EQ(running(), 0);
    EXPECT_FALSE(model->isFocusPolling());
}

TEST_F(ModelFixture, StartingTwiceLeavesOneOfEachLoop)
{
    // A stop followed by two starts must leave one watcher connection and one focus loop, not one
    // for each start.
    model->start();
    model->stop();
    model->start();
    model->start();
    EXPECT_TRUE(model->isWatching());
    EXPECT_TRUE(model->isFocusPolling());
    // One live event source: one burst gives one refresh, one failure one occurrence.
    const int before = model->refreshCount();
    watcher->fire(SessionWatcherEvent::changed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->refreshCount() == before + 1; }, kChildPatienceMs));
    ASSERT_TRUE(debounceDue());
    EXPECT_EQ(model->refreshCount(), before + 1);
    watcher->fire(SessionWatcherEvent::scanFailed);
    // An occurrence count of 1, not 2, shows that scanFailed reaches the model through a single
    // connection.
    EXPECT_EQ(center->activeNotifications().front().occurrenceCount, 1);
    model->stop();
    EXPECT_FALSE(model->isWatching());
    EXPECT_FALSE(model->isFocusPolling());
}

TEST_F(ModelFixture, FontSizeActionsClampAndStore)
{
    model->resetTerminalFontSize();
    EXPECT_EQ(model->terminalFontSize(), 13);
    // The size moves by one per step. From 13, thirty steps would reach 43, but the size stops at
    // the maximum of 32.
    for (int i = 0; i < 30; i++) model->increaseTerminalFontSize();
    EXPECT_EQ(model->terminalFontSize(), 32);
    // From 32, forty steps down would go below zero; the size stops at the minimum of 8.
    for (int i = 0; i < 40; i++) model->decreaseTerminalFontSize();
    EXPECT_EQ(model->terminalFontSize(), 8);
    // Each change is written to the store, which reads it back as a double.
    EXPECT_EQ(prefs->doubleValue(TerminalFontSizeStore::kKey), 8);
    model->resetTerminalFontSize();
    EXPECT_EQ(model->terminalFontSize(), 13);
}

TEST_F(ModelFixture, PagesOrderAndMoves)
{
    // No tiles: one page with the new-terminal tile.
    ASSERT_EQ(model->pages().size(), 1);
    EXPECT_EQ(model->currentPage().front().id(), GridTile::kNewSessionId);

    // Five tiles in the 2 x 2 layout: two pages, the new-terminal tile last on the second.
    QList<TerminalTile> tiles;
    // Five tiles plus the new-terminal tile make 6 entries. The 2 x 2 layout holds 4 per page, so
    // the pages hold 4 and 2.
    for (int i = 1; i <= 5; i++) tiles.push_back(tile(i));
    model->setTerminalTiles(tiles);
    const auto pages = model->pages();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0].size(), 4);
    EXPECT_EQ(pages[1].back().id(), GridTile::kNewSessionId);

    // On the last page next shows the same page, and the index stays past it.
    model->nextPage();
    model->nextPage();
    EXPECT_EQ(model->currentPageIndex(), 1);
    model->previousPage();
    EXPECT_EQ(model->currentPageIndex(), 0);

    // Moving the first tile before the third saves the new order, "new-session" last.
    const QString first = GridTile::of(tiles[0]).id();
    const QString third = GridTile::of(tiles[2]).id();
    // Places the first tile before the third, so the order 1 2 3 4 5 new becomes 2 1 3 4 5 new.
    // Index 1 is then the first tile and index 2 the third.
    model->moveTile(first, third);
    const QStringList stored = prefs->stringListValue("Brisvane.gridOrderedIds").value_or(QStringList());
    // The stored order has six entries, so it also lists the new-terminal tile.
    ASSERT_EQ(stored.size(), 6);
    EXPECT_EQ(stored[1], first);
    EXPECT_EQ(stored[2], third);
    EXPECT_EQ(stored.back(), GridTile::kNewSessionId);
    EXPECT_EQ(model->pages()[0][1].id(), first);
}

TEST_F(ModelFixture, NotificationReporterPostsErrors)
{
    // The reporter closure posts every report as an error that carries the given key, title and
    // detail.
    const auto report = DashboardViewModel::makeAppNotificationReporter(center);
    report("voicevox.synthesis", "title", QStringLiteral("detail"));
    ASSERT_EQ(center->activeNotifications().size(), 1);
    EXPECT_EQ(center->activeNotifications().front().severity, AppNotificationSeverity::error);
    EXPECT_EQ(center->activeNotifications().front().detail, QStringLiteral("detail"));
}

} // namespace
