/*
 * Checks the installer that copies the bundled hook scripts into a data folder and merges a Stop
 * hook group and a status line entry into the agent's settings file. The fixture gives each test a
 * temporary agent home, a scoped home environment over it and an installer with a fixed clock, so
 * backups have a known name. The tests require several things. User keys, order, indent and number
 * spellings survive. Each real change leaves one backup. Invalid, unreadable or conflicting
 * settings are refused. A failure or a concurrent edit at any step leaves the settings
 * byte-identical. Installed commands also run through a real shell, paths with spaces and quotes
 * included.
 */
#include "app/Services/integration/HookInstaller.hpp"

#include "app/Services/integration/SettingsJSONMerger.hpp"
#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "app/Services/platform/LocalFileSystemWriter.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/HookPrinters.hpp"
#include "tests/app/Printers.hpp"
#include "tests/app/Services/InterceptingFileSystemWriter.hpp"
#include "tests/app/Services/ScopedHomeEnvironment.hpp"
#include "tests/app/Services/ScriptRunner.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace brisvane;
using HookErrorKind = HookInstallerError::Kind;
using Operation = test::InterceptingFileSystemWriter::Operation;

namespace {

// Every installer built here gets this clock, so every backup in a test is named from the same
// second.
const QDateTime kInstallTime(QDate(2026, 12, 9), QTime(8, 55, 16), Qt::UTC);
// Backup names are the settings path plus this suffix. Later backups in the same second add "-2",
// "-3" and so on, as the big round-trip test shows.
const QString kBackupSuffix = QStringLiteral(".brisvane-backup-20261209T085516Z");

// A user's settings with keys of every kind the installer must leave alone, including a Stop hook
// and a secret under "env".
const QByteArray kUserSettings = R"json({
  "model": "opus",
  "permissions": {"allow": ["Bash(npm test:*)"], "deny": ["Read(./.env)"]},
  "env": {"API_TOKEN": "s3cr3t/with/slashes"},
  "hooks": {
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "/home/user/bin/guard.sh"}]}],
    "Stop": [{"hooks": [{"type": "command", "command": "/home/user/bin/notify.sh"}]}]
  },
  "includeCoAuthoredBy": false,
  "cleanupPeriodDays": 30
}
)json";

// The settings are readable and present, with no scripts and neither hook installed. The second
// flag is false in the test that has no settings file.
const HookInstallationStatus kNothingInstalled{true, true, HookScriptsState::notInstalled,
                                               HookInstallState::notInstalled(), HookInstallState::notInstalled()};

QJsonObject parse(const QByteArray& bytes)
{
    // Invalid or non-object JSON gives an empty object, so comparisons against a broken file fail
    // instead of throwing.
    return QJsonDocument::fromJson(bytes).object();
}

// An entry the merger builds, as Qt reads it back from the file.
QJsonObject parse(const JsonValue::Object& object)
{
    // Serializing and reading back with Qt lets an entry compare equal to what is in the file
    // whatever its layout.
    return parse(JsonValue(object).toJson(JsonValue::Format::compact));
}

int fileMode(const QString& path)
{
    // Follows links; a failed stat gives 0.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return static_cast<int>(info.st_mode & 07777);
}

void setMode(const QString& path, int bits)
{
    // A failed chmod records a fatal failure and returns from this helper only.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(bits)), 0);
}

QStringList entries(const QString& directory, const QString& filter = QStringLiteral("*"))
{
    // Folders and hidden entries are included, so a leftover temporary folder or dot-file is
    // caught; the list is name-sorted for exact comparison.
    return QDir(directory).entryList({filter}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class HookInstallerTest : public testing::Test {
protected:
    QString claudeHome() const { return home.claudeHome(); }
    QString settingsPath() const { return claudeHome() + QStringLiteral("/settings.json"); }
    // The scripts go into a hooks folder under this directory.
    QString supportDirectory() const { return home.path() + QStringLiteral("/.local/share/Brisvane"); }
    // Matches the settings file together with any backup or temporary file beside it.
    QStringList settingsFiles() const { return entries(claudeHome(), QStringLiteral("settings.json*")); }

    HookInstaller installer(std::shared_ptr<const FileSystemWriting> writer = std::make_shared<LocalFileSystemWriter>(),
                            const std::optional<QString>& support = std::nullopt) const
    {
        // Only makeDefault's configuration is kept; the installer is rebuilt with the given writer
        // and the fixed clock.
        const HookInstaller defaults = HookInstaller::makeDefault(claudeHome(), support.value_or(supportDirectory()));
        return HookInstaller(defaults.configuration(), std::make_shared<LocalFileSystemReader>(), std::move(writer),
                             [] { return kInstallTime; });
    }

    // 0600 is the default, so tests can check that backups copy the original's mode.
    void writeSettings(const QByteArray& bytes, int bits = 0600)
    {
        test::writeFile(settingsPath(), bytes);
        setMode(settingsPath(), bits);
    }

    test::TemporaryHome home{test::TemporaryHome::Content::empty};
    // Declared after home, so it is built after the temporary home and destroyed before it.
    test::ScopedHomeEnvironment environment{home.path()};
};

} // namespace

TEST_F(HookInstallerTest, InstallsBesideTheUsersSettingsAndUninstallsBackToThem)
{
    writeSettings(kUserSettings);
    const HookInstaller hooks = installer();
    const QString scripts = hooks.configuration().installedScriptsDirectory;
    // Uninstalling everything takes the whole scripts folder, but never a script at the legacy place.
    test::writeFile(scripts + QStringLiteral("/notes.txt"), "mine");
    test::writeFile(claudeHome() + QStringLiteral("/brisvane-say.sh"), "old");
    // A stray file in the scripts folder does not count as installed scripts.
    EXPECT_EQ(hooks.currentStatus(), kNothingInstalled);
    // What the scripts leave in the agent's home as they run, beside the agent's own file.
    test::writeFile(claudeHome() + QStringLiteral("/brisvane-say/4242.json"), R"({"pid":4242,"text":"done"})");
    test::writeFile(claudeHome() + QStringLiteral("/brisvane-usage.json"), R"({"fetched_at":1})");
    test::writeFile(claudeHome() + QStringLiteral("/stats-cache.json"), "{}");

    // Two installs make two changes, hence the backup and the "-2" backup checked below.
    ASSERT_TRUE(hooks.install(HookKind::statusLine));
    ASSERT_TRUE(hooks.install(HookKind::stop));

    const QByteArray written = test::readFile(settingsPath());
    const QJsonObject settings = parse(written);
    const QJsonObject original = parse(kUserSettings);
    // Every key outside "hooks" must come back equal, the secret under env included.
    for (const QString& key : original.keys()) {
        if (key != u"hooks") {
            EXPECT_EQ(settings.value(key), original.value(key)) << key.toStdString();
        }
    }
    const QJsonObject hooksObject = settings.value("hooks").toObject();
    EXPECT_EQ(hooksObject.value("PreToolUse"), original.value("hooks").toObject().value("PreToolUse"));
    const QJsonArray stop = hooksObject.value("Stop").toArray();
    // The user's Stop group stays first and ours is appended.
    ASSERT_EQ(stop.size(), 2);
    EXPECT_EQ(stop[0], original.value("hooks").toObject().value("Stop").toArray()[0]);
    EXPECT_EQ(stop[1].toObject(), parse(SettingsJSONMerger::stopHookGroup(hooks.command(HookKind::stop))));
    EXPECT_EQ(settings.value("statusLine").toObject(), parse(SettingsJSONMerger::statusLineEntry(hooks.command(HookKind::statusLine))));
    // The command is the script path in single quotes, so the shell takes it as one word.
    EXPECT_EQ(hooks.command(HookKind::stop), u'\'' + scripts + QStringLiteral("/brisvane-say.sh'"));
    // The user's keys in the user's order and indent, the new one last; "/" not escaped; the file
    // still private.
    EXPECT_FALSE(written.contains("\\/"));
    // The two-space indent and expanded arrays of the user's file are kept.
    EXPECT_TRUE(written.startsWith("{\n  \"model\": \"opus\",\n  \"permissions\": {\n    \"allow\": [\n      \"Bash(npm test:*)\"\n"));
    EXPECT_LT(written.indexOf("\"env\""), written.indexOf("\"hooks\""));
    EXPECT_LT(written.indexOf("\"PreToolUse\""), written.indexOf("\"Stop\""));
    EXPECT_LT(written.indexOf("\"hooks\""), written.indexOf("\"includeCoAuthoredBy\""));
    // The new statusLine key goes after the last existing one.
    EXPECT_LT(written.indexOf("\"cleanupPeriodDays\""), written.indexOf("\"statusLine\""));
    EXPECT_EQ(fileMode(settingsPath()), 0600);

    // Two edits within one second: the second backup takes a new name, the first keeps the
    // user's own bytes. Both are as private as the original.
    EXPECT_EQ(settingsFiles(), QStringList({"settings.json", "settings.json" + kBackupSuffix, "settings.json" + kBackupSuffix + "-2"}));
    EXPECT_EQ(test::readFile(settingsPath() + kBackupSuffix), kUserSettings);
    EXPECT_EQ(fileMode(settingsPath() + kBackupSuffix), 0600);
    EXPECT_EQ(fileMode(settingsPath() + kBackupSuffix + "-2"), 0600);

    for (HookKind kind : kAllHookKinds) {
        // Each installed script matches its resource copy byte for byte and is made executable.
        EXPECT_EQ(test::readFile(hooks.scriptPath(kind)), test::readFile(":/hooks/" + scriptFileName(kind)));
        EXPECT_EQ(fileMode(hooks.scriptPath(kind)), 0755);
    }
    EXPECT_EQ(hooks.currentStatus(), (HookInstallationStatus{true, true, HookScriptsState::upToDate, HookInstallState::installed(),
                                                             HookInstallState::installed()}));

    // Installing again writes nothing, not even a backup.
    ASSERT_TRUE(hooks.install(HookKind::statusLine));
    ASSERT_TRUE(hooks.install(HookKind::stop));
    EXPECT_EQ(test::readFile(settingsPath()), written);
    EXPECT_EQ(settingsFiles().size(), 3);

    ASSERT_TRUE(hooks.uninstallAll());
    EXPECT_EQ(parse(test::readFile(settingsPath())), original);
    // The whole scripts folder goes, notes.txt with it, while the legacy script in the agent's
    // home stays.
    EXPECT_FALSE(QFileInfo::exists(scripts));
    EXPECT_EQ(test::readFile(claudeHome() + QStringLiteral("/brisvane-say.sh")), "old");
    EXPECT_EQ(hooks.currentStatus(), kNothingInstalled);
    EXPECT_TRUE(entries(claudeHome(), QStringLiteral("*.brisvane-tmp-*")).isEmpty());
    // Nothing the integration wrote stays but the promised backups.
    EXPECT_EQ(entries(claudeHome(), QStringLiteral("brisvane-*")), QStringList{"brisvane-say.sh"});
    EXPECT_EQ(test::readFile(claudeHome() + QStringLiteral("/stats-cache.json")), "{}");
    EXPECT_EQ(settingsFiles(), QStringList({"settings.json", "settings.json" + kBackupSuffix, "settings.json" + kBackupSuffix + "-2",
                                            "settings.json" + kBackupSuffix + "-3"}));
}

TEST_F(HookInstallerTest, StartsTheSettingsFileWhenThereIsNone)
{
    const HookInstaller hooks = installer();
    // The second flag is false because there is no settings file.
    EXPECT_EQ(hooks.currentStatus(), (HookInstallationStatus{true, false, HookScriptsState::notInstalled,
                                                             HookInstallState::notInstalled(), HookInstallState::notInstalled()}));
    ASSERT_TRUE(hooks.install(HookKind::stop));
    // A fresh file holds only the Stop group under "hooks".
    EXPECT_EQ(parse(test::readFile(settingsPath())),
              (QJsonObject{{"hooks", QJsonObject{{"Stop", QJsonArray{parse(SettingsJSONMerger::stopHookGroup(hooks.command(HookKind::stop)))}}}}}));
    // Nothing was there to back up.
    EXPECT_EQ(settingsFiles(), QStringList{"settings.json"});
    // Uninstalling a status line that was never there writes nothing.
    ASSERT_TRUE(hooks.uninstall(HookKind::statusLine));
    EXPECT_EQ(settingsFiles(), QStringList{"settings.json"});
}

// The agent installed but never started: its home does not exist yet.
TEST_F(HookInstallerTest, StartsTheAgentsHomeWhenThereIsNone)
{
    // The agent's home is removed, so the installer must create it.
    ASSERT_TRUE(QDir(claudeHome()).removeRecursively());
    const HookInstaller hooks = installer();
    EXPECT_EQ(hooks.currentStatus().stop, HookInstallState::notInstalled());
    ASSERT_TRUE(hooks.install(HookKind::statusLine));
    ASSERT_TRUE(hooks.install(HookKind::stop));
    EXPECT_EQ(hooks.currentStatus().statusLine, HookInstallState::installed());
    EXPECT_EQ(hooks.currentStatus().stop, HookInstallState::installed());
    // Private to the user: the agent keeps its credentials there.
    EXPECT_EQ(fileMode(claudeHome()), 0700);
}

TEST_F(HookInstallerTest, QuotesCommandsSoThatPathsWithSpacesAndQuotesRun)
{
    writeSettings("{}");
    // The support path has a space and an apostrophe.
    const HookInstaller hooks = installer(std::make_shared<LocalFileSystemWriter>(), home.path() + QStringLiteral("/My Data/it's"));
    ASSERT_TRUE(hooks.install(HookKind::statusLine));
    ASSERT_TRUE(hooks.install(HookKind::stop));
    const QJsonObject settings = parse(test::readFile(settingsPath()));
    const QString statusLineCommand = settings.value("statusLine").toObject().value("command").toString();
    // Inside single quotes the apostrophe is written as '\'' (close, escaped quote, reopen). This
    // is how "it's" becomes "it'\''s".
    EXPECT_EQ(statusLineCommand, u'\'' + home.path() + QStringLiteral("/My Data/it'\\''s/hooks/brisvane-statusline.sh'"));
    // The status check still recognizes the quoted command as ours.
    EXPECT_EQ(hooks.currentStatus().statusLine, HookInstallState::installed());
    EXPECT_EQ(hooks.currentStatus().stop, HookInstallState::installed());
    const QByteArray before = test::readFile(settingsPath());
    ASSERT_TRUE(hooks.install(HookKind::stop));
    // Reinstalling finds the quoted entry equal and writes nothing.
    EXPECT_EQ(test::readFile(settingsPath()), before);

    // The agent hands the command to a shell as it stands.
    const test::ScriptRun run = test::runShell({"-c", statusLineCommand},
                                               test::readFile(test::fixtureAgentHome() + "/statusline-input-rate-limits.json"), home.path());
    EXPECT_EQ(run.exitCode, 0);
    // Expected line for this fixture's rate limits; the status line script also writes its usage
    // file into the agent's home.
    EXPECT_EQ(run.output, "Sonnet 5 | 5h 29% | 7d 50%\n");
    EXPECT_TRUE(QFileInfo::exists(claudeHome() + QStringLiteral("/brisvane-usage.json")));
}

TEST_F(HookInstallerTest, LeavesAForeignStatusLineUnlessAskedToReplaceIt)
{
    // The agent's own settings file, with another status line and another Stop hook.
    const QByteArray foreign = test::readFile(test::fixtureAgentHome() + "/settings.json");
    writeSettings(foreign);
    const HookInstaller hooks = installer();
    // Another tool's status line counts as conflicting and names that tool's command.
    EXPECT_EQ(hooks.currentStatus().statusLine, HookInstallState::conflicting("/home/user/work/hooks/statusline.sh"));
    EXPECT_EQ(hooks.currentStatus().stop, HookInstallState::notInstalled());

    // Without the replace flag the install refuses.
    EXPECT_EQ(hooks.install(HookKind::statusLine).error(),
              (HookInstallerError{HookErrorKind::statusLineConflict, "/home/user/work/hooks/statusline.sh"}));
    // The uninstall finds nothing of ours, so the file, folder and scripts stay as they were.
    ASSERT_TRUE(hooks.uninstall(HookKind::statusLine));
    EXPECT_EQ(test::readFile(settingsPath()), foreign);
    EXPECT_EQ(settingsFiles(), QStringList{"settings.json"});
    EXPECT_FALSE(QFileInfo::exists(hooks.scriptPath(HookKind::statusLine)));

    // With the flag the foreign entry is replaced, hooks stay as they were, and the backup keeps
    // the foreign bytes.
    ASSERT_TRUE(hooks.install(HookKind::statusLine, true));
    const QJsonObject settings = parse(test::readFile(settingsPath()));
    EXPECT_EQ(settings.value("statusLine").toObject(), parse(SettingsJSONMerger::statusLineEntry(hooks.command(HookKind::statusLine))));
    EXPECT_EQ(settings.value("hooks"), parse(foreign).value("hooks"));
    EXPECT_EQ(test::readFile(settingsPath() + kBackupSuffix), foreign);
}

TEST_F(HookInstallerTest, RefusesSettingsItCannotParseOrRead)
{
    const std::function<HookInstaller::Outcome(const HookInstaller&)> operations[] = {
        [](const HookInstaller& hooks) { return hooks.install(HookKind::stop); },
        [](const HookInstaller& hooks) { return hooks.install(HookKind::statusLine, true); },
        [](const HookInstaller& hooks) { return hooks.uninstall(HookKind::stop); },
        [](const HookInstaller& hooks) { return hooks.uninstallAll(); },
    };
    const HookInstaller hooks = installer();
    // A truncated object, an array, null and empty content: none is a settings object.
    for (const QByteArray& content : {QByteArray("{\"model\": \"opus\""), QByteArray("[]"), QByteArray("null"), QByteArray()}) {
        SCOPED_TRACE(content.toStdString());
        writeSettings(content);
        for (const auto& operation : operations) {
            // Every operation refuses before copying scripts or writing a backup.
            EXPECT_EQ(operation(hooks).error(), (HookInstallerError{HookErrorKind::settingsInvalidJSON, {}}));
        }
        EXPECT_EQ(test::readFile(settingsPath()), content);
        EXPECT_EQ(settingsFiles(), QStringList{"settings.json"});
        EXPECT_FALSE(QFileInfo::exists(hooks.configuration().installedScriptsDirectory));
        // The first flag is false: the settings count as unreadable.
        EXPECT_EQ(hooks.currentStatus(), (HookInstallationStatus{false, true, HookScriptsState::notInstalled,
                                                                 HookInstallState::notInstalled(), HookInstallState::notInstalled()}));
    }

    // Something that is not a regular file is not read at all.
    QFile::remove(settingsPath());
    // A folder at the settings path.
    QDir().mkdir(settingsPath());
    EXPECT_EQ(hooks.install(HookKind::stop).error(), (HookInstallerError{HookErrorKind::settingsUnreadable, {}}));
    EXPECT_EQ(hooks.uninstallAll().error(), (HookInstallerError{HookErrorKind::settingsUnreadable, {}}));
    EXPECT_FALSE(hooks.currentStatus().isSettingsReadable);
}

TEST_F(HookInstallerTest, FailuresAtAnyStepLeaveTheSettingsByteIdentical)
{
    const struct {
        const char* name;
        Operation operation;
        // The other operations run normally.
        const char* pathPart; // the operation fails on paths containing this
        HookInstallerError expected;
    } cases[] = {
        {"script folder", Operation::createDirectory, "hooks", {HookErrorKind::scriptCopyFailed, "brisvane-say.sh"}},
        {"script", Operation::write, "brisvane-say.sh", {HookErrorKind::scriptCopyFailed, "brisvane-say.sh"}},
        {"script mode", Operation::setExecutable, "brisvane-say.sh", {HookErrorKind::scriptCopyFailed, "brisvane-say.sh"}},
        {"backup", Operation::createFile, ".brisvane-backup-", {HookErrorKind::backupFailed, {}}},
        {"temporary file", Operation::createFile, ".brisvane-tmp-", {HookErrorKind::writeFailed, {}}},
        {"replacement", Operation::replaceItem, "settings.json", {HookErrorKind::writeFailed, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(kUserSettings);
        auto writer = std::make_shared<test::InterceptingFileSystemWriter>();
        writer->before = [&](Operation operation, const QString& path) {
            // Only the operation named by the case, on a path with its fragment, is made to fail.
            return operation != c.operation || !path.contains(QString::fromUtf8(c.pathPart));
        };
        const HookInstaller hooks = installer(writer);
        EXPECT_EQ(hooks.install(HookKind::stop).error(), c.expected);
        EXPECT_EQ(test::readFile(settingsPath()), kUserSettings);
        // Nothing beside it either: a backup stands for a change made.
        EXPECT_EQ(settingsFiles(), QStringList{"settings.json"});
        // Removes the scripts between cases, so each case copies them again and reaches its own
        // failure.
        LocalFileSystemWriter().removeItem(hooks.configuration().installedScriptsDirectory);
    }
}

TEST_F(HookInstallerTest, TheNextMergeRemovesTemporaryFilesThatAKilledOneLeft)
{
    writeSettings(kUserSettings);
    // What a merge killed between writing its temporary file and the rename leaves behind.
    const QStringList leftovers = {"settings.json.brisvane-tmp-0F8FAD5B-D9CB-469F-A165-70867728950E",
                                   "settings.json.brisvane-tmp-7C9E6679-7425-40DE-944B-E07FC1F90AE7"};
    // Each leftover is the settings name, the temporary marker and an upper-case hyphenated
    // identifier.
    for (const QString& name : leftovers) test::writeFile(claudeHome() + u'/' + name, "{\"model\": \"half");
    // Not ours, or not of this name scheme: they stay.
    const QStringList others = {"settings.json.brisvane-tmp-notes", "settings.json.brisvane-tmp-0f8fad5b-d9cb-469f-a165-70867728950e",
                                "other.json.brisvane-tmp-0F8FAD5B-D9CB-469F-A165-70867728950E"};
    for (const QString& name : others) test::writeFile(claudeHome() + u'/' + name, "mine");
    QDir().mkdir(claudeHome() + QStringLiteral("/settings.json.brisvane-tmp-A4E1C2B0-0000-4000-8000-000000000001"));

    ASSERT_TRUE(installer().install(HookKind::stop));
    for (const QString& name : leftovers) EXPECT_FALSE(QFileInfo::exists(claudeHome() + u'/' + name)) << name.toStdString();
    for (const QString& name : others) EXPECT_EQ(test::readFile(claudeHome() + u'/' + name), "mine") << name.toStdString();
    EXPECT_TRUE(QFileInfo(claudeHome() + QStringLiteral("/settings.json.brisvane-tmp-A4E1C2B0-0000-4000-8000-000000000001")).isDir());
}

TEST_F(HookInstallerTest, NeverOverwritesAnEditMadeWhileItWorks)
{
    const QByteArray edited = R"({"model": "sonnet"})";
    const struct {
        const char* name;
        // Called right after the temporary file is created, with its path.
        std::function<void(const QString& temporaryPath)> interfere;
        QByteArray expected;
    } cases[] = {
        {"the user saves the settings", [&](const QString&) { test::writeFile(settingsPath(), edited); }, edited},
        {"the new file does not read back", [&](const QString& temporary) { test::writeFile(temporary, "{}"); }, kUserSettings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(kUserSettings);
        auto writer = std::make_shared<test::InterceptingFileSystemWriter>();
        writer->after = [&](Operation operation, const QString& path) {
            if (operation == Operation::createFile && path.contains(QStringLiteral(".brisvane-tmp-"))) c.interfere(path);
        };
        EXPECT_EQ(installer(writer).install(HookKind::stop).error(), (HookInstallerError{HookErrorKind::verificationFailed, {}}));
        // In each case the file keeps what the interference left, and no backup or temporary file
        // stays.
        EXPECT_EQ(test::readFile(settingsPath()), c.expected);
        EXPECT_EQ(settingsFiles(), QStringList{"settings.json"});
    }
}

TEST_F(HookInstallerTest, WritesBackTheUsersNumbersAsWritten)
{
    // Numbers a double would change, in the layout the installer writes: installing and
    // uninstalling again gives the user's bytes back.
    const QByteArray settings = R"json({
    "cleanupPeriodDays": 30,
    "feedbackSurveyRate": 0.050,
    "hooks": {
        "Stop": [
            {
                "hooks": [
                    {
                        "command": "/home/user/bin/notify.sh",
                        "timeout": 1.5e1
                    }
                ]
            }
        ]
    },
    "limits": [
        -0,
        1e400,
        -0.0
    ],
    "seed": 12345678901234567890
}
)json";
    writeSettings(settings);
    const HookInstaller hooks = installer();
    ASSERT_TRUE(hooks.install(HookKind::statusLine));
    ASSERT_TRUE(hooks.install(HookKind::stop));
    const QByteArray installed = test::readFile(settingsPath());
    // Each number must appear as the user wrote it after both installs.
    for (const char* number : {": 0.050,", ": 1.5e1\n", "-0,", "1e400,", "-0.0\n", ": 12345678901234567890,"}) {
        EXPECT_TRUE(installed.contains(number)) << number;
    }
    EXPECT_EQ(hooks.currentStatus().stop, HookInstallState::installed());

    ASSERT_TRUE(hooks.uninstallAll());
    // The uninstall gives back the exact bytes, numbers and layout included.
    EXPECT_EQ(test::readFile(settingsPath()), settings);
}

TEST_F(HookInstallerTest, ChangesTheAgentsOwnFileOnlyWhereItsEntriesGo)
{
    // As the agent writes its settings: two spaces a level, keys in no sorted order, no line
    // break at the end.
    const QByteArray original = R"json({
  "statusLine": {
    "type": "command",
    "command": "/home/user/bin/status.sh"
  },
  "model": "opus",
  "permissions": {
    "deny": [
      "Read(./.env)"
    ],
    "allow": [
      "Bash(npm test:*)"
    ],
    "ask": []
  },
  "hooks": {
    "Stop": [
      {
        "hooks": [
          {
            "type": "command",
            "command": "/home/user/bin/notify.sh"
          }
        ]
      }
    ],
    "PreToolUse": [
      {
        "matcher": "Bash",
        "hooks": [
          {
            "type": "command",
            "command": "/home/user/bin/guard.sh"
          }
        ]
      }
    ]
  },
  "env": {
    "API_TOKEN": "s3cr3t/with/slashes",
    "DISABLE_TELEMETRY": "1"
  },
  "enabledPlugins": {},
  "cleanupPeriodDays": 30
})json";
    // The closing lines of the user's Stop group. The next two asserts require each fragment to
    // occur exactly once, so replacing it hits only one place.
    const QByteArray userStopGroupEnd = "            \"command\": \"/home/user/bin/notify.sh\"\n          }\n        ]\n      }\n";
    const QByteArray userStatusLine = R"json(
  "statusLine": {
    "type": "command",
    "command": "/home/user/bin/status.sh"
  },)json";
    ASSERT_EQ(original.count(userStopGroupEnd), 1);
    ASSERT_EQ(original.count(userStatusLine), 1);
    // The text is taken by value, so original stays as it was.
    const auto replaced = [](QByteArray text, const QByteArray& from, const QByteArray& to) { return text.replace(from, to); };

    writeSettings(original);
    const HookInstaller hooks = installer();
    const QByteArray stopCommand = hooks.command(HookKind::stop).toUtf8();
    const QByteArray statusLineCommand = hooks.command(HookKind::statusLine).toUtf8();

    // Our group goes after the user's, in the same indent; nothing else moves.
    ASSERT_TRUE(hooks.install(HookKind::stop));
    // chopped(1) drops the group's final newline, so ",\n" can follow its closing brace. Our group
    // follows in the same indent, with a timeout of 10.
    EXPECT_EQ(test::readFile(settingsPath()), replaced(original, userStopGroupEnd, userStopGroupEnd.chopped(1) + R"json(,
      {
        "hooks": [
          {
            "type": "command",
            "command": ")json" + stopCommand + R"json(",
            "timeout": 10
          }
        ]
      }
)json"));
    ASSERT_TRUE(hooks.uninstall(HookKind::stop));
    EXPECT_EQ(test::readFile(settingsPath()), original);

    // A status line put in place of the user's takes its place; taken away, the rest is as it was.
    ASSERT_TRUE(hooks.install(HookKind::statusLine, true));
    // The replacement takes the user's entry's place and adds padding 0 and refreshInterval 300.
    EXPECT_EQ(test::readFile(settingsPath()), replaced(original, userStatusLine, R"json(
  "statusLine": {
    "type": "command",
    "command": ")json" + statusLineCommand + R"json(",
    "padding": 0,
    "refreshInterval": 300
  },)json"));
    ASSERT_TRUE(hooks.uninstall(HookKind::statusLine));
    const QByteArray withoutStatusLine = replaced(original, userStatusLine, "");
    // The user's status line is not restored: uninstall removes the key.
    EXPECT_EQ(test::readFile(settingsPath()), withoutStatusLine);

    // Where there is none, it goes at the end.
    ASSERT_TRUE(hooks.install(HookKind::statusLine));
    // With no status line the entry goes after the last key. The comma is added there, and the
    // missing final newline stays missing.
    EXPECT_EQ(test::readFile(settingsPath()), replaced(withoutStatusLine, "\"cleanupPeriodDays\": 30\n}", R"json("cleanupPeriodDays": 30,
  "statusLine": {
    "type": "command",
    "command": ")json" + statusLineCommand + R"json(",
    "padding": 0,
    "refreshInterval": 300
  }
})json"));
    ASSERT_TRUE(hooks.install(HookKind::stop));
    // Uninstalling everything returns to the file without a status line.
    ASSERT_TRUE(hooks.uninstallAll());
    EXPECT_EQ(test::readFile(settingsPath()), withoutStatusLine);
}

TEST_F(HookInstallerTest, LeavesAReadOnlyFileAsItIs)
{
    // The user made the settings read-only: no attempt replaces the file (though the folder would
    // allow the rename), each says it could not update it, and none leaves a file beside it.
    writeSettings(kUserSettings);
    const HookInstaller hooks = installer();
    ASSERT_TRUE(hooks.install(HookKind::stop));
    const QByteArray installed = test::readFile(settingsPath());
    // Removes the first install's backup, so the final listing shows that the failed attempts left
    // none.
    QFile::remove(settingsPath() + kBackupSuffix);
    setMode(settingsPath(), 0444);

    const HookInstallerError unwritable{HookErrorKind::writeFailed, {}};
    // One hundred rounds; any attempt that succeeds or leaves something behind stops the test.
    for (int attempt = 0; attempt < 100; ++attempt) {
        ASSERT_EQ(hooks.install(HookKind::statusLine), HookInstaller::Outcome(unwritable));
        ASSERT_EQ(hooks.uninstall(HookKind::stop), HookInstaller::Outcome(unwritable));
        ASSERT_EQ(hooks.uninstallAll(), HookInstaller::Outcome(unwritable));
    }
    // What needs no change still succeeds.
    EXPECT_TRUE(hooks.install(HookKind::stop));
    EXPECT_EQ(test::readFile(settingsPath()), installed);
    EXPECT_EQ(fileMode(settingsPath()), 0444);
    EXPECT_EQ(settingsFiles(), QStringList{"settings.json"});
    // The scripts folder from the first install stays.
    EXPECT_TRUE(QFileInfo::exists(hooks.configuration().installedScriptsDirectory));
}

TEST_F(HookInstallerTest, WritesThroughASymbolicLinkToItsTarget)
{
    // Settings kept in a dotfiles repository, linked relatively; and a link whose target is yet
    // to be made.
    const QString dotfiles = home.path() + QStringLiteral("/dotfiles");
    QDir().mkpath(dotfiles);
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "existing target" : "missing target");
        const QString target = dotfiles + (targetExists ? QStringLiteral("/settings.json") : QStringLiteral("/new.json"));
        if (targetExists) {
            test::writeFile(target, kUserSettings);
            setMode(target, 0600);
        }
        QFile::remove(settingsPath());
        // The relative target is resolved from the agent's home, the folder that holds the link.
        ASSERT_TRUE(QFile::link(QStringLiteral("../dotfiles/") + QFileInfo(target).fileName(), settingsPath()));

        ASSERT_TRUE(installer().install(HookKind::stop));
        EXPECT_TRUE(QFileInfo(settingsPath()).isSymLink());
        // symLinkTarget gives the absolute resolved path.
        EXPECT_EQ(QFileInfo(settingsPath()).symLinkTarget(), target);
        // With an existing target the user's group is kept beside ours; a new target gets ours
        // alone.
        EXPECT_EQ(parse(test::readFile(target)).value("hooks").toObject().value("Stop").toArray().size(), targetExists ? 2 : 1);
        if (targetExists) {
            EXPECT_EQ(fileMode(target), 0600);
            // The backup goes beside the target, not beside the link.
            EXPECT_EQ(test::readFile(target + kBackupSuffix), kUserSettings);
        }
        // Only the link itself is in the agent's home.
        EXPECT_EQ(settingsFiles(), QStringList{"settings.json"});
    }
}

TEST_F(HookInstallerTest, NeedsTheApplicationsOwnScripts)
{
    writeSettings(kUserSettings);
    const HookInstaller defaults = installer();
    QTemporaryDir emptyResources;
    // Both no bundled folder and an empty one count as missing scripts.
    for (const std::optional<QString>& bundled : {std::optional<QString>(), std::optional<QString>(emptyResources.path())}) {
        HookInstallerConfiguration configuration = defaults.configuration();
        configuration.bundledScriptsDirectory = bundled;
        const HookInstaller hooks(configuration, std::make_shared<LocalFileSystemReader>(), std::make_shared<LocalFileSystemWriter>(),
                                  [] { return kInstallTime; });
        // The missing script is named, and the settings stay untouched without a backup.
        EXPECT_EQ(hooks.install(HookKind::stop).error(), (HookInstallerError{HookErrorKind::bundledScriptMissing, "brisvane-say.sh"}));
        EXPECT_EQ(test::readFile(settingsPath()), kUserSettings);
        EXPECT_EQ(settingsFiles(), QStringList{"settings.json"});
    }
}

TEST_F(HookInstallerTest, SyncBringsInstalledScriptsUpToDateAndInstallsNone)
{
    const HookInstaller hooks = installer();
    ASSERT_TRUE(hooks.install(HookKind::stop));
    // The installed Stop script is overwritten with different content, which the status reports as
    // outdated.
    test::writeFile(hooks.scriptPath(HookKind::stop), "#!/bin/sh\n# an older version\n");
    EXPECT_EQ(hooks.currentStatus().scripts, HookScriptsState::outdated);

    // The outdated script is rewritten and made executable again. The status line script, never
    // installed, is not added.
    hooks.syncInstalledScriptsIfNeeded();
    EXPECT_EQ(test::readFile(hooks.scriptPath(HookKind::stop)), test::readFile(":/hooks/brisvane-say.sh"));
    EXPECT_EQ(fileMode(hooks.scriptPath(HookKind::stop)), 0755);
    EXPECT_FALSE(QFileInfo::exists(hooks.scriptPath(HookKind::statusLine)));
    EXPECT_EQ(hooks.currentStatus().scripts, HookScriptsState::upToDate);
}

TEST_F(HookInstallerTest, DefaultsToTheApplicationsDataFolderAndResources)
{
    // With no support directory given, the installer falls back to the application's writable data
    // location.
    const HookInstallerConfiguration configuration = HookInstaller::makeDefault(claudeHome()).configuration();
    EXPECT_EQ(configuration.settingsPath, settingsPath());
    EXPECT_EQ(configuration.installedScriptsDirectory,
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/hooks"));
    // Under the temporary home, since the scoped environment points the data location there.
    EXPECT_TRUE(configuration.installedScriptsDirectory.startsWith(home.path() + QStringLiteral("/.local/share/")));
    EXPECT_EQ(configuration.legacyScriptsDirectory, claudeHome());
    ASSERT_TRUE(configuration.bundledScriptsDirectory);
    for (HookKind kind : kAllHookKinds) {
        // Every bundled script starts with a shell shebang.
        EXPECT_TRUE(test::readFile(*configuration.bundledScriptsDirectory + u'/' + scriptFileName(kind)).startsWith("#!/bin/sh\n"));
    }
}
