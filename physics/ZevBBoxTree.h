// Hierarchy of axis-aligned boxes over a mesh: one leaf per triangle, one per mesh edge and one per vertex,
// grouped by an octree of inner nodes. Every leaf's box covers its primitive at the previous and the current step,
// so a box test finds everything that may touch during the step.
#pragma once

#include "ZevBox.h"
#include "ZevDebug.h"
#include "ZevLineAligned.h"
#include "ZevList.h"
#include "ZevOwnerList.h"
#include "ZevTypeInfo.h"
#include "ZevVector.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

class TZevPhscs2Obj;
class TZevEdgeBoxVecT;
class TZevPointBoxVecT;

// Root of all collision nodes: an owning list whose items are its children; deleting a node deletes its children.
// The ring itself does not know its owner, so the node keeps its parent.
class TZevCollisionNode : public TZevOwnerList {
public:
    ~TZevCollisionNode() override = default;

    // Takes the child out of any ring and appends it at the end of this node's children.
    void AppendChild(TZevCollisionNode* child)
    {
        Append(child);
        child->parent = this;
    }
    // Takes this node out of its parent's children (owner 0, linked to itself).
    void Detach()
    {
        Unlink();
        parent = nullptr;
    }
    TZevCollisionNode* Parent() const { return parent; }

protected:
    TZevCollisionNode* parent = nullptr;
};

// The box a collision node keeps: its minimum and maximum corner only (the short form of TZevBox), so that the
// walks over many nodes read little memory. Closed intervals on every axis: touching boxes overlap.
struct TZevNodeBox {
    TZevVector Min;
    TZevVector Max;

    bool Overlaps(const TZevNodeBox& other) const
    {
        if (Min.x > other.Max.x || other.Min.x > Max.x)
            return false;
        if (Min.y > other.Max.y || other.Min.y > Max.y)
            return false;
        if (Min.z > other.Max.z || other.Min.z > Max.z)
            return false;
        return true;
    }
};

// Allocation of box nodes: each object starts 48 bytes past the start of a line, so that its ring link (16 bytes
// into the object) starts the next line and the box and kind that follow the links and the parent end with it.
using TZevNodePlaced = TZevLinePlaced<48>;

// How a refit walk fits a node without a virtual call: the classes whose UpdateBox the walk knows set their kind,
// every other class (one that overrides UpdateBox) keeps ZevFitVirtual and is refitted through UpdateBox.
enum EZevFitKind : std::int32_t { ZevFitVirtual = 0, ZevFitInner, ZevFitFace, ZevFitEdge, ZevFitPoint };

class TZevBoxNode : public TZevCollisionNode {
public:
    explicit TZevBoxNode(const TZevTypeInfo* typeInfo, std::int32_t kind = ZevFitVirtual)
        : type(typeInfo), fitKind(kind)
    {
    }
    ~TZevBoxNode() override = default;
    // Recomputes box: the union of the children for an inner node, the swept primitive for a leaf.
    virtual void UpdateBox() = 0;

    // Children are box nodes; walk from FirstChild() along NextSibling() until null.
    TZevBoxNode* FirstChild() const { return IsEmpty() ? nullptr : static_cast<TZevBoxNode*>(First()); }
    TZevBoxNode* NextSibling() const
    {
        return (parent == nullptr || next == parent->End()) ? nullptr : static_cast<TZevBoxNode*>(next);
    }

    // The box and the kind follow the ring links and the parent, so that on a node placed as TZevNodePlaced
    // places it, one line holds all that the narrow phase's walk reads of a child it passes over (its ring link,
    // box and kind). What a refit and a primitive test read of a leaf besides (the counts, the arrays and the
    // corners) fills the next line.
    TZevNodeBox box;
    const TZevTypeInfo* type;
    std::int32_t contactCount = 0; // contact links whose record stands on this primitive
    std::int32_t bodyAttached = 0; // 1 in the boxes that keep their own vertex positions
    std::int32_t linkCount = 0;    // attached collision links; the narrow phase skips the node while not 0
    std::int32_t layer = 0;        // only primitives of equal layers are tested against each other
    std::int32_t fitKind;          // EZevFitKind
    // A leaf's primitive (unused in inner nodes): `current` and `previous` are its tree's two vertex-array
    // pointers, so that the leaf follows the swap of the arrays every step; a face's corners are i0, i1, i2, an
    // edge's ends i0, i1, a point's vertex i.
    TZevVector** current = nullptr;
    TZevVector** previous = nullptr;
    std::int32_t i0 = 0;
    std::int32_t i1 = 0;
    std::int32_t i2 = 0;
    std::int32_t i = 0;
    TZevList partners;     // trees found touching this one in the current step (on tree roots)
    TZevList reservedList; // not used by the collision code
    TZevList links;        // collision links attached to this node
    TZevList contactLinks;         // contact links standing on this primitive
    TZevPhscs2Obj* object = nullptr; // dynamic object of a leaf, once assigned
};

// Is the node of the class whose record is `type`? False for null.
inline bool ZevIsNodeType(const TZevBoxNode* node, EZevCollisionType type)
{
    return node != nullptr && node->type == ZevCollisionTypeInfo(type);
}

// The corners of an empty box: its minimum lies above its maximum, so it overlaps nothing.
inline constexpr float ZevEmptyBoxMin = 3.4e37f;
inline constexpr float ZevEmptyBoxMax = -3.4e37f;
// Padding of every leaf box.
inline constexpr float ZevLeafBoxPadding = 0.0001f;

void ZevSetEmptyBox(TZevNodeBox& box);
// Grows box to hold other: each side moves only outwards, so an empty box adds nothing. Written as selects, which
// compile to minimum and maximum instructions with the same answer as a compare and store, without branches.
inline void ZevWidenBox(TZevNodeBox& box, const TZevNodeBox& other)
{
    box.Min.x = other.Min.x < box.Min.x ? other.Min.x : box.Min.x;
    box.Min.y = other.Min.y < box.Min.y ? other.Min.y : box.Min.y;
    box.Min.z = other.Min.z < box.Min.z ? other.Min.z : box.Min.z;
    box.Max.x = other.Max.x > box.Max.x ? other.Max.x : box.Max.x;
    box.Max.y = other.Max.y > box.Max.y ? other.Max.y : box.Max.y;
    box.Max.z = other.Max.z > box.Max.z ? other.Max.z : box.Max.z;
}

// Refits `root` as root->UpdateBox() does: the union of the children in ring order for an inner node, each child
// refitted first, the swept primitive for a leaf. The walk is iterative and calls UpdateBox only for classes that
// override it. `walked`, when given, holds the nodes the last refit of the same root visited, in order: they are
// fetched ahead of the walk, which then replaces them with the nodes it visited. A stale list only costs the
// fetches of lines no longer needed.
void ZevRefitBoxTree(TZevBoxNode* root, std::vector<TZevBoxNode*>* walked = nullptr);

// Inner node: its box is the union of its children's boxes.
class TZevBBoxTree : public TZevBoxNode {
public:
    TZevBBoxTree() : TZevBoxNode(ZevCollisionTypeInfo(ZevTypeBBoxTree), ZevFitInner) {}
    ~TZevBBoxTree() override = default;
    // Refits every child first; with no child the box is empty.
    void UpdateBox() override;
};

// Inner node recycled through the per-thread BoxNodePool.
class TZevPooledBBoxTree : public TZevBBoxTree {
public:
    ~TZevPooledBBoxTree() override = default;
};

// Leaves are placed as TZevNodePlaced places them (see TZevBoxNode).
class TZevFaceBoxVecT : public TZevBoxNode, public TZevNodePlaced {
public:
    using TZevNodePlaced::operator new;
    using TZevNodePlaced::operator delete;

    TZevFaceBoxVecT() : TZevBoxNode(ZevCollisionTypeInfo(ZevTypeFaceBoxVecT), ZevFitFace) {}
    ~TZevFaceBoxVecT() override = default;
    // Final: the refit walk fits these leaves itself.
    void UpdateBox() final;
    void SetFace(TZevVector** currentArray, TZevVector** previousArray, std::uint16_t a, std::uint16_t b,
                 std::uint16_t c);

    TZevEdgeBoxVecT* edges[3] = {};   // edge k runs from corner k to corner (k + 1) mod 3
    TZevPointBoxVecT* points[3] = {}; // one per corner
};

class TZevEdgeBoxVecT : public TZevBoxNode, public TZevNodePlaced {
public:
    using TZevNodePlaced::operator new;
    using TZevNodePlaced::operator delete;

    TZevEdgeBoxVecT() : TZevBoxNode(ZevCollisionTypeInfo(ZevTypeEdgeBoxVecT), ZevFitEdge) {}
    ~TZevEdgeBoxVecT() override = default;
    // Final: the refit walk fits these leaves itself.
    void UpdateBox() final;
    void SetEdge(TZevVector** currentArray, TZevVector** previousArray, std::uint16_t a, std::uint16_t b);

    TZevFaceBoxVecT* face0 = nullptr; // the triangle in which the edge runs from i0 to i1
    TZevFaceBoxVecT* face1 = nullptr; // the triangle in which it runs from i1 to i0
    TZevPointBoxVecT* point0 = nullptr;
    TZevPointBoxVecT* point1 = nullptr;
};

class TZevPointBoxVecT : public TZevBoxNode, public TZevNodePlaced {
public:
    using TZevNodePlaced::operator new;
    using TZevNodePlaced::operator delete;

    TZevPointBoxVecT() : TZevBoxNode(ZevCollisionTypeInfo(ZevTypePointBoxVecT), ZevFitPoint) {}
    ~TZevPointBoxVecT() override = default;
    // Final: the refit walk fits these leaves itself.
    void UpdateBox() final;
    void SetPoint(TZevVector** currentArray, TZevVector** previousArray, std::uint16_t index);

    TZevList edges; // edge leaves that end at this vertex
};

// Inner nodes from the calling thread's BoxNodePool, or new ones when it is empty.
TZevPooledBBoxTree* AllocBoxNode();
// Keeps the node in the calling thread's pool without destroying it (it leaves its parent first).
void ReleaseBoxNode(TZevPooledBBoxTree* node);
// Ends a box tree: its pooled inner nodes go back to the calling thread's pool (a node taken from the pool and then
// freed to the heap would drain the pool one build at a time), every other node is deleted.
void ReleaseBoxTree(TZevBoxNode* root);

using TZevNewBoxNode = TZevPooledBBoxTree* (*)();
using TZevReleaseBoxNode = void (*)(TZevPooledBBoxTree*);

// Coin of the octree split for centres that tie with the mean: every split changes it, so each split depends on
// the splits before it. A mesh tree's build starts it from 0 (TZevFMCTTree::Build).
extern std::uint32_t OctreeTieWord;

// Groups the children of `node` into an octree: a node with more than 8 children (and not as many as its
// parent had) is split at the mean of its children's box centres, recursively; the surviving octants are paired
// into a binary hierarchy that becomes the node's only child. Boxes are not refitted here.
void SplitOctree(TZevBoxNode* node, TZevNewBoxNode newNode, TZevReleaseBoxNode releaseNode, int parentCount);

// Start-up of the box-node pools (the BoxNodePool and one that nothing fills); later calls do nothing.
void ZevBBoxTreeInit();
