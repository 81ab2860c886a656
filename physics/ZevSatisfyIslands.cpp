#include "ZevSatisfyPassInternal.h"

#include "ZevContactPass.h"
#include "ZevForceLaws.h"
#include "ZevJoint.h"
#include "ZevListView.h"
#include "ZevVecInline.h"
#include "ZevWorkers.h"
#include "ZevXPhObj.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zev_satisfy {

namespace {

// Each pass in the program has a number of its own (never 0), which marks the objects it has given a slot or
// woken: a world may be stepped by one thread and then another, and an object that meets a later pass must never
// take an earlier pass's marks for its own. The work collections of all islands take numbers from one counter
// for the same reason; the numbers only need to differ, so the order islands on several threads take them in
// does not matter.
std::atomic<std::uint32_t> LastPassNumber{0};
std::atomic<std::uint32_t> LastCollectRound{0};

std::uint32_t NextNumber(std::atomic<std::uint32_t>& last)
{
    std::uint32_t n = last.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n == 0)
        n = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return n;
}

// A collection number: each thread takes them from the counter a block at a time, since islands on several
// threads take one for every iteration and a counter written by all of them would pass its cache line around.
constexpr std::uint32_t CollectRoundBlock = 256;
thread_local std::uint32_t CollectRoundNext = 0;
thread_local std::uint32_t CollectRoundLeft = 0;

} // namespace

std::uint32_t NextCollectRound()
{
    if (CollectRoundLeft == 0) {
        CollectRoundNext = LastCollectRound.fetch_add(CollectRoundBlock, std::memory_order_relaxed) + 1;
        CollectRoundLeft = CollectRoundBlock;
    }
    --CollectRoundLeft;
    const std::uint32_t n = CollectRoundNext++;
    return n != 0 ? n : NextCollectRound();
}

namespace {

// Links per chunk handed to a thread.
constexpr std::size_t LinkGrain = 64;

// f(i) for i in [0, n): on the worker threads when there are some. Only for items that write nothing but their
// own link.
template <class F> void ForEachItem(TZevWorkers* workers, std::size_t n, std::size_t grain, F f)
{
    if (workers != nullptr) {
        workers->For(n, grain, f);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        f(i);
}

// How deep a link was before the step's motion brought its points to where they stand: its depth less the motion
// of its points along the normal over the step. Negative where they were apart, and for an edge contact, whose
// sub-contacts hold the depths.
float DepthBeforeStep(const TZevContactLink* link)
{
    if (link->Active == 0 || link->HasSubContacts() || link->RecordA == nullptr)
        return -1.0f;
    const TZevVector moved = Minus(Minus(link->PointB, link->PrevPointB), Minus(link->PointA, link->PrevPointA));
    return Dot(moved, link->RecordA->normal) - link->Depth;
}

} // namespace

// The pass's arrays: the links and their parts, the parts' links, and the depth flags as they stand.
void BeginPass(TPass& P)
{
    TZevPhscs2World* world = P.world;
    P.number = NextNumber(LastPassNumber);
    const std::uint32_t round = P.number;
    const std::vector<TZevContactLink*>& worldLinks = ZevContactLinkArray(world);
    P.links.assign(worldLinks.begin(), worldLinks.end());
    P.worldCount = P.links.size();
    P.partA.resize(P.worldCount);
    P.partB.resize(P.worldCount);
    P.deep.resize(P.worldCount);
    P.depthBefore.resize(P.worldCount);
    // What each link reads at the pass's start is its own, and so is its depth: the links go to the worker
    // threads.
    const std::uint32_t retestRound = world->RetestRound;
    ForEachItem(world->Workers(), P.worldCount, LinkGrain, [&](std::size_t i) {
        TZevContactLink* link = P.links[i];
        link->SatisfyPartA = link->PartA();
        link->SatisfyPartB = link->PartB();
        link->PassIndex = static_cast<std::uint32_t>(i);
        P.partA[i] = link->SatisfyPartA;
        P.partB[i] = link->SatisfyPartB;
        ZevReadPassConstants(link, retestRound);
        P.deep[i] = ZevContactTooDeep(world, link) ? 1 : 0;
        P.depthBefore[i] = DepthBeforeStep(link);
    });
    P.partBegin.clear();
    P.partLinks.clear();
    P.slotPart.clear();
    P.slotMovable.clear();
    P.slotRigid.clear();
    P.slotReach.clear();
    auto slotOf = [&](TZevPhscs2Obj* part) {
        if (part == nullptr || part->SatisfyRound == round)
            return false;
        part->SatisfyRound = round;
        part->SatisfySlot = static_cast<std::uint32_t>(P.slotPart.size());
        P.slotPart.push_back(part);
        P.slotMovable.push_back(part->Fixed == 0 ? 1 : 0);
        TZevPhscs2RigidBody* rigid = dynamic_cast<TZevPhscs2RigidBody*>(part);
        P.slotRigid.push_back(rigid);
        TPartReach reach;
        if (rigid != nullptr && ZevMassLimited(part)) {
            const float moment = ZevSmallestMoment(rigid->Inertia);
            reach.inverseMass = ZevStepOverMass(1.0f, rigid->Mass);
            reach.inverseMoment = moment > 0.0f ? 1.0f / moment : INFINITY;
        }
        P.slotReach.push_back(reach);
        P.partBegin.push_back(static_cast<std::uint32_t>(P.partLinks.size()));
        return true;
    };
    // The links a part lists that the world does not follow the world's, with the parts they name.
    for (std::size_t i = 0; i < P.links.size(); ++i) {
        for (TZevPhscs2Obj* part : {P.partA[i], P.partB[i]}) {
            if (!slotOf(part))
                continue;
            for (TZevContactLink* link : ZevItems<TZevContactLink>(part->ContactLinks)) {
                if (link->PassIndex >= P.links.size() || P.links[link->PassIndex] != link) {
                    link->PassIndex = static_cast<std::uint32_t>(P.links.size());
                    link->SatisfyPartA = link->PartA();
                    link->SatisfyPartB = link->PartB();
                    P.links.push_back(link);
                    P.partA.push_back(link->SatisfyPartA);
                    P.partB.push_back(link->SatisfyPartB);
                }
                P.partLinks.push_back(link->PassIndex);
            }
        }
    }
    // The parts of rigid links alone list no contact link of the pass.
    for (TZevRigidLink* link : ZevItems<TZevRigidLink>(*world->RigidLinks))
        for (TZevPhscs2Obj* part : {link->ObjectA, link->ObjectB})
            slotOf(part);
    P.partBegin.push_back(static_cast<std::uint32_t>(P.partLinks.size()));
    for (std::size_t i = P.worldCount; i < P.links.size(); ++i) {
        P.deep.push_back(ZevContactTooDeep(world, P.links[i]) ? 1 : 0);
        P.depthBefore.push_back(DepthBeforeStep(P.links[i]));
    }
}

namespace {

TIsland& NewIsland(TPass& P)
{
    if (P.islandCount == P.islands.size())
        P.islands.emplace_back();
    TIsland& I = P.islands[P.islandCount];
    I.Clear();
    I.id = static_cast<std::uint32_t>(P.islandCount++);
    return I;
}

// The island of a root of the union-find, made at its first link.
std::uint32_t IslandOfRoot(TPass& P, std::uint32_t root)
{
    if (P.rootIsland[root] == NoIsland)
        P.rootIsland[root] = NewIsland(P).id;
    return P.rootIsland[root];
}

// A movable part of the two (the first), or none.
TZevPhscs2Obj* MovableOf(const TPass& P, TZevPhscs2Obj* a, TZevPhscs2Obj* b)
{
    if (P.Movable(a))
        return a;
    if (P.Movable(b))
        return b;
    return nullptr;
}

} // namespace

// Splits the pass into islands. Parts join through their links, and through the bodies a correction wakes: the
// users of a part and every body below them, so that no body is stepped by two islands. Islands are numbered by
// their first link in pass order, those of rigid links alone after them in the world's order.
void BuildIslands(TPass& P)
{
    TZevPhscs2World* world = P.world;
    const std::size_t slots = P.slotPart.size();
    P.parent.resize(slots);
    for (std::uint32_t s = 0; s < slots; ++s)
        P.parent[s] = s;
    auto join = [&](TZevPhscs2Obj* a, TZevPhscs2Obj* b) {
        if (P.Movable(a) && P.Movable(b))
            P.Union(a->SatisfySlot, b->SatisfySlot);
    };
    for (std::size_t i = 0; i < P.links.size(); ++i)
        join(P.partA[i], P.partB[i]);
    for (TZevRigidLink* link : ZevItems<TZevRigidLink>(*world->RigidLinks))
        join(link->ObjectA, link->ObjectB);
    P.bodySlots.clear();
    for (std::uint32_t s = 0; s < slots; ++s) {
        if (P.slotMovable[s] == 0)
            continue;
        for (TZevXPhObj* user : ZevItems<TZevXPhObj>(P.slotPart[s]->Users)) {
            P.walk.clear();
            P.walk.push_back(user);
            while (!P.walk.empty()) {
                TZevXPhObj* body = P.walk.back();
                P.walk.pop_back();
                P.bodySlots.push_back({body, s});
                for (TZevCTree* child = body->FirstChildTree(); child != nullptr; child = child->NextSiblingTree())
                    if (child->IsMeshTree())
                        P.walk.push_back(static_cast<TZevXPhObj*>(child));
            }
        }
    }
    std::sort(P.bodySlots.begin(), P.bodySlots.end());
    for (std::size_t i = 1; i < P.bodySlots.size(); ++i)
        if (P.bodySlots[i].first == P.bodySlots[i - 1].first)
            P.Union(P.bodySlots[i].second, P.bodySlots[i - 1].second);

    P.islandCount = 0;
    P.rootIsland.assign(slots, NoIsland);
    P.linkIsland.assign(P.links.size(), NoIsland);
    P.linkLocal.assign(P.links.size(), NoIsland);
    for (std::size_t i = 0; i < P.links.size(); ++i) {
        TZevPhscs2Obj* part = MovableOf(P, P.partA[i], P.partB[i]);
        if (part == nullptr)
            continue; // between parts that cannot move: nothing to correct
        const std::uint32_t id = IslandOfRoot(P, P.Find(part->SatisfySlot));
        P.linkIsland[i] = id;
        TIsland& I = P.islands[id];
        P.linkLocal[i] = static_cast<std::uint32_t>(I.links.size());
        I.links.push_back(static_cast<std::uint32_t>(i));
        I.deep.push_back(P.deep[i]);
        I.listed.push_back(0);
        I.woken.push_back(0);
        if (i < P.worldCount) {
            I.worldLinks.push_back(P.links[i]);
            if (P.deep[i] != 0)
                I.iterates = true;
        }
    }
    for (TZevRigidLink* link : ZevItems<TZevRigidLink>(*world->RigidLinks)) {
        link->SatisfyPass = 0;
        TZevPhscs2Obj* part = MovableOf(P, link->ObjectA, link->ObjectB);
        if (part == nullptr)
            continue;
        const std::uint32_t id = IslandOfRoot(P, P.Find(part->SatisfySlot));
        link->SatisfyPass = P.number;
        link->SatisfyIsland = id;
        TIsland& I = P.islands[id];
        I.rigids.push_back(link);
        if (P.linkPart && RigidLinkTooLong(link))
            I.iterates = true;
    }
    for (TZevJoint* joint : ZevItems<TZevJoint>(*world->Joints)) {
        TZevPhscs2Obj* part = MovableOf(P, joint->ObjectA(), joint->ObjectB());
        if (part != nullptr && P.rootIsland[P.Find(part->SatisfySlot)] != NoIsland)
            P.islands[P.rootIsland[P.Find(part->SatisfySlot)]].joints.push_back(joint);
    }
    for (std::uint32_t s = 0; s < slots; ++s) {
        if (P.slotMovable[s] == 0)
            continue;
        const std::uint32_t id = P.rootIsland[P.Find(s)];
        if (id != NoIsland)
            P.islands[id].slots.push_back(s);
    }
    // Each island's links of every fixed part, in the part's list order.
    for (std::uint32_t s = 0; s < slots; ++s) {
        if (P.slotMovable[s] != 0)
            continue;
        TZevPhscs2Obj* part = P.slotPart[s];
        for (std::uint32_t k = P.partBegin[s]; k < P.partBegin[s + 1]; ++k) {
            const std::uint32_t index = P.partLinks[k];
            const std::uint32_t id = P.linkIsland[index];
            if (id == NoIsland)
                continue;
            TIsland& I = P.islands[id];
            if (I.fixed.empty() || I.fixed.back().part != part) {
                TFixedRef ref;
                ref.part = part;
                ref.begin = ref.end = static_cast<std::uint32_t>(I.fixedLinks.size());
                I.fixed.push_back(ref);
            }
            I.fixedLinks.push_back(index);
            I.fixed.back().end = static_cast<std::uint32_t>(I.fixedLinks.size());
        }
    }
    // A fixed part that an island reaches by a rigid link alone.
    for (std::size_t id = 0; id < P.islandCount; ++id) {
        TIsland& I = P.islands[id];
        for (TZevRigidLink* link : I.rigids)
            for (TZevPhscs2Obj* part : {link->ObjectA, link->ObjectB})
                if (part != nullptr && !P.Movable(part) && I.FindFixed(part) == nullptr) {
                    TFixedRef ref;
                    ref.part = part;
                    ref.begin = ref.end = static_cast<std::uint32_t>(I.fixedLinks.size());
                    I.fixed.push_back(ref);
                }
    }
}

// A body stepped by an island marks its parents for rebuild: the parents outside the island (the tree under the
// active root, a fixed body carrying moving ones) are marked before the islands run, so that islands on several
// threads never write them.
void MarkParents(TPass& P)
{
    for (std::size_t id = 0; id < P.islandCount; ++id) {
        const TIsland& I = P.islands[id];
        if (!I.iterates)
            continue;
        for (std::uint32_t s : I.slots)
            for (TZevXPhObj* user : ZevItems<TZevXPhObj>(P.slotPart[s]->Users))
                for (TZevCTree* p = user->ParentTree(); p != nullptr && p->level < 2; p = p->ParentTree())
                    p->level = 2;
    }
}

namespace {

// The world's WakeUsers, on the merging thread: bodies that join ActiveBodies here are recorded to be stepped.
void WakeAtMerge(TPass& P, TZevPhscs2Obj* part)
{
    if (part == nullptr || part->WokenRound == P.number)
        return;
    part->WokenRound = P.number;
    TZevPhscs2World* world = P.world;
    for (TZevXPhObj* user : ZevItems<TZevXPhObj>(part->Users)) {
        if (world->IsActiveBody(user))
            continue;
        P.walk.clear();
        P.walk.push_back(user);
        while (!P.walk.empty()) {
            TZevXPhObj* b = P.walk.back();
            P.walk.pop_back();
            if (!world->IsActiveBody(b)) {
                world->AddActiveBody(b);
                P.mergeWoken.push_back(b);
            }
            const std::size_t at = P.walk.size();
            for (TZevCTree* child = b->FirstChildTree(); child != nullptr; child = child->NextSiblingTree())
                if (child->IsMeshTree())
                    P.walk.push_back(static_cast<TZevXPhObj*>(child));
            std::reverse(P.walk.begin() + static_cast<std::ptrdiff_t>(at), P.walk.end());
        }
    }
}

} // namespace

// What the islands left for the world, in island order: the statistics, the corrections of fixed parts, the woken
// bodies, and the links of the fixed parts collected, re-tested where the islands did not re-test them.
void MergeIslands(TPass& P)
{
    TZevPhscs2World* world = P.world;
    std::int32_t count = 0;
    for (std::size_t id = 0; id < P.islandCount; ++id) {
        const TIsland& I = P.islands[id];
        count = std::max(count, I.count);
        world->RetestCount += I.retests;
    }
    world->SatisfyRepeatCount += count;
    P.mergeRetest.clear();
    if (count == 0)
        return;
    // The bodies active at the start, in no island or in one that had nothing to correct, would have been stepped
    // with the others.
    for (TZevXPhObj* body : P.preActive)
        body->UpdateWorldMatrix(P.h);
    for (std::size_t id = 0; id < P.islandCount; ++id)
        if (!P.islands[id].iterates)
            for (TZevXPhObj* body : P.islands[id].stepBodies)
                body->UpdateWorldMatrix(P.h);
    for (std::size_t id = 0; id < P.islandCount; ++id)
        for (const TFixedForce& c : P.islands[id].fixedForces) {
            AddCorrection(c.part, c.force, c.point, c.kind, P.h);
        }
    for (std::size_t id = 0; id < P.islandCount; ++id)
        for (TZevXPhObj* body : P.islands[id].stepBodies)
            if (!world->IsActiveBody(body))
                world->AddActiveBody(body);
    P.mergeWoken.clear();
    const std::uint32_t round = NextCollectRound();
    for (std::size_t id = 0; id < P.islandCount; ++id) {
        for (const TFixedRef& ref : P.islands[id].fixed) {
            if (ref.woken || ref.pulled)
                WakeAtMerge(P, ref.part);
            if (!ref.pulled || ref.part->CollectRound == round)
                continue;
            ref.part->CollectRound = round;
            const std::uint32_t slot = ref.part->SatisfySlot;
            for (std::uint32_t k = P.partBegin[slot]; k < P.partBegin[slot + 1]; ++k) {
                const std::uint32_t index = P.partLinks[k];
                TZevContactLink* link = P.links[index];
                if (index < P.worldCount)
                    P.mergeRetest.push_back(link);
                WakeAtMerge(P, P.partA[index]);
                WakeAtMerge(P, P.partB[index]);
            }
        }
    }
    RetestPassLinks(P, nullptr, world->Workers(), world->RetestCount, P.mergeRetest.data(), P.mergeRetest.size(),
                    false);
    for (TZevXPhObj* body : P.mergeWoken)
        body->UpdateWorldMatrix(P.h);
}

// The Keep of the links that no island cleared (those of islands that did not iterate or of no island), and of
// those that the merge re-tested after their islands.
void ClearOtherKeeps(TPass& P)
{
    for (std::size_t i = 0; i < P.worldCount; ++i) {
        const std::uint32_t id = P.linkIsland[i];
        if (id == NoIsland || !P.islands[id].iterates)
            P.links[i]->Keep = 0;
    }
    for (TZevContactLink* link : P.mergeRetest)
        link->Keep = 0;
}

} // namespace zev_satisfy
