#include "ZevContactPass.h"

#include "ZevBodyBoxes.h"
#include "ZevColLink.h"
#include "ZevCollisionSpace.h"
#include "ZevContactEstimate.h"
#include "ZevContactLink.h"
#include "ZevContactMaker.h"
#include "ZevContactSolve.h"
#include "ZevListView.h"
#include "ZevNarrowPhase.h"
#include "ZevPhscs2World.h"
#include "ZevSatisfyPass.h"
#include "ZevVecInline.h"
#include "ZevWorkers.h"
#include "ZevXPhObj.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace {

// The contact link standing on both primitives (face and point, or the two edges in either order).
TZevContactLink* FindPrimitiveLink(TZevBoxNode* a, TZevBoxNode* b)
{
    if (a == nullptr || b == nullptr)
        return nullptr;
    // A pair of primitives has at most one link, listed by both: the shorter list finds it sooner (a floor face
    // lists the links of everything that stands on it).
    const TZevBoxNode* shorter = b->contactCount < a->contactCount ? b : a;
    for (TZevContactLink* link : ZevItems<TZevContactLink>(shorter->contactLinks)) {
        const TZevBoxNode* na = link->PrimitiveA;
        const TZevBoxNode* nb = link->PrimitiveB;
        if ((na == a && nb == b) || (na == b && nb == a))
            return link;
    }
    return nullptr;
}

// Bodies separate at a face-point contact when the vertex's outward motion (its vertex minus its inset point)
// runs along the face's normal.
bool PointLeavesFace(TZevBoxNode* face, TZevBoxNode* point)
{
    TZevBoxNode* box2 = ZevLeafBox(point, 2);
    TZevVector normal;
    if (box2 == nullptr || !ZevLeafLinkNormal(face, normal))
        return false;
    const TZevPointBoxVecT* p = static_cast<const TZevPointBoxVecT*>(box2);
    if (p->current == nullptr || p->previous == nullptr || *p->current == nullptr || *p->previous == nullptr)
        return false;
    const TZevVector m = Minus((*p->current)[p->i], (*p->previous)[p->i]);
    return Dot(m, normal) > 0.0f;
}

// The leaf pairs that got a link in the pass in progress (each pair in either order): a record planned before
// the pass does not know of those links. Addresses serve only to find a pair again, never to order anything.
class TMadePairs {
public:
    void Clear()
    {
        for (std::size_t i : used)
            table[i] = {};
        used.clear();
    }
    void Insert(const TZevBoxNode* a, const TZevBoxNode* b)
    {
        if ((used.size() + 1) * 2 > table.size())
            Grow();
        Place(Key(a, b));
    }
    bool Contains(const TZevBoxNode* a, const TZevBoxNode* b) const
    {
        if (used.empty())
            return false;
        const TKey key = Key(a, b);
        const std::size_t mask = table.size() - 1;
        for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
            if (table[i].first == nullptr)
                return false;
            if (table[i] == key)
                return true;
        }
    }

private:
    using TKey = std::pair<const TZevBoxNode*, const TZevBoxNode*>;
    static TKey Key(const TZevBoxNode* a, const TZevBoxNode* b)
    {
        return std::less<const TZevBoxNode*>()(a, b) ? TKey(a, b) : TKey(b, a);
    }
    static std::size_t Hash(const TKey& k)
    {
        const std::uintptr_t x = reinterpret_cast<std::uintptr_t>(k.first) * 0x9E3779B97F4A7C15ull ^
                                 reinterpret_cast<std::uintptr_t>(k.second);
        return static_cast<std::size_t>((x * 0xBF58476D1CE4E5B9ull) >> 20);
    }
    void Place(const TKey& key)
    {
        const std::size_t mask = table.size() - 1;
        for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
            if (table[i] == key)
                return;
            if (table[i].first == nullptr) {
                table[i] = key;
                used.push_back(i);
                return;
            }
        }
    }
    void Grow()
    {
        std::vector<TKey> keys;
        keys.reserve(used.size());
        for (std::size_t i : used)
            keys.push_back(table[i]);
        table.assign(table.empty() ? 64 : table.size() * 2, TKey());
        used.clear();
        for (const TKey& k : keys)
            Place(k);
    }

    std::vector<TKey> table;
    std::vector<std::size_t> used;
};

thread_local TMadePairs MadePairs;

void MakeLink(TZevPhscs2World* world, TZevFMCTree_CFaceData* record)
{
    TZevContactLink* link = ZevCreateContactLink(world, record, 1);
    if (link == nullptr)
        return;
    MadePairs.Insert(link->PrimitiveA, link->PrimitiveB);
    world->ContactLinks->Append(link);
    for (TZevXPhObj* body : {link->BodyA(), link->BodyB()}) {
        if (body != nullptr && !world->IsActiveBody(body))
            world->AddActiveBodyTree(body);
    }
    link->Advance();
    world->NewContactFlag = 1;
}

TZevContactPlan PlanContact(TZevFMCTTree* treeA, TZevBoxNode* nodeA, TZevFMCTTree* treeB, TZevBoxNode* nodeB)
{
    TZevContactPlan plan;
    plan.what = EZevContactPlan::Skip;
    TZevXPhObj* bodyA = static_cast<TZevXPhObj*>(treeA);
    TZevXPhObj* bodyB = static_cast<TZevXPhObj*>(treeB);
    if (nodeA == nullptr || nodeB == nullptr || bodyA == nullptr || bodyB == nullptr)
        return plan;
    plan.leafA = ZevMeshLeaf(nodeA);
    plan.leafB = ZevMeshLeaf(nodeB);
    const bool bothFixed = bodyA->IsFixed() != 0 && bodyB->IsFixed() != 0;
    const bool bothDynamic = bodyA->IsDynamic() != 0 && bodyB->IsDynamic() != 0;
    const bool linkable = bothDynamic && !bothFixed;
    if (!ZevIsNodeType(plan.leafA, ZevTypeEdgeBoxVecT)) {
        // A face and a point: the link is dropped when the point leaves the face, whatever the bodies.
        if (PointLeavesFace(plan.leafA, plan.leafB))
            plan.what = EZevContactPlan::Release;
        else if (linkable)
            plan.what = EZevContactPlan::KeepOrMake;
    } else if (linkable) {
        plan.what = EZevContactPlan::MakeIfNone;
    }
    if (plan.what != EZevContactPlan::Skip) {
        plan.link = FindPrimitiveLink(plan.leafA, plan.leafB);
        if (plan.link != nullptr)
            plan.linkIndex = plan.link->PassIndex;
    }
    return plan;
}

// What a record's plan does with `existing`, the link of its leaves (null when they have none).
void CarryOut(TZevPhscs2World* world, TZevFMCTree_CFaceData* record, EZevContactPlan what, TZevContactLink* existing)
{
    switch (what) {
    case EZevContactPlan::None:
    case EZevContactPlan::Skip:
        return;
    case EZevContactPlan::Release:
        if (existing != nullptr) {
            existing->Active = 0;
            existing->Keep = 0;
        }
        return;
    case EZevContactPlan::KeepOrMake:
        if (existing != nullptr)
            existing->Keep = 1;
        else
            MakeLink(world, record);
        return;
    case EZevContactPlan::MakeIfNone:
        if (existing == nullptr)
            MakeLink(world, record);
        return;
    }
}

// The link of a planned record's leaves: the one planned, or one made since in this pass.
TZevContactLink* PlannedLink(const TZevContactPlan& plan)
{
    if (plan.link == nullptr && plan.what != EZevContactPlan::Skip && MadePairs.Contains(plan.leafA, plan.leafB))
        return FindPrimitiveLink(plan.leafA, plan.leafB);
    return plan.link;
}

// The record is side A of its contact; a plan made ahead holds unless a link of its leaves was made since.
void HandleRecord(TZevPhscs2World* world, TZevFMCTree_CFaceData* record)
{
    TZevFMCTree_CFaceData* other = record->other;
    if (other == nullptr)
        return;
    if (const TZevContactPlan* plan = world->PlanOf(record)) {
        CarryOut(world, record, plan->what, PlannedLink(*plan));
        return;
    }
    const TZevContactPlan plan = PlanContact(record->tree, record->node, other->tree, other->node);
    CarryOut(world, record, plan.what, plan.link);
}

} // namespace

void ZevPlanFoundContact(TZevFoundContact& contact)
{
    contact.plan = PlanContact(contact.a.tree, contact.a.node, contact.b.tree, contact.b.node);
}

namespace {

// The records of one body in the contact pass's order: `fronts` were put before the group's first record (last
// put, first met), `backs` after it, the first record included.
struct TRecordGroup {
    std::vector<TZevFMCTree_CFaceData*> fronts;
    std::vector<TZevFMCTree_CFaceData*> backs;
    float headTime = 0.0f;
};

// Scratch of the contact pass, kept between steps so that a warm step allocates nothing.
thread_local std::vector<TRecordGroup> ScratchGroups;
thread_local std::vector<TZevFMCTree_CFaceData*> ScratchOrdered;

// The records grouped by body, the bodies in the order they first appear; within a body a record earlier in time
// than the group's first (as it stands when the record is met) goes to the front, any other to the back.
void OrderRecords(TZevPhscs2World* world, std::vector<TZevFMCTree_CFaceData*>& ordered)
{
    if (++world->ContactGroupRound == 0)
        world->ContactGroupRound = 1; // 0 is the mark of a tree never grouped
    const std::uint32_t round = world->ContactGroupRound;
    std::vector<TRecordGroup>& groups = ScratchGroups;
    std::size_t used = 0;
    for (TZevFMCTree_CFaceData* record : ZevItems<TZevFMCTree_CFaceData>(world->contactRecords)) {
        TZevFMCTTree* body = record->tree;
        if (body != nullptr && body->contactGroupRound == round) {
            TRecordGroup& group = groups[static_cast<std::size_t>(body->contactGroup)];
            if (record->time < group.headTime) {
                group.fronts.push_back(record);
                group.headTime = record->time;
            } else {
                group.backs.push_back(record);
            }
            continue;
        }
        // The first record of a body (a record without one is left alone by the pass: any group will do).
        if (used == groups.size())
            groups.emplace_back();
        TRecordGroup& group = groups[used];
        group.fronts.clear();
        group.backs.clear();
        group.backs.push_back(record);
        group.headTime = record->time;
        if (body != nullptr) {
            body->contactGroupRound = round;
            body->contactGroup = static_cast<std::int32_t>(used);
        }
        ++used;
    }
    ordered.clear();
    for (std::size_t g = 0; g < used; ++g) {
        const TRecordGroup& group = groups[g];
        ordered.insert(ordered.end(), group.fronts.rbegin(), group.fronts.rend());
        ordered.insert(ordered.end(), group.backs.begin(), group.backs.end());
    }
}

} // namespace

// Contact pass.

namespace {

std::uint32_t VertexVersion(const TZevFMCTTree* tree)
{
    return tree != nullptr ? tree->vertexVersion : 0;
}

// Would a re-test now find what the last one found? Only within the satisfy pass's round, with the vertices of
// both trees unchanged and the link untouched since. An edge contact also needs a separation that the last
// re-test can have accepted (one that the test against itself, d . d > 0, lets pass again).
bool RetestStillHolds(const TZevPhscs2World* world, const TZevContactLink* link)
{
    if (world->RetestRound == 0 || link->RetestRound != world->RetestRound ||
        link->RetestVersionA != VertexVersion(link->TreeA) || link->RetestVersionB != VertexVersion(link->TreeB))
        return false;
    return link->EdgeContact == 0 || !(Dot(link->Separation, link->Separation) <= 0.0f);
}

// The sweep test of the body-attached boxes of the link's two primitives: the first pair of boxes, then the
// second. Its answer is kept with the trees' box versions, which change whenever the boxes may have moved.
// The versions are read through the link's copies of the records' trees, which the re-test has just read.
bool BoxesMeet(TZevContactLink* link, bool edge)
{
    const TZevFMCTree_CFaceData* A = link->RecordA;
    const TZevFMCTree_CFaceData* B = link->RecordB;
    const TZevFMCTTree* treeA = link->TreeA;
    const TZevFMCTTree* treeB = link->TreeB;
    const bool versioned = treeA != nullptr && treeB != nullptr;
    if (versioned && link->BoxesMet >= 0 && link->BoxesVersionA == treeA->boxVersion &&
        link->BoxesVersionB == treeB->boxVersion)
        return link->BoxesMet != 0;
    bool found = false;
    for (int which = 1; which <= 2 && !found; ++which) {
        TZevBoxNode* ba = ZevLeafBox(A->node, which);
        TZevBoxNode* bb = ZevLeafBox(B->node, which);
        if (ba == nullptr || bb == nullptr)
            continue;
        found = (edge ? ZevEdgeEdgeTest(ba, nullptr, bb) : ZevVertexFaceTest(ba, nullptr, bb)) != 0;
    }
    if (versioned) {
        link->BoxesMet = found ? 1 : 0;
        link->BoxesVersionA = treeA->boxVersion;
        link->BoxesVersionB = treeB->boxVersion;
    }
    return found;
}

// How far outside its face, as a share of its permitted interference, a point still stands on the face's rim.
constexpr float RimShare = 0.5f;

// Whether the point of a face-point contact that its boxes no longer show crossing the face still stands on it: under
// the face no deeper than its body lets it sink (PermitBound, and at least its permitted interference), over the
// face or its rim. A corner of a box stacked square on one alike stands exactly on a corner of the lower box's face,
// where the sweep of its boxes crosses the face or misses it by a rounding: the contact came and went, and the upper
// box, held by the corners whose contacts stayed, tipped about them and slid off. A corner that a solve left deeper
// than its permitted interference has its inset point under the face too, so that its boxes no longer cross it:
// held to that depth, the contact went, no test found it again, and the corner sank on unheld (a box of a pile
// rocking on two opposite corners of its underside tipped about them and ended with a corner 0.58 into the floor).
bool OnFaceRim(const TZevPhscs2World* world, const TZevContactLink* link)
{
    const TZevFMCTree_CFaceData* face = link->RecordA;
    const TZevFMCTree_CFaceData* point = link->RecordB;
    if (face->currentArray == nullptr || *face->currentArray == nullptr || point->currentArray == nullptr ||
        *point->currentArray == nullptr)
        return false;
    const TZevVector* corners = *face->currentArray;
    const TZevVector& v0 = corners[face->indices[0]];
    const TZevVector e1 = Minus(corners[face->indices[1]], v0);
    const TZevVector e2 = Minus(corners[face->indices[2]], v0);
    TZevVector n = Cross(e1, e2);
    if (NormalizeInPlace(n) == 0)
        return false;
    const TZevVector r = Minus((*point->currentArray)[point->indices[0]], v0);
    const float permit = ZevContactPermit(world, link);
    const float depth = Dot(r, n);
    const float deepest = std::isfinite(link->PermitBound) ? std::max(permit, link->PermitBound) : permit;
    if (!(depth <= 0.0f && depth >= -deepest))
        return false;
    // Barycentric coordinates of the point's foot on the face, and the rim as a share of the longest side.
    const float d11 = Dot(e1, e1);
    const float d12 = Dot(e1, e2);
    const float d22 = Dot(e2, e2);
    const float det = d11 * d22 - d12 * d12;
    if (!(det > 0.0f))
        return false;
    const float r1 = Dot(r, e1);
    const float r2 = Dot(r, e2);
    const float u = (d22 * r1 - d12 * r2) / det;
    const float v = (d11 * r2 - d12 * r1) / det;
    const float side = std::sqrt(std::max({d11, d22, Dot(Minus(e2, e1), Minus(e2, e1))}));
    const float rim = RimShare * permit / side;
    return u >= -rim && v >= -rim && u + v <= 1.0f + rim;
}

} // namespace

void ZevRetestContactLink(TZevPhscs2World* world, TZevContactLink* link)
{
    if (RetestStillHolds(world, link))
        return;
    link->RetestRound = world->RetestRound;
    link->RetestVersionA = VertexVersion(link->TreeA);
    link->RetestVersionB = VertexVersion(link->TreeB);
    // The link's Update, its sub-contacts' half left out when the geometry remakes them.
    link->UpdatePoints();
    TZevFMCTree_CFaceData* A = link->RecordA;
    TZevFMCTree_CFaceData* B = link->RecordB;
    bool holds = false;
    bool subsDropped = false;
    if (A != nullptr && B != nullptr && A->node != nullptr && B->node != nullptr) {
        // The link's flag, not the leaf's class: the leaves lie apart from everything else the re-test reads.
        const bool edge = link->EdgeContact != 0;
        if (BoxesMeet(link, edge) || (!edge && ZevContactSolved(link) && OnFaceRim(world, link)))
            holds = edge ? ZevEdgeLinkGeometry(A, B, link, subsDropped) != 0
                         : ContactNormalFacePoint(world, A, B, link);
    }
    if (!subsDropped)
        link->UpdateSubContacts();
    if (holds) {
        link->Keep = 1;
        link->Active = 1;
    } else {
        link->Active = 0;
        link->RetestNeeded = 1;
    }
}

namespace {

// Handling a record waits on a chain of lines that other threads wrote last: the partner record, the two boxes
// met and the leaves they stand for, the two bodies. The records ahead are fetched a link of the chain at a time,
// so that a record's lines have arrived by its turn.
void FetchPartner(const TZevFMCTree_CFaceData* record)
{
    if (record->other != nullptr)
        __builtin_prefetch(&record->other->tree);
}

void FetchBoxes(const TZevPhscs2World* world, const TZevFMCTree_CFaceData* record)
{
    // A planned record reads none of them, only the link it keeps or drops.
    if (const TZevContactPlan* plan = world->PlanOf(record)) {
        if (plan->link != nullptr)
            __builtin_prefetch(&plan->link->Keep, 1);
        return;
    }
    const TZevFMCTree_CFaceData* other = record->other;
    if (other == nullptr)
        return;
    for (const TZevFMCTree_CFaceData* side : {record, other}) {
        if (const TZevBoxNode* node = side->node) {
            __builtin_prefetch(&node->bodyAttached);
            __builtin_prefetch(&node->type);
            // A body-attached box keeps the leaf it stands for after the node's own fields.
            const std::uintptr_t past = reinterpret_cast<std::uintptr_t>(node) + sizeof(TZevBoxNode);
            __builtin_prefetch(reinterpret_cast<const void*>(past));
            __builtin_prefetch(reinterpret_cast<const void*>(past + 64));
        }
        if (const TZevXPhObj* body = static_cast<const TZevXPhObj*>(side->tree)) {
            __builtin_prefetch(body);
            __builtin_prefetch(&body->Fixed);
        }
    }
}

void FetchLeaves(const TZevPhscs2World* world, const TZevFMCTree_CFaceData* record)
{
    if (world->PlanOf(record) != nullptr)
        return;
    const TZevFMCTree_CFaceData* other = record->other;
    if (other == nullptr || record->node == nullptr || other->node == nullptr)
        return;
    for (const TZevBoxNode* leaf : {ZevMeshLeaf(record->node), ZevMeshLeaf(other->node)}) {
        __builtin_prefetch(&leaf->contactCount);
        __builtin_prefetch(&leaf->contactLinks);
        __builtin_prefetch(&leaf->links);
    }
}

} // namespace

namespace {

// The pass's records, in its order, with nothing made yet.
std::vector<TZevFMCTree_CFaceData*>& StartRecords(TZevPhscs2World* world)
{
    world->NewContactFlag = 0;
    MadePairs.Clear();
    std::vector<TZevFMCTree_CFaceData*>& ordered = ScratchOrdered;
    OrderRecords(world, ordered);
    return ordered;
}

// The records of `ordered` (from StartRecords) become links, or keep or drop the link of their pair, on this
// thread in the pass's order; the list is emptied.
void HandleRecords(TZevPhscs2World* world, std::vector<TZevFMCTree_CFaceData*>& ordered)
{
    constexpr std::size_t LeavesAhead = 4;
    constexpr std::size_t BoxesAhead = 8;
    constexpr std::size_t PartnerAhead = 12;
    const std::size_t count = ordered.size();
    for (std::size_t k = 0; k < count; ++k) {
        if (k + PartnerAhead < count)
            FetchPartner(ordered[k + PartnerAhead]);
        if (k + BoxesAhead < count)
            FetchBoxes(world, ordered[k + BoxesAhead]);
        if (k + LeavesAhead < count)
            FetchLeaves(world, ordered[k + LeavesAhead]);
        TZevFMCTree_CFaceData* record = ordered[k];
        // A record taken over by a link made for an earlier record of the same contact stays with that link.
        if (record->released != 0 || record->IsLinked() == false)
            continue;
        HandleRecord(world, record);
    }
    ordered.clear();
}

} // namespace

void ZevContactPass(TZevPhscs2World* world)
{
    HandleRecords(world, StartRecords(world));
    const std::vector<TZevContactLink*>& links = ZevContactLinkArray(world);
    ZevRetestContactLinks(world, links.data(), links.size());
}

namespace {

thread_local std::vector<TZevContactLink*> ScratchLinks;

// Links per chunk handed to a thread: enough to outweigh taking the chunk.
constexpr std::size_t RetestGrain = 32;

} // namespace

const std::vector<TZevContactLink*>& ZevContactLinkArray(TZevPhscs2World* world)
{
    // The links were last written by other threads, and each one's successor is known only once it has arrived:
    // the walk fetches them one by one. The array of the last walk, mostly the same links in the same order, says
    // which to fetch ahead; the walk alone decides what the array holds.
    constexpr std::size_t Ahead = 16;
    std::vector<TZevContactLink*>& links = ScratchLinks;
    const std::size_t hinted = links.size();
    for (std::size_t i = 0; i < hinted && i < Ahead; ++i)
        __builtin_prefetch(links[i]);
    std::size_t n = 0;
    for (TZevContactLink* link : ZevItems<TZevContactLink>(*world->ContactLinks)) {
        if (n + Ahead < hinted)
            __builtin_prefetch(links[n + Ahead]);
        if (n < hinted)
            links[n] = link;
        else
            links.push_back(link);
        ++n;
    }
    links.resize(n);
    return links;
}

void ZevRetestContactLinks(TZevPhscs2World* world, TZevContactLink* const* links, std::size_t n)
{
    world->RetestCount += static_cast<std::int64_t>(n);
    TZevWorkers* workers = world->Workers();
    if (workers == nullptr) {
        for (std::size_t i = 0; i < n; ++i)
            ZevRetestContactLink(world, links[i]);
        return;
    }
    auto retest = [&](std::size_t i) { ZevRetestContactLink(world, links[i]); };
    workers->For(n, RetestGrain, retest);
}

namespace {

void PrepareLink(TZevPhscs2World* world, TZevContactLink* link)
{
    link->Force = TZevVector();
    link->StepCoeff = world->LinkStepCoeff;
    link->PrevDepth = link->Depth * 2.0f;
    if (ZevContactSolved(link)) {
        // The face's point of a solved contact is where the point stands over the face now: the contact acts
        // there, and its friction is the solve's.
        RetestContact(link);
        link->Update();
        link->RetestNeeded = 0;
        link->Initialised = 1;
        return;
    }
    if (link->Initialised == 0) {
        RetestContact(link);
        link->Update();
        link->RetestNeeded = 0;
    }
    if (!ZevStickTest(link, 1.0f, 1.0f)) {
        link->Active = 0;
        link->RetestNeeded = 1;
    }
    link->Initialised = 1;
}

} // namespace

void ZevContactPreparePass(TZevPhscs2World* world)
{
    // Each link's preparation touches only that link: the links go to the worker threads when there are some.
    const std::vector<TZevContactLink*>& links = ZevContactLinkArray(world);
    auto prepare = [&](std::size_t i) { PrepareLink(world, links[i]); };
    if (TZevWorkers* workers = world->Workers())
        workers->For(links.size(), RetestGrain, prepare);
    else
        for (std::size_t i = 0; i < links.size(); ++i)
            prepare(i);
}

namespace {

// What the records of a pass do to a link that stood before it, in their order: Keep last written (and to what),
// Active cleared.
constexpr std::uint8_t KeepWritten = 1;
constexpr std::uint8_t KeepSet = 2;
constexpr std::uint8_t ActiveCleared = 4;

std::uint8_t WithAction(std::uint8_t action, EZevContactPlan what)
{
    if (what == EZevContactPlan::Release)
        return ActiveCleared | KeepWritten;
    if (what == EZevContactPlan::KeepOrMake)
        return static_cast<std::uint8_t>((action & ActiveCleared) | KeepWritten | KeepSet);
    return action;
}

void ApplyAction(TZevContactLink* link, std::uint8_t action)
{
    if ((action & ActiveCleared) != 0)
        link->Active = 0;
    if ((action & KeepWritten) != 0)
        link->Keep = (action & KeepSet) != 0 ? 1 : 0;
}

// Scratch of the pass with helpers, kept so that a warm step allocates nothing.
thread_local std::vector<std::uint8_t> ScratchActions;
thread_local std::vector<TZevFMCTree_CFaceData*> ScratchMaking;
thread_local std::vector<TZevContactLink*> ScratchStanding;

void Walk(TZevPhscs2World* world, TZevContactLink* link, std::uint32_t index, std::atomic<bool>& deep)
{
    link->PassIndex = index;
    ZevRetestContactLink(world, link);
    PrepareLink(world, link);
    if (ZevContactTooDeep(world, link))
        deep.store(true, std::memory_order_relaxed);
}

// The pass with helper threads, when every record was planned by the thread that found it. A record either names
// a link that stood before the pass, whose Keep and Active it sets, or may make a link or meet one made in this
// pass. The links that stood are re-tested and prepared on the helpers, each first taking what the records did to
// it, while this thread makes the new links in the records' order (making reads and writes none of the standing
// links' fields that the walk uses); the new links are walked after. Every link ends as the one-thread pass
// leaves it: the records set Keep and Active before any re-test, and new links only follow the standing ones.
bool PlannedPass(TZevPhscs2World* world, TZevWorkers* workers, const std::vector<TZevFMCTree_CFaceData*>& ordered)
{
    std::vector<TZevContactLink*>& standing = ScratchStanding;
    {
        const std::vector<TZevContactLink*>& links = ZevContactLinkArray(world);
        standing.assign(links.begin(), links.end());
    }
    const std::size_t count = standing.size();
    std::vector<std::uint8_t>& actions = ScratchActions;
    actions.assign(count, 0);
    std::vector<TZevFMCTree_CFaceData*>& making = ScratchMaking;
    making.clear();
    for (TZevFMCTree_CFaceData* record : ordered) {
        if (record->released != 0 || record->IsLinked() == false || record->other == nullptr)
            continue;
        const TZevContactPlan& plan = *world->PlanOf(record);
        if (plan.what == EZevContactPlan::Skip)
            continue;
        if (plan.link == nullptr) {
            making.push_back(record);
            continue;
        }
        // A link not at the place its plans read (all of its records read the same) is set now, before the walk.
        if (plan.linkIndex < count && standing[plan.linkIndex] == plan.link)
            actions[plan.linkIndex] = WithAction(actions[plan.linkIndex], plan.what);
        else
            CarryOut(world, record, plan.what, plan.link);
    }
    std::atomic<bool> deep{false};
    auto walk = [&](std::size_t i) {
        TZevContactLink* link = standing[i];
        ApplyAction(link, actions[i]);
        Walk(world, link, static_cast<std::uint32_t>(i), deep);
    };
    auto make = [&] {
        for (TZevFMCTree_CFaceData* record : making) {
            const TZevContactPlan& plan = *world->PlanOf(record);
            CarryOut(world, record, plan.what, PlannedLink(plan));
        }
    };
    workers->ForBeside(count, RetestGrain, walk, make);
    const std::vector<TZevContactLink*>& links = ZevContactLinkArray(world);
    world->RetestCount += static_cast<std::int64_t>(links.size());
    auto walkNew = [&](std::size_t i) {
        Walk(world, links[count + i], static_cast<std::uint32_t>(count + i), deep);
    };
    workers->For(links.size() - count, RetestGrain, walkNew);
    return deep.load(std::memory_order_relaxed);
}

} // namespace

bool ZevContactAndPreparePass(TZevPhscs2World* world)
{
    TZevWorkers* workers = world->Workers();
    std::vector<TZevFMCTree_CFaceData*>& ordered = StartRecords(world);
    if (workers != nullptr && std::all_of(ordered.begin(), ordered.end(), [world](const TZevFMCTree_CFaceData* r) {
            return world->PlanOf(r) != nullptr;
        })) {
        const bool deep = PlannedPass(world, workers, ordered);
        ordered.clear();
        return deep;
    }
    HandleRecords(world, ordered);
    const std::vector<TZevContactLink*>& links = ZevContactLinkArray(world);
    world->RetestCount += static_cast<std::int64_t>(links.size());
    std::atomic<bool> deep{false};
    auto walk = [&](std::size_t i) { Walk(world, links[i], static_cast<std::uint32_t>(i), deep); };
    if (workers != nullptr)
        workers->For(links.size(), RetestGrain, walk);
    else
        for (std::size_t i = 0; i < links.size(); ++i)
            walk(i);
    return deep.load(std::memory_order_relaxed);
}

bool ZevStickTest(TZevContactLink* link, float springScale, float staticScale)
{
    if (link->Active == 0 || link->RecordA == nullptr || link->RecordB == nullptr)
        return false;
    const bool subs = link->HasSubContacts();
    if (!subs) {
        if (!(link->Depth < 0.0f))
            return false;
    } else {
        for (const TZevPhscs2Link* sub : link->SubContacts)
            if (sub != nullptr && !(ZevSubContactDepth(sub) < 0.0f))
                return false;
    }
    const TZevVector n = link->RecordA->normal;
    const float ks = link->Spring * springScale;
    const float mus = link->StaticFriction * staticScale;
    const TZevVector P = Plus(link->PrevForce, link->OlderForce);
    TZevVector offset;
    if (link->NewNode != nullptr) {
        const TZevVector dA = Minus(link->PointA, GetFacePointPrev(*link->RecordA));
        const TZevVector dB = Minus(link->PointB, GetFacePointPrev(*link->RecordB));
        offset = Minus(dB, dA);
    } else {
        offset = Minus(link->PointB, link->PointA);
    }
    if (!subs) {
        const TZevVector T = Across(offset, n);
        if (!(Length(T) > 1e-7f)) {
            link->RetestNeeded = 0;
            return true;
        }
        const float nP = Dot(n, P);
        const float N = -nP;
        const TZevVector est = Minus(Plus(Times(T, ks), P), Times(n, nP));
        if (Length(est) > mus * (N - ks * link->Depth))
            link->RetestNeeded = 1;
        return true;
    }
    bool slide = false;
    for (int i = 0; i < 2; ++i) {
        const TZevPhscs2Link* sub = link->SubContacts[i];
        if (sub == nullptr)
            continue;
        const float g = i == 0 ? 1.0f : -1.0f;
        const TZevVector ni = i == 0 ? link->RecordA->normal : link->RecordB->normal;
        const TZevVector T = Across(offset, ni);
        if (!(Length(T) > 1e-7f)) {
            link->RetestNeeded = 1;
            return true;
        }
        const float N = -Dot(ni, Times(P, g));
        const TZevVector est = Minus(Plus(Times(T, ks), P), Times(ni, N));
        if (Length(est) > mus * (N - ks * ZevSubContactDepth(sub)))
            slide = true;
    }
    if (slide)
        link->RetestNeeded = 1;
    return true;
}
