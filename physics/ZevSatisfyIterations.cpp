#include "ZevSatisfyPassInternal.h"

#include "ZevBodyPair.h"
#include "ZevContactPass.h"
#include "ZevJointPass.h"
#include "ZevListView.h"
#include "ZevVecInline.h"
#include "ZevWorkers.h"
#include "ZevXPhObj.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zev_satisfy {

namespace {

// Links per chunk handed to a thread.
constexpr std::size_t RetestGrain = 32;
// The links of the second largest island from which islands run side by side on the worker threads.
constexpr std::size_t MinSharedIslandLinks = 8;

// Satisfy lists: each link listed once, its flag telling that it is.

void ListContact(TPass& P, TIsland& I, std::uint32_t index)
{
    std::uint8_t& listed = I.listed[P.linkLocal[index]];
    if (listed == 0) {
        listed = 1;
        I.listedIndex.push_back(index);
        I.contactList.push_back(P.links[index]);
    }
}

void ListRigid(TIsland& I, TZevRigidLink* link)
{
    if (link->SatisfyListed == 0) {
        link->SatisfyListed = 1;
        I.rigidList.push_back(link);
    }
}

void EmptySatisfyLists(TPass& P, TIsland& I)
{
    for (std::uint32_t index : I.listedIndex)
        I.listed[P.linkLocal[index]] = 0;
    I.listedIndex.clear();
    for (TZevRigidLink* link : I.rigidList)
        link->SatisfyListed = 0;
    I.contactList.clear();
    I.rigidList.clear();
}

bool OwnRigid(const TPass& P, const TIsland& I, const TZevRigidLink* link)
{
    return link->SatisfyPass == P.number && link->SatisfyIsland == I.id;
}

// The part's active rigid links of the island, when rigid links are part of the pass.
void ListOwnRigids(TPass& P, TIsland& I, TZevPhscs2Obj* part)
{
    if (!P.linkPart)
        return;
    for (TZevRigidLink* link : ZevItems<TZevRigidLink>(part->RigidLinks))
        if (link->Active != 0 && OwnRigid(P, I, link))
            ListRigid(I, link);
}

void CollectPart(TPass& P, TIsland& I, TZevPhscs2Obj* part)
{
    if (part == nullptr)
        return;
    if (!P.Movable(part)) {
        TFixedRef* ref = I.FindFixed(part);
        // A second walk in the same collection would list nothing new.
        if (ref == nullptr || ref->round == I.round)
            return;
        ref->round = I.round;
        // A fixed part lists all its links of the island. Listing only those of the parts collected gains nothing
        // measurable once islands keep apart what a floor carries, and it reorders the sums of the corrections,
        // to which some shipped scenes are sensitive.
        for (std::uint32_t k = ref->begin; k < ref->end; ++k)
            ListContact(P, I, I.fixedLinks[k]);
        ListOwnRigids(P, I, part);
        ref->mark = 0;
        return;
    }
    if (part->CollectRound == I.round)
        return;
    part->CollectRound = I.round;
    const std::uint32_t slot = part->SatisfySlot;
    const std::uint32_t end = P.partBegin[slot + 1];
    for (std::uint32_t k = P.partBegin[slot]; k < end; ++k)
        ListContact(P, I, P.partLinks[k]);
    ListOwnRigids(P, I, part);
    part->Mark = 0;
}

void CollectWork(TPass& P, TIsland& I)
{
    I.round = NextCollectRound();
    const std::size_t n = I.links.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t i = I.links[k];
        if (i < P.worldCount && I.deep[k] != 0) {
            CollectPart(P, I, P.partA[i]);
            CollectPart(P, I, P.partB[i]);
        }
    }
    if (P.linkPart) {
        for (TZevRigidLink* link : I.rigids) {
            if (RigidLinkTooLong(link)) {
                CollectPart(P, I, link->ObjectA);
                CollectPart(P, I, link->ObjectB);
            }
        }
    }
}

} // namespace

// A fixed part collected for the iteration about to correct: its links are all re-tested once the islands are
// done, and their parts' users woken, as if they had been listed.
void NotePulls(TIsland& I)
{
    for (TFixedRef& ref : I.fixed)
        if (ref.round == I.round)
            ref.pulled = true;
}

// Re-tests the links; with an island, the links are its own and their depth flags follow. `clear` first clears
// each link's correction, in the same walk (a re-test reads no correction).
void RetestPassLinks(TPass& P, TIsland* island, TZevWorkers* workers, std::int64_t& count,
                     TZevContactLink* const* links, std::size_t n, bool clear)
{
    count += static_cast<std::int64_t>(n);
    TZevPhscs2World* world = P.world;
    std::uint8_t* deep = island != nullptr ? island->deep.data() : nullptr;
    const std::uint32_t* local = P.linkLocal.data();
    auto retest = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            TZevContactLink* link = links[i];
            if (clear)
                ClearCorrection(link);
            ZevRetestContactLink(world, link);
            if (deep != nullptr)
                deep[local[link->PassIndex]] = ZevContactTooDeep(world, link) ? 1 : 0;
        }
    };
    if (workers != nullptr)
        workers->ForRanges(n, RetestGrain, retest);
    else
        retest(0, n);
}

namespace {

// The mode's `scale`, held for a contact link (HeldScale), divided by `count` (the items corrected with this one;
// none when 0). A rigid link keeps its scale, and so does a link without a correction (most listed links take
// none in an iteration).
inline float LimitedScale(const TPass& P, const TZevPhscs2Link* link, TZevPhscs2Obj* a, TZevPhscs2Obj* b,
                          bool contact, float scale, float count)
{
    float s = scale;
    if (contact && !IsZero(link->Correction))
        s = HeldScale(P, link, a, b, scale);
    return count > 0.0f ? s / count : s;
}

void StepBodies(TPass& P, TIsland& I)
{
    const std::size_t n = I.stepBodies.size();
    for (std::size_t k = 0; k < n; ++k) {
        TStepInputs& inputs = I.stepInputs[k];
        if (inputs.part != nullptr && inputs.stepped && inputs.Same())
            continue;
        I.stepBodies[k]->UpdateWorldMatrix(P.h);
        if (inputs.part != nullptr) {
            inputs.Read();
            inputs.stepped = true;
        }
    }
}

// The listed links' corrections are cleared with their re-tests when `clearListed`, which must then be asked
// for the listed links only.
void Refresh(TPass& P, TIsland& I, bool all, bool clearListed = false)
{
    if (all)
        RetestPassLinks(P, &I, nullptr, I.retests, I.worldLinks.data(), I.worldLinks.size(), false);
    else
        RetestPassLinks(P, &I, nullptr, I.retests, I.contactList.data(), I.contactList.size(), clearListed);
    for (TZevRigidLink* link : I.rigids)
        link->UpdateLength();
    EmptySatisfyLists(P, I);
    CollectWork(P, I);
}

// The share count that a shared correction divides by counts the items of its pair corrected in this iteration
// only, so that the items of one pair share the correction. Left running across the iterations of a pass (and
// across steps), it grows by one per correction and the corrections fade away harmonically: a falling body sinks
// through what it lands on, and joints sag unless their springs are many times what the scenes give them.
void ResetShares(TIsland& I)
{
    ForSatisfyLinks(I, [](TZevPhscs2Link* link) {
        if (link->Pair != nullptr)
            link->Pair->ShareCount = 0.0f;
    });
}

// The pair-shared mode: the island's joints move again, every item's correction is shared among the items of its
// body pair, all act in one trial step.
void PairSharedIteration(TPass& P, TIsland& I)
{
    for (TZevJoint* joint : I.joints)
        ZevJointPass(joint, P.h);
    ResetShares(I);
    CorrectiveTerms(P, I, EZevSatisfyMode::PairShared, 1.0f, true);
    NotePulls(I);
    auto apply = [&](TZevPhscs2Link* link, TZevPhscs2Obj* a, TZevPhscs2Obj* b, float k, std::uint8_t* woken) {
        // A contact link is the one with a woken flag.
        const float c = link->Pair != nullptr ? link->Pair->GetShareCount() : 0.0f;
        link->Correction = Times(link->Correction, LimitedScale(P, link, a, b, woken != nullptr,
                                                                P.world->CollisionSatisfyCoefficientScale, c));
        link->CorrectionSum = Plus(link->CorrectionSum, link->Correction);
        ApplyCorrection(P, I, link, a, b, k, woken);
    };
    ForSatisfyLinkParts(P, I, apply);
    StepBodies(P, I);
    ClearRigidCorrections(I);
    Refresh(P, I, false, true);
}

// The mark-scaled mode: a correction acts only between parts that took corrections, scaled by their count.
void MarkScaledIteration(TPass& P, TIsland& I)
{
    CorrectiveTerms(P, I, EZevSatisfyMode::MarkScaled, 1.0f, true);
    NotePulls(I);
    auto apply = [&](TZevPhscs2Link* link, TZevPhscs2Obj* a, TZevPhscs2Obj* b, float k, std::uint8_t* woken) {
        if (Dot(link->Correction, link->Correction) == 0.0f)
            return;
        const int m = std::max(MarkOf(P, I, a), MarkOf(P, I, b));
        if (m <= 0)
            return;
        link->Correction =
            Times(link->Correction, LimitedScale(P, link, a, b, woken != nullptr, 10.0f, static_cast<float>(m)));
        ApplyCorrection(P, I, link, a, b, k, woken);
    };
    ForSatisfyLinkParts(P, I, apply);
    StepBodies(P, I);
    ClearRigidCorrections(I);
    Refresh(P, I, false, true);
}

// The line search: a trial step with the corrections scaled by f, the slope of the residual along them, then f
// halved until the residual falls enough, and the step with that f.
void LineSearchIteration(TPass& P, TIsland& I, float& f, double& S)
{
    const EZevSatisfyMode mode = EZevSatisfyMode::LineSearch;
    const float h = P.h;
    // Trial step.
    const double R0 = CorrectiveTerms(P, I, mode, f, true);
    ApplyAll(P, I);
    StepBodies(P, I);
    WithdrawAll(P, I);
    Refresh(P, I, true);
    // Slope.
    ForContacts(I.contactList, [&](TZevContactLink* link) {
        TZevPhscs2Obj* a = link->SatisfyPartA;
        TZevPhscs2Obj* b = link->SatisfyPartB;
        TZevVector pA = link->CorrectionPointA;
        TZevVector pB = link->CorrectionPointB;
        if (a != nullptr)
            a->PredictPoint(link->Correction, link->CorrectionPointA, pA, h);
        if (b != nullptr)
            b->PredictPoint(Neg(link->Correction), link->CorrectionPointB, pB, h);
        const TZevVector g = Minus(Minus(pB, pA), Minus(link->PointB, link->PointA));
        const TZevVector gk = Times(g, link->Spring);
        S -= static_cast<double>(Dot(gk, gk));
        link->Correction = TZevVector();
    });
    ForRigids(I.rigidList, [&](TZevRigidLink* link) {
        S -= static_cast<double>(Dot(link->Correction, link->Correction));
        link->Correction = TZevVector();
    });
    // Backtracking search on f.
    for (int attempt = 0; attempt < 8;) {
        StepBodies(P, I);
        EmptySatisfyLists(P, I);
        CollectWork(P, I);
        CorrectiveTerms(P, I, mode, f, true);
        ApplyAll(P, I);
        StepBodies(P, I);
        WithdrawAll(P, I);
        Refresh(P, I, true);
        const double R1 = CorrectiveTerms(P, I, mode, f, false);
        if (!(R1 > R0 + 0.25 * static_cast<double>(f) * S) || f <= 0.01f)
            break;
        f = f * 0.5f;
        ++attempt;
    }
    // The step with the factor found.
    StepBodies(P, I);
    Refresh(P, I, true);
    CorrectiveTerms(P, I, mode, f, true);
    ApplyAll(P, I);
    StepBodies(P, I);
    auto finish = [&](TZevPhscs2Link* link) {
        S -= static_cast<double>(Dot(link->Correction, link->Correction));
        ClearCorrection(link);
    };
    ForSatisfyLinks(I, finish);
    Refresh(P, I, true);
    CorrectiveTerms(P, I, mode, f, false);
    EmptySatisfyLists(P, I);
    CollectWork(P, I);
}

// One island's iterations, against the pass's maximum, with its own line-search factor and slope.
void RunIsland(TPass& P, TIsland& I)
{
    TZevPhscs2World* world = P.world;
    EmptySatisfyLists(P, I);
    CollectWork(P, I);
    float f = 4.5f;
    double S = 0.0;
    std::int32_t count = 0;
    for (;;) {
        if (I.contactList.empty() && (I.rigidList.empty() || P.r >= world->LinkSatisfyRepeatMax))
            break;
        // A negative maximum ends the pass at once, as 0 does.
        if (count >= world->CollisionSatisfyRepeatMax)
            break;
        ++count;
        switch (ZevSatisfyModeOf(world->CollisionSatisfyMode)) {
        case EZevSatisfyMode::PairShared:
            f = 1.0f;
            PairSharedIteration(P, I);
            break;
        case EZevSatisfyMode::MarkScaled:
            f = 1.0f;
            MarkScaledIteration(P, I);
            break;
        case EZevSatisfyMode::LineSearch:
            LineSearchIteration(P, I, f, S);
            break;
        }
    }
    EmptySatisfyLists(P, I);
    I.count = count;
    // The pass leaves every link's Keep cleared: an island's own links while they are at hand on its thread.
    for (TZevContactLink* link : I.worldLinks)
        link->Keep = 0;
}

} // namespace

// Each island runs on one thread, islands side by side. The loops over an island's links are not shared out:
// its iterations read every link right after its re-test, and a link re-tested on another core costs more in
// moving its cache lines than the re-test itself (a pyramid of 55 boxes, one island, ran two to three times slower
// with them on 8 threads). The islands are handed out largest first, so that the last to finish are short ones.
// Which thread runs an island, and when, does not change its results.
void RunIslands(TPass& P)
{
    std::vector<TIsland*>& running = P.running;
    running.clear();
    for (std::size_t id = 0; id < P.islandCount; ++id)
        if (P.islands[id].iterates)
            running.push_back(&P.islands[id]);
    std::stable_sort(running.begin(), running.end(),
                     [](const TIsland* a, const TIsland* b) { return a->links.size() > b->links.size(); });
    auto run = [&](std::size_t i) { RunIsland(P, *running[i]); };
    // Two islands are worth two threads once the smaller has some links.
    TZevWorkers* workers = P.world->Workers();
    if (workers != nullptr && running.size() >= 2 && running[1]->links.size() >= MinSharedIslandLinks) {
        workers->For(running.size(), 1, run, 2);
        return;
    }
    for (std::size_t i = 0; i < running.size(); ++i)
        run(i);
}

} // namespace zev_satisfy
