/*
 * Holds the current scope's cancel flag and deadline in thread-local variables. Each scope saves
 * what it replaces and restores it, so scopes must end in reverse order on their own thread.
 */
#include "fetchbounds.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

thread_local const std::atomic<bool>* currentCancel = nullptr;
// The epoch stands for "no deadline".
thread_local Clock::time_point currentDeadline {};

} // namespace

ScopedFetchBounds::ScopedFetchBounds(const std::atomic<bool>* cancel, int totalTimeoutMs)
    : previousCancel_(currentCancel), previousDeadline_(currentDeadline)
{
    currentCancel = cancel;
    currentDeadline = totalTimeoutMs > 0 ? Clock::now() + std::chrono::milliseconds(totalTimeoutMs) : Clock::time_point {};
}

ScopedFetchBounds::~ScopedFetchBounds()
{
    currentCancel = previousCancel_;
    currentDeadline = previousDeadline_;
}

const std::atomic<bool>* ScopedFetchBounds::cancelFlag() { return currentCancel; }

int ScopedFetchBounds::remainingMs()
{
    if (currentDeadline == Clock::time_point {})
        return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(currentDeadline - Clock::now()).count();
    // With 0.4 ms left the cast gives 0, which would read as no deadline, so 1 is returned; the
    // one-day ceiling keeps the result within int.
    return int(std::clamp<long long>(left, 1, 24LL * 3600 * 1000));
}
