#include "QEContext.h"

#include "ZevGameChara.h"
#include "ZevPhscs2World.h"
#include "ZevPhysicsSaveLoad.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

TZevPhscs2World* CurrentWorld = nullptr;
TZevFrame* RootFrame = nullptr;
TZevFrame* CameraFrame = nullptr;
std::uint8_t* KeyStateTable = nullptr;
float* StepSizePtr = nullptr;
std::int32_t* RepeatSizePtr = nullptr;
TZev3DRenderer* CurrentView = nullptr;
TZevGameChara** MainCharaSlot = nullptr;
std::int32_t SimulationFlag = 1;
TZevString EasyViewText;
TZevStringList ObjectPathList;
TZevList XPhBodyList;
TZevList XPhJointList;

void QEAddObjectPath(const char* directory)
{
    if (!directory)
        return;
    for (int i = 0; i < ObjectPathList.GetCount(); ++i) {
        const char* entry = ObjectPathList.GetAt(i);
        if (entry && std::strcmp(entry, directory) == 0)
            return;
    }
    ObjectPathList.Add(directory);
}

namespace {

// Loose bodies, in the order they became loose, each with the world it goes with (null: none was published).
struct TLooseBody {
    const TZevGameChara* body;
    const TZevPhscs2World* world;
};
std::vector<TLooseBody> LooseBodies;

void DropLoose(const TZevGameChara* body)
{
    std::erase_if(LooseBodies, [&](const TLooseBody& loose) { return loose.body == body; });
}

// A loose body that no world and no other body holds: its owner is the loose-body list alone.
TZevGameChara* FreeStandingLooseBody(const TZevPhscs2World* world, bool anyWorld)
{
    for (const TLooseBody& loose : LooseBodies) {
        TZevGameChara* body = const_cast<TZevGameChara*>(loose.body);
        if ((anyWorld || loose.world == world) && !ZevBodyWorld(body) && !dynamic_cast<TZevGameChara*>(body->Parent()))
            return body;
    }
    return nullptr;
}

void DestroyLoose(TZevGameChara* body)
{
    QEForgetBody(body);
    delete body;
}

// Whether `body` is one of the trees under `root` (at any depth).
bool InTree(TZevCTree* root, const TZevGameChara* body)
{
    TZevList stack;
    stack.PushFront(root);
    while (TZevCTree* tree = ZevPopItem<TZevCTree>(stack)) {
        if (tree != root && dynamic_cast<const TZevGameChara*>(tree) == body) {
            stack.Clear();
            return true;
        }
        for (TZevCTree* c = tree->FirstChildTree(); c; c = c->NextSiblingTree())
            stack.PushFront(c);
    }
    return false;
}

} // namespace

namespace {

// Worlds whose end waits for the engine call in progress.
std::vector<const TZevPhscs2World*> EndingWorlds;

// Bodies whose deletion a host function asked for, in the order asked (see QERetireBody).
struct TRetiredBody {
    const TZevGameChara* body;
    std::uint64_t identity;
    void (*destroy)(TZevGameChara*);
};
std::vector<TRetiredBody> RetiredBodies;

// A body's creation number tells it from a body made later at its address.
std::uint64_t BodyIdentity(const TZevGameChara* body)
{
    return static_cast<std::uint32_t>(body->serial);
}

// Whether a body is held: by the current world (in the simulation or taken out of it), or as a loose body whose
// world is not ending, or as a body hanging from one (a body file read with the tree below its top). Found by
// address alone: the body is not read.
bool IsHeld(const TZevGameChara* body)
{
    for (const TLooseBody& loose : LooseBodies) {
        if (loose.body == body)
            return !loose.world || !QEIsWorldEnding(loose.world);
    }
    if (CurrentWorld && (InTree(CurrentWorld->activeRoot, body) || InTree(CurrentWorld->parkedRoot, body)))
        return true;
    for (const TLooseBody& loose : LooseBodies) {
        if ((!loose.world || !QEIsWorldEnding(loose.world)) && InTree(const_cast<TZevGameChara*>(loose.body), body))
            return true;
    }
    return false;
}

bool IsRetired(const TZevGameChara* body)
{
    for (const TRetiredBody& retired : RetiredBodies) {
        if (retired.body == body && retired.identity == BodyIdentity(body))
            return true;
    }
    return false;
}

// Each retired body that is still held, destroyed; one retired meanwhile (by a release function) is taken too.
void DestroyRetiredBodies()
{
    while (!RetiredBodies.empty()) {
        const TRetiredBody retired = RetiredBodies.front();
        RetiredBodies.erase(RetiredBodies.begin());
        TZevGameChara* body = const_cast<TZevGameChara*>(retired.body);
        if (IsHeld(body) && BodyIdentity(body) == retired.identity && !QEBodyGoing(body))
            retired.destroy(body);
    }
}

} // namespace

bool QEIsLiveBody(const TZevGameChara* body)
{
    return body && IsHeld(body) && !QEBodyGoing(body);
}

bool QEBodyGoing(const TZevGameChara* body)
{
    for (const TZevCTree* tree = body; tree; tree = tree->ParentTree()) {
        const TZevGameChara* chara = dynamic_cast<const TZevGameChara*>(tree);
        if (!chara)
            continue;
        if (chara->Destroying)
            return true;
        if (const TZevPhscs2World* world = ZevBodyWorld(chara); world && world->IsDeletionPending(chara))
            return true;
        if (IsRetired(chara))
            return true;
    }
    return false;
}

void QERetireBody(TZevGameChara* body, void (*destroy)(TZevGameChara*))
{
    if (!body || QEBodyGoing(body))
        return;
    const bool first = RetiredBodies.empty();
    RetiredBodies.push_back(TRetiredBody{body, BodyIdentity(body), destroy});
    if (first)
        ZevWhenEngineIdle(DestroyRetiredBodies);
}

void QEWorldEnding(const TZevPhscs2World* world)
{
    if (world && !QEIsWorldEnding(world))
        EndingWorlds.push_back(world);
}

void QEWorldEnded(const TZevPhscs2World* world)
{
    std::erase(EndingWorlds, world);
}

bool QEIsWorldEnding(const TZevPhscs2World* world)
{
    return world && std::find(EndingWorlds.begin(), EndingWorlds.end(), world) != EndingWorlds.end();
}

void QEKeepLooseBody(TZevGameChara* body)
{
    if (!body)
        return;
    DropLoose(body);
    LooseBodies.push_back(TLooseBody{body, CurrentWorld});
}

void QEForgetBody(const TZevGameChara* body)
{
    if (!body)
        return;
    // The bodies below it go with it: none may stay listed as live.
    TZevList stack;
    stack.PushFront(static_cast<TZevCTree*>(const_cast<TZevGameChara*>(body)));
    while (TZevCTree* tree = ZevPopItem<TZevCTree>(stack)) {
        if (const TZevGameChara* chara = dynamic_cast<const TZevGameChara*>(tree))
            DropLoose(chara);
        for (TZevCTree* c = tree->FirstChildTree(); c; c = c->NextSiblingTree())
            stack.PushFront(c);
    }
}

void QEForgetWorldBodies(const TZevPhscs2World* world)
{
    std::erase_if(LooseBodies, [&](const TLooseBody& loose) {
        return InTree(world->activeRoot, loose.body) || InTree(world->parkedRoot, loose.body);
    });
    // One at a time: destroying one may take others (the bodies below it, a host's release function) with it.
    while (TZevGameChara* body = FreeStandingLooseBody(world, false))
        DestroyLoose(body);
}

void QEDestroyLooseBodies()
{
    TZevEngineCall call; // the release functions run within it
    while (TZevGameChara* body = FreeStandingLooseBody(nullptr, true))
        DestroyLoose(body);
    LooseBodies.clear();
}

namespace {

struct THandleEntry {
    const void* object;
    std::uint64_t identity;
    EQEHandleKind kind;
};

struct THandleTable {
    std::unordered_map<std::uintptr_t, THandleEntry> byNumber;
    std::unordered_map<const void*, std::uintptr_t> byObject;
    std::uintptr_t last = 0;
};

// Never destroyed: a body's release function may ask for its handle while the program's statics go.
THandleTable& Handles()
{
    static auto* table = new THandleTable;
    return *table;
}

} // namespace

std::uintptr_t QEHandleOf(EQEHandleKind kind, const void* object, std::uint64_t identity)
{
    if (!object)
        return 0;
    THandleTable& table = Handles();
    const auto known = table.byObject.find(object);
    if (known != table.byObject.end()) {
        const THandleEntry& entry = table.byNumber.at(known->second);
        if (entry.kind == kind && entry.identity == identity)
            return known->second;
        table.byNumber.erase(known->second);
        table.byObject.erase(known);
    }
    // 64 bits of numbers run out after centuries of handing one out every nanosecond.
    const std::uintptr_t number = ++table.last;
    table.byNumber.emplace(number, THandleEntry{object, identity, kind});
    table.byObject.emplace(object, number);
    return number;
}

bool QEHandleTarget(std::uintptr_t handle, EQEHandleKind kind, const void** object, std::uint64_t* identity)
{
    if (!handle)
        return false;
    const THandleTable& table = Handles();
    const auto found = table.byNumber.find(handle);
    if (found == table.byNumber.end() || found->second.kind != kind)
        return false;
    *object = found->second.object;
    *identity = found->second.identity;
    return true;
}

void QEDropHandleOf(const void* object)
{
    THandleTable& table = Handles();
    const auto known = table.byObject.find(object);
    if (known == table.byObject.end())
        return;
    table.byNumber.erase(known->second);
    table.byObject.erase(known);
}

QE_XPhBody* QEBodyHandle(TZevGameChara* body)
{
    if (!body)
        return nullptr;
    return reinterpret_cast<QE_XPhBody*>(QEHandleOf(EQEHandleKind::Body, body, BodyIdentity(body)));
}

namespace {

// A handle of a body that the host cannot reach now: the log says why (once while the same handle is refused for
// the same reason).
void LogUnreachable(QE_XPhBody* handle, const char* why)
{
    thread_local QE_XPhBody* lastHandle = nullptr;
    thread_local const char* lastWhy = nullptr;
    if (handle == lastHandle && why == lastWhy)
        return;
    lastHandle = handle;
    lastWhy = why;
    const std::string line = "QE: body " + std::to_string(reinterpret_cast<std::uintptr_t>(handle)) + " " + why +
                             "; the call answers 0\n";
    ZevDebugLog(line.c_str());
}

} // namespace

TZevGameChara* QEBody(QE_XPhBody* handle)
{
    const void* object = nullptr;
    std::uint64_t identity = 0;
    if (!QEHandleTarget(reinterpret_cast<std::uintptr_t>(handle), EQEHandleKind::Body, &object, &identity))
        return nullptr;
    // Alive first (found among the live bodies by address alone); only then is the body itself read.
    TZevGameChara* body = static_cast<TZevGameChara*>(const_cast<void*>(object));
    if (!IsHeld(body)) {
        // Told by address alone: a body of the load in progress. Any other is gone (deleted, or with its world).
        if (ZevIsLoadedObject(body))
            LogUnreachable(handle, "is being read (its load functions run): no live body yet");
        return nullptr;
    }
    if (BodyIdentity(body) != identity)
        return nullptr;
    if (QEBodyGoing(body)) {
        LogUnreachable(handle, "is being deleted (its release functions run, or its deletion waits for the engine "
                               "call in progress)");
        return nullptr;
    }
    return body;
}
