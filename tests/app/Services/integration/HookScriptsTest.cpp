// The two scripts as the agent runs them: installed by the installer, run by /bin/sh with the
// agent's real inputs on standard input.

#include "app/Services/integration/HookInstaller.hpp"

#include "tests/app/AgentHome.hpp"
#include "tests/app/HookPrinters.hpp"
#include "tests/app/Printers.hpp"
#include "tests/app/Services/ScopedHomeEnvironment.hpp"
#include "tests/app/Services/ScriptRunner.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace brisvane;

namespace {

QByteArray fixtureInput(const char* name)
{
    return test::readFile(test::fixtureAgentHome() + u'/' + QString::fromUtf8(name));
}

QByteArray stopInput(const QString& sessionId, const QString& message)
{
    return QJsonDocument(QJsonObject{{"session_id", sessionId}, {"hook_event_name", "Stop"}, {"last_assistant_message", message}})
        .toJson(QJsonDocument::Compact);
}

// This process and its ancestors: pids the script's walk up from its parent passes.
QSet<QString> ancestorPids()
{
    QSet<QString> pids;
    for (QString pid = QString::number(::getpid()); !pids.contains(pid) && pid.toLongLong() > 1;) {
        pids.insert(pid);
        const QByteArray stat = test::readFile("/proc/" + pid + "/stat");
        // The field after the state; the command name before it may hold spaces and ")".
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        pid = fields.size() > 1 ? QString::fromLatin1(fields[1]) : QString();
    }
    return pids;
}

double nowSeconds()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

class HookScriptsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hooks.install(HookKind::statusLine));
        ASSERT_TRUE(hooks.install(HookKind::stop));
        // The fixture's session folder is read-only; the agent's own is not.
        QFile(home.sessionsDirectory()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The fixture's session files carry fixed pids; one that is by chance an ancestor of this
        // process would be found by the script's walk and make a quiet run speak.
        for (const QString& pid : ancestorPids())
            QFile::remove(home.sessionsDirectory() + u'/' + pid + ".json");
    }

    QString usagePath() const { return home.claudeHome() + QStringLiteral("/brisvane-usage.json"); }
    QString summaryDirectory() const { return home.claudeHome() + QStringLiteral("/brisvane-say"); }
    QStringList summaryFiles() const { return QDir(summaryDirectory()).entryList(QDir::Files | QDir::Hidden); }

    test::ScriptRun runStatusLine(const QByteArray& input, const std::optional<QString>& path = std::nullopt) const
    {
        return test::runShell({hooks.scriptPath(HookKind::statusLine)}, input, home.path(), path);
    }
    // Through an extra shell, as the agent may run it: the script's parent is then not the agent.
    test::ScriptRun runStopHook(const QByteArray& input, const std::optional<QString>& path = std::nullopt) const
    {
        return test::runShell({"-c", "/bin/sh \"$0\"; exit $?", hooks.scriptPath(HookKind::stop)}, input, home.path(), path);
    }

    test::TemporaryHome home;
    test::ScopedHomeEnvironment environment{home.path()};
    HookInstaller hooks = HookInstaller::makeDefault(home.claudeHome(), home.path() + QStringLiteral("/.local/share/Brisvane"));
};

} // namespace

TEST_F(HookScriptsTest, StatusLineWritesThePlanUsageFileAndPrintsOneLine)
{
    const double before = nowSeconds();
    const test::ScriptRun run = runStatusLine(fixtureInput("statusline-input-rate-limits.json"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "Sonnet 5 | 5h 29% | 7d 50%\n");

    const QJsonObject usage = QJsonDocument::fromJson(test::readFile(usagePath())).object();
    EXPECT_GE(usage.value("fetched_at").toDouble(), before - 1);
    EXPECT_LE(usage.value("fetched_at").toDouble(), nowSeconds() + 1);
    const QJsonObject limits = usage.value("rate_limits").toObject();
    EXPECT_DOUBLE_EQ(limits.value("five_hour").toObject().value("used_percentage").toDouble(), 29.299999999999997);
    EXPECT_EQ(limits.value("five_hour").toObject().value("resets_at").toInteger(), 1796924726);
    EXPECT_DOUBLE_EQ(limits.value("seven_day").toObject().value("used_percentage").toDouble(), 50);
    EXPECT_EQ(limits.value("seven_day").toObject().value("resets_at").toInteger(), 1797176726);
    EXPECT_TRUE(QDir(home.claudeHome()).entryList({".brisvane-usage.json.*"}, QDir::Files | QDir::Hidden).isEmpty());

    // Without rate limits and without an answer the last file stays as it was.
    const QByteArray written = test::readFile(usagePath());
    const struct {
        const char* name;
        QByteArray input;
        QByteArray line;
    } cases[] = {
        {"start-up", fixtureInput("statusline-input-startup.json"), "Opus 4.8 (1M context)\n"},
        {"empty windows", R"({"model":{"display_name":"M"},"rate_limits":{"five_hour":null}})", "M\n"},
        {"garbage", "not json at all", "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScriptRun other = runStatusLine(c.input);
        EXPECT_EQ(other.exitCode, 0);
        EXPECT_EQ(other.output, c.line);
        EXPECT_EQ(test::readFile(usagePath()), written);
    }

    // An answer without rate limits leaves windows that are still fresh: a subscription's answer
    // that lacks them is not taken for API-key use.
    const test::ScriptRun beside = runStatusLine(fixtureInput("statusline-input.json"));
    EXPECT_EQ(beside.exitCode, 0);
    EXPECT_EQ(test::readFile(usagePath()), written);

    // Once the windows are stale, such an answer (API-key use) says so and drops them.
    QJsonObject staleUsage = usage;
    staleUsage.insert("fetched_at", before - 900);
    test::writeFile(usagePath(), QJsonDocument(staleUsage).toJson(QJsonDocument::Compact));
    const test::ScriptRun apiKey = runStatusLine(fixtureInput("statusline-input.json"));
    EXPECT_EQ(apiKey.exitCode, 0);
    EXPECT_EQ(apiKey.output, "Opus 4.8 (1M context)\n");
    const QJsonObject withoutLimits = QJsonDocument::fromJson(test::readFile(usagePath())).object();
    EXPECT_EQ(withoutLimits.value("no_rate_limits"), QJsonValue(true));
    EXPECT_FALSE(withoutLimits.contains("rate_limits"));
    EXPECT_GE(withoutLimits.value("fetched_at").toDouble(), before - 1);
}

TEST_F(HookScriptsTest, StatusLineRoundsPercentagesToTheNearestWhole)
{
    const struct {
        const char* fiveHour;
        const char* sevenDay;
        QByteArray line;
    } cases[] = {
        {"29.6", "0.4", "M | 5h 30% | 7d 0%\n"},
        {"29.5", "99.5", "M | 5h 30% | 7d 100%\n"},
        {"29.49", "100", "M | 5h 29% | 7d 100%\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fiveHour);
        const QByteArray input = QByteArray(R"({"model":{"display_name":"M"},"rate_limits":{"five_hour":{"used_percentage":)")
                                 + c.fiveHour + R"(,"resets_at":1796924726},"seven_day":{"used_percentage":)" + c.sevenDay
                                 + R"(,"resets_at":1797176726}}})";
        const test::ScriptRun run = runStatusLine(input);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, c.line);
    }
}

TEST_F(HookScriptsTest, StopHookLeavesTheSummaryUnderTheAgentsPid)
{
    const double before = nowSeconds();
    const test::ScriptRun run = runStopHook(fixtureInput("stop-hook-input.json"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");

    // The session file that names the input's session gives the pid.
    EXPECT_EQ(summaryFiles(), QStringList{"22207.json"});
    const QJsonObject record = QJsonDocument::fromJson(test::readFile(summaryDirectory() + "/22207.json")).object();
    EXPECT_EQ(record.value("pid"), QJsonValue(22207));
    EXPECT_EQ(record.value("sessionId").toString(), "422f8e9a-0da1-4a54-8388-8912e6a4f6d7");
    EXPECT_EQ(record.value("text").toString(), "Done. All tests pass.");
    EXPECT_GE(record.value("capturedAt").toDouble(), before - 1);
    EXPECT_LE(record.value("capturedAt").toDouble(), nowSeconds() + 1);
}

TEST_F(HookScriptsTest, StopHookFindsTheAgentAmongItsAncestorsAndReadsTheVoiceLine)
{
    // No session file names the session, but this test process (the script's grandparent) has one.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    test::writeFile(home.sessionsDirectory() + u'/' + pid + ".json", "{\"pid\":" + pid.toUtf8() + ",\"sessionId\":\"other\"}");
    const struct {
        const char* name;
        QString message;
        QString text;
    } cases[] = {
        {"the voice line", "Intro.\n\n**【音声】テストを追加しました。次はレビューです。**\n\nDetails follow.",
         "テストを追加しました。次はレビューです。"},
        {"the last voice line", "【音声】first\n【音声】second", "second"},
        {"else the last line", "Intro\n\n- Done: all 12 tests pass.  \n\n", "Done: all 12 tests pass."},
        {"cut to 200 characters", "【音声】" + QString(199, u'あ') + "いう" + QString(100, u'x'), QString(199, u'あ') + "い"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScriptRun run = runStopHook(stopInput("unknown-session", c.message));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(summaryFiles(), QStringList{pid + ".json"});
        const QJsonObject record = QJsonDocument::fromJson(test::readFile(summaryDirectory() + u'/' + pid + ".json")).object();
        EXPECT_EQ(record.value("pid").toInteger(), QCoreApplication::applicationPid());
        EXPECT_EQ(record.value("text").toString(), c.text);
    }
}

TEST_F(HookScriptsTest, StopHookRunsJqThreeTimesHoweverManySessionFilesThereAre)
{
    // A thousand other sessions, a broken file, a FIFO and a folder named like session files, and
    // then, listed last, a file of the session with a pid that is no number and the one that
    // names it. jq runs for the input, for all the session files at once, and for the record: the
    // hook's time limit is 10 s, and at one run per file a thousand files took a minute. The
    // pids are beyond any process's, so that only the session file can give them.
    const QString sessions = home.sessionsDirectory();
    for (int i = 0; i < 1000; ++i) {
        test::writeFile(sessions + QStringLiteral("/%1.json").arg(1000000 + i), test::sessionFile(5000000 + i, "idle", "other"));
    }
    test::writeFile(sessions + QStringLiteral("/1000000-broken.json"), R"({"pid":5,"sessionId":"this-sess)");
    ASSERT_EQ(::mkfifo(QFile::encodeName(sessions + QStringLiteral("/1000001-fifo.json")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(sessions + QStringLiteral("/1000002-folder.json")));
    test::writeFile(sessions + QStringLiteral("/9000000.json"), R"({"pid":"7","sessionId":"this-session"})");
    test::writeFile(sessions + QStringLiteral("/9000001.json"), R"({"pid":9000001,"sessionId":"this-session"})");

    // A jq that counts its runs.
    const QString shims = home.path() + QStringLiteral("/shims");
    const QString runs = home.path() + QStringLiteral("/jq-runs");
    const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
    ASSERT_FALSE(jq.isEmpty());
    test::writeFile(shims + QStringLiteral("/jq"), "#!/bin/sh\necho run >>'" + runs.toUtf8() + "'\nexec '" + jq.toUtf8() + "' \"$@\"\n");
    ASSERT_TRUE(QFile::setPermissions(shims + QStringLiteral("/jq"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const test::ScriptRun run =
        runStopHook(stopInput("this-session", "Done.\n【音声】全部終わりました"), shims + u':' + qEnvironmentVariable("PATH"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(summaryFiles(), QStringList{"9000001.json"});
    const QJsonObject record = QJsonDocument::fromJson(test::readFile(summaryDirectory() + "/9000001.json")).object();
    EXPECT_EQ(record.value("text").toString(), QStringLiteral("全部終わりました"));
    EXPECT_EQ(test::readFile(runs).count("run\n"), 3);
}

TEST_F(HookScriptsTest, ScriptsStayQuietOnBadInputAndWithoutJq)
{
    const QByteArray inputs[] = {
        "garbage",
        "",
        "[]",
        R"({"session_id":5,"last_assistant_message":"text"})",
        R"({"session_id":"422f8e9a-0da1-4a54-8388-8912e6a4f6d7"})",
        stopInput("422f8e9a-0da1-4a54-8388-8912e6a4f6d7", " \n\t\n"),
    };
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        const test::ScriptRun run = runStopHook(input);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "");
    }
    EXPECT_TRUE(summaryFiles().isEmpty());

    const QString noJq = QStringLiteral("/nonexistent");
    const test::ScriptRun stop = runStopHook(fixtureInput("stop-hook-input.json"), noJq);
    const test::ScriptRun statusLine = runStatusLine(fixtureInput("statusline-input-rate-limits.json"), noJq);
    for (const test::ScriptRun& run : {stop, statusLine}) {
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");
    }
    EXPECT_TRUE(summaryFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(usagePath()));
}
