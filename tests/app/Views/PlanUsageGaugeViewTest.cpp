/*
 * Checks the plan usage gauge: the strip of labels and bars built from a PlanUsageSummary, its
 * colour levels, the GaugeBar fill, and the popover that a click opens. Each test passes values to
 * setValues() through values(), which pairs a summary with a fixed usage for today, a fixed now
 * and the kTokyo zone. It then reads back stripTexts(), accessibleName(), the child bars or the
 * popover's labels. Because the clock and the zone are fixed, every countdown and reset time in
 * the expected texts is exact.
 */
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/PlanUsageGaugeView.hpp"
#include "app/Views/PopoverFrame.hpp"
#include "app/Views/UsageMeterView.hpp"
#include "tests/app/Dates.hpp"
#include "tests/app/Views/LabelTexts.hpp"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace brisvane;
using brisvane::test::at;

namespace {

using test::kTokyo;

// Fixed now; the five-hour window resets ninety minutes later, which the strip shows as 1h30m.
const QDateTime kNow = at("2026-03-01T09:00:00+09:00");
// 43.4 is shown as 43% in both the strip and the popover.
const PlanUsageWindow kFiveHour{43.4, at("2026-03-01T10:30:00+09:00")};
// Resets on the next day, and the strip shows a weekday and a time instead of a countdown.
const PlanUsageWindow kSevenDay{71, at("2026-03-02T09:05:00+09:00")}; // a Monday

PlanUsageSummary plan(std::optional<PlanUsageWindow> fiveHour, std::optional<PlanUsageWindow> sevenDay)
{
    // Every summary carries the same update time, which the popover shows as its last update.
    return {fiveHour, sevenDay, at("2026-03-01T08:58:00+09:00")};
}

PlanUsageSummary withoutLimits()
{
    PlanUsageSummary summary = plan(std::nullopt, std::nullopt);
    // No windows, but marked as without plan limits: the strip and the popover give the API-key
    // text instead of the waiting text.
    summary.withoutPlanLimits = true;
    return summary;
}

UsageSummary todayUsage()
{
    UsageSummary summary;
    // 1234 tokens and 2.5 in cost are rendered inline as 1.2K tok ($2.50).
    summary.today = {1234, 2.5, UsageDataSource::cache, std::nullopt};
    return summary;
}

PlanUsageGaugeView::Values values(std::optional<PlanUsageSummary> planUsage, bool inlineCost = false)
{
    // inlineCost adds a separator and the token text after the windows or after the status text.
    return {std::move(planUsage), todayUsage(), kNow, kTokyo, inlineCost, true};
}

QColor textColor(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

// Returns the first label whose text matches exactly, or null; the strip check passes direct
// children only, so the search stays among the strip's own labels.
const QLabel* labelWithText(const QWidget& widget, const QString& text,
                            Qt::FindChildOptions options = Qt::FindChildrenRecursively)
{
    for (const QLabel* label : widget.findChildren<QLabel*>(QString(), options))
        if (label->text() == text) return label;
    return nullptr;
}

} // namespace

TEST(PlanUsageGaugeView, StripShowsThePresentWindowsInOrderOrTheWaitingText)
{
    const QString waiting = "使用率: 取得待ち（claudeセッションを1度開くと取得されます）";
    // A reset before kNow: the countdown stops at 0m instead of going negative.
    const PlanUsageWindow passed{10, at("2026-03-01T08:00:00+09:00")};
    struct Case {
        const char* name;
        PlanUsageGaugeView::Values values;
        QStringList texts;
        QString accessibility;
    };
    const Case cases[] = {
        {"both windows", values(plan(kFiveHour, kSevenDay)),
         {"セッション", "43%", "(1h30mでリセット)", "｜", "週間", "71%", "(月9:05リセット)"},
         "プラン使用率: セッション43%・週間71%"},
        {"five-hour alone", values(plan(kFiveHour, std::nullopt)),
         {"セッション", "43%", "(1h30mでリセット)"}, "プラン使用率: セッション43%"},
        {"seven-day alone", values(plan(std::nullopt, kSevenDay)),
         {"週間", "71%", "(月9:05リセット)"}, "プラン使用率: 週間71%"},
        {"no summary", values(std::nullopt), {waiting}, "プラン使用率: 取得待ち"},
        {"a summary without windows", values(plan(std::nullopt, std::nullopt)), {waiting}, "プラン使用率: 取得待ち"},
        // API-key use: no window will come, and the strip says so instead of promising one.
        {"an answer without plan limits", values(withoutLimits()), {"使用率: プラン上限なし（APIキー利用）"},
         "プラン使用率: 上限なし（APIキー利用）"},
        {"inline cost without plan limits", values(withoutLimits(), true),
         {"使用率: プラン上限なし（APIキー利用）", "｜", "1.2K tok ($2.50)"}, "プラン使用率: 上限なし（APIキー利用）"},
        {"inline cost without plan data", values(std::nullopt, true),
         {waiting, "｜", "1.2K tok ($2.50)"}, "プラン使用率: 取得待ち"},
        {"inline cost after the windows", values(plan(kFiveHour, std::nullopt), true),
         {"セッション", "43%", "(1h30mでリセット)", "｜", "1.2K tok ($2.50)"}, "プラン使用率: セッション43%"},
        {"a reset already passed counts down to zero", values(plan(passed, std::nullopt)),
         {"セッション", "10%", "(0mでリセット)"}, "プラン使用率: セッション10%"},
    };
    // One gauge is reused for every case, so setValues must replace all labels and bars left from
    // the previous case.
    PlanUsageGaugeView gauge;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gauge.setValues(c.values);
        EXPECT_EQ(gauge.stripTexts(), c.texts);
        EXPECT_EQ(gauge.accessibleName(), c.accessibility);
        // One GaugeBar per window that is present, counted among the direct children only.
        EXPECT_EQ(gauge.findChildren<GaugeBar*>(Qt::FindDirectChildrenOnly).size(),
                  qsizetype(c.values.planUsage && c.values.planUsage->fiveHour) +
                      qsizetype(c.values.planUsage && c.values.planUsage->sevenDay));
    }
}

TEST(PlanUsageGaugeView, LevelsColourBarAndPercentage)
{
    using namespace DashboardStyle;
    struct Case {
        double percentage;
        PlanUsageLevel level;
        QColor bar;
        QColor stripText;
        QColor popoverText;
    };
    // Boundaries: below 70 is normal, from 70 to below 90 is high, and 90 or more is critical; NaN
    // counts as critical. Only at the normal level does the strip keep its percentage in primary
    // text while the bar and the popover use accent.
    const Case cases[] = {
        {0, PlanUsageLevel::normal, accent(), primaryText(), accent()},
        {69.9, PlanUsageLevel::normal, accent(), primaryText(), accent()},
        {70, PlanUsageLevel::high, yellow(), yellow(), yellow()},
        {89.9, PlanUsageLevel::high, yellow(), yellow(), yellow()},
        {90, PlanUsageLevel::critical, red(), red(), red()},
        {250, PlanUsageLevel::critical, red(), red(), red()},
        {std::nan(""), PlanUsageLevel::critical, red(), red(), red()},
    };
    PlanUsageGaugeView gauge;
    // Sized and shown so that the click at x 400 lands on the strip.
    gauge.resize(900, 40);
    gauge.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percentage);
        EXPECT_EQ(planUsageLevel(c.percentage), c.level);
        gauge.setValues(values(plan(PlanUsageWindow{c.percentage, kFiveHour.resetsAt}, std::nullopt)));
        const auto* bar = gauge.findChild<GaugeBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->color(), c.bar);
        const QStringList texts = gauge.stripTexts();
        // One window gives three strip texts, and the percentage is the second of them.
        ASSERT_EQ(texts.size(), 3);
        EXPECT_EQ(textColor(labelWithText(gauge, texts[1], Qt::FindDirectChildrenOnly)), c.stripText);

        QTest::mouseClick(&gauge, Qt::LeftButton, {}, QPoint(400, 20));
        ASSERT_TRUE(gauge.popover().isPresented());
        const QLabel* detail = labelWithText(gauge.popover(), texts[1]);
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(textColor(detail), c.popoverText);
        // Dismissed before the next case, so the next click opens a fresh popover.
        gauge.popover().dismiss();
    }
}

TEST(PlanUsageGaugeView, BarFillsBetweenEmptyAndFull)
{
    // The fill fraction is the percentage over 100, clamped to 0..1; for example, 25 gives 0.25
    // and 180 gives 1, and NaN fills nothing.
    const std::pair<double, double> cases[] = {{-5, 0}, {0, 0}, {25, 0.25}, {100, 1}, {180, 1}, {std::nan(""), 0}};
    for (const auto& [percentage, fraction] : cases) {
        const GaugeBar bar(percentage, Qt::red);
        EXPECT_DOUBLE_EQ(bar.fillFraction(), fraction) << percentage;
        EXPECT_EQ(bar.size(), QSize(GaugeBar::kWidth, GaugeBar::kHeight));
    }
    // Drawn: an empty bar shows only the track, a full one the fill to its right end.
    for (const auto& [percentage, filled] : {std::pair{0.0, false}, std::pair{100.0, true}}) {
        GaugeBar bar(percentage, QColor(255, 0, 0));
        // A pixel four from the right end, in row 3, is red only when the fill reaches the end of
        // the bar.
        const QColor pixel = bar.grab().toImage().pixelColor(GaugeBar::kWidth - 4, 3);
        EXPECT_EQ(pixel.red() > 200 && pixel.green() < 60, filled) << percentage;
    }
}

TEST(PlanUsageGaugeView, ClickOpensThePopoverWithTheDetailsAndTheUsageMeter)
{
    PlanUsageGaugeView gauge;
    gauge.setValues(values(plan(kFiveHour, kSevenDay)));
    gauge.resize(900, 40);
    gauge.show();
    EXPECT_FALSE(gauge.isShowingPopover());
    // Anywhere on the strip, empty space included.
    QTest::mouseClick(&gauge, Qt::LeftButton, {}, QPoint(880, 20));
    EXPECT_TRUE(gauge.isShowingPopover());
    ASSERT_TRUE(gauge.popover().isPresented());
    const auto* meter = gauge.popover().findChild<UsageMeterView*>();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->summary(), todayUsage());
    QStringList expected{"プラン使用率", "セッション（5時間）", "43%", "リセット: 03-01 10:30",
                         "週間（7日）", "71%", "リセット: 月9:05 (03-02 09:05)", "データ最終更新: 03-01 08:58",
                         "トークン使用量"};
    // Only the leading labels are compared; the usage meter adds its own labels after them.
    EXPECT_EQ(test::labelTexts(gauge.popover()).mid(0, expected.size()), expected);
    EXPECT_EQ(gauge.popover().findChildren<QWidget*>("divider").size(), 1);

    // The model changed while it is open: the popover follows.
    gauge.setValues(values(std::nullopt));
    const QStringList noData = test::labelTexts(gauge.popover());
    ASSERT_GE(noData.size(), 3);
    EXPECT_EQ(noData.mid(0, 3),
              (QStringList{"プラン使用率",
                           "使用率データはまだ取得されていません。claudeセッションを1つ開くと、数分以内に取得されます。"
                           "APIキーで使う場合はプランの使用上限がないため、表示されません。",
                           "トークン使用量"}));
    EXPECT_FALSE(noData.join("").contains("データ最終更新"));

    // An answer without plan limits: what applies to API-key use, and when it was seen.
    gauge.setValues(values(withoutLimits()));
    EXPECT_EQ(test::labelTexts(gauge.popover()).mid(0, 4),
              (QStringList{"プラン使用率",
                           "claudeはAPIキーで使われていて、プランの使用上限（5時間・週間の枠）はありません。"
                           "使った量は下のトークン使用量で確かめられます。",
                           "データ最終更新: 03-01 08:58", "トークン使用量"}));

    // Closed the platform's way: the flag follows.
    gauge.popover().dismiss();
    EXPECT_FALSE(gauge.isShowingPopover());
}
