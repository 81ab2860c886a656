// The CPU time of a thread: the time it ran on a core, whatever it did there (worked, spun, yielded on an idle
// machine, or entered the system to sleep and wake). What decides whether work is worth more threads must count all
// of it; time the thread spent waiting off its core is not counted.
#pragma once

#include <cstdint>
#include <ctime>
#include <thread>

class TZevThreadClock {
public:
    // The clock of whichever thread reads it.
    TZevThreadClock() = default;
    // The clock of `thread`, read from any thread while `thread` runs.
    explicit TZevThreadClock(std::thread& thread);

    // Nanoseconds of CPU time so far; 0 when the clock cannot be read.
    std::uint64_t Ns() const;

private:
    clockid_t id = CLOCK_THREAD_CPUTIME_ID;
    bool valid = true;
};
