#include "ZevWorkers.h"

#include <algorithm>
#include <cmath>

namespace {

// How long a helper that ran out of work looks for the next job before it sleeps. A look costs a core for as
// long as it lasts, on a machine that other programs share. Between steps a helper looks for a moment only; over a
// step's passes it may look for as long as half the work it has done since it last slept, up to MaxLook: the
// helpers of a large world, busy with most of each pass, look through the stretches that the calling thread runs
// alone, and those of a small world, with little to do, soon sleep.
constexpr std::chrono::nanoseconds MinLook{2000};
constexpr std::chrono::nanoseconds MaxLook{1000000};
constexpr double LookPerWork = 0.5;
// How long the calling thread looks for the helpers' last chunks before it sleeps until they are done.
constexpr std::chrono::nanoseconds FinishLook{50000};
// Within a step, a thread about to sleep first yields its core this many times, staying ready to run: on a machine
// busy with other programs, a thread that sleeps comes back only once a core is free for it, and the pile of 100
// on 8 threads stepped a third slower with its helpers sleeping at once. On an idle machine a yield returns at once.
constexpr int SleepYields = 16;
// The least share of a job's work, in nanoseconds, for which a sleeping helper is woken, and the least for which
// one still looking for a job takes part. A wake-up costs the woken thread some microseconds of CPU and comes as
// late as the machine lets it (see wakeNs); a helper that is looking comes at once.
constexpr double MinWakeShareNs = 10000.0;
constexpr double LookingShareNs = 5000.0;
// The weight of each new figure in the estimate of a job's cost: one job that the machine slowed (a chunk set
// aside) moves it little. The estimate of a wake-up's delay moves by WakeStep, up or down, towards each new one,
// and so follows their median: the few that a busy machine delays by milliseconds do not carry it away.
constexpr double CostWeight = 0.25;
constexpr double WakeStep = 1.125;
// The steps' trials (see TZevWorkers::StepsAlone): the helpers come into use once steps with them take 1/1.1 of
// the time of steps without, and stay while they take less than 1/1.03 of it, as long as the speed-up is at least
// SharedWorth of the factor by which they raise the steps' CPU time (with the same margins): 3.4 times as fast for
// four times the CPU time, say; steps SharedAlways times as fast take the helpers whatever they cost. The first
// FirstTrials trials run MinTrialGap steps apart; then a trial runs once every MinTrialGap to MaxTrialGap steps, so
// that it costs the steps about TrialCost of their time, and soon again while trials disagree with the way the steps
// run. The figures are the medians of the last TrialsKept trials: a step that took much less or more than its
// neighbours for what it had to do (its bodies met fewer or more contacts) sets no way alone. Steps whose usual time
// has changed by a factor of SceneChange since the last trial (bodies that fell came to rest on one another) bring
// the next trial near, and the figures turn once most of the kept trials say so. What one trial finds is bounded
// by a factor of TrialLimit either way.
constexpr double SharedPays = 1.1;
constexpr double SharedStays = 1.03;
constexpr double SharedWorth = 0.85;
constexpr double SharedAlways = 1.5;
constexpr double MinTrialGap = 4.0;
constexpr double MaxTrialGap = 256.0;
constexpr double TrialCost = 0.01;
constexpr std::uint32_t FirstTrials = 4;
constexpr double SceneChange = 1.5;
// The weight of each step's time in the steps' usual time.
constexpr double UsualWeight = 1.0 / 16.0;
constexpr double TrialLimit = 4.0;
// Pauses between two readings of the clock in a look.
constexpr int PausesPerClockRead = 16;

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

double NsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

} // namespace

TZevWorkers::TZevWorkers(int threads, bool fitted) : fitted(fitted)
{
    const int n = std::clamp(threads, 1, 64) - 1;
    slots = std::make_unique<THelperSlot[]>(static_cast<std::size_t>(n));
    helpers.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        helpers.emplace_back([this, i] { HelperLoop(static_cast<std::size_t>(i)); });
    helperClocks.reserve(helpers.size());
    for (std::thread& helper : helpers)
        helperClocks.emplace_back(helper);
}

TZevWorkers::~TZevWorkers()
{
    awake.store(false, std::memory_order_relaxed);
    stopping.store(true, std::memory_order_seq_cst);
    // Every helper is rung, asleep or not: one about to sleep sees `stopping` or the ring under its lock.
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        {
            std::lock_guard<std::mutex> hold(slots[i].lock);
            slots[i].rung = true;
        }
        slots[i].wake.notify_one();
    }
    for (std::thread& t : helpers)
        t.join();
}

TZevWorkers::TJobCost* TZevWorkers::CostOf(TChunkCall call)
{
    for (TJobCost& cost : costs) {
        if (cost.call == call)
            return &cost;
        if (cost.call == nullptr) {
            cost.call = call;
            return &cost;
        }
    }
    return nullptr; // more kinds of job than kept: each takes every helper
}

void TZevWorkers::Learn(TJobCost* cost, double ns, std::uint32_t items)
{
    if (cost == nullptr || items == 0)
        return;
    const double sample = ns / items;
    cost->itemNs = cost->itemNs > 0.0 ? cost->itemNs + CostWeight * (sample - cost->itemNs) : std::max(sample, 1.0);
}

std::uint32_t TZevWorkers::Width(TJobCost* cost, std::uint32_t n, std::uint32_t grain, bool callerBusy)
{
    const std::uint32_t chunks = (n - 1) / grain + 1;
    const std::uint32_t most =
        std::min(static_cast<std::uint32_t>(helpers.size()), callerBusy ? chunks : chunks - 1);
    if (fitted && stepAlone)
        return 0;
    if (!fitted || cost == nullptr || cost->itemNs <= 0.0)
        return most; // not measured yet: the first job of a kind is shared out as widely as it goes
    const double work = cost->itemNs * n;
    // The helpers a job is worth for a given least share of it each, beside the calling thread's own share.
    const auto worth = [&](double share) -> std::uint32_t {
        const double threads = std::floor(work / share);
        const double helpersWorth = callerBusy ? threads : threads - 1.0;
        return helpersWorth <= 0.0 ? 0u : static_cast<std::uint32_t>(std::min(helpersWorth, 64.0));
    };
    // A sleeping helper comes about as late as the last wake-ups took: each woken one is to get at least that much
    // of the work, or the calling thread would have done it sooner alone.
    const double wake = wakeNs.load(std::memory_order_relaxed);
    std::uint32_t width = worth(std::max(MinWakeShareNs, wake));
    // Kept from the helpers by slow wake-ups alone, the job lets the estimate drift back towards quick ones: once
    // the machine is calm again, a wake-up measures it.
    if (width == 0 && wake > MinWakeShareNs && worth(MinWakeShareNs) > 0)
        wakeNs.store(wake * 0.98, std::memory_order_relaxed);
    // The lowest helpers still looking for a job (the last jobs kept them busy) come at once, for less.
    const std::uint32_t lookingWorth = std::min(worth(LookingShareNs), most);
    std::uint32_t looking = 0;
    while (looking < lookingWorth && !slots[looking].asleep.load(std::memory_order_relaxed))
        ++looking;
    return std::min(std::max(width, looking), most);
}

bool TZevWorkers::WorkOne(std::uint32_t job, bool ringRest)
{
    const std::uint32_t n = count.load(std::memory_order_relaxed);
    const std::uint32_t step = chunk.load(std::memory_order_relaxed);
    std::uint64_t seen = next.load(std::memory_order_acquire);
    for (;;) {
        if (static_cast<std::uint32_t>(seen >> 32) != job)
            return false;
        const std::uint32_t begin = static_cast<std::uint32_t>(seen);
        if (begin >= n)
            return false;
        const std::uint32_t end = std::min(n, begin + step);
        // The chunk is ours only while the job is still this one.
        if (!next.compare_exchange_weak(seen, (static_cast<std::uint64_t>(job) << 32) | end,
                                        std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The job's fields were read before the chunk was ours; taking it proves they are this job's. A helper
        // that has just come wakes others for the chunks left before it starts on its own.
        if (ringRest && end < n)
            Ring(std::min<std::uint32_t>(2, (n - end + step - 1) / step), jobWidth.load(std::memory_order_relaxed));
        TChunkCall call = jobCall.load(std::memory_order_relaxed);
        void* context = jobContext.load(std::memory_order_relaxed);
        std::atomic<std::uint32_t>* marks = jobMarks.load(std::memory_order_relaxed);
        const auto start = TClock::now();
        call(context, begin, end);
        spent.fetch_add(static_cast<std::uint64_t>(NsSince(start)), std::memory_order_relaxed);
        if (marks != nullptr)
            marks[begin / step].store(job, std::memory_order_release);
        // The chunk that completes the job wakes the calling thread if it sleeps: the add and the look at
        // `callerAsleep` pair with the caller's setting of it and look at `finished` (both sequentially consistent).
        const std::uint32_t done = finished.fetch_add(end - begin, std::memory_order_seq_cst) + (end - begin);
        if (done == n && callerAsleep.load(std::memory_order_seq_cst)) {
            // Taking the lock waits until the caller, which set `callerAsleep` under it, is in its wait.
            { std::lock_guard<std::mutex> hold(callerLock); }
            callerWake.notify_one();
        }
        return true;
    }
}

void TZevWorkers::Work(std::uint32_t job)
{
    while (WorkOne(job)) {
    }
}

void TZevWorkers::Ring(std::size_t wanted, std::uint32_t width)
{
    // A helper that is still looking takes the job by itself; one that has gone to sleep, or is about to, is
    // claimed by clearing its `asleep` (so that no other ringer wakes it too) and rung under its lock, so that its
    // wait ends or does not begin. Only the slots of sleeping helpers are written: a look over helpers that are
    // all awake reads lines that no one changes, where a shared counter would pass between every core.
    const std::size_t end = std::min<std::size_t>(width, helpers.size());
    for (std::size_t i = 0; i < end && wanted > 0; ++i) {
        THelperSlot& slot = slots[i];
        if (slot.asleep.load(std::memory_order_seq_cst) && slot.asleep.exchange(false, std::memory_order_seq_cst)) {
            {
                std::lock_guard<std::mutex> hold(slot.lock);
                slot.rung = true;
                slot.rungAt = TClock::now();
            }
            slot.wake.notify_one();
            --wanted;
        }
    }
}

std::uint32_t TZevWorkers::Publish(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call,
                                   std::atomic<std::uint32_t>* marks, std::uint32_t width, bool callerBusy)
{
    std::uint32_t job = published.load(std::memory_order_relaxed) + 1;
    if (job == 0)
        job = 1; // 0 is what a helper has seen before its first job
    // The last job is closed before its fields change: a helper still in it, which may read the new fields, can
    // no longer take a chunk of it.
    next.exchange((static_cast<std::uint64_t>(job) << 32) | 0xFFFFFFFFu, std::memory_order_acq_rel);
    count.store(n, std::memory_order_relaxed);
    chunk.store(grain, std::memory_order_relaxed);
    jobWidth.store(width, std::memory_order_relaxed);
    jobContext.store(context, std::memory_order_relaxed);
    jobCall.store(call, std::memory_order_relaxed);
    jobMarks.store(marks, std::memory_order_relaxed);
    finished.store(0, std::memory_order_relaxed);
    spent.store(0, std::memory_order_relaxed);
    next.store(static_cast<std::uint64_t>(job) << 32, std::memory_order_release);
    published.store(job, std::memory_order_seq_cst);
    // Helpers are woken as the work asks for them: one here (two when this thread has other work first), none
    // when one of those wanted is still looking, and each helper that comes while chunks are left wakes more. A
    // wake-up costs this thread a call into the kernel for each helper it rings.
    for (std::uint32_t i = 0; i < width; ++i)
        if (!slots[i].asleep.load(std::memory_order_seq_cst))
            return job;
    Ring(callerBusy ? 2 : 1, width);
    return job;
}

std::uint64_t TZevWorkers::WaitFinished(std::uint32_t n)
{
    const auto done = [&] { return finished.load(std::memory_order_seq_cst) == n; };
    if (!done()) {
        const auto start = TClock::now();
        bool seen = false;
        while (!seen) {
            for (int i = 0; i < PausesPerClockRead && !seen; ++i) {
                Pause();
                seen = done();
            }
            if (!seen && TClock::now() - start > FinishLook)
                break;
        }
        for (int i = 0; i < SleepYields && !seen; ++i) {
            std::this_thread::yield();
            seen = done();
        }
        if (!seen) {
            std::unique_lock<std::mutex> hold(callerLock);
            callerAsleep.store(true, std::memory_order_seq_cst);
            while (!done())
                callerWake.wait(hold);
            callerAsleep.store(false, std::memory_order_relaxed);
        }
    }
    return spent.load(std::memory_order_acquire);
}

void TZevWorkers::Run(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call)
{
    TJobCost* cost = CostOf(call);
    const std::uint32_t width = Width(cost, n, grain, false);
    if (width == 0) {
        const auto start = TClock::now();
        call(context, 0, n);
        Learn(cost, NsSince(start), n);
        return;
    }
    const std::uint32_t job = Publish(n, grain, context, call, nullptr, width, false);
    Work(job);
    // Every chunk is taken; wait for those still running on helpers.
    Learn(cost, static_cast<double>(WaitFinished(n)), n);
}

void TZevWorkers::RunBeside(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call,
                            void* taskContext, TTaskCall taskCall)
{
    TJobCost* cost = CostOf(call);
    const std::uint32_t width = Width(cost, n, grain, true);
    if (width == 0) {
        taskCall(taskContext);
        const auto start = TClock::now();
        call(context, 0, n);
        Learn(cost, NsSince(start), n);
        return;
    }
    const std::uint32_t job = Publish(n, grain, context, call, nullptr, width, true);
    taskCall(taskContext);
    Work(job);
    Learn(cost, static_cast<double>(WaitFinished(n)), n);
}

std::size_t TZevWorkers::RunInOrder(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call,
                                    void* acceptContext, TAcceptCall acceptCall)
{
    TJobCost* cost = CostOf(call);
    const std::uint32_t width = Width(cost, n, grain, false);
    if (width == 0) {
        // Only the items' work is measured, as the helpers measure it: the handing over stays here anyway.
        double ns = 0.0;
        for (std::uint32_t begin = 0; begin < n; begin += grain) {
            const std::uint32_t end = std::min(n, begin + grain);
            const auto start = TClock::now();
            call(context, begin, end);
            ns += NsSince(start);
            for (std::uint32_t i = begin; i < end; ++i)
                if (!acceptCall(acceptContext, i)) {
                    Learn(cost, ns, end);
                    return i;
                }
        }
        Learn(cost, ns, n);
        return n;
    }
    const std::uint32_t chunks = (n + grain - 1) / grain;
    // A mark holds the number of the job that last did its chunk; once the numbers wrap, old marks could pass
    // for new ones, so they start again from 0.
    const bool wraps = published.load(std::memory_order_relaxed) == 0xFFFFFFFFu;
    if (chunks > chunkMarkCount || wraps) {
        chunkMarkCount = std::max(chunks, chunkMarkCount);
        chunkMarks = std::make_unique<std::atomic<std::uint32_t>[]>(chunkMarkCount);
        for (std::uint32_t c = 0; c < chunkMarkCount; ++c)
            chunkMarks[c].store(0, std::memory_order_relaxed);
    }
    std::atomic<std::uint32_t>* marks = chunkMarks.get();
    const std::uint32_t job = Publish(n, grain, context, call, marks, width, false);
    std::uint32_t accepted = 0;
    bool refused = false;
    bool waited = false;
    bool stalled = false;
    TClock::time_point stalledSince;
    std::uint64_t spentNs = 0;
    while (accepted < n && !refused) {
        const std::uint32_t c = accepted / grain;
        if (marks[c].load(std::memory_order_acquire) == job) {
            const std::uint32_t end = std::min(n, (c + 1) * grain);
            for (; accepted < end; ++accepted)
                if (!acceptCall(acceptContext, accepted)) {
                    refused = true;
                    break;
                }
            stalled = false;
            continue;
        }
        // The next item to hand over is still running elsewhere: take a chunk of the rest meanwhile. Once none is
        // left, look for the item for a while (the ones after it are handed over as they come), then wait for the
        // helpers' last chunks as For does.
        if (WorkOne(job)) {
            stalled = false;
            continue;
        }
        if (!stalled) {
            stalled = true;
            stalledSince = TClock::now();
        } else if (TClock::now() - stalledSince > FinishLook) {
            spentNs = WaitFinished(n);
            waited = true;
            continue;
        }
        for (int i = 0; i < PausesPerClockRead && marks[c].load(std::memory_order_acquire) != job; ++i)
            Pause();
    }
    if (!waited) {
        // Any chunk left is taken here rather than waited for.
        Work(job);
        spentNs = WaitFinished(n);
    }
    Learn(cost, static_cast<double>(spentNs), n);
    return accepted;
}

void TZevWorkers::SetAwake(bool on)
{
    if (on != steps.open) {
        if (on)
            BeginStep();
        else
            EndStep();
    }
    awake.store(on, std::memory_order_relaxed);
}

std::uint64_t TZevWorkers::CpuNs() const
{
    if (stepClock != nullptr)
        return stepClock->CpuNs();
    std::uint64_t ns = TZevThreadClock().Ns();
    for (const TZevThreadClock& clock : helperClocks)
        ns += clock.Ns();
    return ns;
}

std::uint64_t TZevWorkers::StepNs() const
{
    if (stepClock != nullptr)
        return stepClock->Ns();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count());
}

void TZevWorkers::BeginStep()
{
    steps.open = true;
    steps.trial = fitted && !helpers.empty() && steps.last > 0.0 && !steps.afterTrial && --steps.untilTrial == 0;
    stepAlone = steps.trial ? !steps.alone : steps.alone;
    // The CPU time counts only in a trial and the steps on either side of it (the one before a trial is the one
    // whose count of steps until it has come to 1).
    steps.measured = fitted && !helpers.empty() && (steps.trial || steps.afterTrial || steps.untilTrial == 1);
    if (steps.measured)
        steps.cpuStart = CpuNs();
    steps.start = StepNs();
}

void TZevWorkers::EndStep()
{
    steps.open = false;
    const std::uint64_t endNs = StepNs();
    const double ns = endNs > steps.start ? static_cast<double>(endNs - steps.start) : 0.0;
    const std::uint64_t cpuEnd = steps.measured ? CpuNs() : 0;
    const double cpu = cpuEnd > steps.cpuStart ? static_cast<double>(cpuEnd - steps.cpuStart) : 0.0;
    if (steps.trial) {
        steps.trial = false;
        steps.trialNs = ns;
        steps.trialCpu = cpu;
        steps.before = steps.last;
        steps.beforeCpu = steps.lastCpu;
        steps.afterTrial = true;
        stepAlone = steps.alone;
        return;
    }
    steps.last = ns;
    steps.lastCpu = cpu;
    steps.usual = steps.usual > 0.0 ? steps.usual + UsualWeight * (ns - steps.usual) : ns;
    if (!steps.afterTrial) {
        if (steps.trialsAround > 0.0 && std::abs(std::log(steps.usual / steps.trialsAround)) > std::log(SceneChange)) {
            steps.trialsAround = steps.usual;
            steps.untilTrial = std::min(steps.untilTrial, static_cast<std::uint32_t>(MinTrialGap));
        }
        return;
    }
    steps.afterTrial = false;
    // The trial against the mean of the steps on either side of it, which a scene that grows or calms down
    // changes alike; a trial that shared its jobs out (the steps run alone) gives shared / alone, turned over.
    const double sign = steps.alone ? -1.0 : 1.0;
    const auto sample = [&](double trial, double before, double after) {
        if (!(trial > 0.0) || !(before + after > 0.0))
            return 0.0; // a time that could not be read finds nothing
        return std::clamp(sign * std::log(trial / (0.5 * (before + after))), -std::log(TrialLimit),
                          std::log(TrialLimit));
    };
    const double logTime = sample(steps.trialNs, steps.before, ns);
    const double logCpu = sample(steps.trialCpu, steps.beforeCpu, cpu);
    // The figures: the medians of the last TrialsKept trials.
    const std::size_t slot = steps.trials % TrialsKept;
    steps.timeFound[slot] = logTime;
    steps.cpuFound[slot] = logCpu;
    ++steps.trials;
    const std::size_t kept = std::min<std::size_t>(steps.trials, TrialsKept);
    const auto median = [kept](std::array<double, TrialsKept> found) {
        for (std::size_t i = 1; i < kept; ++i)
            for (std::size_t j = i; j > 0 && found[j] < found[j - 1]; --j)
                std::swap(found[j], found[j - 1]);
        return kept % 2 == 1 ? found[kept / 2] : 0.5 * (found[kept / 2 - 1] + found[kept / 2]);
    };
    steps.logTime = median(steps.timeFound);
    steps.logCpu = median(steps.cpuFound);
    // The helpers pay when the steps end sooner with them and the speed-up is worth the CPU time they add.
    const double margin = std::log(steps.alone ? SharedPays : SharedStays);
    const auto pays = [&](double time, double cpu) {
        return time > margin && (time > std::log(SharedAlways) || time + cpu > std::log(SharedWorth) + margin);
    };
    steps.trialsAround = steps.usual;
    const bool wasAlone = steps.alone;
    steps.alone = !pays(steps.logTime, steps.logCpu);
    stepAlone = steps.alone;
    // A trial costs what the two ways differ by in time or in CPU time, as the figures have it: the further apart
    // they are, the rarer the trials, once the first few have made the figures. A trial that found the other way
    // better (the scene changed: bodies that fell came to rest on one another), or one that changed the way, is
    // checked again soon.
    const double apart = std::max(std::abs(std::exp(steps.logTime) - 1.0), std::abs(std::exp(steps.logCpu) - 1.0));
    const bool settled =
        steps.trials >= FirstTrials && steps.alone == wasAlone && pays(logTime, logCpu) == !steps.alone;
    // The gap varies by a step or two from trial to trial: steps whose work comes in a rhythm (every other one
    // re-tests its contacts, say) would otherwise meet each trial at the same beat, and its neighbours at another.
    const std::uint32_t beat = steps.trials % 3;
    steps.untilTrial = beat + (settled ? static_cast<std::uint32_t>(std::clamp(apart / TrialCost, MinTrialGap,
                                                                               MaxTrialGap))
                                       : static_cast<std::uint32_t>(MinTrialGap));
}

bool TZevWorkers::LookForJob(std::uint32_t seen, std::chrono::nanoseconds credit, std::uint32_t& job)
{
    const auto start = TClock::now();
    for (;;) {
        for (int i = 0; i < PausesPerClockRead; ++i) {
            job = published.load(std::memory_order_acquire);
            if (job != seen || stopping.load(std::memory_order_relaxed))
                return true;
            Pause();
        }
        // The step's end cuts a long look short: what follows it (drawing a frame) is long.
        const auto limit = awake.load(std::memory_order_relaxed) ? std::max(MinLook, credit) : MinLook;
        if (TClock::now() - start > limit)
            return false;
    }
}

void TZevWorkers::Sleep(THelperSlot& slot, std::uint32_t seen)
{
    // Asleep first, then the last look, under the lock that a ringer takes: a job published after that look
    // finds `asleep` set and rings, and the ring is seen before the wait or ends it.
    slot.asleep.store(true, std::memory_order_seq_cst);
    // Within a step the next job is near: the helper first lets the machine's other threads run a few times, ready
    // to take the job as soon as it comes back, and only then gives its core up to a wait that a busy machine may
    // take a long time to end. A ringer that claims it meanwhile clears `asleep`.
    for (int i = 0; i < SleepYields && awake.load(std::memory_order_relaxed); ++i) {
        if (!slot.asleep.load(std::memory_order_seq_cst) || published.load(std::memory_order_seq_cst) != seen ||
            stopping.load(std::memory_order_relaxed))
            break;
        std::this_thread::yield();
    }
    {
        std::unique_lock<std::mutex> hold(slot.lock);
        bool waited = false;
        while (!slot.rung && published.load(std::memory_order_seq_cst) == seen &&
               !stopping.load(std::memory_order_seq_cst)) {
            slot.wake.wait(hold);
            waited = true;
        }
        if (waited && slot.rung) {
            const double old = wakeNs.load(std::memory_order_relaxed);
            wakeNs.store(NsSince(slot.rungAt) > old ? old * WakeStep : old / WakeStep, std::memory_order_relaxed);
        }
        slot.rung = false;
    }
    slot.asleep.store(false, std::memory_order_relaxed);
}

void TZevWorkers::HelperLoop(std::size_t index)
{
    THelperSlot& slot = slots[index];
    std::uint32_t seen = 0;
    std::chrono::nanoseconds credit{0}; // how long the next look in a step may last
    for (;;) {
        std::uint32_t job = seen;
        const auto lookStart = TClock::now();
        const bool found = LookForJob(seen, credit, job);
        const auto looked = std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now() - lookStart);
        if (found) {
            credit = std::max(std::chrono::nanoseconds{0}, credit - looked);
        } else {
            credit = std::chrono::nanoseconds{0};
            if (void (*pause)() = PauseBeforeSleep.load(std::memory_order_relaxed))
                pause();
            Sleep(slot, seen);
            job = published.load(std::memory_order_acquire);
        }
        if (stopping.load(std::memory_order_acquire))
            return;
        if (job == seen)
            continue; // woken for nothing new (a spurious wake-up): look again
        seen = job;
        // A job worth fewer helpers than this one's place is left to the lower ones: the work gathers on few
        // helpers, which it keeps looking, and the others sleep.
        if (index >= jobWidth.load(std::memory_order_relaxed))
            continue;
        const auto workStart = TClock::now();
        if (WorkOne(job, true))
            Work(job);
        const auto worked = std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now() - workStart);
        credit = std::min(MaxLook, credit + std::chrono::duration_cast<std::chrono::nanoseconds>(worked * LookPerWork));
    }
}

int ZevMachineThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, 8u));
}
