// The helpers with which the property dialogs fill their fields: the weekday row from a mask, a
// time picker from a count of minutes, and the refresh-delay menu.
#include "datetimepicker.h"
#include "popupmenu.h"
#include "propertydialog.h"
#include "segmentedbutton.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

// The mask is read by position, one character per day: '1' selects, '0' clears, and another
// character leaves that day as it was. A mask of any other length than seven changes nothing, so
// the row's earlier state is part of each expectation.
TEST(FieldHelpersTest, ConditionDaySetsSegmentsFromAMaskOfSeven)
{
    struct Case {
        const char* mask;
        const char* before;
        const char* after;
    };
    // The last case mixes all three: over "0101010", the mask "1x0x1x0" sets days 0 and 4, clears
    // 2 and 6, and keeps 1, 3 and 5 selected, which gives "1101110".
    const Case cases[] = {
        { "0100001", "1111111", "0100001" }, // Monday and Saturday
        { "111111", "0101010", "0101010" }, // six characters: unchanged
        { "11111111", "0101010", "0101010" }, // eight
        { "", "0101010", "0101010" }, { "1x0x1x0", "0101010", "1101110" }, // another character keeps that day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        SegmentedButton button;
        // Sunday comes first, so a segment's index is also its place in the mask.
        for (const char* day : { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" })
            button.AddSegment(day);
        for (int i = 0; i < 7; ++i)
            button.SegmentAt(i).SetSelected(c.before[i] == '1');
        PropertyDialog::SetConditionDay(button, QString::fromLatin1(c.mask));
        QString state;
        for (int i = 0; i < 7; ++i)
            state += button.SegmentAt(i).Selected() ? '1' : '0';
        EXPECT_EQ(state, QString::fromLatin1(c.after));
    }

    // The mask has the required seven characters, so it is applied and runs past the single
    // segment.
    SegmentedButton tooFew;
    tooFew.AddSegment("Sun");
    EXPECT_THROW(PropertyDialog::SetConditionDay(tooFew, "1111111"), std::out_of_range);
}

TEST(FieldHelpersTest, ConditionTimeCountsMinutesFromNewYear2020)
{
    struct Case {
        qint64 minutes;
        QDateTime expected;
    };
    // The count carries into the date: 1439 is the last minute of 1 January, 1440 is midnight of
    // the 2nd.
    const Case cases[] = {
        { 0, QDateTime(QDate(2020, 1, 1), QTime(0, 0)) },
        { 90, QDateTime(QDate(2020, 1, 1), QTime(1, 30)) },
        { 1439, QDateTime(QDate(2020, 1, 1), QTime(23, 59)) },
        { 1440, QDateTime(QDate(2020, 1, 2), QTime(0, 0)) },
        { 480, QDateTime(QDate(2020, 1, 1), QTime(8, 0)) },
    };
    for (const Case& c : cases) {
        DateTimePicker picker;
        PropertyDialog::SetConditionTime(picker, c.minutes);
        EXPECT_EQ(picker.SelectedDate(), c.expected) << c.minutes;
    }
}

// Whatever number a record holds, the picker shows its time within the day; none ends the
// program.
TEST(FieldHelpersTest, ConditionTimeShowsAnyNumberAsItsTimeWithinTheDay)
{
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    struct Case {
        qint64 minutes;
        QTime shown;
    };
    // Times wrap modulo 1440, and a negative count runs back from midnight: -30 gives 1410, so
    // 23:30. C++'s % keeps the dividend's sign, hence the added 1440: kMin % 1440 is -1088, which
    // becomes 352, or 5:52.
    const Case cases[] = {
        { 1500, QTime(1, 0) },
        { -30, QTime(23, 30) },
        { -1, QTime(23, 59) },
        { -1440, QTime(0, 0) },
        { 150000000000000, QTime(16, 0) },
        { 150000000000059, QTime(16, 59) },
        { -150000000000001, QTime(7, 59) },
        { 1000000000000, QTime(10, 40) },
        { kMax, QTime(kMax % 1440 / 60, kMax % 1440 % 60) },
        { kMin, QTime((kMin % 1440 + 1440) / 60, (kMin % 1440 + 1440) % 60) },
        { kMin + 1, QTime((kMin % 1440 + 1441) / 60, (kMin % 1440 + 1441) % 60) },
        { kMax - 1, QTime((kMax - 1) % 1440 / 60, (kMax - 1) % 1440 % 60) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        DateTimePicker picker;
        // Start from 4:05, a time no case expects, so a call that left the picker alone would
        // fail.
        picker.SetSelectedDate(QDateTime(QDate(2001, 2, 3), QTime(4, 5)));
        EXPECT_NO_THROW(PropertyDialog::SetConditionTime(picker, c.minutes));
        // Only the time is compared; the date is left open here.
        EXPECT_EQ(picker.SelectedDate().time(), c.shown);
    }
}

TEST(FieldHelpersTest, DelayMenuRowsAndTags)
{
    PopupMenu menu;
    menu.AddRow("Keep me");
    PropertyDialog::InitDelay(menu);
    const QStringList texts = { "Keep me", "No refresh", "Every 1 minute", "Every 5 minutes",
        "Every 15 minutes", "Every 1 hour" };
    const QStringList tags = { "", "0", "1", "5", "15", "60" };
    ASSERT_EQ(menu.RowCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(menu.RowTextAt(i), texts[i]);
        EXPECT_EQ(menu.RowTagAt(i), tags[i]);
    }
    // Filling appends and never clears, so a second call adds the five rows again: 6 + 5 = 11.
    PropertyDialog::InitDelay(menu);
    EXPECT_EQ(menu.RowCount(), 11);
}
