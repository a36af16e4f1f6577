/*
 * A popover that lists one checkable row per grid layout preset, each with a drawing of the
 * preset's grid, its label and a checkmark. Clicking a row sets the preset on the view model,
 * stores its id in the user defaults and dismisses the popover. Row state is not kept by the rows
 * themselves: updateSelection runs once at construction and again on every layoutPresetChanged
 * signal, and marks only the rows whose preset equals the model's.
 */
#include "app/Views/LayoutPickerPopoverView.hpp"

#include "app/Services/tiles/DashboardStores.hpp"
#include "app/ViewModels/DashboardViewModel.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/GridLayoutIconView.hpp"
#include "app/Views/PlainButton.hpp"
#include "app/Views/SymbolGlyph.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace brisvane {

// ---- Row --------------------------------------------------------------------------------------

LayoutPickerRow::LayoutPickerRow(const GridLayoutPreset& preset, const QString& label, QWidget* parent)
    : QAbstractButton(parent), preset_(preset)
{
    // Checkable so that isChecked() can drive the tinted background drawn in paintEvent.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setText(label);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    // The icon starts in the unselected colour; setSelected switches it between accent and
    // secondary text.
    icon_ = new GridLayoutIconView(preset.rows, 32, 24, 1.5, 1.5, DashboardStyle::secondaryText(), this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    label_ = new QLabel(label, this);
    label_->setFont(DashboardStyle::font(12));
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addStretch(1);
    checkmark_ = new QLabel(SymbolGlyph::text(QStringLiteral("checkmark")), this);
    SymbolGlyph::tag(*checkmark_, QStringLiteral("checkmark"));
    checkmark_->setFont(DashboardStyle::font(11, QFont::DemiBold));
    checkmark_->setStyleSheet(QStringLiteral("color: %1;").arg(DashboardStyle::accent().name()));
    row->addWidget(checkmark_, 0, Qt::AlignVCenter);
    // The children let mouse events pass through, so any click anywhere on the row reaches the
    // button itself and emits its clicked signal.
    for (QWidget* child : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(label_), static_cast<QWidget*>(checkmark_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Puts the row in its unselected look (checkmark hidden, secondary colours) before the popover
    // syncs it with the model.
    setSelected(false);
}

void LayoutPickerRow::setSelected(bool selected)
{
    // Keeps isChecked() in step with the look, because paintEvent reads it.
    setChecked(selected);
    icon_->setColor(selected ? DashboardStyle::accent() : DashboardStyle::secondaryText());
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(
        (selected ? DashboardStyle::primaryText() : DashboardStyle::secondaryText()).name(QColor::HexArgb)));
    checkmark_->setVisible(selected);
    // Forces a repaint, since the background depends on the checked state just changed.
    update();
}

bool LayoutPickerRow::showsCheckmark() const
{
    // Uses isHidden rather than isVisible so the answer reflects the row's own setting even while
    // the popover is not on screen.
    return !checkmark_->isHidden();
}

QSize LayoutPickerRow::sizeHint() const
{
    // The row's size comes from its layout of icon, label and checkmark.
    return layout()->sizeHint();
}

void LayoutPickerRow::paintEvent(QPaintEvent*)
{
    // Unchecked rows draw no background; only the child widgets show.
    if (!isChecked()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DashboardStyle::withOpacity(DashboardStyle::accent(), 0.15));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

// ---- Popover ----------------------------------------------------------------------------------

LayoutPickerPopoverView::LayoutPickerPopoverView(DashboardViewModel& viewModel, QWidget* parent)
    : PopoverFrame(parent), viewModel_(viewModel)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(6, 6, 6, 6);
    stack->setSpacing(2);
    // The locale is read once, so the labels are fixed for the popover's lifetime.
    const bool japanese = viewModel_.parameters().isJapaneseLocale;
    for (const GridLayoutPreset& preset : GridLayoutPreset::allCases()) {
        auto* row = new LayoutPickerRow(preset, preset.displayLabel(japanese), this);
        // Each lambda holds its own copy of the preset it was built for.
        connect(row, &QAbstractButton::clicked, this, [this, preset] { choose(preset); });
        stack->addWidget(row);
        rows_.push_back(row);
    }
    setFixedWidth(200);
    connect(&viewModel_, &DashboardViewModel::layoutPresetChanged, this, &LayoutPickerPopoverView::updateSelection);
    updateSelection();
}

void LayoutPickerPopoverView::choose(const GridLayoutPreset& preset)
{
    viewModel_.setLayoutPreset(preset);
    // The choice is also written under the layout store's key, after the model has been updated.
    viewModel_.parameters().userDefaults->setValue(GridLayoutStore::kKey, preset.id);
    dismiss();
}

void LayoutPickerPopoverView::updateSelection()
{
    // Every row is recomputed, so the previously selected row is cleared in the same pass.
    for (LayoutPickerRow* row : rows_) row->setSelected(row->preset() == viewModel_.layoutPreset());
}

} // namespace brisvane

#include "moc_LayoutPickerPopoverView.cpp"
