#pragma once

#include <atomic>
#include <chrono>

// What bounds the requests (HttpClient::send) made on the current thread while a scope lives: a
// cancel flag that stops the transfer within 25 ms, for a request without a flag of
// its own, and a deadline after which every request fails (a forecast's request and its
// icons share it). A worker that runs a model fetch for a window sets them, so that closing the
// window or a dialog's own deadline ends the request without waiting for the transfer's own
// bound.
// Scopes nest; the inner one holds until it ends. A thread without a scope fetches as before.
class ScopedFetchBounds {
public:
    // `cancel` may be null; `totalTimeoutMs` 0 keeps the requests' own bounds, else the scope's
    // fetches must all end within that many milliseconds from now.
    ScopedFetchBounds(const std::atomic<bool>* cancel, int totalTimeoutMs);
    ~ScopedFetchBounds();
    ScopedFetchBounds(const ScopedFetchBounds&) = delete;
    ScopedFetchBounds& operator=(const ScopedFetchBounds&) = delete;

    // The bounds in force on this thread: the cancel flag (null outside any scope) and the time
    // left before the deadline (0 without one; at least 1 once it has passed, so the next fetch
    // fails at once).
    static const std::atomic<bool>* cancelFlag();
    static int remainingMs();

private:
    const std::atomic<bool>* previousCancel_;
    std::chrono::steady_clock::time_point previousDeadline_;
};
