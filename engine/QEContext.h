// The program-wide engine context that every QE_ export and every engine builtin works on, its common guard, and
// the conversion of host handles at the boundary. Two publishers fill it: the physics-only run (QEPhOnly.cpp) and
// the scene start of the demo program; whoever publishes last wins.
#pragma once

#include "LispArgs.h"
#include "LispStream.h"
#include "ZevDebug.h"
#include "ZevHostCalls.h"
#include "ZevLispInterpreter.h"
#include "ZevList.h"
#include "ZevString.h"
#include "qe.h"

#include <cstdint>
#include <exception>
#include <new>

class TZev3DRenderer;
class TZevFrame;
class TZevGameChara;
class TZevPhscs2World;

extern TZevPhscs2World* CurrentWorld;
extern TZevFrame* RootFrame;
extern TZevFrame* CameraFrame;
// 256 bytes, one per virtual-key code, non-zero while down; null without a view.
extern std::uint8_t* KeyStateTable;
// The publisher's own step size (seconds) and repeat size (thousandths of a step per call).
extern float* StepSizePtr;
extern std::int32_t* RepeatSizePtr;
extern TZev3DRenderer* CurrentView;
// The scene's main-character field; null when no scene publishes one.
extern TZevGameChara** MainCharaSlot;
// Non-zero while the simulation runs.
extern std::int32_t SimulationFlag;
// The scene's status text.
extern TZevString EasyViewText;
// Object search directories, searched in order; each entry is put in front of a name as it is.
extern TZevStringList ObjectPathList;
// Every live script wrapper of a body (TZevLispXPhBody) and of a joint (TZevLispXPhJoint), in creation order.
extern TZevList XPhBodyList;
extern TZevList XPhJointList;

// The common guard: a world and a root frame are published.
inline bool QEWorldReady() { return CurrentWorld != nullptr && RootFrame != nullptr; }

// Parses the arguments of a builtin that acts on the world; false, with the argument error or (no world) nil in
// `result`, when it cannot act.
template <class... Outs> bool QEParseWorldArgs(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args,
                                               const char* format, Outs... outs)
{
    if (!LispParseArgs(interp, &args, format, outs...)) {
        result = interp->ArgError;
        return false;
    }
    if (!QEWorldReady()) {
        result = Nil;
        return false;
    }
    return true;
}

// Adds a directory to ObjectPathList unless it is there already (a second physics-only run must not make every
// failing search try its directories twice).
void QEAddObjectPath(const char* directory);

// ---- Handles -----------------------------------------------------------------------------------------------------

// A host handle is a number handed out once, never the object's address: an object made later at the address of a
// destroyed one gets a number of its own, so the old handle stays stale. The table keeps, for each number, the
// object and what identifies it beyond its address (a body's creation number, a joint's child); an entry is
// replaced when its address is handed out for another object, so the table grows no larger than the addresses
// that objects with handles have had.
enum class EQEHandleKind : std::uint8_t { Body, Joint };
// The number of `object` of `kind` with `identity`: the one handed out for it before, or a new one (an earlier
// number of the address, given for another object, is dropped).
std::uintptr_t QEHandleOf(EQEHandleKind kind, const void* object, std::uint64_t identity);
// What a number was handed out for: false for 0, a number never handed out or dropped, and one of another kind.
// The object may be gone since: the caller checks that it is alive before it reads anything of it.
bool QEHandleTarget(std::uintptr_t handle, EQEHandleKind kind, const void** object, std::uint64_t* identity);
// The address is about to hold a new object of the same identity (a joint made again for the same child): its
// earlier number is dropped.
void QEDropHandleOf(const void* object);

// A live body for a host handle: null for a null or stale handle (the body is destroyed, or lies in a world that is
// not the current one).
TZevGameChara* QEBody(QE_XPhBody* handle);
// The handle of a body (null for null). The body must be alive, or in its destructor.
QE_XPhBody* QEBodyHandle(TZevGameChara* body);
// Whether a body is alive: held by the current world (in the simulation or taken out of it), or a body read from a
// file and held by no world yet (a loose body, whose world is not ending), and not going (QEBodyGoing).
bool QEIsLiveBody(const TZevGameChara* body);
// Loose bodies: read from a file, or taken out of every world tree (and not destroyed). Each is a live handle and
// goes with the world that was published when it became loose, unless it enters a world or is deleted first:
// nothing else would ever free it. The body becomes loose (once), to go with the world published now.
void QEKeepLooseBody(TZevGameChara* body);
// A body is about to be destroyed: it and the bodies below it (which go with it) are loose no more.
void QEForgetBody(const TZevGameChara* body);
// Whether a body (one that exists) is going: it or a body above it is being destroyed, or waits for its deletion
// (in its world's callback walk, or asked for by a host function). A going body is stale for the host.
bool QEBodyGoing(const TZevGameChara* body);
// A host function asked for the deletion of a body while the engine may still work on it or on a body above or
// below it (destroying or saving it): the body is stale from now on and is handed to `destroy` once the engine
// call in progress is over, if it is still held then (by the current world, or as a loose body).
void QERetireBody(TZevGameChara* body, void (*destroy)(TZevGameChara*));
// A world whose end waits for the engine call in progress: unpublished already, its bodies stale, and no host
// function runs for them any more. Ended: the world is destroyed now.
void QEWorldEnding(const TZevPhscs2World* world);
void QEWorldEnded(const TZevPhscs2World* world);
bool QEIsWorldEnding(const TZevPhscs2World* world);
// A world is about to be destroyed: the bodies it holds (and destroys) are loose no more, and the loose bodies that
// go with it and still lie in no world are destroyed (with the bodies below them).
void QEForgetWorldBodies(const TZevPhscs2World* world);
// At the program's end: destroys the loose bodies that are left (those of a world that was never ended, or that
// became loose with no world published). Runs while the interpreter is still there: a body may hold script values.
void QEDestroyLooseBodies();

// ---- The boundary ----------------------------------------------------------------------------------------------

// Runs the body of an export; nothing crosses the C boundary: a failed allocation or any other exception is
// logged and answered with `failed`. It is an engine call: what the host functions called within it put off (a
// deletion, the end of a world) is done as the outermost export returns. The host's own code calls it, also from
// a host function that script code read from a file called: what it names is the host's.
template <class R, class F> R QEGuard(R failed, F&& body) noexcept
{
    try {
        TZevEngineCall call;
        const TLispHostCodeScope host;
        return body();
    } catch (const std::bad_alloc&) {
        ZevDebugLog("QE: out of memory\n");
    } catch (...) {
        ZevDebugLog("QE: unexpected failure\n");
    }
    return failed;
}
