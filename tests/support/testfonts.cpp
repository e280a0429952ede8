#include "testfonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The family in the font file at `path`, added to the application's fonts. A missing file fails
// the test that asks, naming the package that brings it.
QString addedFamily(const QString& path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || families.size() != 1) {
        ADD_FAILURE() << "the test font " << path.toStdString()
                      << " could not be added; install fonts-dejavu-core";
        return {};
    }
    return families.first();
}

struct Families {
    QString sans;
    QString serif;
};

// Both are added at the first call of either, before a dialog asked by the test fills its font
// menu, so that every menu a test builds lists both.
const Families& added()
{
    static const Families families {
        addedFamily(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")),
        addedFamily(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf")),
    };
    return families;
}

} // namespace

namespace TestFonts {

QString sans()
{
    return added().sans;
}

QString serif()
{
    return added().serif;
}

} // namespace TestFonts
