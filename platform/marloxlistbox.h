#pragma once

#include "listbox.h"

#include <QString>

#include <functional>

// A list box that remembers the row last clicked and that row's tag, then lets its owner answer
// the click. A double click reaches the owner unchanged (cellDoubleClicked).
class MarloxListBox : public Listbox {
    Q_OBJECT
public:
    explicit MarloxListBox(QWidget* parent = nullptr);

    // The row last clicked, and its tag; -1 and empty until a click (a layout may set them).
    int RowClick = -1;
    QString RowTag;

    // The owner's answer to a click on a cell: true when it has handled the click, so that the
    // list does not select the row. Unset: the list goes on as usual.
    std::function<bool(int row, int column, int x, int y)> CellClick;

protected:
    bool cellClickEvent(int row, int column, int x, int y) override;
};
