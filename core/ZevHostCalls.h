// Calls out of the engine into a host program's own code: its body callbacks, mouse and enumeration functions,
// named calls, a plug-in's procedures. Such code may call back into the engine and ask for what would free
// something the engine is still working on further down the stack: the body being destroyed or saved, the world
// being stepped, the run being drawn. Whoever would free such a thing asks ZevInHostCall() first and, while a host
// call runs, hands the work to ZevWhenEngineIdle, which runs it once the outermost engine call is over.
#pragma once

#include <functional>

struct TZevHostCallState; // this thread's

// Held around each call of a host function.
class TZevHostCall {
public:
    TZevHostCall();
    ~TZevHostCall();
    TZevHostCall(const TZevHostCall&) = delete;
    TZevHostCall& operator=(const TZevHostCall&) = delete;

private:
    TZevHostCallState* State;
};

// Held around each entry into the engine from outside (an exported function): work put off by the host calls
// made within it runs when the outermost one ends.
class TZevEngineCall {
public:
    TZevEngineCall();
    ~TZevEngineCall();
    TZevEngineCall(const TZevEngineCall&) = delete;
    TZevEngineCall& operator=(const TZevEngineCall&) = delete;

private:
    TZevHostCallState* State; // found once: every export holds one, and a thread's own data costs a lookup
};

// Whether a host function runs on this thread (at any depth below the current code).
bool ZevInHostCall();

// Runs `action` once no engine call and no host call is in progress on this thread: when the outermost one ends,
// or at once when none is. Actions run in the order given; what they put off themselves runs after them, before
// that engine call returns. An action that throws is logged and dropped.
void ZevWhenEngineIdle(std::function<void()> action);

// Calls a host function with its arguments inside a TZevHostCall.
template <class F, class... Args> auto ZevCallHost(F function, Args... args)
{
    TZevHostCall call;
    return function(args...);
}
