/*
 * Checks and converts text that holds numbers or e-mail addresses, and shifts date-times by hours
 * or minutes. One scanner, readNumber, decides what counts as numeric for IsNumeric, val and
 * valInt64, so the three agree. AddHours and AddMinutes pass their count and unit length to
 * addSeconds, which does the checks and raises the exceptions.
 */
#include "marloxapi.h"

#include "runtimeexception.h"

#include <QRegularExpression>

#include <limits>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads a numeric text (see IsNumeric); gives false when it is not one, and otherwise its
// whole-number part in wholePart.
bool readNumber(const QString& text, qint64& wholePart)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+'))) {
        negative = text[at] == QLatin1Char('-');
        ++at;
    }
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    qint64 value = 0;
    const qsizetype digitsStart = at;
    for (; at < text.size() && isAsciiDigit(text[at]); ++at) {
        const int digit = text[at].unicode() - '0';
        // Tests for overflow before it happens. From -922337203685477580 a further 8 gives exactly
        // the minimum, while 9 makes the limit -922337203685477579, which the value is below, so
        // the text is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return false;
        value = value * 10 - digit;
    }
    if (at == digitsStart)
        return false;
    if (!negative) {
        // The minimum has no positive counterpart: "9223372036854775808" is refused, although it
        // passes with a "-" before it.
        if (value == std::numeric_limits<qint64>::min())
            return false;
        value = -value;
    }
    if (at < text.size() && text[at] == QLatin1Char('.')) {
        const qsizetype fractionStart = ++at;
        while (at < text.size() && isAsciiDigit(text[at]))
            ++at;
        if (at == fractionStart)
            return false;
    }
    if (at != text.size())
        return false;
    wholePart = value;
    return true;
}

QDateTime addSeconds(const QDateTime& dateTime, qint64 count, qint64 secondsEach, const char* operation)
{
    if (!dateTime.isValid())
        throw NilObjectException(QStringLiteral("MarloxApi.%1: no date-time").arg(QLatin1String(operation)));
    qint64 seconds = 0;
    QDateTime result;
    // On overflow the result stays the invalid default, so a product too large and a date out of
    // range raise the same exception.
    if (!qMulOverflow(count, secondsEach, &seconds))
        result = dateTime.addSecs(seconds);
    if (!result.isValid())
        throw InvalidArgumentException(QStringLiteral("MarloxApi.%1: %2 is too far from the date-time")
                                           .arg(QLatin1String(operation))
                                           .arg(count));
    return result;
}

} // namespace

namespace MarloxApi {

bool IsEmail(const QString& text)
{
    // Matching without regard to case can pair ASCII letters with other characters, such as the
    // Kelvin sign with "k".
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    static const QRegularExpression email(
        QString::fromLatin1(EmailPattern), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = email.match(text);
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == text.size();
}

bool IsNumeric(const QString& text)
{
    qint64 wholePart = 0;
    return readNumber(text, wholePart);
}

double val(const QString& text)
{
    if (!IsNumeric(text))
        return 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0;
}

qint64 valInt64(const QString& text)
{
    qint64 wholePart = 0;
    return readNumber(text, wholePart) ? wholePart : 0;
}

QDateTime AddHours(const QDateTime& dateTime, qint64 hours)
{
    return addSeconds(dateTime, hours, 3600, "AddHours");
}

QDateTime AddMinutes(const QDateTime& dateTime, qint64 minutes)
{
    return addSeconds(dateTime, minutes, 60, "AddMinutes");
}

} // namespace MarloxApi
