#include "QEBodies.h"

#include "LispArgs.h"
#include "LispLSObj.h"
#include "LispStream.h"
#include "QEBodyState.h"
#include "QECallbacks.h"
#include "QEContext.h"
#include "QEInit.h"
#include "QEJoints.h"
#include "ZevBodyUtil.h"
#include "ZevEasyDeformableObj.h"
#include "ZevJoint.h"
#include "ZevLispInterpreter.h"
#include "ZevLispSymbols.h"
#include "ZevMeshData.h"
#include "ZevNameTable.h"
#include "ZevPhscs2World.h"
#include "ZevPhysicsSaveLoad.h"
#include "ZevXFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

TZevClassRecord TZevLispXPhBodyClassRecord;
TZevClassRecord TZevLispXPhJointClassRecord;

namespace {

TZevLSObj* CreateTZevLispXPhBody() { return ZevCreateRegistered<TZevLispXPhBody>(&TZevLispXPhBodyClassRecord); }
TZevLSObj* CreateTZevLispXPhJoint() { return ZevCreateRegistered<TZevLispXPhJoint>(&TZevLispXPhJointClassRecord); }

void DestroyBodyNow(TZevGameChara* body)
{
    QEForgetBody(body);
    if (TZevPhscs2World* world = ZevBodyWorld(body))
        world->DeleteBody(body);
    else
        delete body;
}

// Destroys a body, through its world when it is in one (a body deleted during the callback walk goes once the
// walk is over). A body going already is left to that. Asked for by a host function outside the walk, it goes
// once the engine call is over: the engine may be destroying or saving it, or a body above or below it.
void DestroyBody(TZevGameChara* body)
{
    if (QEBodyGoing(body))
        return;
    const TZevPhscs2World* world = ZevBodyWorld(body);
    if (ZevInHostCall() && !(world && world->InCallbackWalk()))
        QERetireBody(body, DestroyBodyNow);
    else
        DestroyBodyNow(body);
}

} // namespace

// ---- Wrappers ----------------------------------------------------------------------------------------------------

TZevLispXPhBody::TZevLispXPhBody()
{
    ListNode = XPhBodyList.Add(this);
}

TZevLispXPhBody::~TZevLispXPhBody()
{
    if (TZevGameChara* body = Body) {
        Body = nullptr;
        TZevPhscs2World* world = ZevBodyWorld(body);
        if (OwnsBody && (!world || world == CurrentWorld)) {
            DestroyBody(body);
        }
    }
    if (ListNode)
        TZevList::RemoveNode(ListNode);
    ListNode = nullptr;
    Result.Clear();
}

void TZevLispXPhBody::ForgetBody()
{
    Body = nullptr;
    Result.Clear();
}

TZevLispXPhJoint::TZevLispXPhJoint()
{
    ListNode = XPhJointList.Add(this);
}

TZevLispXPhJoint::~TZevLispXPhJoint()
{
    if (ListNode)
        TZevList::RemoveNode(ListNode);
    ListNode = nullptr;
    SetJoint(nullptr);
}

void TZevLispXPhJoint::SetJoint(TZevJoint* joint)
{
    Joint = joint;
    Handle = QEJointHandle(joint);
}

TZevJoint* TZevLispXPhJoint::LiveJoint() const
{
    return QEJoint(Handle);
}

TZevLispXPhBody* NewLispXPhBody(TZevGameChara* body)
{
    TZevLispXPhBody* wrapper = dynamic_cast<TZevLispXPhBody*>(CreateObjectByName("TZevLispXPhBody"));
    if (wrapper)
        wrapper->Body = body;
    return wrapper;
}

TZevLispXPhJoint* NewLispXPhJoint(TZevJoint* joint)
{
    TZevLispXPhJoint* wrapper = dynamic_cast<TZevLispXPhJoint*>(CreateObjectByName("TZevLispXPhJoint"));
    if (wrapper)
        wrapper->SetJoint(joint);
    return wrapper;
}

TZevLispXPhBody* QEScriptBodyWrapper(TZevLSObj* object)
{
    if (!object || object->GetClassRecord() != &TZevLispXPhBodyClassRecord)
        return nullptr;
    return static_cast<TZevLispXPhBody*>(object);
}

TZevGameChara* QEScriptBody(TZevLSObj* object)
{
    TZevLispXPhBody* wrapper = QEScriptBodyWrapper(object);
    return wrapper && wrapper->Body && !QEBodyGoing(wrapper->Body) ? wrapper->Body : nullptr;
}

TZevLispXPhJoint* QEScriptJointWrapper(TZevLSObj* object)
{
    if (!object || object->GetClassRecord() != &TZevLispXPhJointClassRecord)
        return nullptr;
    return static_cast<TZevLispXPhJoint*>(object);
}

// ---- Script values -----------------------------------------------------------------------------------------------

namespace {

int TZevLispXPhBody_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object);
int TZevLispXPhBody_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot);
int TZevLispXPhJoint_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object);
int TZevLispXPhJoint_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot);

// Whether the reference record at the stream's position holds its object (its first occurrence in the stream)
// rather than only naming one met before. The position is kept.
bool IsFirstOccurrence(TZevStream* stream)
{
    const std::int32_t at = stream->Tell();
    std::uint32_t size = 0;
    const bool read = ReadUInt32(stream, &size);
    stream->Seek(at);
    return read && size > 8;
}

int TZevLispXPhBody_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object)
{
    TZevLispXPhBody* wrapper = QEScriptBodyWrapper(static_cast<TZevLSObj*>(object));
    TZevGameChara* body = wrapper ? wrapper->Body : nullptr;
    // A body met for the first time: its host save functions run before it is written.
    std::optional<TQEPreparedSave> prepared;
    if (body && !table->Holds(body))
        prepared.emplace(body);
    return table->WriteRef(stream, TZevGameChara_SaveFunction, TZevGameChara_LoadFunction, body);
}

// Bodies and joints read for script values belong to one load of physics objects, which ends with the outermost
// value load: until then the bodies wait outside the world and nothing of the load is freed, so that a later part
// of the value (a joint of a body read before, a body whose parts a joint brought) finds what it refers to. A load
// that fails destroys them again, so a damaged stream leaves the world as it was. Each entry holds a reference to
// its wrapper.
struct TPendingBody {
    TZevGameChara* body;
    TZevLispXPhBody* wrapper;
};
std::vector<TPendingBody> PendingBodies;
struct TPendingJoint {
    void* joint; // as the load recorded it
    TZevLispXPhJoint* wrapper;
};
std::vector<TPendingJoint> PendingJoints;
// The table of the physics load that the current value load ends, if it began one.
TZevObjectIdTable* ValueLoadTable = nullptr;

void PlaceBody(TZevGameChara* body)
{
    ZevAddToWorldAsRead(CurrentWorld, body);
    if (body->visualFrame)
        RootFrame->AddChild(body->visualFrame);
}

void EndValueLoad(int ok)
{
    std::vector<TPendingBody> bodies;
    bodies.swap(PendingBodies);
    std::vector<TPendingJoint> joints;
    joints.swap(PendingJoints);
    TZevObjectIdTable* table = ValueLoadTable;
    ValueLoadTable = nullptr;
    // A wrapper whose body another part of the load took (or that was never given it) is left alone.
    std::vector<void*> keptBodies, keptJoints;
    for (const TPendingBody& p : bodies)
        keptBodies.push_back(p.wrapper->Body == p.body ? p.body : nullptr);
    for (const TPendingJoint& p : joints)
        keptJoints.push_back(p.joint);
    // With no world to hold them, the value comes back without its bodies rather than with ones nobody owns.
    if (table)
        ZevEndKeptPhysicsLoad(table, ok && QEWorldReady(), keptBodies.data(), static_cast<int>(keptBodies.size()),
                              keptJoints.data(), static_cast<int>(keptJoints.size()));
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        TZevLispXPhBody* wrapper = bodies[i].wrapper;
        if (keptBodies[i]) {
            // A body kept its tree: the top of it enters the world, once.
            TZevGameChara* top = QETopBody(bodies[i].body);
            if (!ZevBodyWorld(top))
                PlaceBody(top);
        } else if (wrapper->Body == bodies[i].body) {
            wrapper->ForgetBody(); // the load destroyed it
        }
        wrapper->Release();
    }
    for (std::size_t i = 0; i < joints.size(); ++i) {
        TZevJoint* joint = static_cast<TZevJoint*>(static_cast<TZevReleasableLink*>(keptJoints[i]));
        joints[i].wrapper->SetJoint(joint);
        joints[i].wrapper->Release();
    }
}

// A body or joint whose first record lies inside the record of another physics object cannot be read here: that
// object's reader, or the load of a body file, owns the load session.
bool RefuseNested(TZevObjectIdTable* table, bool first, const char* what)
{
    if (!first || !(ZevPhysicsReaderRunning() || (ZevPhysicsLoadActive(table) && ValueLoadTable != table)))
        return false;
    char line[200];
    std::snprintf(line, sizeof line, "script value load: a %s first met inside another body's record is refused\n",
                  what);
    ZevDebugLog(line);
    return true;
}

// Reads the reference to the object of a script value (of `kind`, called `what` in the log); false when it is
// refused or cannot be read. `kept`: the object is marked as a result of the physics load that the value load
// ends (a wrapper read within a value load outside any physics record, or, with `keepInside`, inside a record of
// that load); otherwise a first read ends its own load here, and what a failed one made is dropped. (A body met
// inside a record belongs to the tree of that record, which decides whether it stays; a joint met there may be
// left without its bodies, and its wrapper must learn that.)
bool ReadWrappedRef(TZevObjectIdTable* table, TZevStream* stream, std::uint32_t kind, const char* what,
                    bool keepInside, bool* first, bool* kept, void** loaded)
{
    *first = IsFirstOccurrence(stream);
    *loaded = nullptr;
    if (RefuseNested(table, *first, what))
        return false;
    *kept = LispLoadInProgress() && (!ZevPhysicsReaderRunning() || (keepInside && ValueLoadTable == table));
    if (*kept)
        ValueLoadTable = table;
    if (!ZevReadRefOfKind(table, stream, kind, loaded)) {
        if (*first && !*kept)
            ZevEndPhysicsLoad(table, nullptr, kind); // drops what the failed read made
        return false;
    }
    return !*kept || !*loaded || ZevKeepLoaded(table, *loaded, kind);
}

int TZevLispXPhBody_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot)
{
    *slot = nullptr;
    // The script value that will hold this wrapper, when one is being read around it.
    TZevLispLSObj* outer = LispWrapperReading(table, slot);
    bool first = false;
    bool kept = false;
    void* loaded = nullptr;
    if (!ReadWrappedRef(table, stream, ZevSavedGameChara, "body", false, &first, &kept, &loaded))
        return 0;
    TZevGameChara* body = static_cast<TZevGameChara*>(loaded);
    // The body was saved with that very value as its own script value: it gets it back, so that the loaded value
    // saves as it was saved.
    bool ownValue = false;
    if (first) {
        ownValue = outer && loaded && ZevSavedScriptValue(loaded) == static_cast<const void*>(outer);
        if (!kept) {
            body = static_cast<TZevGameChara*>(ZevEndPhysicsLoad(table, loaded, ZevSavedGameChara));
            if (loaded && !body)
                return 0;
        }
    }
    // A body read for a script value belongs to the current world, as a body the script made would; with no
    // world to hold it the value comes back without a body rather than with one nobody owns. (A kept one waits
    // for the end of the value load.)
    const bool placing = first && !kept && body && !ZevBodyWorld(body);
    if (placing && !QEWorldReady()) {
        delete body;
        body = nullptr;
    }

    // One wrapper a body: the body clears only the wrapper its script value holds when it goes, so a body that
    // has one (met again in the stream, or read around its script value) hands out that one.
    TZevLispXPhBody* wrapper = nullptr;
    if (body && LispIsLSObj(body->ScriptWrapper)) {
        wrapper = QEScriptBodyWrapper(LispLSObj(body->ScriptWrapper)->Object);
        if (wrapper && wrapper->Body == body)
            wrapper->AddRef();
        else
            wrapper = nullptr;
    }
    if (!wrapper) {
        wrapper = NewLispXPhBody(body);
        if (!wrapper) {
            if (placing && body)
                delete body;
            return 0;
        }
        // The body must know its wrapper, so that it clears the wrapper's pointer when it goes. The value around
        // this reader takes the wrapper as soon as the reader returns.
        if (body && ownValue && body->ScriptWrapper.IsNull())
            body->ScriptWrapper = TZevLispRef(outer);
        else if (body && !(LispIsLSObj(body->ScriptWrapper) &&
                           dynamic_cast<TZevScriptBody*>(LispLSObj(body->ScriptWrapper)->Object)))
            LispMakeLSObj(body->ScriptWrapper, wrapper, TZevLispXPhBody_LoadFunction, TZevLispXPhBody_SaveFunction);
    }
    if (kept && body) {
        wrapper->AddRef();
        PendingBodies.push_back(TPendingBody{body, wrapper});
    } else if (placing && body) {
        PlaceBody(body);
    }
    *slot = static_cast<TZevLSObj*>(wrapper);
    return 1;
}

int TZevLispXPhJoint_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object)
{
    // A joint released since the wrapper was made is saved as none.
    TZevLispXPhJoint* wrapper = QEScriptJointWrapper(static_cast<TZevLSObj*>(object));
    return table->WriteRef(stream, TZevJoint_SaveFunction, TZevJoint_LoadFunction,
                           wrapper ? wrapper->LiveJoint() : nullptr);
}

int TZevLispXPhJoint_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot)
{
    *slot = nullptr;
    bool first = false;
    bool kept = false;
    void* loaded = nullptr;
    if (!ReadWrappedRef(table, stream, ZevSavedJoint, "joint", true, &first, &kept, &loaded))
        return 0;
    if (kept) {
        // The joint is handed over when the value load ends, if its bodies stay.
        TZevLispXPhJoint* wrapper = NewLispXPhJoint(nullptr);
        if (!wrapper)
            return 0;
        if (loaded) {
            wrapper->AddRef();
            PendingJoints.push_back(TPendingJoint{loaded, wrapper});
        }
        *slot = static_cast<TZevLSObj*>(wrapper);
        return 1;
    }
    TZevJoint* joint =
        static_cast<TZevJoint*>(first ? ZevEndPhysicsLoad(table, loaded, ZevSavedJoint) : loaded);
    // A joint that came without bodies to tie (read by itself: the load drops what no body holds) is listed by
    // no body and owned by no world; a script could not use it, and nothing would ever release it.
    if (first && joint && joint->NodeA == nullptr && joint->NodeB == nullptr) {
        joint->Release();
        joint = nullptr;
    }
    TZevLispXPhJoint* wrapper = NewLispXPhJoint(joint);
    if (!wrapper)
        return 0;
    *slot = static_cast<TZevLSObj*>(wrapper);
    return 1;
}

// The character's own factory of its script side (a character that runs its script function without a value).
TZevScriptBody* MakeScriptBody(TZevGameChara* body)
{
    return NewLispXPhBody(body);
}

} // namespace

void GetXPhBodyLispObj(TZevLispRef& out, TZevGameChara* body)
{
    out.Clear();
    if (!body)
        return;
    if (LispIsLSObj(body->ScriptWrapper) && QEScriptBodyWrapper(LispLSObj(body->ScriptWrapper)->Object) &&
        QEScriptBodyWrapper(LispLSObj(body->ScriptWrapper)->Object)->Body == body) {
        out = body->ScriptWrapper;
        return;
    }
    TZevLispXPhBody* wrapper = NewLispXPhBody(body);
    if (!wrapper)
        return;
    LispMakeLSObj(out, wrapper, TZevLispXPhBody_LoadFunction, TZevLispXPhBody_SaveFunction);
    wrapper->Release(); // the value holds it now
    body->ScriptWrapper = out;
}

void QEWrapNewBody(TZevLispRef& out, TZevGameChara* body)
{
    GetXPhBodyLispObj(out, body);
    if (!out.IsNull())
        QEScriptBodyWrapper(LispLSObj(out)->Object)->OwnsBody = true;
}

void QEWrapJoint(TZevLispRef& out, TZevJoint* joint)
{
    out.Clear();
    TZevLispXPhJoint* wrapper = NewLispXPhJoint(joint);
    if (!wrapper)
        return;
    LispMakeLSObj(out, wrapper, TZevLispXPhJoint_LoadFunction, TZevLispXPhJoint_SaveFunction);
    wrapper->Release();
}

// ---- Creation and loading ---------------------------------------------------------------------------------------

TZevString QEFindObjectFile(const char* fileName)
{
    if (!fileName)
        return TZevString();
    // Each probe that fails leaves the file class's line in the debug log.
    {
        TZevFile probe(fileName, "r");
        if (probe.IsOpen())
            return TZevString(fileName);
    }
    for (int i = 0; i < ObjectPathList.GetCount(); ++i) {
        const TZevString path = TZevString(ObjectPathList.GetAt(i)) + TZevString(fileName);
        TZevFile probe(path.CStr(), "r");
        if (probe.IsOpen())
            return path;
    }
    return TZevString();
}

TZevGameChara* QELoadBodyFromSearch(const char* fileName)
{
    if (!fileName || !QEWorldReady())
        return nullptr;
    // The first file found is the one: a file that is there but refused (its reason logged) ends the search, so
    // that no line follows as if it were missing.
    const TZevString path = QEFindObjectFile(fileName);
    if (path.IsNull())
        return nullptr;
    return ZevAsGameChara(AddXPhBodyFromXFile(path.CStr(), CreateGameChara, IdentityMatrix, RootFrame, CurrentWorld));
}

TZevMatrix3 QEBoxInertia(TZevGameChara* body, float mass)
{
    const TZevMatrix m = body->GetMatrix();
    const float p[3] = {m.m[12], m.m[13], m.m[14]};
    const float lo[3] = {body->box.Min.x, body->box.Min.y, body->box.Min.z};
    const float hi[3] = {body->box.Max.x, body->box.Max.y, body->box.Max.z};
    float edge[3];
    for (int i = 0; i < 3; ++i) {
        const float up = std::fabs(hi[i] - p[i]);
        const float down = std::fabs(p[i] - lo[i]);
        edge[i] = 2.0f * (up > down ? up : down);
    }
    TZevMatrix3 tensor;
    CalcBoxInertiaTensor(tensor, edge[0], edge[1], edge[2], mass);
    return tensor;
}

void QEPrepareNewBody(TZevGameChara* body, float airResistance)
{
    // Drawn under the root frame: a body whose frame hangs nowhere gets it there (adding a body to the world leaves
    // its frame where it is).
    if (body->visualFrame && !body->visualFrame->GetParent() && RootFrame)
        RootFrame->AddChild(body->visualFrame);
    if (body->visualMesh)
        body->visualMesh->ComputeNormals();
    body->RigidPart->SetMass(1.0f);
    body->Refit();
    // A body without extent in two directions (an empty one) has no box to take an inertia from: its part keeps
    // the one it has. That is no error, so the tensor is not offered to be refused.
    const TZevMatrix3 tensor = QEBoxInertia(body, 1.0f);
    const float det = tensor.m[0] * tensor.m[4] * tensor.m[8];
    if (det != 0.0f && std::isfinite(det))
        body->RigidPart->SetInertia(tensor);
    body->LinearDamping = airResistance;
    body->SetDynamic(1);
}

void QEGiveOwnParts(TZevGameChara* body)
{
    // Leaves first: once a body's children have parts of their own, giving it its own moves no one else.
    TZevList bodies;
    CollectBodyTree(body, bodies);
    TZevPhscs2RigidBody* shared = body->MainPart;
    for (TZevListNode* n = bodies.Last(); n != bodies.End(); n = n->prev) {
        TZevGameChara* b = ZevAsGameChara(ZevItem<TZevCollisionMeshObj>(n));
        if (b && b->MainPart == shared && b->MainPart != b->RigidPart)
            SetRigidBodyRecursive(b, b->RigidPart);
    }
}

extern "C" QE_API QE_XPhBody* QE_LoadXPhBody(const char* fileName)
{
    return QEGuard<QE_XPhBody*>(nullptr, [&]() -> QE_XPhBody* {
        TZevGameChara* body = QELoadBodyFromSearch(fileName);
        if (!body)
            return nullptr;
        QEPrepareNewBody(body, 0.1f);
        return QEBodyHandle(body);
    });
}

namespace {

TZevGameChara* MakeEmptyBody()
{
    if (!QEWorldReady())
        return nullptr;
    TZevGameChara* body =
        ZevAsGameChara(CreateEmptyXPhBody(CreateGameChara, IdentityMatrix, RootFrame, CurrentWorld));
    if (body)
        QEPrepareNewBody(body, 0.5f);
    return body;
}

} // namespace

extern "C" QE_API QE_XPhBody* QE_MakeEmptyXPhBody(void)
{
    return QEGuard<QE_XPhBody*>(nullptr, [] { return QEBodyHandle(MakeEmptyBody()); });
}

namespace {

void LogVisual(const char* path, const char* why)
{
    ZevDebugLog((std::string("LoadXPhBodyVisual: \"") + path + "\": " + why + "\n").c_str());
}

// The polygon meshes of a frame tree read from a file, as the body loader places them: those of the top frame as
// they are (its own matrix gives way to the body's pose), those of each frame below moved by the matrices of the
// frames from it up to the top one. Parents before children, each frame's meshes in order.
std::vector<TZevPolygonMesh*> PlacedMeshes(TZevFrame* top)
{
    struct TPlaced {
        TZevFrame* frame;
        TZevMatrix placement;
    };
    std::vector<TZevPolygonMesh*> meshes;
    std::vector<TPlaced> stack{TPlaced{top, IdentityMatrix}};
    while (!stack.empty()) {
        const TPlaced at = stack.back();
        stack.pop_back();
        for (TZevVMesh* visual : ZevItems<TZevVMesh>(at.frame->Visuals)) {
            TZevPolygonMesh* mesh = dynamic_cast<TZevPolygonMesh*>(visual);
            if (!mesh || !mesh->Geometry)
                continue;
            if (at.frame != top)
                mesh->Geometry->Transform(at.placement);
            meshes.push_back(mesh);
        }
        const std::size_t children = stack.size();
        for (TZevVTree* c = at.frame->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (TZevFrame* child = dynamic_cast<TZevFrame*>(c)) {
                TPlaced placed{child, IdentityMatrix};
                ZevMatMultiply(placed.placement, child->LocalMatrix, at.placement);
                stack.push_back(placed);
            }
        }
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(children), stack.end());
    }
    return meshes;
}

// The body shows every mesh of the file, placed as a body loaded from it would show them, as one visual mesh with
// the first mesh's material and texture (the one mesh that host renderers, transforms and body files know). The
// meshes it showed before go, also those of a frame of several. False, changing nothing, when the file gives no
// mesh (the reader logs a file it refuses; a line here says the rest).
bool LoadBodyVisual(TZevGameChara* body, const char* path)
{
    TZevFrame* loaded = ZevLoadXFile(path);
    if (!loaded)
        return false;
    struct TDelete {
        TZevFrame* frame;
        ~TDelete() { delete frame; }
    } owner{loaded};
    const std::vector<TZevPolygonMesh*> meshes = PlacedMeshes(loaded);
    if (meshes.empty()) {
        LogVisual(path, "the file holds no mesh");
        return false;
    }
    TZevPolygonMesh* shown = meshes.front();
    if (meshes.size() > 1) {
        std::vector<const TZevMeshData*> parts;
        for (const TZevPolygonMesh* mesh : meshes)
            parts.push_back(mesh->Geometry);
        TZevMeshData joined;
        const TZevMeshData* whole = &joined;
        if (!ZevJoinMeshData(parts.data(), static_cast<std::int32_t>(parts.size()), joined)) {
            LogVisual(path, "its meshes cannot make one (more than 65536 vertices together?)");
            return false;
        }
        shown->Clear();
        if (!ZevJoinMeshData(&whole, 1, *shown->Geometry)) {
            LogVisual(path, "out of memory");
            return false;
        }
    }
    shown->ComputeNormals();
    if (TZevFrame* frame = body->visualFrame) {
        std::vector<TZevPolygonMesh*> old;
        for (TZevVMesh* visual : ZevItems<TZevVMesh>(frame->Visuals)) {
            TZevPolygonMesh* mesh = dynamic_cast<TZevPolygonMesh*>(visual);
            if (mesh && mesh != body->visualMesh)
                old.push_back(mesh);
        }
        for (TZevPolygonMesh* mesh : old) {
            if (frame->Visuals.Remove(mesh))
                mesh->Release();
        }
    }
    body->SetVisualMesh(shown);
    return true;
}

} // namespace

extern "C" QE_API int QE_LoadXPhBodyVisual(QE_XPhBody* handle, const char* fileName)
{
    return QEGuard(0, [&] {
        TZevGameChara* body = QEBody(handle);
        if (!body)
            return 0;
        const TZevString path = QEFindObjectFile(fileName);
        if (path.IsNull())
            return 0;
        return LoadBodyVisual(body, path.CStr()) ? 1 : 0;
    });
}

namespace {

// The collision mesh becomes a closed box around the one it replaces.
bool CollisionBoxApprox(TZevGameChara* body)
{
    TZevPolygonMesh* old = body->collisionMesh;
    if (!old)
        return false;
    old->UpdateBounds();
    const TZevVector min = old->Bounds.Min;
    const TZevVector max = old->Bounds.Max;
    TZevPolygonMesh* box = dynamic_cast<TZevPolygonMesh*>(CreateObjectByName("TZevPolygonMesh"));
    if (!box)
        return false;
    box->Clear();
    TZevPolygonMesh* copy = ZevMakeBoxMesh(box->Geometry, min, max) ? box->CloneFaceChecked() : nullptr;
    box->Release();
    if (!copy)
        return false;
    copy->ComputeNormals();
    bool done = false;
    QEReseatBody(body, [&](TZevGameChara* b) { done = b->SetCollisionMesh(copy); });
    copy->Release(); // the body holds it now
    return done;
}

} // namespace

extern "C" QE_API int QE_XPhBodyCollisionBoxApprox(QE_XPhBody* handle)
{
    return QEGuard(0, [&] {
        TZevGameChara* body = QEBody(handle);
        return body && CollisionBoxApprox(body) ? 1 : 0;
    });
}

extern "C" QE_API int QE_XPhBodySaveToFile(QE_XPhBody* handle, const char* fileName)
{
    return QEGuard(0, [&] {
        TZevGameChara* body = QEBody(handle);
        if (!body || !fileName)
            return 0;
        TQEPreparedSave prepared(body);
        return SaveXPhBodyFile(fileName, body, LispHost);
    });
}

extern "C" QE_API QE_XPhBody* QE_XPhBodyLoadFromFile(const char* fileName)
{
    return QEGuard<QE_XPhBody*>(nullptr, [&]() -> QE_XPhBody* {
        if (!fileName)
            return nullptr;
        // No world needs to be published: the body waits outside one (the classes it is read by must be known).
        ZevEngineInit();
        TZevGameChara* body = LoadXPhBodyFile(fileName, LispHost);
        // A live handle until it is deleted, enters a world, or goes with the world published now.
        if (body && !ZevBodyWorld(body))
            QEKeepLooseBody(body);
        return QEBodyHandle(body);
    });
}

// ---- Deletion -----------------------------------------------------------------------------------------------

namespace {

// The first body at the top of the world's body tree that is not going already, or null.
TZevGameChara* FirstWorldBody(TZevPhscs2World* world)
{
    for (TZevCTree* tree = world->activeRoot->FirstChildTree(); tree; tree = tree->NextSiblingTree()) {
        TZevGameChara* body = dynamic_cast<TZevGameChara*>(tree);
        if (body && !QEBodyGoing(body))
            return body;
    }
    return nullptr;
}

// Destroys every body at the top of the world's body tree (the bodies below them go with them). Other trees of
// the world (a land) are left: script objects may still hold them.
void DeleteAllBodies()
{
    TZevPhscs2World* world = CurrentWorld;
    // One body at a time: a host's release function may delete others meanwhile.
    while (TZevGameChara* body = world ? FirstWorldBody(world) : nullptr)
        DestroyBody(body);
}

} // namespace

extern "C" QE_API int QE_DeleteXPhBody(QE_XPhBody* handle)
{
    return QEGuard(0, [&] {
        TZevGameChara* body = QEBody(handle);
        if (!body)
            return 0;
        DestroyBody(body);
        return 1;
    });
}

extern "C" QE_API int QE_DeleteAllXPhBody(void)
{
    return QEGuard(0, [] {
        if (!QEWorldReady())
            return 0;
        DeleteAllBodies();
        return 1;
    });
}

// ---- Builtins ------------------------------------------------------------------------------------------------

namespace {

// (DeleteXPhBody body): t, also when the wrapper's body is gone already; nil for another object.
void DeleteXPhBody(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevLSObj* object = nullptr;
    if (!LispParseArgs(interp, &args, "o", &object)) {
        result = interp->ArgError;
        return;
    }
    TZevLispXPhBody* wrapper = QEScriptBodyWrapper(object);
    if (!QEWorldReady() || !wrapper) {
        result = Nil;
        return;
    }
    if (TZevGameChara* body = wrapper->Body)
        DestroyBody(body);
    result = T;
}

void DeleteAllXPhBody(TZevLispRef& result, TZevLispInterpreter*, TZevLispRef)
{
    if (!QEWorldReady()) {
        result = Nil;
        return;
    }
    DeleteAllBodies();
    result = T;
}

void AddXPhObjectPath(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevString path;
    if (!QEParseWorldArgs(result, interp, args, "s", &path))
        return;
    ObjectPathList.Add(path.CStr() ? path.CStr() : "");
    result = T;
}

// (file): the body found for it, prepared with `airResistance` and its script value in `result`; null (result the
// argument error, or nil when the file is found nowhere) when there is none.
TZevGameChara* LoadWrappedBody(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args, float airResistance)
{
    TZevString name;
    if (!LispParseArgs(interp, &args, "s", &name)) {
        result = interp->ArgError;
        return nullptr;
    }
    result = Nil;
    TZevGameChara* body = QELoadBodyFromSearch(name.CStr());
    if (!body)
        return nullptr;
    QEPrepareNewBody(body, airResistance);
    QEWrapNewBody(result, body);
    return body;
}

// (LoadXPhBody file): the new body's script value, nil when the file is found nowhere.
void LoadXPhBody(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    LoadWrappedBody(result, interp, args, 0.1f);
}

void MakeEmptyXPhBody(TZevLispRef& result, TZevLispInterpreter*, TZevLispRef)
{
    result = Nil;
    if (TZevGameChara* body = MakeEmptyBody())
        QEWrapNewBody(result, body);
}

// (LoadXPhEasyDeformableObj file): a body loaded as LoadXPhBody does, made soft by a lattice of 3 x 3 x 3.
void LoadXPhEasyDeformableObj(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevGameChara* body = LoadWrappedBody(result, interp, args, 0.5f);
    if (!body)
        return;
    TZevEasyDeformableObj* soft = new TZevEasyDeformableObj;
    if (soft->Build(body, 3))
        body->SetDeformPart(soft); // the body owns it now
    else
        delete soft;
    QEReseatBody(body, [](TZevGameChara*) {});
}

void LoadXPhBodyVisual(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevString name;
    TZevGameChara* body = QEParseBody(result, interp, args, "os", &name);
    if (!body)
        return;
    const TZevString path = QEFindObjectFile(name.CStr());
    if (!path.IsNull() && LoadBodyVisual(body, path.CStr()))
        result = T;
}

void XPhBodyCollisionBoxApprox(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevGameChara* body = QEParseBody(result, interp, args, "o");
    if (body && CollisionBoxApprox(body))
        result = T;
}

// (XPhObjSaveLoadTest body file): saves the body, deletes every body, and loads the file back into the world;
// the loaded body's script value, or nil when the body could not be saved or read back.
void XPhObjSaveLoadTest(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevString name;
    TZevGameChara* body = QEParseBody(result, interp, args, "os", &name);
    if (!body)
        return;
    {
        TQEPreparedSave prepared(body);
        if (!SaveXPhBodyFile(name.CStr(), body, interp))
            return;
    }
    TZevLispRef head, call, ignored;
    LispIntern(head, "DeleteAllXPhBody");
    LispCons(call, head, Nil);
    interp->Eval(ignored, call);
    TZevGameChara* loaded = LoadXPhBodyFile(name.CStr(), interp);
    if (!loaded || !QEWorldReady())
        return;
    // The script value read with the body stays its value (a new one only for a file that held none), so that
    // saving the loaded body writes the same file again.
    GetXPhBodyLispObj(result, loaded);
    if (result.IsNull()) {
        DestroyBody(loaded);
        return;
    }
    ZevAddToWorldAsRead(CurrentWorld, loaded);
    if (loaded->visualFrame)
        RootFrame->AddChild(loaded->visualFrame);
}

bool BodiesRegistered = false;

} // namespace

void ZevEngineRegisterBodies()
{
    if (BodiesRegistered)
        return;
    BodiesRegistered = true;
    RegisterClassRecord(&TZevLispXPhBodyClassRecord, "TZevLispXPhBody", "TZevLSObj", CreateTZevLispXPhBody);
    RegisterClassRecord(&TZevLispXPhJointClassRecord, "TZevLispXPhJoint", "TZevStringTree", CreateTZevLispXPhJoint);
    TZevNameTable* d = GetSaveLoadFunctionDictionary();
    d->Add("TZevLispXPhBody_SaveFunction", TZevLispXPhBody_SaveFunction);
    d->Add("TZevLispXPhBody_LoadFunction", TZevLispXPhBody_LoadFunction);
    d->Add("TZevLispXPhJoint_SaveFunction", TZevLispXPhJoint_SaveFunction);
    d->Add("TZevLispXPhJoint_LoadFunction", TZevLispXPhJoint_LoadFunction);
    LispLoadEndHook = EndValueLoad;
    ZevScriptBodyFactory = MakeScriptBody;
    ZevScriptBodyLoadFunction = TZevLispXPhBody_LoadFunction;
    ZevScriptBodySaveFunction = TZevLispXPhBody_SaveFunction;
    LispRegisterBuiltin(LoadXPhBody, "LoadXPhBody");
    LispRegisterBuiltin(MakeEmptyXPhBody, "MakeEmptyXPhBody");
    LispRegisterBuiltin(LoadXPhEasyDeformableObj, "LoadXPhEasyDeformableObj");
    LispRegisterBuiltin(LoadXPhBodyVisual, "LoadXPhBodyVisual");
    LispRegisterBuiltin(XPhBodyCollisionBoxApprox, "XPhBodyCollisionBoxApprox");
    LispRegisterBuiltin(XPhObjSaveLoadTest, "XPhObjSaveLoadTest");
    LispRegisterBuiltin(DeleteXPhBody, "DeleteXPhBody");
    LispRegisterBuiltin(DeleteAllXPhBody, "DeleteAllXPhBody");
    LispRegisterBuiltin(AddXPhObjectPath, "AddXPhObjectPath");
}
