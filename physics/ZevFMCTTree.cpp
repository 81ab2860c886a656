/*
 * Builds and keeps up to date the collision tree of one mesh, and the paired contact records the
 * narrow phase makes for it. ClearNodes checks a mesh, sizes two world-space vertex arrays and
 * fills them through UpdateWorldMatrix; Build then hangs point, edge and face leaves under
 * primitiveRoot, splits them into an octree and links their adjacency. Each step, AdvanceStep
 * swaps the arrays, runs the step hook and transforms the vertices again, raising vertexVersion
 * when a position changes. UpdateBox refits while the level counts down from 2, and refits the
 * leaves again only when the step round or a version has moved. Inner trees and contact records
 * come from pools that ZevFMCTTreeInit creates once and drains at exit.
 */
#include "ZevFMCTTree.h"

#include "ZevCollisionSpace.h"
#include "ZevListView.h"
#include "ZevPoolDrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The TZevFMCTTree constructor takes the current value for both serial and group, then increments
// it.
std::int32_t TreeSerialCounter = 0;

namespace {

// Both stay null until ZevFMCTTreeInit runs; the null test there is what makes it run only once.
TZevPoolHeads* TreePool = nullptr;
TZevPoolHeads* ContactRecordPool = nullptr;

// Registered with atexit; records are drained before the trees.
void DrainTreePools()
{
    ZevDrainPool<TZevFMCTree_CFaceData>(ContactRecordPool);
    ZevDrainPool<TZevCTree>(TreePool);
}

// Leaves are made with the counting allocator directly, placed as TZevNodePlaced places them, so that a failed
// allocation gives null rather than an exception.
template <class T> T* NewLeaf()
{
    void* memory = TZevNodePlaced::AllocatePlaced(sizeof(T));
    if (memory == nullptr)
        return nullptr;
    return new (memory) T;
}

TZevVector* AllocVertexArray(std::int32_t count)
{
    // ClearNodes calls this only with a positive count; each element is constructed in place, and
    // ZevFree later frees the block without destructor calls.
    if (count <= 0)
        return nullptr;
    void* memory = ZevAlloc(sizeof(TZevVector) * static_cast<std::size_t>(count));
    if (memory == nullptr)
        return nullptr;
    TZevVector* array = static_cast<TZevVector*>(memory);
    for (std::int32_t i = 0; i < count; ++i)
        new (&array[i]) TZevVector();
    return array;
}

// Why a mesh cannot be built into a tree; null when it can.
const char* MeshRefusal(const TZevMeshData* mesh)
{
    // Counts and capacities are checked before the face loop, so that loop reads only faces and
    // indices that lie inside their arrays.
    if (mesh->VertexCount < 0 || mesh->FaceCount < 0)
        return "negative count";
    if (mesh->VertexCount > ZevMaxMeshVertices)
        return "more than 65536 vertices";
    if (mesh->VertexCount > 0 && (mesh->VertexArray == nullptr || mesh->VertexCount > mesh->VertexCapacity))
        return "vertex count beyond the vertex array";
    if (mesh->FaceCount > 0 && (mesh->Faces == nullptr || mesh->FaceCount > mesh->FaceCapacity))
        return "face count beyond the face array";
    // Every corner index must be below VertexCount, so Build and LinkAdjacency can index their
    // per-vertex arrays unchecked. Example: with 3 vertices, index 3 is refused.
    for (std::int32_t f = 0; f < mesh->FaceCount; ++f) {
        const TZevMeshFace& face = mesh->Faces[f];
        if (face.Count > 0 && face.Indices == nullptr)
            return "face without indices";
        for (std::uint32_t k = 0; k < face.Count; ++k) {
            if (face.Indices[k] >= mesh->VertexCount)
                return "face index beyond the vertices";
        }
    }
    return nullptr;
}

} // namespace

void ZevFMCTTreeInit()
{
    // Every entry point that needs the pools calls this first, so the order in which they are
    // first called does not matter.
    if (TreePool != nullptr)
        return;
    // The box-tree and list-node pools are set up before this file's own pools.
    ZevBBoxTreeInit();
    GetListNodePools();
    TreePool = new TZevPoolHeads(ZevDeletePooled<TZevCTree>);
    ContactRecordPool = new TZevPoolHeads(ZevDeletePooled<TZevFMCTree_CFaceData>);
    std::atexit(DrainTreePools);
}

// ---------------------------------------------------------------------------------------------------------------
// Inner trees

TZevCTree::TZevCTree()
{
    // A tree refits through its own UpdateBox.
    fitKind = ZevFitVirtual;
    // The box stays empty until the first refit.
    ZevSetEmptyBox(box);
}

bool TZevCTree::IsMeshTree() const
{
    return type == ZevCollisionTypeInfo(ZevTypeFMCTTree);
}

void TZevCTree::SetRebuildFlag()
{
    // The walk stops at the first ancestor already at level 2, so marking many siblings costs only
    // the part of the chain not yet marked.
    level = 2;
    for (TZevCTree* p = ParentTree(); p != nullptr && p->level < 2; p = p->ParentTree())
        p->level = 2;
}

void TZevCTree::RefitChildren()
{
    ZevSetEmptyBox(box);
    for (TZevCTree* child = FirstChildTree(); child != nullptr; child = child->NextSiblingTree()) {
        child->UpdateBox();
        ZevWidenBox(box, child->box);
    }
}

void TZevCTree::UpdateBox()
{
    // A childless tree takes the empty box and keeps its level.
    if (FirstChild() == nullptr) {
        ZevSetEmptyBox(box);
        return;
    }
    // Level 2 takes two refits to settle: 2 → refit → 1 → refit → 0, after which calls do nothing
    // until the level is raised again.
    if (level > 0) {
        // Each child refits through its own UpdateBox, so a child at level 0 contributes its box
        // as it stands.
        RefitChildren();
        level -= 1;
    }
}

void TZevCTree::UpdateWorldMatrix(float step)
{
    for (TZevCTree* child = FirstChildTree(); child != nullptr; child = child->NextSiblingTree())
        child->UpdateWorldMatrix(step);
}

void TZevCTree::AdvanceStep(float step)
{
    for (TZevCTree* child = FirstChildTree(); child != nullptr; child = child->NextSiblingTree())
        child->AdvanceStep(step);
}

TZevCTree* AllocCTree()
{
    ZevFMCTTreeInit();
    // A pooled tree gets back the level and box that the constructor would have given it; when the
    // pool is empty, Take gives null and a new tree is made.
    if (void* item = TreePool->Take()) {
        TZevCTree* tree = static_cast<TZevCTree*>(item);
        tree->level = 2;
        ZevSetEmptyBox(tree->box);
        return tree;
    }
    return new TZevCTree;
}

// ---------------------------------------------------------------------------------------------------------------
// Contact records

TZevFMCTree_CFaceData* NewContactRecord()
{
    ZevFMCTTreeInit();
    // Only released is reset here; every other field keeps its last value until ZevAddContactPair
    // overwrites it.
    TZevFMCTree_CFaceData* record = static_cast<TZevFMCTree_CFaceData*>(ContactRecordPool->Take());
    if (record == nullptr)
        record = new TZevFMCTree_CFaceData;
    record->released = 0;
    return record;
}

void ReleaseContactRecord(TZevFMCTree_CFaceData* record)
{
    if (record == nullptr)
        return;
    // The released flag is the only thing that tells a second release of the same record.
    if (record->released == 1) {
        ZevDebugLog("TZevFMCTree_CFaceDataの2重開放\n");
        return;
    }
    ZevFMCTTreeInit();
    record->released = 1;
    // The leaf pointer is cleared and the record leaves its tree's contacts ring before pooling;
    // when the pool does not take it, the record is deleted.
    record->node = nullptr;
    record->Unlink();
    if (!ContactRecordPool->Give(record))
        delete record;
}

void ZevAddContactPair(TZevCollisionSpace* space, const TZevContactSide& a, const TZevContactSide& b,
                       const TZevVector& normal, float time, const TZevContactPlan* plan)
{
    TZevFMCTree_CFaceData* records[2];
    const TZevContactSide* sides[2] = {&a, &b};
    // Side A is built first; only A enters the space's records and carries the plan, and B gets
    // the negated normal.
    for (int k = 0; k < 2; ++k) {
        const TZevContactSide& side = *sides[k];
        TZevFMCTree_CFaceData* r = NewContactRecord();
        r->tree = side.tree;
        r->node = side.node;
        if (k == 0)
            r->normal = normal;
        else
            r->normal = TZevVector(normal.x * -1.0f, normal.y * -1.0f, normal.z * -1.0f);
        r->u = side.u;
        r->v = side.v;
        r->time = time;
        r->currentArray = side.current;
        r->previousArray = side.previous;
        r->indices[0] = side.i0;
        r->indices[1] = side.i1;
        r->indices[2] = side.i2;
        r->valid = 1;
        side.tree->contacts->Append(r);
        r->planSlot = 0;
        if (k == 0) {
            space->contactRecords.Add(r);
            if (plan != nullptr && plan->what != EZevContactPlan::None) {
                space->contactPlans.push_back(*plan);
                // planSlot is the vector size after the push, that is the index + 1: the first
                // plan gives slot 1, and 0 is kept for no plan.
                r->planSlot = static_cast<std::uint32_t>(space->contactPlans.size());
            }
        }
        records[k] = r;
    }
    records[0]->other = records[1];
    records[1]->other = records[0];
    records[0]->released = 0;
    records[1]->released = 0;
    // A non-null spaceNode means the tree is already listed; when both sides belong to one tree,
    // the second pass sees the node the first one set and adds nothing.
    for (TZevFMCTTree* tree : {a.tree, b.tree}) {
        if (tree->spaceNode == nullptr)
            tree->spaceNode = space->contactTrees.Add(tree);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Mesh trees

TZevFMCTTree::TZevFMCTTree()
    : objectType(ZevCollisionTypeInfo(ZevTypeFMCTTree)), contacts(new TZevOwnerList),
      serial(TreeSerialCounter++), group(serial)
{
    // The pools must exist before the contacts ring is used; serial and group start equal, so each
    // tree starts in a group of its own.
    ZevFMCTTreeInit();
    type = ZevCollisionTypeInfo(ZevTypeFMCTTree);
    SetRebuildFlag();
}

TZevFMCTTree::~TZevFMCTTree()
{
    // This must come before the ring is deleted, because it walks the ring and removes entries
    // from the space's list.
    ReleaseContacts();
    delete contacts;
    contacts = nullptr;
    if (spaceNode != nullptr) {
        TZevList::RemoveNode(spaceNode);
        spaceNode = nullptr;
    }
    ReleaseBoxTree(primitiveRoot);
    primitiveRoot = nullptr;
    FreeVertexArrays();
    faces.Clear();
}

void TZevFMCTTree::FreeVertexArrays()
{
    ZevFree(currentVertices);
    ZevFree(previousVertices);
    currentVertices = nullptr;
    previousVertices = nullptr;
    vertexCount = 0;
}

void TZevFMCTTree::ReleaseContacts()
{
    // Each pass takes the first record out of the ring, so the loop ends only when every record
    // has left it.
    while (!contacts->IsEmpty()) {
        TZevFMCTree_CFaceData* record = static_cast<TZevFMCTree_CFaceData*>(contacts->First());
        TZevFMCTree_CFaceData* partner = record->other;
        if (space != nullptr) {
            // Only side A stands in the space's list; a released record must not stay there.
            if (!space->contactRecords.Remove(record) && partner != nullptr && partner->released == 0)
                space->contactRecords.Remove(partner);
        }
        // The partner is released only while it still points back at this record, so no record in
        // another tree keeps naming one that sits in the pool.
        if (partner != nullptr && partner->released == 0 && partner->other == record)
            ReleaseContactRecord(partner);
        // For a record already released, ReleaseContactRecord only logs and does not unlink it;
        // the explicit Unlink takes it out so the loop does not meet it again forever.
        const bool releasedBefore = record->released != 0;
        ReleaseContactRecord(record);
        if (releasedBefore)
            record->Unlink();
    }
}

TZevMatrix TZevFMCTTree::GetParentWorldMatrix() const
{
    // Inner trees that are not mesh trees, such as a space's roots, are skipped.
    for (TZevCTree* p = ParentTree(); p != nullptr; p = p->ParentTree()) {
        if (p->IsMeshTree())
            return static_cast<TZevFMCTTree*>(p)->worldMatrix;
    }
    return TZevMatrix();
}

void TZevFMCTTree::Invalidate()
{
    level = 2;
    TZevCTree* p = ParentTree();
    // The parent is marked only while below level 2; this tree itself is always set to 2.
    if (p != nullptr && p->level < 2)
        p->SetRebuildFlag();
}

void TZevFMCTTree::SetMatrix(const TZevMatrix& m)
{
    // The level is raised first, so the next UpdateWorldMatrix does not skip at level 0 and picks
    // up the new matrix.
    Invalidate();
    matrix = m;
}

void TZevFMCTTree::UpdateWorldMatrix(float step)
{
    (void)step;
    // At level 0 nothing is recomputed, neither the world matrix nor the vertices.
    if (level == 0)
        return;
    const TZevMatrix parentWorld = GetParentWorldMatrix();
    ZevMatMultiply(worldMatrix, matrix, parentWorld);
    if (mesh == nullptr || transformVertices == 0 || currentVertices == nullptr)
        return;
    // The arrays were sized when the tree was built; a mesh that shrank since is read only as far as it goes.
    std::int32_t count = mesh->VertexCount < vertexCount ? mesh->VertexCount : vertexCount;
    const TZevVertex* source = mesh->Vertices();
    if (source == nullptr)
        return;
    const float* m = worldMatrix.m;
    bool changed = false;
    // Row-vector transform with the translation in m[12..14]: with an identity matrix and m[12] =
    // 5, vertex (1,0,0) goes to (6,0,0).
    for (std::int32_t i = 0; i < count; ++i) {
        const float x = source[i].x;
        const float y = source[i].y;
        const float z = source[i].z;
        const TZevVector p(x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
                           x * m[2] + y * m[6] + z * m[10] + m[14]);
        // The comparison is bitwise, so the version moves only when some bit of a position
        // changed; a change from 0 to -0 counts as a change.
        if (std::memcmp(&p, &currentVertices[i], sizeof p) != 0) {
            currentVertices[i] = p;
            changed = true;
        }
    }
    if (changed)
        ++vertexVersion;
}

void TZevFMCTTree::FetchVertices() const
{
    // Only the first lines: a large mesh's walk reaches its vertices a few at a time.
    const std::size_t bytes = sizeof(TZevVector) * static_cast<std::size_t>(vertexCount < 64 ? vertexCount : 64);
    for (const TZevVector* array : {currentVertices, previousVertices}) {
        if (array == nullptr)
            continue;
        const char* at = reinterpret_cast<const char*>(array);
        for (std::size_t offset = 0; offset < bytes; offset += 64)
            __builtin_prefetch(at + offset);
    }
}

void TZevFMCTTree::SwapVertexArrays()
{
    TZevVector* swap = currentVertices;
    currentVertices = previousVertices;
    previousVertices = swap;
    // The version moves because reading through either array pointer now yields different
    // positions.
    ++vertexVersion;
}

void TZevFMCTTree::AdvanceStep(float step)
{
    // The matrix is saved before StepHook can move it. After the swap, the current array holds
    // older positions until UpdateWorldMatrix writes over it.
    previousMatrix = matrix;
    SwapVertexArrays();
    // A StepForcesGiven flag is consumed by exactly one step.
    if (StepForcesGiven != 0)
        StepForcesGiven = 0;
    else
        StepHook(step);
    UpdateWorldMatrix(step);
}

void TZevFMCTTree::UpdateBox()
{
    // A mesh tree with neither children nor a mesh takes the empty box and keeps its level.
    if (FirstChild() == nullptr && mesh == nullptr) {
        ZevSetEmptyBox(box);
        return;
    }
    if (level <= 0)
        return;
    RefitChildren();
    level -= 1;
    if (primitiveRoot != nullptr) {
        // The leaf boxes follow from the vertex arrays and the body-attached boxes' positions alone: within a
        // step, while neither changed, they are what the last refit made them.
        const bool kept = space != nullptr && space->stepRound != 0 && refitRound == space->stepRound &&
                          refitVertexVersion == vertexVersion && refitBoxVersion == boxVersion;
        if (!kept) {
            FetchVertices();
            ZevRefitBoxTree(primitiveRoot, &refitWalk);
            refitRound = space != nullptr ? space->stepRound : 0;
            refitVertexVersion = vertexVersion;
            refitBoxVersion = boxVersion;
        }
        // The leaf root's box is added after the child trees, so the result covers both.
        ZevWidenBox(box, primitiveRoot->box);
    }
}

bool TZevFMCTTree::ClearNodes(TZevMeshData* newMesh)
{
    bool accepted = true;
    if (newMesh != nullptr) {
        // A refused mesh is replaced by null, so the tree is still rebuilt, without geometry, and
        // the result is false.
        if (const char* why = MeshRefusal(newMesh)) {
            char line[160];
            std::snprintf(line, sizeof line, "TZevFMCTTree::ClearNodes: mesh refused (%s, %d vertices)\n", why,
                          static_cast<int>(newMesh->VertexCount));
            ZevDebugLog(line);
            newMesh = nullptr;
            accepted = false;
        }
    }
    mesh = newMesh;
    // Records are released before the ring is replaced, so partners in other trees are freed as
    // well.
    ReleaseContacts();
    delete contacts;
    contacts = new TZevOwnerList;
    FreeVertexArrays();
    if (mesh != nullptr && mesh->VertexCount > 0) {
        currentVertices = AllocVertexArray(mesh->VertexCount);
        previousVertices = AllocVertexArray(mesh->VertexCount);
        // Both arrays are needed; if either fails, the tree is built without geometry.
        if (currentVertices == nullptr || previousVertices == nullptr) {
            ZevDebugLog("TZevFMCTTree::ClearNodes: no memory for the vertex arrays\n");
            FreeVertexArrays();
            mesh = nullptr;
            accepted = false;
        } else {
            vertexCount = mesh->VertexCount;
        }
    }
    ReleaseBoxTree(primitiveRoot);
    primitiveRoot = nullptr;
    refitWalk.clear();
    faces.Clear();
    // The octree is split at the centres of the leaf boxes, so the arrays must hold the mesh's positions before
    // the build: over unset positions every centre would tie and the split would be a coin toss.
    level = 2;
    UpdateWorldMatrix(0.0f);
    for (std::int32_t i = 0; i < vertexCount; ++i)
        previousVertices[i] = currentVertices[i];
    // Both versions move, so UpdateBox cannot keep boxes cached for the old leaves.
    ++vertexVersion;
    ++boxVersion;
    Build();
    level = 2;
    if (TZevCTree* p = ParentTree(); p != nullptr)
        p->SetRebuildFlag();
    // Two steps of length 0 leave previousMatrix equal to matrix and both arrays holding the same
    // transformed positions.
    for (int k = 0; k < 2; ++k) {
        previousMatrix = matrix;
        SwapVertexArrays();
        StepHook(0.0f);
        UpdateWorldMatrix(0.0f);
    }
    // Two refits take the level from 2 to 0, so the tree leaves here with its boxes up to date.
    UpdateBox();
    UpdateBox();
    return accepted;
}

TZevFaceBoxVecT* TZevFMCTTree::NewFaceBox()
{
    return NewLeaf<TZevFaceBoxVecT>();
}

TZevEdgeBoxVecT* TZevFMCTTree::NewEdgeBox()
{
    return NewLeaf<TZevEdgeBoxVecT>();
}

TZevPointBoxVecT* TZevFMCTTree::NewPointBox()
{
    return NewLeaf<TZevPointBoxVecT>();
}

void TZevFMCTTree::MeasureExtent()
{
    leastExtent = 0.0f;
    const TZevVertex* source = mesh != nullptr ? mesh->Vertices() : nullptr;
    const std::int32_t count = mesh != nullptr ? std::min(mesh->VertexCount, vertexCount) : 0;
    if (source == nullptr || count <= 0)
        return;
    TZevVector lo(source[0].x, source[0].y, source[0].z);
    TZevVector hi = lo;
    for (std::int32_t i = 1; i < count; ++i) {
        lo = TZevVector(std::min(lo.x, source[i].x), std::min(lo.y, source[i].y), std::min(lo.z, source[i].z));
        hi = TZevVector(std::max(hi.x, source[i].x), std::max(hi.y, source[i].y), std::max(hi.z, source[i].z));
    }
    // A flat mesh (a single quad) has no thickness to sink through: its least side that is not 0 counts.
    float least = 0.0f;
    for (const float side : {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z})
        if (side > 0.0f && std::isfinite(side) && (least == 0.0f || side < least))
            least = side;
    leastExtent = least;
}

void TZevFMCTTree::Build()
{
    // The extent is measured on the mesh's own vertices, not on the world-space arrays.
    MeasureExtent();
    // A root is made even without geometry, so primitiveRoot is never null after Build.
    primitiveRoot = AllocBoxNode();
    if (mesh == nullptr || vertexCount == 0) {
        primitiveRoot->UpdateBox();
        return;
    }

    // The 16-bit index cast fits because MeshRefusal capped the vertex count. A point leaf that
    // cannot be allocated is skipped.
    for (std::int32_t i = 0; i < vertexCount; ++i) {
        TZevPointBoxVecT* point = NewPointBox();
        if (point == nullptr)
            continue;
        point->SetPoint(&currentVertices, &previousVertices, static_cast<std::uint16_t>(i));
        primitiveRoot->AppendChild(point);
    }

    // One list per vertex of (other end + 1): an edge exists once per unordered vertex pair.
    TZevList* known = new TZevList[static_cast<std::size_t>(vertexCount)];
    // Vertex b is stored as b + 1 so that vertex 0 does not give a null mark: edge (0,3) puts 4
    // into known[0] and 1 into known[3].
    auto edgeKnown = [known](int a, int b) {
        void* mark = reinterpret_cast<void*>(static_cast<std::intptr_t>(b + 1));
        for (void* item : known[a]) {
            if (item == mark)
                return true;
        }
        return false;
    };
    for (std::int32_t f = 0; f < mesh->FaceCount; ++f) {
        const TZevMeshFace& face = mesh->Faces[f];
        if (face.Count < 3)
            continue;
        const std::uint16_t* c = face.Indices;
        // Fan triangulation around corner 0: a face of 5 corners gives (c0,c1,c2), (c0,c2,c3) and
        // (c0,c3,c4), and the shared edge (c0,c2) gets one leaf.
        for (std::uint32_t j = 0; j + 2 < face.Count; ++j) {
            const std::uint16_t corner[3] = {c[0], c[j + 1], c[j + 2]};
            TZevFaceBoxVecT* leaf = NewFaceBox();
            if (leaf != nullptr) {
                leaf->SetFace(&currentVertices, &previousVertices, corner[0], corner[1], corner[2]);
                primitiveRoot->AppendChild(leaf);
                faces.Add(leaf);
            }
            for (int k = 0; k < 3; ++k) {
                const int a = corner[k];
                const int b = corner[(k + 1) % 3];
                if (edgeKnown(a, b))
                    continue;
                TZevEdgeBoxVecT* edge = NewEdgeBox();
                // A failed edge allocation leaves the pair unmarked, so a later triangle tries
                // that edge again.
                if (edge == nullptr)
                    continue;
                edge->SetEdge(&currentVertices, &previousVertices, static_cast<std::uint16_t>(a),
                              static_cast<std::uint16_t>(b));
                primitiveRoot->AppendChild(edge);
                known[a].Add(reinterpret_cast<void*>(static_cast<std::intptr_t>(b + 1)));
                known[b].Add(reinterpret_cast<void*>(static_cast<std::intptr_t>(a + 1)));
            }
        }
    }
    delete[] known;

    // The coin of the split starts afresh for every tree: a tree's shape then follows from its mesh alone, not
    // from the trees the program happened to build before, and a scene run again in the same process (after
    // another scene, or after the physics-only run was ended and started again) repeats bit for bit.
    OctreeTieWord = 0;
    SplitOctree(primitiveRoot, AllocBoxNode, ReleaseBoxNode, -1);
    // Adjacency is linked after the split, because it walks the split tree to find the leaves.
    LinkAdjacency();
}

void TZevFMCTTree::LinkAdjacency()
{
    const TZevTypeInfo* faceType = ZevCollisionTypeInfo(ZevTypeFaceBoxVecT);
    const TZevTypeInfo* edgeType = ZevCollisionTypeInfo(ZevTypeEdgeBoxVecT);
    const TZevTypeInfo* pointType = ZevCollisionTypeInfo(ZevTypePointBoxVecT);

    const std::size_t n = static_cast<std::size_t>(vertexCount);
    TZevList* edgesOf = new TZevList[n];
    TZevList* facesOf = new TZevList[n];
    TZevPointBoxVecT** pointOf = static_cast<TZevPointBoxVecT**>(ZevAlloc(sizeof(TZevPointBoxVecT*) * n));
    // Without this array, the leaves keep no adjacency; the build goes on without it.
    if (pointOf == nullptr) {
        ZevDebugLog("TZevFMCTTree::Build: no memory for the adjacency\n");
        delete[] edgesOf;
        delete[] facesOf;
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        pointOf[i] = nullptr;

    // Pre-order walk of the leaves, with an explicit stack: the octree may be deep.
    TZevList stack;
    stack.PushFront(primitiveRoot);
    // ZevPopItem gives null once the stack is empty, which ends the walk. Leaf kinds are told
    // apart by comparing type-record pointers.
    while (TZevBoxNode* node = ZevPopItem<TZevBoxNode>(stack)) {
        if (node->type == faceType) {
            TZevFaceBoxVecT* face = static_cast<TZevFaceBoxVecT*>(node);
            const std::int32_t corners[3] = {face->i0, face->i1, face->i2};
            for (int k = 0; k < 3; ++k) {
                // A corner named twice lists the face once.
                if ((k == 1 && corners[1] == corners[0]) || (k == 2 && (corners[2] == corners[0] || corners[2] == corners[1])))
                    continue;
                facesOf[corners[k]].Add(face);
            }
        } else if (node->type == edgeType) {
            TZevEdgeBoxVecT* edge = static_cast<TZevEdgeBoxVecT*>(node);
            edgesOf[edge->i0].Add(edge);
            if (edge->i1 != edge->i0)
                edgesOf[edge->i1].Add(edge);
        } else if (node->type == pointType) {
            TZevPointBoxVecT* point = static_cast<TZevPointBoxVecT*>(node);
            pointOf[point->i] = point;
        } else {
            // Children pushed last first, so that they come off the stack in ring order.
            ZevPushChildren<TZevBoxNode>(stack, node);
        }
    }

    // Vertices without a point leaf are skipped. Each edge is met once from each end, and both
    // visits make the same assignments.
    for (std::size_t v = 0; v < n; ++v) {
        TZevPointBoxVecT* point = pointOf[v];
        if (point == nullptr)
            continue;
        const std::int32_t vi = static_cast<std::int32_t>(v);
        for (TZevEdgeBoxVecT* edge : ZevItems<TZevEdgeBoxVecT>(edgesOf[v])) {
            point->edges.Add(edge);
            if (vi == edge->i0)
                edge->point0 = point;
            else
                edge->point1 = point;
            for (TZevFaceBoxVecT* face : ZevItems<TZevFaceBoxVecT>(facesOf[v])) {
                const std::int32_t corners[3] = {face->i0, face->i1, face->i2};
                for (int k = 0; k < 3; ++k) {
                    const std::int32_t a = corners[k];
                    const std::int32_t b = corners[(k + 1) % 3];
                    // Matching direction decides the side. For face (1,2,3), edge (2,3) matches at
                    // k = 1 and becomes face0; edge (3,2) would become face1.
                    if (a == edge->i0 && b == edge->i1) {
                        face->edges[k] = edge;
                        edge->face0 = face;
                    } else if (a == edge->i1 && b == edge->i0) {
                        face->edges[k] = edge;
                        edge->face1 = face;
                    }
                }
            }
        }
        for (TZevFaceBoxVecT* face : ZevItems<TZevFaceBoxVecT>(facesOf[v])) {
            if (face->i0 == vi) face->points[0] = point;
            if (face->i1 == vi) face->points[1] = point;
            if (face->i2 == vi) face->points[2] = point;
        }
    }

    ZevFree(pointOf);
    delete[] edgesOf;
    delete[] facesOf;
}

int TZevFMCTTree::CollideChildren(TZevCollisionSpace* space, TZevBoxNode* node, void* extra,
                                  TZevFMCTTree* otherTree, TZevBoxNode* otherNode, void* otherExtra)
{
    return ZevCollideEachChild(space, this, node, extra, otherTree, otherNode, otherExtra);
}

void TZevFMCTTree::Unlink()
{
    // Leaves the space's list of trees with contacts first; a tree with no space stops there.
    if (spaceNode != nullptr) {
        TZevList::RemoveNode(spaceNode);
        spaceNode = nullptr;
    }
    if (space == nullptr)
        return;
    // The tree it leaves must refit without it.
    if (TZevCTree* old = ParentTree(); old != nullptr && old != space->parkedRoot)
        old->SetRebuildFlag();
    // The tree is parked under the space's parkedRoot.
    space->parkedRoot->AppendChild(this);
}

int ZevContactRecordPoolSize()
{
    ZevFMCTTreeInit();
    const int slot = GetThreadPoolIndex();
    // A negative slot means the calling thread has no pool index, and the count is then 0.
    return slot < 0 ? 0 : ContactRecordPool->Heads[slot].GetCount();
}
