/*
 * Converts between colour text and QColor through one 32-bit number whose top byte is
 * transparency, the inverse of Qt's alpha. FromString turns a false from tryFromString into an
 * exception; on false the caller's colour is left untouched.
 */
#include "colortext.h"

#include "runtimeexception.h"

QColor ColorText::FromString(const QString& text)
{
    QColor color;
    if (!tryFromString(text, &color))
        throw InvalidArgumentException(
            text + QStringLiteral(" is not a hex color value. Be sure to use the &h prefix."));
    return color;
}

bool ColorText::tryFromString(const QString& text, QColor* color)
{
    if (!text.startsWith(QStringLiteral("&h"), Qt::CaseInsensitive))
        return false;
    const QStringView digits = QStringView(text).mid(2);
    // Eight digits fill the 32 bits exactly. Fewer leave the high bytes zero, so "&hff" is opaque
    // blue.
    if (digits.isEmpty() || digits.size() > 8)
        return false;
    quint32 value = 0;
    for (QChar c : digits) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0)
            return false;
        value = value * 16 + quint32(digit);
    }
    *color = QColor(
        int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff), 255 - int(value >> 24));
    return true;
}

QString ColorText::ToString(const QColor& color)
{
    const QColor rgb = color.toRgb();
    // Red with alpha 127 has transparency 128, giving "&h80ff0000".
    const quint32 value = quint32(255 - rgb.alpha()) << 24 | quint32(rgb.red()) << 16
        | quint32(rgb.green()) << 8 | quint32(rgb.blue());
    return QStringLiteral("&h%1").arg(value, 8, 16, QLatin1Char('0'));
}
