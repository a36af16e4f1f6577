/*
 * Runs each refresh pass as eight independent reads on a private thread pool: session grid, usage,
 * plan usage, conclusions, session files, process tree, shell directories and home access. Each
 * read's result is stored into one shared RefreshPass on the context's thread. arrived counts the
 * reads down and, when the last one lands, applies the pass unless a newer pass was applied first.
 * The shared newest_ counter hands the usage read a check of whether a later pass has started. The
 * destructor zeroes that counter before the pool, destroyed first among the members, waits. Adding
 * a read means raising kReads.
 */
#include "app/ViewModels/DashboardRefresh.hpp"

#include "app/Services/integration/ClaudeHomeAccessChecker.hpp"
#include "app/Services/tiles/TerminalSessionRegistry.hpp"
#include "app/Services/usage/PlanUsageStore.hpp"
#include "app/Services/usage/UsageSummaryBuilder.hpp"
#include "app/Services/voice/ConclusionStore.hpp"

#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>

Q_DECLARE_LOGGING_CATEGORY(lcDashboardViewModel)

namespace brisvane {

namespace {

// Runs `read` on the pool and hands its value to `store` on the context's thread. The watcher
// belongs to the context, so nothing is delivered once the context is gone.
template <typename Read, typename Store>
void readOnPool(QThreadPool& pool, QObject* context, Read read, Store store)
{
    using Value = std::invoke_result_t<Read>;
    // The watcher is parented to the context, so if the context is destroyed first, the watcher
    // and its connection go too and store is never called.
    auto* watcher = new QFutureWatcher<Value>(context);
    // The connection's receiver is the context, so store runs on the context's thread; the watcher
    // then deletes itself.
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, store = std::move(store)] {
        store(watcher->result());
        watcher->deleteLater();
    });
    // The read runs on a worker, so it may use only what it captured by value.
    watcher->setFuture(QtConcurrent::run(&pool, std::move(read)));
}

} // namespace

DashboardRefresh::DashboardRefresh(Sources sources, QObject* context, std::function<void(const RefreshPass&)> apply)
    : sources_(std::move(sources)), context_(context), apply_(std::move(apply))
{
    // One thread per read: they mostly wait on files and the process table.
    pool_.setMaxThreadCount(RefreshPass::kReads);
}

DashboardRefresh::~DashboardRefresh()
{
    // Zero makes every running read's overtaken check true; the pool is then destroyed and waits
    // for them.
    newest_->store(0);
}

void DashboardRefresh::start(const QDateTime& now, const QMap<QString, SessionTile>& knownTiles,
                             const QMap<QUuid, int32_t>& shellPids)
{
    const Sources& s = sources_;
    auto pass = std::make_shared<RefreshPass>();
    // Numbering starts at 1, so lastApplied_ == 0 can mean only that no pass was applied yet.
    pass->number = ++count_;
    inFlight_++;
    pass->now = now;

    const SessionGridBuildParameters gridParameters{s.sessionsDirectory, s.claudeHome, s.fileSystem, knownTiles, now};
    // From here on, the previous pass's overtaken check returns true.
    newest_->store(pass->number);
    // The check captures the shared counter, not this object, so it still works on a worker.
    const auto overtaken = [newest = newest_, number = pass->number] { return newest->load() != number; };
    const UsageSummaryBuildParameters usageParameters{
        s.statsCachePath, s.projectsDirectory, s.fileSystem, now, s.calendar, transcripts_,
        UsageSelfAggregator::PassLimits{UsageSelfAggregator::kPassBytes, overtaken}};
    const PlanUsageStoreParameters planParameters{s.planUsagePath, s.fileSystem, now};
    const ConclusionStoreParameters conclusionParameters{s.conclusionDirectory, s.fileSystem, now};

    // The pass is applied on the GUI thread once its last read is in; no read waits for another.
    const auto arrived = [this, pass] { this->arrived(*pass); };
    readOnPool(pool_, context_, [gridParameters] { return SessionGridBuilder::build(gridParameters); },
               [pass, arrived](SessionGridBuildResult value) {
                   pass->grid = std::move(value);
                   arrived();
               });
    struct UsageRead {
        UsageSummary summary;
        bool unread = false;
        double readOnDelay = 0;
    };
    readOnPool(
        pool_, context_,
        [usageParameters] {
            const UsageSelfAggregator::TranscriptStore& store = *usageParameters.transcripts;
            UsageRead read{UsageSummaryBuilder::build(usageParameters)};
            // These flags are read after the build, so they describe what is still unread once
            // this pass has read.
            read.unread = store.hasUnreadBytes();
            read.readOnDelay = store.secondsUntilReadingOn();
            return read;
        },
        [pass, arrived](UsageRead value) {
            pass->usage = std::move(value.summary);
            pass->transcriptsUnread = value.unread;
            pass->transcriptsReadOnDelay = value.readOnDelay;
            arrived();
        });
    readOnPool(pool_, context_, [planParameters] { return PlanUsageStore::load(planParameters); },
               [pass, arrived](std::optional<PlanUsageSummary> value) {
                   pass->planUsage = std::move(value);
                   arrived();
               });
    readOnPool(pool_, context_, [conclusionParameters] { return ConclusionStore::load(conclusionParameters); },
               [pass, arrived](QMap<int32_t, AnnouncementConclusion> value) {
                   pass->conclusions = std::move(value);
                   arrived();
               });
    readOnPool(
        pool_, context_,
        [directory = s.sessionsDirectory, fileSystem = s.fileSystem] {
            return TerminalSessionRegistry::readSessionFiles(directory, *fileSystem);
        },
        [pass, arrived](QList<SessionFileRecord> value) {
            pass->records = std::move(value);
            arrived();
        });
    readOnPool(pool_, context_, [provider = s.processTreeProvider] { return provider(); },
               [pass, arrived](ProcessTreeFetchResult value) {
                   pass->processTree = std::move(value);
                   arrived();
               });
    // One shell after another: these are few, and each read is quick.
    readOnPool(
        pool_, context_,
        [provider = s.shellCwdProvider, shellPids] {
            QMap<QUuid, QString> cwds;
            for (auto entry = shellPids.begin(); entry != shellPids.end(); ++entry) {
                // A shell whose working directory the provider cannot give is left out of the map.
                if (std::optional<QString> cwd = provider(entry.value())) cwds.insert(entry.key(), *cwd);
            }
            return cwds;
        },
        [pass, arrived](QMap<QUuid, QString> value) {
            pass->shellCwds = std::move(value);
            arrived();
        });
    readOnPool(
        pool_, context_,
        [claudeHome = s.claudeHome, fileSystem = s.fileSystem] {
            return ClaudeHomeAccessChecker::currentStatus(claudeHome, *fileSystem);
        },
        [pass, arrived](ClaudeHomeAccessStatus value) {
            pass->access = value;
            arrived();
        });
}

void DashboardRefresh::arrived(RefreshPass& pass)
{
    // Each read calls arrived exactly once, so the count reaches zero on the eighth.
    if (--pass.outstanding != 0) return;
    // A pass leaves inFlight_ even when it is discarded below.
    inFlight_--;
    // A pass overtaken by a newer one would roll the tiles, attachments and announcement states
    // back to what it read earlier.
    if (pass.number < lastApplied_) {
        qCInfo(lcDashboardViewModel, "古い更新結果を破棄: pass=%d 適用済み=%d", pass.number, lastApplied_);
        return;
    }
    lastApplied_ = pass.number;
    apply_(pass);
}

} // namespace brisvane
