/*
 * Records the clicked row and its tag before calling CellClick, so the callback can read both.
 */
#include "marloxlistbox.h"

MarloxListBox::MarloxListBox(QWidget* parent) : Listbox(parent) { }

bool MarloxListBox::cellClickEvent(int row, int column, int x, int y)
{
    RowClick = row;
    RowTag = RowTagAt(row);
    if (!CellClick)
        return false;
    return CellClick(row, column, x, y);
}
