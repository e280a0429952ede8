/*
 * Checks a time field that shows only hours and minutes yet holds a full local date and time.
 * Values go in through SetSelectedDate and are read back through SelectedDate, the displayed text
 * and the change signals of QDateTimeEdit. Plain tests set values from the program on a picker
 * that is never shown; the fixture shows and focuses one for the tests that send keys. The date
 * must survive every edit, since the user cannot see it.
 */
#include "datetimepicker.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QDateTime local(int year, int month, int day, int hour, int minute, int second = 0, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::LocalTime);
}

// A picker shown and focused, so that keys reach it as they would from a user.
class ShownPicker : public ::testing::Test {
protected:
    // The window has to be active before the focus is checked, as hasFocus is true only in the
    // active window. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        picker.resize(100, 22);
        picker.show();
        picker.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
        picker.setFocus();
        ASSERT_TRUE(picker.hasFocus());
    }

    DateTimePicker picker;
};

TEST(DateTimePicker, ShowsHoursAndMinutesOnlyAsAPlainField)
{
    DateTimePicker picker;
    EXPECT_EQ(picker.displayFormat(), "HH:mm");
    EXPECT_FALSE(picker.calendarPopup());
    EXPECT_EQ(picker.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(picker.sectionCount(), 2);
    EXPECT_EQ(picker.displayedSections(), QDateTimeEdit::HourSection | QDateTimeEdit::MinuteSection);
}

TEST(DateTimePicker, HoldsTheWholeDateAndTimeItIsGiven)
{
    struct Case {
        QDateTime value;
        const char* text;
    };
    const Case cases[] = {
        { local(2020, 1, 1, 0, 0), "00:00" },
        { local(2020, 1, 1, 1, 30), "01:30" },
        { local(2020, 1, 1, 23, 59), "23:59" },
        { local(2020, 1, 2, 0, 0), "00:00" }, // a day's worth of minutes runs into the next date
        { local(2020, 1, 1, 12, 5), "12:05" }, // back to the first date after another
        { local(1900, 6, 15, 7, 45), "07:45" },
        { local(1700, 3, 1, 6, 10), "06:10" }, // before the edit's default earliest date
        { local(2150, 12, 31, 18, 0), "18:00" },
    };
    // One picker takes all the cases in order, so each value must replace the date left by the one
    // before: 12:05 on 1 January follows midnight on 2 January.
    DateTimePicker picker;
    for (const Case& c : cases) {
        picker.SetSelectedDate(c.value);
        const QDateTime held = picker.SelectedDate();
        EXPECT_EQ(held, c.value) << c.value.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(held.date(), c.value.date()) << c.value.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(held.time().second(), 0);
        EXPECT_EQ(held.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(picker.text(), c.text);
    }
}

TEST(DateTimePicker, DropsSecondsAndTakesOtherZonesAsLocalTime)
{
    DateTimePicker picker;
    // Seconds are cut off, not rounded: 10:15:42.500 becomes 10:15, where rounding would give
    // 10:16.
    picker.SetSelectedDate(local(2020, 1, 1, 10, 15, 42, 500));
    EXPECT_EQ(picker.SelectedDate(), local(2020, 1, 1, 10, 15));
    EXPECT_EQ(picker.text(), "10:15");

    const QDateTime utc(QDate(2020, 1, 1), QTime(23, 30), Qt::UTC);
    picker.SetSelectedDate(utc);
    // QDateTime equality compares moments whatever their time specs, so the spec is checked
    // separately.
    EXPECT_EQ(picker.SelectedDate(), utc) << "the same moment";
    EXPECT_EQ(picker.SelectedDate().timeSpec(), Qt::LocalTime);
    // The expected date is computed, because it depends on the machine's zone: 23:30 UTC is
    // already 00:30 on 2 January one hour further east.
    EXPECT_EQ(picker.SelectedDate().date(), utc.toLocalTime().date());
}

TEST(DateTimePicker, AnInvalidValueKeepsTheHeldOne)
{
    DateTimePicker picker;
    picker.SetSelectedDate(local(2020, 1, 2, 8, 0));
    // Created after the first value is set, so that it counts only what the invalid value causes.
    QSignalSpy changed(&picker, &QDateTimeEdit::dateTimeChanged);
    picker.SetSelectedDate(QDateTime());
    EXPECT_EQ(picker.SelectedDate(), local(2020, 1, 2, 8, 0));
    EXPECT_EQ(changed.size(), 0);
}

TEST(DateTimePicker, ProgramChangesAreReportedOnceWithTheNewValue)
{
    DateTimePicker picker;
    picker.SetSelectedDate(local(2020, 1, 1, 8, 30));
    QSignalSpy changed(&picker, &QDateTimeEdit::dateTimeChanged);
    QSignalSpy dateChanged(&picker, &QDateTimeEdit::dateChanged);
    QSignalSpy timeChanged(&picker, &QDateTimeEdit::timeChanged);

    // Moving to another date passes no value on the way that the program did not set.
    picker.SetSelectedDate(local(2020, 1, 2, 0, 0));
    // Setting the date and the time in two steps would report 2 January 08:30 on the way and make
    // this 2. ASSERT stops the test here, before at(0) reads an entry that may not exist.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toDateTime(), local(2020, 1, 2, 0, 0));
    ASSERT_EQ(dateChanged.size(), 1);
    EXPECT_EQ(dateChanged.at(0).at(0).toDate(), QDate(2020, 1, 2));
    ASSERT_EQ(timeChanged.size(), 1);
    EXPECT_EQ(timeChanged.at(0).at(0).toTime(), QTime(0, 0));

    // Cut to the minute, 00:00:30 equals the held 00:00, so no signal is due.
    picker.SetSelectedDate(local(2020, 1, 2, 0, 0, 30)); // the same minute: no change
    EXPECT_EQ(changed.size(), 1);

    picker.SetSelectedDate(local(2020, 1, 2, 17, 45));
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(1).at(0).toDateTime(), local(2020, 1, 2, 17, 45));
    EXPECT_EQ(dateChanged.size(), 1) << "same date";
    EXPECT_EQ(timeChanged.size(), 2);
}

// Each case sets a start value, picks a section and sends one arrow key. Hour 23 does not wrap to
// 0 on Key_Up, nor 0 to 23 on Key_Down; at these ends both value and text stay as they were.
TEST_F(ShownPicker, ArrowKeysStepTheCurrentSectionAndKeepTheDate)
{
    struct Case {
        QDateTime start;
        QDateTimeEdit::Section section;
        Qt::Key key;
        QDateTime expected;
    };
    const Case cases[] = {
        { local(2020, 1, 2, 1, 30), QDateTimeEdit::HourSection, Qt::Key_Up, local(2020, 1, 2, 2, 30) },
        { local(2020, 1, 1, 1, 30), QDateTimeEdit::MinuteSection, Qt::Key_Down, local(2020, 1, 1, 1, 29) },
        // At the ends of the day the time stops: the date is never stepped into another.
        { local(2020, 1, 1, 23, 15), QDateTimeEdit::HourSection, Qt::Key_Up, local(2020, 1, 1, 23, 15) },
        { local(2020, 1, 2, 0, 0), QDateTimeEdit::HourSection, Qt::Key_Down, local(2020, 1, 2, 0, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toString(Qt::ISODate).toStdString());
        picker.SetSelectedDate(c.start);
        picker.setCurrentSection(c.section);
        // Created after the start value is set, so only the key's own change is counted: one
        // signal for a step, none when the time stops at an end.
        QSignalSpy changed(&picker, &QDateTimeEdit::dateTimeChanged);
        QTest::keyClick(&picker, c.key);
        EXPECT_EQ(picker.SelectedDate(), c.expected);
        EXPECT_EQ(picker.text(), c.expected.toString("HH:mm"));
        EXPECT_EQ(changed.size(), c.expected == c.start ? 0 : 1);
    }
}

TEST_F(ShownPicker, TypedDigitsReplaceTheSelectedSection)
{
    picker.SetSelectedDate(local(2020, 1, 2, 10, 15));
    // Selecting the section makes the typed digits replace its text instead of being inserted
    // beside it.
    picker.setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(&picker, "07");
    // No Enter or loss of focus is needed first: by default the edit updates its value while keys
    // are typed. Minutes and date are untouched by the hour.
    EXPECT_EQ(picker.SelectedDate(), local(2020, 1, 2, 7, 15));
    picker.setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(&picker, "45");
    EXPECT_EQ(picker.SelectedDate(), local(2020, 1, 2, 7, 45));
    EXPECT_EQ(picker.text(), "07:45");
}

} // namespace
