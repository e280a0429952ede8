#pragma once

#include <QString>

// Font families that the tests name and choose, the same on every machine. Taking whatever Qt
// lists first or last does not hold: where two foundries provide a family, Qt lists it tagged
// with the foundry ("C059 [UKWN]"), and the font menu then reads otherwise than the family a
// record stores. These are added from the files fonts-dejavu-core installs, a family that one
// foundry provides, so each reads as itself in the menu and in the previews.
namespace TestFonts {

// "DejaVu Sans", the family a test record is given.
QString sans();

// "DejaVu Serif", a second family, for a user's choice of another font.
QString serif();

} // namespace TestFonts
