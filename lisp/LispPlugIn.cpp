#include "LispPlugIn.h"

#include "LispArgs.h"
#include "LispLSObj.h"
#include "LispStream.h"
#include "ZevLispInterpreter.h"
#include "ZevLispSymbols.h"

#include "ZevDebug.h"
#include "ZevHostCalls.h"
#include "ZevSharedLibrary.h"

#include <string>

const char* const QLPlugInHostName = "PomuLisp.exe";

TZevClassRecord TQLPlugInClassRecord;

TZevLSObj* CreateTQLPlugIn()
{
    return ZevCreateRegistered<TQLPlugIn>(&TQLPlugInClassRecord);
}

static TZevList* PlugInList = nullptr;

TZevList* GetQLPlugInList()
{
    if (!PlugInList)
        PlugInList = new TZevList();
    return PlugInList;
}

TQLPlugIn::TQLPlugIn()
{
    GetQLPlugInList()->Add(this);
}

TQLPlugIn::~TQLPlugIn()
{
    TQLPlugIn::Unload();
    if (PlugInList)
        PlugInList->Remove(this);
}

bool TQLPlugIn::LoadLibrary(const char* path, std::string* why)
{
    Unload();
    Module = ZevOpenSharedLibrary(path, why);
    if (!Module)
        return false;
    Init = reinterpret_cast<TQLPlugInInitFunc>(ZevFindLibrarySymbol(Module, "Init"));
    Final = reinterpret_cast<TQLPlugInFinalFunc>(ZevFindLibrarySymbol(Module, "Final"));
    About = reinterpret_cast<TQLPlugInAboutFunc>(ZevFindLibrarySymbol(Module, "About"));
    Call = reinterpret_cast<TQLPlugInCallFunc>(ZevFindLibrarySymbol(Module, "Call"));
    return true;
}

void TQLPlugIn::Unload()
{
    if (Final) {
        TQLPlugInFinalFunc final = Final;
        Final = nullptr;
        ZevCallHost(final);
    }
    // The entry points die with the library.
    Init = nullptr;
    About = nullptr;
    Call = nullptr;
    if (Module) {
        void* module = Module;
        Module = nullptr;
        ZevCloseSharedLibrary(module);
    }
}

void UnloadAllQLPlugIns()
{
    if (!PlugInList)
        return;
    // Taken from the list one by one, so a "Final" that ends up destroying another plug-in cannot leave a
    // dangling entry behind.
    while (TQLPlugIn* plugIn = ZevPopItem<TQLPlugIn>(*PlugInList))
        plugIn->Unload();
}

// ---- Builtins -----------------------------------------------------------------------------------------------------

namespace {

// A plug-in's entry points are procedures that only the file would name: code read from a file loads none.
bool RefusedInReadCode(const char* who, const char* path)
{
    if (!LispRunningReadCode())
        return false;
    const std::string shown = std::string(path ? path : "").substr(0, 200);
    const std::string line =
        std::string(who) + ": \"" + shown + "\" is refused: a script function read from a file loads no library\n";
    ZevDebugLog(line.c_str());
    return true;
}

void LoadQLPlugIn(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevString path;
    if (!LispParseArgs(interp, &args, "s", &path)) {
        result = interp->ArgError;
        return;
    }
    if (RefusedInReadCode("LoadQLPlugIn", path.CStr())) {
        result = Nil;
        return;
    }
    auto* plugIn = static_cast<TQLPlugIn*>(CreateObjectByName("TQLPlugIn"));
    if (!plugIn) {
        result = Nil;
        return;
    }
    std::string why;
    const bool loaded = plugIn->LoadLibrary(path.CStr(), &why);
    TZevLispRef wrapper;
    TZevLispLSObj::New(wrapper);
    LispLSObj(wrapper)->AdoptObject(plugIn);
    if (plugIn->Init && ZevCallHost(plugIn->Init, QLPlugInHostName) != 0) {
        result = wrapper;
        return;
    }
    // Refused or not a plug-in: the wrapper's release unloads and destroys it. The log says which.
    if (loaded)
        why = plugIn->Init ? "its \"Init\" refused the host" : "it has no \"Init\": not a plug-in";
    ZevDebugLog((std::string("LoadQLPlugIn: \"") + (path.CStr() ? path.CStr() : "") + "\": " + why + "\n").c_str());
    result = Nil;
}

void QLPlugInCall(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevLSObj* object = nullptr;
    TZevString text;
    if (!LispParseArgs(interp, &args, "os", &object, &text)) {
        result = interp->ArgError;
        return;
    }
    // Only a plug-in is called through.
    if (!object || object->GetClassRecord() != &TQLPlugInClassRecord) {
        LispMakeError(result, "Bad Argument!");
        return;
    }
    auto* plugIn = static_cast<TQLPlugIn*>(object);
    if (!plugIn->Call) {
        result = Nil;
        return;
    }
    // The reply belongs to the library: copied at once. The call holds the plug-in, so that a call that drops the
    // script's last reference to it (through the host) leaves its library loaded until it has returned.
    plugIn->AddRef();
    TZevString reply(ZevCallHost(plugIn->Call, text.CStr() ? text.CStr() : ""));
    plugIn->Release();
    if (reply.IsNull()) {
        result = T;
        return;
    }
    result = LispMakeResult(interp, "s", reply);
}

void QLPlugInTest(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef)
{
    if (RefusedInReadCode("QLPlugInTest", "QLPlugIn.dll")) {
        result = Nil;
        return;
    }
    void* module = ZevOpenSharedLibrary("QLPlugIn.dll");
    auto init = reinterpret_cast<TQLPlugInInitFunc>(ZevFindLibrarySymbol(module, "Init"));
    auto about = reinterpret_cast<TQLPlugInAboutFunc>(ZevFindLibrarySymbol(module, "About"));
    if (!init || !about) {
        ZevCloseSharedLibrary(module);
        result = Nil;
        return;
    }
    ZevCallHost(init, QLPlugInHostName);
    TZevString text(ZevCallHost(about));
    // Released without "Final": this builtin only asks the library who it is.
    ZevCloseSharedLibrary(module);
    result = LispMakeResult(interp, "s", text);
}

} // namespace

void QLPlugInInit()
{
    if (TQLPlugInClassRecord.name)
        return;
    RegisterClassRecord(&TQLPlugInClassRecord, "TQLPlugIn", "TZevStringTree", CreateTQLPlugIn);
    GetQLPlugInList();
    LispRegisterBuiltin(QLPlugInTest, "QLPlugInTest");
    LispRegisterBuiltin(LoadQLPlugIn, "LoadQLPlugIn");
    LispRegisterBuiltin(QLPlugInCall, "QLPlugInCall");
}

void QLPlugInFree()
{
    UnloadAllQLPlugIns();
    delete PlugInList;
    PlugInList = nullptr;
}
