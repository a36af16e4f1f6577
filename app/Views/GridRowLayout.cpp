/*
 * A QLayout that places its items into grid cells computed by GridCellSizeCalculator::rowLayouts
 * from the row list, the spacing and whatever rectangle the parent gives it. Items stay in
 * insertion order in items_ and are assigned to cells row by row, left to right. Changing the
 * rows, the spacing or the item list invalidates the layout, so the parent runs setGeometry again.
 * The destructor deletes the layout items it still holds.
 */
#include "app/Views/GridRowLayout.hpp"

#include "app/Services/tiles/GridCellSizeCalculator.hpp"

#include <cmath>

namespace brisvane {

GridRowLayout::GridRowLayout(QList<int> rows, double spacing, QWidget* parent)
    : QLayout(parent), rows_(std::move(rows)), spacing_(spacing)
{
    // With zero margins, contentsRect() in setGeometry is the whole rectangle handed to the
    // layout.
    setContentsMargins(0, 0, 0, 0);
}

GridRowLayout::~GridRowLayout()
{
    // Layout items are owned here, so each one still held is deleted on destruction.
    clear();
}

void GridRowLayout::setRows(QList<int> rows)
{
    if (rows == rows_) return;
    rows_ = std::move(rows);
    invalidate();
}

void GridRowLayout::setCellSpacing(double spacing)
{
    if (spacing == spacing_) return;
    spacing_ = spacing;
    invalidate();
}

// takeAt(0) returns null once the list is empty, which ends the loop. Each take also invalidates
// the layout.
void GridRowLayout::clear()
{
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void GridRowLayout::addItem(QLayoutItem* item)
{
    items_.push_back(item);
    invalidate();
}

QLayoutItem* GridRowLayout::itemAt(int index) const
{
    // Out-of-range indexes give null, which Qt's layout iteration treats as the end of the items.
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* GridRowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int GridRowLayout::count() const
{
    return int(items_.size());
}

// The layout asks for nothing in particular: it fills what it is offered.
QSize GridRowLayout::sizeHint() const
{
    return QSize(10, 10);
}

QSize GridRowLayout::minimumSize() const
{
    // A zero minimum, together with expanding in both directions, lets the parent hand over any
    // amount of space.
    return QSize(0, 0);
}

Qt::Orientations GridRowLayout::expandingDirections() const
{
    return Qt::Horizontal | Qt::Vertical;
}

void GridRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect bounds = contentsRect();
    // The cells are computed for the contents rectangle's size only. Its origin is added per edge
    // below.
    const auto layouts = GridCellSizeCalculator::rowLayouts(QSizeF(bounds.size()), rows_, spacing_);
    // Edges are rounded, not sizes, so neighbouring cells keep the spacing exactly.
    const auto edge = [](double origin, double offset) { return int(std::lround(origin + offset)); };
    qsizetype index = 0;
    double y = 0;
    for (const auto& row : layouts) {
        // Once every item has a cell, the remaining rows are skipped.
        if (index >= items_.size()) break;
        double x = 0;
        for (int column = 0; column < row.columnCount && index < items_.size(); ++column, ++index) {
            // Example: with bounds.x() = 0, cellWidth 33.3 and spacing 10, the first cell spans
            // 0..33 and the second 43..77. The gap stays exactly 10 even though the widths are 33
            // and 34.
            const int left = edge(bounds.x(), x);
            const int top = edge(bounds.y(), y);
            items_[index]->setGeometry(QRect(left, top, edge(bounds.x(), x + row.cellWidth) - left,
                                             edge(bounds.y(), y + row.height) - top));
            x += row.cellWidth + spacing_;
        }
        y += row.height + spacing_;
    }
    // Items beyond the number of cells get an empty rectangle at the top-left, so they take no
    // space and keep no stale position.
    for (; index < items_.size(); ++index) items_[index]->setGeometry(QRect(bounds.topLeft(), QSize(0, 0)));
}

} // namespace brisvane

#include "moc_GridRowLayout.cpp"
