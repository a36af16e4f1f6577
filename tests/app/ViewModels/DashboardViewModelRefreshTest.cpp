/*
 * Checks DashboardViewModel's refresh passes against a temporary agent home or a fake file reader.
 * Most tests build the model through `DashboardRefreshTest`, which fixes the clock at `kNow`,
 * returns an empty, successful process table, and shares one preferences store and notification
 * center with it. Tests drive passes with `refresh`/`refreshAndWait` or `start`, then read tiles,
 * usage, plan usage, notices and the pass counters. `ModelSignals` spies on every signal the model
 * declares, so an idle pass can be shown to emit none. `OneFileRefusedReader` denies reads of one
 * path and counts the attempts. Other tests cover a pass overtaken by a newer one, a huge
 * transcript, and a transcript that cannot be read.
 */
#include "app/ViewModels/DashboardViewModel.hpp"

#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/Dates.hpp"
#include "tests/app/Printers.hpp"
#include "tests/app/Services/FakeFileSystemReader.hpp"
#include "tests/app/ViewModels/DashboardModelHarness.hpp"
#include "tests/support/Patience.hpp"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace brisvane;
using test::refreshAndWait;

namespace {

// 2026-12-10 15:48:20 UTC, a little after the checked-in agent home was written.
constexpr qint64 kNowSeconds = 1'796'917'700;
// A fixed UTC instant keeps freshness judgements and modification times deterministic.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(kNowSeconds, Qt::UTC);

// Spies on every signal the model declares.
class ModelSignals {
public:
    // Starting at `methodOffset` skips the methods inherited from QObject, so only signals
    // declared by the model class are spied on.
    explicit ModelSignals(DashboardViewModel& model)
    {
        const QMetaObject& meta = DashboardViewModel::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            spies_.push_back(std::make_unique<QSignalSpy>(&model, method));
        }
    }
    // The names of the signals emitted since the spies were made.
    QStringList emitted() const
    {
        QStringList names;
        for (const auto& spy : spies_) {
            // Records each signal that fired at least once, using the signature text the spy
            // holds.
            if (spy->count() > 0) names << QString::fromLatin1(spy->signal());
        }
        return names;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

// The local file system, except that one file cannot be opened (what a root-owned 0600 file is to
// the user; these tests may run as root). Counts the attempts.
class OneFileRefusedReader final : public FileSystemReading {
public:
    // An empty path matches no real file, so the reader then behaves like the local one.
    explicit OneFileRefusedReader(QString refused) : refused_(std::move(refused)) {}

    Result<QStringList, FileSystemReadingError> contentsOfDirectory(const QString& path) const override
    {
        return local_.contentsOfDirectory(path);
    }
    Result<QDateTime, FileSystemReadingError> modificationDate(const QString& path) const override
    {
        return local_.modificationDate(path);
    }
    // Only content reads are refused. Listing, dates, existence and version checks pass through,
    // so the file still looks present and recently modified.
    Result<FileTail, FileSystemReadingError> readTail(const QString& path, int64_t maxBytes) const override
    {
        if (path == refused_) return refuse(path);
        return local_.readTail(path, maxBytes);
    }
    Result<QByteArray, FileSystemReadingError> readData(const QString& path) const override
    {
        if (path == refused_) return refuse(path);
        return local_.readData(path);
    }
    bool fileExists(const QString& path) const override { return local_.fileExists(path); }
    Result<FileVersion, FileSystemReadingError> fileVersion(const QString& path) const override
    {
        return local_.fileVersion(path);
    }
    Result<FileVersion, FileSystemReadingError> readChunks(const QString& path, int64_t chunkBytes,
                                                           const std::function<bool(QByteArrayView)>& consume,
                                                           const ChunkRange& range) const override
    {
        if (path == refused_) return refuse(path);
        return local_.readChunks(path, chunkBytes, consume, range);
    }

    // Atomic because reads may run on pool threads; mutable because it is counted from const
    // methods.
    mutable std::atomic<int> refusals = 0;

private:
    // Counts the attempt, then reports permission denied for that path.
    FileSystemReadingError refuse(const QString& path) const
    {
        ++refusals;
        return {FileSystemReadingError::Kind::permissionDenied, path};
    }

    LocalFileSystemReader local_;
    QString refused_;
};

class DashboardRefreshTest : public testing::Test {
protected:
    void make(DashboardViewModel::Parameters parameters)
    {
        model = std::make_unique<DashboardViewModel>(std::move(parameters));
    }
    DashboardViewModel::Parameters parameters(const QString& claudeHome)
    {
        // An empty, successful process table keeps process-table failures from producing notices
        // in tests that do not inject them.
        DashboardViewModel::Parameters p = test::modelParameters(claudeHome, preferences, center);
        p.clock = [] { return kNow; };
        p.processTreeProvider = [] { return ProcessTreeFetchResult{}; };
        return p;
    }
    // Returns the first active notice with this dedupe key, or null if none matches.
    const AppNotification* notice(const QString& key) const
    {
        for (const AppNotification& notification : center->activeNotifications()) {
            if (notification.dedupeKey == key) return &notification;
        }
        return nullptr;
    }

    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<AppNotificationCenter> center =
        std::make_shared<AppNotificationCenter>([] { return QDateTime::currentDateTimeUtc(); });
    std::unique_ptr<DashboardViewModel> model;
};

} // namespace

TEST_F(DashboardRefreshTest, APassReadsTheAgentHomeAndAnUnchangedPassNotifiesNothing)
{
    test::TemporaryHome home;
    make(parameters(home.claudeHome()));
    ASSERT_TRUE(refreshAndWait(*model));

    // The known tiles come back in key order, while the tile list is ordered by project name.
    EXPECT_EQ(model->knownTiles().keys(), QStringList({"17147", "22207"}));
    // No tile claims them: both are sessions outside the application, in project-name order.
    ASSERT_EQ(model->tiles().size(), 2);
    EXPECT_EQ(model->tiles()[0].id, "22207");
    EXPECT_EQ(model->tiles()[1].id, "17147");
    EXPECT_NE(model->usageSummary(), UsageSummary::unavailable());
    EXPECT_EQ(model->claudeHomeAccessStatus(), ClaudeHomeAccessStatus::accessible);
    EXPECT_TRUE(model->terminalTiles().isEmpty());
    EXPECT_TRUE(model->liveShellCwds().isEmpty());
    EXPECT_TRUE(center->activeNotifications().isEmpty());

    // The spies are created after the first pass, so only the second, unchanged pass can register
    // emissions.
    const ModelSignals observed(*model);
    ASSERT_TRUE(refreshAndWait(*model));
    EXPECT_EQ(observed.emitted(), QStringList());
    EXPECT_EQ(model->knownTiles().size(), 2);
}

TEST_F(DashboardRefreshTest, TheThreeFailuresAreShownAndCountedWhileTheyLast)
{
    // This path is served only by the fake reader and is never touched on disk.
    const QString claudeHome = QStringLiteral("/home/user/.claude");
    auto reader = std::make_shared<test::FakeFileSystemReader>();
    reader->setError(claudeHome, FileSystemReadingError::Kind::permissionDenied);
    reader->setError(claudeHome + "/sessions", FileSystemReadingError::Kind::permissionDenied);
    DashboardViewModel::Parameters p = parameters(claudeHome);
    p.fileSystem = reader;
    // A result whose flag is true is reported as a process-table failure, the third failure
    // alongside the two denied directories.
    p.processTreeProvider = [] { return ProcessTreeFetchResult{{}, true}; };
    make(std::move(p));

    // Three passes check that each failure keeps one notice whose occurrence count follows the
    // pass number.
    for (int pass = 1; pass <= 3; pass++) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(refreshAndWait(*model));
        ASSERT_EQ(center->activeNotifications().size(), 3);
        const struct {
            const char* key;
            const char* title;
        } expected[] = {
            {"session.scan", "セッション情報を読み取れません。状態表示が更新されない可能性があります"},
            {"process.tree", "プロセス情報を取得できません。状態表示が付かない場合があります"},
            {"claude.access.denied", "「~/.claude」へのアクセスが許可されていません"},
        };
        for (const auto& row : expected) {
            SCOPED_TRACE(row.key);
            const AppNotification* shown = notice(QString::fromUtf8(row.key));
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->severity, AppNotificationSeverity::error);
            EXPECT_EQ(shown->title, QString::fromUtf8(row.title));
            EXPECT_EQ(shown->occurrenceCount, pass);
        }
        EXPECT_EQ(notice("session.scan")->detail, std::nullopt);
        EXPECT_EQ(notice("process.tree")->detail, std::nullopt);
        EXPECT_EQ(notice("claude.access.denied")->detail,
                  QStringLiteral("セッション一覧・状態表示・プラン使用率ゲージ・音声通知が機能しません。"
                                 "システム設定の「プライバシーとセキュリティ」でBrisvaneを許可すると復帰します。"));
    }
    EXPECT_EQ(model->claudeHomeAccessStatus(), ClaudeHomeAccessStatus::permissionDenied);
}

TEST_F(DashboardRefreshTest, APassOvertakenByANewerOneIsDropped)
{
    // An empty home, so the usage file written next is the plan usage data read.
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    // Fresh for a pass at kNow + 60 s, stale (older than 900 s) for one at kNow + 2000 s.
    test::writeFile(home.claudeHome() + "/brisvane-usage.json",
                    QStringLiteral(R"({"fetched_at":%1,"rate_limits":)"
                                   R"({"five_hour":{"used_percentage":29.3,"resets_at":1796924726},)"
                                   R"("seven_day":{"used_percentage":50,"resets_at":1797176726}}})")
                        .arg(kNowSeconds)
                        .toUtf8());

    // The second pass's process-table read is held until the test lets it go; it then reports
    // a failure that only that pass saw.
    struct Gate {
        // Shared with the provider's worker thread. `calls` numbers the process-table reads,
        // `holding` says the second one has arrived, and `released` lets it finish.
        std::mutex lock;
        std::condition_variable changed;
        int calls = 0;
        bool holding = false;
        bool released = false;
    };
    auto gate = std::make_shared<Gate>();
    QDateTime now = kNow;
    DashboardViewModel::Parameters p = parameters(home.claudeHome());
    p.clock = [&now] { return now; };
    // The first and third reads return at once; the second blocks until released and then reports
    // a failure.
    p.processTreeProvider = [gate] {
        std::unique_lock hold(gate->lock);
        if (++gate->calls != 2) return ProcessTreeFetchResult{};
        gate->holding = true;
        gate->changed.notify_all();
        gate->changed.wait(hold, [&] { return gate->released; });
        return ProcessTreeFetchResult{{}, true};
    };
    make(std::move(p));
    // Never leave a pool thread waiting: the model's end waits for its reads.
    const auto release = [gate] {
        {
            std::lock_guard hold(gate->lock);
            gate->released = true;
        }
        gate->changed.notify_all();
    };
    // Releases the gate on any early ASSERT return, so destroying the model does not wait on a
    // blocked read forever.
    const auto releaseOnExit = qScopeGuard(release);

    ASSERT_TRUE(refreshAndWait(*model));
    ASSERT_TRUE(model->planUsage().has_value());

    // Pass 2 runs at kNow + 60 s and blocks inside the process-table read.
    now = kNow.addSecs(60);
    model->refresh();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard hold(gate->lock);
            return gate->holding;
        },
        kChildPatienceMs));
    // Pass 3 runs at kNow + 2000 s, finds the usage stale and applies at once, clearing the plan
    // usage while pass 2 is still in flight.
    now = kNow.addSecs(2000);
    QSignalSpy planUsageChanges(model.get(), &DashboardViewModel::planUsageChanged);
    model->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->lastAppliedRefresh() == 3; }, kChildPatienceMs));
    EXPECT_EQ(model->planUsage(), std::nullopt);
    EXPECT_EQ(planUsageChanges.count(), 1);
    EXPECT_EQ(model->refreshesInFlight(), 1);

    const ModelSignals observed(*model);
    release();
    // When pass 2 finishes it is discarded: the last applied pass stays at 3, nothing is emitted,
    // the fresher usage it read is not restored, and its failure posts no notice.
    ASSERT_TRUE(test::waitForRefreshes(*model));
    EXPECT_EQ(model->lastAppliedRefresh(), 3);
    EXPECT_EQ(observed.emitted(), QStringList());
    EXPECT_EQ(model->planUsage(), std::nullopt);
    EXPECT_EQ(notice("process.tree"), nullptr);
}

// A home holding a 1 TiB sparse transcript written today: the first pass still comes in with the
// sessions, later passes read on where it stopped, and the model ends as quickly as without it.
TEST_F(DashboardRefreshTest, AHugeTranscriptHoldsUpNeitherTheSessionsNorTheEnd)
{
    // Time to stop and destroy the model, in milliseconds, indexed by whether the huge file is
    // present.
    qint64 endMs[2] = {};
    for (const bool huge : {false, true}) {
        SCOPED_TRACE(huge ? "with a 1 TiB transcript" : "without");
        test::TemporaryHome home;
        if (huge) {
            const QString path = home.projectsDirectory() + "/p/t.jsonl";
            QDir().mkpath(home.projectsDirectory() + "/p");
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // 1 << 40 bytes is 1 TiB, made by resizing an empty file, without writing its
            // contents.
            ASSERT_TRUE(file.resize(qint64(1) << 40));
            file.close();
            // Dating the file at kNow makes it count as recent.
            test::setModified(path, kNow);
        }
        make(parameters(home.claudeHome()));
        model->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->lastAppliedRefresh() >= 1; }, kChildPatienceMs));
        EXPECT_EQ(model->knownTiles().keys(), QStringList({"17147", "22207"}));
        EXPECT_NE(model->usageSummary(), UsageSummary::unavailable());
        // Passes of their own keep reading the file.
        if (huge) {
            // Reaching pass 3 with no refresh requested shows the model schedules further passes
            // of its own to keep reading the file.
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->lastAppliedRefresh() >= 3; }, kChildPatienceMs));
        }

        // A pass in flight when the application quits.
        model->refresh();
        QElapsedTimer timer;
        timer.start();
        model->stop();
        model.reset();
        endMs[huge] = timer.elapsed();
    }
    // The huge variant may end at most one second later than the plain one.
    EXPECT_LT(endMs[1], endMs[0] + 1000) << endMs[1] << " ms against " << endMs[0] << " ms";
}

// A transcript that cannot be opened asks for no pass of its own: the dashboard refreshes as often
// as in the same home without it (the start's pass, then only what the watcher brings), and the
// file is not tried again while it stays as it is.
TEST_F(DashboardRefreshTest, AnUnreadableTranscriptAsksForNoPassOfItsOwn)
{
    int passes[2] = {};
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "with the file refused" : "with the file readable");
        test::TemporaryHome home;
        const QString path = home.projectsDirectory() + "/p/locked.jsonl";
        test::writeFile(path, R"({"type":"assistant","timestamp":"2026-12-10T15:00:00Z","message":{"model":"m",)"
                              R"("usage":{"input_tokens":5}}})" "\n");
        test::setModified(path, kNow);
        // Only the refused variant names the transcript; the other reader refuses nothing.
        auto reader = std::make_shared<OneFileRefusedReader>(refused ? path : QString());
        DashboardViewModel::Parameters p = parameters(home.claudeHome());
        p.fileSystem = reader;
        make(std::move(p));
        model->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->lastAppliedRefresh() >= 1; }, kChildPatienceMs));
        EXPECT_FALSE(model->isTranscriptPassScheduled());
        // The first pass tries the file exactly once and then schedules no pass of its own for it.
        EXPECT_EQ(reader->refusals, refused ? 1 : 0);
        // Passes the watcher brings do not try it again.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(refreshAndWait(*model));
        EXPECT_FALSE(model->isTranscriptPassScheduled());
        EXPECT_EQ(reader->refusals, refused ? 1 : 0);
        // Recorded as the start's pass plus three refreshes. Equal counts for both variants show
        // that the refused file added no passes.
        passes[refused] = model->refreshCount();
        model->stop();
        model.reset();
    }
    EXPECT_EQ(passes[1], passes[0]);
    EXPECT_EQ(passes[1], 4);
}
