/*
 * Builds the dashboard view model's parameters in two layers. agentHomeParameters derives every
 * path from the given agent home and adds the local file-system, process-tree, clock and
 * hook-installer services. applicationParameters calls it for "<home>/.claude", then adds the
 * session watcher, preferences, notification centre, speakers and polling intervals. One
 * notification centre is shared: the system speaker, the wrapped file opener and every voice
 * speaker report into it. Some steps must run in order, because later objects take earlier fields
 * of the same parameters as their inputs.
 */
#include "app/App/CompositionRoot.hpp"

#include "app/Services/integration/HookInstaller.hpp"
#include "app/Services/platform/AppNotificationCenter.hpp"
#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "app/Services/platform/LocalFileSystemWriter.hpp"
#include "app/Services/platform/LocalPathExistenceChecker.hpp"
#include "app/Services/platform/QSettingsPreferences.hpp"
#include "app/Services/sessions/ProcessTreeProvider.hpp"
#include "app/Services/sessions/SessionWatcher.hpp"
#include "app/Services/sessions/ShellCwdReader.hpp"
#include "app/Services/tiles/DesktopServicesFileOpener.hpp"
#include "app/Services/tiles/NotifyingFileOpener.hpp"
#include "app/Services/voice/QProcessVoicevoxAppLauncher.hpp"
#include "app/Services/voice/QtAudioVoicevoxAudioPlayer.hpp"
#include "app/Services/voice/QtNetworkVoicevoxHTTPClient.hpp"
#include "app/Services/voice/QtNetworkVoicevoxEngineProbe.hpp"
#include "app/Services/voice/QtSystemAnnouncementSpeaker.hpp"
#include "app/Services/voice/VoicevoxSpeaker.hpp"
#include "app/ViewModels/TerminalProcessController.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

namespace brisvane {

bool BrisvaneBuildConfiguration::isJapaneseLocale()
{
    // Computed once per process, the first time it is called. The first UI language starting with
    // "ja" or "en" decides. For example, ["fr-FR", "en-US", "ja-JP"] gives false, because "en-US"
    // comes before "ja-JP".
    static const bool japanese = [] {
        for (const QString& language : QLocale::system().uiLanguages()) {
            if (language.startsWith(QLatin1String("ja"))) return true;
            if (language.startsWith(QLatin1String("en"))) return false;
        }
        // No Japanese or English entry at all also counts as not Japanese.
        return false;
    }();
    return japanese;
}

DashboardViewModel::Parameters agentHomeParameters(const QString& claudeHome)
{
    // Every path hangs off the agent home. For "/home/u/.claude", sessions are in
    // "/home/u/.claude/sessions", plan usage in "/home/u/.claude/brisvane-usage.json", and
    // conclusions in the folder "/home/u/.claude/brisvane-say".
    DashboardViewModel::Parameters p;
    p.claudeHome = claudeHome;
    p.sessionsDirectory = claudeHome + "/sessions";
    p.projectsDirectory = claudeHome + "/projects";
    p.statsCachePath = claudeHome + "/stats-cache.json";
    p.planUsagePath = claudeHome + u'/' + outputName(HookKind::statusLine);
    p.conclusionDirectory = claudeHome + u'/' + outputName(HookKind::stop);
    p.fileSystem = std::make_shared<LocalFileSystemReader>();
    p.pathExistenceChecker = std::make_shared<LocalPathExistenceChecker>();
    p.clock = [] { return QDateTime::currentDateTimeUtc(); };
    p.calendar = Calendar::current();
    // These are functions stored for later calls, not snapshots taken now, so each call sees the
    // current process tree and shell folder.
    p.processTreeProvider = &ProcessTreeProvider::currentSnapshotResult;
    p.shellCwdProvider = &ShellCwdReader::currentWorkingDirectory;
    p.hookInstaller = std::make_shared<HookInstaller>(HookInstaller::makeDefault(claudeHome));
    p.homeDirectory = QDir::homePath();
    p.fileOpener = std::make_shared<DesktopServicesFileOpener>();
    // No tile is ever focused with this default; makeViewModel puts the views' lookup in its
    // place.
    p.focusedTileId = [] { return std::optional<QUuid>(); };
    // A new tile's shell starts in the home folder unless it is given one.
    p.terminalControllerFactory = [home = p.homeDirectory](const QUuid& id) {
        return std::make_unique<TerminalProcessController>(id, home);
    };
    return p;
}

DashboardViewModel::Parameters applicationParameters(const QString& home)
{
    // The agent home is the ".claude" folder under the given home, so every path above derives
    // from "<home>/.claude".
    DashboardViewModel::Parameters p = agentHomeParameters(home + "/.claude");
    // The watcher follows the same sessions folder through the same reader that the model's other
    // reads use.
    p.watcher = std::make_unique<SessionWatcher>(p.sessionsDirectory, p.fileSystem, SessionWatcher::Options{});
    // Scripts already installed follow the application's copies; nothing new is installed.
    p.hookInstaller->syncInstalledScriptsIfNeeded();
    p.isJapaneseLocale = BrisvaneBuildConfiguration::isJapaneseLocale();
    p.userDefaults = std::make_shared<QSettingsPreferences>();
    p.appNotificationCenter = std::make_shared<AppNotificationCenter>([] { return QDateTime::currentDateTimeUtc(); });
    auto systemSpeaker = std::make_shared<QtSystemAnnouncementSpeaker>();
    // Silence without a word would leave the user waiting for announcements that never come.
    systemSpeaker->onUnspeakable = [center = std::weak_ptr(p.appNotificationCenter)] {
        // The speaker holds only a weak reference: it never keeps the centre alive, and once the
        // centre is gone the failure goes unreported.
        if (const auto notifications = center.lock())
            notifications->post(AppNotificationSeverity::error, QStringLiteral("speech.system"),
                                QCoreApplication::translate("CompositionRoot", "システム音声で読み上げられません"));
    };
    // This must be set before makeVoice runs: each voice speaker takes p.announcementSpeaker as
    // its fallback.
    p.announcementSpeaker = std::move(systemSpeaker);
    // A path or link clicked that no application opens is said, not only logged.
    p.fileOpener = std::make_shared<NotifyingFileOpener>(
        p.fileOpener, DashboardViewModel::makeAppNotificationReporter(p.appNotificationCenter));
    // One VOICEVOX speaker per voice, each falling back to the system voice and reporting its
    // failures to the notification centre.
    const auto makeVoice = [&](AnnouncementVoice voice) -> std::shared_ptr<AnnouncementSpeaking> {
        // The lambda captures p by reference, so it reads the fallback speaker and notification
        // centre as they stand when each voice is made.
        return std::make_shared<VoicevoxSpeaker>(*VoicevoxSpeaker::speakerId(voice),
                                                 std::make_shared<QtNetworkVoicevoxHTTPClient>(),
                                                 std::make_shared<QtAudioVoicevoxAudioPlayer>(), p.announcementSpeaker,
                                                 DashboardViewModel::makeAppNotificationReporter(p.appNotificationCenter));
    };
    p.zundamonSpeaker = makeVoice(AnnouncementVoice::zundamon);
    p.tohokuZunkoSpeaker = makeVoice(AnnouncementVoice::tohokuZunko);
    p.kuronoTakehiroSpeaker = makeVoice(AnnouncementVoice::kuronoTakehiro);
    p.aoyamaRyuuseiSpeaker = makeVoice(AnnouncementVoice::aoyamaRyuusei);
    p.kotoneNiaSpeaker = makeVoice(AnnouncementVoice::kotoneNia);
    p.voicevoxEngineProbe = std::make_shared<QtNetworkVoicevoxEngineProbe>();
    p.voicevoxAppLauncher = std::make_shared<QProcessVoicevoxAppLauncher>();
    p.debounceInterval = 0.2;
    p.terminatedRetention = 300;
    p.focusPollInterval = 0.3;
    p.voicevoxEnginePollInterval = 20;
    return p;
}

} // namespace brisvane
