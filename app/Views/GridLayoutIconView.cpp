/*
 * Draws a small decorative picture of a grid: one filled rounded rectangle per cell, laid out in
 * the rows described by the row list. The cell geometry comes from
 * GridCellSizeCalculator::rowLayouts, the same call GridRowLayout uses, so the icon follows the
 * real grid's proportions. The widget's size is fixed at construction. The two setters repaint
 * only when the value actually changes.
 */
#include "app/Views/GridLayoutIconView.hpp"

#include "app/Services/tiles/GridCellSizeCalculator.hpp"

#include <QPainter>

#include <cmath>

namespace brisvane {

GridLayoutIconView::GridLayoutIconView(QList<int> rows, double width, double height, double spacing,
                                       double cornerRadius, QColor color, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)), size_(width, height), spacing_(spacing), cornerRadius_(cornerRadius),
      color_(color)
{
    // The widget is pinned to its hint, which rounds each dimension up. For example, 15.2 x 10
    // becomes 16 x 10.
    setFixedSize(sizeHint());
    // The icon is passive: clicks reach the widget beneath, it takes no focus and it has an empty
    // accessible name.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
}

void GridLayoutIconView::setRows(QList<int> rows)
{
    if (rows == rows_) return;
    rows_ = std::move(rows);
    update();
}

void GridLayoutIconView::setColor(QColor color)
{
    if (color == color_) return;
    color_ = color;
    update();
}

QSize GridLayoutIconView::sizeHint() const
{
    return QSize(int(std::ceil(size_.width())), int(std::ceil(size_.height())));
}

QList<QRectF> GridLayoutIconView::cellRects() const
{
    QList<QRectF> cells;
    double y = 0;
    // Each row yields a column count, a cell width and a height. y advances by the row height plus
    // the spacing, so spacing appears only between rows and never before the first.
    for (const auto& row : GridCellSizeCalculator::rowLayouts(size_, rows_, spacing_)) {
        double x = 0;
        for (int column = 0; column < row.columnCount; ++column) {
            cells.push_back(QRectF(x, y, row.cellWidth, row.height));
            // Cells are spaced only between each other, so the first cell starts at x = 0.
            x += spacing_ + row.cellWidth;
        }
        y += spacing_ + row.height;
    }
    return cells;
}

void GridLayoutIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    for (const QRectF& cell : cellRects()) painter.drawRoundedRect(cell, cornerRadius_, cornerRadius_);
}

} // namespace brisvane

#include "moc_GridLayoutIconView.cpp"
