// Helper threads of a world's step: work whose items are independent (each writes only its own object) is spread
// over them and the calling thread. Which thread takes which items does not matter to the results, so a step
// gives the same numbers with any number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class TZevWorkers {
public:
    // `threads` counts the calling thread: threads - 1 helpers are started (none for 1 or less).
    explicit TZevWorkers(int threads);
    ~TZevWorkers();
    TZevWorkers(const TZevWorkers&) = delete;
    TZevWorkers& operator=(const TZevWorkers&) = delete;

    int Threads() const { return static_cast<int>(helpers.size()) + 1; }

    // Calls f(i) for every i in [0, n), in chunks of `grain` items taken by whichever thread is free; returns
    // once every item is done. Runs on the calling thread alone when there are no helpers or fewer than
    // `minChunks` chunks: a small job ends sooner than the helpers come to it, and on a busy machine a helper that
    // is set aside in the middle of its chunk holds up the whole job. Items of much work each may ask for fewer.
    template <class F> void For(std::size_t n, std::size_t grain, F& f, std::size_t minChunks = 8)
    {
        if (grain == 0)
            grain = 1;
        if (helpers.empty() || n < grain * minChunks || n < 2 || n >= 0xFFFFFFFFu) {
            for (std::size_t i = 0; i < n; ++i)
                f(i);
            return;
        }
        Run(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(grain), &f,
            [](void* context, std::size_t begin, std::size_t end) {
                F& body = *static_cast<F*>(context);
                for (std::size_t i = begin; i < end; ++i)
                    body(i);
            });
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
        const std::uint32_t items = static_cast<std::uint32_t>(n);
        const std::uint32_t job =
            Publish(items, static_cast<std::uint32_t>(grain), &f,
                    [](void* context, std::size_t begin, std::size_t end) {
                        F& body = *static_cast<F*>(context);
                        for (std::size_t i = begin; i < end; ++i)
                            body(i);
                    },
                    nullptr, true);
        task();
        Work(job);
        WaitFinished(items);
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
        return RunInOrder(
            static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(grain), &f,
            [](void* context, std::size_t begin, std::size_t end) {
                F& body = *static_cast<F*>(context);
                for (std::size_t i = begin; i < end; ++i)
                    body(i);
            },
            &accept, [](void* context, std::size_t i) { return (*static_cast<A*>(context))(i); });
    }

    // Helpers that run out of work look for the next job for a short while, then sleep until a caller wakes them
    // for a job. Awake (over the passes of a step), a helper may look for as long as half the work it has done
    // since it last slept, up to a millisecond; otherwise it looks for a couple of microseconds only. A job wakes
    // one sleeping helper, and each helper that comes while chunks are left wakes up to two more: a job that the
    // calling thread ends alone wakes few.
    void SetAwake(bool awake);

private:
    using TChunkCall = void (*)(void*, std::size_t, std::size_t);
    using TAcceptCall = bool (*)(void*, std::size_t);
    // Publishes a job and wakes the first helpers it wants; `marks`, when set, gets the job's number at each
    // chunk's index once the chunk is done. `callerBusy`: the calling thread has other work first, and leaves
    // every chunk to the helpers until then.
    std::uint32_t Publish(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call,
                          std::atomic<std::uint32_t>* marks, bool callerBusy = false);
    void Run(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call);
    std::size_t RunInOrder(std::uint32_t n, std::uint32_t grain, void* context, TChunkCall call, void* acceptContext,
                           TAcceptCall acceptCall);
    // Takes and runs one chunk of job `job`; false when none is left. With `ringRest`, first wakes as many
    // helpers as the chunks left could use, at most two.
    bool WorkOne(std::uint32_t job, bool ringRest = false);
    // Takes chunks of job `job` until none is left.
    void Work(std::uint32_t job);
    // Waits for the chunks of the current job still running on helpers.
    void WaitFinished(std::uint32_t n);
    void HelperLoop(std::size_t index);

    // Wakes up to `wanted` sleeping helpers, lowest first.
    void Ring(std::size_t wanted);

    // A helper's own wait: it sleeps on `bell`, which a caller that wants it for a job (or the destructor) moves on
    // after the job is published. `asleep` tells the caller that it must ring; set before the helper's last look
    // at `published`, so that a job published after that look always finds it set (both sequentially consistent).
    struct alignas(64) THelperSlot {
        std::atomic<std::uint32_t> bell{0};
        std::atomic<bool> asleep{false};
    };

    std::vector<std::thread> helpers;
    std::unique_ptr<THelperSlot[]> slots;
    std::atomic<bool> stopping{false};
    std::atomic<bool> awake{false};
    // Set while the calling thread sleeps until the items of the current job are finished: the helper that
    // finishes the last of them wakes it.
    std::atomic<bool> callerAsleep{false};
    // The current job: its number, published last, and its fields. A helper that comes late to a job (the caller
    // went on to the next) takes nothing of it: the number in `next` no longer matches.
    std::atomic<std::uint32_t> published{0};
    std::atomic<std::uint32_t> count{0};
    std::atomic<std::uint32_t> chunk{1};
    std::atomic<void*> jobContext{nullptr};
    std::atomic<TChunkCall> jobCall{nullptr};
    std::atomic<std::uint64_t> next{0}; // job number << 32 | first item not yet taken
    std::atomic<std::uint32_t> finished{0}; // items done of the current job
    std::atomic<std::atomic<std::uint32_t>*> jobMarks{nullptr};
    // The chunk marks of ForInOrder, owned by the calling thread; helpers write them only within a job.
    std::unique_ptr<std::atomic<std::uint32_t>[]> chunkMarks;
    std::uint32_t chunkMarkCount = 0;
};

// The number of threads a host asking for "the machine's cores" gets: the hardware's count, at least 1, at most 8.
int ZevMachineThreads();

