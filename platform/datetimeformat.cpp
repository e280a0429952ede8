#include "datetimeformat.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <tuple>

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

thread_local int zoneScopes = 0;
thread_local bool zoneKept = false;
thread_local QByteArray keptZone;
thread_local quint64 lookups = 0;
// The last local moment turned into a point in time within the scopes, by its local fields.
thread_local bool momentKept = false;
thread_local QDate keptDate;
thread_local QTime keptTime;
thread_local qint64 keptMSecs = 0;

QByteArray localZone()
{
    if (zoneScopes > 0 && zoneKept)
        return keptZone;
    ++lookups;
    QByteArray zone = QTimeZone::systemTimeZoneId();
    if (zoneScopes > 0) {
        keptZone = zone;
        zoneKept = true;
    }
    return zone;
}

// Turning a local date and time into a point in time asks the system for the zone's offset
// (which reads the zone's file again); a paint's controls all show the same moment.
qint64 sinceEpoch(const QDateTime& moment)
{
    if (zoneScopes == 0 || moment.timeSpec() != Qt::LocalTime)
        return moment.toMSecsSinceEpoch();
    const QDate date = moment.date();
    const QTime time = moment.time();
    if (!momentKept || keptDate != date || keptTime != time) {
        ++lookups;
        keptMSecs = moment.toMSecsSinceEpoch();
        keptDate = date;
        keptTime = time;
        momentKept = true;
    }
    return keptMSecs;
}

} // namespace

DateTimeFormat::OneZoneLookup::OneZoneLookup()
{
    ++zoneScopes;
}

DateTimeFormat::OneZoneLookup::~OneZoneLookup()
{
    if (--zoneScopes == 0) {
        zoneKept = false;
        keptZone.clear();
        momentKept = false;
    }
}

quint64 DateTimeFormat::zoneLookups()
{
    return lookups;
}

QString DateTimeFormat::format(const QDateTime& moment, Style date, Style time, const QString& locale)
{
    if (!moment.isValid() || (date == Style::None && time == Style::None))
        return {};
    const QString name = locale.isEmpty() ? QLocale::system().name() : locale;
    // Local time as Qt sees it, whatever ICU would guess for itself.
    const QByteArray zone = localZone();

    // Making a formatter costs far more than using one, and a canvas formats the same few styles
    // at every paint: keep one per locale, styles and zone, on each thread that formats.
    using Key = std::tuple<QString, Style, Style, QByteArray>;
    thread_local std::map<Key, std::unique_ptr<icu::DateFormat>> formatters;
    std::unique_ptr<icu::DateFormat>& formatter = formatters[Key(name, date, time, zone)];
    if (!formatter) {
        formatter.reset(icu::DateFormat::createDateTimeInstance(
            icuStyle(date), icuStyle(time), icu::Locale(name.toUtf8().constData())));
        if (!formatter)
            return moment.toLocalTime().toString(Qt::ISODate);
        if (!zone.isEmpty())
            formatter->adoptTimeZone(
                icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
    }
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(sinceEpoch(moment)), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}
