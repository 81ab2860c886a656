#include "ZevContactPass.h"

#include "ZevBodyBoxes.h"
#include "ZevColLink.h"
#include "ZevContactEstimate.h"
#include "ZevContactLink.h"
#include "ZevContactMaker.h"
#include "ZevListView.h"
#include "ZevNarrowPhase.h"
#include "ZevPhscs2World.h"
#include "ZevVecInline.h"
#include "ZevWorkers.h"
#include "ZevXPhObj.h"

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
        if (link->RecordA == nullptr || link->RecordB == nullptr)
            continue;
        const TZevBoxNode* na = link->RecordA->node;
        const TZevBoxNode* nb = link->RecordB->node;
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

// Makes and lists the link of the record's contact; its shape (ZevShapeContactLink, then its Advance) is left to
// the caller, which reads nothing of it meanwhile.
TZevContactLink* MakeLink(TZevPhscs2World* world, TZevFMCTree_CFaceData* record)
{
    TZevContactLink* link = ZevHookContactLink(world, record, 1);
    if (link == nullptr)
        return nullptr;
    world->ContactLinks->Append(link);
    for (TZevXPhObj* body : {link->BodyA(), link->BodyB()}) {
        if (body != nullptr && !world->IsActiveBody(body))
            world->AddActiveBodyTree(body);
    }
    world->NewContactFlag = 1;
    return link;
}

// Open-addressed slots keyed by address, for the pass's lookups by tree and by leaf. A new round empties them
// without a wipe, so a pass pays only for the keys it puts in.
class TAddressSlots {
public:
    // Empties the table.
    void Start()
    {
        if (slots.empty())
            Resize(64);
        if (++round == 0) {
            for (TSlot& slot : slots)
                slot.round = 0;
            round = 1;
        }
        used = 0;
    }
    // The value kept for `key`; with `added` false the key was there, otherwise it is put in with value 0.
    std::int32_t& Find(const void* key, bool& added)
    {
        if ((used + 1) * 2 > slots.size())
            Resize(slots.size() * 2);
        std::size_t i = Hash(key);
        while (slots[i].round == round) {
            if (slots[i].key == key) {
                added = false;
                return slots[i].value;
            }
            i = (i + 1) & (slots.size() - 1);
        }
        slots[i] = {key, round, 0};
        ++used;
        added = true;
        return slots[i].value;
    }
    bool Holds(const void* key) const
    {
        for (std::size_t i = Hash(key); slots[i].round == round; i = (i + 1) & (slots.size() - 1)) {
            if (slots[i].key == key)
                return true;
        }
        return false;
    }

private:
    struct TSlot {
        const void* key = nullptr;
        std::uint32_t round = 0;
        std::int32_t value = 0;
    };

    std::size_t Hash(const void* key) const
    {
        const std::uint64_t h = (reinterpret_cast<std::uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> shift);
    }
    // Twice the size or more, the keys of this round kept.
    void Resize(std::size_t size)
    {
        std::vector<TSlot> old;
        old.swap(slots);
        slots.assign(size, TSlot{});
        shift = 64;
        for (std::size_t n = size; n > 1; n >>= 1)
            --shift;
        const std::uint32_t live = round;
        round = 1;
        used = 0;
        for (const TSlot& slot : old) {
            if (slot.round != live || live == 0)
                continue;
            std::size_t i = Hash(slot.key);
            while (slots[i].round == round)
                i = (i + 1) & (slots.size() - 1);
            slots[i] = {slot.key, round, slot.value};
            ++used;
        }
    }

    std::vector<TSlot> slots;
    std::uint32_t round = 0;
    std::size_t used = 0;
    int shift = 64;
};

// What the pass does with a record, as far as reads alone tell.
enum class ERecordAction : std::uint8_t {
    None,
    // A face-point contact whose point leaves the face: the pair's link, if any, goes.
    Drop,
    // A face-point contact between dynamic bodies: the pair's link stays, or one is made.
    KeepOrMake,
    // An edge contact between dynamic bodies: a link is made unless the pair has one.
    MakeIfNone,
};

// A record's action worked out ahead, with the leaves of its two sides and the link their pair had then; and the
// record's body and time, by which the records are ordered.
struct TRecordPlan {
    TZevBoxNode* leafA = nullptr;
    TZevBoxNode* leafB = nullptr;
    TZevContactLink* existing = nullptr;
    const TZevFMCTTree* tree = nullptr;
    float time = 0.0f;
    ERecordAction action = ERecordAction::None;
};

// Reads only what making, keeping and dropping links leave as it is (bodies, leaves, collision links, vertices)
// and the primitives' links, which a link made later in the pass can change: the pass asks again for those.
TRecordPlan PlanRecord(const TZevFMCTree_CFaceData* record)
{
    TRecordPlan plan;
    plan.tree = record->tree;
    plan.time = record->time;
    const TZevFMCTree_CFaceData* other = record->other;
    if (other == nullptr || record->node == nullptr || other->node == nullptr)
        return plan;
    const TZevXPhObj* bodyA = static_cast<const TZevXPhObj*>(record->tree);
    const TZevXPhObj* bodyB = static_cast<const TZevXPhObj*>(other->tree);
    if (bodyA == nullptr || bodyB == nullptr)
        return plan;
    plan.leafA = ZevMeshLeaf(record->node);
    plan.leafB = ZevMeshLeaf(other->node);
    const bool bothFixed = bodyA->IsFixed() != 0 && bodyB->IsFixed() != 0;
    const bool bothDynamic = bodyA->IsDynamic() != 0 && bodyB->IsDynamic() != 0;
    const bool linkable = bothDynamic && !bothFixed;
    if (!ZevIsNodeType(plan.leafA, ZevTypeEdgeBoxVecT)) {
        if (PointLeavesFace(plan.leafA, plan.leafB))
            plan.action = ERecordAction::Drop;
        else if (linkable)
            plan.action = ERecordAction::KeepOrMake;
    } else if (linkable) {
        plan.action = ERecordAction::MakeIfNone;
    }
    if (plan.action != ERecordAction::None)
        plan.existing = FindPrimitiveLink(plan.leafA, plan.leafB);
    return plan;
}

// The records of one body in the contact pass's order: `fronts` were put before the group's first record (last
// put, first met), `backs` after it, the first record included. Records are named by their place in the pass's
// record array.
struct TRecordGroup {
    std::vector<std::uint32_t> fronts;
    std::vector<std::uint32_t> backs;
    float headTime = 0.0f;
};

// Scratch of the contact pass, kept between steps so that a warm step allocates nothing.
struct TPassScratch {
    std::vector<TZevFMCTree_CFaceData*> records; // in the order of the space's list
    std::vector<TRecordPlan> plans;               // one per record
    std::vector<std::uint32_t> order;             // the records in the order they are handled
    std::vector<TRecordGroup> groups;
    TAddressSlots groupOfTree;
    TAddressSlots linkedLeaves; // the leaves that have had a link made in this pass
    std::vector<TZevContactLink*> made; // the links made in this pass and not yet shaped, in the order made
    bool ahead = false;      // the records were planned before any was handled
    bool shapeLater = false; // new links are shaped once all records are handled
};
thread_local TPassScratch Scratch;

// Records, and links made, per chunk handed to a thread.
constexpr std::size_t PlanGrain = 16;
constexpr std::size_t ShapeGrain = 16;

// The records grouped by body, the bodies in the order they first appear; within a body a record earlier in time
// than the group's first (as it stands when the record is met) goes to the front, any other to the back. The
// bodies are told apart by address alone: their own lines, last written by other threads, are left alone.
void OrderRecords(TPassScratch& scratch)
{
    std::vector<TRecordGroup>& groups = scratch.groups;
    TAddressSlots& groupOf = scratch.groupOfTree;
    groupOf.Start();
    std::size_t used = 0;
    // A body's records mostly come one after another: the last body's group is at hand.
    const TZevFMCTTree* lastBody = nullptr;
    std::size_t lastGroup = 0;
    const std::uint32_t count = static_cast<std::uint32_t>(scratch.plans.size());
    for (std::uint32_t r = 0; r < count; ++r) {
        const TRecordPlan& record = scratch.plans[r];
        const TZevFMCTTree* body = record.tree;
        bool added = true;
        if (body != nullptr && body == lastBody) {
            added = false;
        } else if (body != nullptr) {
            std::int32_t& group = groupOf.Find(body, added);
            if (added)
                group = static_cast<std::int32_t>(used);
            lastBody = body;
            lastGroup = static_cast<std::size_t>(group);
        }
        // A record without a body is left alone by the pass: any group will do, a new one as before.
        if (!added) {
            TRecordGroup& g = groups[lastGroup];
            if (record.time < g.headTime) {
                g.fronts.push_back(r);
                g.headTime = record.time;
            } else {
                g.backs.push_back(r);
            }
            continue;
        }
        if (used == groups.size())
            groups.emplace_back();
        TRecordGroup& g = groups[used];
        g.fronts.clear();
        g.backs.clear();
        g.backs.push_back(r);
        g.headTime = record.time;
        ++used;
    }
    std::vector<std::uint32_t>& order = scratch.order;
    order.clear();
    for (std::size_t g = 0; g < used; ++g) {
        const TRecordGroup& group = groups[g];
        order.insert(order.end(), group.fronts.rbegin(), group.fronts.rend());
        order.insert(order.end(), group.backs.begin(), group.backs.end());
    }
}

// The pair's link as the pass stands now: the planned one unless a link made in this pass joined either leaf's
// list, which only a new look can tell.
TZevContactLink* PairLink(const TPassScratch& scratch, const TRecordPlan& plan)
{
    if (scratch.ahead && (scratch.linkedLeaves.Holds(plan.leafA) || scratch.linkedLeaves.Holds(plan.leafB)))
        return FindPrimitiveLink(plan.leafA, plan.leafB);
    return plan.existing;
}

void HandleRecord(TZevPhscs2World* world, TPassScratch& scratch, TZevFMCTree_CFaceData* record,
                  const TRecordPlan& plan)
{
    TZevContactLink* existing = nullptr;
    switch (plan.action) {
    case ERecordAction::None:
        return;
    case ERecordAction::Drop:
        existing = PairLink(scratch, plan);
        if (existing != nullptr) {
            existing->Active = 0;
            existing->Keep = 0;
        }
        return;
    case ERecordAction::KeepOrMake:
        existing = PairLink(scratch, plan);
        if (existing != nullptr) {
            existing->Keep = 1;
            return;
        }
        break;
    case ERecordAction::MakeIfNone:
        if (PairLink(scratch, plan) != nullptr)
            return;
        break;
    }
    TZevContactLink* link = MakeLink(world, record);
    if (link == nullptr)
        return;
    if (scratch.shapeLater) {
        scratch.made.push_back(link);
    } else {
        ZevShapeContactLink(link);
        link->Advance();
    }
    if (scratch.ahead) {
        // The lists of the leaves the link stands on have changed.
        bool added = false;
        scratch.linkedLeaves.Find(link->RecordA->node, added);
        scratch.linkedLeaves.Find(link->RecordB->node, added);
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
        if (BoxesMeet(link, edge))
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

void ZevContactPass(TZevPhscs2World* world)
{
    world->NewContactFlag = 0;
    TPassScratch& scratch = Scratch;
    scratch.records.clear();
    for (TZevFMCTree_CFaceData* record : ZevItems<TZevFMCTree_CFaceData>(world->contactRecords))
        scratch.records.push_back(record);
    // Each record's plan reads what the pass does not change and writes only its own entry: the records, whose
    // leaves, bodies and links lie scattered, are planned on every thread at once. That pays only when the helpers
    // take part (For leaves fewer than eight chunks to the calling thread): otherwise a record is planned as it is
    // handled, while what it reads is still at hand.
    TZevWorkers* workers = world->Workers();
    const bool shared = workers != nullptr && workers->Threads() > 1;
    const std::size_t count = scratch.records.size();
    scratch.ahead = shared && count >= PlanGrain * 8;
    scratch.shapeLater = shared;
    scratch.plans.resize(count);
    if (scratch.ahead) {
        auto plan = [&](std::size_t i) { scratch.plans[i] = PlanRecord(scratch.records[i]); };
        workers->For(count, PlanGrain, plan);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            scratch.plans[i].tree = scratch.records[i]->tree;
            scratch.plans[i].time = scratch.records[i]->time;
        }
    }
    OrderRecords(scratch);
    scratch.linkedLeaves.Start();
    scratch.made.clear();
    for (std::uint32_t r : scratch.order) {
        TZevFMCTree_CFaceData* record = scratch.records[r];
        // A record taken over by a link made for an earlier record of the same contact stays with that link.
        if (record->released != 0 || record->IsLinked() == false)
            continue;
        HandleRecord(world, scratch, record, scratch.ahead ? scratch.plans[r] : PlanRecord(record));
    }
    // What a new link takes from its vertices is read by nothing else in the pass, and writes only the link and its
    // records: with helpers, the new links take it side by side once all are made, as they would have one by one.
    auto shape = [&](std::size_t i) {
        TZevContactLink* link = scratch.made[i];
        ZevShapeContactLink(link);
        link->Advance();
    };
    if (shared)
        workers->For(scratch.made.size(), ShapeGrain, shape);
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

void ZevContactPreparePass(TZevPhscs2World* world)
{
    // Each link's preparation touches only that link: the links go to the worker threads when there are some.
    const std::vector<TZevContactLink*>& links = ZevContactLinkArray(world);
    auto prepare = [&](std::size_t i) {
        TZevContactLink* link = links[i];
        link->Force = TZevVector();
        link->StepCoeff = world->LinkStepCoeff;
        link->PrevDepth = link->Depth * 2.0f;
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
    };
    if (TZevWorkers* workers = world->Workers())
        workers->For(links.size(), RetestGrain, prepare);
    else
        for (std::size_t i = 0; i < links.size(); ++i)
            prepare(i);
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
