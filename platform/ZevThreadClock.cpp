/*
 * Reads a thread's CPU-time clock with clock_gettime as seconds × 10⁹ plus nanoseconds, or 0
 * without a usable clock id.
 */
#include "ZevThreadClock.h"

#include <pthread.h>

TZevThreadClock::TZevThreadClock(std::thread& thread)
{
    valid = pthread_getcpuclockid(thread.native_handle(), &id) == 0;
}

std::uint64_t TZevThreadClock::Ns() const
{
    timespec t{};
    if (!valid || clock_gettime(id, &t) != 0)
        return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}
