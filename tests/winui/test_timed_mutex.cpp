// The recursive lock with a bounded wait that the OpenGL context is handed over by: levels of the holder, waits
// that give up on the monotonic clock, and a waiter woken as soon as the lock is let go.
#include "ZevTimedMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

namespace {

using LockClock = std::chrono::steady_clock;

double MillisecondsFrom(LockClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(LockClock::now() - start).count();
}

TEST(TimedRecursiveMutexTest, TheHolderLocksAgainWhileOthersWaitTheirTimeAndGetItOnceEveryLevelIsLetGo)
{
    TZevTimedRecursiveMutex mutex;
    mutex.lock();
    ASSERT_TRUE(mutex.try_lock());
    ASSERT_TRUE(mutex.try_lock_for(std::chrono::milliseconds(1)));

    const auto others = [&] {
        bool tried = true, waited = true;
        double ms = 0.0;
        std::thread other([&] {
            tried = mutex.try_lock();
            const auto start = LockClock::now();
            waited = mutex.try_lock_for(std::chrono::milliseconds(30));
            ms = MillisecondsFrom(start);
            if (tried)
                mutex.unlock();
            if (waited)
                mutex.unlock();
        });
        other.join();
        return std::make_tuple(tried, waited, ms);
    };
    for (int levels = 3; levels > 0; --levels) {
        SCOPED_TRACE(levels);
        const auto [tried, waited, ms] = others();
        EXPECT_FALSE(tried);
        EXPECT_FALSE(waited);
        EXPECT_GE(ms, 30.0); // the whole wait, never less
        mutex.unlock();
    }
    const auto [tried, waited, ms] = others();
    EXPECT_TRUE(tried);
    EXPECT_TRUE(waited); // a level of its own over its try
    (void)ms;
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

TEST(TimedRecursiveMutexTest, AWaiterGetsTheLockWhenItIsLetGoAndAPlainLockWaitsForItsHold)
{
    TZevTimedRecursiveMutex mutex;
    std::atomic<bool> started{false};
    std::atomic<int> outcome{0}; // 1: got it, 2: gave up
    std::atomic<bool> released{false};
    double ms = 0.0;
    mutex.lock();
    std::thread waiter([&] {
        started = true;
        const auto start = LockClock::now();
        const bool got = mutex.try_lock_for(std::chrono::seconds(30));
        ms = MillisecondsFrom(start);
        outcome = got ? 1 : 2;
        if (got) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            released = true;
            mutex.unlock();
        }
    });
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mutex.unlock();
    while (outcome == 0)
        std::this_thread::yield();
    mutex.lock();
    EXPECT_TRUE(released); // the plain lock waited for the waiter's hold to end
    mutex.unlock();
    waiter.join();
    EXPECT_EQ(outcome, 1);
    EXPECT_LT(ms, 10000.0); // woken by the unlock, long before its 30 s ran out
}

} // namespace
