#pragma once

#include <QStringList>
#include <QTreeWidget>

// The program's list box: rows of text cells in one or more columns, an optional heading row,
// a text tag per row, and at most one selected row. Rows count from 0.
//
// A click on a cell first goes to cellClickEvent(); unless that answers true, the list goes on
// with its own handling and selects the clicked row. Reading or writing a row that does not
// exist raises std::out_of_range; selecting a row that does not exist selects none.
class Listbox : public QTreeWidget {
    Q_OBJECT
public:
    explicit Listbox(QWidget* parent = nullptr);

    // Appends a row with one text per column, in column order.
    void AddRow(const QStringList& cells);
    void AddRow(const QString& cell) { AddRow(QStringList { cell }); }
    int RowCount() const;
    void RemoveAllRows();
    void RemoveRowAt(int row);

    QString CellTextAt(int row, int column) const;
    void SetCellTextAt(int row, int column, const QString& text);

    // A row's tag; a row starts with an empty one.
    QString RowTagAt(int row) const;
    void SetRowTagAt(int row, const QString& tag);

    // The selected row, -1 when none; -1 (or any row that does not exist) clears the selection.
    int SelectedRowIndex() const;
    void SetSelectedRowIndex(int row);

    bool HasHeading() const { return !isHeaderHidden(); }
    void SetHasHeading(bool hasHeading) { setHeaderHidden(!hasHeading); }
    int ColumnCount() const { return columnCount(); }
    // At least one column.
    void SetColumnCount(int count);

signals:
    // Every mouse press on a cell, after cellClickEvent().
    void cellClicked(int row, int column);
    void cellDoubleClicked(int row, int column);

protected:
    // A mouse press on a cell; x and y are the press position within the cell. Answer true
    // when the click is handled there: the list then neither selects the row nor does
    // anything else with the press.
    virtual bool cellClickEvent(int row, int column, int x, int y);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QTreeWidgetItem* rowItem(int row, const char* operation) const;
};
