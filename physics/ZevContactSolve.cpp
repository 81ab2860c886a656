// The contact law. Every contact link that holds gives one row (an edge contact one for each of its sub-contacts):
// a point of one part under a face of another, the normal along which the second part is pushed out, and how deep
// the point lies. The solve finds the impulses of the step, row by row in sweeps until they settle, so that the
// velocities with which the step ends meet at every row:
// - along the normal: the pair closes no further than to its rest overlap (a small share of its permitted depth,
//   half its permitted interference), the last of it slowly, and a deeper overlap goes no deeper: the pushes part
//   it at the pace of the contact's spring, what lies deeper than the permitted depth the satisfy pass pushes out
//   too, and no contact leaves faster than it came; a pair that meets faster than a unit a second parts again at
//   the rebound coefficient times that pace;
// - across it, Coulomb's friction: the point holds while the impulse that holds it stays within static friction
//   times the normal impulse; a point that slid through the last step slides against dynamic friction times it.
// A point that several records see (a corner shared by two triangles of a face, or the corners of two boxes flush with
// each other, each seen under the other's face) takes one row. The impulses are the contacts' force over the step
// (TZevPhscs2RigidBody::ContactForce), which the step's integration takes with every other force: nothing acts a step
// late. Solved together, the rows of a stack or of a box on a slope hold whatever their number (a box a thousand times
// heavier than the one under it needs thousands of sweeps, which a solve of few rows takes and one of many does not:
// among a few hundred other contacts it still presses that one out). A point that lay beyond the far side of a body
// when the step began takes no row from that side (ZevContactFarSide). The solve moves the rigid bodies that their own
// mass moves; a fixed body, or one that its owner moves alone, stands in its rows as it goes. A contact that touches a
// body held by a joint or a link (a car's wheel, which moves with the car), or a deformable body's node, keeps the
// spring law of the force pass.
#include "ZevContactSolve.h"

#include "ZevContactLink.h"
#include "ZevContactPass.h"
#include "ZevFMCTTree.h"
#include "ZevForceLaws.h"
#include "ZevListView.h"
#include "ZevPhscs2RigidBody.h"
#include "ZevPhscs2World.h"
#include "ZevSatisfyPass.h"
#include "ZevSubContactLink.h"
#include "ZevVecInline.h"
#include "ZevXPhObj.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t NoPart = 0xFFFFFFFFu;

// Sweeps over the rows in one solve: until no row changes a velocity by more than SettledPace in a sweep (units a
// second), at least MinSweeps and at most MaxSweeps. The impulses start from those of the step's last solve or of
// the step before, so a scene at rest needs few; a stack that the step changed needs more, its weight passed down
// from box to box. A pace of SettledPace moves a point 2e-6 units in a step of 0.02, which nothing sees; at a tenth
// of it a tower of 20 at rest, whose solves began within 1e-4, spent all 256 sweeps of every solve closing in on it.
// A box a thousand times heavier than the one under it gets a thousandth of the change it needs from each sweep: the
// first steps of such a stack take 2,000 to 4,000 sweeps, and with fewer the heavy box sank past the permitted depth
// and pressed the light one out. Where the masses of a solve differ, it takes MaxSweeps times their ratio, as far as
// the rows solved in all (rows times sweeps) stay within SweepWork and to MostSweeps at most: a solve of few rows
// affords them, and a pile costs no more. Alike masses keep MaxSweeps: with 128 the tower of 20 drifted 0.8 of its
// side in 10 s, with 400 or 1,024 it stands as with 256.
constexpr int MinSweeps = 4;
constexpr int MaxSweeps = 256;
constexpr int MostSweeps = 4096;
constexpr float SweepWork = 65536.0f;
constexpr float SettledPace = 1e-4f;

// The overlap at which a pair rests, as a share of its permitted depth (half its permitted interference): a pair
// that closed to touching would part and meet again from step to step, its contacts made anew each time.
constexpr float RestShare = 0.2f;
// The share of what is left to its rest overlap that a pair closes in a step: it settles into it over a few dozen
// steps, its contacts carrying all but a little of its weight meanwhile, so that their friction holds it on a slope.
constexpr float Settle = 0.02f;

// The iterations of a step in which a solved contact too deep calls for another (a world's default most): a body
// that meets another fast is put back to where they met within them (a box thrown at a thin plate at 1,000 units a
// second needs four, the ball thrown into Stack Objects' crates more).
constexpr int DeepIterations = 6;

// A point that slid faster than this (units a second) at the end of the last step slides against dynamic friction.
constexpr float SlidePace = 0.01f;

// Meeting faster than this (units a second), a pair parts again at the rebound coefficient times its pace; slower,
// it stays together, as a body that comes to rest must.
constexpr float ReboundPace = 1.0f;

// Steps after it last touched a body held by a joint that a free body still moves by the spring law: the contacts
// of a box in a robot's grip come and go from step to step, and a box that changed law with each slipped out of the
// grip more often.
constexpr std::uint32_t HeldSteps = 25;

// A rigid part that the solve moves: how it gives way, and its velocities at the step's end as the impulses so far
// leave them; the pushes' pace and turn likewise.
struct TPart {
    TZevPhscs2RigidBody* body = nullptr;
    float invMass = 0.0f;
    TZevMatrix3 invInertia;
    TZevVector center;
    TZevVector v;
    TZevVector w;
    TZevVector pv;
    TZevVector pw;
    TZevVector force; // what the rows' impulses and pushes sum to, once solved
    TZevVector torque;
    TZevVector push;
    TZevVector twist;
    // The last sweep in which a row changed the part's velocities (or its pushes') by more than SettledPace.
    int moved = 0;
};

// A direction of a row, with what an impulse along it does to each part: the levers' arms (r x d), the turns a unit
// impulse gives (I^-1 (r x d)), and how much it changes the pair's velocity along it.
struct TDirection {
    TZevVector d;
    TZevVector armA;
    TZevVector armB;
    TZevVector turnA;
    TZevVector turnB;
    float give = 0.0f;
};

struct TRow {
    TZevContactLink* link = nullptr;
    int index = 0; // which of the link's rows
    std::uint32_t a = NoPart;
    std::uint32_t b = NoPart;
    TZevVector rA; // levers from the parts' centres
    TZevVector rB;
    TZevVector otherA; // the point's velocity where the solve does not move its part
    TZevVector otherB;
    TDirection n; // part b is pushed along the normal
    TDirection t1; // and held across it along two tangents
    TDirection t2;
    float give12 = 0.0f; // how much an impulse along t1 changes the velocity along t2
    float least = 0.0f;    // the normal velocity (b from a) the step ends with at least
    float friction = 0.0f; // static or dynamic friction
    float jn = 0.0f;
    float jt1 = 0.0f;
    float jt2 = 0.0f;
    float overlap = 0.0f;   // at the step's start
    float rest = 0.0f;      // the overlap it rests at
    float pushPace = -1.0f; // the pace at which an overlap is pushed apart (negative: the row stands apart)
    float jp = 0.0f;
};

thread_local std::vector<TPart> Parts;
thread_local std::vector<TRow> Rows;
thread_local std::vector<TRow> Twins; // rows that another row stands for, which take no impulse
thread_local std::vector<std::uint32_t> RowOrder;
thread_local std::vector<TZevXPhObj*> PlacedBodies;
thread_local std::vector<TZevContactLink*> MovedLinks;

// Each solve in the program has a number of its own (never 0) that marks the parts it has met: a world may be
// stepped by one thread and then another.
std::atomic<std::uint32_t> LastSolve{0};

std::uint32_t NextSolve()
{
    std::uint32_t n = LastSolve.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n == 0)
        n = LastSolve.fetch_add(1, std::memory_order_relaxed) + 1;
    return n;
}

// A part that can move (not missing, not fixed, dynamic).
bool Movable(const TZevPhscs2Obj* part)
{
    return part != nullptr && part->Fixed == 0 && part->Flags != 0;
}

// A rigid body that its own mass moves (not fixed, held by no joint or link), with a mass it can integrate.
TZevPhscs2RigidBody* FreeRigidBody(const TZevPhscs2Obj* part)
{
    if (!ZevMassLimited(part))
        return nullptr;
    TZevPhscs2RigidBody* body = dynamic_cast<TZevPhscs2RigidBody*>(const_cast<TZevPhscs2Obj*>(part));
    if (body == nullptr || !(ZevStepOverMass(1.0f, body->Mass) > 0.0f))
        return nullptr;
    return body;
}

// The rigid body that the solve moves for a part in this step.
TZevPhscs2RigidBody* SolvedBody(const TZevPhscs2Obj* part)
{
    if (part == nullptr || part->Solved == 0)
        return nullptr;
    return static_cast<TZevPhscs2RigidBody*>(const_cast<TZevPhscs2Obj*>(part));
}

// A part that nothing pushes (missing, fixed, or moved by its owner alone) or one that the solve moves.
bool StandsOrSolved(const TZevPhscs2Obj* part)
{
    return !Movable(part) || SolvedBody(part) != nullptr;
}

std::uint32_t SlotOf(std::uint32_t solve, TZevPhscs2Obj* part)
{
    if (part == nullptr)
        return NoPart;
    if (part->SolveRound == solve)
        return part->SolveSlot;
    part->SolveRound = solve;
    part->SolveSlot = NoPart;
    TZevPhscs2RigidBody* body = SolvedBody(part);
    if (body == nullptr)
        return NoPart;
    TPart p;
    p.body = body;
    p.invMass = ZevStepOverMass(1.0f, body->Mass);
    body->InverseInertia(p.invInertia);
    p.center = body->GetPosition();
    p.v = body->Velocity;
    p.w = body->AngularVelocity;
    part->SolveSlot = static_cast<std::uint32_t>(Parts.size());
    Parts.push_back(p);
    return part->SolveSlot;
}

TDirection Direction(const TRow& row, const TZevVector& d)
{
    TDirection k;
    k.d = d;
    if (row.a != NoPart) {
        const TPart& p = Parts[row.a];
        k.armA = Cross(row.rA, d);
        k.turnA = Apply(p.invInertia, k.armA);
        k.give += p.invMass + Dot(k.armA, k.turnA);
    }
    if (row.b != NoPart) {
        const TPart& p = Parts[row.b];
        k.armB = Cross(row.rB, d);
        k.turnB = Apply(p.invInertia, k.armB);
        k.give += p.invMass + Dot(k.armB, k.turnB);
    }
    return k;
}

// The velocity of b's point from a's along the direction, as the impulses so far leave the parts.
inline float Along(const TRow& row, const TDirection& k)
{
    float u;
    if (row.b != NoPart) {
        const TPart& p = Parts[row.b];
        u = Dot(p.v, k.d) + Dot(p.w, k.armB);
    } else {
        u = Dot(row.otherB, k.d);
    }
    if (row.a != NoPart) {
        const TPart& p = Parts[row.a];
        u -= Dot(p.v, k.d) + Dot(p.w, k.armA);
    } else {
        u -= Dot(row.otherA, k.d);
    }
    return u;
}

// An impulse L along the direction on part b at its point, -L on part a at its point: on the velocities V and W
// of the parts (their own, or their pushes' pace and turn).
template <TZevVector TPart::*V = &TPart::v, TZevVector TPart::*W = &TPart::w>
inline void Impulse(const TRow& row, const TDirection& k, float L)
{
    if (row.b != NoPart) {
        TPart& p = Parts[row.b];
        p.*V = Plus(p.*V, Times(k.d, L * p.invMass));
        p.*W = Plus(p.*W, Times(k.turnB, L));
    }
    if (row.a != NoPart) {
        TPart& p = Parts[row.a];
        p.*V = Minus(p.*V, Times(k.d, L * p.invMass));
        p.*W = Minus(p.*W, Times(k.turnA, L));
    }
}

// The same for the pushes, along the normal.
inline float PushAlong(const TRow& row)
{
    const TDirection& k = row.n;
    float u = 0.0f;
    if (row.b != NoPart)
        u = Dot(Parts[row.b].pv, k.d) + Dot(Parts[row.b].pw, k.armB);
    if (row.a != NoPart)
        u -= Dot(Parts[row.a].pv, k.d) + Dot(Parts[row.a].pw, k.armA);
    return u;
}

inline void PushApart(const TRow& row, float L)
{
    Impulse<&TPart::pv, &TPart::pw>(row, row.n, L);
}

// Whether a row may be away from its law in this sweep: in the first sweep every row is; later one of whose parts
// a row changed in the sweep before or in this one. A row whose parts nothing moved since it was last solved would
// change nothing, and most rows of a scene at rest are such: skipped, the sweeps cost what moves.
inline bool Disturbed(const TRow& row, int sweep)
{
    return sweep == 0 || (row.a != NoPart && Parts[row.a].moved >= sweep - 1) ||
           (row.b != NoPart && Parts[row.b].moved >= sweep - 1);
}

// Notes a row's change of its parts' velocities in the sweep; how much that was.
inline float Changed(const TRow& row, float change, int sweep)
{
    if (change > SettledPace) {
        if (row.a != NoPart)
            Parts[row.a].moved = sweep;
        if (row.b != NoPart)
            Parts[row.b].moved = sweep;
    }
    return change;
}

void StartSweeps()
{
    for (TPart& p : Parts)
        p.moved = -1;
}

// The sweeps a solve of the parts and rows takes at most: MaxSweeps for masses alike, more for masses that differ.
int SweepsFor(std::size_t rows)
{
    float least = INFINITY;
    float most = 0.0f;
    for (const TPart& p : Parts) {
        least = std::min(least, p.invMass);
        most = std::max(most, p.invMass);
    }
    const float ratio = least > 0.0f ? most / least : 1.0f;
    const float sweeps = std::min({MaxSweeps * ratio, SweepWork / static_cast<float>(std::max<std::size_t>(rows, 1)),
                                   static_cast<float>(MostSweeps)});
    return sweeps > MaxSweeps ? static_cast<int>(sweeps) : MaxSweeps;
}

// The pushes, which move the parts and leave their velocities: each overlapping row parts at its pace at least, and the
// other overlapping rows keep the pushes from pressing the parts into each other. The same sweeps as the impulses'.
void SolvePushes()
{
    bool any = false;
    for (const TRow& row : Rows)
        any = any || row.pushPace > 0.0f;
    if (!any)
        return;
    StartSweeps();
    for (int sweep = 0; sweep < MaxSweeps; ++sweep) {
        float change = 0.0f;
        for (TRow& row : Rows) {
            if (row.pushPace < 0.0f || !Disturbed(row, sweep))
                continue;
            const float j = std::max(row.jp + (row.pushPace - PushAlong(row)) / row.n.give, 0.0f);
            if (j != row.jp && std::isfinite(j)) {
                change = std::max(change, Changed(row, std::fabs(j - row.jp) * row.n.give, sweep));
                PushApart(row, j - row.jp);
                row.jp = j;
            }
        }
        if (sweep + 1 >= MinSweeps && !(change > SettledPace))
            break;
    }
}

// The velocity over the step of a point of a part that the solve does not move: how far the record's point went.
TZevVector RecordVelocity(const TZevFMCTree_CFaceData* record, const TZevVector& now, float invH)
{
    return Times(Minus(now, GetFacePointPrev(*record)), invH);
}

// The rows of a link that holds: f(index, normal, depth) for each.
template <class F> void ForEachRow(const TZevContactLink* link, F f)
{
    if (!link->HasSubContacts()) {
        f(0, link->RecordA->normal, link->Depth);
        return;
    }
    // A sub-contact measures the other edge's point under the face beside its own edge: the first pushes part b
    // out of a's face, the second part a out of b's.
    if (const TZevSubContactLink* sub = link->SubContacts[0])
        f(0, link->RecordA->normal, sub->Depth);
    if (const TZevSubContactLink* sub = link->SubContacts[1])
        f(1, Neg(link->RecordB->normal), sub->Depth);
}

bool Holds(const TZevContactLink* link)
{
    return link->Active != 0 && link->Keep != 0 && link->RecordA != nullptr && link->RecordB != nullptr;
}

// One row's impulses brought to what its law asks given the others; how much that changed a velocity.
float SolveRow(TRow& row)
{
    float change = 0.0f;
    // Along the normal.
    const float j = std::max(row.jn + (row.least - Along(row, row.n)) / row.n.give, 0.0f);
    if (j != row.jn && std::isfinite(j)) {
        change = std::fabs(j - row.jn) * row.n.give;
        Impulse(row, row.n, j - row.jn);
        row.jn = j;
    }
    // Across it: the impulse against the slip that stops it, held within the friction cone.
    const float u1 = Along(row, row.t1);
    const float u2 = Along(row, row.t2);
    const float speed = std::sqrt(u1 * u1 + u2 * u2);
    float f1 = row.jt1;
    float f2 = row.jt2;
    if (speed > 1e-9f) {
        const float c = u1 / speed;
        const float s = u2 / speed;
        const float give = c * c * row.t1.give + s * s * row.t2.give + 2.0f * c * s * row.give12;
        if (give > 0.0f) {
            f1 -= c * speed / give;
            f2 -= s * speed / give;
        }
    }
    const float held = std::sqrt(f1 * f1 + f2 * f2);
    const float most = row.friction * row.jn;
    if (held > most) {
        const float scale = held > 0.0f ? most / held : 0.0f;
        f1 *= scale;
        f2 *= scale;
    }
    if (!std::isfinite(f1) || !std::isfinite(f2))
        return change;
    if (f1 != row.jt1) {
        change = std::max(change, std::fabs(f1 - row.jt1) * row.t1.give);
        Impulse(row, row.t1, f1 - row.jt1);
        row.jt1 = f1;
    }
    if (f2 != row.jt2) {
        change = std::max(change, std::fabs(f2 - row.jt2) * row.t2.give);
        Impulse(row, row.t2, f2 - row.jt2);
        row.jt2 = f2;
    }
    return change;
}

// Two unit tangents across the normal, fixed by the normal alone.
void Tangents(const TZevVector& n, TZevVector& t1, TZevVector& t2)
{
    const TZevVector pick = std::fabs(n.x) < 0.57f ? TZevVector(1.0f, 0.0f, 0.0f) : TZevVector(0.0f, 1.0f, 0.0f);
    t1 = UnitOrZero(Cross(n, pick));
    t2 = Cross(n, t1);
}

// How far the body of a record's face reaches along a direction: the breadth of its box that way (the box spans
// the step's motion, so it reaches no less than the body). Infinite where the tree is no mesh tree.
float Reach(const TZevFMCTree_CFaceData* record, const TZevVector& d)
{
    const TZevCTree* tree = record->tree;
    if (tree == nullptr || !tree->IsMeshTree())
        return INFINITY;
    const TZevPooledBBoxTree* root = static_cast<const TZevFMCTTree*>(tree)->primitiveRoot;
    if (root == nullptr)
        return INFINITY;
    const TZevVector size = Minus(root->box.Max, root->box.Min);
    return std::fabs(d.x) * size.x + std::fabs(d.y) * size.y + std::fabs(d.z) * size.z;
}

// The rows whose point lay beyond the far side of the face's body when the step began go (ZevContactFarSide).
void LeaveOutFarSides(TZevPhscs2World* world)
{
    const auto farSide = [&](const TRow& row) {
        TZevContactLink* link = row.link;
        link->FarSideRound = 0;
        if (link->HasSubContacts())
            return false;
        // How far behind the face the point lay when the step began: its depth less its motion along the normal
        // since (the step's placings, pushes and knocks all counted).
        const TZevVector moved = Minus(Minus(link->PointB, link->PrevPointB), Minus(link->PointA, link->PrevPointA));
        const float before = Dot(moved, row.n.d) - link->Depth;
        if (!(before > Reach(link->RecordA, row.n.d)))
            return false;
        link->FarSideRound = world->stepRound;
        return true;
    };
    Rows.erase(std::remove_if(Rows.begin(), Rows.end(), farSide), Rows.end());
}

void BuildRows(TZevPhscs2World* world, const std::vector<TZevContactLink*>& links, std::uint32_t solve, float h)
{
    const float invH = 1.0f / h;
    const float rebound = world->CollisionReboundCoeff;
    for (TZevContactLink* link : links) {
        // Every part of a link takes part, those of links that no longer hold too: a part whose contacts all went
        // has their force taken away.
        const std::uint32_t a = SlotOf(solve, link->PartA());
        const std::uint32_t b = SlotOf(solve, link->PartB());
        if (!Holds(link) || !ZevContactSolved(link) || ZevEdgeContactStandsAside(link))
            continue;
        ForEachRow(link, [&](int index, const TZevVector& n, float depth) {
            TRow row;
            row.link = link;
            row.index = index;
            row.a = a;
            row.b = b;
            if (a != NoPart)
                row.rA = Minus(link->PointA, Parts[a].center);
            else
                row.otherA = RecordVelocity(link->RecordA, link->PointA, invH);
            if (b != NoPart)
                row.rB = Minus(link->PointB, Parts[b].center);
            else
                row.otherB = RecordVelocity(link->RecordB, link->PointB, invH);
            row.n = Direction(row, n);
            if (!(row.n.give > 0.0f) || !std::isfinite(row.n.give))
                return;
            TZevVector t1, t2;
            Tangents(n, t1, t2);
            row.t1 = Direction(row, t1);
            row.t2 = Direction(row, t2);
            row.give12 = Dot(row.t1.armA, row.t2.turnA) + Dot(row.t1.armB, row.t2.turnB);
            const float u0 = Along(row, row.n);
            // How far the row overlapped when the step began (the step's motion so far taken back; negative where it
            // stood apart), and how far it may overlap by the step's end.
            const float overlap = -(depth - h * u0);
            const float rest = RestShare * 0.5f * ZevContactPermit(world, link);
            if (overlap < rest) {
                const float target = std::max(overlap, 0.0f) + Settle * (rest - std::max(overlap, 0.0f));
                row.least = (overlap - target) * invH;
            }
            row.overlap = overlap;
            row.rest = rest;
            // A pair that met in this step, coming fast, parts again.
            if (link->NewNode != nullptr && link->BounceRound != world->stepRound) {
                link->BounceRound = world->stepRound;
                link->BounceSpeed = u0 < -ReboundPace ? -rebound * u0 : 0.0f;
            }
            if (link->BounceRound == world->stepRound && link->BounceSpeed > 0.0f)
                row.least = std::max(row.least, link->BounceSpeed);
            row.friction = link->Sliding != 0 ? std::min(link->DynamicFriction, link->StaticFriction)
                                              : link->StaticFriction;
            // The impulses start from the last ones.
            row.jn = std::max(link->RowNormal[index], 0.0f);
            row.jt1 = Dot(link->RowFriction[index], t1);
            row.jt2 = Dot(link->RowFriction[index], t2);
            const float held = std::sqrt(row.jt1 * row.jt1 + row.jt2 * row.jt2);
            const float most = row.friction * row.jn;
            if (held > most) {
                const float scale = held > 0.0f ? most / held : 0.0f;
                row.jt1 *= scale;
                row.jt2 *= scale;
            }
            Rows.push_back(row);
        });
    }
    LeaveOutFarSides(world);
}

// Two rows closer than this across their normal (units) hold the same point.
constexpr float TwinReach = 1e-4f;

// The row of `a` pushes the pair as `b` does: along the same line through the same point (to within TwinReach).
bool Twin(const TRow& a, const TRow& b)
{
    const bool same = a.a == b.a;
    if (Dot(a.n.d, same ? b.n.d : Neg(b.n.d)) < 0.9999f)
        return false;
    // The levers on the pair's first part, which the solve moves (a part it does not move has the last slot).
    const std::uint32_t part = std::min(a.a, a.b);
    const TZevVector ra = a.a == part ? a.rA : a.rB;
    const TZevVector rb = b.a == part ? b.rA : b.rB;
    TZevVector d = Minus(ra, rb);
    d = Minus(d, Times(a.n.d, Dot(d, a.n.d)));
    return Dot(d, d) <= TwinReach * TwinReach;
}

// The rows of a point that several records see become one, the first in the links' order, which takes their
// impulses to start from; the others go to Twins. Each of those records would otherwise take a share of the same
// impulse, the sweeps spending their work passing it among them (a stack of boxes flush with each other has three
// rows at each corner).
void MergeTwins()
{
    Twins.clear();
    const auto pair = [](const TRow& row) { return std::make_pair(std::min(row.a, row.b), std::max(row.a, row.b)); };
    std::vector<std::uint32_t>& order = RowOrder;
    order.resize(Rows.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return pair(Rows[x]) < pair(Rows[y]); });
    bool any = false;
    for (std::size_t first = 0, end = 0; first < order.size(); first = end) {
        end = first;
        while (end < order.size() && pair(Rows[order[end]]) == pair(Rows[order[first]]))
            ++end;
        for (std::size_t i = first; i < end; ++i) {
            TRow& row = Rows[order[i]];
            if (row.link == nullptr)
                continue;
            for (std::size_t k = i + 1; k < end; ++k) {
                TRow& twin = Rows[order[k]];
                if (twin.link == nullptr || !Twin(row, twin))
                    continue;
                // The same impulse on the pair, whichever part the twin pushes.
                const TZevVector held = Plus(Times(twin.t1.d, twin.jt1), Times(twin.t2.d, twin.jt2));
                const TZevVector onB = twin.a == row.a ? held : Neg(held);
                row.jn += twin.jn;
                row.jt1 += Dot(onB, row.t1.d);
                row.jt2 += Dot(onB, row.t2.d);
                twin.jn = twin.jt1 = twin.jt2 = 0.0f;
                Twins.push_back(twin);
                twin.link = nullptr;
                any = true;
            }
        }
    }
    if (any)
        Rows.erase(std::remove_if(Rows.begin(), Rows.end(), [](const TRow& row) { return row.link == nullptr; }),
                   Rows.end());
}

// The parts start from the impulses the rows start from: the velocities they were placed with carry the
// contacts' force they were placed with, which is taken back first.
void StartParts(float h)
{
    for (TPart& p : Parts) {
        p.v = Minus(p.v, Times(p.body->ContactForce, h * p.invMass));
        p.w = Minus(p.w, Apply(p.invInertia, Times(p.body->ContactTorque, h)));
    }
    for (const TRow& row : Rows) {
        Impulse(row, row.n, row.jn);
        Impulse(row, row.t1, row.jt1);
        Impulse(row, row.t2, row.jt2);
    }
}

inline bool SameBits(const TZevVector& a, const TZevVector& b)
{
    return std::memcmp(&a, &b, sizeof(TZevVector)) == 0;
}

bool PlacedBy(const TZevFMCTree_CFaceData* record, std::uint32_t place)
{
    return record != nullptr && record->tree != nullptr &&
           static_cast<const TZevXPhObj*>(record->tree)->SolvePlacedRound == place;
}

// Every body that the part places, and every body below it, placed again in the body list's order.
void PlaceAgain(TZevPhscs2World* world, std::uint32_t solve, float h)
{
    bool any = false;
    for (const TPart& p : Parts) {
        if (p.body->SolveRound != solve)
            continue;
        std::vector<TZevXPhObj*>& placed = PlacedBodies;
        placed.clear();
        ZevBodiesPlacedBy(p.body, placed);
        for (TZevXPhObj* body : placed)
            body->SolvePlacedRound = solve;
        any = any || !placed.empty();
    }
    if (!any)
        return;
    for (TZevXPhObj* body : ZevItems<TZevXPhObj>(world->BodyList))
        if (body->SolvePlacedRound == solve)
            ZevPlaceBodyAgain(world, body, h);
}

} // namespace

void ZevChooseSolvedParts(TZevPhscs2World* world)
{
    const std::uint32_t round = world->stepRound;
    for (TZevXPhObj* body : ZevItems<TZevXPhObj>(world->BodyList)) {
        for (TZevPhscs2Obj* part : ZevItems<TZevPhscs2Obj>(body->StateObjects)) {
            const bool free = FreeRigidBody(part) != nullptr;
            for (const TZevContactLink* link : ZevItems<TZevContactLink>(part->ContactLinks)) {
                const TZevPhscs2Obj* other = link->PartA() == part ? link->PartB() : link->PartA();
                if (free && Movable(other) && FreeRigidBody(other) == nullptr) {
                    part->HeldRound = round;
                    break;
                }
            }
            const bool held = part->HeldRound != 0 && round - part->HeldRound < HeldSteps;
            part->Solved = free && !held ? 1 : 0;
        }
    }
}

bool ZevContactSolvesPart(const TZevPhscs2Obj* part)
{
    return SolvedBody(part) != nullptr;
}

bool ZevContactSolved(const TZevContactLink* link)
{
    const TZevPhscs2Obj* a = link->PartA();
    const TZevPhscs2Obj* b = link->PartB();
    return (SolvedBody(a) != nullptr && StandsOrSolved(b)) || (SolvedBody(b) != nullptr && StandsOrSolved(a));
}

bool ZevContactFarSide(const TZevPhscs2World* world, const TZevContactLink* link)
{
    return link->FarSideRound == world->stepRound && link->FarSideRound != 0 && ZevContactSolved(link);
}

bool ZevContactSolve(TZevPhscs2World* world, float h, int r)
{
    const std::vector<TZevContactLink*>& links = ZevContactLinkArray(world);
    const float invH = 1.0f / h;
    const std::uint32_t solve = NextSolve();
    Parts.clear();
    Rows.clear();
    BuildRows(world, links, solve, h);
    MergeTwins();
    StartParts(h);
    // The sweeps go forwards and backwards in turn: a row's change reaches the rows on either side of it in one.
    StartSweeps();
    const int sweeps = SweepsFor(Rows.size());
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        float change = 0.0f;
        auto solve = [&](TRow& row) {
            if (Disturbed(row, sweep))
                change = std::max(change, Changed(row, SolveRow(row), sweep));
        };
        if (sweep % 2 == 0)
            std::for_each(Rows.begin(), Rows.end(), solve);
        else
            std::for_each(Rows.rbegin(), Rows.rend(), solve);
        if (sweep + 1 >= MinSweeps && !(change > SettledPace))
            break;
    }
    // What overlaps beyond the rest overlap is pushed apart at the pace of the contact's spring and damper on the
    // pair's mass, at most all of it in a step. A row that overlaps less keeps the pushes from pressing its pair
    // together.
    for (TRow& row : Rows) {
        if (!(row.overlap >= 0.0f))
            continue;
        const float excess = std::max(row.overlap - row.rest, 0.0f);
        const TZevContactLink* link = row.link;
        const float give = row.n.give;
        const float pace = h * link->Spring * excess * give / (1.0f + h * link->Damper * give);
        row.pushPace = std::min(excess * invH, pace);
    }
    SolvePushes();
    Rows.insert(Rows.end(), Twins.begin(), Twins.end());
    for (const TRow& row : Rows) {
        TZevContactLink* link = row.link;
        const TZevVector held = Plus(Times(row.t1.d, row.jt1), Times(row.t2.d, row.jt2));
        link->RowNormal[row.index] = row.jn;
        link->RowFriction[row.index] = held;
        if (row.index == 0)
            link->SlidingNow = 0;
        const float s1 = Along(row, row.t1);
        const float s2 = Along(row, row.t2);
        if (s1 * s1 + s2 * s2 > SlidePace * SlidePace)
            link->SlidingNow = 1;
        // The impulses over the step as forces, and the pushes.
        const TZevVector P = Times(Plus(Times(row.n.d, row.jn), held), invH);
        const TZevVector Q = Times(row.n.d, row.jp * invH);
        auto add = [](std::uint32_t slot, const TZevVector& r, const TZevVector& force, const TZevVector& push) {
            if (slot == NoPart)
                return;
            TPart& p = Parts[slot];
            p.force = Plus(p.force, force);
            p.torque = Plus(p.torque, Cross(r, force));
            p.push = Plus(p.push, push);
            p.twist = Plus(p.twist, Cross(r, push));
        };
        add(row.b, row.rB, P, Q);
        add(row.a, row.rA, Neg(P), Neg(Q));
    }
    // A part whose contacts' force is what it was placed with stays where it is; the others are placed again.
    // SolveRound marks the parts to place.
    const std::uint32_t place = NextSolve();
    for (TPart& p : Parts) {
        TZevPhscs2RigidBody* body = p.body;
        if (SameBits(p.force, body->ContactForce) && SameBits(p.torque, body->ContactTorque) &&
            SameBits(p.push, body->ContactPush) && SameBits(p.twist, body->ContactTwist))
            continue;
        body->ContactForce = p.force;
        body->ContactTorque = p.torque;
        body->ContactPush = p.push;
        body->ContactTwist = p.twist;
        body->SolveRound = place;
    }
    PlaceAgain(world, place, h);
    // The links of the bodies placed again are re-tested where they now stand.
    std::vector<TZevContactLink*>& moved = MovedLinks;
    moved.clear();
    for (TZevContactLink* link : links)
        if (PlacedBy(link->RecordA, place) || PlacedBy(link->RecordB, place))
            moved.push_back(link);
    ZevRetestContactLinks(world, moved.data(), moved.size());
    bool deep = false;
    // A solved contact too deep asks for another iteration only in the step's first few, where the bodies met:
    // later the pushes part it over the next steps at its spring's pace, which more iterations of this step do not
    // hasten, and a heap of boxes landing on each other kept every iteration of every step busy.
    for (const TZevContactLink* link : links)
        deep = deep || ((r < DeepIterations || !ZevContactSolved(link)) && ZevContactTooDeep(world, link));
    return deep;
}

void ZevEndContacts(TZevPhscs2World* world, float h)
{
    const float invH = 1.0f / h;
    for (TZevContactLink* link : ZevContactLinkArray(world)) {
        if (!ZevContactSolved(link))
            continue;
        if (!Holds(link)) {
            link->Active = 0;
            link->RetestNeeded = 1;
            link->Force = TZevVector();
            link->RowNormal[0] = link->RowNormal[1] = 0.0f;
            link->RowFriction[0] = link->RowFriction[1] = TZevVector();
            continue;
        }
        link->Keep = 0;
        link->Sliding = link->SlidingNow;
        TZevVector P; // on part b, over the step
        ForEachRow(link, [&](int index, const TZevVector& n, float) {
            P = Plus(P, Plus(Times(n, link->RowNormal[index]), link->RowFriction[index]));
        });
        link->Force = Neg(Times(P, invH));
    }
}
