#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Small stateless helpers shared by the windows and objects of the program, on text, numbers and
// dates; those on list controls are in marloxapirows.h.
namespace MarloxApi {

// The e-mail syntax, as a regular expression matched without regard to letter case.
inline constexpr char EmailPattern[]
    = R"re(^[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*@(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$)re";

// True when the whole text is an address of EmailPattern: nothing before or after it (no
// blank, no line break) and only ASCII characters.
bool IsEmail(const QString& text);

// The numeric notation of entry fields: an optional "-" or "+", one or more decimal digits, and
// optionally one "." followed by one or more digits; nothing else, no blanks, no exponent
// ("12", "-3", "+0.5", "007"; not "", ".5", "5.", "1e3", " 1", "1,5"). The whole-number part
// must lie in the signed 64-bit range, otherwise the text is not numeric.
bool IsNumeric(const QString& text);
// The number that a numeric text shows; 0 for a text that is not numeric.
double val(const QString& text);
// The whole-number part of a numeric text, truncated toward zero ("-1.9" gives -1); 0 for a text
// that is not numeric.
qint64 valInt64(const QString& text);

// A new date-time: the given one plus that many hours or minutes, in its own time zone; a
// negative count goes back. NilObjectException for an invalid date-time; InvalidArgumentException
// when the result would fall outside the dates that can be held.
QDateTime AddHours(const QDateTime& dateTime, qint64 hours);
QDateTime AddMinutes(const QDateTime& dateTime, qint64 minutes);

} // namespace MarloxApi
