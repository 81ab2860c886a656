/*
 * Keeps one counted record per linked pair of objects. RegisterPair looks the pair up in a table
 * bucket keyed by both objects' serials, or takes a record from a pool made on first use, and
 * links it into both objects' Pairs lists and the bucket. When an object is not integrable, the
 * registration is handed to it through RegisterPairPart. ZevDropPairRef drops references; the last
 * one runs Release, which unlinks every node, drops the sub-records' references and returns the
 * record to the pool. Sub-record weights are floats stored bit for bit in list-node data pointers.
 */
#include "ZevBodyPair.h"

#include "ZevPhscs2Obj.h"
#include "ZevPoolDrain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Created by the first ZevBodyPairInit and drained at process exit through DrainPairPool, which is
// registered with atexit.
TZevPoolHeads* PairPool = nullptr;

void DrainPairPool()
{
    ZevDrainPool<TZevBodyPair>(PairPool);
}

// A record from the pool is made anew in its place: a count it kept from its last pair (the contact count, which the
// corrections read before the step's force pass counts it again) made a scene opened again in one process step
// otherwise than the first time.
TZevBodyPair* TakePairRecord()
{
    // The pool may not exist yet when the first pair is registered.
    ZevBodyPairInit();
    if (void* item = PairPool->Take()) {
        static_cast<TZevBodyPair*>(item)->~TZevBodyPair();
        return new (item) TZevBodyPair;
    }
    return new TZevBodyPair;
}

// The float's bytes go into a zeroed integer, then into the pointer; ZevSubWeight copies them back
// the same way, so the round trip returns the same float.
void* WeightAsData(float weight)
{
    std::uintptr_t bits = 0;
    std::memcpy(&bits, &weight, sizeof weight);
    return reinterpret_cast<void*>(bits);
}

void SetSubWeight(TZevListNode* node, float weight)
{
    node->data = WeightAsData(weight);
}

std::uint32_t KeyOf(const TZevPhscs2Obj* object)
{
    // A null side keys as 0, so a pair with one null object lands in a bucket chosen only by the
    // other's serial.
    return object != nullptr ? object->Serial : 0u;
}

// Takes the node out of its list, if the pair has one there.
void DropNode(TZevListNode*& node)
{
    if (node != nullptr) {
        TZevList::RemoveNode(node);
        node = nullptr;
    }
}

} // namespace

void ZevBodyPairInit()
{
    if (PairPool != nullptr)
        return;
    PairPool = new TZevPoolHeads(ZevDeletePooled<TZevBodyPair>);
    std::atexit(DrainPairPool);
}

float ZevSubWeight(const TZevListNode* node)
{
    const std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(node->data);
    float weight;
    std::memcpy(&weight, &bits, sizeof weight);
    return weight;
}

void TZevBodyPair::Release()
{
    DropNode(NodeA);
    ObjectA = nullptr;
    DropNode(NodeB);
    ObjectB = nullptr;
    DropNode(BucketNode);
    // Each sub-record holds one reference for this holder, taken in RegisterPair; dropping it may
    // release that sub-record in turn.
    while (TZevBodyPair* sub = ZevPopItem<TZevBodyPair>(SubPairs))
        ZevDropPairRef(sub);
    SubWeights.Clear();
    ZevBodyPairInit();
    // When the pool does not take the record, it is deleted.
    if (!PairPool->Give(this))
        delete this;
}

void TZevBodyPair::DetachObject(TZevPhscs2Obj* object)
{
    // Both sides are tested, so a record pairing an object with itself loses both.
    if (ObjectA == object && NodeA != nullptr) {
        DropNode(NodeA);
        ObjectA = nullptr;
    }
    if (ObjectB == object && NodeB != nullptr) {
        DropNode(NodeB);
        ObjectB = nullptr;
    }
    DropNode(BucketNode);
    // Without the bucket node, RegisterPair can no longer find the record; it lives on only while
    // references remain.
    if (RefCount <= 0)
        Release();
}

void TZevBodyPair::AddShare(float value)
{
    // Example: value 2 with weights 0.25 and 0.75 adds 0.5 and 1.5 to the sub-records and 2 to
    // this record. This record's count grows by the sum of the shares, which equals value only if
    // the weights sum to 1.
    if (SubPairs.IsEmpty()) {
        ShareCount += value;
        return;
    }
    const TZevListNode* weight = SubWeights.First();
    for (const TZevListNode* node = SubPairs.First(); node != SubPairs.End(); node = node->next) {
        const float share = value * ZevSubWeight(weight);
        ZevItem<TZevBodyPair>(node)->ShareCount += share;
        ShareCount += share;
        // SubWeights is walked in step with SubPairs, so both lists must have the same length.
        weight = weight->next;
    }
}

void ZevDropPairRef(TZevBodyPair* pair)
{
    if (pair == nullptr)
        return;
    const std::int32_t was = pair->RefCount;
    pair->RefCount = was - 1;
    // Release runs only on the step from 1 to 0; a count already at 0 or below is just lowered.
    if (was == 1)
        pair->Release();
}

TZevBodyPairTable::TZevBodyPairTable() = default;

TZevBodyPairTable::~TZevBodyPairTable()
{
    // The records outlive the table: they must not keep a node that now belongs to the pool.
    for (TZevList& bucket : Buckets) {
        for (TZevBodyPair* pair : ZevItems<TZevBodyPair>(bucket))
            pair->BucketNode = nullptr;
    }
}

int TZevBodyPairTable::BucketIndex(const TZevPhscs2Obj* a, const TZevPhscs2Obj* b)
{
    const std::uint32_t ka = KeyOf(a);
    const std::uint32_t kb = KeyOf(b);
    const std::uint32_t lo = ka < kb ? ka : kb;
    const std::uint32_t hi = ka < kb ? kb : ka;
    // Example: serials 300 and 5 give hi 300, lo 5 and bucket 44 * 256 + 5 = 11269 in either
    // order. Only the low 8 bits count, so different pairs can share a bucket and the search
    // compares the objects.
    return static_cast<int>((hi & 255u) * 256u + (lo & 255u));
}

TZevBodyPair* RegisterPair(TZevBodyPairTable* table, TZevPhscs2Obj* a, TZevPhscs2Obj* b, TZevBodyPair* holder,
                           float weight)
{
    if (a == nullptr && b == nullptr)
        return nullptr;
    TZevList& bucket = table->Buckets[TZevBodyPairTable::BucketIndex(a, b)];

    TZevBodyPair* pair = nullptr;
    for (TZevBodyPair* candidate : ZevItems<TZevBodyPair>(bucket)) {
        // Matches in either order, as the bucket index does.
        if ((candidate->ObjectA == a && candidate->ObjectB == b) ||
            (candidate->ObjectA == b && candidate->ObjectB == a)) {
            pair = candidate;
            break;
        }
    }
    if (pair != nullptr) {
        pair->RefCount += 1;
    } else {
        pair = TakePairRecord();
        pair->RefCount = 1;
        if (a != nullptr) {
            pair->ObjectA = a;
            // The returned node is kept so that Release and DetachObject can unlink it.
            pair->NodeA = ZevListPushPooled(&a->Pairs, pair);
        }
        if (b != nullptr) {
            pair->ObjectB = b;
            pair->NodeB = ZevListPushPooled(&b->Pairs, pair);
        }
        pair->BucketNode = ZevListPushPooled(&bucket, pair);
    }

    // The holder step is skipped here. When both objects are non-integrable, only a forwards the
    // registration.
    if (a != nullptr && a->Integrable == 0) {
        a->RegisterPairPart(table, pair, weight, b);
        return pair;
    }
    if (b != nullptr && b->Integrable == 0) {
        b->RegisterPairPart(table, pair, weight, a);
        return pair;
    }
    if (holder == nullptr)
        return pair;

    // An existing entry only adds its weight and takes no new reference; a new entry takes one
    // reference for the holder.
    TZevListNode* weightNode = holder->SubWeights.First();
    for (TZevListNode* node = holder->SubPairs.First(); node != holder->SubPairs.End(); node = node->next) {
        if (node->data == pair) {
            SetSubWeight(weightNode, ZevSubWeight(weightNode) + weight);
            return pair;
        }
        weightNode = weightNode->next;
    }
    holder->SubPairs.Add(pair);
    pair->RefCount += 1;
    holder->SubWeights.Add(WeightAsData(weight));
    return pair;
}

float ReducedMassPerSquare(float a, float b, float c)
{
    // Example: a 2, b 2, c 1 gives 4 / 4 = 1.
    return a * b / ((a + b) * c * c);
}

float GuessJointParam(const TZevMatrix3& i1, const TZevMatrix3& i2, float m1, float m2, float r1, float r2, float k,
                      float d)
{
    // Mean of the diagonal entries 0, 4 and 8. Each side then adds m r squared. Example: mean 1, m
    // 1, r 1 on both sides gives a = b = 2, and with k 1, d 1 the result is sqrt(4 / 4) = 1.
    const float mean1 = (i1[0] + i1[4] + i1[8]) / 3.0f;
    const float mean2 = (i2[0] + i2[4] + i2[8]) / 3.0f;
    const float a = mean1 + m1 * r1 * r1;
    const float b = mean2 + m2 * r2 * r2;
    return std::sqrt(a * b / ((a + b) * k * d * d));
}
