#pragma once

#include <QtGlobal>

#include <time.h>

// The processor time the calling thread has taken so far: what a thread's own work costs,
// whatever else the machine runs. Bounds on work that reads outside input (a picture's decode, a
// parse of release notes) are set in it, so that what a user sees does not depend on the
// machine's load; the clock is at most a far wider backstop.
inline qint64 threadProcessorNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

inline double threadProcessorMs()
{
    return double(threadProcessorNs()) / 1e6;
}
