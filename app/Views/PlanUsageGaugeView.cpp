/*
 * Shows plan usage as a clickable strip and opens a popover with more detail. The strip holds a
 * gauge segment for the five-hour window and one for the seven-day window, plus an optional token
 * and cost readout. `setValues` stores the values and rebuilds the strip from scratch; if the
 * popover is visible, its content is rebuilt too. Free helpers choose colours by usage level and
 * build the rows for each window, while GaugeBar paints one rounded bar. `isShowingPopover_` is
 * raised on click and cleared when the PopoverFrame reports that it has hidden.
 */
#include "app/Views/PlanUsageGaugeView.hpp"

#include "app/Services/usage/PlanUsageDisplayFormatter.hpp"
#include "app/Services/usage/UsageDisplayFormatter.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/PopoverFrame.hpp"
#include "app/Views/UsageMeterView.hpp"

#include <QHBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace brisvane {

using namespace DashboardStyle;
namespace Format = PlanUsageDisplayFormatter;

// Below 70 is normal, 70 up to below 90 is high, and 90 or more is critical; NaN also counts as
// critical. For example, 69.9 gives normal, 70 gives high and 90 gives critical.
PlanUsageLevel planUsageLevel(double usedPercentage)
{
    if (std::isnan(usedPercentage) || usedPercentage >= 90) return PlanUsageLevel::critical;
    if (usedPercentage >= 70) return PlanUsageLevel::high;
    return PlanUsageLevel::normal;
}

namespace {

// Normal uses the accent colour, high uses yellow and critical uses red. The red return sits after
// the switch so that every path returns a colour.
QColor barColor(PlanUsageLevel level)
{
    switch (level) {
    case PlanUsageLevel::normal:
        return accent();
    case PlanUsageLevel::high:
        return yellow();
    case PlanUsageLevel::critical:
        break;
    }
    return red();
}

// The strip writes a normal percentage in the text colour; the popover in the accent colour.
QColor percentageColor(PlanUsageLevel level, bool inPopover)
{
    if (level == PlanUsageLevel::normal) return inPopover ? accent() : primaryText();
    return barColor(level);
}

// True only when a summary exists and holds at least one of the two windows.
bool showsWindow(const std::optional<PlanUsageSummary>& planUsage)
{
    return planUsage && (planUsage->fiveHour || planUsage->sevenDay);
}

// The agent answered without plan limits (an API key): no window will ever come.
bool withoutPlanLimits(const std::optional<PlanUsageSummary>& planUsage)
{
    return !showsWindow(planUsage) && planUsage && planUsage->withoutPlanLimits;
}

// Dereferences the five-hour window without checking, so call it only when that window is present;
// rebuildStrip does this.
QString fiveHourResetText(const PlanUsageGaugeView::Values& v)
{
    return QCoreApplication::translate("PlanUsageGaugeView", "%1でリセット")
        .arg(Format::formatCountdown(v.now, v.planUsage->fiveHour->resetsAt));
}

// Dereferences the seven-day window without checking. The reset is formatted as a weekday and time
// in the given calendar, following the locale flag.
QString sevenDayResetText(const PlanUsageGaugeView::Values& v)
{
    return QCoreApplication::translate("PlanUsageGaugeView", "%1リセット")
        .arg(Format::formatWeekdayTime(v.planUsage->sevenDay->resetsAt, v.calendar, v.isJapaneseLocale));
}

QLabel* separator(QWidget* parent)
{
    return makeLabel(QStringLiteral("｜"), DashboardStyle::font(12), tertiaryText(), parent);
}

// Label, bar, percentage and "(reset)" of one window, 5 px apart.
QHBoxLayout* segment(const QString& label, const PlanUsageWindow& window, const QString& resetText, QWidget* parent)
{
    // One level chooses both the bar colour and the percentage colour, so the two always agree in
    // the strip.
    const PlanUsageLevel level = planUsageLevel(window.usedPercentage);
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    row->addWidget(makeLabel(label, DashboardStyle::font(12), secondaryText(), parent), 0, Qt::AlignVCenter);
    auto* bar = new GaugeBar(window.usedPercentage, barColor(level), parent);
    // Mouse events pass through the bar to the view, so a click on the bar still opens the
    // popover.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(bar, 0, Qt::AlignVCenter);
    row->addWidget(makeLabel(Format::formatPercentage(window.usedPercentage), DashboardStyle::font(12),
                             percentageColor(level, false), parent),
                   0, Qt::AlignVCenter);
    // The reset text goes in parentheses, one size smaller than the rest of the segment.
    row->addWidget(makeLabel(QCoreApplication::translate("PlanUsageGaugeView", "(%1)").arg(resetText), DashboardStyle::font(10),
                             secondaryText(), parent),
                   0, Qt::AlignVCenter);
    return row;
}

// A popover row: label, spacer and percentage over the reset detail.
QVBoxLayout* detailRow(const QString& label, double percentage, const QString& resetDetail, QWidget* parent)
{
    // Unlike a strip segment, this row has no bar. The percentage uses the popover colouring, so a
    // normal level reads in the accent colour.
    auto* row = new QVBoxLayout;
    row->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(makeLabel(label, DashboardStyle::font(11, QFont::Medium), primaryText(), parent), 0, Qt::AlignVCenter);
    top->addSpacing(4);
    top->addStretch(1);
    top->addWidget(makeLabel(Format::formatPercentage(percentage), DashboardStyle::font(11),
                             percentageColor(planUsageLevel(percentage), true), parent),
                   0, Qt::AlignVCenter);
    row->addLayout(top);
    row->addWidget(makeLabel(resetDetail, DashboardStyle::font(10), secondaryText(), parent));
    return row;
}

} // namespace

// ---- GaugeBar -------------------------------------------------------------------------------------

GaugeBar::GaugeBar(double percentage, QColor color, QWidget* parent)
    : QWidget(parent), percentage_(percentage), color_(color)
{
    // The size is fixed, so layouts never stretch the bar; the fill is drawn as a fraction of this
    // width.
    setFixedSize(kWidth, kHeight);
}

// Maps the percentage to a fill between 0 and 1. For example, 45 gives 0.45, 130 is clamped to 1,
// and zero or a negative value gives 0.
double GaugeBar::fillFraction() const
{
    const double f = percentage_ / 100.0;
    if (!(f > 0)) return 0; // also no number
    return std::min(f, 1.0);
}

void GaugeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A radius of half the height gives the track a pill shape.
    const double radius = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(track, QColor(255, 255, 255, 38));
    const double fillWidth = width() * fillFraction();
    // At zero fill only the track is drawn, which shows an empty gauge.
    if (fillWidth <= 0) return;
    QPainterPath fill;
    // The horizontal radius is capped at half the fill width. A fill only 3 px wide therefore gets
    // a radius of 1.5 and stays within its own width.
    fill.addRoundedRect(QRectF(0, 0, fillWidth, height()), std::min(radius, fillWidth / 2), radius);
    painter.fillPath(fill, color_);
}

// ---- PlanUsageGaugeView -----------------------------------------------------------------------------

PlanUsageGaugeView::PlanUsageGaugeView(QWidget* parent) : QAbstractButton(parent), popover_(new PopoverFrame(this))
{
    // Reacts only to the hidden case; the flag is raised in openPopover.
    connect(popover_, &PopoverFrame::presentedChanged, this, [this](bool presented) {
        if (!presented) isShowingPopover_ = false;
    });
    auto* stack = new QHBoxLayout(this);
    stack->setSpacing(10);
    stack->setContentsMargins(16, 8, 16, 8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    // Sets the flag only; the popover's own closing clears it.
    connect(this, &QAbstractButton::clicked, this, &PlanUsageGaugeView::openPopover);
    // Token usage starts as unavailable, so the first rebuild and any popover have a defined
    // summary before setValues is ever called.
    values_.tokenUsageSummary = UsageSummary::unavailable();
    rebuildStrip();
}

void PlanUsageGaugeView::setValues(Values values)
{
    values_ = std::move(values);
    rebuildStrip();
    // A visible popover is refreshed in place so its figures follow the strip. A hidden popover
    // gets fresh content on the next open instead.
    if (popover_->isPresented()) refreshPopover();
}

void PlanUsageGaugeView::rebuildStrip()
{
    QLayout* stack = layout();
    // Empties the strip one level deep. Segment rows hold only widgets, so deleting their widgets
    // and items, then the row itself, removes everything earlier rebuilds added, including the
    // stretch.
    while (QLayoutItem* item = stack->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* innerItem = inner->takeAt(0)) {
                delete innerItem->widget();
                delete innerItem;
            }
        }
        delete item->widget();
        delete item;
    }
    // The constructor made this layout a QHBoxLayout, which keeps the cast valid.
    auto* row = static_cast<QHBoxLayout*>(stack);
    const Values& v = values_;
    // With at least one window, each present window gets a segment. The separator goes in only
    // when both windows are present.
    if (showsWindow(v.planUsage)) {
        if (v.planUsage->fiveHour)
            row->addLayout(segment(tr("セッション"), *v.planUsage->fiveHour, fiveHourResetText(v), this));
        if (v.planUsage->fiveHour && v.planUsage->sevenDay) row->addWidget(separator(this), 0, Qt::AlignVCenter);
        if (v.planUsage->sevenDay)
            row->addLayout(segment(tr("週間"), *v.planUsage->sevenDay, sevenDayResetText(v), this));
    } else {
        // Without windows, the text tells an API-key answer, which will never have limits, apart
        // from data that has not been fetched yet.
        const QString text = withoutPlanLimits(v.planUsage) ? tr("使用率: プラン上限なし（APIキー利用）")
                                                            : tr("使用率: 取得待ち（claudeセッションを1度開くと取得されます）");
        row->addWidget(makeLabel(text, DashboardStyle::font(12), secondaryText(), this), 0, Qt::AlignVCenter);
    }
    // The token readout follows either branch, behind its own separator.
    if (v.isInlineCostDisplayEnabled) {
        row->addWidget(separator(this), 0, Qt::AlignVCenter);
        const UsagePeriodSummary& today = v.tokenUsageSummary.today;
        row->addWidget(makeLabel(UsageDisplayFormatter::formatTokensWithOptionalCost(today.tokens,
                                                                                     today.estimatedCostUSD),
                                 DashboardStyle::font(12), secondaryText(), this),
                       0, Qt::AlignVCenter);
    }
    // A trailing stretch keeps all content packed against the leading edge.
    row->addStretch(1);
    setAccessibleName(accessibilityLabel());
    // The content changed, so the size hint may have changed too; this tells the parent layout to
    // ask again.
    updateGeometry();
}

// Covers the same three cases as the strip. With windows, it joins the percentages of the present
// windows with a middle dot after a single prefix.
QString PlanUsageGaugeView::accessibilityLabel() const
{
    const Values& v = values_;
    if (withoutPlanLimits(v.planUsage)) return tr("プラン使用率: 上限なし（APIキー利用）");
    if (!showsWindow(v.planUsage)) return tr("プラン使用率: 取得待ち");
    QStringList parts;
    if (v.planUsage->fiveHour)
        parts.append(tr("セッション%1").arg(Format::formatPercentage(v.planUsage->fiveHour->usedPercentage)));
    if (v.planUsage->sevenDay)
        parts.append(tr("週間%1").arg(Format::formatPercentage(v.planUsage->sevenDay->usedPercentage)));
    return tr("プラン使用率: ") + parts.join(QStringLiteral("・"));
}

// Lists the texts of labels that are direct children of this view, in creation order. Strip labels
// sit in layouts but are parented to the view, so they all appear here, separators included.
// Popover labels are children of the popover, so they do not.
QStringList PlanUsageGaugeView::stripTexts() const
{
    QStringList texts;
    for (const QObject* child : children()) {
        if (const auto* label = qobject_cast<const QLabel*>(child)) texts.append(label->text());
    }
    return texts;
}

void PlanUsageGaugeView::openPopover()
{
    // The content is built before presenting, so present's adjustSize sizes the popover around it.
    isShowingPopover_ = true;
    refreshPopover();
    popover_->present(this);
}

void PlanUsageGaugeView::refreshPopover()
{
    const Values& v = values_;
    // Each refresh builds a new content widget, and setContent deletes the previous one.
    auto* content = new QWidget(popover_);
    content->setMinimumWidth(280);
    auto* stack = new QVBoxLayout(content);
    stack->setSpacing(10);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    stack->addWidget(makeLabel(tr("プラン使用率"), DashboardStyle::font(12, QFont::DemiBold), primaryText(), content));
    if (showsWindow(v.planUsage)) {
        if (const auto& fiveHour = v.planUsage->fiveHour) {
            stack->addLayout(detailRow(
                tr("セッション（5時間）"), fiveHour->usedPercentage,
                tr("リセット: %1").arg(Format::formatExactDateTime(fiveHour->resetsAt, v.calendar)), content));
        }
        if (const auto& sevenDay = v.planUsage->sevenDay) {
            // The seven-day detail gives the weekday form first, then the exact date and time in
            // parentheses.
            const QString detail =
                tr("リセット: %1 ").arg(Format::formatWeekdayTime(sevenDay->resetsAt, v.calendar, v.isJapaneseLocale)) +
                QStringLiteral("(") + Format::formatExactDateTime(sevenDay->resetsAt, v.calendar) + QStringLiteral(")");
            stack->addLayout(detailRow(tr("週間（7日）"), sevenDay->usedPercentage, detail, content));
        }
        stack->addWidget(makeLabel(
            tr("データ最終更新: %1").arg(Format::formatExactDateTime(v.planUsage->fetchedAt, v.calendar)), DashboardStyle::font(10),
            secondaryText(), content));
    } else {
        // API-key use has no plan limits: said once it is known, and beside the wait before.
        const bool withoutLimits = withoutPlanLimits(v.planUsage);
        QLabel* noData = makeLabel(
            withoutLimits ? tr("claudeはAPIキーで使われていて、プランの使用上限（5時間・週間の枠）はありません。使った量は下のトークン使用量で確かめられます。")
                          : tr("使用率データはまだ取得されていません。claudeセッションを1つ開くと、数分以内に取得されます。APIキーで使う場合はプランの使用上限がないため、表示されません。"),
            DashboardStyle::font(11), secondaryText(), content);
        noData->setWordWrap(true);
        noData->setMaximumWidth(260);
        stack->addWidget(noData);
        // A fetch time exists only when a summary was received. It is therefore shown in the
        // no-limits case and left out while waiting.
        if (withoutLimits) {
            stack->addWidget(makeLabel(
                tr("データ最終更新: %1").arg(Format::formatExactDateTime(v.planUsage->fetchedAt, v.calendar)),
                DashboardStyle::font(10), secondaryText(), content));
        }
    }
    stack->addWidget(makeDivider(content));
    stack->addWidget(makeLabel(tr("トークン使用量"), DashboardStyle::font(12, QFont::DemiBold), primaryText(), content));
    // The token meter sits below the divider in every case.
    auto* meter = new UsageMeterView(v.tokenUsageSummary, v.calendar, content);
    meter->setCornerRadius(6);
    stack->addWidget(meter);
    popover_->setContent(content);
}

void PlanUsageGaugeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Fills the whole strip with the strip background; the child widgets then draw on top.
    painter.fillRect(rect(), stripBackground());
}

} // namespace brisvane

#include "moc_PlanUsageGaugeView.cpp"
