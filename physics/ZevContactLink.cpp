#include "ZevContactLink.h"

#include "ZevBodyPair.h"
#include "ZevColLink.h"
#include "ZevContactMaker.h"
#include "ZevListView.h"
#include "ZevNarrowPhase.h"
#include "ZevPoolDrain.h"
#include "ZevVecInline.h"
#include "ZevXPhObj.h"

#include <cstdlib>

namespace {

TZevPoolHeads* ContactLinkPool = nullptr;

void DrainContactLinkPool()
{
    ZevDrainPool<TZevContactLink>(ContactLinkPool);
}

} // namespace

void ZevContactLinkInit()
{
    if (ContactLinkPool != nullptr)
        return;
    GetListNodePools();
    ContactLinkPool = new TZevPoolHeads(ZevDeletePooled<TZevContactLink>);
    std::atexit(DrainContactLinkPool);
}

void TZevEdgeSide::Read(const TZevEdgeBoxVecT* leaf)
{
    *this = TZevEdgeSide();
    edge = leaf;
    if (leaf == nullptr)
        return;
    faces[0] = leaf->face0;
    faces[1] = leaf->face1;
    for (int j = 0; j < 2; ++j) {
        const TZevFaceBoxVecT* face = faces[j];
        if (face == nullptr)
            continue;
        arrays[j] = face->current;
        corners[j][0] = static_cast<std::uint16_t>(face->i0);
        corners[j][1] = static_cast<std::uint16_t>(face->i1);
        corners[j][2] = static_cast<std::uint16_t>(face->i2);
    }
    arrays[2] = leaf->current;
    ends[0] = static_cast<std::uint16_t>(leaf->i0);
    ends[1] = static_cast<std::uint16_t>(leaf->i1);
}

TZevContactLink::TZevContactLink()
{
    Reset();
}

TZevXPhObj* TZevContactLink::BodyA() const
{
    return RecordA != nullptr ? static_cast<TZevXPhObj*>(RecordA->tree) : nullptr;
}

TZevXPhObj* TZevContactLink::BodyB() const
{
    return RecordB != nullptr ? static_cast<TZevXPhObj*>(RecordB->tree) : nullptr;
}

void TZevContactLink::Reset()
{
    const TZevVector zero;
    State = 1;
    RestLength = 0.0f;
    Tolerance = Spring = Damper = StaticFriction = DynamicFriction = 0.0f;
    PermitBound = INFINITY;
    PrevPointA = PrevPointB = PointA = PointB = zero;
    ClearWorkingValues();
    Pair = nullptr;
    released = 0;
    RecordA = RecordB = nullptr;
    TreeA = TreeB = nullptr;
    EdgeContact = 0;
    RidgeTestFirst = 0;
    EdgeSides[0] = EdgeSides[1] = TZevEdgeSide();
    SatisfyPartA = SatisfyPartB = nullptr;
    PartnerNodeA = PartnerNodeB = nullptr;
    LawState = 0;
    Active = 0;
    OwnerNodeA = OwnerNodeB = nullptr;
    PrimitiveNodeA = PrimitiveNodeB = nullptr;
    PrimitiveA = PrimitiveB = nullptr;
    ObjectNodeA = ObjectNodeB = nullptr;
    NewNode = nullptr;
    HorizontalDamper = 0.0f;
    PrevUV[0] = PrevUV[1] = UV[0] = UV[1] = 0.0f;
    RowNormal[0] = RowNormal[1] = 0.0f;
    RowFriction[0] = RowFriction[1] = zero;
    BounceSpeed = 0.0f;
    BounceRound = 0;
    FarSideRound = 0;
    Sliding = SlidingNow = 0;
    Keep = 1;
    PassIndex = 0;
    EndThresholds[0] = EndThresholds[1] = 0.0f;
    PointMotion = zero;
    PassReadRound = PassReadBoxVersionA = PassReadBoxVersionB = 0;
    Depth = PrevDepth = 0.0f;
    Separation = zero;
    RetestNeeded = 0;
    Initialised = 0;
    DeltaUV[0] = DeltaUV[1] = PrevDeltaUV[0] = PrevDeltaUV[1] = 0.0f;
    SubContacts[0] = SubContacts[1] = nullptr;
    SpareSubContacts[0] = SpareSubContacts[1] = nullptr;
    RetestRound = RetestVersionA = RetestVersionB = 0;
    BoxesMet = -1;
    BoxesVersionA = BoxesVersionB = 0;
}

TZevContactLink* NewContactLink()
{
    ZevContactLinkInit();
    TZevContactLink* link = static_cast<TZevContactLink*>(ContactLinkPool->Take());
    if (link == nullptr)
        return new TZevContactLink;
    link->Reset();
    return link;
}

void TZevContactLink::Release()
{
    if (released == 1) {
        ZevDebugLog("TZevFC2RColLinkの2重開放\n");
        return;
    }
    released = 1;
    for (TZevFMCTree_CFaceData* record : {RecordA, RecordB}) {
        if (record != nullptr && record->node != nullptr)
            record->node->contactCount -= 1;
    }
    for (TZevListNode** node : {&PartnerNodeA, &PartnerNodeB, &ObjectNodeA, &ObjectNodeB, &OwnerNodeA, &OwnerNodeB,
                                &PrimitiveNodeA, &PrimitiveNodeB, &NewNode}) {
        if (*node != nullptr) {
            TZevList::RemoveNode(*node);
            *node = nullptr;
        }
    }
    PrimitiveA = PrimitiveB = nullptr;
    if (RecordA != nullptr) {
        ReleaseContactRecord(RecordA);
        RecordA = nullptr;
        TreeA = nullptr;
    }
    if (RecordB != nullptr) {
        ReleaseContactRecord(RecordB);
        RecordB = nullptr;
        TreeB = nullptr;
    }
    for (TZevSubContactLink** subs : {SubContacts, SpareSubContacts}) {
        for (int k = 0; k < 2; ++k) {
            if (subs[k] != nullptr) {
                subs[k]->Release();
                subs[k] = nullptr;
            }
        }
    }
    ZevDropPairRef(Pair);
    Pair = nullptr;
    Unlink();
    // Into the pool last, so that nothing touches the link once another user may hold it.
    ZevContactLinkInit();
    if (!ContactLinkPool->Give(this))
        delete this;
}

void TZevContactLink::Advance()
{
    OlderForce = PrevForce;
    OlderTorque = PrevTorque;
    PrevUV[0] = UV[0];
    PrevUV[1] = UV[1];
    PrevDeltaUV[0] = DeltaUV[0];
    PrevDeltaUV[1] = DeltaUV[1];
    TZevPhscs2Link::Advance();
}

void TZevContactLink::Update()
{
    UpdatePoints();
    UpdateSubContacts();
}

TZevContactLink* FindContactLink(TZevPhscs2Obj* a, TZevPhscs2Obj* b)
{
    if (a == nullptr || b == nullptr)
        return nullptr;
    TZevPhscs2Obj* first = a->Serial <= b->Serial ? a : b;
    for (TZevContactLink* link : ZevItems<TZevContactLink>(first->ContactLinks)) {
        if (link->RecordA == nullptr || link->RecordB == nullptr || link->RecordA->node == nullptr ||
            link->RecordB->node == nullptr)
            continue;
        const TZevPhscs2Obj* ea = link->RecordA->node->object;
        const TZevPhscs2Obj* eb = link->RecordB->node->object;
        if ((ea == a && eb == b) || (ea == b && eb == a)) {
            link->Keep = 1;
            return link;
        }
    }
    return nullptr;
}

TZevVector ZevPointMotion(const TZevFMCTree_CFaceData* pointRecord)
{
    TZevVector m;
    if (const TZevFC2RPointLink* pointLink = ZevPointColLink(pointRecord->node)) {
        const TZevVector& now = pointLink->box2->store.currentStore[0];
        const TZevVector& before = pointLink->box2->store.previousStore[0];
        m = Minus(now, before);
    }
    return m;
}

void ZevReadPassConstants(TZevContactLink* link, std::uint32_t round)
{
    const TZevFMCTree_CFaceData* A = link->RecordA;
    const TZevFMCTree_CFaceData* B = link->RecordB;
    if (A == nullptr || B == nullptr || A->node == nullptr || B->node == nullptr || A->tree == nullptr ||
        B->tree == nullptr)
        return;
    if (ZevIsNodeType(A->node, ZevTypeEdgeBoxVecT)) {
        link->EndThresholds[0] = ZevEdgeEndThreshold(A->node);
        link->EndThresholds[1] = ZevEdgeEndThreshold(B->node);
    } else {
        link->PointMotion = ZevPointMotion(B);
    }
    link->PassReadRound = round;
    link->PassReadBoxVersionA = A->tree->boxVersion;
    link->PassReadBoxVersionB = B->tree->boxVersion;
}

bool ContactNormalFacePoint(TZevPhscs2World*, TZevFMCTree_CFaceData* faceRecord, TZevFMCTree_CFaceData* pointRecord,
                            TZevContactLink* link)
{
    if (faceRecord == nullptr || pointRecord == nullptr || link == nullptr || faceRecord->currentArray == nullptr ||
        *faceRecord->currentArray == nullptr || pointRecord->currentArray == nullptr ||
        *pointRecord->currentArray == nullptr)
        return false;
    const TZevVector* face = *faceRecord->currentArray;
    const TZevVector& v0 = face[faceRecord->indices[0]];
    const TZevVector& v1 = face[faceRecord->indices[1]];
    const TZevVector& v2 = face[faceRecord->indices[2]];
    const TZevVector& p = (*pointRecord->currentArray)[pointRecord->indices[0]];
    TZevVector n = Cross(Minus(v1, v0), Minus(v2, v0));
    if (NormalizeInPlace(n) == 0)
        return false;
    faceRecord->normal = n;
    const TZevVector d = Minus(p, v0);
    pointRecord->normal = Neg(n);
    link->PrevDepth = link->Depth;
    link->Depth = Dot(d, n);
    // The vertex normal of the point, as its layer-2 box runs from the inset point out to the vertex.
    const TZevVector m = link->PassReadsHold() ? link->PointMotion : ZevPointMotion(pointRecord);
    if (Dot(m, n) > 0.0f)
        return false;
    return link->Depth <= 0.0f;
}

namespace {

// The sine of the angle below which two edges run side by side.
constexpr float SideBySide = 0.05f;

// The share of an edge near either of its ends.
constexpr float EdgeEnd = 0.01f;

// How far p lies above the face's plane, less the narrow phase's tolerance (its share of `size`); a face that
// cannot be read counts as p lying under it.
float Above(const TZevVector& p, const TZevFaceBoxVecT* face, float size)
{
    if (face == nullptr || face->current == nullptr || *face->current == nullptr)
        return -1.0f;
    const TZevVector* v = *face->current;
    const TZevVector a = v[face->i0];
    const TZevVector n = Cross(Minus(v[face->i1], a), Minus(v[face->i2], a));
    return Dot(Minus(p, a), n) - (ZevUpperBound - 1.0f) * size * std::sqrt(Dot(n, n));
}

// Does p lie on the face: within the narrow phase's tolerance across it, and on or under its plane?
bool OnFace(const TZevVector& p, const TZevFaceBoxVecT* face)
{
    if (face == nullptr || face->current == nullptr || *face->current == nullptr || Above(p, face, 0.0f) > 0.0f)
        return false;
    const TZevVector* v = *face->current;
    const TZevVector a = v[face->i0];
    const TZevVector e1 = Minus(v[face->i1], a);
    const TZevVector e2 = Minus(v[face->i2], a);
    const TZevVector d = Minus(p, a);
    const float d11 = Dot(e1, e1), d12 = Dot(e1, e2), d22 = Dot(e2, e2);
    const float det = d11 * d22 - d12 * d12;
    if (!(det > 0.0f))
        return false;
    const float u = (d22 * Dot(d, e1) - d12 * Dot(d, e2)) / det;
    const float w = (d11 * Dot(d, e2) - d12 * Dot(d, e1)) / det;
    return u >= ZevLowerBound && w >= ZevLowerBound && u + w <= ZevUpperBound;
}

// Does p lie inside the body by the edge, to within the narrow phase's tolerance: under the planes of both faces
// beside it where the edge is convex, under either where it is not?
bool InsideBy(const TZevVector& p, const TZevEdgeBoxVecT* edge)
{
    const TZevFaceBoxVecT* f0 = edge->face0;
    const TZevFaceBoxVecT* f1 = edge->face1;
    if (f0 == nullptr || f1 == nullptr || edge->current == nullptr || *edge->current == nullptr)
        return true;
    const TZevVector* v = *edge->current;
    const TZevVector e = Minus(v[edge->i1], v[edge->i0]);
    const float size = std::sqrt(Dot(e, e));
    const bool under0 = !(Above(p, f0, size) > 0.0f);
    const bool under1 = !(Above(p, f1, size) > 0.0f);
    // The corner of the second face off the edge lies under the first face's plane where the edge is convex.
    const std::int32_t corners[3] = {f1->i0, f1->i1, f1->i2};
    std::int32_t far = corners[0];
    for (const std::int32_t c : corners) {
        if (c != edge->i0 && c != edge->i1)
            far = c;
    }
    const bool convex = !(Above(v[far], f0, 0.0f) > 0.0f);
    return convex ? under0 && under1 : under0 || under1;
}

// The leaf of the end of an edge record within EdgeEnd of the crossing; null where the crossing lies further in.
const TZevPointBoxVecT* NearEnd(const TZevFMCTree_CFaceData& record, const TZevEdgeBoxVecT* edge)
{
    if (record.u <= EdgeEnd)
        return record.indices[0] == edge->i0 ? edge->point0 : edge->point1;
    if (record.u >= 1.0f - EdgeEnd)
        return record.indices[1] == edge->i1 ? edge->point1 : edge->point0;
    return nullptr;
}

// Does the corner at `end` of one edge stand on a face of the other body, which a face and point contact then
// holds: inside that body by its edge `edge`, and on a face beside that edge or, where the edge is crossed near
// its own end `otherEnd`, on a face around that end?
bool CornerHeld(const TZevPointBoxVecT* end, const TZevEdgeBoxVecT* edge, const TZevPointBoxVecT* otherEnd)
{
    if (end == nullptr || end->current == nullptr || *end->current == nullptr)
        return false;
    const TZevVector p = (*end->current)[end->i];
    if (!InsideBy(p, edge))
        return false;
    if (otherEnd == nullptr)
        return OnFace(p, edge->face0) || OnFace(p, edge->face1);
    // The faces around that end, which include those beside the edge.
    for (const TZevEdgeBoxVecT* around : ZevItems<TZevEdgeBoxVecT>(otherEnd->edges)) {
        if (OnFace(p, around->face0) || OnFace(p, around->face1))
            return true;
    }
    return false;
}

} // namespace

bool ZevEdgeContactStandsAside(const TZevContactLink* link)
{
    if (link->EdgeContact == 0 || link->RecordA == nullptr || link->RecordB == nullptr)
        return false;
    const TZevFMCTree_CFaceData& ra = *link->RecordA;
    const TZevFMCTree_CFaceData& rb = *link->RecordB;
    const TZevBoxNode* nodeA = link->PrimitiveA != nullptr ? link->PrimitiveA : ra.node;
    const TZevBoxNode* nodeB = link->PrimitiveB != nullptr ? link->PrimitiveB : rb.node;
    if (ZevIsNodeType(nodeA, ZevTypeEdgeBoxVecT) && ZevIsNodeType(nodeB, ZevTypeEdgeBoxVecT)) {
        // Where the edges cross near an end, the face and point contact of the corner there holds it, if the
        // corner lies on the other body's face: a box flush with the one under it and shifted by a little stands
        // on two opposite corners that do, and on two whose corners lie just off the faces they would stand on,
        // held only by the crossing edges.
        const auto* edgeA = static_cast<const TZevEdgeBoxVecT*>(nodeA);
        const auto* edgeB = static_cast<const TZevEdgeBoxVecT*>(nodeB);
        const TZevPointBoxVecT* endA = NearEnd(ra, edgeA);
        const TZevPointBoxVecT* endB = NearEnd(rb, edgeB);
        if ((endA != nullptr && CornerHeld(endA, edgeB, endB)) || (endB != nullptr && CornerHeld(endB, edgeA, endA)))
            return true;
    }
    if (ra.currentArray == nullptr || *ra.currentArray == nullptr || rb.currentArray == nullptr ||
        *rb.currentArray == nullptr)
        return false;
    const TZevVector* pa = *ra.currentArray;
    const TZevVector* pb = *rb.currentArray;
    const TZevVector ea = Minus(pa[ra.indices[1]], pa[ra.indices[0]]);
    const TZevVector eb = Minus(pb[rb.indices[1]], pb[rb.indices[0]]);
    const TZevVector c = Cross(ea, eb);
    return Dot(c, c) < SideBySide * SideBySide * Dot(ea, ea) * Dot(eb, eb);
}

int ZevContactLinkPoolSize()
{
    ZevContactLinkInit();
    const int slot = GetThreadPoolIndex();
    return slot < 0 ? 0 : ContactLinkPool->Heads[slot].GetCount();
}
