#include "ZevHostCalls.h"

#include "ZevDebug.h"

#include <deque>
#include <utility>

namespace {

// Per thread: a host function calls back into the engine on the thread that called it.
thread_local int HostDepth = 0;
thread_local int BusyDepth = 0; // engine calls and host calls
// Made by the first action put off and freed once the queue has run: nothing of it outlives an engine call (work
// put off at the program's end runs after the thread's own objects are gone).
thread_local std::deque<std::function<void()>>* Waiting = nullptr;

void RunWaiting() noexcept
{
    // Still counted as busy: what the actions put off joins this same queue.
    while (Waiting != nullptr && !Waiting->empty()) {
        std::function<void()> action = std::move(Waiting->front());
        Waiting->pop_front();
        try {
            action();
        } catch (...) {
            ZevDebugLog("host calls: work put off until the engine call's end failed\n");
        }
    }
    delete Waiting;
    Waiting = nullptr;
}

void Leave() noexcept
{
    if (BusyDepth == 1)
        RunWaiting();
    --BusyDepth;
}

} // namespace

TZevHostCall::TZevHostCall()
{
    ++HostDepth;
    ++BusyDepth;
}

TZevHostCall::~TZevHostCall()
{
    --HostDepth;
    Leave();
}

TZevEngineCall::TZevEngineCall()
{
    ++BusyDepth;
}

TZevEngineCall::~TZevEngineCall()
{
    Leave();
}

bool ZevInHostCall()
{
    return HostDepth > 0;
}

void ZevWhenEngineIdle(std::function<void()> action)
{
    if (!action)
        return;
    if (Waiting == nullptr)
        Waiting = new std::deque<std::function<void()>>;
    Waiting->push_back(std::move(action));
    if (BusyDepth == 0) {
        ++BusyDepth;
        Leave();
    }
}
