#include "ZevWorkers.h"

#include <algorithm>
#include <chrono>

namespace {

// How long a helper that ran out of work looks for the next job before it sleeps. A wake-up costs the woken
// thread a few microseconds and the job the time the kernel takes to run it; a look costs a core for as long as it
// lasts, on a machine that other programs share. Between steps a helper looks for a moment only; over a step's
// passes it may look for as long as half the work it has done since it last slept, up to MaxLook: the helpers of
// a large world, busy with most of each pass, look through the stretches that the calling thread runs alone (the
// pile of 100 slowed by a fifth when they slept there), and those of a small world, with little to do, soon sleep.
constexpr std::chrono::nanoseconds MinLook{2000};
constexpr std::chrono::nanoseconds MaxLook{1000000};
// How long the calling thread looks for the helpers' last chunks before it sleeps until they are done.
constexpr std::chrono::nanoseconds FinishLook{50000};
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

// Looks, for at most `limit`, until done() holds; whether it does.
template <class D> bool LookFor(std::chrono::nanoseconds limit, D done)
{
    if (done())
        return true;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < PausesPerClockRead; ++i) {
            Pause();
            if (done())
                return true;
        }
        if (std::chrono::steady_clock::now() - start > limit)
            return false;
    }
}

} // namespace

TZevWorkers::TZevWorkers(int threads)
{
    const int n = std::clamp(threads, 1, 64) - 1;
    slots = std::make_unique<THelperSlot[]>(static_cast<std::size_t>(n));
    helpers.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        helpers.emplace_back([this, i] { HelperLoop(static_cast<std::size_t>(i)); });
}

TZevWorkers::~TZevWorkers()
{
    awake.store(false, std::memory_order_relaxed);
    stopping.store(true, std::memory_order_seq_cst);
    // Every helper is rung, asleep or not: one about to sleep read its bell before this, or sees `stopping`.
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        slots[i].bell.fetch_add(1, std::memory_order_seq_cst);
        slots[i].bell.notify_one();
    }
    for (std::thread& t : helpers)
        t.join();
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
            Ring(std::min<std::uint32_t>(2, (n - end + step - 1) / step));
        TChunkCall call = jobCall.load(std::memory_order_relaxed);
        void* context = jobContext.load(std::memory_order_relaxed);
        std::atomic<std::uint32_t>* marks = jobMarks.load(std::memory_order_relaxed);
        call(context, begin, end);
        if (marks != nullptr)
            marks[begin / step].store(job, std::memory_order_release);
        // The chunk that completes the job wakes the calling thread if it sleeps: the add and the look at
        // `callerAsleep` pair with the caller's setting of it and look at `finished` (both sequentially consistent).
        const std::uint32_t done = finished.fetch_add(end - begin, std::memory_order_seq_cst) + (end - begin);
        if (done == n && callerAsleep.load(std::memory_order_seq_cst))
            finished.notify_one();
        return true;
    }
}

void TZevWorkers::Work(std::uint32_t job)
{
    while (WorkOne(job)) {
    }
}

void TZevWorkers::Ring(std::size_t wanted)
{
    // A helper that is still looking takes the job by itself; one that has gone to sleep, or is about to, is
    // claimed by clearing its `asleep` (so that no other ringer wakes it too) and has its bell moved on, so that its
    // wait ends or does not begin. Only the slots of sleeping helpers are written: a look over helpers that are
    // all awake reads lines that no one changes, where a shared counter would pass between every core.
    for (std::size_t i = 0; i < helpers.size() && wanted > 0; ++i) {
        THelperSlot& slot = slots[i];
        if (slot.asleep.load(std::memory_order_seq_cst) && slot.asleep.exchange(false, std::memory_order_seq_cst)) {
            slot.bell.fetch_add(1, std::memory_order_seq_cst);
            slot.bell.notify_one();
            --wanted;
        }
    }
}

std::uint32_t TZevWorkers::Publish(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call,
                                   std::atomic<std::uint32_t>* marks, bool callerBusy)
{
    std::uint32_t job = published.load(std::memory_order_relaxed) + 1;
    if (job == 0)
        job = 1; // 0 is what a helper has seen before its first job
    // The last job is closed before its fields change: a helper still in it, which may read the new fields, can
    // no longer take a chunk of it.
    next.exchange((static_cast<std::uint64_t>(job) << 32) | 0xFFFFFFFFu, std::memory_order_acq_rel);
    count.store(n, std::memory_order_relaxed);
    chunk.store(grain, std::memory_order_relaxed);
    jobContext.store(context, std::memory_order_relaxed);
    jobCall.store(call, std::memory_order_relaxed);
    jobMarks.store(marks, std::memory_order_relaxed);
    finished.store(0, std::memory_order_relaxed);
    next.store(static_cast<std::uint64_t>(job) << 32, std::memory_order_release);
    published.store(job, std::memory_order_seq_cst);
    // Helpers are woken as the work asks for them: one here (two when this thread has other work first), and each
    // woken helper that finds chunks left wakes more. A short job is done before the later ones would come, and
    // a wake-up costs this thread a call into the kernel for each helper it rings.
    Ring(callerBusy ? 2 : 1);
    return job;
}

void TZevWorkers::WaitFinished(std::uint32_t n)
{
    if (LookFor(FinishLook, [&] { return finished.load(std::memory_order_acquire) == n; }))
        return;
    callerAsleep.store(true, std::memory_order_seq_cst);
    for (;;) {
        const std::uint32_t done = finished.load(std::memory_order_seq_cst);
        if (done == n)
            break;
        finished.wait(done, std::memory_order_seq_cst);
    }
    callerAsleep.store(false, std::memory_order_relaxed);
}

void TZevWorkers::Run(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call)
{
    const std::uint32_t job = Publish(n, grain, context, call, nullptr);
    Work(job);
    // Every chunk is taken; wait for those still running on helpers.
    WaitFinished(n);
}

std::size_t TZevWorkers::RunInOrder(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call,
                                    void* acceptContext, TAcceptCall acceptCall)
{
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
    const std::uint32_t job = Publish(n, grain, context, call, marks);
    std::uint32_t accepted = 0;
    bool refused = false;
    while (accepted < n && !refused) {
        const std::uint32_t c = accepted / grain;
        if (marks[c].load(std::memory_order_acquire) == job) {
            const std::uint32_t end = std::min(n, (c + 1) * grain);
            for (; accepted < end; ++accepted)
                if (!acceptCall(acceptContext, accepted)) {
                    refused = true;
                    break;
                }
            continue;
        }
        // The next item to hand over is still running elsewhere: take a chunk of the rest meanwhile.
        if (!WorkOne(job))
            Pause();
    }
    // Any chunk left is taken here rather than waited for.
    Work(job);
    WaitFinished(n);
    return accepted;
}

void TZevWorkers::SetAwake(bool on)
{
    awake.store(on, std::memory_order_relaxed);
}

void TZevWorkers::HelperLoop(std::size_t index)
{
    THelperSlot& slot = slots[index];
    std::uint32_t seen = 0;
    std::chrono::nanoseconds credit{0}; // how long the next look in a step may last
    for (;;) {
        std::uint32_t job = seen;
        const bool stepping = awake.load(std::memory_order_relaxed);
        const auto lookStart = std::chrono::steady_clock::now();
        const bool found = LookFor(stepping ? std::max(MinLook, credit) : MinLook, [&] {
            job = published.load(std::memory_order_acquire);
            return job != seen || stopping.load(std::memory_order_relaxed);
        });
        if (found) {
            credit = std::max(std::chrono::nanoseconds{0}, credit - (std::chrono::steady_clock::now() - lookStart));
        } else {
            // Asleep first, then the bell read, then the last look: a job published after that look finds
            // `asleep` set and moves the bell on, and the wait returns at once if it already has.
            credit = std::chrono::nanoseconds{0};
            slot.asleep.store(true, std::memory_order_seq_cst);
            const std::uint32_t bell = slot.bell.load(std::memory_order_seq_cst);
            if (published.load(std::memory_order_seq_cst) == seen && !stopping.load(std::memory_order_seq_cst))
                slot.bell.wait(bell, std::memory_order_seq_cst);
            slot.asleep.store(false, std::memory_order_relaxed);
            job = published.load(std::memory_order_acquire);
        }
        if (stopping.load(std::memory_order_acquire))
            return;
        if (job == seen)
            continue; // woken for nothing new (a spurious wake-up): look again
        seen = job;
        const auto workStart = std::chrono::steady_clock::now();
        if (WorkOne(job, true))
            Work(job);
        credit = std::min(MaxLook, credit + (std::chrono::steady_clock::now() - workStart) / 2);
    }
}

int ZevMachineThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, 8u));
}
