/*
 * Appends a tagged row to a list box or popup menu, raising NilObjectException for a null control.
 */
#include "marloxapirows.h"

#include "listbox.h"
#include "popupmenu.h"
#include "runtimeexception.h"

namespace MarloxApi {

void AddRowTag(Listbox* listBox, const QString& tag, const QStringList& cells)
{
    if (!listBox)
        throw NilObjectException(QStringLiteral("MarloxApi.AddRowTag: no list box"));
    listBox->AddRow(cells);
    // The row must be added first: the tag goes to the last index, 2 when three rows are now held.
    listBox->SetRowTagAt(listBox->RowCount() - 1, tag);
}

void AddRowTag(PopupMenu* popupMenu, const QString& tag, const QString& text)
{
    if (!popupMenu)
        throw NilObjectException(QStringLiteral("MarloxApi.AddRowTag: no popup menu"));
    popupMenu->AddRow(text);
    popupMenu->SetRowTagAt(popupMenu->RowCount() - 1, tag);
}

} // namespace MarloxApi
