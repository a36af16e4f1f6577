/*
 * Turns a decoded usage file into a plan-usage summary: each rate-limit window is kept only when
 * complete, and each time given in seconds since 1970 becomes a UTC date through rounded, clamped
 * milliseconds.
 */
#include "app/Services/usage/PlanUsageParser.hpp"

#include "app/Models/Saturating.hpp"

#include <algorithm>
#include <cmath>

namespace brisvane::PlanUsageParser {

namespace {

constexpr double kLatestMilliseconds = 8.64e15;

std::optional<PlanUsageWindow> window(const std::optional<BrisvaneUsageFile::RateLimits::Window>& window)
{
    // A window missing either its percentage or its reset time is dropped whole.
    if (!window || !window->usedPercentage || !window->resetsAt) return std::nullopt;
    return PlanUsageWindow{*window->usedPercentage, dateFromSecondsSince1970(*window->resetsAt)};
}

} // namespace

QDateTime dateFromSecondsSince1970(double seconds)
{
    // Rounded to the nearest millisecond (1.2345 s gives 1235 ms), then clamped so that huge or
    // infinite inputs land on the bounds before the 64-bit conversion.
    const double milliseconds = std::clamp(std::round(seconds * 1000.0), -kLatestMilliseconds, kLatestMilliseconds);
    return QDateTime::fromMSecsSinceEpoch(Saturating::toInt64(milliseconds), Qt::UTC);
}

std::optional<PlanUsageSummary> summary(const BrisvaneUsageFile& file)
{
    // Without a fetch time there is no summary, even when the windows are complete.
    if (!file.fetchedAt) return std::nullopt;
    PlanUsageSummary result;
    if (file.rateLimits) {
        result.fiveHour = window(file.rateLimits->fiveHour);
        result.sevenDay = window(file.rateLimits->sevenDay);
    }
    result.fetchedAt = dateFromSecondsSince1970(*file.fetchedAt);
    // Set only when neither window survived, so a file with a window and the flag stays an
    // ordinary summary; a missing flag counts as false.
    result.withoutPlanLimits = !result.fiveHour && !result.sevenDay && file.noRateLimits.value_or(false);
    return result;
}

} // namespace brisvane::PlanUsageParser
