// The step's helper threads: every item of a job is done once, by whichever thread takes it, and jobs follow each
// other without waiting for a helper that is slow to start.
#include "ZevWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(Workers, EveryItemIsDoneOnceAndTheHelpersTakeTheirShare)
{
    for (int threads : {1, 2, 8}) {
        TZevWorkers workers(threads);
        EXPECT_EQ(workers.Threads(), threads);
        std::mutex mutex;
        std::set<std::thread::id> seen;
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{200}}) {
            std::vector<std::atomic<int>> done(n);
            auto item = [&](std::size_t i) {
                done[i].fetch_add(1);
                // Slow items, so that the helpers wake while the job lasts.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::lock_guard<std::mutex> lock(mutex);
                seen.insert(std::this_thread::get_id());
            };
            workers.For(n, 2, item);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(done[i].load(), 1) << threads << " threads, " << n << " items, item " << i;
        }
        if (threads == 1)
            EXPECT_EQ(seen.size(), 1u);
        else
            EXPECT_GT(seen.size(), 1u) << threads;
    }
}

TEST(Workers, ManyShortJobsInARowEachFinishBeforeTheNextStarts)
{
    TZevWorkers workers(8);
    std::vector<int> values(1000, 0);
    for (int job = 1; job <= 2000; ++job) {
        auto item = [&](std::size_t i) { values[i] += 1; };
        workers.For(values.size(), 16, item);
        ASSERT_EQ(values.front(), job);
        ASSERT_EQ(values.back(), job);
    }
    for (int v : values)
        EXPECT_EQ(v, 2000);
}

// The items are handed over on the calling thread in index order, each after its work is done, the work of the
// later ones going on meanwhile; a refusal stops the handing over, and the call still returns only once every
// item's work is done. Jobs with marks and ordinary jobs follow each other on the same helpers.
TEST(Workers, InOrderHandsEachItemOverAfterItsWorkAndStopsAtARefusal)
{
    for (int threads : {1, 2, 8}) {
        TZevWorkers workers(threads);
        const std::thread::id caller = std::this_thread::get_id();
        for (std::size_t refuseAt : {std::size_t{0}, std::size_t{37}, std::size_t{199}, std::size_t{1000}}) {
            const std::size_t n = 200;
            std::vector<std::atomic<int>> worked(n);
            std::vector<std::size_t> handed;
            bool afterWork = true;
            bool onCaller = true;
            auto work = [&](std::size_t i) {
                if (i % 16 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(300)); // uneven items
                worked[i].store(1, std::memory_order_release);
            };
            auto accept = [&](std::size_t i) {
                afterWork = afterWork && worked[i].load(std::memory_order_acquire) == 1;
                onCaller = onCaller && std::this_thread::get_id() == caller;
                if (i == refuseAt)
                    return false;
                handed.push_back(i);
                return true;
            };
            const std::size_t accepted = workers.ForInOrder(n, 1, work, accept);
            const std::size_t expected = std::min(refuseAt, n);
            ASSERT_EQ(accepted, expected) << threads << " threads, refused at " << refuseAt;
            ASSERT_EQ(handed.size(), expected);
            for (std::size_t i = 0; i < handed.size(); ++i)
                ASSERT_EQ(handed[i], i);
            EXPECT_TRUE(afterWork);
            EXPECT_TRUE(onCaller);
            // With more than one thread every item is worked even past a refusal; alone, the caller stops there.
            const std::size_t workedCount = threads == 1 ? std::min(n, refuseAt + 1) : n;
            for (std::size_t i = 0; i < workedCount; ++i)
                ASSERT_EQ(worked[i].load(), 1) << threads << " threads, item " << i;
            std::vector<int> plain(64, 0);
            auto bump = [&](std::size_t i) { plain[i] += 1; };
            workers.For(plain.size(), 4, bump);
            for (int v : plain)
                ASSERT_EQ(v, 1);
        }
    }
}

// The task beside a job runs once, on the calling thread, and every item is still done once.
TEST(Workers, BesideRunsTheTaskOnTheCallerOnceAndEveryItemOnce)
{
    for (int threads : {1, 8}) {
        TZevWorkers workers(threads);
        for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{500}}) {
            std::vector<std::atomic<int>> done(n);
            int tasks = 0;
            bool onCaller = false;
            const std::thread::id caller = std::this_thread::get_id();
            auto item = [&](std::size_t i) { done[i].fetch_add(1, std::memory_order_relaxed); };
            auto task = [&] {
                ++tasks;
                onCaller = std::this_thread::get_id() == caller;
            };
            workers.ForBeside(n, 4, item, task);
            EXPECT_EQ(tasks, 1);
            EXPECT_TRUE(onCaller);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(done[i].load(), 1) << threads << " threads, " << n << " items, item " << i;
        }
    }
}

// Kept awake over a step, the helpers still take every job: right away, after a pause longer than they look for
// one before sleeping, and after being told to sleep; and the pool ends while awake without waiting on them.
TEST(Workers, AwakeHelpersTakeJobsAfterAnyPauseAndEndWithThePool)
{
    for (bool endAwake : {false, true}) {
        TZevWorkers workers(4);
        std::vector<std::atomic<int>> done(64);
        auto item = [&](std::size_t i) { done[i].fetch_add(1); };
        int expected = 0;
        for (int round = 0; round < 3; ++round) {
            workers.SetAwake(true);
            for (int pauseMs : {0, 5}) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                workers.For(done.size(), 2, item);
                ++expected;
            }
            workers.SetAwake(endAwake && round == 2);
        }
        for (std::size_t i = 0; i < done.size(); ++i)
            ASSERT_EQ(done[i].load(), expected) << i;
    }
}

} // namespace
