#pragma once

#include <QString>
#include <QStringList>

class Listbox;
class PopupMenu;

// The helpers of MarloxApi that fill list controls. They stand apart from the others (text,
// numbers, dates; marloxapi.h), which code without widgets uses too.
namespace MarloxApi {

// Appends a row with the cells in column order and gives it the tag. NilObjectException, and
// nothing added, without a list box.
void AddRowTag(Listbox* listBox, const QString& tag, const QStringList& cells);
// The cells given one by one: AddRowTag(list, "3", name, kind).
template <typename... More>
void AddRowTag(Listbox* listBox, const QString& tag, const QString& firstCell, const More&... moreCells)
{
    AddRowTag(listBox, tag, QStringList { firstCell, QString(moreCells)... });
}

// Appends a row with the text and gives it the tag. NilObjectException, and nothing added,
// without a popup menu.
void AddRowTag(PopupMenu* popupMenu, const QString& tag, const QString& text);

} // namespace MarloxApi
