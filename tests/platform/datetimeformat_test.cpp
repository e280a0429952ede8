/*
 * Formats one fixed moment in several locales and date and time styles and compares the text with
 * what each locale writes. Every result in the style table passes through a helper that evens out
 * the space before AM/PM.
 */
#include "datetimeformat.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using Style = DateTimeFormat::Style;

// 14 December 2026, 17:05:09 in the tests' time zone (Europe/Paris).
QDateTime sample()
{
    // The values tell the formats apart: day 14 cannot be a month, so 12/14/26 and 14.12.26 show
    // the field order, and hour 17 shows as 5 PM or 17.
    return QDateTime(QDate(2026, 12, 14), QTime(17, 5, 9), QTimeZone("Europe/Paris"));
}

// ICU separates the time from AM/PM with a narrow no-break space.
QString normalised(QString text)
{
    return text.replace(QChar(0x202F), QLatin1Char(' '));
}

TEST(DateTimeFormatTest, StylesFollowTheLocale)
{
    struct Case {
        const char* locale;
        Style date;
        Style time;
        const char* expected;
    };
    const Case cases[] = {
        { "en_US", Style::Short, Style::None, "12/14/26" },
        { "en_US", Style::Medium, Style::None, "Dec 14, 2026" },
        { "en_US", Style::Long, Style::None, "December 14, 2026" },
        { "en_US", Style::Full, Style::None, "Monday, December 14, 2026" },
        { "en_US", Style::None, Style::Short, "5:05 PM" },
        { "en_US", Style::None, Style::Medium, "5:05:09 PM" },
        { "en_US", Style::Medium, Style::Medium, "Dec 14, 2026, 5:05:09 PM" },
        { "fr_FR", Style::Medium, Style::Medium, "14 déc. 2026, 17:05:09" },
        { "de_DE", Style::Short, Style::Short, "14.12.26, 17:05" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The expected text is read as UTF-8 because of the accent in "déc."; the locale names are
        // plain ASCII.
        EXPECT_EQ(normalised(DateTimeFormat::format(sample(), c.date, c.time, QString::fromLatin1(c.locale))),
            QString::fromUtf8(c.expected));
    }
}

// Either cause is enough for an empty result: no style for a valid moment, or an invalid moment
// with both styles.
TEST(DateTimeFormatTest, NothingToShow)
{
    EXPECT_EQ(DateTimeFormat::format(sample(), Style::None, Style::None), QString());
    EXPECT_EQ(DateTimeFormat::format(QDateTime(), Style::Medium, Style::Medium), QString());
}

} // namespace
