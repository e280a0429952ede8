#pragma once

#include <time.h>

// The processor time the calling thread has taken so far, in milliseconds: what a test or a
// benchmark tells a thread's own work by, whatever else the machine is doing.
inline double threadProcessorMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}
