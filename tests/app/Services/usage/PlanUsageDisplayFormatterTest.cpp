/*
 * Checks PlanUsageDisplayFormatter's static text helpers with table-driven cases. It covers
 * countdowns from a current time to a reset time, a weekday and time in a given zone with English
 * or Japanese day names, an exact month-day time, and rounded percentages. Each helper also gets
 * extreme input: dates at the ends of QDateTime's range, invalid dates, infinity, NaN, and values
 * beyond the 64-bit range.
 */
#include "app/Services/usage/PlanUsageDisplayFormatter.hpp"

#include "tests/app/Dates.hpp"
#include "tests/app/Printers.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace brisvane;
using test::at;

namespace {

using test::kTokyo;
using test::kNewYork;

// These check that non-finite percentages are clamped rather than converted unchecked.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(PlanUsageDisplayFormatter, Countdowns)
{
    const QDateTime now = at("2026-03-01T09:00:00+09:00");
    const struct {
        double secondsLeft;
        const char* expected;
    } cases[] = {
        {59, "0m"},       {59.999, "0m"},         {60, "1m"},           {3599, "59m"},
        {3600, "1h00m"},  {3600 + 61, "1h01m"},   {7 * 86400, "168h00m"}, {-1, "0m"},
        {-86400 * 365, "0m"},
    };
    for (const auto& c : cases) {
        // The reset time is built from milliseconds, so 59.999 s becomes 59999 ms. That is still
        // "0m", which shows minutes are truncated, not rounded. From 3600 s up, hours appear and
        // minutes are padded to two digits: 3661 s gives "1h01m". Seven days give "168h00m", since
        // there is no day unit. Any negative value gives "0m".
        const QDateTime reset = now.addMSecs(int64_t(c.secondsLeft * 1000));
        EXPECT_EQ(PlanUsageDisplayFormatter::formatCountdown(now, reset), c.expected) << c.secondsLeft;
    }
    // Dates at the far ends of the range, as a plan-usage file of 1e300 gives, and invalid ones.
    const QDateTime far = QDateTime::fromMSecsSinceEpoch(8'640'000'000'000'000, Qt::UTC);
    const QDateTime farBack = QDateTime::fromMSecsSinceEpoch(-8'640'000'000'000'000, Qt::UTC);
    // 8.64e15 ms on each side gives a span of 1.728e16 ms, and dividing by 3.6e6 ms per hour gives
    // 4.8e9 hours.
    EXPECT_EQ(PlanUsageDisplayFormatter::formatCountdown(farBack, far), "4800000000h00m");
    EXPECT_EQ(PlanUsageDisplayFormatter::formatCountdown(far, farBack), "0m");
    // Invalid dates give "0m" rather than a garbage span.
    EXPECT_EQ(PlanUsageDisplayFormatter::formatCountdown(QDateTime(), QDateTime()), "0m");
}

TEST(PlanUsageDisplayFormatter, WeekdaysAndTimes)
{
    // Monday 2 March 2026, 09:05 in Tokyo; still Sunday evening in New York.
    const QDateTime monday = at("2026-03-02T09:05:00+09:00");
    EXPECT_EQ(PlanUsageDisplayFormatter::formatWeekdayTime(monday, kTokyo, false), "Mon 9:05");
    EXPECT_EQ(PlanUsageDisplayFormatter::formatWeekdayTime(monday, kTokyo, true), QString::fromUtf8("月9:05"));
    EXPECT_EQ(PlanUsageDisplayFormatter::formatWeekdayTime(monday, kNewYork, false), "Sun 19:05");
    EXPECT_EQ(PlanUsageDisplayFormatter::formatWeekdayTime(monday, kNewYork, true), QString::fromUtf8("日19:05"));
    const char* const japanese[] = {"日", "月", "火", "水", "木", "金", "土"};
    const char* const english[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int i = 0; i < 7; ++i) {
        // Index 0 is the Sunday, matching the order of both name tables.
        const QDateTime day = at("2026-03-01T00:00:00+09:00").addDays(i); // from Sunday on
        EXPECT_EQ(PlanUsageDisplayFormatter::formatWeekdayTime(day, kTokyo, true), QString::fromUtf8(japanese[i]) + "0:00");
        EXPECT_EQ(PlanUsageDisplayFormatter::formatWeekdayTime(day, kTokyo, false), QString(english[i]) + " 0:00");
    }
    // An invalid date is shown starting with "?".
    EXPECT_TRUE(PlanUsageDisplayFormatter::formatWeekdayTime(QDateTime(), kTokyo, false).startsWith("?"));

    EXPECT_EQ(PlanUsageDisplayFormatter::formatExactDateTime(at("2026-03-01T09:05:00+09:00"), kTokyo), "03-01 09:05");
    // 09:05 in Tokyo is 00:05 UTC, which is 19:05 on the previous day in New York.
    EXPECT_EQ(PlanUsageDisplayFormatter::formatExactDateTime(at("2026-03-01T09:05:00+09:00"), kNewYork), "02-28 19:05");
}

TEST(PlanUsageDisplayFormatter, Percentages)
{
    const struct {
        double percentage;
        const char* expected;
    } cases[] = {
        {42.5, "43%"},  {42.4, "42%"},   {-0.5, "-1%"}, {100, "100%"}, {0, "0%"}, {130, "130%"}, {-5, "-5%"},
        {1e300, "9223372036854775807%"}, {-1e300, "-9223372036854775808%"}, {kInfinity, "9223372036854775807%"},
        {kNaN, "0%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlanUsageDisplayFormatter::formatPercentage(c.percentage), c.expected) << c.percentage;
    }
}
