// The contact pass over the records of a collision pass: one link per pair of mesh primitives, however many
// records name the pair in the pass and whether its link is made in this pass or an earlier one.
#include "ZevContactPass.h"

#include "ZevBodyBoxes.h"
#include "ZevCollisionSpace.h"
#include "ZevContactLink.h"
#include "test_collink_fixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using namespace physics_test;

using TLeafPair = std::pair<const TZevBoxNode*, const TZevBoxNode*>;

TLeafPair Unordered(const TZevBoxNode* a, const TZevBoxNode* b)
{
    return a < b ? TLeafPair{a, b} : TLeafPair{b, a};
}

// The sunk box and its floor, both dynamic, neither moving.
class PassOverSunkBox : public SunkBoxWorld {
protected:
    // The mesh-leaf pairs of the records of the collision pass.
    std::set<TLeafPair> RecordPairs() const
    {
        std::set<TLeafPair> pairs;
        for (void* item : world->contactRecords) {
            auto* record = static_cast<TZevFMCTree_CFaceData*>(item);
            pairs.insert(Unordered(ZevMeshLeaf(record->node), ZevMeshLeaf(record->other->node)));
        }
        return pairs;
    }

    // The leaf pairs of the world's links; fails when two links share one.
    std::set<TLeafPair> LinkPairs() const
    {
        std::set<TLeafPair> pairs;
        for (TZevContactLink* link : ZevItems<TZevContactLink>(*world->ContactLinks))
            EXPECT_TRUE(pairs.insert(Unordered(link->RecordA->node, link->RecordB->node)).second);
        return pairs;
    }
};

TEST_F(PassOverSunkBox, APairNamedManyTimesInOnePassGetsOneLink)
{
    // Colliding again lists every pair again: the later records of a pair meet the link made for the first, with
    // helper threads too, and with enough records for the pass to share its work out.
    const struct {
        int threads;
        int collisions;
    } cases[] = {{1, 2}, {4, 2}, {4, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.collisions << " collisions");
        world->WorkerThreads = c.threads;
        // A clean start: no records, no links.
        world->ClearContacts();
        std::vector<TZevContactLink*> old;
        for (TZevContactLink* link : ZevItems<TZevContactLink>(*world->ContactLinks))
            old.push_back(link);
        for (TZevContactLink* link : old)
            link->Release();
        ASSERT_TRUE(world->ContactLinks->IsEmpty());
        for (int k = 0; k < c.collisions; ++k)
            ZevCollideTrees(world, floor, box);
        const std::set<TLeafPair> recorded = RecordPairs();
        ASSERT_GE(recorded.size(), 4u); // at least the four corners
        ZevContactPass(world);
        EXPECT_EQ(LinkPairs(), recorded);
        EXPECT_EQ(world->NewContactFlag, 1);
    }
}

TEST_F(PassOverSunkBox, ThePairsOfTheNextPassKeepTheirLinks)
{
    ZevCollideTrees(world, floor, box);
    ZevContactPass(world);
    const std::set<TLeafPair> made = LinkPairs();
    std::set<TZevContactLink*> links;
    for (TZevContactLink* link : ZevItems<TZevContactLink>(*world->ContactLinks))
        links.insert(link);
    world->ClearContacts();
    StartPass(floor);
    StartPass(box);
    ZevCollideTrees(world, floor, box);
    ZevCollideTrees(world, floor, box);
    ZevContactPass(world);
    EXPECT_EQ(world->NewContactFlag, 0);
    EXPECT_EQ(LinkPairs(), made);
    for (TZevContactLink* link : ZevItems<TZevContactLink>(*world->ContactLinks))
        EXPECT_EQ(links.count(link), 1u);
}

} // namespace
