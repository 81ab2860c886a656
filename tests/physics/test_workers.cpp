// The step's helper threads: every item of a job is done once, by whichever thread takes it, and jobs follow each
// other without waiting for a helper that is slow to start; a job takes the helpers its work is worth, and helpers
// with nothing to do sleep.
#include "ZevWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the thread busy (not asleep) for `d`: an item of that much work.
void BusyFor(std::chrono::nanoseconds d)
{
    const auto until = Clock::now() + d;
    while (Clock::now() < until) {
    }
}

// The threads that ran a job's items.
class ThreadsSeen {
public:
    void Add()
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.insert(std::this_thread::get_id());
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.clear();
    }

private:
    std::mutex mutex;
    std::set<std::thread::id> seen;
};

TEST(Workers, EveryItemIsDoneOnceAndTheHelpersTakeTheirShare)
{
    for (int threads : {1, 2, 8}) {
        TZevWorkers workers(threads);
        EXPECT_EQ(workers.Threads(), threads);
        ThreadsSeen seen;
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{200}}) {
            std::vector<std::atomic<int>> done(n);
            auto item = [&](std::size_t i) {
                done[i].fetch_add(1);
                // Slow items, so that the helpers wake while the job lasts.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                seen.Add();
            };
            workers.For(n, 2, item);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(done[i].load(), 1) << threads << " threads, " << n << " items, item " << i;
        }
        if (threads == 1)
            EXPECT_EQ(seen.Count(), 1u);
        else
            EXPECT_GT(seen.Count(), 1u) << threads;
    }
}

// Jobs of some tens of microseconds, so that helpers take part in them, one right after the other: a helper late
// for a job takes nothing of the next one.
TEST(Workers, ManyShortJobsInARowEachFinishBeforeTheNextStarts)
{
    TZevWorkers workers(8);
    std::vector<int> values(256, 0);
    for (int job = 1; job <= 2000; ++job) {
        auto item = [&](std::size_t i) {
            values[i] += 1;
            if (i % 16 == 0)
                BusyFor(std::chrono::microseconds(5));
        };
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
            std::atomic<bool> workedAfterReturn{false};
            std::atomic<bool> returned{false};
            std::vector<std::size_t> handed;
            bool afterWork = true;
            bool onCaller = true;
            auto work = [&](std::size_t i) {
                if (i % 16 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(300)); // uneven items
                if (worked[i].fetch_add(1, std::memory_order_acq_rel) != 0 || returned.load())
                    workedAfterReturn.store(true);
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
            returned.store(true);
            const std::size_t expected = std::min(refuseAt, n);
            ASSERT_EQ(accepted, expected) << threads << " threads, refused at " << refuseAt;
            ASSERT_EQ(handed.size(), expected);
            for (std::size_t i = 0; i < handed.size(); ++i)
                ASSERT_EQ(handed[i], i);
            EXPECT_TRUE(afterWork);
            EXPECT_TRUE(onCaller);
            // Every item up to the refusal is worked, once; past it, the helpers may have worked some, and none
            // works after the call returned.
            for (std::size_t i = 0; i < std::min(n, refuseAt + 1); ++i)
                ASSERT_EQ(worked[i].load(), 1) << threads << " threads, item " << i;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_FALSE(workedAfterReturn.load()) << threads << " threads, refused at " << refuseAt;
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
        auto item = [&](std::size_t i) {
            done[i].fetch_add(1);
            BusyFor(std::chrono::microseconds(20));
        };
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

// The helpers' CPU time once they have all gone to sleep: it stops growing. On a busy machine a helper that ran out
// of work may get a core only long after, and look for the next job then; a fixed wait read it while it did.
double HelperCpuSecondsAsleep()
{
    double last = HelperCpuSeconds();
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double now = HelperCpuSeconds();
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

// A job of a few microseconds, once its cost is known, runs on the calling thread alone and wakes no helper; a
// job of milliseconds is shared out.
TEST(Workers, AJobOfLittleWorkStaysOnTheCallerAndALargeOneIsShared)
{
    TZevWorkers workers(8);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> onHelper{false};
    std::vector<int> values(64, 0);
    auto small = [&](std::size_t i) {
        values[i] += 1;
        if (std::this_thread::get_id() != caller)
            onHelper.store(true, std::memory_order_relaxed);
    };
    for (int job = 0; job < 5; ++job)
        workers.For(values.size(), 1, small); // the first runs as wide as it goes and measures the kind
    // Apart enough that the helpers sleep in between: each job would wake one. Their CPU time is read while they
    // all sleep, when the process's count of it is up to date. On a busy machine the calling thread may be set aside
    // in the middle of a job, which then measures as a large one and shares out the next few: a handful of the
    // thousand may go to the helpers, never the many.
    const double cpuStart = HelperCpuSecondsAsleep();
    int shared = 0;
    for (int job = 0; job < 1000; ++job) {
        onHelper.store(false);
        workers.For(values.size(), 1, small);
        shared += onHelper.load() ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const double helperCpu = HelperCpuSecondsAsleep() - cpuStart;
    EXPECT_LE(shared, 20) << "small jobs went to the helpers";
    EXPECT_LT(helperCpu, 0.002 + 0.001 * shared)
        << "the helpers took " << helperCpu * 1e3 << " ms of CPU for " << shared << " shared small jobs";
    for (int v : values)
        ASSERT_EQ(v, 1005);

    ThreadsSeen seen;
    auto large = [&](std::size_t) {
        BusyFor(std::chrono::microseconds(200));
        seen.Add();
    };
    for (int job = 0; job < 3; ++job)
        workers.For(64, 1, large);
    EXPECT_GT(seen.Count(), 1u) << "a job of 13 ms stayed on one thread";
}

// A world's steps, as the steps' own clocks time them: alone while the helpers hold every job up (an item takes a
// hundred times as long on a helper, as the data of a small world moving between cores might), and shared out while
// the calling thread's items are the slow ones. Either way the better choice wins by several times a step's time,
// whatever else the machine runs: the items pass their time asleep, leaving the processor to whichever thread can
// take the next one, so that helpers come to the shared steps' items, and one that takes part in a step whose
// helpers are slow holds it up by 20 ms.
TEST(Workers, StepsGoToTheHelpersOnlyWhileTheyEndSooner)
{
    for (bool helpersSlow : {true, false}) {
        TZevWorkers workers(4);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> onHelpers{0};
        auto item = [&](std::size_t) {
            const bool helper = std::this_thread::get_id() != caller;
            if (helper)
                onHelpers.fetch_add(1, std::memory_order_relaxed);
            if (helper && !helpersSlow)
                BusyFor(std::chrono::microseconds(20));
            else
                std::this_thread::sleep_for(std::chrono::microseconds(helpersSlow ? (helper ? 20000 : 200) : 2000));
        };
        auto step = [&] {
            workers.SetAwake(true);
            for (int job = 0; job < 2; ++job)
                workers.For(16, 1, item);
            workers.SetAwake(false);
        };
        for (int s = 0; s < 30; ++s)
            step();
        onHelpers.store(0);
        int alone = 0;
        for (int s = 0; s < 20; ++s) {
            step();
            alone += workers.StepsAlone() ? 1 : 0;
        }
        if (helpersSlow) {
            EXPECT_EQ(alone, 20) << "the helpers were used though they made the steps slower";
            // Only the trials, a few steps of the twenty, share their jobs out.
            EXPECT_LT(onHelpers.load(), 5 * 2 * 16) << "items ran on the helpers";
        } else {
            EXPECT_EQ(alone, 0) << "the steps ran alone though the helpers made them faster";
        }
    }
}

// The steps' times as a test chooses them: each step takes what its way (alone or shared) costs in time and in CPU
// time, as the test's scene says, and the way follows from the trials alone.
struct StepCost {
    std::uint64_t ns;
    std::uint64_t cpuNs;
};

class ScriptedSteps : public TZevWorkers::TStepClock {
public:
    explicit ScriptedSteps(TZevWorkers& workers) : workers(workers) { workers.SetStepClock(this); }
    ~ScriptedSteps() override { workers.SetStepClock(nullptr); }
    ScriptedSteps(const ScriptedSteps&) = delete;
    ScriptedSteps& operator=(const ScriptedSteps&) = delete;

    std::uint64_t Ns() override { return ns; }
    std::uint64_t CpuNs() override { return cpuNs; }

    struct Step {
        bool alone; // the step's jobs stayed on the calling thread
        bool trial; // it ran the other way than the steps do
    };
    Step Run(StepCost alone, StepCost shared)
    {
        workers.SetAwake(true);
        const Step step{workers.StepRunsAlone(), workers.StepRunsAlone() != workers.StepsAlone()};
        const StepCost& cost = step.alone ? alone : shared;
        ns += cost.ns;
        cpuNs += cost.cpuNs;
        workers.SetAwake(false);
        return step;
    }

private:
    TZevWorkers& workers;
    std::uint64_t ns = 1000000000;
    std::uint64_t cpuNs = 1000000000;
};

// The helpers are used while the steps end sooner with them by a margin and the time saved is worth the CPU time
// they add: a speed-up at least 0.85 of the factor by which the CPU time grows, or steps half as fast again whatever
// they cost. Every trial here finds the same, so the first one sets the way (the figures are the medians of the
// trials so far, however few), and the trials go on now and then.
TEST(Workers, TheStepsTakeTheHelpersWhileTheSpeedUpIsWorthItsCpuTime)
{
    const StepCost alone{1000000, 1000000}; // a millisecond, on one thread
    struct Case {
        const char* scene;
        StepCost shared;
        bool stepsAlone;
    } cases[] = {
        {"twice as fast for the same CPU time", {500000, 1000000}, false},
        {"a third faster for a third more CPU time", {750000, 1333000}, false},
        {"1.6 times as fast for four times the CPU time", {625000, 4000000}, false},
        {"a fifth faster for four times the CPU time", {833000, 4000000}, true},
        {"a fifth faster for twice the CPU time", {833000, 2000000}, true},
        {"no faster for the same CPU time", {1000000, 1000000}, true},
        {"slower for more CPU time", {1200000, 1500000}, true},
    };
    for (const Case& c : cases) {
        TZevWorkers workers(2);
        ScriptedSteps steps(workers);
        int trials = 0;
        for (int s = 0; s < 200; ++s) {
            const bool trial = steps.Run(alone, c.shared).trial;
            trials += trial ? 1 : 0;
            // The step after a trial completes its figures.
            if (trials > 0 && !trial) {
                ASSERT_EQ(workers.StepsAlone(), c.stepsAlone) << c.scene << ": step " << s << ", " << trials
                                                              << " trials";
            }
        }
        EXPECT_GE(trials, 4) << c.scene << ": the other way is tried now and then";
    }
}

// The figures are the medians of the last five trials: a trial that found the other way better turns no way alone,
// and a scene whose steps changed (the bodies came to rest on one another, and the helpers no longer pay) turns it
// once most of the kept trials say so, its trials brought near by the change of the steps' usual time.
TEST(Workers, AChangedSceneTurnsTheStepsWayAndOneOddTrialDoesNot)
{
    const StepCost alone{1000000, 1000000};
    const StepCost faster{500000, 1000000};
    const StepCost slower{1500000, 2000000};
    TZevWorkers workers(2);
    ScriptedSteps steps(workers);
    // Shared, and settled: trials come seldom.
    int trials = 0;
    for (int s = 0; s < 60; ++s)
        trials += steps.Run(alone, faster).trial ? 1 : 0;
    ASSERT_FALSE(workers.StepsAlone());
    ASSERT_GE(trials, 4);
    // One trial whose step happened to run fast alone (half the time of the steps around it) keeps the way.
    bool odd = false;
    for (int s = 0; s < 300 && !odd; ++s)
        odd = steps.Run({250000, 250000}, faster).trial;
    ASSERT_TRUE(odd) << "no trial in 300 steps";
    for (int s = 0; s < 40; ++s) {
        const ScriptedSteps::Step step = steps.Run(alone, faster);
        ASSERT_TRUE(step.trial || !step.alone) << "one odd trial turned the way, step " << s;
    }
    // The helpers now make the steps slower: the way turns within some tens of steps, and stays.
    int turnedAfter = -1;
    for (int s = 0; s < 200; ++s) {
        steps.Run(alone, slower);
        if (turnedAfter >= 0) {
            ASSERT_TRUE(workers.StepsAlone()) << "the way turned back, step " << s;
        } else if (workers.StepsAlone()) {
            turnedAfter = s;
        }
    }
    EXPECT_GE(turnedAfter, 0) << "the steps kept to the helpers that made them slower";
    EXPECT_LT(turnedAfter, 60) << "the way turned " << turnedAfter << " steps after the scene changed";
}

// Jobs far apart, as a small world's step hands them out (a couple in a step, hundreds of microseconds between):
// the helpers sleep through the pauses, awake (within a step) or not, instead of looking for the next job all
// along. Looking through every pause, the seven helpers would spend about seven times the time the jobs span
// beside the items' own CPU time; waking and sleeping for each job costs them a fraction of it (a few times more
// in the thread checker's build). Their CPU time is read while they sleep, when the process's count of it is up to
// date.
TEST(Workers, HelpersSleepThroughThePausesBetweenJobsFarApart)
{
    for (bool awake : {true, false}) {
        TZevWorkers workers(8);
        workers.SetAwake(awake);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<std::int64_t> helperItemsNs{0};
        std::vector<std::atomic<int>> done(64);
        auto item = [&](std::size_t i) {
            const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            done[i].fetch_add(1, std::memory_order_relaxed);
            BusyFor(std::chrono::microseconds(2));
            if (std::this_thread::get_id() != caller)
                helperItemsNs.fetch_add(static_cast<std::int64_t>(1e9 * (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start)));
        };
        workers.For(done.size(), 1, item);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        helperItemsNs.store(0);
        const double cpuStart = HelperCpuSeconds();
        const auto start = Clock::now();
        const int jobs = 200;
        for (int job = 0; job < jobs; ++job) {
            workers.For(done.size(), 1, item);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double beside = HelperCpuSeconds() - cpuStart - 1e-9 * static_cast<double>(helperItemsNs.load());
        EXPECT_LT(beside, 2.0 * wall) << (awake ? "awake" : "asleep") << ": beside the items, the helpers spent "
                                      << beside * 1e3 << " ms of CPU over " << wall * 1e3 << " ms";
        for (std::size_t i = 0; i < done.size(); ++i)
            ASSERT_EQ(done[i].load(), jobs + 1) << i;
    }
}

// Sets a helper's pause before sleep for as long as the test lasts: a test that stops half-way leaves none behind.
class PauseBeforeSleepSet {
public:
    explicit PauseBeforeSleepSet(void (*pause)()) { TZevWorkers::PauseBeforeSleep.store(pause); }
    ~PauseBeforeSleepSet() { TZevWorkers::PauseBeforeSleep.store(nullptr); }
    PauseBeforeSleepSet(const PauseBeforeSleepSet&) = delete;
    PauseBeforeSleepSet& operator=(const PauseBeforeSleepSet&) = delete;
};

// What the look test notes of the helper's look after its item: when the item ended, when the look ended (the
// helper went to sleep) and whether the step had ended by then, and the helper's CPU time then. The helper writes
// it (the pause before sleep is a plain function); `armed` from the item's end to the sleep.
struct {
    std::mutex mutex;
    bool armed = false;
    bool slept = false;
    bool afterStep = false;
    clockid_t cpuClock{};
    Clock::time_point itemEnd, sleepAt;
    double sleepCpu = 0.0;
    std::atomic<bool> stepEnded{false};
} Look;

void NoteLookEnd()
{
    // The step's end is read first: a look that ended before it is never taken for one that it ended.
    const bool afterStep = Look.stepEnded.load(std::memory_order_acquire);
    const Clock::time_point now = Clock::now();
    const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    std::lock_guard<std::mutex> lock(Look.mutex);
    if (Look.armed) {
        Look.armed = false;
        Look.slept = true;
        Look.afterStep = afterStep;
        Look.sleepAt = now;
        Look.sleepCpu = cpu;
    }
}

// Keeps the calling thread on the first processor it may run on, and a helper that asks on the second, for as long
// as it lasts: two threads that the machine keeps on one processor (it wakes a thread where its waker ran) never
// run at once.
class ApartPins {
public:
    ApartPins()
    {
        if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                (first < 0 ? first : second) = cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        pinned = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
    }
    ~ApartPins()
    {
        if (pinned)
            pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
    }
    ApartPins(const ApartPins&) = delete;
    ApartPins& operator=(const ApartPins&) = delete;

    bool Apart() const { return pinned; }
    void PinHelper() const
    {
        if (!pinned)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(second, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }

private:
    cpu_set_t allowed{};
    int first = -1;
    int second = -1;
    bool pinned = false;
};

// Helpers kept looking by a long step's work stop looking once the step is over: what follows a step in a program
// (drawing the frame) is long, and looking through it would cost each of them up to a millisecond a frame. A step
// here is one job of two items: the helper's lasts milliseconds, which earns it a millisecond's look, and the
// calling thread's lasts until the helper's ends; the step ends at once. A look that the step's end does not cut
// lasts its millisecond (checked in steps that last until the helper sleeps, taken in turn with the others); one
// that ends sooner, after the step's end, was cut by it. The cut shows only where the helper runs between the
// step's end and the end of its millisecond: the two threads are kept on two processors, the helper's item ends
// while the calling thread is seen running, and both sleep through most of their items, so that a machine busy
// with other programs owes them their turns. On one processor they never run at once (and a look that the step's
// end did not cut costs nothing there): the test is skipped there unless a cut happens to show. The steps go on
// until a look has been cut, or the helper has been seen to look on after the step's end to the end of its
// millisecond (its CPU clock ran on, by more than a virtual core taken away now and then makes it count), or for
// ten seconds.
TEST(Workers, TheStepsEndCutsTheHelpersLookShort)
{
    const ApartPins pinned;
    const auto credit = std::chrono::milliseconds(1); // the longest look, which 3 ms of work earns
    const double lookedOn = 200e-6;                   // CPU seconds after the step's end: a look that went on
    TZevWorkers workers(2, false);                      // every job asks for the helper
    const PauseBeforeSleepSet pause(NoteLookEnd);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<std::uint64_t> heartbeat{0}; // counted by the calling thread while it runs
    std::atomic<bool> helperDone{false};
    std::atomic<bool> together{false}; // the helper's item ended while the calling thread ran
    std::atomic<bool> gaveUp{false};
    auto item = [&](std::size_t) {
        if (std::this_thread::get_id() == caller) {
            std::this_thread::sleep_for(std::chrono::microseconds(2500));
            const auto giveUp = Clock::now() + std::chrono::seconds(10);
            while (!helperDone.load(std::memory_order_acquire)) {
                heartbeat.fetch_add(1, std::memory_order_relaxed);
                if (Clock::now() > giveUp) {
                    gaveUp.store(true);
                    return;
                }
            }
            return;
        }
        pinned.PinHelper();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        const auto giveUp = Clock::now() + std::chrono::milliseconds(pinned.Apart() ? 100 : 0);
        // The calling thread runs while its count moves within a few microseconds of the helper's running.
        for (auto now = Clock::now(); now < giveUp;) {
            const std::uint64_t seen = heartbeat.load(std::memory_order_relaxed);
            BusyFor(std::chrono::microseconds(2));
            const bool moved = heartbeat.load(std::memory_order_relaxed) != seen;
            const auto then = Clock::now();
            if (moved && then - now < std::chrono::microseconds(10)) {
                together.store(true);
                break;
            }
            now = then;
        }
        std::lock_guard<std::mutex> lock(Look.mutex);
        pthread_getcpuclockid(pthread_self(), &Look.cpuClock);
        Look.armed = true;
        Look.itemEnd = Clock::now();
        helperDone.store(true, std::memory_order_release);
    };
    // Waits until the helper has gone to sleep after its item.
    auto slept = [&] {
        const auto giveUp = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(Look.mutex);
                if (Look.slept)
                    return true;
            }
            if (Clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    int cut = 0;       // looks that the step's end cut
    int wentOn = 0;    // looks that went on after it
    int uncertain = 0; // looks still on at the step's end whose helper ran too little after it to tell
    int cutSteps = 0;
    int togetherSteps = 0;
    const auto start = Clock::now();
    const auto goOn = [&] {
        return cut == 0 && wentOn < 3 && cutSteps < 300 && Clock::now() - start < std::chrono::seconds(10) &&
               pinned.Apart();
    };
    for (int round = 0; round < 8 || goOn(); ++round) {
        const bool lasting = round % 2 == 0; // the step lasts until the helper sleeps
        {
            std::lock_guard<std::mutex> lock(Look.mutex);
            Look.armed = Look.slept = false;
        }
        Look.stepEnded.store(false);
        helperDone.store(false);
        together.store(false);
        workers.SetAwake(true);
        workers.For(2, 1, item, 1);
        ASSERT_FALSE(gaveUp.load()) << "round " << round << ": the helper never came to its item";
        double endCpu = 0.0;
        if (!lasting) {
            workers.SetAwake(false);
            Look.stepEnded.store(true, std::memory_order_release);
            std::lock_guard<std::mutex> lock(Look.mutex);
            endCpu = CpuSeconds(Look.cpuClock);
            ++cutSteps;
            togetherSteps += together.load() ? 1 : 0;
        }
        ASSERT_TRUE(slept()) << "round " << round << ": the helper never went to sleep";
        if (lasting) {
            workers.SetAwake(false);
            Look.stepEnded.store(true, std::memory_order_release);
        }
        std::lock_guard<std::mutex> lock(Look.mutex);
        const auto looked = Look.sleepAt - Look.itemEnd;
        if (lasting) {
            EXPECT_FALSE(Look.afterStep) << "round " << round;
            EXPECT_GE(looked, credit) << "round " << round << ": a look within the step ended after "
                                      << std::chrono::duration<double, std::micro>(looked).count() << " us";
        } else if (Look.afterStep) {
            // Cut: it ended before its millisecond. Went on: the helper ran on after the step's end and stopped as
            // its millisecond ended. Otherwise the machine set the helper aside past its millisecond.
            if (looked < credit)
                ++cut;
            else if (looked < credit + std::chrono::microseconds(100) && Look.sleepCpu - endCpu > lookedOn)
                ++wentOn;
            else
                ++uncertain;
        }
    }
    if (cut == 0 && wentOn < 3 && !pinned.Apart())
        GTEST_SKIP() << "one processor: the calling thread and the helper never run at once, and no step's end was "
                        "seen to cut a look (the looks within a step were checked)";
    if (cut == 0 && wentOn < 3)
        GTEST_SKIP() << "in " << cutSteps << " steps the helper never ran between a step's end and the end of its "
                     << "look (" << togetherSteps << " times its item ended while the calling thread ran, "
                     << uncertain << " looks were still on at the step's end)";
    EXPECT_GT(cut, 0) << "in " << cutSteps << " steps the helper looked on after the step's end " << wentOn
                      << " times, and never stopped sooner";
}

// A helper's pause between finding no job and going to sleep: the window in which a job published without a
// wake-up for it must still reach the helper. The pause makes the window wide enough that the jobs below fall in it.
void PauseAtTheWindow()
{
    std::this_thread::sleep_for(std::chrono::microseconds(300));
}

// Each job needs every thread of the pool at once: its items wait for one another. A helper that missed its
// wake-up (it looked for the job, found none and went to sleep while the job was posted) would leave the items
// waiting; they give up after some seconds, and the job counts as failed. Every helper pauses where it is about
// to sleep, and the pauses between the jobs fall before, within and after that pause; the calling thread, done with
// its own item first, sleeps until the helpers finish theirs (a lost wake-up there would hang the test).
TEST(Workers, NoHelperAndNoCallerMissesItsWakeUp)
{
    const int threads = 8;
    TZevWorkers workers(threads, false); // every job asks for every helper
    const PauseBeforeSleepSet pause(PauseAtTheWindow);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> arrived{0};
    std::atomic<int> failures{0};
    int target = 0;
    auto item = [&](std::size_t) {
        arrived.fetch_add(1, std::memory_order_acq_rel);
        const auto giveUp = Clock::now() + std::chrono::seconds(2);
        while (arrived.load(std::memory_order_acquire) < target) {
            if (Clock::now() > giveUp) {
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
        for (int round = 0; round < 15 && failures.load() == 0; ++round)
            for (int pause : pausesUs) {
                target += threads;
                workers.For(threads, 1, item, 1);
                EXPECT_EQ(arrived.load(), target) << "job " << job;
                EXPECT_EQ(failures.load(), 0) << "job " << job << ": a thread of the pool never came";
                if (failures.load() != 0)
                    break;
                ++job;
                if (pause > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(pause));
            }
    }
}

} // namespace
