#include "QECallbacks.h"

#include "LispArgs.h"
#include "LispLSObj.h"
#include "LispStream.h"
#include "QEContext.h"
#include "QEPhOnly.h"
#include "ZevLispInterpreter.h"
#include "ZevLispSymbols.h"
#include "QEBodies.h"
#include "QEJoints.h"
#include "ZevBodyUtil.h"
#include "ZevNameTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "ZevPhscs2World.h"
#include "ZevPhysicsSaveLoad.h"

TZevClassRecord TZevGCFuncCFuncLIClassRecord;

namespace {

TZevGCFuncCFuncLI* LiveCarriers = nullptr;

// ---- Prepared saves -------------------------------------------------------------------------------------------

// The bytes each carrier's save function wrote for a save under way, innermost save last (a save function may
// save another body, which prepares a save of its own).
struct TPreparedBytes {
    const TZevGCFuncCFuncLI* carrier;
    std::unique_ptr<TZevMemStream> bytes;
};
std::vector<std::vector<TPreparedBytes>> PreparedSaves;

TZevMemStream* PreparedBytes(const TZevGCFuncCFuncLI* carrier)
{
    if (PreparedSaves.empty())
        return nullptr;
    for (const TPreparedBytes& prepared : PreparedSaves.back()) {
        if (prepared.carrier == carrier)
            return prepared.bytes.get();
    }
    return nullptr;
}

// The carriers with a save function in the tree of `body` (from its top) that are not in `done` yet.
std::vector<TZevGCFuncCFuncLI*> CarriersToPrepare(TZevGameChara* body, const std::vector<TPreparedBytes>& done)
{
    std::vector<TZevGCFuncCFuncLI*> carriers;
    TZevList bodies;
    CollectBodyTree(QETopBody(body), bodies);
    for (TZevCollisionMeshObj* b : ZevItems<TZevCollisionMeshObj>(bodies)) {
        TZevGameChara* chara = ZevAsGameChara(b);
        if (!chara)
            continue;
        // In the order the writer meets them.
        for (TZevListNode* node = chara->CFuncItems.Last(); node != chara->CFuncItems.End(); node = node->prev) {
            TZevLSObj* object = ZevItem<TZevGameCharaCFuncListItem>(node);
            if (object->GetClassRecord() != &TZevGCFuncCFuncLIClassRecord)
                continue;
            auto* carrier = static_cast<TZevGCFuncCFuncLI*>(object);
            const auto listed = [carrier](const TPreparedBytes& p) { return p.carrier == carrier; };
            if (carrier->SaveFunction && std::none_of(done.begin(), done.end(), listed))
                carriers.push_back(carrier);
        }
    }
    return carriers;
}

// The host's bytes of a carrier: written by its save function now, as a host call.
std::unique_ptr<TZevMemStream> RunSaveFunction(TZevGCFuncCFuncLI* carrier)
{
    auto bytes = std::make_unique<TZevMemStream>();
    TZevStreamHandle handle(bytes.get(), nullptr);
    ZevCallHost(carrier->SaveFunction, QEBodyHandle(carrier->Body), reinterpret_cast<QE_StreamHandle*>(&handle),
                carrier->HostData);
    return bytes;
}

// Copies the whole of `from` to `to`.
bool CopyBytes(TZevMemStream& from, TZevStream* to)
{
    char chunk[1024];
    from.Seek(0);
    for (std::int32_t left = from.GetSize(); left > 0;) {
        const std::int32_t n = left < 1024 ? left : 1024;
        if (!from.Read(chunk, n) || !to->Write(chunk, n))
            return false;
        left -= n;
    }
    return true;
}

TZevLSObj* CreateTZevGCFuncCFuncLI()
{
    return ZevCreateRegistered<TZevGCFuncCFuncLI>(&TZevGCFuncCFuncLIClassRecord);
}

// ---- Host functions by name ----------------------------------------------------------------------------------

TZevNameTable* HostTable = nullptr;

void FreeHostFunctions()
{
    delete HostTable;
    HostTable = nullptr;
}

TZevNameTable* HostFunctions()
{
    if (!HostTable) {
        // The object library's start-up first: its exit handler, and the allocation report after it, then run
        // after this table is freed.
        ZevLSObjInit();
        HostTable = new TZevNameTable();
        std::atexit(FreeHostFunctions);
    }
    return HostTable;
}

constexpr std::uint32_t EveryHostKind = QEStepKind::Bit | QEReleaseKind::Bit | QELoadKind::Bit | QESaveKind::Bit |
                                        QECallKind::Bit | QEMouseKind::Bit | QEMouseReleaseKind::Bit;

const char* KindName(std::uint32_t kindBit)
{
    switch (kindBit) {
    case QEStepKind::Bit:
        return "step function";
    case QEReleaseKind::Bit:
        return "release function";
    case QELoadKind::Bit:
        return "load function";
    case QESaveKind::Bit:
        return "save function";
    case QECallKind::Bit:
        return "named call";
    case QEMouseKind::Bit:
        return "mouse function";
    default:
        return "mouse release function";
    }
}

// A name as the log shows it: at most 200 bytes, control characters as '?'.
std::string Shown(const char* name)
{
    std::string text;
    for (const char* c = name; *c && c - name < 200; ++c)
        text += static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F ? '?' : *c;
    return text;
}

// Who gives a name that resolves to nothing: the host or a script, a saved body, or code read from a file.
enum class TUnresolvedBy { Host, SavedBody, ReadCode };

// Why a name is no host function of a kind, told from what the tables hold (nothing is loaded to find it out);
// empty when only the library cache can tell.
std::string WhyUnresolved(const char* name, std::uint32_t kindBit, TUnresolvedBy by)
{
    std::string known;
    for (std::uint32_t bit = 1; bit & EveryHostKind; bit <<= 1) {
        if (HostFunctions()->Find(name, bit))
            known += std::string(known.empty() ? "" : " and ") + KindName(bit);
    }
    if (!known.empty())
        return "it is known in this run as a " + known + ", not as a " + KindName(kindBit);
    if (GetFunctionDictionary()->GetRegistered(name, 0))
        return std::string("it names a function of the engine's own, no host ") + KindName(kindBit);
    if (by == TUnresolvedBy::Host)
        return std::string();
    if (std::strchr(name, ' '))
        return std::string("no host or script call has named this library procedure as a ") + KindName(kindBit) +
               " in this run, and " +
               (by == TUnresolvedBy::SavedBody ? "a saved body" : "a script function read from a file") +
               " loads no library";
    return "no host function is registered under this name";
}

void LogUnresolved(const char* who, const char* name, std::uint32_t kindBit, TUnresolvedBy by)
{
    const std::string why = WhyUnresolved(name, kindBit, by);
    if (why.empty()) {
        ZevLogUnresolvedName(who, name);
        return;
    }
    const std::string line = std::string(who) + ": \"" + Shown(name) + "\" resolves to no function (" + why +
                             "); not called\n";
    ZevDebugLog(line.c_str());
}

// A name the host gives for a carrier (null: none).
template <class Kind> typename Kind::Function Resolve(const char* name)
{
    return name ? QEResolveHostFunction<Kind>(name, "QE_XPhBodySetCFunction") : nullptr;
}

// A carrier's own functions: its per-step call and its writer and reader in a saved body.
void SetOwnFunctions(TZevGCFuncCFuncLI* carrier);

// A kept name, or null when none is kept.
const char* StoredName(const TZevString& name)
{
    return name.IsNull() || !*name.CStr() ? nullptr : name.CStr();
}

// The names and user data of a carrier into the host's descriptor, each name as it is kept (given by the host or
// read from a saved body, whether it resolved or not): the step function's name always (null when none is kept),
// each other name only when one is kept.
void Describe(const TZevGCFuncCFuncLI* carrier, QE_CFunctionDesc* desc)
{
    desc->stepFunction = StoredName(carrier->StepName);
    if (const char* name = StoredName(carrier->ReleaseName))
        desc->releaseFunction = name;
    if (const char* name = StoredName(carrier->LoadName))
        desc->loadFunction = name;
    if (const char* name = StoredName(carrier->SaveName))
        desc->saveFunction = name;
    desc->userData = carrier->HostData;
}

TZevGCFuncCFuncLI* FirstCarrier(TZevGameChara* body)
{
    for (TZevGameCharaCFuncListItem* item : ZevItems<TZevGameCharaCFuncListItem>(body->CFuncItems)) {
        TZevLSObj* object = item;
        if (object->GetClassRecord() == &TZevGCFuncCFuncLIClassRecord)
            return static_cast<TZevGCFuncCFuncLI*>(object);
    }
    return nullptr;
}

int TZevGCFuncCFuncLI_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object);
int TZevGCFuncCFuncLI_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot);

void SetOwnFunctions(TZevGCFuncCFuncLI* carrier)
{
    carrier->UserData = carrier;
    carrier->Function = ZevExternGCFuncCFunc;
    carrier->SaveUserData = nullptr;
    carrier->LoadUserData = nullptr;
}

// A saved carrier: the item's own part (with its name), the names of its save, load, step and release functions,
// its body, then what the host's save function writes. The names are written as given, a library procedure's and
// one that resolves to nothing in this run included: a body loaded and saved again loses none of them.
int TZevGCFuncCFuncLI_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object)
{
    TZevGCFuncCFuncLI* carrier = static_cast<TZevGCFuncCFuncLI*>(static_cast<TZevLSObj*>(object));
    bool ok = ZevSaveCFuncItemPart(table, stream, carrier) != 0;
    ok = WriteString(stream, carrier->SaveName) && ok;
    ok = WriteString(stream, carrier->LoadName) && ok;
    ok = WriteString(stream, carrier->StepName) && ok;
    ok = WriteString(stream, carrier->ReleaseName) && ok;
    ok = table->WriteRef(stream, TZevGameChara_SaveFunction, TZevGameChara_LoadFunction, carrier->Body) && ok;
    // The host's bytes follow their count, so that a load hands the host's load function exactly these bytes
    // (and skips them when that function is gone).
    const std::int32_t countAt = stream->Tell();
    ok = ok && WriteInt32(stream, 0);
    if (ok && carrier->SaveFunction) {
        // Written before the save began (TQEPreparedSave); a save that was not prepared calls the function here.
        if (TZevMemStream* prepared = PreparedBytes(carrier)) {
            ok = CopyBytes(*prepared, stream);
        } else {
            TZevStreamHandle handle(stream, table);
            ZevCallHost(carrier->SaveFunction, QEBodyHandle(carrier->Body),
                        reinterpret_cast<QE_StreamHandle*>(&handle), carrier->HostData);
        }
        const std::int32_t end = stream->Tell();
        ok = ok && stream->Seek(countAt) && WriteInt32(stream, end - countAt - 4) && stream->Seek(end);
    }
    return ok ? 1 : 0;
}

// A function name of a saved carrier, kept in `name`, and its function among the host functions this run knows
// already as of that kind. A data file never makes the program load a library, nor call an engine function or one
// the host named for another use: any such name stays unresolved (logged) until it is saved again.
template <class Kind> typename Kind::Function ReadFunction(TZevStream* stream, TZevString* name, bool* ok)
{
    if (!*ok)
        return nullptr;
    TZevString text;
    const std::int32_t at = stream->Tell();
    if (!ReadString(stream, &text)) {
        ZevLogUnreadText(stream, at, (std::string("a carrier's ") + KindName(Kind::Bit) + " name").c_str());
        *ok = false;
        return nullptr;
    }
    // A null name is written as an empty text.
    *name = text.IsNull() || !*text.CStr() ? TZevString() : text;
    if (name->IsNull())
        return nullptr;
    return reinterpret_cast<typename Kind::Function>(
        QEFindSavedHostName(name->CStr(), Kind::Bit, "TZevGCFuncCFuncLI_LoadFunction"));
}

int TZevGCFuncCFuncLI_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot)
{
    *slot = nullptr;
    TZevLSObj* object = CreateObjectByName("TZevGCFuncCFuncLI");
    TZevGCFuncCFuncLI* carrier = dynamic_cast<TZevGCFuncCFuncLI*>(object);
    if (!carrier) {
        if (object)
            object->Release();
        return 0;
    }
    // From here the load owns it: a damaged stream frees it with the rest of the load.
    *slot = static_cast<TZevLSObj*>(carrier);
    ZevNoteLoaded(table, *slot, ZevSavedCFuncItem);
    bool ok = ZevLoadCFuncItemPart(table, stream, carrier) != 0;
    SetOwnFunctions(carrier);
    // A name that resolves to nothing (any more) leaves the function unset, and its call is skipped.
    carrier->SaveFunction = ReadFunction<QESaveKind>(stream, &carrier->SaveName, &ok);
    carrier->LoadFunction = ReadFunction<QELoadKind>(stream, &carrier->LoadName, &ok);
    carrier->StepFunction = ReadFunction<QEStepKind>(stream, &carrier->StepName, &ok);
    carrier->ReleaseFunction = ReadFunction<QEReleaseKind>(stream, &carrier->ReleaseName, &ok);
    void* body = nullptr;
    ok = ok && ZevReadRefOfKind(table, stream, ZevSavedGameChara, &body);
    std::int32_t count = 0;
    const std::int32_t countAt = stream->Tell();
    if (ok && (!ReadInt32(stream, &count) || count < 0 || count > StreamBytesLeft(stream))) {
        ZevLoadFailure("the host bytes of a carrier are cut short, or their count is absurd", countAt);
        ok = false;
    }
    if (!ok) {
        carrier->ReleaseFunction = nullptr; // it holds no host data yet
        *slot = nullptr;
        return 0;
    }
    carrier->Body = static_cast<TZevGameChara*>(body);
    if (carrier->LoadFunction) {
        TZevBufferStream bytes(count);
        const std::int32_t at = stream->Tell();
        std::int32_t copied = 0;
        char chunk[256];
        while (copied < count) {
            const std::int32_t n = count - copied < 256 ? count - copied : 256;
            if (!stream->Read(chunk, n) || !bytes.Write(chunk, n))
                break;
            copied += n;
        }
        bytes.Seek(0);
        TZevStreamHandle handle(&bytes, table);
        carrier->HostData = ZevCallHost(carrier->LoadFunction, QEBodyHandle(carrier->Body),
                                        reinterpret_cast<QE_StreamHandle*>(&handle));
        stream->Seek(at);
    }
    stream->Seek(stream->Tell() + count);
    return 1;
}

// ---- Builtins ------------------------------------------------------------------------------------------------

// The body of a script value that must wrap a body: an error value when it is no wrapper at all, nil (body
// null) when it is another object, a body gone, or no world is published.
bool TakeBody(TZevLispRef& result, const TZevLispRef& value, TZevGameChara** body)
{
    *body = nullptr;
    if (!LispIsLSObj(value)) {
        LispMakeError(result, "Bad Argument!");
        return false;
    }
    result = Nil;
    if (!QEWorldReady())
        return false;
    *body = QEScriptBody(LispLSObj(value)->Object);
    return *body != nullptr;
}

// TakeBody for the builtins whose arguments are the body and, when `second` is given, one value more.
bool TakeBodyArg(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args, TZevLispRef* value,
                 TZevGameChara** body, TZevLispRef* second = nullptr)
{
    const int parsed = second ? LispParseArgs(interp, &args, "ll", value, second)
                              : LispParseArgs(interp, &args, "l", value);
    if (!parsed) {
        result = interp->ArgError;
        return false;
    }
    return TakeBody(result, *value, body);
}

// A body calls its script function with its script value after every step, and the result is kept in its
// wrapper: the body holds the function inside (lambda (%XPhBody) (XPhBodyKeepResult %XPhBody (F %XPhBody))).
constexpr const char* KeptParameter = "%XPhBody";
constexpr const char* KeepBuiltin = "XPhBodyKeepResult";

TZevLispRef List(std::initializer_list<TZevLispRef> items)
{
    TZevLispRef list = Nil;
    for (auto it = std::rbegin(items); it != std::rend(items); ++it) {
        TZevLispRef cell;
        LispCons(cell, *it, list);
        list = cell;
    }
    return list;
}

TZevLispRef Symbol(const char* name)
{
    TZevLispRef atom;
    LispIntern(atom, name);
    return atom;
}

TZevLispRef KeepingFunction(const TZevLispRef& function)
{
    const TZevLispRef p = Symbol(KeptParameter);
    return List({LambdaAtom, List({p}), List({Symbol(KeepBuiltin), p, List({function, p})})});
}

// The n-th element of a list, or the empty handle.
TZevLispRef Nth(TZevLispRef list, int n)
{
    for (; n > 0 && LispIsPair(list); --n)
        list = TZevLispRef(LispPair(list)->Cdr);
    return LispIsPair(list) ? TZevLispRef(LispPair(list)->Car) : TZevLispRef();
}

// The script's own function inside a keeping function (the function itself when it is none).
TZevLispRef KeptFunction(const TZevLispRef& stored)
{
    const TZevLispRef call = Nth(stored, 2);
    if (Nth(stored, 0) != LambdaAtom || Nth(call, 0) != Symbol(KeepBuiltin))
        return stored;
    const TZevLispRef inner = Nth(Nth(call, 2), 0);
    return inner.IsNull() ? stored : inner;
}

// (XPhBodyKeepResult value result): keeps the result in the body's wrapper; returns it.
void XPhBodyKeepResult(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevLispRef value, kept;
    if (!LispParseArgs(interp, &args, "ll", &value, &kept)) {
        result = interp->ArgError;
        return;
    }
    if (LispIsLSObj(value)) {
        if (TZevLispXPhBody* wrapper = QEScriptBodyWrapper(LispLSObj(value)->Object))
            wrapper->Result = kept;
    }
    result = kept;
}

// (XPhBodySetFunction body function): nil as function clears it.
void XPhBodySetFunction(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevLispRef value, function;
    TZevGameChara* body;
    if (!TakeBodyArg(result, interp, args, &value, &body, &function))
        return;
    if (function == Nil) {
        body->ScriptFunction.Clear();
        body->ScriptFunctionSet = 0;
    } else {
        body->ScriptWrapper = value;
        body->ScriptFunction = KeepingFunction(function);
        // A function that code read from a file sets is code read from a file too.
        body->ScriptFunctionSet = LispRunningReadCode() ? ZevScriptFunctionRead : 1;
    }
    result = T;
}

void XPhBodyGetFunction(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevLispRef value;
    TZevGameChara* body;
    if (!TakeBodyArg(result, interp, args, &value, &body))
        return;
    result = body->ScriptFunctionSet && !body->ScriptFunction.IsNull() ? KeptFunction(body->ScriptFunction) : Nil;
}

void XPhBodySetData(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevLispRef value, data;
    TZevGameChara* body;
    if (!TakeBodyArg(result, interp, args, &value, &body, &data))
        return;
    body->ScriptWrapper = value;
    body->ScriptData = data;
    result = T;
}

void XPhBodyGetData(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevLispRef value;
    TZevGameChara* body;
    if (!TakeBodyArg(result, interp, args, &value, &body))
        return;
    result = body->ScriptData.IsNull() ? Nil : body->ScriptData;
}

void XPhBodyGetFuncResult(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevLispRef value;
    TZevGameChara* body;
    if (!TakeBodyArg(result, interp, args, &value, &body))
        return;
    TZevLispXPhBody* wrapper = QEScriptBodyWrapper(LispLSObj(value)->Object);
    result = wrapper->Result.IsNull() ? Nil : wrapper->Result;
}

// (QLPlugInXPhBodyCall name body): calls the named host function, int function(void* body), a registered one or a
// library procedure ("<library file> <procedure>"; scripts load libraries by path anyway); t when it was called,
// nil (and a line in the log) when the name resolves to nothing.
void QLPlugInXPhBodyCall(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevString name;
    TZevLispRef value;
    if (!LispParseArgs(interp, &args, "sl", &name, &value)) {
        result = interp->ArgError;
        return;
    }
    result = Nil;
    if (value == Nil)
        return;
    TZevGameChara* body;
    if (!TakeBody(result, value, &body))
        return;
    const auto function = QEResolveHostFunction<QECallKind>(name.CStr() ? name.CStr() : "", "QLPlugInXPhBodyCall");
    if (!function)
        return;
    ZevCallHost(function, QEBodyHandle(body));
    result = T;
}

bool CallbacksRegistered = false;

} // namespace

// ---- Host functions ---------------------------------------------------------------------------------------------

void QERegisterHostFunction(const char* name, TZevNameValue function)
{
    if (name && function)
        HostFunctions()->AddEntry(name, function, EveryHostKind);
}

TZevNameValue QEResolveHostName(const char* name, std::uint32_t kindBit, const char* who)
{
    if (!name)
        return 0;
    TZevNameTable* table = HostFunctions();
    if (const TZevNameEntry* entry = table->Find(name, kindBit))
        return entry->value;
    if (LispRunningReadCode()) {
        LogUnresolved(who, name, kindBit, TUnresolvedBy::ReadCode);
        return 0;
    }
    if (const TZevNameValue value = GetDllTable()->Resolve(name)) {
        table->AddEntry(name, value, kindBit);
        return value;
    }
    LogUnresolved(who, name, kindBit, TUnresolvedBy::Host);
    return 0;
}

TZevNameValue QEFindSavedHostName(const char* name, std::uint32_t kindBit, const char* who)
{
    if (!name)
        return 0;
    if (const TZevNameEntry* entry = HostFunctions()->Find(name, kindBit))
        return entry->value;
    LogUnresolved(who, name, kindBit, TUnresolvedBy::SavedBody);
    return 0;
}

// ---- Prepared saves -----------------------------------------------------------------------------------------------

TQEPreparedSave::TQEPreparedSave(TZevGameChara* body)
{
    // A list of its own while the save functions run: a save that one of them asks for prepares its own. A carrier
    // goes only with its body, and the bodies deleted in host functions go when the engine call is over (this
    // object is one): every carrier listed lives until its turn, and the bodies until the save is written.
    std::vector<TPreparedBytes> prepared;
    for (std::vector<TZevGCFuncCFuncLI*> carriers; body && !(carriers = CarriersToPrepare(body, prepared)).empty();) {
        for (TZevGCFuncCFuncLI* carrier : carriers)
            prepared.push_back(TPreparedBytes{carrier, RunSaveFunction(carrier)});
    }
    PreparedSaves.push_back(std::move(prepared));
}

TQEPreparedSave::~TQEPreparedSave()
{
    PreparedSaves.pop_back();
}

// ---- The carrier ------------------------------------------------------------------------------------------------

TZevGCFuncCFuncLI::TZevGCFuncCFuncLI()
{
    SetOwnFunctions(this);
    NextLive = LiveCarriers;
    if (LiveCarriers)
        LiveCarriers->PrevLive = this;
    LiveCarriers = this;
}

TZevGCFuncCFuncLI::~TZevGCFuncCFuncLI()
{
    if (PrevLive)
        PrevLive->NextLive = NextLive;
    else
        LiveCarriers = NextLive;
    if (NextLive)
        NextLive->PrevLive = PrevLive;
    if (ReleaseFunction)
        ZevCallHost(ReleaseFunction, QEBodyHandle(Body), HostData);
}

TZevRefWriter TZevGCFuncCFuncLI::GetSaveFunction() const
{
    return TZevGCFuncCFuncLI_SaveFunction;
}

TZevRefReader TZevGCFuncCFuncLI::GetLoadFunction() const
{
    return TZevGCFuncCFuncLI_LoadFunction;
}

bool TZevGCFuncCFuncLI::IsLive(const void* carrier)
{
    if (!carrier)
        return false;
    for (const TZevGCFuncCFuncLI* c = LiveCarriers; c; c = c->NextLive) {
        if (c == carrier)
            return true;
    }
    return false;
}

void ZevExternGCFuncCFunc(TZevGameChara* body, void* user)
{
    // Nothing of the carrier is touched after the call, though a deletion of the body waits for the walk's end.
    // A body whose deletion the host asked for (or one above it), or whose world it ended, calls no more.
    TZevGCFuncCFuncLI* carrier = static_cast<TZevGCFuncCFuncLI*>(user);
    if (carrier && carrier->StepFunction && !QEIsWorldEnding(ZevBodyWorld(body)) && !QEBodyGoing(body))
        ZevCallHost(carrier->StepFunction, QEBodyHandle(body), carrier->HostData);
}

void ZevEngineRegisterCallbacks()
{
    if (CallbacksRegistered)
        return;
    CallbacksRegistered = true;
    RegisterClassRecord(&TZevGCFuncCFuncLIClassRecord, "TZevGCFuncCFuncLI", "TZevGameCharaCFuncListItem",
                        CreateTZevGCFuncCFuncLI);
    ZevRegisterBodyCallback("ZevExternGCFuncCFunc", ZevExternGCFuncCFunc, "TZevGCFuncCFuncLI");
    TZevNameTable* d = GetSaveLoadFunctionDictionary();
    d->Add("TZevGCFuncCFuncLI_SaveFunction", TZevGCFuncCFuncLI_SaveFunction);
    d->Add("TZevGCFuncCFuncLI_LoadFunction", TZevGCFuncCFuncLI_LoadFunction);
    ZevRegisterCFuncItemReader(TZevGCFuncCFuncLI_LoadFunction);
    LispRegisterBuiltin(XPhBodySetFunction, "XPhBodySetFunction");
    LispRegisterBuiltin(XPhBodyGetFunction, "XPhBodyGetFunction");
    LispRegisterBuiltin(XPhBodySetData, "XPhBodySetData");
    LispRegisterBuiltin(XPhBodyGetData, "XPhBodyGetData");
    LispRegisterBuiltin(XPhBodyGetFuncResult, "XPhBodyGetFuncResult");
    LispRegisterBuiltin(XPhBodyKeepResult, KeepBuiltin);
    LispRegisterBuiltin(QLPlugInXPhBodyCall, "QLPlugInXPhBodyCall");
}

// ---- Exports ------------------------------------------------------------------------------------------------

extern "C" QE_API int QE_RegisterFunction(const char* name, QE_Function function)
{
    return QEGuard(0, [&] {
        if (!name || !*name || !function)
            return 0;
        QERegisterHostFunction(name, reinterpret_cast<TZevNameValue>(function));
        return 1;
    });
}

extern "C" QE_API QE_CFuncCarrier* QE_XPhBodySetCFunction(QE_XPhBody* handle, const QE_CFunctionDesc* desc)
{
    return QEGuard<QE_CFuncCarrier*>(nullptr, [&]() -> QE_CFuncCarrier* {
        TZevGameChara* body = QEBody(handle);
        if (!body || !desc || !desc->stepFunction)
            return nullptr;
        TZevLSObj* object = CreateObjectByName("TZevGCFuncCFuncLI");
        TZevGCFuncCFuncLI* carrier = dynamic_cast<TZevGCFuncCFuncLI*>(object);
        if (!carrier) {
            if (object)
                object->Release();
            return nullptr;
        }
        carrier->Name = desc->stepFunction;
        carrier->StepName = desc->stepFunction;
        carrier->ReleaseName = desc->releaseFunction;
        carrier->LoadName = desc->loadFunction;
        carrier->SaveName = desc->saveFunction;
        carrier->HostData = desc->userData;
        carrier->Body = body;
        carrier->StepFunction = Resolve<QEStepKind>(desc->stepFunction);
        carrier->ReleaseFunction = Resolve<QEReleaseKind>(desc->releaseFunction);
        carrier->LoadFunction = Resolve<QELoadKind>(desc->loadFunction);
        carrier->SaveFunction = Resolve<QESaveKind>(desc->saveFunction);
        // Appended: a body runs its carriers in the order they were attached.
        carrier->Node = body->CFuncItems.Add(carrier);
        return reinterpret_cast<QE_CFuncCarrier*>(carrier);
    });
}

extern "C" QE_API QE_CFuncCarrier* QE_XPhBodyGetCFunction(QE_XPhBody* handle, int which, QE_CFunctionDesc* desc)
{
    return QEGuard<QE_CFuncCarrier*>(nullptr, [&]() -> QE_CFuncCarrier* {
        TZevGameChara* body = QEBody(handle);
        if (!body || !desc || which == 0)
            return nullptr;
        TZevGCFuncCFuncLI* carrier = FirstCarrier(body);
        if (!carrier)
            return nullptr;
        Describe(carrier, desc);
        return reinterpret_cast<QE_CFuncCarrier*>(carrier);
    });
}

extern "C" QE_API QE_CFuncCarrier* QE_XPhBodyGetCFunctionFromCarrierHandle(QE_CFuncCarrier* handle,
                                                                          QE_CFunctionDesc* desc)
{
    return QEGuard<QE_CFuncCarrier*>(nullptr, [&]() -> QE_CFuncCarrier* {
        if (!desc || !TZevGCFuncCFuncLI::IsLive(handle))
            return nullptr;
        TZevGCFuncCFuncLI* carrier = reinterpret_cast<TZevGCFuncCFuncLI*>(handle);
        if (!StoredName(carrier->StepName))
            return nullptr;
        Describe(carrier, desc);
        return handle;
    });
}

extern "C" QE_API int QE_QLPlugInXPhBodyCall(const char* functionName, void* argument)
{
    return QEGuard(0, [&] {
        if (!functionName) {
            ZevDebugLog("QE_QLPlugInXPhBodyCall: no name is given; not called\n");
            return 0;
        }
        if (!argument) {
            ZevDebugLog(("QE_QLPlugInXPhBodyCall: \"" + Shown(functionName) + "\": no argument is given; not called\n")
                            .c_str());
            return 0;
        }
        const auto function = QEResolveHostFunction<QECallKind>(functionName, "QE_QLPlugInXPhBodyCall");
        if (!function)
            return 0;
        ZevCallHost(function, argument);
        return 1;
    });
}
