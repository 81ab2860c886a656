#include "ZevTimedMutex.h"

#if defined(__SANITIZE_THREAD__)
#define QE_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QE_THREAD_CHECKER 1
#endif
#endif

#ifdef QE_THREAD_CHECKER
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// What the thread checker is told: the lock as a mutex of its own, reentrant, living as long as its owner. Between
// the announcements of an operation the checker ignores the guard and the condition variable, which are the lock's
// inside. It knows a mutex by an address, which must not be the guard's (the first member's, the object's too).
#ifdef QE_THREAD_CHECKER
constexpr unsigned Kind = __tsan_mutex_not_static | __tsan_mutex_write_reentrant;
constexpr unsigned Try = __tsan_mutex_try_lock;
constexpr unsigned TryFailed = __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed;
void Created(void* m) { __tsan_mutex_create(m, Kind); }
void Destroyed(void* m) { __tsan_mutex_destroy(m, Kind); }
void BeforeLock(void* m, unsigned flags) { __tsan_mutex_pre_lock(m, flags); }
void AfterLock(void* m, unsigned flags) { __tsan_mutex_post_lock(m, flags, 0); }
void BeforeUnlock(void* m) { __tsan_mutex_pre_unlock(m, 0); }
void AfterUnlock(void* m) { __tsan_mutex_post_unlock(m, 0); }
#else
constexpr unsigned Try = 0;
constexpr unsigned TryFailed = 0;
void Created(void*) {}
void Destroyed(void*) {}
void BeforeLock(void*, unsigned) {}
void AfterLock(void*, unsigned) {}
void BeforeUnlock(void*) {}
void AfterUnlock(void*) {}
#endif

} // namespace

TZevTimedRecursiveMutex::TZevTimedRecursiveMutex()
{
    Created(&Depth);
}

TZevTimedRecursiveMutex::~TZevTimedRecursiveMutex()
{
    Destroyed(&Depth);
}

bool TZevTimedRecursiveMutex::Take(std::thread::id self)
{
    if (Depth == 0)
        Owner = self;
    else if (Owner != self)
        return false;
    ++Depth;
    return true;
}

void TZevTimedRecursiveMutex::lock()
{
    BeforeLock(&Depth, 0);
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard(Guard);
        Freed.wait(guard, [&] { return Take(self); });
    }
    AfterLock(&Depth, 0);
}

bool TZevTimedRecursiveMutex::try_lock()
{
    BeforeLock(&Depth, Try);
    bool taken;
    {
        std::lock_guard<std::mutex> guard(Guard);
        taken = Take(std::this_thread::get_id());
    }
    AfterLock(&Depth, taken ? Try : TryFailed);
    return taken;
}

bool TZevTimedRecursiveMutex::TryLockUntil(std::chrono::steady_clock::time_point deadline)
{
    // A wait that cannot end in a deadlock as a plain lock can: the checker takes it as a try, as it does a
    // pthread_mutex_timedlock.
    BeforeLock(&Depth, Try);
    bool taken;
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard(Guard);
        taken = Freed.wait_until(guard, deadline, [&] { return Take(self); });
    }
    AfterLock(&Depth, taken ? Try : TryFailed);
    return taken;
}

void TZevTimedRecursiveMutex::unlock()
{
    BeforeUnlock(&Depth);
    {
        std::lock_guard<std::mutex> guard(Guard);
        // An unlock by a thread that holds nothing changes nothing (a plain mutex would be left in an undefined
        // state).
        if (Depth > 0 && Owner == std::this_thread::get_id() && --Depth == 0) {
            Owner = std::thread::id();
            // Under the guard: once the guard is let go, the lock may be taken, released and destroyed by another
            // thread before a notification from outside it would run. Every waiter, since a timed one that has
            // just given up must not be the only one woken.
            Freed.notify_all();
        }
    }
    AfterUnlock(&Depth);
}
