/*
 * Joins the dashboard's helpers. DashboardRefresh reads the outside state and hands each finished
 * pass to applyRefreshPass. DashboardPages holds layout, order and page. DashboardPreferences,
 * DashboardSpeechEngine and DashboardAnnouncements produce voice notices, while terminals_ holds
 * the terminal tiles. start wires the session watcher, focus changes and notice expiry and begins
 * refreshing and polling; stop undoes these and terminates every terminal. Most setters emit their
 * change signal only when the value really changes.
 */
#include "app/ViewModels/DashboardViewModel.hpp"

#include "app/Services/integration/OnboardingStateStore.hpp"
#include "app/Services/tiles/DashboardStores.hpp"
#include "app/ViewModels/TerminalProcessController.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcDashboardViewModel, "brisvane.DashboardViewModel")

namespace brisvane {

int DashboardViewModel::timerMilliseconds(double seconds)
{
    // Seconds are clamped to 0 through one day: 0.25 gives 250 ms, -1 gives 0, and 1e6 gives
    // 86,400,000 ms.
    return int(std::lround(std::clamp(seconds, 0.0, 86400.0) * 1000.0));
}

DashboardViewModel::DashboardViewModel(Parameters parameters, QObject* parent)
    : QObject(parent), parameters_(std::move(parameters)), terminals_(parameters_.terminalControllerFactory)
{
    Parameters& p = parameters_;
    // The refresh gets its own copy of the sources; each finished pass comes back on this object's
    // thread through applyRefreshPass.
    refresh_ = std::make_unique<DashboardRefresh>(
        DashboardRefresh::Sources{p.sessionsDirectory, p.claudeHome, p.fileSystem, p.projectsDirectory,
                                  p.statsCachePath, p.planUsagePath, p.conclusionDirectory, p.calendar,
                                  p.processTreeProvider, p.shellCwdProvider},
        this, [this](const RefreshPass& pass) { applyRefreshPass(pass); });
    Preferences& prefs = *p.userDefaults;

    // Pages and preferences share the same store as the other helpers.
    pages_ = std::make_unique<DashboardPages>(p.userDefaults);
    terminalFontSize_ = TerminalFontSizeStore::load(prefs);
    preferences_ = std::make_unique<DashboardPreferences>(p.userDefaults, p.isInternalBuild, p.isJapaneseLocale);

    pinnedProjects_ = PinnedProjectStore::load(prefs);

    debounceTimer_ = new QTimer(this);
    debounceTimer_->setSingleShot(true);
    connect(debounceTimer_, &QTimer::timeout, this, &DashboardViewModel::refresh);
    transcriptPassTimer_ = new QTimer(this);
    transcriptPassTimer_->setSingleShot(true);
    connect(transcriptPassTimer_, &QTimer::timeout, this, &DashboardViewModel::refresh);
    expiryTimer_ = new QTimer(this);
    expiryTimer_->setSingleShot(true);
    connect(expiryTimer_, &QTimer::timeout, this, &DashboardViewModel::purgeExpiredNotifications);
    // Voice and auto-launch are read through callbacks, so the speech engine always sees the
    // current preference rather than a copy.
    speechEngine_ = std::make_unique<DashboardSpeechEngine>(DashboardSpeechEngine::Parameters{
        p.announcementSpeaker, p.zundamonSpeaker, p.tohokuZunkoSpeaker, p.kuronoTakehiroSpeaker, p.aoyamaRyuuseiSpeaker,
        p.kotoneNiaSpeaker, p.voicevoxEngineProbe, p.voicevoxAppLauncher, p.voicevoxEnginePollInterval, p.clock,
        [this] { return preferences_->announcementVoice(); },
        [this] { return preferences_->isVoicevoxAutoLaunchEnabled(); }});
    connect(speechEngine_.get(), &DashboardSpeechEngine::statusChanged, this,
            &DashboardViewModel::voicevoxEngineStatusChanged);
    // Announcements keep references to *preferences_ and *speechEngine_, which is why both are
    // built first.
    announcements_ = std::make_unique<DashboardAnnouncements>(
        *preferences_, *speechEngine_, p.isJapaneseLocale,
        DashboardAnnouncements::TileLookups{
            [this](const QUuid& tile) { return terminals_.conclusionReadingEnabled(tile); },
            [this](const QUuid& tile) -> std::optional<QString> {
                // A tile's conclusion is found through its attached process id in
                // latestConclusions_; a tile with no pid, or a pid with no conclusion, gives none.
                const std::optional<int32_t> pid = terminals_.attachedPid(tile);
                if (!pid) return std::nullopt;
                const auto conclusion = latestConclusions_.constFind(*pid);
                if (conclusion == latestConclusions_.constEnd()) return std::nullopt;
                return conclusion->text;
            }});
    // The timer's reevaluation uses the clock at the moment it fires.
    connect(announcements_.get(), &DashboardAnnouncements::reevaluationDue, this,
            [this] { evaluateAnnouncements(parameters_.clock()); });
}

DashboardViewModel::~DashboardViewModel() = default;

// ---- Lifecycle ------------------------------------------------------------------------------------

void DashboardViewModel::start()
{
    qCInfo(lcDashboardViewModel, "DashboardViewModel.start()呼び出し");
    // The first refresh is started before the watcher is connected.
    refresh();
    // One live event source, whatever was started before.
    disconnect(watchConnection_);
    watchConnection_ = connect(parameters_.watcher.get(), &SessionChangeWatching::sessionEvent, this,
                               &DashboardViewModel::handleWatcherEvent);
    parameters_.watcher->start();
    // Queued: the focus moves while widgets are made and destroyed, and is asked once they are.
    disconnect(focusConnection_);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        focusConnection_ = connect(gui, &QGuiApplication::focusObjectChanged, this,
                                   &DashboardViewModel::updateFocusedTerminalTile, Qt::QueuedConnection);
    disconnect(expiryConnection_);
    expiryConnection_ = connect(&appNotificationCenter(), &AppNotificationCenter::activeNotificationsChanged, this,
                                &DashboardViewModel::purgeExpiredNotifications);
    focusPolling_ = true;
    updateFocusedTerminalTile();
    purgeExpiredNotifications();
    speechEngine_->startPolling();
    // Onboarding is shown when the stored completed version is missing (read as 0) or below the
    // current one.
    if (parameters_.userDefaults->doubleValue(OnboardingStateStore::kOnboardingCompletedVersionKey).value_or(0)
        < OnboardingStateStore::kCompletedVersion)
        setOnboardingPresented(true);
}

void DashboardViewModel::stop()
{
    disconnect(watchConnection_);
    // Connections are reset to empty handles, so the disconnects in the next start have nothing to
    // cut.
    watchConnection_ = {};
    debounceTimer_->stop();
    transcriptPassTimer_->stop();
    announcements_->stop();
    disconnect(focusConnection_);
    disconnect(expiryConnection_);
    focusConnection_ = expiryConnection_ = {};
    expiryTimer_->stop();
    focusPolling_ = false;
    // A signal is emitted only if a tile had the focus.
    if (focusedTerminalTileId_) {
        focusedTerminalTileId_.reset();
        emit focusedTerminalTileIdChanged();
    }
    speechEngine_->stopPolling();
    parameters_.watcher->stop();
    // Terminals are terminated last, after the watcher has stopped.
    terminals_.terminateAll();
}

bool DashboardViewModel::isTranscriptPassScheduled() const
{
    return transcriptPassTimer_->isActive();
}

void DashboardViewModel::handleWatcherEvent(SessionWatcherEvent event)
{
    // A failed scan posts an error under a fixed key, so repeats reuse one key; no refresh
    // follows.
    if (event == SessionWatcherEvent::scanFailed) {
        appNotificationCenter().post(
            AppNotificationSeverity::error, QStringLiteral("session.scan"),
            QCoreApplication::translate("DashboardViewModel",
                                        "セッション情報を読み取れません。状態表示が更新されない可能性があります"));
        return;
    }
    qCInfo(lcDashboardViewModel, "watcher通知受信");
    handleWatcherNotification();
}

// A trailing debounce: a burst of changes gives one refresh, the interval after the last one.
void DashboardViewModel::handleWatcherNotification()
{
    // Each event restarts the timer: with a 0.5 s interval, events at 0, 0.3 and 0.6 s give one
    // refresh at 1.1 s.
    debounceTimer_->start(timerMilliseconds(parameters_.debounceInterval));
}

void DashboardViewModel::handleDidBecomeActive()
{
    // The poll is deferred to a later loop turn and skipped if the watcher is gone; the refresh
    // starts at once.
    QPointer<SessionChangeWatching> watcher(parameters_.watcher.get());
    QTimer::singleShot(0, this, [watcher] {
        if (watcher) watcher->pollNow();
    });
    refresh();
    forceRedrawAllTerminalViews();
}

void DashboardViewModel::forceRedrawAllTerminalViews()
{
    emit terminalRedrawRequested();
}

void DashboardViewModel::purgeExpiredNotifications()
{
    AppNotificationCenter& center = appNotificationCenter();
    // A purge that removes a notice comes back here through the change signal first.
    center.purgeExpired();
    // No value means no notice is left to expire.
    const std::optional<double> next = center.secondsUntilNextExpiry();
    if (!next) {
        expiryTimer_->stop();
        return;
    }
    // A coarse timer may fire up to 5 % early, before the notice is due: it waits that much longer.
    expiryTimer_->start(timerMilliseconds(*next * 1.05) + 1);
}

void DashboardViewModel::updateFocusedTerminalTile()
{
    std::optional<QUuid> focused = parameters_.focusedTileId();
    // Only a terminal tile of this model counts.
    if (focused && !terminals_.contains(*focused)) focused.reset();
    if (focused != focusedTerminalTileId_) {
        focusedTerminalTileId_ = focused;
        emit focusedTerminalTileIdChanged();
    }
}

std::function<void(const QString&, const QString&, const std::optional<QString>&)>
DashboardViewModel::makeAppNotificationReporter(std::shared_ptr<AppNotificationCenter> center)
{
    // The returned function holds the center alive for as long as the function itself lives.
    return [center](const QString& key, const QString& title, const std::optional<QString>& detail) {
        center->post(AppNotificationSeverity::error, key, title, detail);
    };
}

// ---- State ----------------------------------------------------------------------------------------

void DashboardViewModel::setTerminalTiles(QList<TerminalTile> tiles)
{
    if (tiles == terminalTiles_) return;
    terminalTiles_ = std::move(tiles);
    emit terminalTilesChanged();
}

void DashboardViewModel::setOnboardingPresented(bool presented)
{
    if (presented == isOnboardingPresented_) return;
    isOnboardingPresented_ = presented;
    emit isOnboardingPresentedChanged();
}

void DashboardViewModel::setSettingsSelectedTab(SettingsTab tab)
{
    if (tab == settingsSelectedTab_) return;
    settingsSelectedTab_ = tab;
    emit settingsSelectedTabChanged();
}

// ---- Grid -----------------------------------------------------------------------------------------

void DashboardViewModel::setLayoutPreset(const GridLayoutPreset& preset)
{
    if (preset == layoutPreset()) return;
    // Asked now, not at the last poll, and before anything moves: the keys typed next go wherever
    // the keyboard is now.
    updateFocusedTerminalTile();
    // The preset changes before the page lookup, since the pages depend on its capacity.
    pages_->setLayoutPreset(preset);
    const bool turned =
        focusedTerminalTileId_ && pages_->showPageHolding(GridTile::terminalId(*focusedTerminalTileId_), gridTiles());
    emit layoutPresetChanged();
    if (turned) emit pageIndexChanged();
}

QList<GridTile> DashboardViewModel::gridTiles() const
{
    QList<GridTile> tiles;
    for (const TerminalTile& tile : terminalTiles_) tiles.push_back(GridTile::of(tile));
    // The new-session tile is added after every terminal tile; the ordering then decides where it
    // shows.
    tiles.push_back(GridTile::newSession());
    return tiles;
}

QList<QList<GridTile>> DashboardViewModel::pages() const
{
    return pages_->pages(gridTiles());
}

int DashboardViewModel::currentPageIndex() const
{
    return pages_->currentPageIndex(gridTiles());
}

QList<GridTile> DashboardViewModel::currentPage() const
{
    const QList<QList<GridTile>> all = pages();
    if (all.isEmpty()) return {};
    // The index is clamped against the same tiles, so it always falls within all.
    return all[currentPageIndex()];
}

void DashboardViewModel::nextPage()
{
    if (pages_->nextPage(gridTiles())) emit pageIndexChanged();
}

void DashboardViewModel::previousPage()
{
    if (pages_->previousPage(gridTiles())) emit pageIndexChanged();
}

void DashboardViewModel::showPageHolding(const QUuid& tile)
{
    if (pages_->showPageHolding(GridTile::terminalId(tile), gridTiles())) emit pageIndexChanged();
}

void DashboardViewModel::setGridOrdering(GridOrdering ordering)
{
    pages_->setOrdering(std::move(ordering));
    // The signal is emitted even when the order is unchanged.
    emit gridOrderingChanged();
}

void DashboardViewModel::moveTile(const QString& id, const QString& beforeId)
{
    QStringList ids;
    // Ids are taken in the displayed order, so the move is placed relative to what the user sees.
    for (const GridTile& tile : gridOrdering().sorted(gridTiles())) ids << tile.id();
    setGridOrdering(GridOrdering::moving(id, beforeId, ids));
}

void DashboardViewModel::persistNewGridOrderingIfNeeded()
{
    GridOrdering next = gridOrdering().registeringUnknownIds(gridTiles());
    // The order is stored only when new ids were registered, so an unchanged grid causes no write.
    if (next.orderedIds != gridOrdering().orderedIds) setGridOrdering(std::move(next));
}

// ---- Font size ------------------------------------------------------------------------------------

void DashboardViewModel::setTerminalFontSize(double size)
{
    // After clamping, a step past a limit leaves the size unchanged and emits nothing.
    size = TerminalFontSizeStore::clamp(size);
    if (size != terminalFontSize_) {
        terminalFontSize_ = size;
        emit terminalFontSizeChanged();
    }
    // The size is written even when it did not change.
    parameters_.userDefaults->setValue(TerminalFontSizeStore::kKey, size);
}

void DashboardViewModel::increaseTerminalFontSize()
{
    // One step adds 1; at the upper limit, clamping leaves the size as it was.
    setTerminalFontSize(terminalFontSize_ + 1);
}

void DashboardViewModel::decreaseTerminalFontSize()
{
    setTerminalFontSize(terminalFontSize_ - 1);
}

void DashboardViewModel::resetTerminalFontSize()
{
    setTerminalFontSize(TerminalFontSizeStore::kDefault);
}

} // namespace brisvane

#include "moc_DashboardViewModel.cpp"
