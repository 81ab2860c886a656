#include "ZevWorkers.h"

#include <algorithm>
#include <chrono>

namespace {

// A helper looks for a new job this many times before it sleeps: the satisfy pass hands out jobs in quick
// succession, and a wake-up through the condition variable costs more than a short look.
constexpr int SpinRounds = 2000;
// Kept awake, a helper still sleeps once no job came for this long: a step whose work is long on one thread (one
// big island, a long contact pass) should not keep the other cores busy looking.
constexpr std::chrono::microseconds AwakeLookLimit{1000};

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

TZevWorkers::TZevWorkers(int threads)
{
    const int n = std::clamp(threads, 1, 64) - 1;
    helpers.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        helpers.emplace_back([this] { HelperLoop(); });
}

TZevWorkers::~TZevWorkers()
{
    awake.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : helpers)
        t.join();
}

bool TZevWorkers::WorkOne(std::uint32_t job)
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
        // The job's fields were read before the chunk was ours; taking it proves they are this job's.
        TChunkCall call = jobCall.load(std::memory_order_relaxed);
        void* context = jobContext.load(std::memory_order_relaxed);
        std::atomic<std::uint32_t>* marks = jobMarks.load(std::memory_order_relaxed);
        call(context, begin, end);
        if (marks != nullptr)
            marks[begin / step].store(job, std::memory_order_release);
        finished.fetch_add(end - begin, std::memory_order_acq_rel);
        return true;
    }
}

void TZevWorkers::Work(std::uint32_t job)
{
    while (WorkOne(job)) {
    }
}

std::uint32_t TZevWorkers::Publish(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call,
                                   std::atomic<std::uint32_t>* marks)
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
    published.store(job, std::memory_order_release);
    bool anyAsleep;
    {
        std::lock_guard<std::mutex> lock(mutex);
        anyAsleep = sleeping > 0;
    }
    if (anyAsleep)
        wake.notify_all();
    return job;
}

void TZevWorkers::WaitFinished(std::uint32_t n)
{
    for (int i = 0; i < SpinRounds; ++i) {
        if (finished.load(std::memory_order_acquire) == n)
            return;
        Pause();
    }
    while (finished.load(std::memory_order_acquire) != n)
        std::this_thread::yield();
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
    awake.store(on, std::memory_order_release);
}

void TZevWorkers::HelperLoop()
{
    std::uint32_t seen = 0;
    for (;;) {
        std::uint32_t job = published.load(std::memory_order_acquire);
        const auto lookStart = std::chrono::steady_clock::now();
        for (int i = 0; job == seen; ++i) {
            if (i == SpinRounds) {
                // Awake, a helper lets the other threads of a busy machine run now and then.
                if (!awake.load(std::memory_order_acquire) ||
                    std::chrono::steady_clock::now() - lookStart > AwakeLookLimit)
                    break;
                std::this_thread::yield();
                i = 0;
            }
            Pause();
            job = published.load(std::memory_order_acquire);
        }
        if (job == seen) {
            std::unique_lock<std::mutex> lock(mutex);
            ++sleeping;
            wake.wait(lock, [&] { return stopping || published.load(std::memory_order_acquire) != seen; });
            --sleeping;
            if (stopping)
                return;
            job = published.load(std::memory_order_acquire);
        }
        seen = job;
        Work(job);
    }
}

int ZevMachineThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, 8u));
}
