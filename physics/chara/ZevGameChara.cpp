#include "ZevGameChara.h"

#include "LispLSObj.h"
#include "LispStream.h"
#include "ZevBodyBoxes.h"
#include "ZevLispInterpreter.h"
#include "ZevLispSymbols.h"
#include "ZevListView.h"
#include "ZevPhscs2World.h"
#include "ZevPhysicsSaveLoad.h"
#include "ZevRigidLink.h"
#include "ZevVecInline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

TZevScriptBodyFactory ZevScriptBodyFactory = nullptr;
TZevRefReader ZevScriptBodyLoadFunction = nullptr;
TZevRefWriter ZevScriptBodySaveFunction = nullptr;

namespace {

TZevClassRecord CFuncItemClassRecord;

TZevLSObj* CreateCFuncItem()
{
    return ZevCreateRegistered<TZevGameCharaCFuncListItem>(&CFuncItemClassRecord);
}

inline void AddTo(TZevVector& a, const TZevVector& b)
{
    a = TZevVector(a.x + b.x, a.y + b.y, a.z + b.z);
}

// The air resistance brakes a spin by (coefficient x step / moment) of it a step, about the axis of the smallest
// moment most, and a motion by (coefficient x step / mass): this factor, 0 where the moment or the mass is not
// positive.
float BrakeFactor(float coefficient, float dt, float resistance)
{
    const float k = coefficient * dt / resistance;
    return resistance > 0.0f && std::isfinite(k) ? k : 0.0f;
}

// Below these factors the brake takes the factor's share of the spin or the motion that the step's contacts left,
// as a torque or force of the step, as it always has. At 1 that share is all of it, and past 1 it turned the spin
// back: a small or light body froze on an edge. A motion's share takes the push that what carries the body gave it
// in the step as well, while its weight keeps pulling: a body of mass 0.002 lost all of it each step and sank
// through at 0.2 a second, and at 0.25 its weight already sinks it a third further each step.
constexpr float SpinShareLimit = 1.0f;
constexpr float MotionShareLimit = 0.25f;

// The share of the brake of a step that stops the spin or the motion and no more where its factor passes 1; 1
// otherwise.
float Share(float coefficient, float dt, float resistance)
{
    const float k = coefficient * dt / resistance;
    return resistance > 0.0f && k > 1.0f ? 1.0f / k : 1.0f;
}

// The spin's brake factor with the smallest moment of the tensor; the least of I_ii - sum |I_ij| bounds that
// moment from below (exactly for a diagonal tensor), which spares working it out where the factor stays small.
float SpinBrakeFactor(float coefficient, float dt, const TZevMatrix3& inertia)
{
    if (!(coefficient > 0.0f) || !(dt > 0.0f))
        return 0.0f;
    float lower = INFINITY;
    for (int i = 0; i < 3; ++i) {
        float off = 0.0f;
        for (int j = 0; j < 3; ++j)
            if (j != i)
                off += std::fabs(inertia[3 * i + j]);
        lower = std::min(lower, inertia[4 * i] - off);
    }
    if (lower > 0.0f && BrakeFactor(coefficient, dt, lower) < SpinShareLimit)
        return 0.0f;
    return BrakeFactor(coefficient, dt, ZevSmallestMoment(inertia));
}

// From those factors on the part brakes in each of its integrations the spin and the motion they end with, gravity
// and every force included, dividing them by 1 + the factor about the smallest moment's axis (less about the
// others): it slows anything and never stops or turns it, a body at rest on another keeps the push that holds it,
// and the contacts of the step meet the body where the brake leaves it (braked only at the step's end, a light
// body's contacts pushed on corners that its spin had taken deep into the plate, and it hopped off). The factors
// are set before a step's last integration, with the spin and the motion of the step's start, and hold for the
// next step's trial integrations too: worked out before each of those, they cost the pile of 100 1.6 % more
// instructions a step.
void SetAirBrake(TZevPhscs2RigidBody* part, float linear, float quadratic, float dt)
{
    const float turnCoefficient = linear + quadratic * part->PrevAngularVelocity.Length();
    const float moveCoefficient = linear + quadratic * part->PrevVelocity.Length();
    const float turn = SpinBrakeFactor(turnCoefficient, dt, part->Inertia);
    const float move = dt > 0.0f ? BrakeFactor(moveCoefficient, dt, part->Mass) : 0.0f;
    part->SpinBrake = turn >= SpinShareLimit ? turnCoefficient / (1.0f + turn) : 0.0f;
    part->MotionBrake = move >= MotionShareLimit ? moveCoefficient / (1.0f + move) : 0.0f;
}

template <class T> bool Listed(const TZevList& list, const T* item)
{
    for (const T* x : ZevItems<T>(list)) {
        if (x == item)
            return true;
    }
    return false;
}

void ListOnce(TZevList& list, TZevGameChara* item)
{
    if (!Listed(list, item))
        list.Add(item);
}

// The child trees that are characters, in order.
template <class F> void ForChildCharas(TZevGameChara* body, F f)
{
    for (TZevCTree* c = body->FirstChildTree(); c != nullptr; c = c->NextSiblingTree()) {
        TZevFMCTTree* tree = static_cast<TZevFMCTTree*>(c);
        if (tree->objectType == ZevCollisionTypeInfo(ZevTypeGameChara))
            f(static_cast<TZevGameChara*>(tree));
    }
}

// The bodies below `top` with parts of their own follow its part from the pose `before` to where it is now, so
// that a tree joined to a parent moves whole: their matrices are relative to it, and their joints to it hold. Left
// behind, a chain joined from the bottom up was torn at its lower joints by the join of its top (and a saved copy,
// placed from those matrices, no longer stepped as the original). The links on every part moved forget where
// their points were, as after any move that is no step: else their dampers would take the move for a motion.
void CarryBodiesBelow(TZevGameChara* top, const TZevMatrix& before)
{
    const TZevMatrix& after = top->MainPart->Matrix;
    TZevMatrix inverse;
    if (std::memcmp(before.m, after.m, sizeof before.m) == 0 || !ZevMatInverse(inverse, before))
        return;
    TZevMatrix move;
    ZevMatMultiply(move, inverse, after);
    std::vector<TZevPhscs2RigidBody*> moved{top->MainPart};
    std::vector<TZevGameChara*> stack;
    ForChildCharas(top, [&](TZevGameChara* child) { stack.push_back(child); });
    while (!stack.empty()) {
        TZevGameChara* body = stack.back();
        stack.pop_back();
        if (body->MainPart == body->RigidPart && body->DeformPart == nullptr) {
            TZevMatrix pose;
            ZevMatMultiply(pose, body->RigidPart->Matrix, move);
            body->RigidPart->SetMatrix(pose);
            body->ClearContactHit();
            body->AdvanceStep(0.0f);
            body->AdvanceStep(0.0f);
            moved.push_back(body->RigidPart);
        }
        ForChildCharas(body, [&](TZevGameChara* child) { stack.push_back(child); });
    }
    for (TZevPhscs2RigidBody* part : moved) {
        for (TZevReleasableLink* item : ZevItems<TZevReleasableLink>(part->RigidLinks)) {
            TZevRigidLink* link = static_cast<TZevRigidLink*>(item);
            link->Advance();
            link->Advance();
        }
    }
}

} // namespace

// ---- Callback items

TZevGameCharaCFuncListItem::TZevGameCharaCFuncListItem() = default;

TZevGameCharaCFuncListItem::~TZevGameCharaCFuncListItem()
{
    if (BackRef != nullptr) {
        *BackRef = nullptr;
        BackRef = nullptr;
    }
    if (Node != nullptr) {
        TZevList::RemoveNode(Node);
        Node = nullptr;
    }
}

TZevGameCharaCFuncListItem* ZevNewCFuncItem(const char* name, TZevGameCharaCFunc function, void* user)
{
    ZevGameCharaInit();
    TZevGameCharaCFuncListItem* item = static_cast<TZevGameCharaCFuncListItem*>(CreateCFuncItem());
    item->Name = name != nullptr ? name : "";
    item->Function = function;
    item->UserData = user;
    return item;
}

// ---- Character

TZevGameChara::TZevGameChara()
{
    objectType = ZevCollisionTypeInfo(ZevTypeGameChara);
    RigidPart = new TZevPhscs2RigidBody;
    RigidPart->SetMass(1.0f);
    RigidPart->SetMassSphere(1.0f, 2.5f);
    RigidPart->Flags = 1;
    RigidPart->Owner = this;
    MainPart = RigidPart;
    LinkBodyAndRigidBody(this, RigidPart);
}

TZevGameChara::~TZevGameChara()
{
    Destroying = true;
    if (StopFlagSlot != nullptr) {
        *StopFlagSlot = 1;
        StopFlagSlot = nullptr;
    }
    // The bodies below go first, while this body is whole: they leave their attachments to it.
    while (TZevCTree* child = FirstChildTree())
        delete child;
    while (TZevGameChara* other = ZevPopItem<TZevGameChara>(AttachList)) {
        other->AttachList.Remove(this);
        if (other->AttachParent == this) {
            other->AttachParent = nullptr;
            other->MainPart = other->RigidPart;
        }
    }
    AttachParent = nullptr;
    while (!CFuncItems.IsEmpty())
        delete ZevItem<TZevGameCharaCFuncListItem>(CFuncItems.First());
    delete ReplacedItem;
    ReplacedItem = nullptr;
    delete DeformPart;
    DeformPart = nullptr;
    if (LispIsLSObj(ScriptWrapper)) {
        if (TZevScriptBody* script = dynamic_cast<TZevScriptBody*>(LispLSObj(ScriptWrapper)->Object);
            script != nullptr && script->Body == this)
            script->ForgetBody();
    }
    ScriptWrapper.Clear();
    // Contact links, collision records and body boxes name the rigid part: they go before it does.
    Teardown();
    ParentJoint = nullptr; // released with the part's joints below
    UnlinkBodyAndRigidBody(this, MainPart);
    UnlinkBodyAndRigidBody(this, RigidPart);
    if (RigidPart->Owner == this)
        RigidPart->Owner = nullptr;
    delete RigidPart;
    RigidPart = nullptr;
    MainPart = nullptr;
    ScriptFunction.Clear();
    ScriptData.Clear();
}

float TZevGameChara::WorldGravity() const
{
    return space != nullptr ? space->pairs.Gravity : 0.0f;
}

TZevMatrix TZevGameChara::ParentWorldMatrix() const
{
    TZevCTree* parent = ParentTree();
    if (parent == nullptr || !parent->IsMeshTree())
        return TZevMatrix();
    return static_cast<TZevFMCTTree*>(parent)->worldMatrix;
}

bool TZevGameChara::PoseIsHeld() const
{
    const auto same = [](const TZevMatrix& a, const TZevMatrix& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; };
    if (!Pose.Held || !same(Pose.Part, MainPart->Matrix) || !same(Pose.Offset, PartOffset))
        return false;
    const TZevMatrix parentWorld = ParentWorldMatrix();
    return same(Pose.ParentWorld, parentWorld);
}

void TZevGameChara::HoldPose()
{
    Pose.Held = true;
    Pose.Matrix = matrix;
    Pose.Part = MainPart->Matrix;
    Pose.Offset = PartOffset;
    Pose.ParentWorld = ParentWorldMatrix();
}

TZevMatrix TZevGameChara::MatrixFromPart() const
{
    if (PoseIsHeld())
        return Pose.Matrix;
    TZevMatrix pose;
    ZevMatMultiply(pose, PartOffset, MainPart->Matrix);
    TZevCTree* parent = ParentTree();
    if (parent == nullptr || !parent->IsMeshTree())
        return pose;
    TZevMatrix inverse;
    if (!ZevMatInverse(inverse, static_cast<TZevFMCTTree*>(parent)->worldMatrix))
        return pose;
    TZevMatrix local;
    ZevMatMultiply(local, pose, inverse);
    return local;
}

void TZevGameChara::ApplyExternalForces(float dt)
{
    if (IsDynamic() == 0)
        return;
    const float g = WorldGravity();
    if (DeformPart != nullptr) {
        DeformPart->ApplyForces(TorqueAccumulator, ForceAccumulator, LinearDamping, g);
        TorqueAccumulator = ForceAccumulator = TZevVector();
        return;
    }
    AddTo(MainPart->Torque, TorqueAccumulator);
    AddTo(MainPart->Force, ForceAccumulator);
    TorqueAccumulator = ForceAccumulator = TZevVector();
    if (MainPart != RigidPart)
        return;
    if (GravityOn != 0)
        RigidPart->AddForceAt(TZevVector(0.0f, -g * RigidPart->Mass, 0.0f), RigidPart->GetPosition(), dt);
    // Below the share limits the brake is a torque and a force of the step; its share is still held to 1 should
    // the spin or the motion of the step's end take the factor past 1 through the quadratic part.
    SetAirBrake(RigidPart, LinearDamping, QuadraticDamping, dt);
    const TZevVector w = RigidPart->AngularVelocity;
    const TZevVector v = RigidPart->Velocity;
    if (RigidPart->SpinBrake == 0.0f) {
        const float share = Share(LinearDamping + QuadraticDamping * w.Length(), dt,
                                  ZevSmallestMoment(RigidPart->Inertia));
        AddTo(RigidPart->Torque, Times(w, -LinearDamping * share));
        AddTo(RigidPart->Torque, Times(w, -QuadraticDamping * w.Length() * share));
    }
    if (RigidPart->MotionBrake == 0.0f) {
        const float share = Share(LinearDamping + QuadraticDamping * v.Length(), dt, RigidPart->Mass);
        AddTo(RigidPart->Force, Times(v, -LinearDamping * share));
        AddTo(RigidPart->Force, Times(v, -QuadraticDamping * v.Length() * share));
    }
}

void TZevGameChara::Step(float dt)
{
    if (IsDynamic() != 0) {
        if (DeformPart != nullptr) {
            TZevCollisionMeshObj::SetMatrix(TZevMatrix());
            DeformPart->Step(dt);
        } else if (MainPart == RigidPart) {
            if (IsFixed() == 0) {
                // A step of no time moves nothing: it only makes the part's rotation orthonormal again, and a held
                // matrix stays held against the part's new pose.
                const bool still = dt == 0.0f && PoseIsHeld() &&
                                   std::memcmp(RigidPart->PrevMatrix.m, Pose.Part.m, sizeof Pose.Part.m) == 0;
                RigidPart->Integrate(dt);
                if (still)
                    Pose.Part = RigidPart->Matrix;
                TZevCollisionMeshObj::SetMatrix(MatrixFromPart());
            }
        } else if (AttachParent != nullptr && MainPart == AttachParent->MainPart && AttachParent->level != 0) {
            ClearContactHit();
        }
    }
    TZevCollisionMeshObj::UpdateWorldMatrix(dt);
}

void TZevGameChara::AdvanceStep(float dt)
{
    TZevCollisionMeshObj::AdvanceStep(dt);
    if (DeformPart != nullptr)
        DeformPart->EndStep(dt);
    else
        RigidPart->EndStep();
}

bool TZevGameChara::ClearNodes(TZevMeshData* newMesh)
{
    const bool accepted = TZevCollisionMeshObj::ClearNodes(newMesh);
    RigidPart->Owner = this;
    if (primitiveRoot != nullptr)
        AssignBoxObject(primitiveRoot, MainPart);
    return accepted;
}

std::int32_t TZevGameChara::SetDynamic(std::int32_t flag)
{
    MainPart->Flags = flag;
    return TZevCollisionMeshObj::SetDynamic(flag);
}

std::int32_t TZevGameChara::SetFixed(std::int32_t flag)
{
    MainPart->Fixed = flag;
    return TZevCollisionMeshObj::SetFixed(flag);
}

void TZevGameChara::AlignToPart()
{
    TZevCollisionMeshObj::SetMatrix(MatrixFromPart());
    SettleAfterMove();
}

void TZevGameChara::ResetPartMotion()
{
    if (IsDynamic() == 0 || MainPart != RigidPart)
        return;
    const TZevVector zero;
    RigidPart->Velocity = RigidPart->PrevVelocity = zero;
    RigidPart->AngularVelocity = RigidPart->PrevAngularVelocity = zero;
    RigidPart->Force = RigidPart->Torque = zero;
    RigidPart->StepForce = RigidPart->StepTorque = zero;
}

void TZevGameChara::SetMatrixValues(TZevMatrix m)
{
    if (DeformPart != nullptr) {
        DeformPart->Transform(m);
    } else {
        TZevCollisionMeshObj::SetMatrix(m);
        if (MainPart == RigidPart) {
            RigidPart->SetMatrix(PartPoseFor(m));
            HoldPose();
        }
        TZevCollisionMeshObj::AdvanceStep(0.0f);
        ForChildCharas(this, [](TZevGameChara* child) { child->SetMatrixValues(child->GetPreviousMatrix()); });
    }
    SettleAfterMove();
}

void TZevGameChara::PlaceAt(TZevMatrix m)
{
    TZevCollisionMeshObj::SetMatrix(m);
    if (MainPart == RigidPart) {
        RigidPart->SetMatrix(PartPoseFor(m));
        HoldPose();
    }
    Step(0.0f);
    ForChildCharas(this, [](TZevGameChara* child) { child->PlaceAt(child->GetPreviousMatrix()); });
    SettleAfterMove();
}

TZevMatrix TZevGameChara::PartPoseFor(const TZevMatrix& m) const
{
    TZevMatrix world = m;
    if (TZevCTree* parent = ParentTree(); parent != nullptr && parent->IsMeshTree())
        ZevMatMultiply(world, m, static_cast<TZevFMCTTree*>(parent)->worldMatrix);
    TZevMatrix inverseOffset;
    if (!ZevMatInverse(inverseOffset, PartOffset))
        inverseOffset = TZevMatrix();
    TZevMatrix pose;
    ZevMatMultiply(pose, inverseOffset, world);
    return pose;
}

void TZevGameChara::SettleAfterMove()
{
    AdvanceStep(0.0f);
    AdvanceStep(0.0f);
    ClearContactHit();
}

void TZevGameChara::AdoptChild(TZevGameChara* child, bool share)
{
    if (child == nullptr || child == this)
        return;
    if (child->AttachParent != nullptr && child->AttachParent != this) {
        child->AttachParent->AttachList.Remove(child);
        child->AttachList.Remove(child->AttachParent);
    }
    if (child->Parent() != this) {
        TZevCollisionMeshObj::MoveToParent(child);
        if (child->Parent() != this)
            return; // refused: this body lies below the child
    }
    child->AttachParent = this;
    if (share) {
        child->MainPart = MainPart;
        if (child->primitiveRoot != nullptr)
            AssignBoxObject(child->primitiveRoot, MainPart);
    }
    ListOnce(AttachList, child);
    ListOnce(child->AttachList, this);
}

TZevCollisionMeshObj* TZevGameChara::CreateFromFrame(TZevFrame* frame, TZevBodyFactory factory, void* argument)
{
    if (argument == nullptr)
        return TZevCollisionMeshObj::CreateFromFrame(frame, CreateGameChara, this);
    TZevCollisionMeshObj* made = TZevCollisionMeshObj::CreateFromFrame(frame, factory, argument);
    // The body of a child frame hangs under the body of its parent frame, so that the two trees agree.
    if (TZevGameChara* child = ZevAsGameChara(made); child != nullptr && child != this)
        AdoptChild(child, child->ParentJoint == nullptr);
    return made;
}

void TZevGameChara::MoveToParent(TZevCollisionMeshObj* body)
{
    if (TZevGameChara* child = ZevAsGameChara(body))
        AdoptChild(child, child->ParentJoint == nullptr);
    else
        TZevCollisionMeshObj::MoveToParent(body);
}

void TZevGameChara::LeaveParent()
{
    if (AttachParent != nullptr) {
        AttachParent->AttachList.Remove(this);
        AttachList.Remove(AttachParent);
        AttachParent = nullptr;
    }
    if (ParentJoint != nullptr) {
        ParentJoint->Release();
        ParentJoint = nullptr;
    }
    if (MainPart != RigidPart) {
        MainPart = RigidPart;
        if (primitiveRoot != nullptr)
            AssignBoxObject(primitiveRoot, MainPart);
    }
    TZevCollisionMeshObj::LeaveParent();
}

void TZevGameChara::SetMass(float m)
{
    RigidPart->SetMassSphere(m, 4.0f);
}

void TZevGameChara::SetDeformPart(TZevDeformPart* part)
{
    if (part == DeformPart)
        return;
    delete DeformPart;
    DeformPart = part;
    RigidShape = part == nullptr ? 1 : 0;
}

TZevGameCharaCFuncListItem* TZevGameChara::FindCFuncItem(const char* name) const
{
    for (TZevGameCharaCFuncListItem* item : ZevItems<TZevGameCharaCFuncListItem>(CFuncItems)) {
        if (std::strcmp(item->Name.IsNull() ? "" : item->Name.CStr(), name != nullptr ? name : "") == 0)
            return item;
    }
    return nullptr;
}

void TZevGameChara::AddCFuncItem(TZevGameCharaCFuncListItem* item)
{
    if (item == nullptr)
        return;
    while (TZevGameCharaCFuncListItem* old = FindCFuncItem(item->Name.IsNull() ? "" : item->Name.CStr())) {
        if (old == item)
            return; // listed already
        if (old == RunningItem) {
            // Its function is running: it leaves the list now and is destroyed when the function returns.
            TZevList::RemoveNode(old->Node);
            old->Node = nullptr;
            delete ReplacedItem;
            ReplacedItem = old;
        } else {
            delete old;
        }
    }
    if (item->Node != nullptr)
        TZevList::RemoveNode(item->Node);
    item->Node = CFuncItems.PushFront(item);
}

void TZevGameChara::StepCallback()
{
    std::int32_t stop = 0;
    std::int32_t* outer = StopFlagSlot;
    StopFlagSlot = &stop;
    // The items to run are fixed when the walk begins; an item destroyed or replaced meanwhile is passed over.
    TZevList walk;
    for (TZevGameCharaCFuncListItem* item : ZevItems<TZevGameCharaCFuncListItem>(CFuncItems))
        walk.Add(item);
    while (TZevGameCharaCFuncListItem* item = ZevPopItem<TZevGameCharaCFuncListItem>(walk)) {
        if (!Listed(CFuncItems, item) || item->Function == nullptr)
            continue;
        stop = 0;
        RunningItem = item;
        item->Function(this, item->UserData);
        if (stop != 0) {
            walk.Clear();
            return; // the body is gone
        }
        RunningItem = nullptr;
        delete ReplacedItem;
        ReplacedItem = nullptr;
        if (TZevPhscs2World* world = ZevBodyWorld(this); world != nullptr && world->IsDeletionPending(this)) {
            walk.Clear();
            StopFlagSlot = outer;
            return;
        }
    }
    StopFlagSlot = outer;
    RunScriptFunction();
}

void TZevGameChara::RunScriptFunction()
{
    if (ScriptFunctionSet == 0 || ScriptFunction.IsNull() || LispHost == nullptr)
        return;
    if (ScriptWrapper.IsNull()) {
        if (ZevScriptBodyFactory == nullptr)
            return;
        TZevScriptBody* script = ZevScriptBodyFactory(this);
        if (script == nullptr)
            return;
        script->Body = this;
        LispMakeLSObj(ScriptWrapper, script, ZevScriptBodyLoadFunction, ZevScriptBodySaveFunction);
        script->Release(); // the wrapper holds it now
    }
    TZevLispRef tail;
    LispCons(tail, ScriptWrapper, Nil);
    TZevLispRef form;
    LispCons(form, ScriptFunction, tail);
    std::int32_t stop = 0;
    std::int32_t* outer = StopFlagSlot;
    StopFlagSlot = &stop;
    TZevLispRef result;
    {
        const TLispReadCodeScope readCode(ScriptFunctionSet == ZevScriptFunctionRead);
        LispHost->Eval(result, form);
    }
    if (stop == 0)
        StopFlagSlot = outer;
}

TZevJoint* TZevGameChara::AttachChildByJointHere(TZevGameChara* child, const TZevJointSettings& settings)
{
    if (child == nullptr)
        return nullptr;
    return AttachChildByJoint(child, settings, child->GetMatrix());
}

TZevJoint* TZevGameChara::AttachChildByJointAt(TZevGameChara* child, const TZevJointSettings& settings,
                                               const TZevMatrix& frame)
{
    return AttachChildByJoint(child, settings, frame);
}

TZevJoint* TZevGameChara::AttachChildByJoint(TZevGameChara* child, const TZevJointSettings& settings,
                                             const TZevMatrix& frame)
{
    if (child == nullptr || child == this)
        return nullptr;
    AdoptChild(child, false);
    if (child->Parent() != this || child->MainPart == MainPart)
        return nullptr;
    TZevPhscs2RigidBody* parentPart = MainPart != nullptr ? MainPart : RigidPart;
    TZevMatrix pose;
    ZevMatMultiply(pose, frame, parentPart->Matrix);
    const TZevMatrix before = child->MainPart->Matrix;
    child->MainPart->SetMatrix(pose);
    child->ClearContactHit();
    child->AdvanceStep(0.0f);
    child->AdvanceStep(0.0f);
    CarryBodiesBelow(child, before);
    TZevJoint* joint =
        CreateJoint(parentPart, child->MainPart, settings.Pivot, settings.Axis, settings.Reference, settings.Size);
    if (child->ParentJoint != nullptr)
        child->ParentJoint->Release();
    child->ParentJoint = joint;
    return joint;
}

TZevGameChara* ZevAsGameChara(TZevCollisionMeshObj* body)
{
    if (body == nullptr || body->objectType != ZevCollisionTypeInfo(ZevTypeGameChara))
        return nullptr;
    return static_cast<TZevGameChara*>(body);
}

TZevCollisionMeshObj* CreateGameChara(TZevFrame* holder, TZevPolygonMesh* source, void* argument)
{
    return ZevSetUpGameChara(new TZevGameChara, holder, source, argument);
}

TZevCollisionMeshObj* ZevSetUpGameChara(TZevGameChara* chara, TZevFrame* holder, TZevPolygonMesh* source,
                                        void* argument)
{
    chara->ClearNodes(source != nullptr ? source->Geometry : nullptr);
    if (holder != nullptr) {
        chara->RigidPart->SetMatrix(holder->LocalMatrix);
        chara->SetMatrix(holder->LocalMatrix);
    }
    if (TZevGameChara* parent = ZevAsGameChara(static_cast<TZevCollisionMeshObj*>(argument)))
        parent->AdoptChild(chara, true);
    return chara;
}

void ZevGameCharaInit()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterClassRecord(&CFuncItemClassRecord, "TZevGameCharaCFuncListItem", "TZevLSObj", CreateCFuncItem);
    ZevRegisterGameCharaStreamHooks();
}
