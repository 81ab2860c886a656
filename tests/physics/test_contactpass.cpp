// The contact pass over the records of a collision pass: one link per pair of mesh primitives, however many
// records name the pair in the pass, whether its link is made in this pass or an earlier one, and whether the
// records were planned by the thread that found them or are worked out by the pass.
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

    // As ZevCollideTrees, with the contacts found away from the space and planned there, as helper threads do.
    void Collide(bool planned)
    {
        if (!planned) {
            ZevCollideTrees(world, floor, box);
            return;
        }
        TZevContactBuffer found;
        ZevCollideTreesInto(world, floor, box, found);
        for (TZevFoundContact& contact : found.contacts)
            ZevPlanFoundContact(contact);
        for (std::size_t m = 0; m < found.meetings.size(); ++m)
            ZevAddFoundMeeting(world, found, m);
    }
};

TEST_F(PassOverSunkBox, APairNamedManyTimesInOnePassGetsOneLink)
{
    // Colliding again lists every pair again: the later records of a pair meet the link made for the first, with
    // helper threads too, and with enough records for the pass to share its work out. Planned records were all
    // planned before any link was made: the pass must find the links it made itself.
    const struct {
        int threads;
        int collisions;
        bool planned;
    } cases[] = {{1, 2, false}, {4, 2, false}, {4, 40, false}, {1, 2, true}, {4, 40, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.collisions << " collisions"
                                        << (c.planned ? ", planned" : ""));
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
            Collide(c.planned);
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
    for (bool planned : {false, true}) {
        SCOPED_TRACE(planned ? "planned" : "worked out by the pass");
        world->ClearContacts();
        StartPass(floor);
        StartPass(box);
        Collide(planned);
        Collide(planned);
        ZevContactPass(world);
        EXPECT_EQ(world->NewContactFlag, 0);
        EXPECT_EQ(LinkPairs(), made);
        for (TZevContactLink* link : ZevItems<TZevContactLink>(*world->ContactLinks))
            EXPECT_EQ(links.count(link), 1u);
    }
}

} // namespace
