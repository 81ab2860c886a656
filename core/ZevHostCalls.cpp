#include "ZevHostCalls.h"

#include "ZevDebug.h"

#include <deque>
#include <utility>

// Per thread: a host function calls back into the engine on the thread that called it. Plain data, so that a
// thread's end or the program's destroys nothing in it: the queue is made by the first action put off and freed
// once it has run (work put off at the program's end runs after the thread's own objects are gone).
struct TZevHostCallState {
    int HostDepth;
    int BusyDepth; // engine calls and host calls
    std::deque<std::function<void()>>* Waiting;
};

namespace {

thread_local TZevHostCallState ThisThread{0, 0, nullptr};

void RunWaiting(TZevHostCallState& state) noexcept
{
    // Still counted as busy: what the actions put off joins this same queue.
    while (!state.Waiting->empty()) {
        std::function<void()> action = std::move(state.Waiting->front());
        state.Waiting->pop_front();
        try {
            action();
        } catch (...) {
            ZevDebugLog("host calls: work put off until the engine call's end failed\n");
        }
    }
    delete state.Waiting;
    state.Waiting = nullptr;
}

void Leave(TZevHostCallState& state) noexcept
{
    if (state.BusyDepth == 1 && state.Waiting != nullptr)
        RunWaiting(state);
    --state.BusyDepth;
}

} // namespace

TZevHostCall::TZevHostCall() : State(&ThisThread)
{
    ++State->HostDepth;
    ++State->BusyDepth;
}

TZevHostCall::~TZevHostCall()
{
    --State->HostDepth;
    Leave(*State);
}

TZevEngineCall::TZevEngineCall() : State(&ThisThread)
{
    ++State->BusyDepth;
}

TZevEngineCall::~TZevEngineCall()
{
    Leave(*State);
}

bool ZevInHostCall()
{
    return ThisThread.HostDepth > 0;
}

void ZevWhenEngineIdle(std::function<void()> action)
{
    if (!action)
        return;
    TZevHostCallState& state = ThisThread;
    if (state.Waiting == nullptr)
        state.Waiting = new std::deque<std::function<void()>>;
    state.Waiting->push_back(std::move(action));
    if (state.BusyDepth == 0) {
        ++state.BusyDepth;
        Leave(state);
    }
}
