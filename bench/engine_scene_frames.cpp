// CPU time of the whole process per frame of two script scenes of the demo program, "Demo Block" (a shower of
// blocks that lands and comes to rest) and "Stack Objects" (a wall and a column that stand until a ball pushes
// them), run as the program runs them: "DefaultWorld.lsp" then the scene's file loaded through the interpreter,
// one world step a frame, and the step's worker threads that the program takes (the machine's cores, at most 8).
// The drawing is left out: what is measured is the physics of a frame, the helpers' waiting included. The
// benchmark's CPU column is the process's CPU time (every thread), its Time column the wall time of a frame.
// The first argument is the number of frames run untimed before the timed ones (the blocks at rest after 500).
#include "QEInit.h"
#include "ZevLisp.h"
#include "ZevWorkers.h"
#include "qe.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The physics-only world with the scene loaded, a text interpreter as the program's host.
class ScriptScene {
public:
    explicit ScriptScene(const char* file)
    {
        ZevEngineInit();
        host = new TZevLispTextInterpreter();
        host->Init();
        LispHost = host;
        QE_PhOnlyInit();
        QE_SetWorkerThreads(ZevMachineThreads());
        Run("(AddLispPath \"" QE_DATA_DIR "/LispLib/\")"
            "(AddLispPath \"" QE_DATA_DIR "/LispSource/\")"
            "(AddXPhObjectPath \"" QE_DATA_DIR "/objects/\")");
        const std::string answer = Run(std::string("(load \"DefaultWorld.lsp\")(load \"") + file + "\")");
        ok = answer.find("Error") == std::string::npos;
        if (!ok)
            std::fprintf(stderr, "%s: %s\n", file, answer.c_str());
    }
    ~ScriptScene()
    {
        QE_PhOnlyFinal();
        LispHost = nullptr;
        delete host;
    }
    ScriptScene(const ScriptScene&) = delete;
    ScriptScene& operator=(const ScriptScene&) = delete;

    std::string Run(const std::string& command)
    {
        host->SendCommand(command.c_str());
        const char* answer = host->GetAnswer();
        return answer ? answer : "";
    }
    bool Frame() { return QE_PhOnlyStep() == 1; }

    bool ok = false;

private:
    TZevLispTextInterpreter* host = nullptr;
};

void RunFrames(benchmark::State& state, const char* file)
{
    ScriptScene scene(file);
    if (!scene.ok) {
        state.SkipWithError("the scene did not load");
        return;
    }
    for (std::int64_t i = 0; i < state.range(0); ++i)
        scene.Frame();
    std::int64_t frames = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        if (!scene.Frame()) {
            state.SkipWithError("a frame failed");
            break;
        }
        ++frames;
    }
    const double cpu = ProcessCpuSeconds() - cpuStart;
    state.counters["proc_cpu_ms/frame"] = frames > 0 ? 1000.0 * cpu / static_cast<double>(frames) : 0.0;
    state.counters["threads"] = ZevMachineThreads();
}

void BM_DemoBlock(benchmark::State& state)
{
    RunFrames(state, "Blocks.lsp");
}
BENCHMARK(BM_DemoBlock)->Arg(0)->Arg(500)->Iterations(500)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// The ball is sent at frame 400: 500 frames see the stack stand and fall.
void BM_StackObjects(benchmark::State& state)
{
    RunFrames(state, "stackobjects.lsp");
}
BENCHMARK(BM_StackObjects)->Arg(0)->Iterations(500)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
