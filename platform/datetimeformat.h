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
};
