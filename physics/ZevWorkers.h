// Helper threads of a world's step: work whose items are independent (each writes only its own object) is spread
// over them and the calling thread. Which thread takes which items does not matter to the results, so a step
// gives the same numbers with any number of threads.
#pragma once

#include "ZevThreadClock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TZevWorkers {
public:
    // `threads` counts the calling thread: threads - 1 helpers are started (none for 1 or less). With `fitted`
    // false every job is offered to every helper, whatever its work, in every step (for tests of the wake-ups and
    // the looks, which need every thread at once).
    explicit TZevWorkers(int threads, bool fitted = true);
    ~TZevWorkers();
    TZevWorkers(const TZevWorkers&) = delete;
    TZevWorkers& operator=(const TZevWorkers&) = delete;

    int Threads() const { return static_cast<int>(helpers.size()) + 1; }

    // Calls f(i) for every i in [0, n), in chunks of `grain` items taken by whichever thread is free; returns
    // once every item is done. Runs on the calling thread alone when there are no helpers or fewer than
    // `minChunks` chunks: a small job ends sooner than the helpers come to it, and on a busy machine a helper that
    // is set aside in the middle of its chunk holds up the whole job. Items of much work each may ask for fewer.
    // Past that, the job takes as many helpers as its work is worth, as jobs of its kind measured it (see Width): a
    // job of some microseconds stays on the calling thread and wakes no one.
    template <class F> void For(std::size_t n, std::size_t grain, F& f, std::size_t minChunks = 8)
    {
        if (grain == 0)
            grain = 1;
        if (helpers.empty() || n < grain * minChunks || n < 2 || n >= 0xFFFFFFFFu) {
            for (std::size_t i = 0; i < n; ++i)
                f(i);
            return;
        }
        Run(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(grain), &f, &Items<F>);
    }

    // For, with task() run on the calling thread before it takes any chunk: work that shares no data with the
    // items goes on while the helpers start on them. Alone, the calling thread runs task() first, then the items.
    template <class F, class T> void ForBeside(std::size_t n, std::size_t grain, F& f, T& task)
    {
        if (grain == 0)
            grain = 1;
        if (helpers.empty() || n < grain * 8 || n < 2 || n >= 0xFFFFFFFFu) {
            task();
            for (std::size_t i = 0; i < n; ++i)
                f(i);
            return;
        }
        RunBeside(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(grain), &f, &Items<F>, &task,
                  [](void* context) { (*static_cast<T*>(context))(); });
    }

    // g(begin, end) for chunks that together cover [0, n) once, as For hands them out: a body that reads ahead
    // of its item (a prefetch) stays within its own chunk.
    template <class G> void ForRanges(std::size_t n, std::size_t grain, G& g)
    {
        if (grain == 0)
            grain = 1;
        if (helpers.empty() || n < grain * 8 || n >= 0xFFFFFFFFu) {
            if (n > 0)
                g(std::size_t{0}, n);
            return;
        }
        Run(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(grain), &g,
            [](void* context, std::size_t begin, std::size_t end) { (*static_cast<G*>(context))(begin, end); });
    }

    // f(i) for every i in [0, n) as For does, while the calling thread, between chunks of its own, hands the items
    // in index order to accept(i) as soon as f(i) has returned: work on the items that must follow one another
    // (adding what each found to a shared world) overlaps the work on those still to come. accept returns false
    // to take item i and those after it no more. Returns once every f(i) has returned, with the number of items
    // accepted (n when all were).
    template <class F, class A>
    std::size_t ForInOrder(std::size_t n, std::size_t grain, F& f, A& accept, std::size_t minChunks = 8)
    {
        if (grain == 0)
            grain = 1;
        if (helpers.empty() || n < grain * minChunks || n < 2 || n >= 0xFFFFFFFFu) {
            for (std::size_t i = 0; i < n; ++i) {
                f(i);
                if (!accept(i))
                    return i;
            }
            return n;
        }
        return RunInOrder(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(grain), &f, &Items<F>, &accept,
                          [](void* context, std::size_t i) { return (*static_cast<A*>(context))(i); });
    }

    // Helpers that run out of work look for the next job for a short while, then sleep until a caller wakes them
    // for a job. Awake (over the passes of a step), a helper may look for as long as half the work it has done
    // since it last slept, up to a millisecond; otherwise, or once the step is over, it looks for a couple of
    // microseconds only. A job wakes one sleeping helper of those it wants (none when one of them is still
    // looking), and each helper that comes while chunks are left wakes up to two more.
    void SetAwake(bool awake);
    // Steps are told apart by SetAwake: true starts one, false ends it. Whether a step's jobs go to the helpers at
    // all follows from the steps' times: now and then a step runs the other way (a trial), and its time and CPU time
    // (the calling thread's and the helpers', as their CPU clocks count it) are set against those of the steps on
    // either side of it. The helpers are used while steps with them end
    // sooner than steps without, by a margin, and the time they save is worth the CPU time they add; true while
    // they are not.
    bool StepsAlone() const { return steps.alone; }
    // Whether the current step's jobs stay on the calling thread: as StepsAlone says, but the other way in a trial.
    bool StepRunsAlone() const { return stepAlone; }

    // What the steps' times are read from: the steady clock and the CPU clocks of the calling thread and the
    // helpers, or a test's clock that chooses the times the way is decided from. The clock stays the caller's, and is
    // read (by the calling thread, at each step's start and end) until SetStepClock(nullptr) puts the real ones back.
    class TStepClock {
    public:
        virtual ~TStepClock() = default;
        virtual std::uint64_t Ns() = 0;
        virtual std::uint64_t CpuNs() = 0;
    };
    void SetStepClock(TStepClock* clock) { stepClock = clock; }

    // A test's pause, run by a helper that found no job and is about to sleep, where a job published meanwhile
    // must still reach it. Null outside the tests.
    static inline std::atomic<void (*)()> PauseBeforeSleep{nullptr};

private:
    using TChunkCall = void (*)(void*, std::size_t, std::size_t);
    using TTaskCall = void (*)(void*);
    using TAcceptCall = bool (*)(void*, std::size_t);
    using TClock = std::chrono::steady_clock;

    template <class F> static void Items(void* context, std::size_t begin, std::size_t end)
    {
        F& body = *static_cast<F*>(context);
        for (std::size_t i = begin; i < end; ++i)
            body(i);
    }

    // What a kind of job (known by its chunk function) cost an item of work the last times it ran, in
    // nanoseconds, as the chunks took it on whichever thread; 0 until it has run once. Read and written by the
    // calling thread alone.
    struct TJobCost {
        TChunkCall call = nullptr;
        double itemNs = 0.0;
    };
    TJobCost* CostOf(TChunkCall call);
    void Learn(TJobCost* cost, double ns, std::uint32_t items);
    // The helpers a job of n items is worth, lowest first, 0 to leave it to the calling thread; `callerBusy`: the
    // calling thread has other work first and takes no share of the items until then.
    std::uint32_t Width(TJobCost* cost, std::uint32_t n, std::uint32_t grain, bool callerBusy);

    // Publishes a job for helpers 0 to width - 1 and wakes the first of them it wants; `marks`, when set, gets the
    // job's number at each chunk's index once the chunk is done. `callerBusy`: the calling thread has other work
    // first, and leaves every chunk to the helpers until then.
    std::uint32_t Publish(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call,
                          std::atomic<std::uint32_t>* marks, std::uint32_t width, bool callerBusy);
    void Run(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call);
    void RunBeside(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call, void* taskContext,
                   TTaskCall taskCall);
    std::size_t RunInOrder(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call, void* acceptContext,
                           TAcceptCall acceptCall);
    // Takes and runs one chunk of job `job`; false when none is left. With `ringRest`, first wakes as many
    // helpers as the chunks left could use, at most two.
    bool WorkOne(std::uint32_t job, bool ringRest = false);
    // Takes chunks of job `job` until none is left.
    void Work(std::uint32_t job);
    // Waits for the chunks of the current job still running on helpers; then the nanoseconds they all took.
    std::uint64_t WaitFinished(std::uint32_t n);
    void HelperLoop(std::size_t index);
    // Looks for a job other than `seen` for a while (see SetAwake); whether one came (or the pool ends).
    bool LookForJob(std::uint32_t seen, std::chrono::nanoseconds credit, std::uint32_t& job);

    // Wakes up to `wanted` sleeping helpers below `width`, lowest first.
    void Ring(std::size_t wanted, std::uint32_t width);

    // A helper's own wait: it sleeps on `wake` until `rung`, which a caller that wants it for a job (or the
    // destructor) sets under `lock`. `asleep` tells the caller that it must ring; set before the helper's last look
    // at `published`, so that a job published after that look always finds it set (both sequentially consistent).
    struct alignas(64) THelperSlot {
        std::atomic<bool> asleep{false};
        std::mutex lock;
        std::condition_variable wake;
        bool rung = false;
        TClock::time_point rungAt; // when it was rung, under `lock`
    };
    // The CPU time of the calling thread and the helpers together, in nanoseconds. Reading it costs a system call
    // a thread: it is read only on the steps that a trial compares.
    std::uint64_t CpuNs() const;
    // The time of the steady clock, in nanoseconds.
    std::uint64_t StepNs() const;
    void Sleep(THelperSlot& slot, std::uint32_t seen);

    const bool fitted;
    std::vector<std::thread> helpers;
    std::vector<TZevThreadClock> helperClocks;
    std::unique_ptr<THelperSlot[]> slots;
    std::atomic<bool> stopping{false};
    std::atomic<bool> awake{false};
    // How long a rung helper takes to come, in nanoseconds, as the last wake-ups went (see WakeStep): what a job
    // must give each helper it wakes to be worth the wait.
    std::atomic<double> wakeNs{20000.0};
    // The current job: its number, published last, and its fields. A helper that comes late to a job (the caller
    // went on to the next) takes nothing of it: the number in `next` no longer matches.
    std::atomic<std::uint32_t> published{0};
    std::atomic<std::uint32_t> count{0};
    std::atomic<std::uint32_t> chunk{1};
    std::atomic<std::uint32_t> jobWidth{0};
    std::atomic<void*> jobContext{nullptr};
    std::atomic<TChunkCall> jobCall{nullptr};
    std::atomic<std::atomic<std::uint32_t>*> jobMarks{nullptr};
    alignas(64) std::atomic<std::uint64_t> next{0}; // job number << 32 | first item not yet taken
    // Items done of the current job, and the nanoseconds their chunks took; changed as each chunk ends.
    alignas(64) std::atomic<std::uint32_t> finished{0};
    std::atomic<std::uint64_t> spent{0};
    // Set while the calling thread sleeps until the items of the current job are finished: the helper that
    // finishes the last of them wakes it.
    alignas(64) std::atomic<bool> callerAsleep{false};
    std::mutex callerLock;
    std::condition_variable callerWake;
    // The chunk marks of ForInOrder, owned by the calling thread; helpers write them only within a job.
    std::unique_ptr<std::atomic<std::uint32_t>[]> chunkMarks;
    std::uint32_t chunkMarkCount = 0;
    std::array<TJobCost, 32> costs{};

    // The steps' times and the way they run (see StepsAlone); the calling thread's alone.
    static constexpr std::size_t TrialsKept = 5;
    struct TSteps {
        bool open = false;        // within a step
        bool alone = false;       // the steps run on the calling thread alone, but for the trials
        bool trial = false;       // this step runs the other way
        bool afterTrial = false;  // this step is the one after a trial, whose time completes it
        bool measured = false;    // this step's CPU time is read: a trial, or a step on either side of one
        std::uint32_t untilTrial = 2;
        std::uint64_t start = 0;    // StepNs() at the step's start
        std::uint64_t cpuStart = 0; // CpuNs() at the step's start, when measured
        // A step's time and its CPU time (the calling thread's and the helpers', 0 where it was not read), in
        // nanoseconds: of the last step run the usual way, of the step before the trial, and of the trial.
        double last = 0.0, lastCpu = 0.0;
        double before = 0.0, beforeCpu = 0.0;
        double trialNs = 0.0, trialCpu = 0.0;
        // log(time alone / time shared) and log(CPU time alone / CPU time shared), as the trials found them: the
        // medians of the last TrialsKept trials, kept in the slots of their count.
        double logTime = 0.0;
        double logCpu = 0.0;
        std::array<double, TrialsKept> timeFound{};
        std::array<double, TrialsKept> cpuFound{};
        std::uint32_t trials = 0; // trials so far
        double usual = 0.0;        // the steps' time, smoothed over some tens of steps run the usual way
        double trialsAround = 0.0; // the usual time at the last trial
    } steps;
    bool stepAlone = false; // the current step's jobs stay on the calling thread
    TStepClock* stepClock = nullptr;
    void BeginStep();
    void EndStep();
};

// The number of threads a host asking for "the machine's cores" gets: the hardware's count, at least 1, at most 8.
int ZevMachineThreads();
