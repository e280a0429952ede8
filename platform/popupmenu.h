#pragma once

#include <QComboBox>

// The program's popup menu: rows of text, each with a text tag, and at most one selected row.
// Rows count from 0. A filled menu has no row selected until one is chosen; currentIndexChanged
// is raised by the program's changes of the selected row as well as by the user's.
//
// Reading or writing a row that does not exist raises std::out_of_range; selecting a row that
// does not exist selects none.
class PopupMenu : public QComboBox {
    Q_OBJECT
public:
    explicit PopupMenu(QWidget* parent = nullptr);

    // Appends a row; the selected row stays as it was (none in a menu being filled).
    void AddRow(const QString& text);
    int RowCount() const { return count(); }
    void RemoveAllRows();
    void RemoveRowAt(int row);

    QString RowTextAt(int row) const;
    // A row's tag; a row starts with an empty one.
    QString RowTagAt(int row) const;
    void SetRowTagAt(int row, const QString& tag);

    // The selected row, -1 when none; -1 (or any row that does not exist) selects none.
    int SelectedRowIndex() const { return currentIndex(); }
    void SetSelectedRowIndex(int row);
    // The selected row's text, empty when none is selected.
    QString SelectedRowText() const;

    // Selects the first row whose tag equals the given text, letter case aside; selects none
    // when no row has it.
    void SelectRowWithTag(const QString& tag);
    // Selects the first row whose text equals the given text, letter case aside; selects none
    // when no row has it.
    void SelectRowWithText(const QString& text);

private:
    void checkRow(int row, const char* operation) const;
};
