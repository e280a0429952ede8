/*
 * Answers from the stored function, or the system clock without one.
 */
#include "clock.h"

Clock Clock::stoppedAt(const QDateTime& moment)
{
    return Clock([moment] { return moment; });
}

QDateTime Clock::now() const
{
    return source_ ? source_() : QDateTime::currentDateTime();
}
