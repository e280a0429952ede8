#pragma once

#include <QDateTimeEdit>

// A time picker: shows and edits hours and minutes ("HH:mm") as a plain field with up/down
// stepping, while holding a whole local date and time. The date part is kept as given and is
// never changed by editing the time, so any date can be held.
//
// The picker holds whole minutes: seconds and milliseconds of a value set are dropped.
// dateTimeChanged is raised by the program's changes as well as by the user's, once per change;
// the program sets values through SetSelectedDate (setDateTime, inherited, may report a passing
// value when the date changes).
class DateTimePicker : public QDateTimeEdit {
    Q_OBJECT
public:
    explicit DateTimePicker(QWidget* parent = nullptr);

    // The full local date and time held.
    QDateTime SelectedDate() const;
    void SetSelectedDate(const QDateTime& value);
};
