#pragma once

#include <chrono>
#include <functional>

// The program's end, one clock for every part that waits in it. The reads and transfers beside
// the window's thread are stopped all at once as the end begins (each part that runs them hands
// in its stop here), and only then does any part wait for its threads, within what is left of one
// deadline: the end waits for the slowest of them, not for the sum of each part's wait.
//
// A thread that has not ended by the deadline is joined all the same, never left running while the
// program's static objects go: every read sees its stop within a tenth of a second, so a wait past
// the deadline is a fault, and is said as such.
class ProgramEnd {
public:
    using Clock = std::chrono::steady_clock;

    // How long the end waits for everything it stopped, all parts together.
    static constexpr std::chrono::milliseconds kWait { 500 };

    // Runs `stop` once the end begins, or at once when it has begun. A stop must only ask (set a
    // flag, wake a wait) and return: it runs on the thread that begins the end, which then waits.
    // What registers lives as long as the program: nothing is ever taken off.
    static void whenBegun(std::function<void()> stop);

    // Begins the end, the first time only: fixes the deadline, then runs every stop handed in.
    // The application's quit calls it; so does each part's own wait at the end, for a program
    // whose application object goes without a quit.
    static void begin();
    static bool begun();

    // When the waits of the end are over; the far future before it begins.
    static Clock::time_point deadline();
    // What is left of it, in whole milliseconds (0 once passed; -1, no bound, before it begins).
    static int remainingMs();

    // A part that waited for its threads past the deadline says so (`what`: which part), once it
    // has joined them.
    static void noteLate(const char* what);
};
