#pragma once

#include <QtGlobal>

#include <pthread.h>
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

// The processor time another thread of this process has taken so far, or 0 when it cannot be
// asked (a thread that has ended has no clock any more).
inline qint64 threadProcessorNsOf(pthread_t thread)
{
    clockid_t clock {};
    timespec spent {};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &spent) != 0)
        return 0;
    return qint64(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec;
}

inline double threadProcessorMs()
{
    return double(threadProcessorNs()) / 1e6;
}
