/*
 * Keeps one record for the whole program behind one mutex: the stops handed in, whether the end
 * has begun, and its deadline. A stop registered early waits in the list for the first begin();
 * one registered later runs at once on the registering thread. Parts that wait then read the time
 * left from the same record.
 */
#include "programend.h"

#include <QtGlobal>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct End {
    std::mutex lock;
    std::vector<std::function<void()>> stops;
    bool begun = false;
    ProgramEnd::Clock::time_point deadline = ProgramEnd::Clock::time_point::max();
};

// Never destroyed: parts wait in the end while the program's static objects go.
End& end()
{
    static End* made = new End;
    return *made;
}

} // namespace

void ProgramEnd::whenBegun(std::function<void()> stop)
{
    End& all = end();
    {
        std::lock_guard guard(all.lock);
        // Tested under the lock that begin() sets it under, so a stop is either in the list
        // begin() copies or run below, never missed or run twice.
        if (!all.begun) {
            all.stops.push_back(std::move(stop));
            return;
        }
    }
    stop();
}

void ProgramEnd::begin()
{
    End& all = end();
    std::vector<std::function<void()>> stops;
    {
        std::lock_guard guard(all.lock);
        if (all.begun)
            return;
        all.begun = true;
        all.deadline = Clock::now() + kWait;
        stops = all.stops;
    }
    // Run without the lock: a stop may start the end of what it stops, which may register.
    for (const auto& stop : stops)
        stop();
}

bool ProgramEnd::begun()
{
    End& all = end();
    std::lock_guard guard(all.lock);
    return all.begun;
}

ProgramEnd::Clock::time_point ProgramEnd::deadline()
{
    End& all = end();
    std::lock_guard guard(all.lock);
    return all.deadline;
}

int ProgramEnd::remainingMs()
{
    const Clock::time_point until = deadline();
    if (until == Clock::time_point::max())
        return -1;
    // Cut to whole milliseconds, so 0.9 ms left gives 0; a passed deadline's negative count is
    // raised to 0, or it could pass for the -1 above.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return int(std::max<long long>(0, left));
}

void ProgramEnd::noteLate(const char* what)
{
    const auto past
        = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - deadline()).count();
    qWarning("The program's end waited %lld ms past its deadline for %s", static_cast<long long>(past), what);
}
