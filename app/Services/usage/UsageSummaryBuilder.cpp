#include "app/Services/usage/UsageSummaryBuilder.hpp"

#include "app/Models/Saturating.hpp"
#include "app/Models/StatsCacheFile.hpp"
#include "app/Services/usage/UsageSelfAggregator.hpp"
#include "app/Services/usage/UsageStatsParser.hpp"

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

// Today and this week, each from the cache when `isFresh` holds for it, else summed from the
// transcripts and priced only when the cache gave its model usage. All time is what the cache
// counted up to the end of its day plus what the transcripts hold after it: the cache is complete
// only up to the day it was computed, so taken alone it falls behind today's own figure as soon as
// the agent works on after it (and without a cache all time is the transcripts' whole).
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

    // What the cache cannot hold: everything without its model usage, else the days after its
    // own. A cache that names no day of its own is taken as it stands.
    const QDateTime end = lastDays(1, parameters).end;
    std::optional<UsageSelfAggregator::Period> afterCache;
    if (!cache || !cache->modelUsage) {
        afterCache = UsageSelfAggregator::Period{QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()), end};
    } else if (lastUpdated) {
        const QDateTime start = calendar.addingDays(1, *lastUpdated).value_or(end);
        if (start < end) afterCache = UsageSelfAggregator::Period{start, end};
    }
    if (afterCache) periods.append(*afterCache);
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

    const TokensByModel since = afterCache ? aggregated[next] : TokensByModel{};
    const bool cacheCounted = cache && cache->modelUsage;
    if (!cacheCounted && since.isEmpty()) return summary; // no figure at all: all time stays unavailable
    UsageStatsParser::AllTimeTotals totals =
        cacheCounted ? UsageStatsParser::allTimeTotals(*modelUsage) : UsageStatsParser::AllTimeTotals{};
    totals.tokens = Saturating::add(totals.tokens, sum(since));
    totals.costUSD += price(since);
    // The cache's date says how current the figure is only while nothing was added to it.
    summary.allTime = since.isEmpty()
        ? UsagePeriodSummary{totals.tokens, totals.costUSD, UsageDataSource::cache, lastUpdated}
        : UsagePeriodSummary{totals.tokens, totals.costUSD, UsageDataSource::selfAggregated, std::nullopt};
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
