#pragma once

// Tests and benchmarks tell a thread's own work by the same measure as the program's bounds.
#include "threadprocessortime.h"

#include <QFile>
#include <QList>

// The time the calling thread has waited for a processor while it was ready to run: what the
// other programs of a busy machine add to its time on the clock. Zero where the system does not
// tell it.
inline qint64 threadRunDelayNs()
{
    // The thread's time on a processor, its time waiting for one, and its turns, in nanoseconds.
    QFile schedule(QStringLiteral("/proc/thread-self/schedstat"));
    if (!schedule.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = schedule.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields.at(1).toLongLong() : 0;
}
