/*
 * Checks Clock's readings against the system time when it has no source, and otherwise against a
 * counting source or a fixed moment.
 */
#include "clock.h"

#include <gtest/gtest.h>

namespace {

QDateTime moment()
{
    return QDateTime(QDate(2026, 12, 14), QTime(17, 5, 9), Qt::LocalTime);
}

} // namespace

TEST(ClockTest, WithoutASourceItReadsTheSystemClock)
{
    for (const Clock& clock : { Clock(), Clock(Clock::Source()) }) {
        // The reading must fall between two direct ones, since its exact value can't be predicted.
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime read = clock.now();
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_LE(before, read);
        EXPECT_LE(read, after);
        EXPECT_EQ(read.timeSpec(), Qt::LocalTime) << "local time, as the screen shows it";
    }
}

TEST(ClockTest, ASourceIsReadAtEveryReadingAndCopiesReadTheSameOne)
{
    int readings = 0;
    const Clock clock([&readings] { return moment().addSecs(++readings); });
    EXPECT_EQ(clock.now(), moment().addSecs(1));
    EXPECT_EQ(clock.now(), moment().addSecs(2));
    // The lambda captures the counter by reference, so the copy carries on at 3 instead of
    // restarting at 1.
    const Clock copy = clock;
    EXPECT_EQ(copy.now(), moment().addSecs(3));
    EXPECT_EQ(readings, 3);

    const Clock stopped = Clock::stoppedAt(moment());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stopped.now(), moment());
}
