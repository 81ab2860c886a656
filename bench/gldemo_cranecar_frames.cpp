// CPU time of the whole process per frame of OGLPomu's scene 4, the crane car, run as the program runs it: the
// scene's own builder, one Advance a frame, the worker threads the program asks for (the machine's cores, at most
// 8), and a few keys: the car settles, drives forward, raises its arm, grips and stops. The drawing is left
// out (no display is needed): what is measured is the physics of a frame, the helpers' waiting included. The
// benchmark's CPU column is the process's CPU time (every thread), its Time column the wall time of a frame.
#include "OGLPomuScenes.h"
#include "QECarData.h"
#include "QELandData.h"
#include "qe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The engine searches "objects/" below the working directory: a folder of our own whose "objects" is the
// repository's data.
bool EnterDataFolder()
{
    std::string folder = (std::filesystem::temp_directory_path() / "cranecar-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        return false;
    std::error_code error;
    std::filesystem::create_directory_symlink(QE_DATA_DIR, std::filesystem::path(folder) / "objects", error);
    return !error && chdir(folder.c_str()) == 0;
}

void BM_CraneCar(benchmark::State& state)
{
    if (!EnterDataFolder()) {
        state.SkipWithError("no working folder");
        return;
    }
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    QE_SetWorkerThreads(threads);
    TQECar_Data::Clock = 0.0f;
    ResetLandNoise();
    {
        TCraneCarScene scene;
        scene.Build();
        const struct {
            int frame;
            char key;
        } keys[] = {{40, 'e'}, {80, 'f'}, {110, 'c'}, {300, 'z'}};
        int frame = 0;
        const double cpuStart = ProcessCpuSeconds();
        for (auto _ : state) {
            for (const auto& k : keys)
                if (k.frame == frame)
                    scene.Keyboard(k.key, 0, 0);
            scene.Advance();
            ++frame;
        }
        const double cpu = ProcessCpuSeconds() - cpuStart;
        state.counters["proc_cpu_ms/frame"] = frame > 0 ? 1000.0 * cpu / frame : 0.0;
        state.counters["threads"] = threads;
    }
}
BENCHMARK(BM_CraneCar)->Iterations(500)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
