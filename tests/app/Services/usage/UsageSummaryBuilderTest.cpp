#include "app/Services/usage/UsageSummaryBuilder.hpp"

#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/Dates.hpp"
#include "tests/app/Printers.hpp"
#include "tests/app/Services/FakeFileSystemReader.hpp"
#include "tests/app/UsagePrinters.hpp"

#include <gtest/gtest.h>

using namespace brisvane;
using test::at;
using test::setModified;

namespace {

// One day seen from one zone: the reference time and the boundaries it implies, written out by
// hand rather than computed.
struct Day {
    const char* label;
    Calendar calendar;
    QDateTime now;
    QDateTime weekStart;     // the start of the sixth day before today
    QDateTime yesterdayStart;
    QDateTime todayStart;
    QDateTime tomorrowStart;
    QString yesterday, today, tomorrow, threeDaysAgo, sevenDaysAgo;
};

const Day kDays[] = {
    {"Tokyo", Calendar(QTimeZone("Asia/Tokyo")), at("2026-12-10T12:00:00+09:00"), at("2026-12-04T00:00:00+09:00"),
     at("2026-12-09T00:00:00+09:00"), at("2026-12-10T00:00:00+09:00"), at("2026-12-11T00:00:00+09:00"),
     "2026-12-09", "2026-12-10", "2026-12-11", "2026-12-07", "2026-12-03"},
    {"New York, a 23-hour day", Calendar(QTimeZone("America/New_York")), at("2026-03-08T12:00:00-04:00"),
     at("2026-03-02T00:00:00-05:00"), at("2026-03-07T00:00:00-05:00"), at("2026-03-08T00:00:00-05:00"),
     at("2026-03-09T00:00:00-04:00"), "2026-03-07", "2026-03-08", "2026-03-09", "2026-03-05", "2026-03-01"},
    {"New York, a 25-hour day", Calendar(QTimeZone("America/New_York")), at("2026-11-01T12:00:00-05:00"),
     at("2026-10-26T00:00:00-04:00"), at("2026-10-31T00:00:00-04:00"), at("2026-11-01T00:00:00-04:00"),
     at("2026-11-02T00:00:00-05:00"), "2026-10-31", "2026-11-01", "2026-11-02", "2026-10-29", "2026-10-25"},
};

const QString kCachePath = QStringLiteral("/h/stats-cache.json");
const QString kProjects = QStringLiteral("/h/projects");
const QString kTranscript = QStringLiteral("/h/projects/-p/t.jsonl");

QByteArray line(const QDateTime& timestamp, int64_t tokens)
{
    return QString::asprintf(R"({"type":"assistant","timestamp":"%s","message":{"model":"m","usage":{"input_tokens":%lld}}})",
                             qPrintable(timestamp.toString(Qt::ISODateWithMs)), static_cast<long long>(tokens))
               .toUtf8()
        + "\n";
}

// Lines at each edge of the two periods; the token counts tell which were taken: today holds
// 4 + 16, the week 1 + 4 + 8 + 16.
QByteArray transcript(const Day& day)
{
    return line(day.weekStart.addMSecs(-1), 2) + line(day.weekStart, 1) + line(day.todayStart.addMSecs(-1), 8)
        + line(day.todayStart, 4) + line(day.tomorrowStart.addMSecs(-1), 16) + line(day.tomorrowStart, 32);
}

struct CacheContent {
    std::optional<QString> lastComputedDate;
    bool modelUsage = true;
    bool dailyTokens = true;
};

// The cache counts 20,000 tokens today and 200,000 three days ago (and more outside the week), of
// the days up to its own; its model cost 2 dollars for 1,024 tokens, so that every price is exact in
// binary.
QByteArray cache(const Day& day, const CacheContent& content)
{
    QByteArray json = "{";
    if (content.lastComputedDate) json += "\"lastComputedDate\":\"" + content.lastComputedDate->toUtf8() + "\",";
    if (content.dailyTokens) {
        QByteArrayList entries;
        const std::pair<QString, const char*> counted[] = {
            {day.today, "20000"}, {day.threeDaysAgo, "200000"}, {day.sevenDaysAgo, "9000000"}};
        for (const auto& [date, tokens] : counted) {
            if (content.lastComputedDate && date > *content.lastComputedDate) continue;
            entries.append(R"({"date":")" + date.toUtf8() + R"(","tokensByModel":{"m":)" + tokens + "}}");
        }
        json += R"("dailyModelTokens":[)" + entries.join(',') + "],";
    }
    if (content.modelUsage) json += R"("modelUsage":{"m":{"inputTokens":1024,"costUSD":2}},)";
    json += R"("totalSessions":3})";
    return json;
}

constexpr double kPricePerToken = 2.0 / 1024;

UsagePeriodSummary fromCache(int64_t tokens, double price, const std::optional<QDateTime>& lastUpdated)
{
    return {tokens, double(tokens) * price, UsageDataSource::cache, lastUpdated};
}

UsagePeriodSummary fromTranscripts(int64_t tokens, double price)
{
    return {tokens, double(tokens) * price, UsageDataSource::selfAggregated, std::nullopt};
}

// All time: the cache's 1,024 tokens and 2 dollars with `added` tokens from the transcripts, as of
// the start of today.
UsagePeriodSummary withTranscripts(int64_t added, double price, const QDateTime& todayStart)
{
    return {1024 + added, 2 + double(added) * price, UsageDataSource::selfAggregated, todayStart};
}

const UsagePeriodSummary kUnavailable{};

} // namespace

TEST(UsageSummaryBuilder, ChoosesEachPeriodsSource)
{
    for (const Day& day : kDays) {
        SCOPED_TRACE(day.label);
        ASSERT_TRUE(day.calendar.timeZone().isValid());
        // Without the cache's model usage there is no all-time figure: the transcripts are not all
        // time, the agent deleting old ones.
        const UsageSummary transcriptsOnly{fromTranscripts(20, 0), fromTranscripts(29, 0), kUnavailable};
        const UsagePeriodSummary allTime = fromCache(1024, kPricePerToken, day.todayStart);
        const struct {
            const char* label;
            std::optional<QByteArray> cacheFile; // none: no file
            UsageSummary expected;
        } cases[] = {
            {"no cache", std::nullopt, transcriptsOnly},
            {"undecodable cache", R"({"lastComputedDate":")" + day.today.toUtf8() + R"(","totalSessions":1.5})",
             transcriptsOnly},
            {"computed today", cache(day, {day.today}),
             {fromCache(20000, kPricePerToken, day.todayStart), fromCache(220000, kPricePerToken, day.todayStart),
              allTime}},
            {"computed yesterday", cache(day, {day.yesterday}),
             {fromTranscripts(20, kPricePerToken), fromTranscripts(29, kPricePerToken),
              withTranscripts(20, kPricePerToken, day.todayStart)}},
            {"computed tomorrow", cache(day, {day.tomorrow}),
             {fromTranscripts(20, kPricePerToken), fromCache(220000, kPricePerToken, day.tomorrowStart),
              fromCache(1024, kPricePerToken, day.tomorrowStart)}},
            {"no computation date", cache(day, {std::nullopt}),
             {fromTranscripts(20, kPricePerToken), fromTranscripts(29, kPricePerToken),
              fromCache(1024, kPricePerToken, std::nullopt)}},
            {"computed today, no model usage", cache(day, {day.today, false}),
             {fromCache(20000, 0, day.todayStart), fromCache(220000, 0, day.todayStart), kUnavailable}},
            {"computed yesterday, no model usage", cache(day, {day.yesterday, false}),
             {fromTranscripts(20, 0), fromTranscripts(29, 0), kUnavailable}},
            {"computed today, no daily tokens", cache(day, {day.today, true, false}),
             {fromCache(0, 0, day.todayStart), fromCache(0, 0, day.todayStart),
              withTranscripts(20, kPricePerToken, day.todayStart)}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            auto reader = std::make_shared<test::FakeFileSystemReader>();
            reader->setListing(kProjects, {"-p"});
            reader->setListing(kProjects + "/-p", {"t.jsonl"});
            reader->setFile(kTranscript, transcript(day), day.now);
            if (c.cacheFile) reader->setFile(kCachePath, *c.cacheFile);
            const UsageSummary summary = UsageSummaryBuilder::build({kCachePath, kProjects, reader, day.now, day.calendar});
            EXPECT_EQ(summary, c.expected);
            // The transcripts' own periods never exceed an all-time figure (the cache's figures here
            // are made up and need not agree with each other).
            for (const UsagePeriodSummary& period : {summary.today, summary.thisWeek})
                if (period.source == UsageDataSource::selfAggregated && summary.allTime.source != UsageDataSource::unavailable) {
                    EXPECT_GE(summary.allTime.tokens, period.tokens);
                }
        }
    }
}

// The cache counts every day up to its own, that day only up to when it was computed. All time adds
// what the transcripts hold beyond the cache's count of the days after the cache's, or of today and
// after for a cache dated today or later; the figure is then as of today. A transcript line the
// cache's own past day holds is not counted twice, nor is a day the cache counted more of.
TEST(UsageSummaryBuilder, AllTimeCountsEachDayOnceWhateverTheCachesDay)
{
    const Day& day = kDays[0];
    const QDateTime threeDaysAgo = day.calendar.addingDays(-3, day.todayStart).value();
    // One line on the day three days ago, two today (4 + 16), one tomorrow.
    const QByteArray lines = line(threeDaysAgo.addSecs(60), 64) + line(day.todayStart, 4)
        + line(day.tomorrowStart.addMSecs(-1), 16) + line(day.tomorrowStart, 32);
    const auto counting = [&](const QString& computed, const QByteArray& daily) {
        return "{\"lastComputedDate\":\"" + computed.toUtf8() + "\",\"dailyModelTokens\":[" + daily
            + R"(],"modelUsage":{"m":{"inputTokens":1000,"cacheReadInputTokens":24,"costUSD":2}}})";
    };
    const auto dayCount = [](const QString& date, int tokens) {
        return R"({"date":")" + date.toUtf8() + R"(","tokensByModel":{"m":)" + QByteArray::number(tokens) + "}}";
    };
    const QByteArray threeDaysAgoCache = counting(day.threeDaysAgo, dayCount(day.threeDaysAgo, 64));
    const struct {
        const char* label;
        QByteArray cacheFile;
        std::optional<QDateTime> modified; // none: no transcript
        UsagePeriodSummary expected;
    } cases[] = {
        {"computed three days ago, no transcript", threeDaysAgoCache, std::nullopt,
         fromCache(1024, kPricePerToken, threeDaysAgo)},
        {"computed three days ago, written on its day only", threeDaysAgoCache, threeDaysAgo.addSecs(3600),
         fromCache(1024, kPricePerToken, threeDaysAgo)},
        {"computed three days ago, written today", threeDaysAgoCache, day.now,
         withTranscripts(4 + 16, kPricePerToken, day.todayStart)},
        {"computed today, counting part of today", counting(day.today, dayCount(day.today, 10)), day.now,
         withTranscripts(4 + 16 - 10, kPricePerToken, day.todayStart)},
        {"computed today, counting more than the transcripts hold", counting(day.today, dayCount(day.today, 50)),
         day.now, fromCache(1024, kPricePerToken, day.todayStart)},
        {"computed tomorrow, counting today and tomorrow",
         counting(day.tomorrow, dayCount(day.today, 10) + "," + dayCount(day.tomorrow, 5)), day.now,
         withTranscripts(4 + 16 - 15, kPricePerToken, day.todayStart)},
        {"no computation date", R"({"modelUsage":{"m":{"inputTokens":1024,"costUSD":2}}})", day.now,
         fromCache(1024, kPricePerToken, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto reader = std::make_shared<test::FakeFileSystemReader>();
        reader->setListing(kProjects, {"-p"});
        reader->setListing(kProjects + "/-p", {"t.jsonl"});
        if (c.modified) reader->setFile(kTranscript, lines, *c.modified);
        reader->setFile(kCachePath, c.cacheFile);
        const UsageSummary summary = UsageSummaryBuilder::build({kCachePath, kProjects, reader, day.now, day.calendar});
        EXPECT_EQ(summary.allTime, c.expected);
    }
}

TEST(UsageSummaryBuilder, UnreadableCacheFallsBackToTheTranscripts)
{
    const Day& day = kDays[0];
    auto reader = std::make_shared<test::FakeFileSystemReader>();
    reader->setListing(kProjects, {"-p"});
    reader->setListing(kProjects + "/-p", {"t.jsonl"});
    reader->setFile(kTranscript, transcript(day), day.now);
    reader->setFile(kCachePath, cache(day, {day.today}));
    reader->setError(kCachePath, FileSystemReadingError::Kind::permissionDenied);
    EXPECT_EQ(UsageSummaryBuilder::build({kCachePath, kProjects, reader, day.now, day.calendar}),
              (UsageSummary{fromTranscripts(20, 0), fromTranscripts(29, 0), kUnavailable}));
    EXPECT_EQ(UsageSummary::unavailable(), (UsageSummary{kUnavailable, kUnavailable, kUnavailable}));

    // No transcript either: there is no all-time figure.
    auto empty = std::make_shared<test::FakeFileSystemReader>();
    EXPECT_EQ(UsageSummaryBuilder::build({kCachePath, kProjects, empty, day.now, day.calendar}).allTime, kUnavailable);
}

TEST(UsageSummaryBuilder, ReadsTheAgentsOwnFiles)
{
    // The cache was computed on 9 December; the transcripts were written on 10 December around
    // 15:45 UTC, which is after midnight of 11 December in Tokyo.
    test::TemporaryHome home;
    for (const QString& project : QDir(home.projectsDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir folder(home.projectsDirectory() + u'/' + project);
        for (const QString& name : folder.entryList(QDir::Files)) {
            setModified(folder.filePath(name), at("2026-12-10T15:50:00Z"));
        }
    }
    const Calendar tokyo(QTimeZone("Asia/Tokyo"));
    const UsageSummary summary =
        UsageSummaryBuilder::build({home.claudeHome() + "/stats-cache.json", home.projectsDirectory(),
                                    std::make_shared<LocalFileSystemReader>(), at("2026-12-11T01:00:00+09:00"), tokyo});
    // The agent recorded a cost of 0, so nothing is priced; all time is the cache's 1095 and the
    // transcripts' 1000 written after its day, as of today.
    EXPECT_EQ(summary, (UsageSummary{fromTranscripts(1000, 0), fromTranscripts(1000, 0),
                                     {2095, 0, UsageDataSource::selfAggregated, at("2026-12-11T00:00:00+09:00")}}));
}
