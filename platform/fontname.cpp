/*
 * Turns a list of font families into menu rows, in two passes because whether a row can drop its
 * foundry tag depends on the whole list, and sets a stored name on a font.
 */
#include "fontname.h"

#include <QFontDatabase>
#include <QHash>
#include <QSet>

namespace FontName {

QString withoutFoundry(const QString& name)
{
    if (!name.endsWith(QLatin1Char(']')))
        return name;
    const qsizetype open = name.lastIndexOf(QStringLiteral(" ["));
    // A name with nothing before the bracket stays whole.
    return open > 0 ? name.left(open) : name;
}

QList<MenuRow> menuRows(const QStringList& families)
{
    // Families match letter case aside, so rows that differ only in it read the same.
    QHash<QString, int> plainCount;
    for (const QString& family : families)
        ++plainCount[withoutFoundry(family).toCaseFolded()];

    QList<MenuRow> rows;
    QSet<QString> shown;
    for (const QString& family : families) {
        const QString plain = withoutFoundry(family);
        // "Nimbus Sans [a]" and "Nimbus Sans [b]" count 2 together, so both rows keep their tags,
        // yet each stores "Nimbus Sans".
        const QString row = plainCount.value(plain.toCaseFolded()) > 1 ? family : plain;
        if (!shown.contains(row.toCaseFolded())) {
            shown.insert(row.toCaseFolded());
            rows.append({ row, plain });
        }
    }
    return rows;
}

QList<MenuRow> installed()
{
    return menuRows(QFontDatabase::families());
}

void apply(QFont& font, const QString& name)
{
    if (name.isEmpty() || name.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0)
        font.setFamily(QFont().family());
    else
        font.setFamilies({ name });
}

} // namespace FontName
