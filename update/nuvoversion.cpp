/*
 * Converts version text into a number that orders by release and then by stage, and builds such
 * text from numeric parts. The text built from non-negative parts is in a form that the parser
 * accepts, so the running program's version can be compared with others as numbers.
 */
#include "nuvoversion.h"

#include "appversion.h"
#include "nuvoexception.h"

#include <QRegularExpression>
#include <QStringList>

namespace Nuvo {

double VersionToDouble(const QString& version)
{
    if (version.isEmpty())
        return 0;
    // Multi-line on purpose: a text of several lines gives the number of its first line of an
    // accepted form. A CR ends a line as well as a LF, so CR LF texts read the same.
    static const QRegularExpression pattern(
        QStringLiteral("(*ANYCRLF)(?mi-Us)^([\\d.]+)(?|([dab])(\\d+)|( )\\((\\d+)\\))?$"));
    const QRegularExpressionMatch match = pattern.match(version);
    if (!match.hasMatch())
        throw NuvoException(QStringLiteral("Version is not properly formatted: ") + version,
            QStringLiteral("Nuvo.VersionToDouble"));

    // Exactly three parts count: missing ones become 0 and a fourth is dropped. Each must stay
    // below 1000 to keep the order, as 1.2.3 gives 1002003.
    QStringList parts = match.captured(1).split(QLatin1Char('.'));
    parts.resize(3);
    double value = 0;
    for (const QString& part : parts)
        value = value * 1000 + (part.isEmpty() ? 0 : part.toDouble());

    // A plain release and the " (n)" form both reach the last branch, so they rank above d, a and
    // b.
    const QString stage = match.captured(2).toLower();
    if (stage == QLatin1String("d"))
        value += 0;
    else if (stage == QLatin1String("a"))
        value += 0.1;
    else if (stage == QLatin1String("b"))
        value += 0.2;
    else
        value += 0.4;

    // Below 1000 this stays within its stage's 0.1 step: 1.2.3b4 gives 1002003.2004.
    const QString nonRelease = match.captured(3);
    if (!nonRelease.isEmpty())
        value += nonRelease.toDouble() / 10000;
    return value;
}

// A bug of 0 is left out: 1, 2, 0, 2, 4 gives "1.2b4".
QString VersionStringFor(qint64 major, qint64 minor, qint64 bug, qint64 stage, qint64 nonRelease)
{
    QString text = QString::number(major) + QLatin1Char('.') + QString::number(minor);
    if (bug > 0)
        text += QLatin1Char('.') + QString::number(bug);
    switch (stage) {
    case 0:
        return text + QLatin1Char('d') + QString::number(nonRelease);
    case 1:
        return text + QLatin1Char('a') + QString::number(nonRelease);
    case 2:
        return text + QLatin1Char('b') + QString::number(nonRelease);
    default:
        if (nonRelease > 0)
            text += QStringLiteral(" (") + QString::number(nonRelease) + QLatin1Char(')');
        return text;
    }
}

QString AppVersionString()
{
    return VersionStringFor(
        AppVersion::Major, AppVersion::Minor, AppVersion::Bug, AppVersion::Stage, AppVersion::NonRelease);
}

} // namespace Nuvo
