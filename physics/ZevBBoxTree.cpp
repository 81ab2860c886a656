#include "ZevBBoxTree.h"

#include "ZevPoolDrain.h"

#include <cmath>
#include <cstdlib>

std::uint32_t OctreeTieWord = 0;

void ZevSetEmptyBox(TZevNodeBox& box)
{
    box.Min = TZevVector(ZevEmptyBoxMin, ZevEmptyBoxMin, ZevEmptyBoxMin);
    box.Max = TZevVector(ZevEmptyBoxMax, ZevEmptyBoxMax, ZevEmptyBoxMax);
}

namespace {

// A leaf's box: its corners now and before, padded. The bounds are kept in locals and taken with selects in the
// order the corners are listed, which gives what a compare and store per corner gives, without branches.
template <int N>
void FitLeaf(TZevNodeBox& box, const TZevVector* now, const TZevVector* before, const std::int32_t (&corners)[N])
{
    const TZevVector& first = now[corners[0]];
    float minX = first.x, minY = first.y, minZ = first.z;
    float maxX = first.x, maxY = first.y, maxZ = first.z;
    auto include = [&](const TZevVector& p) {
        minX = p.x < minX ? p.x : minX;
        minY = p.y < minY ? p.y : minY;
        minZ = p.z < minZ ? p.z : minZ;
        maxX = p.x > maxX ? p.x : maxX;
        maxY = p.y > maxY ? p.y : maxY;
        maxZ = p.z > maxZ ? p.z : maxZ;
    };
    for (int k = 1; k < N; ++k)
        include(now[corners[k]]);
    for (int k = 0; k < N; ++k)
        include(before[corners[k]]);
    box.Min = TZevVector(minX - ZevLeafBoxPadding, minY - ZevLeafBoxPadding, minZ - ZevLeafBoxPadding);
    box.Max = TZevVector(maxX + ZevLeafBoxPadding, maxY + ZevLeafBoxPadding, maxZ + ZevLeafBoxPadding);
}

[[gnu::always_inline]] inline void FitFace(TZevBoxNode* node)
{
    const std::int32_t corners[3] = {node->i0, node->i1, node->i2};
    FitLeaf(node->box, *node->current, *node->previous, corners);
}

[[gnu::always_inline]] inline void FitEdge(TZevBoxNode* node)
{
    const std::int32_t ends[2] = {node->i0, node->i1};
    FitLeaf(node->box, *node->current, *node->previous, ends);
}

[[gnu::always_inline]] inline void FitPoint(TZevBoxNode* node)
{
    const std::int32_t corner[1] = {node->i};
    FitLeaf(node->box, *node->current, *node->previous, corner);
}

// An open inner node of the refit walk: the child being refitted and the end of the ring.
struct TRefitFrame {
    TZevBoxNode* node;
    TZevOwnerListLink* child;
    const TZevOwnerListLink* end;
    bool first; // no child merged yet
};

// The frames of the walks in progress on this thread. A node of another class refits through its UpdateBox, which
// may start a walk of its own above the caller's frames, so frames are reached by index.
thread_local std::vector<TRefitFrame> RefitFrames;

// How many nodes of the last walk are fetched ahead of the node being visited.
constexpr std::size_t RefitLookAhead = 12;

// The two lines a refit reads of a placed node: the links, box and kind, then the counts, arrays and corners.
inline void FetchNode(const TZevBoxNode* node)
{
    const char* at = reinterpret_cast<const char*>(node) + (TZevNodePlaced::LineSize - TZevNodePlaced::LineOffset);
    __builtin_prefetch(at);
    __builtin_prefetch(at + TZevNodePlaced::LineSize);
}

// The pools of inner nodes: BoxNodePool, and one that no code fills, kept and cleaned the same way.
TZevPoolHeads* BoxNodePool = nullptr;
TZevPoolHeads* UnusedBoxPool = nullptr;

void DrainBoxPools()
{
    ZevDrainPool<TZevPooledBBoxTree>(UnusedBoxPool);
    ZevDrainPool<TZevPooledBBoxTree>(BoxNodePool);
}

} // namespace

void ZevBBoxTreeInit()
{
    if (BoxNodePool != nullptr)
        return;
    ZevTypeInfoInit();
    BoxNodePool = new TZevPoolHeads(ZevDeletePooled<TZevPooledBBoxTree>);
    UnusedBoxPool = new TZevPoolHeads(ZevDeletePooled<TZevPooledBBoxTree>);
    std::atexit(DrainBoxPools);
}

namespace {

// The walk of ZevRefitBoxTree, taking the root as a node of kind `rootKind`: the base refit of a class that
// overrides UpdateBox must not come back to that override.
void RefitWalk(TZevBoxNode* root, std::int32_t rootKind, std::vector<TZevBoxNode*>* walked)
{
    std::size_t visited = 0;
    std::size_t known = 0;
    if (walked != nullptr) {
        known = walked->size();
        for (std::size_t k = 0; k < known && k < RefitLookAhead; ++k)
            FetchNode((*walked)[k]);
    }
    std::vector<TRefitFrame>& frames = RefitFrames;
    const std::size_t base = frames.size();
    TZevBoxNode* node = root;
    for (;;) {
        // Visit `node`: open it when it is an inner node with children, else fit it.
        if (walked != nullptr) {
            if (visited + RefitLookAhead < known)
                FetchNode((*walked)[visited + RefitLookAhead]);
            if (visited < known)
                (*walked)[visited] = node;
            else
                walked->push_back(node);
            ++visited;
        }
        switch (node == root ? rootKind : node->fitKind) {
        case ZevFitInner: {
            TZevOwnerListLink* first = node->First();
            const TZevOwnerListLink* end = node->End();
            if (first != end) {
                frames.push_back({node, first, end, true});
                node = static_cast<TZevBoxNode*>(first);
                continue;
            }
            ZevSetEmptyBox(node->box);
            break;
        }
        case ZevFitFace:
            FitFace(node);
            break;
        case ZevFitEdge:
            FitEdge(node);
            break;
        case ZevFitPoint:
            FitPoint(node);
            break;
        default:
            node->UpdateBox();
            break;
        }
        // `node` is refitted: merge it into its parent's box and go on with its next sibling, closing every inner
        // node whose children are all done.
        for (;;) {
            if (frames.size() == base) {
                if (walked != nullptr)
                    walked->resize(visited);
                return;
            }
            TRefitFrame& top = frames.back();
            if (top.first) {
                top.node->box.Min = node->box.Min;
                top.node->box.Max = node->box.Max;
                top.first = false;
            } else {
                ZevWidenBox(top.node->box, node->box);
            }
            TZevOwnerListLink* next = top.child->next;
            if (next != top.end) {
                top.child = next;
                node = static_cast<TZevBoxNode*>(next);
                break;
            }
            node = top.node;
            frames.pop_back();
        }
    }
}

} // namespace

void ZevRefitBoxTree(TZevBoxNode* root, std::vector<TZevBoxNode*>* walked)
{
    RefitWalk(root, root->fitKind, walked);
}

void TZevBBoxTree::UpdateBox()
{
    RefitWalk(this, ZevFitInner, nullptr);
}

void TZevFaceBoxVecT::UpdateBox()
{
    FitFace(this);
}

void TZevFaceBoxVecT::SetFace(TZevVector** currentArray, TZevVector** previousArray, std::uint16_t a,
                              std::uint16_t b, std::uint16_t c)
{
    current = currentArray;
    previous = previousArray;
    i0 = a;
    i1 = b;
    i2 = c;
    UpdateBox();
}

void TZevEdgeBoxVecT::UpdateBox()
{
    FitEdge(this);
}

void TZevEdgeBoxVecT::SetEdge(TZevVector** currentArray, TZevVector** previousArray, std::uint16_t a,
                              std::uint16_t b)
{
    current = currentArray;
    previous = previousArray;
    i0 = a;
    i1 = b;
    UpdateBox();
}

void TZevPointBoxVecT::UpdateBox()
{
    FitPoint(this);
}

void TZevPointBoxVecT::SetPoint(TZevVector** currentArray, TZevVector** previousArray, std::uint16_t index)
{
    current = currentArray;
    previous = previousArray;
    i = index;
    UpdateBox();
}

namespace {

// The inner nodes made here are placed as the leaves are.
class TZevLineInnerNode final : public TZevPooledBBoxTree, public TZevNodePlaced {
public:
    using TZevNodePlaced::operator new;
    using TZevNodePlaced::operator delete;
};

} // namespace

TZevPooledBBoxTree* AllocBoxNode()
{
    ZevBBoxTreeInit();
    if (void* item = BoxNodePool->Take()) {
        // A recycled node starts like a new one, except for its box, which the owner refits.
        TZevPooledBBoxTree* node = static_cast<TZevPooledBBoxTree*>(item);
        node->contactCount = 0;
        node->linkCount = 0;
        node->layer = 0;
        node->object = nullptr;
        return node;
    }
    return new TZevLineInnerNode;
}

void ReleaseBoxNode(TZevPooledBBoxTree* node)
{
    if (node == nullptr)
        return;
    ZevBBoxTreeInit();
    node->Detach();
    if (!BoxNodePool->Give(node))
        delete node;
}

void ReleaseBoxTree(TZevBoxNode* root)
{
    if (root == nullptr)
        return;
    auto* pooled = dynamic_cast<TZevPooledBBoxTree*>(root);
    // A node still holding links or partners goes to the heap with them, as before.
    if (pooled == nullptr || !pooled->links.IsEmpty() || !pooled->partners.IsEmpty() ||
        !pooled->contactLinks.IsEmpty() || !pooled->reservedList.IsEmpty()) {
        delete root;
        return;
    }
    while (TZevBoxNode* child = pooled->FirstChild()) {
        child->Detach();
        ReleaseBoxTree(child);
    }
    ReleaseBoxNode(pooled);
}

namespace {

// One coin from the tie word: its low bit before the update.
inline int TieBit(std::uint32_t next)
{
    const int bit = static_cast<int>(OctreeTieWord & 1u);
    OctreeTieWord = next;
    return bit;
}

inline int OctantOf(const TZevNodeBox& box, const TZevVector& mean)
{
    const TZevVector c((box.Min.x + box.Max.x) * 0.5f, (box.Min.y + box.Max.y) * 0.5f,
                       (box.Min.z + box.Max.z) * 0.5f);
    int octant = 0;
    const float dz = c.z - mean.z;
    if (std::fabs(dz) < 0.0001f)
        octant |= TieBit(3u * OctreeTieWord + 10u);
    else if (c.z > mean.z)
        octant |= 1;
    const float dy = c.y - mean.y;
    if (std::fabs(dy) < 0.0001f)
        octant |= TieBit((OctreeTieWord + 3u) * 7u) << 1;
    else if (c.y > mean.y)
        octant |= 2;
    const float dx = c.x - mean.x;
    if (std::fabs(dx) < 0.0001f)
        octant |= TieBit(13u * OctreeTieWord + 34u) << 2;
    else if (c.x > mean.x)
        octant |= 4;
    return octant;
}

// Both sides present: a new node holding both (first side first); otherwise the side that exists, or null.
TZevBoxNode* Pair(TZevBoxNode* first, TZevBoxNode* second, TZevNewBoxNode newNode)
{
    if (first == nullptr)
        return second;
    if (second == nullptr)
        return first;
    TZevBoxNode* pair = newNode();
    pair->AppendChild(first);
    pair->AppendChild(second);
    return pair;
}

// One split: the children go to the octants about their mean centre, empty octants are dropped, and the rest hang
// under the node as a balanced tree of pairs. The octants that need a split of their own are pushed, last octant
// first, so that they are split in octant order, each completely before the next, as a recursion would.
void SplitOne(TZevBoxNode* node, TZevNewBoxNode newNode, TZevReleaseBoxNode releaseNode, int parentCount,
              TZevList& pendingNodes, TZevList& pendingCounts)
{
    int count = 0;
    TZevVector sum;
    for (TZevBoxNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        ++count;
        sum.x += child->box.Min.x + child->box.Max.x;
        sum.y += child->box.Min.y + child->box.Max.y;
        sum.z += child->box.Min.z + child->box.Max.z;
    }
    if (count == 0 || count <= 8 || count == parentCount)
        return;

    TZevBoxNode* octants[8];
    for (TZevBoxNode*& octant : octants)
        octant = newNode();

    const float scale = 1.0f / static_cast<float>(2 * count);
    const TZevVector mean(sum.x * scale, sum.y * scale, sum.z * scale);
    for (TZevBoxNode* child = node->FirstChild(); child != nullptr;) {
        TZevBoxNode* following = child->NextSibling();
        octants[OctantOf(child->box, mean)]->AppendChild(child);
        child = following;
    }

    for (TZevBoxNode*& octant : octants) {
        if (octant->IsEmpty()) {
            releaseNode(static_cast<TZevPooledBBoxTree*>(octant));
            octant = nullptr;
        }
    }
    for (int k = 7; k >= 0; --k) {
        if (octants[k] != nullptr) {
            pendingNodes.PushFront(octants[k]);
            pendingCounts.PushFront(reinterpret_cast<void*>(static_cast<std::intptr_t>(count)));
        }
    }

    TZevBoxNode* p01 = Pair(octants[0], octants[1], newNode);
    TZevBoxNode* p23 = Pair(octants[2], octants[3], newNode);
    TZevBoxNode* p45 = Pair(octants[4], octants[5], newNode);
    TZevBoxNode* p67 = Pair(octants[6], octants[7], newNode);
    TZevBoxNode* p03 = Pair(p01, p23, newNode);
    TZevBoxNode* p47 = Pair(p45, p67, newNode);
    TZevBoxNode* top = Pair(p03, p47, newNode);
    node->AppendChild(top);
}

} // namespace

void SplitOctree(TZevBoxNode* node, TZevNewBoxNode newNode, TZevReleaseBoxNode releaseNode, int parentCount)
{
    // Worked through a stack rather than by recursion: a skewed distribution of boxes can make the octree deep.
    TZevList pendingNodes;
    TZevList pendingCounts;
    SplitOne(node, newNode, releaseNode, parentCount, pendingNodes, pendingCounts);
    while (TZevBoxNode* next = ZevPopItem<TZevBoxNode>(pendingNodes)) {
        const int count = static_cast<int>(reinterpret_cast<std::intptr_t>(pendingCounts.PopFront()));
        SplitOne(next, newNode, releaseNode, count, pendingNodes, pendingCounts);
    }
}
