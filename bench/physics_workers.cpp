// What the step's helper threads cost and save, apart from any scene: a "step" of four jobs of 64 items with the
// calling thread's own work between them, as a world's step hands its phases out, for jobs of 4 us to 4 ms of
// work in all (the first argument, in microseconds) on 1 and 8 threads (the second). The time column is the wall
// time of a step; proc_cpu_ms/step counts every thread of the process, so that the CPU time the helpers add (their
// looking, waking and sleeping) shows beside the time they save. Small jobs should cost one thread's CPU time and
// large ones should end several times sooner.
#include "ZevWorkers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BusyFor(std::chrono::nanoseconds d)
{
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
    }
}

void BM_WorkerSteps(benchmark::State& state)
{
    const std::chrono::nanoseconds itemWork = std::chrono::nanoseconds(1000 * state.range(0)) / 64;
    TZevWorkers workers(static_cast<int>(state.range(1)));
    auto item = [&](std::size_t) { BusyFor(itemWork); };
    auto step = [&] {
        workers.SetAwake(true);
        for (int job = 0; job < 4; ++job) {
            workers.For(64, 1, item);
            BusyFor(std::chrono::microseconds(20)); // the calling thread's own part of the step
        }
        workers.SetAwake(false);
    };
    for (int i = 0; i < 50; ++i)
        step(); // the jobs' costs and the steps' way are measured
    std::int64_t steps = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        step();
        ++steps;
    }
    state.counters["proc_cpu_ms/step"] = 1000.0 * (ProcessCpuSeconds() - cpuStart) / static_cast<double>(steps);
}
BENCHMARK(BM_WorkerSteps)
    ->ArgsProduct({{4, 40, 400, 4000}, {1, 8}})
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
