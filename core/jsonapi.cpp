/*
 * Turns JSON text into an object and reads its members as booleans, integers, text, bytes,
 * pictures, nested answers or numbered rows. Text enters through Parse, which replaces the held
 * object only on success; the text constructor turns a failure into an exception. The scalar
 * getters fetch through Lookup and convert by the type the value really has, so a number sent as
 * text still reads as a number.
 */
#include "jsonapi.h"

#include "readingbudget.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <cctype>
#include <cmath>
#include <limits>

namespace {

// The decimal whole number at the start of a text ("404" -> 404, "12 px" -> 12); 0 when the
// text does not start with one or the number is out of the 64-bit range.
qint64 leadingInteger(const QString& text)
{
    // Only ASCII digits count and no blank is skipped: "-12px" stops at end 3 and gives -12, while
    // " 5" has no digit at its start and gives 0.
    qsizetype end = 0;
    if (end < text.size() && (text[end] == QLatin1Char('-') || text[end] == QLatin1Char('+')))
        ++end;
    const qsizetype digitsStart = end;
    while (end < text.size() && text[end].isDigit() && text[end].unicode() < 128)
        ++end;
    if (end == digitsStart)
        return 0;
    bool ok = false;
    const qint64 value = text.left(end).toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

JSONApi::JSONApi(const QString& text)
{
    QString error;
    if (!Parse(text.toUtf8(), *this, &error))
        throw JSONException(error);
}

JSONApi::JSONApi(const QJsonObject& object) : object_(object) { }

bool JSONApi::Parse(const QByteArray& text, JSONApi& result, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("%1: %2 at offset %3")
                         .arg(QLatin1String(kInvalidAnswer), parseError.errorString(),
                             QString::number(parseError.offset));
        return false;
    }
    if (!document.isObject()) {
        if (error)
            *error = QLatin1String(kInvalidAnswer) + QStringLiteral(": not a JSON object");
        return false;
    }
    result.object_ = document.object();
    return true;
}

QJsonValue JSONApi::Lookup(const QString& name, const QJsonValue& defaultValue) const
{
    // A member that holds JSON null is returned as that null, not as the default; the scalar
    // getters then reach their own default branch.
    const auto found = object_.constFind(name);
    return found == object_.constEnd() ? defaultValue : *found;
}

void JSONApi::Value(const QString& name, const QJsonValue& value)
{
    object_.insert(name, value);
}

QString JSONApi::ToString() const
{
    return QString::fromUtf8(QJsonDocument(object_).toJson(QJsonDocument::Compact));
}

bool JSONApi::ValBool(const QString& name) const
{
    const QJsonValue value = Lookup(name, false);
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::String:
        // Text that starts with a nonzero integer is true as well: "1" and "2 items" are true,
        // while "0", "0.5" and "yes" are false.
        return value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || leadingInteger(value.toString()) != 0;
    default:
        return false;
    }
}

QImage JSONApi::ValImage(const QString& name) const
{
    return ReadImageFile(ValImageFile(name));
}

QByteArray JSONApi::ValImageFile(const QString& name) const
{
    const QString text = ValString(name);
    if (text.isEmpty() || text.size() % 2 != 0)
        return {};
    // fromHex skips characters that are not hexadecimal digits, so the text is checked first;
    // toLatin1 turns characters outside Latin-1 into '?', which the check refuses. "0a1F" gives
    // the two bytes 0x0a and 0x1f.
    const QByteArray hex = text.toLatin1();
    for (const char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    return QByteArray::fromHex(hex);
}

QImage JSONApi::ReadImageFile(const QByteArray& bytes)
{
    // A stored picture is what the server holds, whatever that is: read within the decoder's
    // bounds and its share of the reading budget, and stopped with the reads of its thread.
    return ReadingBudget::readFile(bytes).image;
}

qint64 JSONApi::ValInt(const QString& name) const
{
    const QJsonValue value = Lookup(name, 0);
    switch (value.type()) {
    case QJsonValue::Double: {
        // Whole numbers keep their exact 64-bit value; fractions are truncated toward zero.
        const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
        // The minimum marks "no exact integer" but is also a legal value, so the double tells the
        // two apart: 2.7 gives the marker, fails the comparison and is truncated to 2 below.
        if (exact != std::numeric_limits<qint64>::min() || value.toDouble() == double(exact))
            return exact;
        const double number = std::trunc(value.toDouble());
        // Casting a double outside the 64-bit range is undefined in C++, so such numbers read as
        // 0. The bound 2^63 is excluded and -2^63 included, as in qint64 itself.
        if (!std::isfinite(number) || number >= 9.2233720368547758e18 || number < -9.2233720368547758e18)
            return 0;
        return qint64(number);
    }
    case QJsonValue::String:
        return leadingInteger(value.toString());
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return 0;
    }
}

JSONApi JSONApi::ValJSON(const QString& name) const
{
    const auto found = object_.constFind(name);
    if (found == object_.constEnd())
        throw JSONException(QStringLiteral("The member \"%1\" is missing").arg(name));
    if (!found->isObject())
        throw JSONException(QStringLiteral("The member \"%1\" is not a JSON object").arg(name));
    // A copy: changing it leaves this answer unchanged.
    return JSONApi(found->toObject());
}

QString JSONApi::ValString(const QString& name) const
{
    const QJsonValue value = Lookup(name, QString());
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers within 64 bits print as integers, so 5.0 gives "5". Others take the
        // shortest text that reads back as the same double: 0.1 gives "0.1".
        const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
        if (whole != std::numeric_limits<qint64>::min() || number == double(whole))
            return QString::number(whole);
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

bool JSONApi::Success() const
{
    // An "error" of another type, such as null or false, counts as failure; an empty answer counts
    // as success.
    const auto found = object_.constFind(QStringLiteral("error"));
    if (found == object_.constEnd())
        return true;
    if (found->isDouble())
        return found->toDouble() == 0;
    if (found->isString())
        return found->toString() == QLatin1String("0");
    return false;
}

QList<JSONApi> JSONApi::Rows() const
{
    QList<JSONApi> rows;
    // A missing or negative count gives no rows. With count 3 and members "0" and "2", only row
    // "0" is returned, because the gap at "1" ends the loop.
    const qint64 count = ValInt(QStringLiteral("count"));
    for (qint64 index = 0; index < count; ++index) {
        const auto found = object_.constFind(QString::number(index));
        if (found == object_.constEnd() || !found->isObject())
            break;
        rows.append(JSONApi(found->toObject()));
    }
    return rows;
}
