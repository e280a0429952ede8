#pragma once

#include <QByteArray>
#include <QFile>

// The process's memory as Linux tells it in /proc/self/status, for the benchmarks that measure
// what a step adds to the process.

// A figure of /proc/self/status in kB: "VmRSS:" (what the process holds now) or "VmHWM:" (the
// most it held since the peak was last reset).
inline qint64 statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The same in MB.
inline double statusMegabytes(const char* field)
{
    return double(statusKilobytes(field)) / 1024.0;
}

// Linux sets the process's peak back to what it holds now when "5" is written here.
inline void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}
