#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

// Font names as the program shows and resolves them. Qt lists a family that several foundries
// provide once per foundry, tagged with the foundry in brackets ("Nimbus Sans [urw]"); people know
// the family by its name alone. And a stored name resolves to one face everywhere it is drawn,
// the canvas and the dialogs' previews alike, installed or not.
namespace FontName {

// The name without a trailing foundry tag ("Nimbus Sans [urw]" gives "Nimbus Sans").
QString withoutFoundry(const QString& name);

// A row of the font menu: what it reads, and the family that choosing it stores. The foundry
// tag belongs to the menu only: a record keeps the family, which every screen can look up.
struct MenuRow {
    QString text;
    QString family;

    bool operator==(const MenuRow&) const = default;
};

// The font menu's rows for Qt's list of families, in its order: each family by its name alone,
// once; a row keeps its foundry tag only where another row would otherwise read the same.
QList<MenuRow> menuRows(const QStringList& families);

// The rows for the fonts installed now.
QList<MenuRow> installed();

// Gives `font` the face that `name` names, keeping its size and style: empty or "System" is the
// desktop's user-interface font; a foundry tag chooses among the family's foundries; a family
// that is not installed draws in the face that the platform puts in its place.
void apply(QFont& font, const QString& name);

} // namespace FontName
