// The satisfy pass's own types and the functions its files share; the rest of the engine sees ZevSatisfyPass.h
// only. A pass (TPass, one per thread) is kept by ZevSatisfyPass.cpp, with the pass's entry points and the too-deep
// and permit queries; it owns its islands (TIsland), and each island its satisfy lists, the bodies it steps and
// what it leaves for the merge. ZevSatisfyIslands.cpp numbers the passes, reads the pass's arrays at its start,
// splits the pass into islands and merges them; ZevSatisfyIterations.cpp collects an island's work and runs its
// iterations in the three modes; ZevSatisfyCorrections.cpp makes the corrections and applies and withdraws them
// on the parts.
#pragma once

#include "ZevContactLink.h"
#include "ZevLineAligned.h"
#include "ZevPhscs2RigidBody.h"
#include "ZevPhscs2World.h"
#include "ZevRigidLink.h"
#include "ZevSatisfyPass.h"
#include "ZevVector.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

class TZevJoint;
class TZevWorkers;
class TZevXPhObj;

namespace zev_satisfy {

constexpr std::uint32_t NoIsland = 0xFFFFFFFFu;

// An island of the pass: parts that a contact link or a rigid link joins, with the links between them. A part that
// cannot move (a fixed one) joins nothing: a floor under many piles leaves them apart. An island iterates on its
// own, writing only its own parts, bodies and links; what it would write to a fixed part or to the world waits in
// its records until the islands are merged, in island order.
struct TFixedRef {
    TZevPhscs2Obj* part = nullptr;
    std::uint32_t begin = 0; // the island's links of the part, in the part's list order: fixedLinks[begin, end)
    std::uint32_t end = 0;
    std::uint32_t round = 0; // the island's collection that last walked the part
    std::int32_t mark = 0;   // the part's Mark, counted within the island
    bool pulled = false;     // collected for an iteration that corrected: all the part's links are re-tested
    bool woken = false;      // took a correction: its users join ActiveBodies
};

// How a correction acts: as a force of the step, as a force two steps later (a rigid link's rebound), or as a push
// that moves the part as a force of the step would and leaves its velocity (a contact that the contact solve
// moves: the solve says how fast it leaves).
enum class ECorrectionKind : std::uint8_t { Step, Delayed, Push };

struct TFixedForce {
    TZevPhscs2Obj* part;
    TZevVector force;
    TZevVector point;
    ECorrectionKind kind;
};

// What a step body's placing rigid part integrates with that can change within a pass (the forces: everything
// else stays from the step's start to its end), as at the body's last step in the pass. A step with the same
// inputs would write what the last one wrote, to the body and to its vertices: it is skipped.
struct TStepInputs {
    TZevPhscs2RigidBody* part = nullptr; // null: the body is stepped every time
    bool stepped = false;
    TZevVector forces[10];

    static void Gather(const TZevPhscs2RigidBody* p, const TZevVector* out[10])
    {
        const TZevVector* all[10] = {&p->StepForce,    &p->StepTorque,  &p->Force,       &p->Torque,
                                     &p->ContactForce, &p->ContactTorque, &p->StepPush, &p->StepTwist,
                                     &p->ContactPush,  &p->ContactTwist};
        std::copy(std::begin(all), std::end(all), out);
    }
    void Read()
    {
        const TZevVector* now[10];
        Gather(part, now);
        for (int i = 0; i < 10; ++i)
            forces[i] = *now[i];
    }
    bool Same() const
    {
        const TZevVector* now[10];
        Gather(part, now);
        for (int i = 0; i < 10; ++i)
            if (std::memcmp(&forces[i], now[i], sizeof(TZevVector)) != 0)
                return false;
        return true;
    }
};

// A set of bodies by address (open addressing), grown as it fills.
class TBodySet {
public:
    void Clear()
    {
        if (used != 0)
            std::fill(table.begin(), table.end(), nullptr);
        used = 0;
    }
    // True when the body was not in the set.
    bool Insert(const TZevXPhObj* body)
    {
        if ((used + 1) * 2 > table.size())
            Grow();
        if (Place(table, body)) {
            ++used;
            return true;
        }
        return false;
    }

private:
    static bool Place(TZevLineVector<const TZevXPhObj*>& t, const TZevXPhObj* body)
    {
        const std::size_t mask = t.size() - 1;
        std::size_t i = static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(body) >> 4) *
                                                 0x9E3779B97F4A7C15ull >> 24) & mask;
        for (;; i = (i + 1) & mask) {
            if (t[i] == body)
                return false;
            if (t[i] == nullptr) {
                t[i] = body;
                return true;
            }
        }
    }
    void Grow()
    {
        TZevLineVector<const TZevXPhObj*> bigger(table.empty() ? 64 : table.size() * 2, nullptr);
        for (const TZevXPhObj* body : table)
            if (body != nullptr)
                Place(bigger, body);
        table.swap(bigger);
    }

    TZevLineVector<const TZevXPhObj*> table;
    std::size_t used = 0;
};

// Islands run side by side on several threads: each starts on a line of its own and keeps its arrays on lines of
// their own, so that no island writes a line that another reads.
struct alignas(TZevLineAligned::LineSize) TIsland {
    std::uint32_t id = 0;
    TZevLineVector<std::uint32_t> links;          // pass indices, in pass order
    TZevLineVector<TZevContactLink*> worldLinks;  // its links of the world's list, in pass order
    TZevLineVector<std::uint32_t> slots;          // its movable parts' slots
    TZevLineVector<TZevRigidLink*> rigids;        // in the world's order
    TZevLineVector<TZevJoint*> joints;            // in the world's order
    TZevLineVector<TFixedRef> fixed;
    TZevLineVector<std::uint32_t> fixedLinks;
    // The hot state of its links, by their place in `links`: too deep (kept up to date by every re-test of the
    // island) and listed for the iteration. An island's own arrays, so that islands on other threads never write
    // the cache lines it reads.
    TZevLineVector<std::uint8_t> deep;
    TZevLineVector<std::uint8_t> listed;
    // Whether a link's corrections woke its parts' users in this pass: once done, waking them again does nothing.
    TZevLineVector<std::uint8_t> woken;
    bool iterates = false; // a link too deep or a rigid link too long at the pass's start

    // The run.
    std::uint32_t round = 0;
    TZevLineVector<TZevContactLink*> contactList; // the satisfy lists, each link once
    TZevLineVector<std::uint32_t> listedIndex;    // the pass indices of contactList
    TZevLineVector<TZevRigidLink*> rigidList;
    TZevLineVector<TZevXPhObj*> stepBodies; // woken bodies, stepped in every iteration
    TZevLineVector<TStepInputs> stepInputs; // by stepBodies' place
    TBodySet stepSet;
    TZevLineVector<TZevXPhObj*> walk;
    TZevLineVector<TFixedForce> fixedForces;
    std::int32_t count = 0;
    std::int64_t retests = 0;

    void Clear()
    {
        links.clear();
        worldLinks.clear();
        slots.clear();
        rigids.clear();
        joints.clear();
        fixed.clear();
        fixedLinks.clear();
        deep.clear();
        listed.clear();
        woken.clear();
        iterates = false;
        contactList.clear();
        listedIndex.clear();
        rigidList.clear();
        stepBodies.clear();
        stepInputs.clear();
        stepSet.Clear();
        fixedForces.clear();
        count = 0;
        retests = 0;
    }

    TFixedRef* FindFixed(const TZevPhscs2Obj* part)
    {
        for (TFixedRef& ref : fixed)
            if (ref.part == part)
                return &ref;
        return nullptr;
    }
};

// How readily a part gives way to a correction, for a quick bound of its inverse mass at a point: its inverse mass
// and inverse smallest moment (both 0 where ZevInverseMassAt answers 0; infinite for a moment that is not
// positive, which leaves the bound nothing to rule out).
struct TPartReach {
    float inverseMass = 0.0f;
    float inverseMoment = 0.0f;
};

// Every contact link of the world, as the satisfy pass in progress found them at its start: no link is made or
// released during the pass. A link's PassIndex is its place here. Links that a part lists but the world does not
// (none in a sound world) follow the world's, from worldCount on: they are listed as the parts' walks list them,
// but neither re-tested with all nor looked at for depth by the world. The arrays belong to the thread that runs
// the pass; islands on other threads reach them through the reference they are given, each writing only the
// entries of its own links.
struct TPass {
    TZevPhscs2World* world = nullptr;
    std::uint32_t number = 0;
    float h = 0.0f;
    // The least closure of a contact link's correction (HeldScale); 0 for none.
    float closureFloor = 0.0f;
    // Half the gravity over the permitted interference: the contact springs a pair needs for each unit of its
    // effective mass to rest on them (RestsOnSprings); 0 without gravity.
    float restStiffness = 0.0f;
    std::int32_t r = 0;
    bool linkPart = false; // rigid links are part of this pass

    std::vector<TZevContactLink*> links;
    std::size_t worldCount = 0;
    std::vector<TZevPhscs2Obj*> partA;
    std::vector<TZevPhscs2Obj*> partB;
    // By pass index: too deep at the pass's start (nothing but the pass's re-tests changes a link's depth or
    // activity during the pass; the islands keep their own flags from there), its island and its place in the
    // island's links.
    std::vector<std::uint8_t> deep;
    // By pass index: how deep the link was before the step moved its points (DepthBeforeStep).
    std::vector<float> depthBefore;
    std::vector<std::uint32_t> linkIsland;
    std::vector<std::uint32_t> linkLocal;

    // Every part met, by its SatisfySlot k: its contact links as its ContactLinks list orders them, partLinks[
    // partBegin[k] .. partBegin[k + 1]), whether it can move, and the union-find of the islands.
    std::vector<std::uint32_t> partBegin;
    std::vector<std::uint32_t> partLinks;
    std::vector<TZevPhscs2Obj*> slotPart;
    std::vector<std::uint8_t> slotMovable;
    std::vector<TZevPhscs2RigidBody*> slotRigid; // the part as a rigid body, whose forces add up in line
    std::vector<TPartReach> slotReach;
    std::vector<std::uint32_t> parent;
    std::vector<std::uint32_t> rootIsland;
    std::vector<std::pair<const TZevXPhObj*, std::uint32_t>> bodySlots;
    std::vector<TZevXPhObj*> walk;

    std::vector<TIsland> islands; // the first islandCount are this pass's
    std::size_t islandCount = 0;
    std::vector<TIsland*> running;
    std::vector<TZevXPhObj*> preActive;
    std::vector<TZevXPhObj*> mergeWoken;
    std::vector<TZevContactLink*> mergeRetest;

    std::uint32_t Find(std::uint32_t s)
    {
        while (parent[s] != s) {
            parent[s] = parent[parent[s]];
            s = parent[s];
        }
        return s;
    }
    void Union(std::uint32_t a, std::uint32_t b)
    {
        a = Find(a);
        b = Find(b);
        if (a != b)
            parent[a < b ? b : a] = a < b ? a : b;
    }
    bool Movable(const TZevPhscs2Obj* part) const
    {
        return part != nullptr && part->SatisfyRound == number && slotMovable[part->SatisfySlot] != 0;
    }
};

// Most listed links take no correction in an iteration (their force law said no), and adding their zero forces
// would leave every sum as it is: the accumulators start at +0 and a sum that starts there never becomes -0, the
// one value that adding a zero changes.
inline bool IsZero(const TZevVector& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

template <class F> void ForContacts(const TZevLineVector<TZevContactLink*>& list, F f)
{
    for (TZevContactLink* link : list)
        f(link);
}

template <class F> void ForRigids(const TZevLineVector<TZevRigidLink*>& list, F f)
{
    for (TZevRigidLink* link : list)
        f(link);
}

// Every listed item, the contacts first.
template <class F> void ForSatisfyLinks(TIsland& I, F f)
{
    ForContacts(I.contactList, f);
    ForRigids(I.rigidList, f);
}

// Every listed item with its two parts, the rebound its correction applies with (none for a rigid link) and its
// woken flag (null for a rigid link).
template <class F> void ForSatisfyLinkParts(TPass& P, TIsland& I, F f)
{
    const float k = P.world->CollisionReboundCoeff;
    const std::vector<std::uint32_t>& local = P.linkLocal;
    ForContacts(I.contactList, [&](TZevContactLink* link) {
        f(link, link->SatisfyPartA, link->SatisfyPartB, k, &I.woken[local[link->PassIndex]]);
    });
    ForRigids(I.rigidList, [&](TZevRigidLink* link) { f(link, link->ObjectA, link->ObjectB, 0.0f, nullptr); });
}

// ZevSatisfyPass.cpp
bool RigidLinkTooLong(const TZevRigidLink* link);

// ZevSatisfyIslands.cpp
std::uint32_t NextCollectRound();
void BeginPass(TPass& P);
void BuildIslands(TPass& P);
void MarkParents(TPass& P);
void MergeIslands(TPass& P);
void ClearOtherKeeps(TPass& P);

// ZevSatisfyIterations.cpp
void NotePulls(TIsland& I);
void RetestPassLinks(TPass& P, TIsland* island, TZevWorkers* workers, std::int64_t& count,
                     TZevContactLink* const* links, std::size_t n, bool clear);
void RunIslands(TPass& P);

// ZevSatisfyCorrections.cpp
void AddCorrection(TZevPhscs2Obj* part, const TZevVector& force, const TZevVector& point, ECorrectionKind kind,
                   float h);
void AddStepBody(TIsland& I, TZevXPhObj* body);
void ApplyCorrection(TPass& P, TIsland& I, TZevPhscs2Link* link, TZevPhscs2Obj* a, TZevPhscs2Obj* b, float k,
                     std::uint8_t* woken);
void ClearCorrection(TZevPhscs2Link* link);
int MarkOf(TPass& P, TIsland& I, TZevPhscs2Obj* part);
float RestStiffness(TZevPhscs2World* world, float p);
double CorrectiveTerms(TPass& P, TIsland& I, EZevSatisfyMode mode, float f, bool store);
void ApplyAll(TPass& P, TIsland& I);
void WithdrawAll(TPass& P, TIsland& I);
void ClearRigidCorrections(TIsland& I);
float ClosureFloor(TZevPhscs2World* world, float h, float p);
float HeldScale(const TPass& P, const TZevPhscs2Link* link, TZevPhscs2Obj* a, TZevPhscs2Obj* b, float scale);

} // namespace zev_satisfy
