#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// Font names as the program shows and resolves them. Qt lists a family that several foundries
// provide once per foundry, tagged with the foundry in brackets ("Nimbus Sans [urw]"); people know
// the family by its name alone. And a stored name resolves to one face everywhere it is drawn,
// the canvas and the dialogs' previews alike, installed or not.
namespace FontName {

// The name without a trailing foundry tag ("Nimbus Sans [urw]" gives "Nimbus Sans").
QString withoutFoundry(const QString& name);

// The font menu's rows for Qt's list of families, in its order: each family by its name alone,
// once; a row keeps its foundry tag only where another row would otherwise read the same.
QStringList menuNames(const QStringList& families);

// The rows for the fonts installed now.
QStringList installed();

// Gives `font` the face that `name` names, keeping its size and style: empty or "System" is the
// desktop's user-interface font; a foundry tag chooses among the family's foundries; a family
// that is not installed draws in the face that the platform puts in its place.
void apply(QFont& font, const QString& name);

} // namespace FontName
