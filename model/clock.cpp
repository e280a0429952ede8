#include "clock.h"

namespace {
Clock::Source& source()
{
    static Clock::Source current;
    return current;
}
} // namespace

QDateTime Clock::Now()
{
    const Source& current = source();
    return current ? current() : QDateTime::currentDateTime();
}

void Clock::setSource(Source newSource)
{
    source() = std::move(newSource);
}
