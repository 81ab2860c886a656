// Cost of the contact work that the step repeats most, apart from the rest of the step: the re-test of every
// contact link of a landed scene (as each satisfy iteration re-tests its links, on the caller's thread), and the
// contact estimates of every body (as each collision pass begins). The scenes are the step benchmarks' pile of 100
// boxes and tower of 20, run untimed until they have landed; the positions then stay, so every round does the same
// work. "s/retest" and "s/body" are the time of one re-test and of one body's estimates.
#include "physics_scene_table.h"

#include "ZevContactEstimate.h"
#include "ZevContactPass.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace physics_scenes;

// 0: the pile of 100, 1: the tower of 20, after the untimed steps of the step benchmarks.
Scene Landed(int scene)
{
    Scene s = scene == 0 ? Pile(100) : Tower(20);
    s.world->WorkerThreads = 1;
    s.Run(scene == 0 ? 60 : 100);
    return s;
}

void BM_RetestLinks(benchmark::State& state, int scene)
{
    Scene s = Landed(scene);
    // Outside a satisfy pass no earlier answer holds: every link is re-tested in full.
    const std::vector<TZevContactLink*> links = ZevContactLinkArray(s.world.get());
    for (auto _ : state)
        ZevRetestContactLinks(s.world.get(), links.data(), links.size());
    state.counters["links"] = static_cast<double>(links.size());
    state.counters["s/retest"] = benchmark::Counter(static_cast<double>(links.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_RetestLinks, pile100, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RetestLinks, tower20, 1)->Unit(benchmark::kMicrosecond);

void BM_ContactEstimates(benchmark::State& state, int scene)
{
    Scene s = Landed(scene);
    for (auto _ : state) {
        for (TZevCollisionMeshObj* body : s.bodies)
            ProcessBodyContacts(s.world.get(), body);
    }
    state.counters["s/body"] = benchmark::Counter(static_cast<double>(s.bodies.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_ContactEstimates, pile100, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ContactEstimates, tower20, 1)->Unit(benchmark::kMicrosecond);

} // namespace
