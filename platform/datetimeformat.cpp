#include "datetimeformat.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

icu::DateFormat::EStyle icuStyle(DateTimeFormat::Style style)
{
    switch (style) {
    case DateTimeFormat::Style::Short:
        return icu::DateFormat::kShort;
    case DateTimeFormat::Style::Medium:
        return icu::DateFormat::kMedium;
    case DateTimeFormat::Style::Long:
        return icu::DateFormat::kLong;
    case DateTimeFormat::Style::Full:
        return icu::DateFormat::kFull;
    case DateTimeFormat::Style::None:
        break;
    }
    return icu::DateFormat::kNone;
}

} // namespace

QString DateTimeFormat::format(const QDateTime& moment, Style date, Style time, const QString& locale)
{
    if (!moment.isValid() || (date == Style::None && time == Style::None))
        return {};
    const QString name = locale.isEmpty() ? QLocale::system().name() : locale;
    const icu::Locale icuLocale(name.toUtf8().constData());
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), icuLocale));
    if (!formatter)
        return moment.toLocalTime().toString(Qt::ISODate);
    // Local time as Qt sees it, whatever ICU would guess for itself.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (!zone.isEmpty())
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(moment.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}
