/*
 * Passes the settings views' edits to the preferences store and the announcement services, and
 * runs the hook actions. Each setter emits its signal only when the store's setter reports a
 * change, but any side effect, such as the engine's threshold or the speech-engine check, runs on
 * every call. The hook actions all go through runHookAction, which posts a failure to the
 * notification centre, re-reads the installer's status and returns the text the view shows beside
 * its button.
 */
#include "app/ViewModels/DashboardViewModel.hpp"

#include <QCoreApplication>

#include <exception>

namespace brisvane {

// ---- Announcement and display preferences ----------------------------------------------------------

void DashboardViewModel::setAnnouncementsEnabled(bool enabled)
{
    // The store's setter returns whether the stored value differed, which decides the signal
    // alone.
    if (preferences_->setAnnouncementsEnabled(enabled)) emit isAnnouncementsEnabledChanged();
}

void DashboardViewModel::setAnnouncementVoice(AnnouncementVoice voice)
{
    if (preferences_->setAnnouncementVoice(voice)) emit announcementVoiceChanged();
    // The new voice may need the engine: checked after the picker's event is done.
    speechEngine_->updateStatusLater(false);
}

void DashboardViewModel::setCompletionAnnouncementThreshold(AnnouncementThresholdPreset preset)
{
    if (preferences_->setCompletionAnnouncementThreshold(preset)) emit completionAnnouncementThresholdChanged();
    // Applied even when the preset is unchanged, so the engine always holds the stored preset's
    // seconds.
    announcements_->engine().setCompletionThreshold(seconds(preset));
}

void DashboardViewModel::setConclusionReadingBusyThreshold(AnnouncementThresholdPreset preset)
{
    if (preferences_->setConclusionReadingBusyThreshold(preset)) emit conclusionReadingBusyThresholdChanged();
}

void DashboardViewModel::setConclusionReadingDefaultEnabled(bool enabled)
{
    if (preferences_->setConclusionReadingDefaultEnabled(enabled)) emit isConclusionReadingDefaultEnabledChanged();
}

void DashboardViewModel::setInlineCostDisplayEnabled(bool enabled)
{
    if (preferences_->setInlineCostDisplayEnabled(enabled)) emit isInlineCostDisplayEnabledChanged();
}

QList<AnnouncementVoice> DashboardViewModel::selectableAnnouncementVoices() const
{
    // The pickers never offer the internal builds' extra voices.
    return ::brisvane::selectableAnnouncementVoices(false, parameters_.isJapaneseLocale);
}

// ---- Reading dictionary ------------------------------------------------------------------------------

void DashboardViewModel::setReadingDictionary(ReadingDictionary dictionary)
{
    if (preferences_->setReadingDictionary(std::move(dictionary))) emit readingDictionaryChanged();
}

QUuid DashboardViewModel::addReadingEntry()
{
    const QUuid id = preferences_->addReadingEntry();
    // An appended row always changes the dictionary, so the signal is unconditional.
    emit readingDictionaryChanged();
    return id;
}

void DashboardViewModel::removeReadingEntry(const QUuid& id)
{
    preferences_->removeReadingEntry(id);
    // Notifies whether or not the id was found, since the store's removal returns nothing here.
    emit readingDictionaryChanged();
}

void DashboardViewModel::updateReadingEntry(const QUuid& id, const std::optional<QString>& projectName,
                                            const std::optional<QString>& reading)
{
    if (preferences_->updateReadingEntry(id, projectName, reading)) emit readingDictionaryChanged();
}

void DashboardViewModel::speakReadingPreview(const ReadingEntry& entry)
{
    announcements_->speakReadingPreview(entry);
}

void DashboardViewModel::playTestAnnouncement()
{
    announcements_->playTestAnnouncement();
}

// ---- Agent integrations ------------------------------------------------------------------------------

void DashboardViewModel::setHookInstallationStatus(HookInstallationStatus status)
{
    // Every hook action ends by setting the status it re-read, so this check keeps an unchanged
    // re-read from notifying the views.
    if (status == hookInstallationStatus_) return;
    hookInstallationStatus_ = std::move(status);
    emit hookInstallationStatusChanged();
}

std::optional<QString> DashboardViewModel::runHookAction(const std::function<HookInstaller::Outcome()>& action,
                                                         const QString& dedupeKey, const QString& title)
{
    bool failed = false;
    std::optional<QString> detail;
    try {
        const HookInstaller::Outcome outcome = action();
        // A false outcome carries an error whose user message becomes the notification's detail.
        if (!outcome) {
            failed = true;
            detail = outcome.error().userMessage();
        }
    } catch (const std::exception&) {
        // A failure the installer did not foresee (from the file layer beneath it): the user
        // still learns that the action failed, without a reason to show.
        failed = true;
    }
    // The key is per action and kind (for example "hook.install." plus the kind's raw value), so
    // repeated failures of one action land on one notice.
    if (failed) appNotificationCenter().post(AppNotificationSeverity::error, dedupeKey, title, detail);
    // Re-read either way: a partly applied change shows as it is.
    setHookInstallationStatus(hookInstaller().currentStatus());
    if (!failed) return std::nullopt;
    // A failure with detail "D" and title "T" yields "T\nD"; a thrown exception leaves no detail
    // and yields just "T".
    return detail ? title + u'\n' + *detail : title;
}

std::optional<QString> DashboardViewModel::installHook(HookKind kind, bool replacingConflictingStatusLine)
{
    // The lambda captures by reference, which holds because runHookAction calls it before
    // returning.
    return runHookAction([&] { return hookInstaller().install(kind, replacingConflictingStatusLine); },
                         QStringLiteral("hook.install.") + rawValue(kind),
                         QCoreApplication::translate("DashboardViewModel", "%1を導入できませんでした").arg(displayName(kind)));
}

std::optional<QString> DashboardViewModel::uninstallHook(HookKind kind)
{
    return runHookAction([&] { return hookInstaller().uninstall(kind); }, QStringLiteral("hook.uninstall.") + rawValue(kind),
                         QCoreApplication::translate("DashboardViewModel", "%1を撤去できませんでした").arg(displayName(kind)));
}

std::optional<QString> DashboardViewModel::uninstallAllHooks()
{
    // Unlike the per-kind actions, this one uses a single fixed key, so all of its failures share
    // one notice.
    return runHookAction([&] { return hookInstaller().uninstallAll(); }, QStringLiteral("hook.uninstall.all"),
                         QCoreApplication::translate("DashboardViewModel", "連携を撤去できませんでした"));
}

} // namespace brisvane
