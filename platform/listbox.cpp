/*
 * Builds a flat table out of a tree widget: each row is a top-level item that keeps its tag beside
 * its texts. Reading, writing and removing a row go through rowItem(), which turns a bad index
 * into an exception naming the operation. A mouse press runs the virtual hook, then the signal,
 * and last the tree's own handling, which a handled press skips.
 */
#include "listbox.h"

#include <QHeaderView>
#include <QMouseEvent>

#include <stdexcept>
#include <string>

namespace {

// The first role Qt leaves to applications, so a tag never mixes with the cell's display text.
constexpr int TagRole = Qt::UserRole;

} // namespace

Listbox::Listbox(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // The view measures one row and uses its height for the rest, so rows must not differ in
    // height.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
}

QTreeWidgetItem* Listbox::rowItem(int row, const char* operation) const
{
    if (row < 0 || row >= RowCount())
        throw std::out_of_range(std::string("Listbox::") + operation + ": no row " + std::to_string(row)
            + " in a list of " + std::to_string(RowCount()) + " rows");
    return topLevelItem(row);
}

void Listbox::AddRow(const QStringList& cells)
{
    auto* item = new QTreeWidgetItem(cells);
    item->setData(0, TagRole, QString());
    addTopLevelItem(item);
}

int Listbox::RowCount() const
{
    return topLevelItemCount();
}

void Listbox::RemoveAllRows()
{
    clear();
}

void Listbox::RemoveRowAt(int row)
{
    QTreeWidgetItem* item = rowItem(row, "RemoveRowAt");
    // The selection goes with its row (the view would move it to a neighbour).
    if (item->isSelected()) {
        clearSelection();
        setCurrentItem(nullptr);
    }
    // Deleting an item also takes it out of its tree, so the rows below move up by one.
    delete item;
}

QString Listbox::CellTextAt(int row, int column) const
{
    // Only a negative column is refused; one beyond the row's texts reads as an empty string.
    if (column < 0)
        throw std::out_of_range("Listbox::CellTextAt: negative column " + std::to_string(column));
    return rowItem(row, "CellTextAt")->text(column);
}

void Listbox::SetCellTextAt(int row, int column, const QString& text)
{
    if (column < 0)
        throw std::out_of_range("Listbox::SetCellTextAt: negative column " + std::to_string(column));
    rowItem(row, "SetCellTextAt")->setText(column, text);
}

QString Listbox::RowTagAt(int row) const
{
    return rowItem(row, "RowTagAt")->data(0, TagRole).toString();
}

void Listbox::SetRowTagAt(int row, const QString& tag)
{
    rowItem(row, "SetRowTagAt")->setData(0, TagRole, tag);
}

int Listbox::SelectedRowIndex() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

void Listbox::SetSelectedRowIndex(int row)
{
    if (row < 0 || row >= RowCount()) {
        clearSelection();
        return;
    }
    setCurrentItem(topLevelItem(row), 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void Listbox::SetColumnCount(int count)
{
    // A count of 0 or less becomes 1.
    setColumnCount(qMax(1, count));
}

bool Listbox::cellClickEvent(int, int, int, int)
{
    return false;
}

void Listbox::mousePressEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    // A model index counts its row among siblings, so it equals the list row only for an item
    // without a parent.
    if (index.isValid() && !index.parent().isValid()) {
        // Both points are in viewport coordinates: a press at (130, 45) on a cell whose corner is
        // (100, 40) gives (30, 5).
        const QPoint inCell = position - visualRect(index).topLeft();
        const bool handled = cellClickEvent(index.row(), index.column(), inCell.x(), inCell.y());
        emit cellClicked(index.row(), index.column());
        if (handled) {
            event->accept();
            return;
        }
    }
    // Presses on empty space arrive here too, without hook or signal.
    QTreeWidget::mousePressEvent(event);
}

void Listbox::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && !index.parent().isValid())
        emit cellDoubleClicked(index.row(), index.column());
    QTreeWidget::mouseDoubleClickEvent(event);
}
