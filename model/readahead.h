#pragma once

// Asks the processor for memory that a pass over many records reads soon. The records of a
// project lie apart in memory, and a pass over thousands of them would otherwise wait on each in
// turn; what is asked for early arrives while the records before it are worked on.
template <typename... Parts> inline void readAhead(const Parts*... parts)
{
#if defined(__GNUC__)
    (__builtin_prefetch(parts), ...);
#else
    ((void)parts, ...);
#endif
}

// How many records ahead of the one it works on a pass asks for.
constexpr long long kReadAheadRecords = 12;
