/*
 * Puts still free bodies to sleep by fixing them in place, and wakes them again, keeping each
 * body's state by its serial number so states survive bodies coming and going. The caller runs
 * BeforeStep, then the world's step, then AfterStep. Both begin with Gather, which rebuilds States
 * from the bodies that are free now and wakes any sleeper that stopped being free. BeforeStep
 * wakes sleepers that were moved or that a moving body nears; AfterStep counts steps at rest and
 * fixes a body after RestSteps of them.
 */
#include "ZevRestingBodies.h"

#include "ZevGameChara.h"
#include "ZevPhscs2RigidBody.h"
#include "ZevPhscs2World.h"
#include "ZevSceneSupport.h"

#include <cstring>
#include <vector>

namespace {

// A body that may be set aside: free, with a rigid part of its own.
TZevGameChara* FreeBody(TZevCollisionMeshObj* body, const TZevGameChara* mainChara)
{
    TZevGameChara* chara = ZevAsGameChara(body);
    if (chara == nullptr || chara == mainChara || chara->RigidPart == nullptr || chara->MainPart != chara->RigidPart ||
        chara->AttachParent != nullptr || chara->FirstChildTree() != nullptr || chara->DeformPart != nullptr ||
        chara->IsDynamic() == 0)
        return nullptr;
    return chara;
}

// A fixed body never counts as moving, so a sleeper never wakes another sleeper; a speed of
// exactly RestSpeed counts as moving here and as not at rest in AfterStep.
bool Moves(const TZevGameChara* body)
{
    const TZevPhscs2RigidBody* part = body->MainPart;
    return part != nullptr && body->IsFixed() == 0 &&
           (part->Velocity.Length() >= TZevRestingBodies::RestSpeed ||
            part->AngularVelocity.Length() >= TZevRestingBodies::RestSpin);
}

// Widens a's box by Reach on every side before the overlap test: two boxes 3 apart along x overlap
// once one is widened by 5.
bool WithinReach(const TZevNodeBox& a, const TZevNodeBox& b)
{
    const float r = TZevRestingBodies::Reach;
    TZevNodeBox wide = a;
    wide.Min = TZevVector(a.Min.x - r, a.Min.y - r, a.Min.z - r);
    wide.Max = TZevVector(a.Max.x + r, a.Max.y + r, a.Max.z + r);
    return wide.Overlaps(b);
}

} // namespace

void TZevRestingBodies::Wake(TZevGameChara* body, TState& state)
{
    // Clears StepsAtRest and Asleep, so the woken body must again rest RestSteps in a row before
    // it is set aside.
    state = TState{};
    body->SetFixed(0);
    // It wakes at rest: what it moved by when it was set aside is gone.
    TZevPhscs2RigidBody* part = body->RigidPart;
    part->Velocity = part->PrevVelocity = TZevVector();
    part->AngularVelocity = part->PrevAngularVelocity = TZevVector();
}

std::vector<std::pair<TZevGameChara*, TZevRestingBodies::TState*>>
TZevRestingBodies::Gather(TZevPhscs2World* world, const TZevGameChara* mainChara,
                          std::vector<TZevCollisionMeshObj*>* moving)
{
    // kept is built from scratch on each call: a body keeps its old state only while it is free,
    // so the states of bodies gone or no longer free drop out when States is replaced below.
    std::vector<std::pair<TZevGameChara*, TState*>> free;
    std::unordered_map<std::int32_t, TState> kept;
    ZevForEachWorldBody(world, [&](TZevCollisionMeshObj* body) {
        TZevGameChara* chara = ZevAsGameChara(body);
        if (moving != nullptr && chara != nullptr && Moves(chara))
            moving->push_back(body);
        if (TZevGameChara* candidate = FreeBody(body, mainChara)) {
            auto it = States.find(candidate->serial);
            kept[candidate->serial] = it != States.end() ? it->second : TState{};
        }
    });
    // A body set aside that is no longer free (joined to another, say) wakes; bodies gone are forgotten.
    for (auto& [serial, state] : States) {
        // Only sleepers missing from kept need waking; a sleeper that is still free stays fixed
        // here.
        if (!state.Asleep || kept.count(serial) != 0)
            continue;
        // States holds no pointers, so the world is walked again to find the body by its serial; a
        // body that is gone matches nothing and is simply forgotten.
        ZevForEachWorldBody(world, [&](TZevCollisionMeshObj* body) {
            TZevGameChara* chara = ZevAsGameChara(body);
            if (body->serial == serial && chara != nullptr && chara->RigidPart != nullptr)
                Wake(chara, state);
        });
    }
    States = std::move(kept);
    // Pointers into States are taken only after it is replaced, and they hold until the next
    // Gather replaces it again.
    ZevForEachWorldBody(world, [&](TZevCollisionMeshObj* body) {
        if (TZevGameChara* candidate = FreeBody(body, mainChara))
            free.emplace_back(candidate, &States[candidate->serial]);
    });
    return free;
}

void TZevRestingBodies::BeforeStep(TZevPhscs2World* world, const TZevGameChara* mainChara)
{
    if (world == nullptr)
        return;
    // Woken before the step, a body takes part in it whole: its contacts are looked at again there (a body moved
    // while it was set aside was pulled back by the contacts it had where it stood).
    std::vector<TZevCollisionMeshObj*> moving;
    for (auto& [body, state] : Gather(world, mainChara, &moving)) {
        if (!state->Asleep)
            continue;
        // Any bitwise change to the matrix since it was set aside wakes the body: while fixed it
        // does not move by itself, so a change means something else moved it.
        bool wake = std::memcmp(body->GetMatrix().m, state->Where.m, sizeof state->Where.m) != 0;
        for (std::size_t i = 0; i < moving.size() && !wake; ++i)
            wake = moving[i] != body && WithinReach(body->box, moving[i]->box);
        if (wake)
            Wake(body, *state);
    }
}

void TZevRestingBodies::AfterStep(TZevPhscs2World* world, const TZevGameChara* mainChara)
{
    if (world == nullptr)
        return;
    for (auto& [body, state] : Gather(world, mainChara, nullptr)) {
        if (state->Asleep)
            continue;
        const TZevPhscs2RigidBody* part = body->RigidPart;
        // A body fixed by something else never counts as still, so its count stays at 0 and it is
        // never set aside here.
        const bool still = body->IsFixed() == 0 && part->Velocity.Length() < RestSpeed &&
                           part->AngularVelocity.Length() < RestSpin;
        // One step above either bound resets the count; with RestSteps 50, the body sleeps on its
        // 50th step at rest in a row.
        state->StepsAtRest = still ? state->StepsAtRest + 1 : 0;
        if (state->StepsAtRest >= RestSteps) {
            state->Asleep = true;
            // Where is recorded before fixing so that BeforeStep can tell whether the body was
            // moved while asleep.
            state->Where = body->GetMatrix();
            body->SetFixed(1);
        }
    }
}

void TZevRestingBodies::WakeAll(TZevPhscs2World* world)
{
    if (world == nullptr)
        return;
    ZevForEachWorldBody(world, [&](TZevCollisionMeshObj* body) {
        auto it = States.find(body->serial);
        if (it == States.end() || !it->second.Asleep)
            return;
        if (TZevGameChara* chara = ZevAsGameChara(body); chara != nullptr && chara->RigidPart != nullptr)
            Wake(chara, it->second);
    });
}

int TZevRestingBodies::Sleeping() const
{
    int n = 0;
    for (const auto& entry : States)
        n += entry.second.Asleep;
    return n;
}
