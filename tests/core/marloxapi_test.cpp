/*
 * Checks the helper functions of MarloxApi one at a time, chiefly with tables of inputs and
 * expected results. The text helpers for e-mail addresses and numbers are fed edge cases as UTF-8,
 * and numeric texts go through the check and both conversions together, so the three cannot drift
 * apart. The date helpers are checked for carrying, keeping the time zone and raising on results
 * out of reach. The row helpers are checked on real widgets, where the tag has to land on the row
 * the same call added.
 */
#include "marloxapi.h"
#include "marloxapirows.h"

#include "listbox.h"
#include "popupmenu.h"
#include "runtimeexception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// Pins the pattern by its length and its number of backslashes, both counted in the run-time text
// after C++ has resolved its escapes. Changing the pattern's length means changing this test too.
TEST(IsEmail, ThePatternIsTheFixedOneOf135Characters)
{
    EXPECT_EQ(std::strlen(MarloxApi::EmailPattern), 135u);
    EXPECT_EQ(QString::fromLatin1(MarloxApi::EmailPattern).count(QLatin1Char('\\')), 2);
}

TEST(IsEmail, AcceptsAndRejectsAsTheSyntaxSays)
{
    struct Case {
        const char* text; // UTF-8
        bool accepted;
    };
    const Case cases[] = {
        { "", false }, { "john.doe@example.com", true }, { "JOHN.DOE@EXAMPLE.COM", true },
        { "John.Doe@Example.Com", true }, { "a@b.c", true },
        { "user@localhost", false }, // a single domain label
        { "user@example", false }, { "user@10.0.0.1", true }, // the last label all digits
        { "user@example.123", true }, { "john..doe@example.com", false }, { ".john@example.com", false },
        { "john.@example.com", false }, { "john@example.com.", false }, { "john@-example.com", false },
        { "john@example-.com", false }, { "john@exa-mple.com", true }, { "john@example.-com", false },
        { "john@example.com-", false }, { "john@ex_ample.com", false }, { "john@doe@example.com", false },
        { "john doe@example.com", false }, { " john@example.com", false }, { "john@example.com ", false },
        { "john@exam ple.com", false }, { "jöhn@example.com", false }, { "john@exämple.com", false },
        { "john+tag@example.com", true }, { "o'brien@example.com", true }, { "back`quote@example.com", true },
        { "!#$%&'*+/=?^_`{|}~-@example.com", true }, { "a.b.c@d.e.f", true }, { "john@example..com", false },
        { "@example.com", false }, { "john@", false }, { "john@example.com\n", false }, // a final line break
        { "john@example.com\r\n", false }, { "\njohn@example.com", false }, // a line before it
        { "junk\njohn@example.com", false }, { "john@example.com\njunk", false },
        { "john@\u212Aexample.com", false }, // the Kelvin sign, which folds to "k"
        { "john@examp\u0130e.com", false }, { "\u017Fam@example.com", false }, // long s, which folds to "s"
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarloxApi::IsEmail(QString::fromUtf8(c.text)), c.accepted) << '"' << c.text << '"';
}

TEST(IsNumeric, AcceptsSignedDecimalsAndNothingElse)
{
    // For a text that is not numeric, both conversions are expected to give 0 rather than raise.
    struct Case {
        const char* text;
        bool numeric;
        qint64 whole;
        double value;
    };
    // The whole part is cut towards zero, so "-1.9" gives -1 and not -2. The range is judged by
    // the whole part alone: "9223372036854775807.9" passes, while "9223372036854775808" is one too
    // many and makes even the floating-point value 0. Digits are needed on both sides of a point.
    const Case cases[] = {
        { "0", true, 0, 0 }, { "12", true, 12, 12 }, { "007", true, 7, 7 }, { "-3", true, -3, -3 },
        { "+4", true, 4, 4 }, { "1.5", true, 1, 1.5 }, { "-1.9", true, -1, -1.9 }, { "-0.5", true, 0, -0.5 },
        { "+0.25", true, 0, 0.25 },
        { "9223372036854775807", true, std::numeric_limits<qint64>::max(), 9223372036854775807.0 },
        { "-9223372036854775808", true, std::numeric_limits<qint64>::min(), -9223372036854775808.0 },
        { "9223372036854775807.9", true, std::numeric_limits<qint64>::max(), 9223372036854775807.9 },
        { "9223372036854775808", false, 0, 0 }, { "-9223372036854775809", false, 0, 0 },
        { "99999999999999999999999", false, 0, 0 }, { "", false, 0, 0 }, { "-", false, 0, 0 },
        { "+", false, 0, 0 }, { ".", false, 0, 0 }, { "abc", false, 0, 0 }, { ".5", false, 0, 0 },
        { "5.", false, 0, 0 }, { "1.2.3", false, 0, 0 }, { "1,5", false, 0, 0 }, { "1e3", false, 0, 0 },
        { " 1", false, 0, 0 }, { "1 ", false, 0, 0 }, { "--1", false, 0, 0 }, { "+-1", false, 0, 0 },
        { "12px", false, 0, 0 }, { "0x1F", false, 0, 0 },
        { "\xd9\xa3", false, 0, 0 }, // ARABIC-INDIC DIGIT THREE
        { "\xef\xbc\x91", false, 0, 0 }, // FULLWIDTH DIGIT ONE
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(MarloxApi::IsNumeric(text), c.numeric) << '"' << c.text << '"';
        EXPECT_EQ(MarloxApi::valInt64(text), c.whole) << '"' << c.text << '"';
        // Near the 64-bit limits a double cannot hold every integer, so 9223372036854775807.0 and
        // 9223372036854775807.9 are the same double here.
        EXPECT_DOUBLE_EQ(MarloxApi::val(text), c.value) << '"' << c.text << '"';
    }
}

TEST(AddHoursAndMinutes, CarryIntoTheDateAndLeaveTheGivenValueAlone)
{
    // 23:00 plus 90 minutes is 00:30 on the next day. The given value is compared again afterwards
    // to show that the result is a new one.
    const QDateTime eleven(QDate(2024, 3, 10), QTime(23, 0));
    const QDateTime later = MarloxApi::AddMinutes(eleven, 90);
    EXPECT_EQ(later, QDateTime(QDate(2024, 3, 11), QTime(0, 30)));
    EXPECT_EQ(eleven, QDateTime(QDate(2024, 3, 10), QTime(23, 0)));

    // One hour back from 00:30 on 1 January crosses the day, the month and the year at once.
    const QDateTime halfPast(QDate(2024, 1, 1), QTime(0, 30));
    EXPECT_EQ(MarloxApi::AddHours(halfPast, -1), QDateTime(QDate(2023, 12, 31), QTime(23, 30)));
    EXPECT_EQ(halfPast, QDateTime(QDate(2024, 1, 1), QTime(0, 30)));

    EXPECT_EQ(MarloxApi::AddHours(halfPast, 0), halfPast);
    EXPECT_EQ(MarloxApi::AddHours(halfPast, 48), QDateTime(QDate(2024, 1, 3), QTime(0, 30)));
    EXPECT_EQ(MarloxApi::AddMinutes(halfPast, -31), QDateTime(QDate(2023, 12, 31), QTime(23, 59)));
    EXPECT_EQ(MarloxApi::AddMinutes(halfPast, 1), QDateTime(QDate(2024, 1, 1), QTime(0, 31)));
}

TEST(AddHoursAndMinutes, KeepTheTimeZoneOfTheGivenValue)
{
    const QDateTime utc(QDate(2024, 6, 1), QTime(22, 15), Qt::UTC);
    const QDateTime result = MarloxApi::AddHours(utc, 3);
    // Comparing two QDateTime values compares moments, so a local time for the same moment would
    // pass the next check. The time zone therefore needs a check of its own.
    EXPECT_EQ(result.timeSpec(), Qt::UTC);
    EXPECT_EQ(result, QDateTime(QDate(2024, 6, 2), QTime(1, 15), Qt::UTC));
}

TEST(AddHoursAndMinutes, NoDateTimeOrAnUnreachableResultRaises)
{
    EXPECT_THROW(MarloxApi::AddHours(QDateTime(), 1), NilObjectException);
    EXPECT_THROW(MarloxApi::AddMinutes(QDateTime(), 1), NilObjectException);
    const QDateTime now(QDate(2024, 1, 1), QTime(12, 0));
    // The first two counts overflow once turned into seconds. The third as hours and the fourth as
    // minutes still fit as seconds, but overflow as milliseconds.
    const qint64 counts[] = { std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(),
        std::numeric_limits<qint64>::max() / 3600, std::numeric_limits<qint64>::min() / 60 };
    for (const qint64 count : counts) {
        EXPECT_THROW(MarloxApi::AddHours(now, count), InvalidArgumentException) << count;
        EXPECT_THROW(MarloxApi::AddMinutes(now, count), InvalidArgumentException) << count;
    }
}

TEST(AddRowTag, TagsTheRowJustAddedToAListBox)
{
    Listbox list;
    list.SetColumnCount(2);
    // The cells may come as a list or as separate texts, and each form has to add exactly one row.
    MarloxApi::AddRowTag(&list, "10", { "first", "label" });
    MarloxApi::AddRowTag(&list, "11", QStringList { "second", "picturefile" });
    MarloxApi::AddRowTag(&list, "12", "third");
    ASSERT_EQ(list.RowCount(), 3);
    MarloxApi::AddRowTag(&list, "13", "fourth", QStringLiteral("jsondata"));
    ASSERT_EQ(list.RowCount(), 4);
    EXPECT_EQ(list.RowTagAt(3), "13");
    EXPECT_EQ(list.CellTextAt(3, 0), "fourth");
    EXPECT_EQ(list.CellTextAt(3, 1), "jsondata");
    // The earlier rows are read again after the last call, since a tag set on a wrong index would
    // overwrite one of theirs.
    EXPECT_EQ(list.RowTagAt(0), "10");
    EXPECT_EQ(list.RowTagAt(1), "11");
    EXPECT_EQ(list.RowTagAt(2), "12");
    EXPECT_EQ(list.CellTextAt(2, 0), "third");
}

TEST(AddRowTag, TagsTheRowJustAddedToAPopupMenuAndSelectsNothing)
{
    PopupMenu menu;
    MarloxApi::AddRowTag(&menu, "0", "No refresh");
    MarloxApi::AddRowTag(&menu, "1", "Every 1 minute");
    MarloxApi::AddRowTag(&menu, "5", "Every 5 minutes");
    MarloxApi::AddRowTag(&menu, "15", "Every 15 minutes");
    ASSERT_EQ(menu.RowCount(), 4);
    EXPECT_EQ(menu.RowTagAt(3), "15");
    EXPECT_EQ(menu.RowTextAt(3), "Every 15 minutes");
    EXPECT_EQ(menu.RowTagAt(0), "0");
    EXPECT_EQ(menu.RowTagAt(1), "1");
    EXPECT_EQ(menu.RowTagAt(2), "5");
    // -1 means that no row is selected; adding the first row must not select it.
    EXPECT_EQ(menu.SelectedRowIndex(), -1);
}

TEST(AddRowTag, NoListBoxOrPopupMenuRaisesNilObject)
{
    EXPECT_THROW(MarloxApi::AddRowTag(static_cast<Listbox*>(nullptr), "1", QStringList { "a", "b" }),
        NilObjectException);
    // The cast picks the overload: a bare nullptr would fit the list box and the popup menu alike.
    EXPECT_THROW(MarloxApi::AddRowTag(static_cast<Listbox*>(nullptr), "1", "a"), NilObjectException);
    EXPECT_THROW(MarloxApi::AddRowTag(static_cast<PopupMenu*>(nullptr), "1", "a"), NilObjectException);
}

} // namespace
