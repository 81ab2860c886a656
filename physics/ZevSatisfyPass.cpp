/*
 * Runs one satisfy pass and answers the queries that decide whether a pass is needed.
 * ZevSatisfyPass fills this thread's TPass and opens a retest round on the world. It then builds
 * islands, gives each active body to its island or to the pre-active list, runs and merges the
 * islands, and closes the round. ZevContactsSatisfied checks every contact link for depth first,
 * then the rigid links only while the link part is in force.
 */
#include "ZevSatisfyPass.h"

#include "ZevContactLink.h"
#include "ZevContactSolve.h"
#include "ZevListView.h"
#include "ZevPhscs2World.h"
#include "ZevRigidLink.h"
#include "ZevSatisfyPassInternal.h"
#include "ZevSubContactLink.h"
#include "ZevXPhObj.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

using namespace zev_satisfy;

EZevSatisfyMode ZevSatisfyModeOf(std::int32_t mode)
{
    if (mode == 2)
        return EZevSatisfyMode::PairShared;
    if (mode == 1)
        return EZevSatisfyMode::MarkScaled;
    return EZevSatisfyMode::LineSearch;
}

namespace {

// Each thread that runs a pass has its own pass state, and islands on worker threads reach it
// through the reference they are handed.
thread_local TPass Pass;

bool LinkPartOfSatisfy(const TZevPhscs2World* world, std::int32_t r)
{
    // The link part holds only for retry iterations below LinkSatisfyRepeatMax with a positive
    // budget: with a maximum of 3, r = 0, 1 and 2 include rigid links, and r = 3 does not.
    return r < world->LinkSatisfyRepeatMax && world->LinkSatisfyBudget > 0;
}

} // namespace

namespace zev_satisfy {

bool RigidLinkTooLong(const TZevRigidLink* link)
{
    return link->Active != 0 && std::fabs(link->Length) > link->Tolerance;
}

} // namespace zev_satisfy

void ZevLinkLengthPass(TZevPhscs2World* world)
{
    for (TZevRigidLink* link : ZevItems<TZevRigidLink>(*world->RigidLinks))
        link->UpdateLength();
}

float ZevBodyPermitBound(const TZevXPhObj* body)
{
    // The negated test also sends a NaN extent to no bound. A least extent of 2 gives a bound of
    // 0.5.
    if (body == nullptr || body->Fixed != 0 || !(body->leastExtent > 0.0f))
        return INFINITY;
    return body->leastExtent / 4.0f;
}

float ZevPermitBound(const TZevXPhObj* a, const TZevXPhObj* b)
{
    return std::min(ZevBodyPermitBound(a), ZevBodyPermitBound(b));
}

float ZevContactPermit(const TZevPhscs2World* world, const TZevContactLink* link)
{
    return std::min(world->InterferencePermitDistance, link->PermitBound);
}

bool ZevContactTooDeep(const TZevPhscs2World* world, const TZevContactLink* link)
{
    // With a permit of 0.02, half is 0.01, so a depth of -0.015 counts as too deep.
    const float half = ZevContactPermit(world, link) * 0.5f;
    if (link->Active == 0 || (ZevEdgeContactStandsAside(link) && ZevContactSolved(link)) ||
        ZevContactFarSide(world, link))
        return false;
    if (!link->HasSubContacts())
        return link->Depth < -half;
    // A link with sub-contacts is too deep only when every non-null sub is deeper than half the
    // permit; one shallower sub clears it.
    for (const TZevPhscs2Link* sub : link->SubContacts) {
        if (sub != nullptr && !(ZevSubContactDepth(sub) < -half))
            return false;
    }
    return true;
}

bool ZevContactsSatisfied(TZevPhscs2World* world, std::int32_t r)
{
    for (TZevContactLink* link : ZevItems<TZevContactLink>(*world->ContactLinks)) {
        if (ZevContactTooDeep(world, link))
            return false;
    }
    return ZevRigidLinksSatisfied(world, r);
}

bool ZevRigidLinksSatisfied(TZevPhscs2World* world, std::int32_t r)
{
    if (LinkPartOfSatisfy(world, r)) {
        for (TZevRigidLink* link : ZevItems<TZevRigidLink>(*world->RigidLinks)) {
            if (RigidLinkTooLong(link))
                return false;
        }
    }
    return true;
}

void ZevSatisfyPass(TZevPhscs2World* world, float h, std::int32_t r)
{
    TPass& P = Pass;
    P.world = world;
    P.h = h;
    P.r = r;
    P.closureFloor = ClosureFloor(world, h, world->InterferencePermitDistance);
    P.restStiffness = RestStiffness(world, world->InterferencePermitDistance);
    P.linkPart = LinkPartOfSatisfy(world, r);
    world->BeginRetestRound();
    BeginPass(P);
    BuildIslands(P);
    // The bodies active at the pass's start are stepped in every iteration of their island from its first;
    // those of no island once the islands are done.
    P.preActive.clear();
    for (TZevXPhObj* body : ZevItems<TZevXPhObj>(world->ActiveBodies)) {
        // bodySlots must be sorted by address for this search. A body with no slot, or whose root
        // has no island, is stepped after the islands finish.
        auto it = std::lower_bound(P.bodySlots.begin(), P.bodySlots.end(), body,
                                   [](const std::pair<const TZevXPhObj*, std::uint32_t>& e, const TZevXPhObj* b) {
                                       return e.first < b;
                                   });
        const std::uint32_t id =
            it != P.bodySlots.end() && it->first == body ? P.rootIsland[P.Find(it->second)] : NoIsland;
        if (id != NoIsland)
            AddStepBody(P.islands[id], body);
        else
            P.preActive.push_back(body);
    }
    MarkParents(P);
    RunIslands(P);
    MergeIslands(P);
    ClearOtherKeeps(P);
    P.links.clear();
    P.worldCount = 0;
    world->EndRetestRound();
}
