#pragma once

#include <QDateTime>

#include <functional>

// Where the screen model reads the current local date and time. Tests and benchmarks replace the
// source to paint at a moment of their choosing.
class Clock {
public:
    using Source = std::function<QDateTime()>;

    static QDateTime Now();
    // An empty source goes back to the system clock.
    static void setSource(Source source);
};

// Sets the clock's source for a scope and restores the system clock afterwards.
class ScopedClock {
public:
    explicit ScopedClock(Clock::Source source) { Clock::setSource(std::move(source)); }
    explicit ScopedClock(const QDateTime& fixed) : ScopedClock([fixed] { return fixed; }) { }
    ~ScopedClock() { Clock::setSource({}); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};
