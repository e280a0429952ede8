#include "datetimepicker.h"

#include <QSignalBlocker>

DateTimePicker::DateTimePicker(QWidget* parent) : QDateTimeEdit(parent)
{
    setTimeSpec(Qt::LocalTime);
    setCalendarPopup(false);
    setDisplayFormat(QStringLiteral("HH:mm"));
}

QDateTime DateTimePicker::SelectedDate() const
{
    return dateTime();
}

void DateTimePicker::SetSelectedDate(const QDateTime& value)
{
    // An invalid value (among them a local time that a daylight-saving change skips) holds
    // nothing: the picker keeps what it has.
    if (!value.isValid())
        return;
    QDateTime wanted = value.toLocalTime();
    wanted = wanted.addMSecs(-(wanted.time().second() * 1000 + wanted.time().msec()));

    const QDateTime before = dateTime();
    {
        // Only the time is edited, so the allowed dates are the new value's date alone (the
        // edit narrows them so itself for a format without date sections, but only as it sets
        // the value). Narrowing moves the old value into that day and would report it; such a
        // value is never meant to be held, so the changes are reported once, below, from the
        // values before and after.
        const QSignalBlocker blocker(this);
        setDateRange(wanted.date(), wanted.date());
        setDateTime(wanted);
    }
    const QDateTime after = dateTime();
    if (after == before)
        return;
    emit dateTimeChanged(after);
    if (after.date() != before.date())
        emit dateChanged(after.date());
    if (after.time() != before.time())
        emit timeChanged(after.time());
}
