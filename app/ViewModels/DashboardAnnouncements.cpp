/*
 * Turns the dashboard's attached terminal tiles into spoken notices. snapshot builds the keyed map
 * that evaluate hands to the announcement engine. The conclusion planner then splits the fired
 * results into individual notices and at most one winner, which may carry the agent's conclusion
 * text and a count of further completions. Every notice goes through the selected voice's speaker,
 * after dictionary readings and the voice's style are applied. When the engine reports a delay, a
 * single-shot timer emits reevaluationDue so that the owner calls evaluate again; stop cancels
 * that timer.
 */
#include "app/ViewModels/DashboardAnnouncements.hpp"

#include "app/Models/UuidText.hpp"
#include "app/Services/voice/AnnouncementMessageFormatter.hpp"
#include "app/Services/voice/ConclusionAnnouncementPlanner.hpp"
#include "app/ViewModels/DashboardPreferences.hpp"
#include "app/ViewModels/DashboardSpeechEngine.hpp"

#include <QLoggingCategory>
#include <QTimer>

#include <cmath>

Q_DECLARE_LOGGING_CATEGORY(lcDashboardViewModel)

namespace brisvane {

namespace {

QString messageFor(AnnouncementKind kind, const QString& projectName, bool isJapaneseLocale)
{
    // The waiting-for-approval kind gets the engine's approval wording; every other kind gets its
    // completed wording.
    return kind == AnnouncementKind::waitingForApproval
        ? AnnouncementEngine::waitingForApprovalMessage(projectName, isJapaneseLocale)
        : AnnouncementEngine::completedMessage(projectName, isJapaneseLocale);
}

// What is said after the winner for the other completions that would have been read.
QString remainingCompletedMessage(int64_t count, bool isJapaneseLocale)
{
    // The Japanese wording needs no plural, and English uses the singular for exactly one: a count
    // of 3 gives "3 more tasks completed".
    if (isJapaneseLocale) return QStringLiteral("他に%1件完了しました").arg(count);
    if (count == 1) return QStringLiteral("1 more task completed");
    return QStringLiteral("%1 more tasks completed").arg(count);
}

} // namespace

// The engine takes the threshold from the preferences once, here; the engine built here never sees
// a later change to that preference.
DashboardAnnouncements::DashboardAnnouncements(const DashboardPreferences& preferences,
                                               const DashboardSpeechEngine& speech, bool isJapaneseLocale,
                                               TileLookups tiles)
    : preferences_(preferences)
    , speech_(speech)
    , isJapaneseLocale_(isJapaneseLocale)
    , tiles_(std::move(tiles))
    , engine_(seconds(preferences.completionAnnouncementThreshold()), isJapaneseLocale)
{
    // The timer is single-shot and parented to this object; each call to
    // scheduleReevaluationIfNeeded replaces whatever it held.
    reevaluationTimer_ = new QTimer(this);
    reevaluationTimer_->setSingleShot(true);
    connect(reevaluationTimer_, &QTimer::timeout, this, &DashboardAnnouncements::reevaluationDue);
}

QMap<QString, AnnouncementSessionInfo> DashboardAnnouncements::snapshot(const QList<TerminalTile>& tiles)
{
    // Shell-only and closed tiles are not announced.
    QMap<QString, AnnouncementSessionInfo> snapshot;
    for (const TerminalTile& tile : tiles) {
        // Keys are "t:" followed by the tile's formatted id; QMap::insert keeps the last tile if
        // two share an id.
        if (tile.lifecycle.kind != TerminalTileLifecycle::Case::attached) continue;
        snapshot.insert(QStringLiteral("t:") + UuidText::format(tile.id), {tile.projectName.primary, tile.sessionState});
    }
    return snapshot;
}

void DashboardAnnouncements::evaluate(const QMap<QString, AnnouncementSessionInfo>& snapshot, const QDateTime& now)
{
    // The engine processes every snapshot, even while announcements are off, so its state keeps
    // tracking the sessions.
    const AnnouncementEngine::ProcessingOutcome outcome = engine_.processSnapshotDetailed(snapshot, now);
    // Only passes that fired something are logged, so quiet refreshes leave no trace.
    if (!outcome.results.isEmpty()) {
        qCInfo(lcDashboardViewModel, "音声通知判定: snapshot件数=%lld 発火件数=%lld enabled=%d voice=%s",
               static_cast<long long>(snapshot.size()), static_cast<long long>(outcome.results.size()),
               int(preferences_.isAnnouncementsEnabled()), qUtf8Printable(rawValue(preferences_.announcementVoice())));
    }
    // When announcements are off, the results fired here are dropped. The timer is still
    // rescheduled, so the engine's pending confirmations are checked again.
    if (!preferences_.isAnnouncementsEnabled() || outcome.results.isEmpty()) {
        scheduleReevaluationIfNeeded(outcome.reevaluationDelay);
        return;
    }

    const ConclusionAnnouncementPlanner::Plan plan = ConclusionAnnouncementPlanner::plan(
        outcome.results, seconds(preferences_.conclusionReadingBusyThreshold()),
        [this](const QUuid& tile) {
            // A tile's own reading setting wins; a tile with none follows the preference's
            // default.
            return tiles_.readingEnabled(tile).value_or(preferences_.isConclusionReadingDefaultEnabled());
        },
        tiles_.conclusionText);

    // The engine's own words, in the engine's language.
    const bool engineJapanese = engine_.isJapaneseLocale();
    // Individual notices are spoken in plan order, before the winner.
    for (const Announcement& announcement : plan.individual)
        speak(spokenAnnouncement(announcement, preferences_.readingDictionary(), engineJapanese));

    if (plan.winner) {
        Announcement winner = spokenAnnouncement(*plan.winner, preferences_.readingDictionary(), engineJapanese);
        if (plan.winnerConclusionText) {
            // The summary is the agent's free text: the name can only be found in it by replacing.
            QString summary = *plan.winnerConclusionText;
            // The dictionary reading is substituted into the summary here, unlike
            // spokenAnnouncement, because this text has no known template to rebuild.
            if (const std::optional<QString> reading = preferences_.readingDictionary().reading(plan.winner->projectName))
                summary = AnnouncementMessageFormatter::replaceAll(summary, plan.winner->projectName, *reading);
            // The joiner follows the model's locale, while the notice's own words follow the
            // engine's locale.
            const QString joiner = isJapaneseLocale_ ? QStringLiteral("。") : QStringLiteral(". ");
            winner.message += joiner + summary;
        }
        speak(winner);
        // The count is spoken only after a winner. It has an empty project name and skips
        // spokenAnnouncement, so no reading or voice styling applies to it.
        if (plan.remainingCompletedCount >= 1) {
            speak({AnnouncementKind::completed, QString(),
                   remainingCompletedMessage(plan.remainingCompletedCount, isJapaneseLocale_)});
        }
    }
    // This is called on both paths, so a pending timer is always replaced by the engine's newest
    // delay, or stopped when there is none.
    scheduleReevaluationIfNeeded(outcome.reevaluationDelay);
}

void DashboardAnnouncements::speakReadingPreview(const ReadingEntry& entry) const
{
    const bool japanese = isJapaneseLocale_;
    QString name = entry.projectName.trimmed();
    // The trimmed name serves both as the dictionary key and as the spoken name, so the one-entry
    // dictionary always matches it.
    if (name.isEmpty()) name = japanese ? QStringLiteral("サンプル") : QStringLiteral("Sample");
    // The row as it is typed now, not as saved.
    const ReadingDictionary row{{ReadingEntry{entry.id, name, entry.reading}}};
    const Announcement completion{AnnouncementKind::completed, name, AnnouncementEngine::completedMessage(name, japanese)};
    speak(spokenAnnouncement(completion, row, japanese));
}

void DashboardAnnouncements::playTestAnnouncement() const
{
    const QString message = isJapaneseLocale_ ? QStringLiteral("これはテスト再生です。")
                                              : QStringLiteral("This is a test playback.");
    // The test line has no project name, so no reading applies; it still goes to the selected
    // voice.
    speak({AnnouncementKind::completed, QString(), message});
}

void DashboardAnnouncements::stop()
{
    reevaluationTimer_->stop();
}

void DashboardAnnouncements::speak(const Announcement& announcement) const
{
    // When the speech engine gives no speaker for the selected voice, the notice is not spoken.
    if (AnnouncementSpeaking* voice = speech_.speaker(preferences_.announcementVoice())) voice->speak(announcement);
}

Announcement DashboardAnnouncements::spokenAnnouncement(const Announcement& announcement,
                                                        const ReadingDictionary& dictionary,
                                                        bool isJapaneseLocale) const
{
    // The name is not looked up here; a name without a reading keeps just this styled message.
    Announcement spoken = AnnouncementMessageFormatter::styled(announcement, preferences_.announcementVoice());
    // The message is made again around the reading rather than searched for the name: a short name
    // ("a", "完了") would also be found inside the message's own words.
    if (const std::optional<QString> reading = dictionary.reading(announcement.projectName)) {
        // The message is rebuilt with the reading as the project name and then styled again. For
        // example, name "web" with reading "webb" gives the completed wording built around "webb".
        const Announcement read{announcement.kind, *reading, messageFor(announcement.kind, *reading, isJapaneseLocale)};
        spoken.message = AnnouncementMessageFormatter::styled(read, preferences_.announcementVoice()).message;
    }
    return spoken;
}

void DashboardAnnouncements::scheduleReevaluationIfNeeded(std::optional<double> delay)
{
    // Stopping first means a missing delay cancels any earlier schedule.
    reevaluationTimer_->stop();
    if (!delay) return;
    // A second past the moment the engine named, so that its confirmation time has surely passed.
    // (Capped at a day, which keeps the milliseconds within the timer's range.)
    const double wait = std::min(std::max(*delay, 0.0) + 1.0, 24.0 * 3600.0);
    reevaluationTimer_->start(int(std::lround(wait * 1000.0)));
}

} // namespace brisvane

#include "moc_DashboardAnnouncements.cpp"
