#pragma once

#include <QDateTime>

#include <functional>
#include <utility>

// Where a reader of the current local date and time takes it from: the system clock unless it
// was made with a source of its own. Whoever owns a reader hands it its clock, so that tests and
// benchmarks can paint at a moment of their choosing.
class Clock {
public:
    using Source = std::function<QDateTime()>;

    // The system clock.
    Clock() = default;
    // A clock that reads `source`; an empty source is the system clock.
    explicit Clock(Source source) : source_(std::move(source)) { }
    // A clock that always reads `moment`.
    static Clock stoppedAt(const QDateTime& moment);

    QDateTime now() const;

private:
    Source source_;
};
