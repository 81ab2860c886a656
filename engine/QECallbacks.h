// Body callbacks: host functions attached to bodies by name (carriers), saved and loaded with the body; the
// script function and data of a body; calling a named function with a body.
#pragma once

#include "ZevGameChara.h"
#include "ZevHostCalls.h"
#include "ZevNameTable.h"
#include "qe.h"

#include <cstdint>

// The kinds of host functions: what a name may be called as, with the function type it is called through.
template <class F, std::uint32_t B> struct QEHostKind {
    using Function = F;
    static constexpr std::uint32_t Bit = B;
};
using QEStepKind = QEHostKind<QE_BodyStepFunction, 1>;
using QEReleaseKind = QEHostKind<QE_BodyReleaseFunction, 2>;
using QELoadKind = QEHostKind<QE_BodyLoadFunction, 4>;
using QESaveKind = QEHostKind<QE_BodySaveFunction, 8>;
using QECallKind = QEHostKind<int (*)(void*), 16>; // a named call with one argument (QE_QLPlugInXPhBodyCall)
using QEMouseKind = QEHostKind<QE_MouseFunction, 32>;
using QEMouseReleaseKind = QEHostKind<QE_MouseReleaseFunction, 64>;

// Host functions live in a table of their own, apart from the engine's named functions (stream readers and
// writers, item callbacks), which no host or script name ever reaches. A function the host registers is of every
// kind: its registration tells nothing of its type, so the host answers for each use it names it for. A library
// procedure is of the kinds that the host's or a script's calls named it for in this run.
void QERegisterHostFunction(const char* name, TZevNameValue function);
// A name the host or a script gives, for a call of the kind `kindBit`: a registered host function, or a library
// procedure ("<library file> <procedure>", its library loaded on first use), known from then on as of this kind.
// 0, and a line in the log naming `who` and the reason, when it resolves to nothing.
TZevNameValue QEResolveHostName(const char* name, std::uint32_t kindBit, const char* who);
template <class Kind> typename Kind::Function QEResolveHostFunction(const char* name, const char* who)
{
    return reinterpret_cast<typename Kind::Function>(QEResolveHostName(name, Kind::Bit, who));
}
// A name that a saved body gives, for a call of the kind `kindBit`: only a host function already known as of this
// kind (nothing is loaded). 0, and a line in the log naming `who` and the reason, when there is none.
TZevNameValue QEFindSavedHostName(const char* name, std::uint32_t kindBit, const char* who);

// A host's callbacks on one body. Its user word is the carrier itself; the per-step call of the item runs the
// host's step function with the body and the host's user data. It is saved and loaded with its body. It keeps the
// names of its functions as they were given or read (a library procedure's too, and a name that resolved to
// nothing), so that they read back and are saved as given.
class TZevGCFuncCFuncLI : public TZevGameCharaCFuncListItem {
public:
    TZevGCFuncCFuncLI();
    // Calls the release function with (body, user data) when one is set.
    ~TZevGCFuncCFuncLI() override;

    TZevRefWriter GetSaveFunction() const override;
    TZevRefReader GetLoadFunction() const override;

    // Whether `carrier` is a live carrier.
    static bool IsLive(const void* carrier);

    void* HostData = nullptr;
    TZevGameChara* Body = nullptr;
    QE_BodyReleaseFunction ReleaseFunction = nullptr;
    QE_BodyStepFunction StepFunction = nullptr;
    QE_BodySaveFunction SaveFunction = nullptr;
    QE_BodyLoadFunction LoadFunction = nullptr;
    TZevString StepName;
    TZevString ReleaseName;
    TZevString SaveName;
    TZevString LoadName;
    TZevGCFuncCFuncLI* NextLive = nullptr;
    TZevGCFuncCFuncLI* PrevLive = nullptr;
};

extern TZevClassRecord TZevGCFuncCFuncLIClassRecord;

// A save of a body, prepared: a host's save function may change bodies (take one out of its tree, give one new
// meshes, attach another), while the writer of a body walks the body's lists as it writes them. So the save
// functions of the carriers of every body in `body`'s tree (from its top) run first, each into a stream of its
// own, and the writer copies their bytes in while this object lives; it runs no host function itself. A carrier
// that a save function attached meanwhile runs too, before the writing starts.
class TQEPreparedSave {
public:
    explicit TQEPreparedSave(TZevGameChara* body);
    ~TQEPreparedSave();
    TQEPreparedSave(const TQEPreparedSave&) = delete;
    TQEPreparedSave& operator=(const TQEPreparedSave&) = delete;

private:
    TZevEngineCall Call; // first in, last out: what the save functions put off waits for the write
};

// The per-step call of a carrier (user word: the carrier): the host's step function when it is set.
void ZevExternGCFuncCFunc(TZevGameChara* body, void* carrier);

// Registers the carrier class, its named functions and the callback builtins. Runs once.
void ZevEngineRegisterCallbacks();
