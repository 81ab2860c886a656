// CPU time of the whole process per frame of the demo program's scenes built in code, side by side in one run:
// "Demo Car", "Demo Flight" and "Demo Crane", each run by an engine host as a view runs it (the scene's step with
// the machine's worker threads, the frame tree walked into draw commands), with a renderer that draws nothing: what
// is measured is a frame's physics and the scene's own work, the helpers' waiting included. The CPU column is the
// process's CPU time (every thread), the Time column the wall time of a frame. A key held as a person holds it
// keeps each scene moving: Up for the car, X for the aircraft (it rolls and flies), nothing for the crane.
// The first argument is the number of frames run untimed before the timed ones. Beside the CPU time: the satisfy
// pass's repeats and the contact re-tests of a step, and the bodies set aside at rest at the end.
#include "QEInit.h"
#include "ZevEngineHost.h"
#include "ZevGMLoop.h"
#include "ZevGrabScene.h"
#include "ZevQueuedRenderer.h"
#include "ZevVehicleScene.h"
#include "ZevWorkers.h"
#include "ZevPhscs2World.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Takes the frame's draw commands and drops them.
class TNullRenderer : public TZevQueuedRenderer {
public:
    int GetWidth() override { return 640; }
    int GetHeight() override { return 458; }
    void Clear() override {}
    TZevTextureHandle LoadTexture(const char*) override { return 0; }
    void UnloadTexture(TZevTextureHandle) override {}
    int Present() override
    {
        ClearCommands();
        return 1;
    }
};

// A scratch folder with the program's meshes and bitmaps, where the scene runs (and writes its logs).
std::filesystem::path SceneFolder()
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "bench_app_scene_frames";
    std::error_code error;
    fs::create_directories(folder / "objects", error);
    fs::copy(fs::path(QE_DATA_DIR) / "objects", folder / "objects",
             fs::copy_options::recursive | fs::copy_options::update_existing, error);
    return folder;
}

template <class S> void RunFrames(benchmark::State& state, int key)
{
    ZevEngineInit();
    const std::filesystem::path home = std::filesystem::current_path();
    const std::filesystem::path folder = SceneFolder();
    std::uint8_t keys[256] = {};
    TNullRenderer renderer;
    {
        TZevEngineHost host;
        auto* scene = new S;
        scene->Directory = (folder.string() + "/").c_str();
        host.Scene = scene;
        host.Start(&renderer, keys);
        for (std::int64_t i = 0; i < state.range(0); ++i)
            host.Frame();
        if (key != 0)
            keys[key] = 1;
        std::int64_t frames = 0;
        const double cpuStart = ProcessCpuSeconds();
        double satisfy = 0.0, retests = 0.0;
        for (auto _ : state) {
            host.Frame();
            ++frames;
            satisfy += scene->World->SatisfyRepeatCount;
            retests += static_cast<double>(scene->World->RetestCount);
        }
        const double cpu = ProcessCpuSeconds() - cpuStart;
        state.counters["satisfy_repeats/step"] = frames > 0 ? satisfy / static_cast<double>(frames) : 0.0;
        state.counters["retests/step"] = frames > 0 ? retests / static_cast<double>(frames) : 0.0;
        state.counters["set_aside"] = scene->Resting.Sleeping();
        state.counters["proc_cpu_ms/frame"] = frames > 0 ? 1000.0 * cpu / static_cast<double>(frames) : 0.0;
        state.counters["threads"] = ZevMachineThreads();
        host.Final();
    }
    std::filesystem::current_path(home);
}

void BM_DemoCar(benchmark::State& state)
{
    RunFrames<TZevVehicleScene>(state, 0x26);
}
BENCHMARK(BM_DemoCar)->Arg(150)->Iterations(500)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DemoFlight(benchmark::State& state)
{
    RunFrames<TZevGMLoop>(state, 'X');
}
BENCHMARK(BM_DemoFlight)->Arg(200)->Iterations(500)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DemoCrane(benchmark::State& state)
{
    RunFrames<TZevGrabScene>(state, 0);
}
BENCHMARK(BM_DemoCrane)->Arg(150)->Iterations(500)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
