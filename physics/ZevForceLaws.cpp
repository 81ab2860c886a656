#include "ZevForceLaws.h"

#include "ZevBodyBoxes.h"
#include "ZevBodyPair.h"
#include "ZevContactEstimate.h"
#include "ZevContactLink.h"
#include "ZevContactSolve.h"
#include "ZevContactPass.h"
#include "ZevFMCTTree.h"
#include "ZevJoint.h"
#include "ZevListView.h"
#include "ZevPhscs2Obj.h"
#include "ZevPhscs2RigidBody.h"
#include "ZevPhscs2World.h"
#include "ZevRigidLink.h"
#include "ZevSatisfyPass.h"
#include "ZevSubContactLink.h"
#include "ZevVecInline.h"
#include "ZevWorkers.h"
#include "ZevXPhObj.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

bool ZevLinkForceLaw(TZevRigidLink* link, float springScale, float damperScale, float deadBand, float invH,
                     TZevVector& force)
{
    link->Penetration = 0.0f;
    link->PenetrationDirection = TZevVector();
    link->DeadBand = deadBand;
    const float ks = link->Spring * springScale;
    const float kd = link->Damper * damperScale;
    const float e = link->Length;
    const float e2 = e <= 0.0f ? e + deadBand : e - deadBand;
    if (std::fabs(e2) > 0.0f && std::fabs(e) > 1e-7f) {
        const TZevVector d = link->Direction;
        link->Penetration = std::fabs(e2);
        link->PenetrationDirection = d;
        force = Times(d, e2 * ks);
        if (kd != 0.0f) {
            const TZevVector s =
                Minus(Minus(link->PointB, link->PointA), Minus(link->PrevPointB, link->PrevPointA));
            force = Plus(force, Times(d, kd * invH * Dot(s, d)));
        }
        return true;
    }
    force = TZevVector();
    return false;
}

bool ZevMassLimited(const TZevPhscs2Obj* part)
{
    return part != nullptr && part->Fixed == 0 && part->RigidLinks.IsEmpty() && part->Joints.IsEmpty();
}

float ZevInverseMassAt(const TZevPhscs2Obj* part, const TZevVector& point, const TZevVector& u)
{
    return ZevMassLimited(part) ? part->InverseMassAt(point, u) : 0.0f;
}

bool ZevContactForceLaw(TZevContactLink* link, float springScale, float frictionScale, float damperScale,
                        float invH, float deadBand, bool normalOnly, TZevVector& force)
{
    force = TZevVector();
    // The law may re-test the contact on its face and moves its points: a later re-test of the link must run.
    link->RetestRound = 0;
    if (link->Active == 0 || link->RecordA == nullptr || link->RecordB == nullptr)
        return false;
    link->Penetration = 0.0f;
    link->PenetrationDirection = TZevVector();
    link->DeadBand = deadBand;
    const float b = deadBand;
    TZevVector F;
    TZevVector a = Minus(link->PointB, link->PointA);
    TZevVector n = link->RecordA->normal;
    const float ks = link->Spring * springScale;
    const float kf = link->DynamicFriction * frictionScale;
    const float kd = link->Damper * damperScale;
    const float kh = link->HorizontalDamper * damperScale;
    // Motion over the step on the faces.
    const TZevVector dA = Minus(link->PointA, GetFacePointPrev(*link->RecordA));
    const TZevVector dB = Minus(link->PointB, GetFacePointPrev(*link->RecordB));
    const TZevVector m = Minus(dB, dA);
    TZevVector t;
    TZevVector ti[2];
    TZevVector ni[2];
    const bool subs = link->HasSubContacts();
    if (!subs) {
        if (!(link->Depth < 0.0f))
            return false;
        t = UnitOrZero(Across(m, n));
    } else {
        for (int i = 0; i < 2; ++i) {
            const TZevPhscs2Link* sub = link->SubContacts[i];
            if (sub == nullptr)
                continue;
            if (!(ZevSubContactDepth(sub) < 0.0f))
                return false;
            ni[i] = i == 0 ? link->RecordA->normal : link->RecordB->normal;
            ti[i] = UnitOrZero(Across(m, ni[i]));
            n = ni[i];
        }
    }
    const TZevVector s = Minus(Minus(link->PointB, link->PrevPointB), Minus(link->PointA, link->PrevPointA));
    // Choice of path: a sliding point is re-tested on its face first.
    EZevContactPath path = EZevContactPath::Stored;
    if (link->RetestNeeded != 0) {
        if (RetestContact(link) == 0)
            return false;
        const float du0 = link->DeltaUV[0] - link->PrevDeltaUV[0];
        const float du1 = link->DeltaUV[1] - link->PrevDeltaUV[1];
        const float dot = link->DeltaUV[0] * link->PrevDeltaUV[0] + link->DeltaUV[1] * link->PrevDeltaUV[1];
        if (dot < 0.0f || du0 * du0 + du1 * du1 < 4e-14f) {
            link->Initialised = 0;
            link->RetestNeeded = 0;
            path = EZevContactPath::Stored;
        } else {
            link->Update();
            a = Minus(link->PointB, link->PointA);
            path = (subs && ZevIsNodeType(link->RecordA->node, ZevTypeEdgeBoxVecT)) ? EZevContactPath::SubContacts
                                                                                     : EZevContactPath::Retested;
        }
    }
    if (link->Keep == 0)
        return false;
    if (path == EZevContactPath::Stored) {
        link->LawState = 1;
        const float vn = Dot(s, n);
        const float p = std::fabs(Dot(a, n));
        const float e = p - b;
        if (e > 0.0f && p > 1e-7f) {
            F = TZevVector(a.x / p * e * ks, a.y / p * e * ks, a.z / p * e * ks);
            if (vn < 0.0f)
                F = Plus(F, Times(n, vn * invH * kd));
            F = Plus(F, Times(Minus(s, Times(n, vn)), kh * invH));
            link->Penetration += e;
            link->PenetrationDirection = n;
        }
    } else if (path == EZevContactPath::Retested) {
        link->LawState = 0;
        const TZevVector v = Times(n, Dot(n, a));
        const float p = Length(v);
        const float e = p - b;
        if (e > 0.0f && p > 1e-7f) {
            F = TZevVector(v.x / p * e * ks, v.y / p * e * ks, v.z / p * e * ks);
            link->Penetration += e;
            link->PenetrationDirection = n;
            const float vn = Dot(s, n);
            if (vn < 0.0f)
                F = Plus(F, Times(n, vn * invH * kd));
            F = Plus(F, Times(t, -Dot(n, F) * kf));
        }
    } else {
        float w = 2.0f;
        for (int i = 0; i < 2; ++i) {
            const TZevPhscs2Link* sub = link->SubContacts[i];
            if (sub == nullptr)
                continue;
            const float g = i == 0 ? 1.0f : -1.0f;
            const TZevVector ai = Minus(sub->PointB, sub->PointA);
            const float q = Dot(ai, ni[i]);
            if (q >= 0.0f) {
                force = F;
                return false;
            }
            const float p = -q;
            const float e = p - b;
            link->LawState = 0;
            if (e > 0.0f && p > 1e-7f) {
                F = Plus(F, Times(ti[i], e * kf * ks));
                link->Penetration += e;
                link->PenetrationDirection = Plus(link->PenetrationDirection, Times(ni[i], -g));
                F = Plus(F, Times(Neg(ni[i]), e * ks * g));
                const float vn = Dot(s, ni[i]);
                if (vn < 0.0f)
                    F = Plus(F, Times(Times(ni[i], vn * invH * kd), g));
                w = w * 0.5f;
                if (normalOnly)
                    F = Times(ni[i], Dot(ni[i], F));
            }
        }
        F = Times(F, w);
        link->Penetration = link->Penetration * w;
        NormalizeInPlace(link->PenetrationDirection);
        force = F;
        return true;
    }
    if (normalOnly)
        F = Times(n, Dot(n, F));
    force = F;
    return true;
}

bool ZevContactCorrection(TZevContactLink* link, float springScale, float damperScale, float invH, float deadBand,
                          TZevVector& force)
{
    force = TZevVector();
    link->Penetration = 0.0f;
    link->PenetrationDirection = TZevVector();
    link->DeadBand = deadBand;
    if (link->Active == 0 || link->RecordA == nullptr || link->RecordB == nullptr)
        return false;
    const float ks = link->Spring * springScale;
    const float kd = link->Damper * damperScale;
    // The points' approach over the step.
    const TZevVector s = Minus(Minus(link->PointB, link->PrevPointB), Minus(link->PointA, link->PrevPointA));
    TZevVector F; // on part B
    float rows = 0.0f;
    auto row = [&](const TZevVector& n, float depth) {
        if (!(depth < 0.0f))
            return false;
        const float e = -depth - deadBand;
        if (e > 0.0f) {
            F = Plus(F, Times(n, e * ks));
            const float vn = Dot(s, n);
            if (vn < 0.0f)
                F = Plus(F, Times(n, -vn * invH * kd));
            link->Penetration += e;
            link->PenetrationDirection = Plus(link->PenetrationDirection, n);
            rows += 1.0f;
        }
        return true;
    };
    if (!link->HasSubContacts()) {
        if (!row(link->RecordA->normal, link->Depth))
            return false;
    } else {
        // The two sub-contacts of an edge contact push along their own faces' normals: their mean.
        if (const TZevSubContactLink* sub = link->SubContacts[0];
            sub != nullptr && !row(link->RecordA->normal, sub->Depth))
            return false;
        if (const TZevSubContactLink* sub = link->SubContacts[1];
            sub != nullptr && !row(Neg(link->RecordB->normal), sub->Depth))
            return false;
    }
    if (rows > 1.0f) {
        F = Times(F, 1.0f / rows);
        link->Penetration = link->Penetration / rows;
    }
    NormalizeInPlace(link->PenetrationDirection);
    force = Neg(F);
    return true;
}

namespace {

// Links per chunk handed to a thread.
constexpr std::size_t ForceLawGrain = 64;

// The spring and damper scales that hold a contact link of the force pass to what the effective mass at the contact
// (along the normal its law pushes along) takes in one step: the damper takes away at most the approach it sees, and
// the spring moves the points by at most the gap. At both bounds no motion outlives two steps; with the spring at
// twice this, as it once was, a mode flipped sign every step and never died out. A part shares its bound among its
// active links in all its pairs, since their forces add up on it: bounded pair by pair, the lower box of a light
// stack took the full bound from the plate and again from the box on it, and the two hopped higher each time and
// walked apart. Both scales stay 1 where the parts are heavy enough.
float PartLinkCount(const TZevPhscs2Obj* part, float share)
{
    return part != nullptr ? std::max(part->ContactLinkCount, share) : share;
}

void HoldToPair(const TZevContactLink* link, float invH, float& springScale, float& damperScale)
{
    if (link->Active == 0 || link->RecordA == nullptr || link->RecordB == nullptr)
        return;
    const TZevVector& n = link->HasSubContacts() && link->SubContacts[1] != nullptr ? link->RecordB->normal
                                                                                     : link->RecordA->normal;
    const float share = link->Pair != nullptr ? std::max(link->Pair->ContactCount, 1.0f) : 1.0f;
    const float iA = ZevInverseMassAt(link->PartA(), link->PointA, n);
    const float iB = ZevInverseMassAt(link->PartB(), link->PointB, n);
    const float cA = PartLinkCount(link->PartA(), share);
    const float cB = PartLinkCount(link->PartB(), share);
    // Summed as before where neither part has links outside the pair, to the last bit.
    const float k = cA == share && cB == share ? (iA + iB) * share : iA * cA + iB * cB;
    if (!(k > 0.0f))
        return;
    const float spring = invH * invH / k;
    const float damper = invH / k;
    if (link->Spring > spring)
        springScale = spring / link->Spring;
    if (link->Damper > damper)
        damperScale = damper / link->Damper;
}

} // namespace

void ZevForcePass(TZevPhscs2World* world, float h)
{
    const float invH = 1.0f / h;
    // Every share count used this step starts again from 0, those of pairs held only by contacts included;
    // a count left running would make resting contacts weaker the longer a scene runs.
    for (TZevRigidLink* link : ZevItems<TZevRigidLink>(*world->RigidLinks)) {
        if (link->Pair != nullptr)
            link->Pair->ShareCount = 0.0f;
    }
    for (TZevContactLink* link : ZevItems<TZevContactLink>(*world->ContactLinks)) {
        if (link->Pair != nullptr) {
            link->Pair->ShareCount = 0.0f;
            link->Pair->ContactCount = 0.0f;
        }
        for (TZevPhscs2Obj* part : {link->PartA(), link->PartB()})
            if (part != nullptr)
                part->ContactLinkCount = 0.0f;
    }
    for (TZevContactLink* link : ZevItems<TZevContactLink>(*world->ContactLinks)) {
        if (link->Active != 0 && link->Pair != nullptr)
            link->Pair->ContactCount += 1.0f;
        if (link->Active != 0)
            for (TZevPhscs2Obj* part : {link->PartA(), link->PartB()})
                if (part != nullptr)
                    part->ContactLinkCount += 1.0f;
    }
    if (world->PairForceSharing != 0) {
        for (TZevContactLink* link : ZevItems<TZevContactLink>(*world->ContactLinks)) {
            if (link->Active != 0 && link->Pair != nullptr)
                link->Pair->AddShare(1.0f);
        }
        for (TZevRigidLink* link : ZevItems<TZevRigidLink>(*world->RigidLinks)) {
            if (link->Active != 0 && link->Pair != nullptr)
                link->Pair->AddShare(1.0f);
        }
    }
    // The law of a contact link writes that link alone (it reads its pair's count and its parts): the links may go
    // to the worker threads.
    const std::vector<TZevContactLink*>& links = ZevContactLinkArray(world);
    auto law = [&](std::size_t i) {
        TZevContactLink* link = links[i];
        // The contact solve gave a link of a body it moves its force (ZevEndContacts).
        if (ZevContactSolved(link))
            return;
        TZevVector F;
        float springScale = 1.0f;
        float damperScale = 1.0f;
        HoldToPair(link, invH, springScale, damperScale);
        if (ZevContactForceLaw(link, springScale, 1.0f, damperScale, invH, 0.0f, false, F)) {
            link->Force = F;
            link->Keep = 0;
            link->Active = 1;
        } else {
            link->Active = 0;
            link->RetestNeeded = 1;
        }
    };
    if (TZevWorkers* workers = world->Workers())
        workers->For(links.size(), ForceLawGrain, law);
    else
        for (std::size_t i = 0; i < links.size(); ++i)
            law(i);
    for (TZevRigidLink* link : ZevItems<TZevRigidLink>(*world->RigidLinks)) {
        link->Force = TZevVector();
        float scale = 1.0f;
        if (world->PairForceSharing != 0 && link->Pair != nullptr && link->Pair->GetShareCount() > 0.0f)
            scale = 1.0f / link->Pair->GetShareCount();
        if (link->Active != 0) {
            TZevVector F;
            ZevLinkForceLaw(link, scale, 1.0f, 0.0f, invH, F);
            link->Force = F;
        }
    }
}

namespace {

// The torque couple of one axis through two links: the forces (r x r2) torque / (2 |r|) act at the links' points on
// both objects, r the half span of the pair, r2 a vector along the axis.
void ApplyCouple(TZevPhscs2Obj* A, TZevPhscs2Obj* B, const TZevRigidLink* p, const TZevRigidLink* q,
                 const TZevVector& r2, float torque, float h)
{
    const TZevVector r = Times(Minus(p->PointA, q->PointA), 0.5f);
    const float lr = Length(r);
    if (!(lr > 1e-10f))
        return;
    const TZevVector f = Times(Cross(r, r2), torque / 2.0f / lr);
    A->AddForceAt(f, p->PointA, h);
    A->AddForceAt(Neg(f), q->PointA, h);
    B->AddForceAt(Neg(f), p->PointB, h);
    B->AddForceAt(f, q->PointB, h);
}

// What a pair of parts shows of the contacts that the knock below looks at, at the step's end: their mean normal,
// turned from part a towards part b, the links' summed force on a, the deepest link, and the pair's size bound.
struct TKnockPair {
    TZevPhscs2Obj* a;
    TZevPhscs2Obj* b;
    TZevVector normals;
    TZevVector force;
    float depth;
    float bound;
};

// Scratch of the hand-over, kept between steps so that a warm step allocates nothing.
thread_local std::vector<TZevContactLink*> KnockLinks;
thread_local std::vector<TKnockPair> KnockPairs;
thread_local std::unordered_map<const TZevBodyPair*, std::size_t> KnockPairIndex;

// A rigid part that the knock below may push (1 / its mass), a fixed part or none (0); -1 for a part it leaves alone
// (held by joints or links, whose own mass does not say how it gives way, or not a rigid body).
float KnockInverseMass(TZevPhscs2Obj* part)
{
    if (part == nullptr || part->Fixed != 0)
        return 0.0f;
    const auto* rigid = dynamic_cast<const TZevPhscs2RigidBody*>(part);
    if (rigid == nullptr || !ZevMassLimited(part) || !(rigid->Mass > 0.0f))
        return -1.0f;
    return 1.0f / rigid->Mass;
}

// Whether a link of a larger body closed over the step by more than its depth left above the size bound: only such
// links' pairs can come fast enough for the knock, and the others are not looked at.
bool ClosesPastBound(const TZevContactLink* link)
{
    if (!std::isfinite(link->PermitBound))
        return false;
    const TZevVector closing = Minus(Minus(link->PointA, link->PrevPointA), Minus(link->PointB, link->PrevPointB));
    const float reach = link->PermitBound + link->Depth;
    // Most links barely move: their closing is shorter than the reach, whatever the normal, which lies elsewhere.
    if (reach > 0.0f && Dot(closing, closing) <= reach * reach)
        return false;
    return Dot(closing, link->RecordA->normal) > reach;
}

TZevVector KnockVelocity(TZevPhscs2Obj* part)
{
    const auto* rigid = part != nullptr && part->Fixed == 0 ? dynamic_cast<const TZevPhscs2RigidBody*>(part) : nullptr;
    return rigid != nullptr ? rigid->Velocity : TZevVector();
}

// A small body (one whose size holds its permitted interference below the world's) that comes at what it touches
// faster than it may still go in within a step is knocked, with what it touches, to that pace: the contacts' forces
// of the next step included, the pair's approach along its contacts' mean normal is cut to the depth left above the
// size bound, by equal and opposite pushes through the two centres of mass, as an inelastic knock would. A box of
// side 0.1 that landed at 6 units a second on one alike went on through the lower box within the next step (the
// contacts' dampers, held to what the pair's mass takes, took a tenth of that), where its contacts lost their way and
// threw it off sideways. Pushed through the contacts, the knock would turn a box whose contacts lie off its centre.
// Two larger movable bodies are knocked only where they would go twice as far (half the smaller one's least side):
// in the physics-only world boxes of side 0.05 to 0.1 landing on one alike at 4 to 6 units a second went through it,
// while a knock at the bound itself took one block of the Demo Block heap landing at 14 units a second (by 2%), and
// the heap settled with another block trembling. A larger body landing on a fixed one is left to the corrections.
void KnockFastApproaches(const std::vector<TZevContactLink*>& candidates, float permit, float h)
{
    std::vector<TKnockPair>& pairs = KnockPairs;
    std::unordered_map<const TZevBodyPair*, std::size_t>& index = KnockPairIndex;
    pairs.clear();
    index.clear();
    for (TZevContactLink* link : candidates) {
        const auto [at, added] = index.try_emplace(link->Pair, pairs.size());
        if (added)
            pairs.push_back({link->PartA(), link->PartB(), TZevVector(), TZevVector(), 0.0f, link->PermitBound});
        TKnockPair& pair = pairs[at->second];
        const float sign = link->PartA() == pair.a ? 1.0f : -1.0f;
        pair.normals = Plus(pair.normals, Times(link->RecordA->normal, sign));
        pair.force = Plus(pair.force, Times(link->Force, sign));
        pair.depth = std::max(pair.depth, -link->Depth);
    }
    for (const TKnockPair& pair : pairs) {
        const float invA = KnockInverseMass(pair.a);
        const float invB = KnockInverseMass(pair.b);
        const float inv = invA + invB;
        TZevVector n = pair.normals;
        const bool small = pair.bound < permit;
        if (invA < 0.0f || invB < 0.0f || !(inv > 0.0f) || (!small && (invA == 0.0f || invB == 0.0f)) ||
            NormalizeInPlace(n) == 0)
            continue;
        const float approach =
            Dot(Minus(KnockVelocity(pair.a), KnockVelocity(pair.b)), n) + Dot(pair.force, n) * inv * h;
        const float room = std::max(pair.bound - pair.depth, 0.0f);
        if (!(approach * h > (small ? room : 2.0f * room)) || !std::isfinite(approach))
            continue;
        const TZevVector push = Times(n, (approach - room / h) / inv / h);
        if (invA > 0.0f)
            pair.a->AddForceAt(Neg(push), static_cast<TZevPhscs2RigidBody*>(pair.a)->GetPosition(), h);
        if (invB > 0.0f)
            pair.b->AddForceAt(push, static_cast<TZevPhscs2RigidBody*>(pair.b)->GetPosition(), h);
    }
}

// A record that came too fast, as the knock at meeting takes it: its parts and their bodies, its normal (from a
// towards b), when they met, and the pair's size bound.
struct TMeeting {
    TZevPhscs2Obj* a;
    TZevPhscs2Obj* b;
    TZevXPhObj* bodyA;
    TZevXPhObj* bodyB;
    TZevVector normal;
    float time;
    float bound;
};

thread_local std::vector<TMeeting> Meetings;

// How far the record's two points closed along its normal after they met, over the step's motion.
float ClosingAfterMeeting(const TZevFMCTree_CFaceData& record, const TZevFMCTree_CFaceData& other)
{
    const TZevVector moveA = Minus(GetFacePoint(record), GetFacePointPrev(record));
    const TZevVector moveB = Minus(GetFacePoint(other), GetFacePointPrev(other));
    return (1.0f - record.time) * Dot(Minus(moveA, moveB), record.normal);
}

// A body already lying on something passes a knock on to what holds it: it takes no push of its own.
bool RestsOnSomething(const TZevXPhObj* body)
{
    return !body->OwnedRecords.IsEmpty();
}

thread_local std::vector<TZevXPhObj*> KnockPlaced;

// Every body that the part places placed again after a push on it.
void PlaceAgain(TZevPhscs2World* world, TZevPhscs2Obj* part, float h)
{
    std::vector<TZevXPhObj*>& placed = KnockPlaced;
    placed.clear();
    ZevBodiesPlacedBy(part, placed);
    for (TZevXPhObj* body : placed) {
        body->MetRound = world->stepRound;
        ZevPlaceBodyAgain(world, body, h);
    }
}

} // namespace

void ZevBodiesPlacedBy(const TZevPhscs2Obj* part, std::vector<TZevXPhObj*>& bodies)
{
    for (TZevXPhObj* user : ZevItems<TZevXPhObj>(part->Users)) {
        // The bodies below a body come after it: a body's place is taken from its parent's.
        std::size_t next = bodies.size();
        bodies.push_back(user);
        for (; next < bodies.size(); ++next)
            for (TZevCTree* child = bodies[next]->FirstChildTree(); child != nullptr;
                 child = child->NextSiblingTree())
                if (child->IsMeshTree())
                    bodies.push_back(static_cast<TZevXPhObj*>(child));
    }
}

void ZevPlaceBodyAgain(TZevPhscs2World* world, TZevXPhObj* body, float h)
{
    body->UpdateWorldMatrix(h);
    if (body->IsDynamic() != 0 && body->level != 0 && !world->IsActiveBody(body))
        world->AddActiveBody(body);
}

// The knock at step end acts on contacts that exist. A box of side 0.05 landing at 6 units a second on one alike
// moves 0.12 in a step: in the step they meet it passes most of the lower box, and the links made of those records,
// at the corners' depth, push it back sideways; it slid off the lower box or ended inside it (with the lower one
// pushed into the plate). The swept records say when the pair met: the pair's approach along a record's normal is
// cut, by equal and opposite pushes through the centres of mass within this step, to what brings it from there to
// half its permitted interference, as an inelastic knock at the meeting would. A pushed part is placed again at once,
// its velocity with it, so the pair's next record sees only what approach is left. Only records that closed past
// half the smaller body's least side after the meeting are looked at, which no body resting or sliding does.
bool ZevKnockAtMeeting(TZevPhscs2World* world, float h)
{
    const float permit = world->InterferencePermitDistance;
    std::vector<TMeeting>& meetings = Meetings;
    meetings.clear();
    for (TZevFMCTree_CFaceData* record : ZevItems<TZevFMCTree_CFaceData>(world->contactRecords)) {
        const TZevFMCTree_CFaceData* other = record->other;
        // Face-point records only: an edge-edge record's normal has no side.
        if (record->released != 0 || record->node == nullptr || other == nullptr || other->node == nullptr ||
            record->tree == nullptr || other->tree == nullptr ||
            ZevIsNodeType(ZevMeshLeaf(record->node), ZevTypeEdgeBoxVecT))
            continue;
        TZevXPhObj* bodyA = static_cast<TZevXPhObj*>(record->tree);
        TZevXPhObj* bodyB = static_cast<TZevXPhObj*>(other->tree);
        const float bound = ZevPermitBound(bodyA, bodyB);
        if (!std::isfinite(bound) || bodyA->IsDynamic() == 0 || bodyB->IsDynamic() == 0 ||
            !(ClosingAfterMeeting(*record, *other) > 2.0f * bound))
            continue;
        TZevPhscs2Obj* a = record->node->object;
        TZevPhscs2Obj* b = other->node->object;
        meetings.push_back({a, b, bodyA, bodyB, record->normal, record->time, bound});
    }
    bool knocked = false;
    for (const TMeeting& pair : meetings) {
        float invA = KnockInverseMass(pair.a);
        float invB = KnockInverseMass(pair.b);
        if (invA < 0.0f || invB < 0.0f)
            continue;
        const bool heldA = invA == 0.0f || RestsOnSomething(pair.bodyA);
        const bool heldB = invB == 0.0f || RestsOnSomething(pair.bodyB);
        if (heldA != heldB) {
            invA = heldA ? 0.0f : invA;
            invB = heldB ? 0.0f : invB;
        }
        const float inv = invA + invB;
        TZevVector n = pair.normal;
        if (!(inv > 0.0f) || NormalizeInPlace(n) == 0)
            continue;
        const float closing = Dot(Minus(KnockVelocity(pair.a), KnockVelocity(pair.b)), n) * h;
        const float target = pair.time * closing + 0.5f * std::min(permit, pair.bound);
        if (!(closing > target) || !std::isfinite(closing))
            continue;
        const TZevVector push = Times(n, (closing - target) / h / inv / h);
        if (invA > 0.0f) {
            pair.a->AddStepForceAt(Neg(push), static_cast<TZevPhscs2RigidBody*>(pair.a)->GetPosition(), h);
            PlaceAgain(world, pair.a, h);
        }
        if (invB > 0.0f) {
            pair.b->AddStepForceAt(push, static_cast<TZevPhscs2RigidBody*>(pair.b)->GetPosition(), h);
            PlaceAgain(world, pair.b, h);
        }
        knocked = true;
    }
    return knocked;
}

void ZevForceHandOver(TZevPhscs2World* world, float h)
{
    // The links' forces were last written on the helpers, and each link leads to its leaves and from them to its
    // parts: the links a few places ahead are fetched, then their leaves.
    const std::vector<TZevContactLink*>& links = ZevContactLinkArray(world);
    constexpr std::size_t LinksAhead = 8;
    constexpr std::size_t LeavesAhead = 4;
    const std::size_t n = links.size();
    const float permit = world->InterferencePermitDistance;
    std::vector<TZevContactLink*>& candidates = KnockLinks;
    candidates.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + LinksAhead < n) {
            const TZevContactLink* ahead = links[i + LinksAhead];
            __builtin_prefetch(&ahead->PointA);
            __builtin_prefetch(&ahead->Force);
            __builtin_prefetch(&ahead->PrimitiveA);
        }
        if (i + LeavesAhead < n) {
            const TZevContactLink* ahead = links[i + LeavesAhead];
            for (const TZevBoxNode* leaf : {ahead->PrimitiveA, ahead->PrimitiveB})
                if (leaf != nullptr)
                    __builtin_prefetch(&leaf->object);
        }
        TZevContactLink* link = links[i];
        TZevPhscs2Obj* a = link->PartA();
        TZevPhscs2Obj* b = link->PartB();
        // The parts of a solved contact had its force within the step.
        const bool solved = ZevContactSolved(link);
        if (a != nullptr && !solved)
            a->AddForceAt(link->Force, link->PointA, h);
        if (b != nullptr && !solved)
            b->AddForceAt(Neg(link->Force), link->PointB, h);
        if (link->Active != 0 && link->Pair != nullptr && link->RecordA != nullptr && !solved &&
            (link->PermitBound < permit || ClosesPastBound(link)))
            candidates.push_back(link);
    }
    if (!candidates.empty())
        KnockFastApproaches(candidates, permit, h);
    for (TZevJoint* joint : ZevItems<TZevJoint>(*world->Joints)) {
        TZevPhscs2Obj* A = joint->ObjectA();
        TZevPhscs2Obj* B = joint->ObjectB();
        TZevRigidLink* const* L = joint->Links;
        if (A == nullptr || B == nullptr || L[0] == nullptr || L[1] == nullptr || L[2] == nullptr ||
            L[3] == nullptr)
            continue;
        // Axis 1 turns about the axis pair's span, which follows the second angle.
        const TZevVector axisSpan = Times(Minus(L[0]->PointA, L[1]->PointA), 0.5f);
        ApplyCouple(A, B, L[2], L[3], axisSpan, joint->NetTorque, h);
        if (joint->AxisCount == 2) {
            // Axis 2 turns about the reference direction fixed in A, with the reference pair's span as length.
            // The reference pair itself turns with the first angle: as the lever of the second couple it would
            // turn the second torque about the first axis (a spinning wheel would steer back and forth and tilt).
            TZevVector ref;
            A->LocalToWorldDir(joint->RefA, ref);
            const float span = Length(Times(Minus(L[2]->PointA, L[3]->PointA), 0.5f));
            if (NormalizeInPlace(ref) != 0)
                ApplyCouple(A, B, L[0], L[1], Times(ref, span), joint->NetTorque2, h);
        }
    }
    for (TZevRigidLink* link : ZevItems<TZevRigidLink>(*world->RigidLinks)) {
        if (link->Active == 0)
            continue;
        if (link->ObjectA != nullptr)
            link->ObjectA->AddForceAt(link->Force, link->PointA, h);
        if (link->ObjectB != nullptr)
            link->ObjectB->AddForceAt(Neg(link->Force), link->PointB, h);
    }
}
