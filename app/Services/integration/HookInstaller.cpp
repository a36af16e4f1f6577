/*
 * Installs and removes the status-line command and the Stop hook in the agent's settings.
 * `install` checks for a foreign status line, copies the kind's script with `installScript`, then
 * hands `updateSettings` a transform that adds the entry. `uninstall` and `uninstallAll` pass
 * transforms that take the application's entries out. `updateSettings` reads a snapshot, parses
 * it, applies the transform, and refuses edits that drop top-level keys not in the allowed set. It
 * then writes the result in the user's layout through `GuardedFileTransaction::commit`. Each call
 * reads the files afresh; only the configuration, reader, writer and clock are shared.
 */
#include "app/Services/integration/HookInstaller.hpp"

#include "app/Services/integration/GuardedFileTransaction.hpp"
#include "app/Services/integration/SettingsJSONMerger.hpp"
#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "app/Services/platform/LocalFileSystemWriter.hpp"
#include "app/Services/tiles/ShellPathQuoter.hpp"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>

// The scripts are resources of this static library; the linker keeps them only when something
// refers to them, so the installer that reads them registers them.
static void registerBundledScripts()
{
    // Runs once per process, through the function-local static in `makeDefault`.
    Q_INIT_RESOURCE(resources);
}

namespace brisvane {

namespace {

Q_LOGGING_CATEGORY(lcHookInstaller, "brisvane.HookInstaller")

using HookErrorKind = HookInstallerError::Kind;
using GuardedFileTransaction::Failure;

// The application's scripts are a few kilobytes; anything bigger is not one of them.
constexpr qint64 kMaxBundledScriptBytes = 1024 * 1024;

HookInstallerError error(HookErrorKind kind, QString detail = {})
{
    return {kind, std::move(detail)};
}

// A document that parses but whose top level is an array or a scalar counts as invalid JSON too,
// since every transform works on an object.
Result<JsonValue::Object, HookInstallerError> parseSettings(const QByteArray& content)
{
    const std::optional<JsonValue> document = JsonValue::fromJson(content);
    if (!document || !document->isObject()) return error(HookErrorKind::settingsInvalidJSON);
    return document->toObject();
}

} // namespace

HookInstaller::HookInstaller(HookInstallerConfiguration configuration, std::shared_ptr<const FileSystemReading> reader,
                             std::shared_ptr<const FileSystemWriting> writer, std::function<QDateTime()> clock)
    : configuration_(std::move(configuration))
    , reader_(std::move(reader))
    , writer_(std::move(writer))
    , clock_(std::move(clock))
{
}

HookInstaller HookInstaller::makeDefault(const QString& claudeHome, const std::optional<QString>& supportDirectory)
{
    // A local static's initializer runs once even with concurrent callers, so registration happens
    // exactly once however many installers are made.
    static const bool registered = (registerBundledScripts(), true);
    Q_UNUSED(registered);

    QString support = supportDirectory.value_or(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // An empty data location would put the scripts under "/hooks", so a folder under the home
    // directory is used instead.
    if (support.isEmpty()) support = QDir::homePath() + QStringLiteral("/.local/share/Brisvane");
    // Fields in declaration order: settings path, installed-scripts folder, bundled folder, then
    // the agent home as the legacy folder.
    HookInstallerConfiguration configuration{
        claudeHome + QStringLiteral("/settings.json"),
        support + QStringLiteral("/hooks"),
        QStringLiteral(":/hooks"),
        claudeHome,
    };
    return HookInstaller(std::move(configuration), std::make_shared<LocalFileSystemReader>(),
                         std::make_shared<LocalFileSystemWriter>(), [] { return QDateTime::currentDateTimeUtc(); });
}

QString HookInstaller::scriptPath(HookKind kind) const
{
    return configuration_.installedScriptsDirectory + u'/' + scriptFileName(kind);
}

QString HookInstaller::command(HookKind kind) const
{
    return ShellPathQuoter::quote(scriptPath(kind));
}

QStringList HookInstaller::ownedCommands(HookKind kind) const
{
    // Three strings, because a settings entry may name the script by its current path, by its path
    // in the agent home, or by the shell-quoted command that `install` writes.
    return {scriptPath(kind), configuration_.legacyScriptsDirectory + u'/' + scriptFileName(kind), command(kind)};
}

Result<JsonValue::Object, HookInstallerError> HookInstaller::loadSettings() const
{
    const auto snapshot = GuardedFileTransaction::read(configuration_.settingsPath, *reader_);
    if (!snapshot) return error(HookErrorKind::settingsUnreadable);
    // A missing settings file reads as an empty object, so the first install on a fresh agent home
    // starts from nothing rather than failing.
    return parseSettings(snapshot->content.value_or(QByteArrayLiteral("{}")));
}

// Read through QFile, which reads resources as well as files: the application's copies are not
// the user's files, and the file-system reader sees only the latter.
std::optional<QByteArray> HookInstaller::bundledScript(HookKind kind) const
{
    if (!configuration_.bundledScriptsDirectory) return std::nullopt;
    QFile file(*configuration_.bundledScriptsDirectory + u'/' + scriptFileName(kind));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Reading one byte past the limit shows whether the file is oversized without reading all of
    // it. A 1048577-byte script returns 1048577 bytes, which exceeds 1048576, so it is refused.
    QByteArray data = file.read(kMaxBundledScriptBytes + 1);
    if (data.size() > kMaxBundledScriptBytes) return std::nullopt;
    return data;
}

HookInstaller::Outcome HookInstaller::installScript(HookKind kind) const
{
    const std::optional<QByteArray> bundled = bundledScript(kind);
    if (!bundled) return error(HookErrorKind::bundledScriptMissing, scriptFileName(kind));
    const auto installed = reader_->readData(scriptPath(kind));
    // An installed copy that already matches is left untouched, keeping its file and mode.
    if (installed && *installed == *bundled) return {};
    // Folder, then bytes, then the executable bit; the first failure reports `scriptCopyFailed`
    // with the script's file name as detail.
    if (!writer_->createDirectory(configuration_.installedScriptsDirectory, std::nullopt) || !writer_->write(*bundled, scriptPath(kind))
        || !writer_->setExecutable(scriptPath(kind))) {
        return error(HookErrorKind::scriptCopyFailed, scriptFileName(kind));
    }
    return {};
}

void HookInstaller::syncInstalledScriptsIfNeeded() const
{
    for (HookKind kind : kAllHookKinds) {
        const auto installed = reader_->readData(scriptPath(kind));
        // Only scripts already present are rewritten; a missing one stays missing until `install`.
        if (!installed) continue;
        const std::optional<QByteArray> bundled = bundledScript(kind);
        if (!bundled || *bundled == *installed) continue;
        if (writer_->write(*bundled, scriptPath(kind)) && writer_->setExecutable(scriptPath(kind))) {
            qCInfo(lcHookInstaller, "フックスクリプトを更新: %s", qUtf8Printable(scriptFileName(kind)));
        } else {
            qCWarning(lcHookInstaller, "フックスクリプトの更新に失敗: %s", qUtf8Printable(scriptFileName(kind)));
        }
    }
}

HookScriptsState HookInstaller::scriptsState() const
{
    int installedCount = 0;
    bool outdated = false;
    for (HookKind kind : kAllHookKinds) {
        const auto installed = reader_->readData(scriptPath(kind));
        // A kind with no installed script adds nothing. A kind whose bundled copy is missing
        // counts as matching, so with one matching script and one absent the state is `upToDate`.
        if (!installed) continue;
        ++installedCount;
        const std::optional<QByteArray> bundled = bundledScript(kind);
        if (bundled && *bundled != *installed) outdated = true;
    }
    if (installedCount == 0) return HookScriptsState::notInstalled;
    return outdated ? HookScriptsState::outdated : HookScriptsState::upToDate;
}

HookInstallationStatus HookInstaller::currentStatus() const
{
    HookInstallationStatus status;
    // File existence and script state are filled before the settings are parsed, so they are
    // reported even when the settings turn out unreadable.
    status.settingsFileExists = reader_->fileExists(configuration_.settingsPath);
    status.scripts = scriptsState();
    const auto settings = loadSettings();
    if (!settings) {
        status.isSettingsReadable = false;
        return status;
    }
    status.statusLine = SettingsJSONMerger::statusLineState(*settings, ownedCommands(HookKind::statusLine));
    const QStringList stopCommands = SettingsJSONMerger::stopHookCommands(*settings);
    const QStringList owned = ownedCommands(HookKind::stop);
    // The Stop hook counts as installed when any one of its commands is recognised as the
    // application's own by `SettingsJSONMerger::isOwned`.
    const bool stopInstalled = std::any_of(stopCommands.begin(), stopCommands.end(),
                                           [&](const QString& command) { return SettingsJSONMerger::isOwned(command, owned); });
    status.stop = stopInstalled ? HookInstallState::installed() : HookInstallState::notInstalled();
    return status;
}

HookInstaller::Outcome HookInstaller::install(HookKind kind, bool replacingConflictingStatusLine) const
{
    const auto settings = loadSettings();
    if (!settings) return settings.error();
    const QStringList owned = ownedCommands(kind);
    // This check comes before the script copy, so a refused install leaves the scripts folder
    // untouched.
    if (kind == HookKind::statusLine && !replacingConflictingStatusLine) {
        const HookInstallState state = SettingsJSONMerger::statusLineState(*settings, owned);
        if (state.kind == HookInstallState::Kind::conflicting) {
            return error(HookErrorKind::statusLineConflict, state.existingCommand);
        }
    }
    if (auto installed = installScript(kind); !installed) return installed;

    const QString newCommand = command(kind);
    // `updateSettings` reads the file again, so the transform repeats the status-line check on
    // that newer document.
    const auto outcome = updateSettings({}, [&](JsonValue::Object document) -> Result<JsonValue::Object, HookInstallerError> {
        if (kind == HookKind::stop) return SettingsJSONMerger::installingStopHook(std::move(document), newCommand, owned);
        const HookInstallState state = SettingsJSONMerger::statusLineState(document, owned);
        // Returning the document unchanged makes `updateSettings` find it equal to what it read,
        // so nothing is written and no backup is made.
        if (state.kind == HookInstallState::Kind::installed) return document;
        // Someone set a status line since the check above.
        if (state.kind == HookInstallState::Kind::conflicting && !replacingConflictingStatusLine) {
            return error(HookErrorKind::statusLineConflict, state.existingCommand);
        }
        document.insert_or_assign(QStringLiteral("statusLine"), SettingsJSONMerger::statusLineEntry(newCommand));
        return document;
    });
    if (!outcome) return outcome;
    qCInfo(lcHookInstaller, "フックを導入: kind=%s", qUtf8Printable(rawValue(kind)));
    return {};
}

namespace {

JsonValue::Object removingOwnStatusLine(JsonValue::Object document, const QStringList& owned)
{
    // A foreign status line or none at all stays as it is; only the application's own entry is
    // erased.
    if (SettingsJSONMerger::statusLineState(document, owned).kind == HookInstallState::Kind::installed) {
        document.erase(QStringLiteral("statusLine"));
    }
    return document;
}

} // namespace

HookInstaller::Outcome HookInstaller::uninstall(HookKind kind) const
{
    const QStringList owned = ownedCommands(kind);
    // Unlike `install`, which allows no removals, uninstalling may drop the top-level keys the
    // merger names as removable.
    const auto outcome = updateSettings(SettingsJSONMerger::removableTopLevelKeys(), [&](JsonValue::Object document) {
        if (kind == HookKind::stop) return SettingsJSONMerger::removingStopHook(std::move(document), owned);
        return removingOwnStatusLine(std::move(document), owned);
    });
    if (!outcome) return outcome;
    qCInfo(lcHookInstaller, "フックを撤去: kind=%s", qUtf8Printable(rawValue(kind)));
    return {};
}

HookInstaller::Outcome HookInstaller::uninstallAll() const
{
    const auto outcome = updateSettings(SettingsJSONMerger::removableTopLevelKeys(), [&](JsonValue::Object document) {
        document = removingOwnStatusLine(std::move(document), ownedCommands(HookKind::statusLine));
        return SettingsJSONMerger::removingStopHook(std::move(document), ownedCommands(HookKind::stop));
    });
    if (!outcome) return outcome;
    // Files are removed only after the settings edit succeeded, so a failed edit never leaves
    // settings pointing at a deleted script. Removal results are not checked.
    writer_->removeItem(configuration_.installedScriptsDirectory);
    // Nothing the integration wrote outlives it: the plan usage and the spoken summaries go too.
    for (const HookKind kind : kAllHookKinds)
        writer_->removeItem(configuration_.legacyScriptsDirectory + u'/' + outputName(kind));
    qCInfo(lcHookInstaller, "連携を完全撤去した");
    return {};
}

HookInstaller::Outcome HookInstaller::updateSettings(
    const QSet<QString>& allowedRemovals,
    const std::function<Result<JsonValue::Object, HookInstallerError>(JsonValue::Object)>& transform) const
{
    const auto snapshot = GuardedFileTransaction::read(configuration_.settingsPath, *reader_);
    if (!snapshot) return error(HookErrorKind::settingsUnreadable);
    const auto parsed = parseSettings(snapshot->content.value_or(QByteArrayLiteral("{}")));
    if (!parsed) return parsed.error();

    // The transform receives a copy, so `parsed` stays intact for the comparison and the key check
    // below.
    const auto edited = transform(*parsed);
    if (!edited) return edited.error();
    // An edit that changes nothing writes nothing: no temporary file and no backup.
    if (*edited == *parsed) return {};

    QSet<QString> kept;
    for (const auto& [key, value] : *edited) kept.insert(key);
    QStringList removed;
    // Every key of the original that the edit dropped and may not drop is collected. If the edit
    // lost "env" and "env" is not allowed, `removed` is ["env"] and the write is refused.
    for (const auto& [key, value] : *parsed) {
        if (!kept.contains(key) && !allowedRemovals.contains(key)) removed.append(key);
    }
    if (!removed.isEmpty()) {
        // Sorted so the logged list does not depend on the object's order.
        removed.sort();
        qCCritical(lcHookInstaller, "マージ結果が既存キーを削除しようとしたため中止: %s", qUtf8Printable(removed.join(u',')));
        return error(HookErrorKind::verificationFailed);
    }

    // In the user's order, indent and final line break, "/" left unescaped, numbers as the user
    // wrote them.
    const JsonValue::Layout layout = snapshot->content ? JsonValue::layoutOf(*snapshot->content) : JsonValue::Layout();
    const QByteArray serialized = JsonValue(*edited).toJson(layout);
    // The clock is read once, and that time names the backup.
    const auto committed = GuardedFileTransaction::commit(*snapshot, serialized, clock_(), *reader_, *writer_);
    if (committed) return {};
    switch (committed.error()) {
    case Failure::unreadable:
        return error(HookErrorKind::settingsUnreadable);
    case Failure::backupFailed:
        return error(HookErrorKind::backupFailed);
    case Failure::writeFailed:
        return error(HookErrorKind::writeFailed);
    case Failure::verificationFailed:
        qCCritical(lcHookInstaller, "一時ファイルの検証に失敗したため、settings.jsonは変更していない");
        return error(HookErrorKind::verificationFailed);
    case Failure::changedSinceRead:
        // `changedSinceRead` falls through to the log below and, like a failed verification, is
        // reported as `verificationFailed`.
        break;
    }
    qCCritical(lcHookInstaller, "編集中にsettings.jsonが変更されたため、上書きせずに中止した");
    return error(HookErrorKind::verificationFailed);
}

} // namespace brisvane
