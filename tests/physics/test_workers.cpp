// The step's helper threads: every item of a job is done once, by whichever thread takes it, and jobs follow each
// other without waiting for a helper that is slow to start.
#include "ZevWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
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

double CpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// CPU time of every thread of the process but the calling one: the helpers'.
double HelperCpuSeconds()
{
    return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// Jobs far apart, as a small world's step hands them out (a couple in a step, hundreds of microseconds between):
// the helpers sleep through the pauses, awake (within a step) or not, instead of looking for the next job all
// along. Looking through every pause, the seven helpers would take about seven times the time the jobs span.
TEST(Workers, HelpersSleepThroughThePausesBetweenJobsFarApart)
{
    for (bool awake : {true, false}) {
        TZevWorkers workers(8);
        workers.SetAwake(awake);
        std::vector<std::atomic<int>> done(64);
        auto item = [&](std::size_t i) { done[i].fetch_add(1, std::memory_order_relaxed); };
        workers.For(done.size(), 1, item);
        const double cpuStart = HelperCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int jobs = 200;
        for (int job = 0; job < jobs; ++job) {
            workers.For(done.size(), 1, item);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double helpers = HelperCpuSeconds() - cpuStart;
        EXPECT_LT(helpers, 0.5 * wall) << (awake ? "awake" : "asleep") << ": the helpers took " << helpers * 1e3
                                       << " ms of CPU over " << wall * 1e3 << " ms";
        for (std::size_t i = 0; i < done.size(); ++i)
            ASSERT_EQ(done[i].load(), jobs + 1) << i;
    }
}

// Each job needs every thread of the pool at once: its items wait for one another. A helper that missed its
// wake-up (it looked for the job, found none and went to sleep while the job was posted) would leave the items
// waiting; they give up after some seconds, and the job counts as failed. The pauses between the jobs fall
// before, within and after the helpers' look, and the calling thread, done with its own item first, sleeps until
// the helpers finish theirs (a lost wake-up there would hang the test).
TEST(Workers, NoHelperAndNoCallerMissesItsWakeUp)
{
    const int threads = 8;
    TZevWorkers workers(threads);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> arrived{0};
    std::atomic<int> failures{0};
    int target = 0;
    auto item = [&](std::size_t) {
        arrived.fetch_add(1, std::memory_order_acq_rel);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived.load(std::memory_order_acquire) < target) {
            if (std::chrono::steady_clock::now() > giveUp) {
                failures.fetch_add(1);
                return;
            }
            std::this_thread::yield();
        }
        // The helpers end a millisecond later than the calling thread, which stops looking for them and sleeps.
        if (std::this_thread::get_id() != caller)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const int pausesUs[] = {0, 1, 3, 10, 50, 150, 400};
    int job = 0;
    for (bool awake : {true, false}) {
        workers.SetAwake(awake);
        for (int round = 0; round < 15; ++round)
            for (int pause : pausesUs) {
                target += threads;
                workers.For(threads, 1, item, 1);
                ASSERT_EQ(arrived.load(), target) << "job " << job;
                ASSERT_EQ(failures.load(), 0) << "job " << job << ": a thread of the pool never came";
                ++job;
                if (pause > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(pause));
            }
    }
}

} // namespace
