#include "app/Services/usage/UsageSummaryBuilder.hpp"

#include "app/Models/Saturating.hpp"
#include "app/Models/StatsCacheFile.hpp"
#include "app/Services/usage/UsageSelfAggregator.hpp"
#include "app/Services/usage/UsageStatsParser.hpp"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

namespace brisvane::UsageSummaryBuilder {

namespace {

using UsageStatsParser::ModelUsage;
using UsageStatsParser::TokensByModel;

int64_t sum(const TokensByModel& byModel)
{
    int64_t total = 0;
    for (const int64_t tokens : byModel) total = Saturating::add(total, tokens);
    return total;
}

// The period of `days` days ending with today.
UsageSelfAggregator::Period lastDays(int64_t days, const UsageSummaryBuildParameters& parameters)
{
    const Calendar& calendar = parameters.calendar;
    const QDateTime dayStart = calendar.startOfDay(parameters.now);
    const QDateTime periodEnd = calendar.addingDays(1, dayStart).value_or(parameters.now);
    const QDateTime periodStart = calendar.addingDays(-(days - 1), dayStart).value_or(dayStart);
    return {periodStart, periodEnd};
}

// Sums the transcripts over the given periods, all in one reading.
QList<TokensByModel> aggregate(const QList<UsageSelfAggregator::Period>& periods,
                               const UsageSummaryBuildParameters& parameters)
{
    if (periods.isEmpty()) return {};
    return parameters.transcripts
        ? parameters.transcripts->aggregate(parameters.projectsDirectory, *parameters.fileSystem, periods,
                                            parameters.transcriptLimits)
        : UsageSelfAggregator::aggregateTokensByModel(parameters.projectsDirectory, *parameters.fileSystem, periods);
}

// The days from `start` on that the cache counts tokens of, by their day strings.
QSet<QString> cacheDaysFrom(const StatsCacheFile& cache, const QDateTime& start, const Calendar& calendar)
{
    QSet<QString> days;
    if (!cache.dailyModelTokens) return days;
    for (const StatsCacheFile::DailyModelTokensEntry& entry : *cache.dailyModelTokens) {
        const std::optional<QDateTime> day = UsageStatsParser::parsedDate(entry.date, calendar);
        if (day && *day >= start) days.insert(*entry.date);
    }
    return days;
}

// What `found` holds beyond `counted`, model by model.
TokensByModel beyond(const TokensByModel& found, const TokensByModel& counted)
{
    TokensByModel extra;
    for (auto entry = found.begin(); entry != found.end(); ++entry) {
        const int64_t more = Saturating::subtract(entry.value(), counted.value(entry.key(), 0));
        if (more > 0) extra.insert(entry.key(), more);
    }
    return extra;
}

// Today and this week, each from the cache when `isFresh` holds for it, else summed from the
// transcripts and priced only when the cache gave its model usage. All time needs the cache's model
// usage (the transcripts alone are not all time: the agent deletes old ones). The cache counts
// every day up to its own, that day only up to when it was computed: the days from the one after
// it, or from today when it is dated today or later, are counted again from the transcripts, and
// what they hold beyond the cache's count of those days is added. The figure is then as of today.
UsageSummary summarize(const StatsCacheFile* cache, const UsageSummaryBuildParameters& parameters)
{
    const Calendar& calendar = parameters.calendar;
    const std::optional<QString> lastComputedDate = cache ? cache->lastComputedDate : std::nullopt;
    const std::optional<ModelUsage> modelUsage =
        cache ? std::optional(cache->modelUsage.value_or(ModelUsage{})) : std::nullopt;
    const std::optional<QDateTime> lastUpdated = UsageStatsParser::parsedDate(lastComputedDate, calendar);

    const int64_t days[2] = {1, 7};
    const bool fresh[2] = {cache && UsageStatsParser::isTodayFresh(lastComputedDate, parameters.now, calendar),
                           cache && UsageStatsParser::isWeekFresh(lastComputedDate, parameters.now, calendar)};
    QList<UsageSelfAggregator::Period> periods;
    for (int i = 0; i < 2; ++i)
        if (!fresh[i]) periods.append(lastDays(days[i], parameters));

    // The days the cache may not have finished counting. A cache that names no day of its own is
    // taken as it stands.
    const bool cacheCounted = cache && cache->modelUsage;
    const UsageSelfAggregator::Period today = lastDays(1, parameters);
    std::optional<UsageSelfAggregator::Period> recount;
    if (cacheCounted && lastUpdated) {
        const QDateTime afterCache = calendar.addingDays(1, *lastUpdated).value_or(today.start);
        recount = UsageSelfAggregator::Period{std::min(afterCache, today.start), today.end};
        periods.append(*recount);
    }
    const QList<TokensByModel> aggregated = aggregate(periods, parameters);

    const auto price = [&](const TokensByModel& byModel) {
        return modelUsage ? UsageStatsParser::estimatedCost(byModel, *modelUsage) : 0.0;
    };
    UsageSummary summary;
    UsagePeriodSummary* targets[2] = {&summary.today, &summary.thisWeek};
    qsizetype next = 0;
    for (int i = 0; i < 2; ++i) {
        if (fresh[i]) {
            const TokensByModel byModel = UsageStatsParser::tokensByModel(
                *cache, UsageStatsParser::recentDateStrings(days[i], parameters.now, calendar));
            *targets[i] = {sum(byModel), price(byModel), UsageDataSource::cache, lastUpdated};
        } else {
            const TokensByModel& byModel = aggregated[next++];
            *targets[i] = {sum(byModel), price(byModel), UsageDataSource::selfAggregated, std::nullopt};
        }
    }

    if (!cacheCounted) return summary; // no all-time figure
    const UsageStatsParser::AllTimeTotals totals = UsageStatsParser::allTimeTotals(*modelUsage);
    summary.allTime = {totals.tokens, totals.costUSD, UsageDataSource::cache, lastUpdated};
    if (!recount) return summary;
    const TokensByModel extra = beyond(
        aggregated[next], UsageStatsParser::tokensByModel(*cache, cacheDaysFrom(*cache, recount->start, calendar)));
    if (extra.isEmpty()) return summary;
    summary.allTime = {Saturating::add(totals.tokens, sum(extra)), totals.costUSD + price(extra),
                       UsageDataSource::selfAggregated, today.start};
    return summary;
}

} // namespace

UsageSummary build(const UsageSummaryBuildParameters& parameters)
{
    const auto data = parameters.fileSystem->readData(parameters.statsCachePath);
    const std::optional<StatsCacheFile> cache = data ? StatsCacheFile::decode(*data) : std::nullopt;
    return summarize(cache ? &*cache : nullptr, parameters);
}

} // namespace brisvane::UsageSummaryBuilder
