#include "ZevCollisionSpace.h"

#include "ZevListView.h"
#include "ZevNarrowPhase.h"

#include <utility>

TZevCollideFunc CollisionTable[ZevCollisionKindCount][ZevCollisionKindCount] = {};

namespace {

// The buffer of the test running on this thread away from the space, or null: contacts go to the space.
thread_local TZevContactBuffer* FoundInto = nullptr;

void AddContact(TZevCollisionSpace* space, const TZevContactSide& a, const TZevContactSide& b,
                const TZevVector& normal, float time)
{
    if (TZevContactBuffer* buffer = FoundInto)
        buffer->contacts.push_back({a, b, normal, time, {}});
    else
        ZevAddContactPair(space, a, b, normal, time);
}

// The walk of a tree pair chases the sibling links of both trees from node to node, waiting on a line of each:
// the lines it reads of every node (its links, box and kind) are fetched at once from the node list of the
// tree's last refit, which the walk mostly follows. Nodes the walk passes by cost a fetch each, so only the first
// nodes of the list are fetched, those of a body's small tree or the top of a large one: a pair's walk reaches
// few of a land's many thousand nodes.
constexpr std::size_t FetchedNodes = 128;

void FetchTree(const TZevFMCTTree* tree)
{
    constexpr std::size_t skip = TZevNodePlaced::LineSize - TZevNodePlaced::LineOffset;
    const std::size_t n = tree->refitWalk.size() < FetchedNodes ? tree->refitWalk.size() : FetchedNodes;
    for (std::size_t i = 0; i < n; ++i)
        __builtin_prefetch(reinterpret_cast<const char*>(tree->refitWalk[i]) + skip);
    tree->FetchVertices();
}

inline int KindOf(const TZevBoxNode* node)
{
    return node->type->kind;
}

// Do the boxes overlap? What TZevNodeBox::Overlaps answers, from all six comparisons at once: one branch where
// the chain of tests took up to six, each as hard to foretell as the overlap itself.
inline bool BoxesMeet(const TZevNodeBox& a, const TZevNodeBox& b)
{
    const bool apart = (a.Min.x > b.Max.x) | (b.Min.x > a.Max.x) | (a.Min.y > b.Max.y) | (b.Min.y > a.Max.y) |
                       (a.Min.z > b.Max.z) | (b.Min.z > a.Max.z);
    return !apart;
}

// The table entry for a pair of kinds in the order the dispatcher calls it (lower kind first), or null when the
// pair has nothing to test: outside the table, no entry, or the entry that finds nothing.
inline TZevCollideFunc PairTest(int kindA, int kindB)
{
    if (static_cast<unsigned>(kindA) >= static_cast<unsigned>(ZevCollisionKindCount) ||
        static_cast<unsigned>(kindB) >= static_cast<unsigned>(ZevCollisionKindCount))
        return nullptr;
    const int low = kindA < kindB ? kindA : kindB;
    const int high = kindA < kindB ? kindB : kindA;
    const TZevCollideFunc test = CollisionTable[low][high];
    return test == ZevCollideNone ? nullptr : test;
}

// ZevCollideNodes, inlined into the tree walks that call it for every child they visit. A pair whose kinds have
// nothing to test is passed over before its boxes are read: the boxes would only decide between two answers of 0.
[[gnu::always_inline]] inline int CollidePair(TZevCollisionSpace* space, TZevFMCTTree* treeA, TZevBoxNode* nodeA,
                                              void* extraA, TZevFMCTTree* treeB, TZevBoxNode* nodeB, void* extraB)
{
    const int kindA = KindOf(nodeA);
    const int kindB = KindOf(nodeB);
    const TZevCollideFunc test = PairTest(kindA, kindB);
    if (test == nullptr)
        return 0;
    if (nodeA == nodeB || !BoxesMeet(nodeA->box, nodeB->box))
        return 0;
    if ((nodeA->linkCount | nodeB->linkCount) != 0)
        return 0;
    if (kindA > kindB)
        return test(space, treeB, nodeB, extraB, treeA, nodeA, extraA);
    return test(space, treeA, nodeA, extraA, treeB, nodeB, extraB);
}

// Leaf tests of the table. Time 0 is the previous step's positions, time 1 the current one's.

// A leaf's vertices as a contact side lists them: an edge repeats its first, a point its only one.
void SetCorners(TZevContactSide& side, const TZevFaceBoxVecT& face)
{
    side.i0 = face.i0;
    side.i1 = face.i1;
    side.i2 = face.i2;
}

void SetCorners(TZevContactSide& side, const TZevEdgeBoxVecT& edge)
{
    side.i0 = edge.i0;
    side.i1 = edge.i1;
    side.i2 = edge.i0;
}

void SetCorners(TZevContactSide& side, const TZevPointBoxVecT& point)
{
    side.i0 = side.i1 = side.i2 = point.i;
}

template <class Leaf> TZevContactSide LeafSide(TZevFMCTTree* tree, Leaf* leaf, float u, float v)
{
    TZevContactSide side;
    side.tree = tree;
    side.node = leaf;
    side.current = leaf->current;
    side.previous = leaf->previous;
    SetCorners(side, *leaf);
    side.u = u;
    side.v = v;
    return side;
}

int CollideFacePoint(TZevCollisionSpace* space, TZevFMCTTree* treeA, TZevBoxNode* nodeA, void*,
                     TZevFMCTTree* treeB, TZevBoxNode* nodeB, void*)
{
    TZevFaceBoxVecT* face = static_cast<TZevFaceBoxVecT*>(nodeA);
    TZevPointBoxVecT* point = static_cast<TZevPointBoxVecT*>(nodeB);
    TZevSweptHit hit;
    if (!ZevFacePointHit(*face, *point, hit))
        return 0;
    AddContact(space, LeafSide(treeA, face, hit.u, hit.v), LeafSide(treeB, point, 0.0f, 0.0f), hit.normal,
                      hit.time);
    return 1;
}

int CollideEdgeEdge(TZevCollisionSpace* space, TZevFMCTTree* treeA, TZevBoxNode* nodeA, void*,
                    TZevFMCTTree* treeB, TZevBoxNode* nodeB, void*)
{
    TZevEdgeBoxVecT* ea = static_cast<TZevEdgeBoxVecT*>(nodeA);
    TZevEdgeBoxVecT* eb = static_cast<TZevEdgeBoxVecT*>(nodeB);
    TZevSweptHit hit;
    if (!ZevEdgeEdgeHit(*ea, *eb, hit))
        return 0;
    AddContact(space, LeafSide(treeA, ea, hit.u, 0.0f), LeafSide(treeB, eb, hit.v, 0.0f), hit.normal,
                      hit.time);
    return 1;
}

int CollideTreeLeaf(TZevCollisionSpace* space, TZevFMCTTree* treeN, TZevBoxNode* nodeN, void* extraN,
                    TZevFMCTTree* treeL, TZevBoxNode* leaf, void* extraL);

// The children of a tree node against a leaf whose slab set is `slabs`: a child outside the slabs is skipped.
// A child tree goes on to its own children with the same slabs, as the table's tree-leaf entry
// does when it is handed a slab set.
int CollideChildrenInSlabs(TZevCollisionSpace* space, TZevFMCTTree* treeN, TZevBoxNode* nodeN, void* extraN,
                           TZevFMCTTree* treeL, TZevBoxNode* leaf, const TZevSlabSet* slabs)
{
    int result = 0;
    // A set without direction passes every box.
    const bool sliced = slabs->count != 0;
    const int leafKind = KindOf(leaf);
    void* leafExtra = const_cast<TZevSlabSet*>(slabs);
    const TZevOwnerListLink* end = nodeN->End();
    for (TZevOwnerListLink* link = nodeN->First(); link != end; link = link->next) {
        TZevBoxNode* child = static_cast<TZevBoxNode*>(link);
        const int childKind = KindOf(child);
        const TZevCollideFunc test = PairTest(childKind, leafKind);
        if (test == nullptr)
            continue;
        if (sliced && !ZevBoxInSlabs(child->box.Min, child->box.Max, *slabs))
            continue;
        if (child == leaf || !BoxesMeet(child->box, leaf->box))
            continue;
        if ((child->linkCount | leaf->linkCount) != 0)
            continue;
        int hit;
        if (childKind > leafKind)
            hit = test(space, treeL, leaf, leafExtra, treeN, child, extraN);
        else if (test == CollideTreeLeaf)
            hit = CollideChildrenInSlabs(space, treeN, child, extraN, treeL, leaf, slabs);
        else
            hit = test(space, treeN, child, extraN, treeL, leaf, leafExtra);
        if (hit != 0)
            result = 1;
    }
    return result;
}

// The set without direction that a leaf too small for slabs carries down the walk (only ever read).
TZevSlabSet NoSlabs;

// A tree node against a leaf, the leaf's extra being its slab set: children of the node that cannot meet the
// leaf's swept hull are skipped. A set without direction lets every child pass.
int CollideTreeLeaf(TZevCollisionSpace* space, TZevFMCTTree* treeN, TZevBoxNode* nodeN, void* extraN,
                    TZevFMCTTree* treeL, TZevBoxNode* leaf, void* extraL)
{
    if (const TZevSlabSet* slabs = static_cast<const TZevSlabSet*>(extraL))
        return CollideChildrenInSlabs(space, treeN, nodeN, extraN, treeL, leaf, slabs);
    // Slabs only pay for a leaf much larger than the node; a smaller one is tested against every child.
    if (!(ZevBoxSize(leaf) > 2.0f * ZevBoxSize(nodeN)))
        return CollideChildrenInSlabs(space, treeN, nodeN, extraN, treeL, leaf, &NoSlabs);
    TZevSlabSet local;
    if (!ZevBuildSlabSet(*leaf, treeL->level, local))
        return 0;
    return CollideChildrenInSlabs(space, treeN, nodeN, extraN, treeL, leaf, &local);
}

} // namespace

float ZevBoxSize(const TZevBoxNode* node)
{
    const TZevNodeBox& b = node->box;
    return (b.Max.x - b.Min.x) + (b.Max.y - b.Min.y) + (b.Max.z - b.Min.z);
}

int ZevCollideNone(TZevCollisionSpace*, TZevFMCTTree*, TZevBoxNode*, void*, TZevFMCTTree*, TZevBoxNode*, void*)
{
    return 0;
}

int ZevCollideTreeTree(TZevCollisionSpace* space, TZevFMCTTree* treeA, TZevBoxNode* nodeA, void* extraA,
                       TZevFMCTTree* treeB, TZevBoxNode* nodeB, void* extraB)
{
    // Descend the larger node; on equal sizes the second.
    int r;
    if (ZevBoxSize(nodeB) < ZevBoxSize(nodeA))
        r = treeA->CollideChildren(space, nodeA, extraA, treeB, nodeB, extraB);
    else
        r = treeB->CollideChildren(space, nodeB, extraB, treeA, nodeA, extraA);
    return r != 0 ? 1 : 0;
}

void ZevInitCollisionTable()
{
    ZevSetCollisionKinds();
    if (CollisionTable[0][0] != nullptr)
        return;
    CollisionTable[0][0] = ZevCollideTreeTree;
    CollisionTable[0][1] = CollideTreeLeaf;
    CollisionTable[0][2] = CollideTreeLeaf;
    CollisionTable[0][3] = CollideTreeLeaf;
    CollisionTable[1][1] = ZevCollideNone;
    CollisionTable[1][2] = ZevCollideNone;
    CollisionTable[1][3] = CollideFacePoint;
    CollisionTable[2][2] = CollideEdgeEdge;
    CollisionTable[2][3] = ZevCollideNone;
    CollisionTable[3][3] = ZevCollideNone;
}

int ZevCollideNodes(TZevCollisionSpace* space, TZevFMCTTree* treeA, TZevBoxNode* nodeA, void* extraA,
                    TZevFMCTTree* treeB, TZevBoxNode* nodeB, void* extraB)
{
    return CollidePair(space, treeA, nodeA, extraA, treeB, nodeB, extraB);
}

int ZevCollideEachChild(TZevCollisionSpace* space, TZevFMCTTree* tree, TZevBoxNode* node, void* extra,
                        TZevFMCTTree* otherTree, TZevBoxNode* otherNode, void* otherExtra)
{
    // The ring is walked with its end read once: a child's parent is this node, and NextSibling would read it
    // and its sentinel again for every child.
    int result = 0;
    const TZevOwnerListLink* end = node->End();
    for (TZevOwnerListLink* link = node->First(); link != end; link = link->next) {
        if (CollidePair(space, tree, static_cast<TZevBoxNode*>(link), extra, otherTree, otherNode, otherExtra) != 0)
            result = 1;
    }
    return result;
}

int ZevCollideTrees(TZevCollisionSpace* space, TZevFMCTTree* treeA, TZevFMCTTree* treeB)
{
    if (treeA->group == treeB->group)
        return 0;
    if (treeA->primitiveRoot == nullptr || treeB->primitiveRoot == nullptr)
        return 0;
    const int r = ZevCollideNodes(space, treeA, treeA->primitiveRoot, nullptr, treeB, treeB->primitiveRoot, nullptr);
    if (r != 0) {
        treeA->partners.Add(treeB);
        treeB->partners.Add(treeA);
    }
    return r;
}

int ZevCollideTreesInto(TZevCollisionSpace* space, TZevFMCTTree* treeA, TZevFMCTTree* treeB,
                        TZevContactBuffer& buffer)
{
    if (treeA->group == treeB->group)
        return 0;
    if (treeA->primitiveRoot == nullptr || treeB->primitiveRoot == nullptr)
        return 0;
    const std::size_t before = buffer.contacts.size();
    FetchTree(treeA);
    FetchTree(treeB);
    TZevContactBuffer* outer = FoundInto;
    FoundInto = &buffer;
    const int r = ZevCollideNodes(space, treeA, treeA->primitiveRoot, nullptr, treeB, treeB->primitiveRoot, nullptr);
    FoundInto = outer;
    if (r != 0 || buffer.contacts.size() != before)
        buffer.meetings.push_back({treeA, treeB, static_cast<std::uint32_t>(buffer.contacts.size()), r});
    return r;
}

void ZevAddFoundMeeting(TZevCollisionSpace* space, const TZevContactBuffer& buffer, std::size_t meeting)
{
    const TZevFoundMeeting& m = buffer.meetings[meeting];
    const std::size_t begin = meeting == 0 ? 0 : buffer.meetings[meeting - 1].contactEnd;
    for (std::size_t i = begin; i < m.contactEnd; ++i) {
        const TZevFoundContact& c = buffer.contacts[i];
        ZevAddContactPair(space, c.a, c.b, c.normal, c.time, &c.plan);
    }
    if (m.hit != 0) {
        m.treeA->partners.Add(m.treeB);
        m.treeB->partners.Add(m.treeA);
    }
}

// ---------------------------------------------------------------------------------------------------------------

TZevCollisionSpace::TZevCollisionSpace()
{
    activeRoot = AllocCTree();
    parkedRoot = AllocCTree();
    ZevInitCollisionTable();
}

TZevCollisionSpace::~TZevCollisionSpace()
{
    delete activeRoot;
    activeRoot = nullptr;
    delete parkedRoot;
    parkedRoot = nullptr;
}

void TZevCollisionSpace::UpdateTrees(float step)
{
    // Pre-order with an explicit stack; children pushed last first so that they are visited in ring order.
    TZevList stack;
    stack.PushFront(activeRoot);
    while (TZevCTree* node = ZevPopItem<TZevCTree>(stack)) {
        if (node->IsMeshTree())
            static_cast<TZevFMCTTree*>(node)->AdvanceStep(step);
        ZevPushChildren<TZevCTree>(stack, node);
    }
}

void TZevCollisionSpace::RefitTrees(float step)
{
    TZevList stack;
    stack.PushFront(activeRoot);
    while (TZevCTree* node = ZevPopItem<TZevCTree>(stack)) {
        if (node->IsMeshTree()) {
            static_cast<TZevFMCTTree*>(node)->UpdateWorldMatrix(step);
            continue;
        }
        ZevPushChildren<TZevCTree>(stack, node);
    }
    activeRoot->UpdateBox();
}

void TZevCollisionSpace::AddBody(TZevFMCTTree* tree)
{
    tree->Unlink();
    tree->space = this;
    activeRoot->AppendChild(tree);
    // The root's box must take the new tree in at the next refit, whatever its own level.
    activeRoot->SetRebuildFlag();
}

void TZevCollisionSpace::ClearContacts()
{
    for (TZevFMCTTree* tree : ZevItems<TZevFMCTTree>(contactTrees)) {
        // The node is given back with the whole list below.
        tree->spaceNode = nullptr;
        while (!tree->contacts->IsEmpty()) {
            auto* record = static_cast<TZevFMCTree_CFaceData*>(tree->contacts->First());
            // The release writes both lines of a record, which the contact pass may have read on another core:
            // the next record's lines are fetched while this one is released.
            const char* following = reinterpret_cast<const char*>(record->next);
            __builtin_prefetch(following, 1);
            __builtin_prefetch(following + TZevLineAligned::LineSize, 1);
            // A record released before is only logged by the release; it must not hold the walk.
            const bool releasedBefore = record->released != 0;
            ReleaseContactRecord(record);
            if (releasedBefore)
                record->Unlink();
        }
        tree->partners.Clear();
    }
    contactTrees.Clear();
    contactRecords.Clear();
    contactPlans.clear();
}
