#pragma once

#include <QDateTime>
#include <QString>

// Date and time as text in the user's locale, in the four styles of the desktop platforms
// (short, medium, long, full), which QLocale does not offer.
class DateTimeFormat {
public:
    enum class Style { None, Short, Medium, Long, Full };

    // Formats the moment in the local time zone. `locale` is a locale name such as "fr_FR";
    // empty means the user's locale. Style None leaves that half out; both None give "".
    static QString format(const QDateTime& moment, Style date, Style time, const QString& locale = {});

    // While one lives on a thread, formatting there looks the local time zone up once, at its
    // first use, and turns each local moment into a point in time once: a paint formats every
    // date/time control at one moment, and each lookup asks the system (which reads the zone's
    // file) again.
    class OneZoneLookup {
    public:
        OneZoneLookup();
        ~OneZoneLookup();
        OneZoneLookup(const OneZoneLookup&) = delete;
        OneZoneLookup& operator=(const OneZoneLookup&) = delete;
    };

    // How many times formatting on this thread has asked the system for the local time zone:
    // its name, or the offset of a local moment.
    static quint64 zoneLookups();
};
