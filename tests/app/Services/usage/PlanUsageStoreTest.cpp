/*
 * Tests that the plan-usage store turns a JSON file into a summary of two rate-limit windows. A
 * fake reader supplies each file and a fixed clock judges its age. The store gives nothing when
 * the file is missing, unreadable, stale or malformed, or when it holds no complete window and no
 * `true` no-rate-limits flag. Oversized times are clamped to dates that stay valid. A last test
 * runs the status-line script with the real clock and feeds its output to the store.
 */
#include "app/Services/usage/PlanUsageStore.hpp"

#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "app/Services/usage/PlanUsageParser.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/Printers.hpp"
#include "tests/app/Services/FakeFileSystemReader.hpp"
#include "tests/app/Services/ScriptRunner.hpp"
#include "tests/app/UsagePrinters.hpp"

#include <gtest/gtest.h>

using namespace brisvane;

namespace {

// The fake reader serves every file at this one path, so `load` only swaps its contents.
const QString kPath = QStringLiteral("/home/user/.claude/brisvane-usage.json");
// 2026-12-10 15:48:20 UTC.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'796'917'700'000, Qt::UTC);
// `kNow` in seconds: 1'796'917'700'000 ms / 1000. Every fetched_at below is an offset from it.
constexpr double kNowSeconds = 1'796'917'700;

// Turns fractional seconds into a UTC date at millisecond precision, truncating toward zero. For
// example, kNowSeconds - 899.5 ends in 500 ms.
QDateTime seconds(double value)
{
    return QDateTime::fromMSecsSinceEpoch(int64_t(value * 1000), Qt::UTC);
}

// `%.3f` keeps the milliseconds of fetchedAt. For example, kNowSeconds - 899.5 is written as
// 1796916800.500, which `seconds` reproduces exactly.
QByteArray file(double fetchedAt, const char* rateLimits)
{
    return QString::asprintf(R"({"fetched_at":%.3f,"rate_limits":%s})", fetchedAt, rateLimits).toUtf8();
}

class PlanUsageStoreTest : public testing::Test {
protected:
    // Installs the contents and then loads with `kNow` as the current time, so freshness never
    // depends on the real clock.
    std::optional<PlanUsageSummary> load(const QByteArray& contents)
    {
        reader->setFile(kPath, contents);
        return PlanUsageStore::load({kPath, reader, kNow});
    }

    // A new fake for each test, shared with the store through its argument.
    std::shared_ptr<test::FakeFileSystemReader> reader = std::make_shared<test::FakeFileSystemReader>();
};

// Both windows complete. Most cases reuse it and change only the fetch time or add a flag.
const char* const kBothWindows = R"({"five_hour":{"used_percentage":29.3,"resets_at":1796924726},)"
                                 R"("seven_day":{"used_percentage":50,"resets_at":1797176726}})";

} // namespace

// The freshness edge lies between 899.5 s old (kept) and 900 s old (dropped). A fetch time in the
// future counts as fresh. The no_rate_limits flag gives a summary without windows only when it is
// JSON `true` and fresh. Beside a window, the flag leaves withoutPlanLimits false.
TEST_F(PlanUsageStoreTest, BuildsTheSummaryOfAFreshFile)
{
    const std::optional<PlanUsageSummary> none;
    const PlanUsageWindow fiveHour{29.3, seconds(1796924726)};
    const PlanUsageWindow sevenDay{50, seconds(1797176726)};
    const struct {
        const char* label;
        QByteArray contents;
        std::optional<PlanUsageSummary> expected;
    } cases[] = {
        {"both windows", file(kNowSeconds - 60, kBothWindows),
         PlanUsageSummary{fiveHour, sevenDay, seconds(kNowSeconds - 60)}},
        {"only fetched_at", R"({"fetched_at":1796917700})", none},
        {"no fetched_at", R"({"rate_limits":)" + QByteArray(kBothWindows) + "}", none},
        {"five-hour window without its reset time",
         file(kNowSeconds, R"({"five_hour":{"used_percentage":10},)"
                           R"("seven_day":{"used_percentage":50,"resets_at":1797176726}})"),
         PlanUsageSummary{std::nullopt, sevenDay, kNow}},
        {"no complete window", file(kNowSeconds, R"({"five_hour":{"resets_at":1},"seven_day":{}})"), none},
        {"exactly 900 s old", file(kNowSeconds - 900, kBothWindows), none},
        {"899.5 s old", file(kNowSeconds - 899.5, kBothWindows),
         PlanUsageSummary{fiveHour, sevenDay, seconds(kNowSeconds - 899.5)}},
        {"fetched an hour in the future", file(kNowSeconds + 3600, kBothWindows),
         PlanUsageSummary{fiveHour, sevenDay, seconds(kNowSeconds + 3600)}},
        {"percentage as text", file(kNowSeconds, R"({"five_hour":{"used_percentage":"50","resets_at":1}})"), none},
        {"over 100 and below 0 kept, a past reset kept",
         file(kNowSeconds, R"({"five_hour":{"used_percentage":130,"resets_at":1000},)"
                           R"("seven_day":{"used_percentage":-5,"resets_at":2000}})"),
         PlanUsageSummary{PlanUsageWindow{130, seconds(1000)}, PlanUsageWindow{-5, seconds(2000)}, kNow}},
        {"camel-case keys",
         R"({"fetchedAt":1796917700,"rateLimits":{"fiveHour":{"usedPercentage":29.3,"resetsAt":1796924726},)"
         R"("sevenDay":{"usedPercentage":50,"resetsAt":1797176726}}})",
         PlanUsageSummary{fiveHour, sevenDay, kNow}},
        {"an answer without rate limits", QByteArray(R"({"fetched_at":1796917640,"no_rate_limits":true})"),
         PlanUsageSummary{std::nullopt, std::nullopt, seconds(kNowSeconds - 60), true}},
        {"a window beside the flag", file(kNowSeconds, kBothWindows).replace("}}}", R"(}},"no_rate_limits":true})"),
         PlanUsageSummary{fiveHour, sevenDay, kNow}},
        {"the flag false", R"({"fetched_at":1796917640,"no_rate_limits":false})", none},
        {"the flag stale", R"({"fetched_at":1796916000,"no_rate_limits":true})", none},
        {"the flag as text", R"({"fetched_at":1796917640,"no_rate_limits":"true"})", none},
        {"empty file", "", none},
        {"null", "null", none},
    };
    // SCOPED_TRACE tags each failure with its case label, since all cases share one EXPECT.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(load(c.contents), c.expected);
    }
}

// A path never set fails to read. Setting an error after a successful load yields nothing, so no
// earlier result is reused.
TEST_F(PlanUsageStoreTest, UnreadableFileGivesNothing)
{
    EXPECT_EQ(PlanUsageStore::load({kPath, reader, kNow}), std::nullopt);
    reader->setFile(kPath, file(kNowSeconds, kBothWindows));
    ASSERT_TRUE(PlanUsageStore::load({kPath, reader, kNow}));
    reader->setError(kPath, FileSystemReadingError::Kind::permissionDenied);
    EXPECT_EQ(PlanUsageStore::load({kPath, reader, kNow}), std::nullopt);
}

// resets_at of ±1e300 comes back clamped to ±8.64e12 seconds, whose dates stay valid. The
// percentages pass through unclamped.
TEST_F(PlanUsageStoreTest, HugeTimesStayUsableDates)
{
    const auto summary = load(file(kNowSeconds, R"({"five_hour":{"used_percentage":1e300,"resets_at":1e300},)"
                                                R"("seven_day":{"used_percentage":-1e300,"resets_at":-1e300}})"));
    ASSERT_TRUE(summary && summary->fiveHour && summary->sevenDay);
    EXPECT_EQ(summary->fiveHour->resetsAt, PlanUsageParser::dateFromSecondsSince1970(8.64e12));
    EXPECT_EQ(summary->sevenDay->resetsAt, PlanUsageParser::dateFromSecondsSince1970(-8.64e12));
    EXPECT_TRUE(summary->fiveHour->resetsAt.date().isValid());
    EXPECT_TRUE(summary->sevenDay->resetsAt.date().isValid());
    // A fetch time far in the past or future: stale, or fresh, without overflow.
    EXPECT_EQ(load(file(-1e300, kBothWindows)), std::nullopt);
    EXPECT_TRUE(load(R"({"fetched_at":1e300,"rate_limits":)" + QByteArray(kBothWindows) + "}"));
}

// The application's own status-line script, fed what the agent hands it, writes the file the store
// reads. The script stamps the file with the real clock, so the store looks at it with the real
// clock too.
TEST(PlanUsageStoreScript, ReadsWhatTheStatusLineScriptWrites)
{
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    // Resolved from the test data folder to the script shipped in the application resources.
    const QString script = QDir::cleanPath(QStringLiteral(BRISVANE_TEST_DATA "/../../app/resources/hooks/brisvane-statusline.sh"));
    ASSERT_TRUE(QFile::exists(script)) << script.toStdString();
    const QString usagePath = home.claudeHome() + "/brisvane-usage.json";
    // Reads the real file the script wrote, not a fake.
    const auto reader = std::make_shared<LocalFileSystemReader>();

    // Before the first answer nothing is known.
    auto run = test::runShell({script}, test::readFile(test::fixtureAgentHome() + "/statusline-input-startup.json"),
                              home.path());
    // The startup input makes the script exit cleanly without writing the usage file.
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_FALSE(QFile::exists(usagePath));
    EXPECT_EQ(PlanUsageStore::load({usagePath, reader, QDateTime::currentDateTimeUtc()}), std::nullopt);

    // API-key use: an answer without rate limits, which has no plan limits.
    run = test::runShell({script}, test::readFile(test::fixtureAgentHome() + "/statusline-input.json"), home.path());
    // The second input makes the script write a file flagged as without plan limits, with neither
    // window.
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const std::optional<PlanUsageSummary> apiKey =
        PlanUsageStore::load({usagePath, reader, QDateTime::currentDateTimeUtc()});
    ASSERT_TRUE(apiKey) << test::readFile(usagePath).toStdString();
    EXPECT_TRUE(apiKey->withoutPlanLimits);
    EXPECT_FALSE(apiKey->fiveHour || apiKey->sevenDay);

    // A subscription login: both windows.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    run = test::runShell({script}, test::readFile(test::fixtureAgentHome() + "/statusline-input-rate-limits.json"),
                         home.path());
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Loads with `after` as now, so the stamp is at most a script run old and still fresh.
    const std::optional<PlanUsageSummary> summary = PlanUsageStore::load({usagePath, reader, after});
    ASSERT_TRUE(summary) << test::readFile(usagePath).toStdString();
    // Expects the percentage exactly as the script writes it, which is not the literal 29.3.
    EXPECT_EQ(summary->fiveHour, (PlanUsageWindow{29.299999999999997, seconds(1796924726)}));
    EXPECT_EQ(summary->sevenDay, (PlanUsageWindow{50, seconds(1797176726)}));
    EXPECT_FALSE(summary->withoutPlanLimits);
    // One millisecond of slack on each side covers the stamp's rounding to milliseconds.
    EXPECT_GE(summary->fetchedAt, before.addMSecs(-1));
    EXPECT_LE(summary->fetchedAt, after.addMSecs(1));
    // Fifteen minutes later the same file is stale.
    EXPECT_EQ(PlanUsageStore::load({usagePath, reader, summary->fetchedAt.addSecs(900)}), std::nullopt);
}
