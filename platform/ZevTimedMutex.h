// A recursive mutex whose lock can give up after a while, for a resource that threads hand over to each other (the
// OpenGL context and its X connection).
//
// std::recursive_timed_mutex waits through pthread_mutex_clocklock, which the thread checker of Debian 12's
// compilers does not intercept: it never sees such a lock taken, and reports the unlock that follows as an unlock of
// an unlocked mutex (and misses the order the lock gives). This one waits on a condition variable, which the checker
// sees, and announces the lock itself to the checker, so that its lock-order checks still cover it. Without the
// checker the announcements compile to nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class TZevTimedRecursiveMutex {
public:
    TZevTimedRecursiveMutex();
    ~TZevTimedRecursiveMutex();
    TZevTimedRecursiveMutex(const TZevTimedRecursiveMutex&) = delete;
    TZevTimedRecursiveMutex& operator=(const TZevTimedRecursiveMutex&) = delete;

    // Waits as long as it takes; the holder may lock again (each lock takes its own unlock).
    void lock();
    // Takes the lock only when it is free or held by the calling thread.
    bool try_lock();
    // Waits for the lock at most `wait` (on the monotonic clock); false when it stayed held by another thread.
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait)
    {
        return TryLockUntil(std::chrono::steady_clock::now() +
                            std::chrono::ceil<std::chrono::steady_clock::duration>(wait));
    }
    bool try_lock_until(std::chrono::steady_clock::time_point deadline) { return TryLockUntil(deadline); }
    // Gives up one level of the calling thread's hold; the last one frees the lock for a waiting thread.
    void unlock();

private:
    bool TryLockUntil(std::chrono::steady_clock::time_point deadline);
    // Under Guard: takes the lock, or another level of it, when the calling thread can.
    bool Take(std::thread::id self);

    std::mutex Guard;
    std::condition_variable Freed;
    std::thread::id Owner;   // the holder, while Depth > 0
    std::uint32_t Depth = 0; // the holder's levels; 0 while free
};
