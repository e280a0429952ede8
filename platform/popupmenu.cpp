#include "popupmenu.h"

#include <QSignalBlocker>

#include <stdexcept>
#include <string>

namespace {

constexpr int TagRole = Qt::UserRole;

} // namespace

PopupMenu::PopupMenu(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
}

void PopupMenu::checkRow(int row, const char* operation) const
{
    if (row < 0 || row >= count())
        throw std::out_of_range(std::string("PopupMenu::") + operation + ": no row " + std::to_string(row)
            + " in a menu of " + std::to_string(count()) + " rows");
}

void PopupMenu::AddRow(const QString& text)
{
    // A combo box selects the first row put into it; the menu keeps its selection instead,
    // and reports nothing since nothing changed.
    const int selected = currentIndex();
    const QSignalBlocker blocker(this);
    addItem(text, QString());
    if (currentIndex() != selected)
        setCurrentIndex(selected);
}

void PopupMenu::RemoveAllRows()
{
    clear();
}

void PopupMenu::RemoveRowAt(int row)
{
    checkRow(row, "RemoveRowAt");
    if (row == currentIndex()) {
        // The selection goes with its row: none is selected afterwards (a combo box would move
        // it to a neighbour).
        setCurrentIndex(-1);
        removeItem(row);
        return;
    }
    // The selected row stays selected; only its number may change, which is no change of
    // selection to report.
    const QSignalBlocker blocker(this);
    removeItem(row);
}

QString PopupMenu::RowTextAt(int row) const
{
    checkRow(row, "RowTextAt");
    return itemText(row);
}

QString PopupMenu::RowTagAt(int row) const
{
    checkRow(row, "RowTagAt");
    return itemData(row, TagRole).toString();
}

void PopupMenu::SetRowTagAt(int row, const QString& tag)
{
    checkRow(row, "SetRowTagAt");
    setItemData(row, tag, TagRole);
}

void PopupMenu::SetSelectedRowIndex(int row)
{
    setCurrentIndex(row >= 0 && row < count() ? row : -1);
}

QString PopupMenu::SelectedRowText() const
{
    return currentIndex() < 0 ? QString() : currentText();
}

void PopupMenu::SelectRowWithTag(const QString& tag)
{
    for (int row = 0; row < count(); ++row) {
        if (RowTagAt(row).compare(tag, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(row);
            return;
        }
    }
    setCurrentIndex(-1);
}

void PopupMenu::SelectRowWithText(const QString& text)
{
    for (int row = 0; row < count(); ++row) {
        if (itemText(row).compare(text, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(row);
            return;
        }
    }
    setCurrentIndex(-1);
}
