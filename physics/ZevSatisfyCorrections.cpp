#include "ZevSatisfyPassInternal.h"

#include "ZevBodyPair.h"
#include "ZevContactSolve.h"
#include "ZevForceLaws.h"
#include "ZevListView.h"
#include "ZevVecInline.h"
#include "ZevXPhObj.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zev_satisfy {

// Corrections.

void AddCorrection(TZevPhscs2Obj* part, const TZevVector& force, const TZevVector& point, ECorrectionKind kind, float h)
{
    if (kind == ECorrectionKind::Step)
        part->AddStepForceAt(force, point, h);
    else if (kind == ECorrectionKind::Push)
        part->AddStepPushAt(force, point, h);
    else
        part->AddDelayedForceAt(force, point, h);
}

namespace {

// The rigid part that alone places the body when stepped, for a body below no other body (whose placing would
// move it too).
TZevPhscs2RigidBody* PlacingPart(TZevXPhObj* body)
{
    for (const TZevCTree* p = body->ParentTree(); p != nullptr; p = p->ParentTree())
        if (p->IsMeshTree())
            return nullptr;
    return body->PlacingRigidPart();
}

// The island's version of the world's AddActiveBodyTree: the body and every body below it, in pre-order.
void AddStepTree(TIsland& I, TZevXPhObj* body)
{
    TZevLineVector<TZevXPhObj*>& stack = I.walk;
    stack.clear();
    stack.push_back(body);
    while (!stack.empty()) {
        TZevXPhObj* b = stack.back();
        stack.pop_back();
        AddStepBody(I, b);
        const std::size_t at = stack.size();
        for (TZevCTree* child = b->FirstChildTree(); child != nullptr; child = child->NextSiblingTree())
            if (child->IsMeshTree())
                stack.push_back(static_cast<TZevXPhObj*>(child));
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
    }
}

// During a pass bodies only join the woken and the users of a part stay as they are: once a part's users have
// been woken in the pass, waking them again would find them all woken. A body that was active at the pass's start
// is stepped as it is, without the bodies below it, as the world's list would take it.
void WakeUsers(TPass& P, TIsland& I, TZevPhscs2Obj* part)
{
    if (!P.Movable(part)) {
        if (TFixedRef* ref = I.FindFixed(part))
            ref->woken = true;
        return;
    }
    if (part->WokenRound == P.number)
        return;
    part->WokenRound = P.number;
    for (TZevXPhObj* body : ZevItems<TZevXPhObj>(part->Users)) {
        if (P.world->IsActiveBody(body))
            AddStepBody(I, body);
        else
            AddStepTree(I, body);
    }
}

inline void AddForce(TPass& P, TIsland& I, TZevPhscs2Obj* part, const TZevVector& force, const TZevVector& point,
                     ECorrectionKind kind)
{
    if (IsZero(force))
        return;
    if (!P.Movable(part)) {
        I.fixedForces.push_back({part, force, point, kind});
        return;
    }
    if (TZevPhscs2RigidBody* body = P.slotRigid[part->SatisfySlot])
        part = body;
    AddCorrection(part, force, point, kind, P.h);
}

// The kind of a listed link's correction, and of its rebound.
bool SolvedContact(const TZevPhscs2Link* link, bool contact)
{
    return contact && ZevContactSolved(static_cast<const TZevContactLink*>(link));
}

// `contact`: the link is a contact link.
void WithdrawCorrection(TPass& P, TIsland& I, TZevPhscs2Link* link, TZevPhscs2Obj* a, TZevPhscs2Obj* b, bool contact)
{
    const ECorrectionKind kind = SolvedContact(link, contact) ? ECorrectionKind::Push : ECorrectionKind::Step;
    if (a != nullptr) {
        AddForce(P, I, a, Neg(link->Correction), link->CorrectionPointA, kind);
        WakeUsers(P, I, a);
    }
    if (b != nullptr) {
        AddForce(P, I, b, link->Correction, link->CorrectionPointB, kind);
        WakeUsers(P, I, b);
    }
    link->CorrectionSum = Minus(link->CorrectionSum, link->Correction);
    link->Correction = TZevVector();
}

void StoreCorrection(TZevPhscs2Link* link, const TZevVector& c, bool addToSum)
{
    link->Correction = c;
    link->CorrectionPointA = link->PointA;
    link->CorrectionPointB = link->PointB;
    if (addToSum)
        link->CorrectionSum = Plus(link->CorrectionSum, c);
}

void AddMark(TPass& P, TIsland& I, TZevPhscs2Obj* part)
{
    if (part == nullptr)
        return;
    if (P.Movable(part)) {
        part->Mark += 1;
    } else if (TFixedRef* ref = I.FindFixed(part)) {
        ref->mark += 1;
    }
}

} // namespace

void AddStepBody(TIsland& I, TZevXPhObj* body)
{
    if (I.stepSet.Insert(body)) {
        I.stepBodies.push_back(body);
        I.stepInputs.emplace_back();
        I.stepInputs.back().part = PlacingPart(body);
    }
}

// `woken` is the link's flag of the island (null for a rigid link, whose parts are woken every time). A contact
// that the contact solve moves is pushed out and takes no rebound: the solve says how fast it parts.
void ApplyCorrection(TPass& P, TIsland& I, TZevPhscs2Link* link, TZevPhscs2Obj* a, TZevPhscs2Obj* b, float k,
                     std::uint8_t* woken)
{
    const bool wake = woken == nullptr || *woken == 0;
    const bool solved = SolvedContact(link, woken != nullptr);
    const ECorrectionKind kind = solved ? ECorrectionKind::Push : ECorrectionKind::Step;
    if (solved)
        k = 0.0f;
    if (woken != nullptr)
        *woken = 1;
    // A zero correction adds four zero forces (a finite rebound keeps them zero): only the waking is left.
    if (IsZero(link->Correction) && std::isfinite(k)) {
        if (wake && a != nullptr)
            WakeUsers(P, I, a);
        if (wake && b != nullptr)
            WakeUsers(P, I, b);
        return;
    }
    if (a != nullptr) {
        AddForce(P, I, a, link->Correction, link->CorrectionPointA, kind);
        AddForce(P, I, a, Times(link->Correction, k), link->CorrectionPointA, ECorrectionKind::Delayed);
        if (wake)
            WakeUsers(P, I, a);
    }
    if (b != nullptr) {
        AddForce(P, I, b, Neg(link->Correction), link->CorrectionPointB, kind);
        AddForce(P, I, b, Neg(Times(link->Correction, k)), link->CorrectionPointB, ECorrectionKind::Delayed);
        if (wake)
            WakeUsers(P, I, b);
    }
}

void ClearCorrection(TZevPhscs2Link* link)
{
    link->Correction = TZevVector();
    link->CorrectionPointA = TZevVector();
    link->CorrectionPointB = TZevVector();
}

// Mode 1 applies a correction only between parts that took corrections this iteration; a fixed part counts those
// of the island.
int MarkOf(TPass& P, TIsland& I, TZevPhscs2Obj* part)
{
    if (part == nullptr || part->Flags == 0)
        return 0;
    if (P.Movable(part))
        return part->Mark;
    const TFixedRef* ref = I.FindFixed(part);
    return ref != nullptr ? ref->mark : 0;
}

float RestStiffness(TZevPhscs2World* world, float p)
{
    const float g = world->Gravity();
    if (!(p > 0.0f) || !(g > 0.0f) || !std::isfinite(p) || !std::isfinite(g))
        return 0.0f;
    const float k = 0.5f * g / p;
    return std::isfinite(k) ? k : 0.0f;
}

namespace {

// Takes a corrective term F of a mode and returns its square for the residual. Stored, the line search keeps F
// scaled by |F| f; the marked mode keeps `scaled` and marks both parts; the shared mode keeps `scaled` out of the
// sum and counts it in the pair's share.
float TakeTerm(TPass& P, TIsland& I, TZevPhscs2Link* link, EZevSatisfyMode mode, float f, bool store,
               const TZevVector& F, const TZevVector& scaled, TZevPhscs2Obj* partA, TZevPhscs2Obj* partB)
{
    const float sq = Dot(F, F);
    if (!store)
        return sq;
    if (mode == EZevSatisfyMode::LineSearch) {
        StoreCorrection(link, Times(Times(F, std::sqrt(sq)), f), true);
    } else if (mode == EZevSatisfyMode::MarkScaled) {
        StoreCorrection(link, scaled, true);
        AddMark(P, I, partA);
        AddMark(P, I, partB);
    } else {
        StoreCorrection(link, scaled, false);
        if (link->Pair != nullptr)
            link->Pair->AddShare(1.0f);
    }
    return sq;
}

// A lower bound of the part's inverse mass at any point along any direction: 1/m (0 where ZevInverseMassAt
// answers 0).
float InverseMassLower(const TPass& P, const TZevPhscs2Obj* part)
{
    return P.Movable(part) ? P.slotReach[part->SatisfySlot].inverseMass : 0.0f;
}

// A pair whose contact springs, pressed to the permitted interference, carry half its weight or more rests on them
// near the too-deep line, and the pass only catches it crossing the line. Corrected to halfway below the line, as a
// pair that the corrections carry is, it left the pass faster than it came in, which the springs barely damp: a box
// of mass 1 under the demo's parameters hopped for ever, one of mass 2 rocked from corner to corner. Such a pair is
// corrected back to about where the step found it (RestingTarget). A pair that the corrections carry keeps the
// deeper target, since they lift its weight anew every step. The weight is the pair's effective mass's, on at most
// four of its contacts (a body rests on its corners: a pair of boxes lists each corner twice and their edges too,
// and counting them all would take the towers of the physics-only parameters, which the corrections carry, for pairs
// resting on their springs).
bool RestsOnSprings(const TPass& P, const TZevContactLink* link)
{
    if (!(P.restStiffness > 0.0f))
        return false;
    const float n = link->Pair != nullptr ? std::clamp(link->Pair->ContactCount, 1.0f, 4.0f) : 1.0f;
    const float give = InverseMassLower(P, link->SatisfyPartA) + InverseMassLower(P, link->SatisfyPartB);
    const float permit = ZevContactPermit(P.world, link);
    const float k = permit == P.world->InterferencePermitDistance ? P.restStiffness : RestStiffness(P.world, permit);
    return link->Spring * n * give >= k;
}

// The depth a link of a pair resting on its springs is corrected back to, for a too-deep line `line`: as deep as it
// was before the step, so that the correction takes away the approach of the step and leaves no motion outwards,
// held between halfway below the line and just under it. A fixed target just under the line threw a corner that
// crept over the line out at the whole gap over the step (a quarter of a unit a second in the demo's parameters),
// and kept the lower box of a stack that bore its load off-centre rocking on that corner. A link that came from
// outside, or an edge contact, is corrected to 0.9 of the line.
float RestingTarget(const TPass& P, const TZevContactLink* link, float line)
{
    const float before = P.depthBefore[link->PassIndex];
    if (!(before >= 0.0f))
        return 0.9f * line;
    return std::clamp(before, 0.5f * line, 0.98f * line);
}

// The dead band of a contact link's correction in the shared and the marked modes.
float CorrectionBand(const TPass& P, const TZevContactLink* link, float line)
{
    return RestsOnSprings(P, link) ? RestingTarget(P, link, line) : 0.5f * line;
}

} // namespace

// The corrective terms of a mode: every listed item gets its correction (when its force law answers yes); the
// residual (the sum of the squared terms) is returned, which only the line search reads.
double CorrectiveTerms(TPass& P, TIsland& I, EZevSatisfyMode mode, float f, bool store)
{
    TZevPhscs2World* world = P.world;
    const float invH = 1.0f / P.h;
    double residual = 0.0;
    // The terms are taken in list order (the residual's sum, the marks and the share counts of the pairs); the
    // force law of a link reads none of them.
    const TZevLineVector<std::uint8_t>& deepFlags = I.deep;
    const std::vector<std::uint32_t>& local = P.linkLocal;
    for (TZevContactLink* link : I.contactList) {
        if (deepFlags[local[link->PassIndex]] == 0)
            continue;
        const float half = ZevContactPermit(world, link) * 0.5f;
        TZevVector F;
        bool holds;
        if (ZevContactSolved(link)) {
            // Pushed out along the normal by its spring alone: its friction and damping are the solve's.
            const float band = mode == EZevSatisfyMode::LineSearch ? half * 0.75f : half * 0.5f;
            const float scale = mode == EZevSatisfyMode::LineSearch ? 1.0f : f;
            if (ZevContactCorrection(link, scale, 0.0f, invH, band, F))
                residual += static_cast<double>(
                    TakeTerm(P, I, link, mode, f, store, F, F, link->SatisfyPartA, link->SatisfyPartB));
            continue;
        }
        const std::int32_t keep = link->Keep;
        link->Keep = 1;
        if (mode == EZevSatisfyMode::LineSearch)
            holds = ZevContactForceLaw(link, 1.0f, 1.0f, 0.0f, invH, half * 0.75f, false, F);
        else if (mode == EZevSatisfyMode::MarkScaled)
            holds = ZevContactForceLaw(link, f, 1.0f, 1.0f, invH, CorrectionBand(P, link, half), false, F);
        else
            holds = ZevContactForceLaw(link, f, 1.0f, 0.0f, invH, CorrectionBand(P, link, half), false, F);
        link->Keep = keep;
        if (holds)
            residual += static_cast<double>(
                TakeTerm(P, I, link, mode, f, store, F, F, link->SatisfyPartA, link->SatisfyPartB));
    }
    if (P.linkPart) {
        ForRigids(I.rigidList, [&](TZevRigidLink* link) {
            if (!RigidLinkTooLong(link))
                return;
            const float tol = link->Tolerance;
            TZevVector F;
            bool yes;
            if (mode == EZevSatisfyMode::LineSearch)
                yes = ZevLinkForceLaw(link, link->StepCoeff, 0.0f, tol * 0.75f, invH, F);
            else if (mode == EZevSatisfyMode::MarkScaled)
                yes = ZevLinkForceLaw(link, f, 1.0f, tol * 0.5f, invH, F);
            else
                yes = ZevLinkForceLaw(link, f, 0.0f, tol * 0.5f, invH, F);
            if (yes)
                residual += static_cast<double>(
                    TakeTerm(P, I, link, mode, f, store, F, Times(F, f), link->ObjectA, link->ObjectB));
        });
    }
    return residual;
}

void ApplyAll(TPass& P, TIsland& I)
{
    NotePulls(I);
    auto apply = [&](TZevPhscs2Link* link, TZevPhscs2Obj* a, TZevPhscs2Obj* b, float k, std::uint8_t* woken) {
        ApplyCorrection(P, I, link, a, b, k, woken);
    };
    ForSatisfyLinkParts(P, I, apply);
}

void WithdrawAll(TPass& P, TIsland& I)
{
    ForSatisfyLinkParts(P, I, [&](TZevPhscs2Link* link, TZevPhscs2Obj* a, TZevPhscs2Obj* b, float, std::uint8_t* woken) {
        WithdrawCorrection(P, I, link, a, b, woken != nullptr);
    });
}

// The contact links' corrections are cleared by their re-tests (Refresh).
void ClearRigidCorrections(TIsland& I)
{
    ForRigids(I.rigidList, [](TZevRigidLink* link) { ClearCorrection(link); });
}

namespace {

// An upper bound of the part's inverse mass at `point` along any direction (ZevInverseMassAt), from what the pass
// keeps of it: 1/m + |r|^2 / (its smallest moment).
float InverseMassBound(const TPass& P, const TZevPhscs2Obj* part, const TZevVector& point)
{
    if (!P.Movable(part))
        return 0.0f;
    const TPartReach& reach = P.slotReach[part->SatisfySlot];
    if (reach.inverseMass == 0.0f && reach.inverseMoment == 0.0f)
        return 0.0f;
    const TZevVector r = Minus(point, P.slotRigid[part->SatisfySlot]->GetPosition());
    return reach.inverseMass + Dot(r, r) * reach.inverseMoment;
}

// Corrections of this many iterations, each closing its share of a contact's gap at a quarter of the permitted
// interference (where a contact too deep by a little stands once the dead band of the corrections is taken off),
// take away the approach that gravity gives a pair in one step: a pass holds any weight in a few times this many
// iterations. A pair of mass 1 under the physics-only parameters closes more than this (0.06 or more of its gap an
// iteration against 0.049), and so does every pair of the shipped scenes that is not heavier.
constexpr float WeightIterations = 32.0f;

} // namespace

// The closure floor of a pass with step h: 4 g h^2 / (WeightIterations x the permitted interference); none without
// gravity or a positive permitted interference.
float ClosureFloor(TZevPhscs2World* world, float h, float p)
{
    const float g = world->Gravity();
    if (!(p > 0.0f) || !(g > 0.0f) || !std::isfinite(p) || !std::isfinite(g))
        return 0.0f;
    const float floor = 4.0f * g * h * h / (WeightIterations * p);
    return std::isfinite(floor) ? floor : 0.0f;
}

// The scale of a contact link's correction F (its spring force, of spring coefficient ks), held between two
// bounds on how far it moves the pair's points together, acting alone for the step on the pair's effective mass
// at the points, as a share of the gap F / ks that the spring sees (its closure):
// - at most all of it: scaled past that it throws a light body back out further than it went in, it lands
//   deeper, and it gains energy each time. The corrections of one iteration act together: n of them, each held to
//   this and divided by n, close no gap by more than itself however they are placed;
// - at least the pass's floor (TPass::closureFloor): the corrections of a heavy pair, made for bodies of mass 1,
//   moved it so little that the pass ran out of iterations long before they held its weight, and it sank through
//   what carried it.
// The mode's `scale` where it lies between them, as it does for all but light and heavy pairs.
[[gnu::noinline]] float HeldScale(const TPass& P, const TZevPhscs2Link* link, TZevPhscs2Obj* a, TZevPhscs2Obj* b,
                                  float scale)
{
    const float f2 = Dot(link->Correction, link->Correction);
    const float ks = link->Spring; // the spring scale of the shared and the marked modes is 1
    if (!(f2 > 0.0f) || !(ks > 0.0f))
        return scale;
    // A link held to a smaller permitted interference than the world's closes its gap at a quarter of that one.
    const float permit = ZevContactPermit(P.world, static_cast<const TZevContactLink*>(link));
    const float closureFloor =
        permit == P.world->InterferencePermitDistance ? P.closureFloor : ClosureFloor(P.world, P.h, permit);
    const float h2 = P.h * P.h;
    const float upper =
        InverseMassBound(P, a, link->CorrectionPointA) + InverseMassBound(P, b, link->CorrectionPointB);
    const float lower = InverseMassLower(P, a) + InverseMassLower(P, b);
    if (!(scale * ks * h2 * upper > 1.0f) && !(scale * ks * h2 * lower < closureFloor))
        return scale;
    const TZevVector u = Times(link->Correction, 1.0f / std::sqrt(f2));
    const float k = ZevInverseMassAt(a, link->CorrectionPointA, u) + ZevInverseMassAt(b, link->CorrectionPointB, u);
    const float stiffness = ks * k * h2;
    if (!(stiffness > 0.0f))
        return scale;
    float s = std::min(scale, 1.0f / stiffness);
    if (s * stiffness < closureFloor)
        s = std::min(closureFloor, 1.0f) / stiffness;
    return s;
}

} // namespace zev_satisfy
