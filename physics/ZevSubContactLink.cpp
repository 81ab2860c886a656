/*
 * Recycles sub-contacts through a pool created once and drained at exit. AllocSubContact takes a
 * pooled object and resets it, or builds a new one on line-aligned memory. Release flags the
 * object and hands it back, deleting it when the pool refuses. Each entry point calls
 * ZevSubContactInit first, so the pool exists before it is used.
 */
#include "ZevSubContactLink.h"

#include "ZevPoolDrain.h"

#include <cstdlib>
#include <new>

namespace {

TZevPoolHeads* SubContactPool = nullptr;

void DrainSubContactPool()
{
    ZevDrainPool<TZevSubContactLink>(SubContactPool);
}

} // namespace

void ZevSubContactInit()
{
    if (SubContactPool != nullptr)
        return;
    GetListNodePools();
    SubContactPool = new TZevPoolHeads(ZevDeletePooled<TZevSubContactLink>);
    std::atexit(DrainSubContactPool);
}

TZevSubContactLink* AllocSubContact()
{
    ZevSubContactInit();
    if (void* item = SubContactPool->Take()) {
        TZevSubContactLink* sub = static_cast<TZevSubContactLink*>(item);
        // A pooled object still holds its last contact's fields, including InPool set to 1.
        sub->Reset();
        return sub;
    }
    void* memory = TZevLineAligned::AllocatePlaced(sizeof(TZevSubContactLink));
    if (memory == nullptr)
        return nullptr;
    return new (memory) TZevSubContactLink;
}

void TZevSubContactLink::Reset()
{
    const TZevVector zero;
    State = 0;
    RestLength = Tolerance = Spring = Damper = StaticFriction = DynamicFriction = 0.0f;
    PrevPointA = PrevPointB = PointA = PointB = zero;
    ClearWorkingValues();
    Face = nullptr;
    Edge = OtherEdge = nullptr;
    FaceArray = EdgeArray = nullptr;
    BoundEdge = BoundFace = 0;
    U = V = T = PrevT = 0.0f;
    Reserved0 = Reserved1 = 0;
    Depth = PrevDepth = 0.0f;
    // Cleared so that the next Release returns the object instead of ignoring it.
    InPool = 0;
}

void TZevSubContactLink::Release()
{
    if (InPool != 0)
        return;
    InPool = 1;
    ZevSubContactInit();
    if (!SubContactPool->Give(this))
        delete this;
}

float ZevSubContactDepth(const TZevPhscs2Link* sub)
{
    return sub != nullptr ? static_cast<const TZevSubContactLink*>(sub)->Depth : 0.0f;
}

int ZevSubContactPoolSize()
{
    ZevSubContactInit();
    const int slot = GetThreadPoolIndex();
    // A negative slot gives 0 rather than indexing Heads.
    return slot < 0 ? 0 : SubContactPool->Heads[slot].GetCount();
}
