// A part held by a joint or a link gives way at a contact as what holds it does, not as its own mass says: the
// contacts of a light part held by a joint (the console demo's car has wheels of mass 0.1 under a body of 1.5) keep
// their full spring law, where those of a light body on its own are the contact solve's.
#include "ZevBodyUtil.h"
#include "ZevCharaInit.h"
#include "ZevContactLink.h"
#include "ZevGameChara.h"
#include "ZevJoint.h"
#include "ZevListView.h"
#include "ZevPhscs2World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

TZevMatrix Place(float x, float y, float z)
{
    TZevMatrix m;
    return ZevMatTranslation(m, x, y, z);
}

TZevGameChara* Box(TZevPhscs2World* world, float half, float mass, const TZevMatrix& pose)
{
    return ZevAsGameChara(CreateBoxXPhBody(nullptr, pose, nullptr, world, TZevVector(-half, -half, -half),
                                           TZevVector(half, half, half), mass));
}

// The least and the most that the force pass gave the part's contacts of their springs' full push: the push
// along the normal over spring x penetration, taken over the steps while they hold.
struct SpringShare {
    float least = 1e9f;
    float most = 0.0f;
};

void Measure(TZevPhscs2World* world, const TZevPhscs2Obj* part, SpringShare& share)
{
    for (TZevContactLink* link : ZevItems<TZevContactLink>(*world->ContactLinks)) {
        if (link->Active == 0 || (link->PartA() != part && link->PartB() != part) || link->RecordA == nullptr)
            continue;
        const float full = link->Spring * link->Penetration;
        if (!(full > 1e-6f))
            continue;
        const float push = std::fabs(ZevVecDot(link->Force, link->RecordA->normal)) / full;
        share.least = std::min(share.least, push);
        share.most = std::max(share.most, push);
    }
}

// Under the demo's scenes' contact parameters (spring 60), a box of side 0.4 and mass 0.1 rests on a plate alone,
// and one like it hinged to a box of mass 1.5 beside it. The held one's contacts push with all of their springs;
// the lone one rests on the solve's contacts, which the force pass leaves be.
TEST(HeldParts, ALightPartHeldByAJointKeepsTheFullContactLaw)
{
    ZevCharaInit();
    auto world = std::make_unique<TZevPhscs2World>();
    ZevSetPhOnlyParameters(world.get());
    ZevSetSceneStartParameters(world.get());
    TZevGameChara* plate = Box(world.get(), 5.0f, 1.0f, Place(0.0f, -5.0f, 0.0f));
    ASSERT_NE(plate, nullptr);
    plate->SetFixed(1);
    TZevGameChara* lone = Box(world.get(), 0.2f, 0.1f, Place(-2.0f, 0.2f, 0.0f));
    TZevGameChara* carrier = Box(world.get(), 0.4f, 1.5f, Place(2.0f, 0.4f, 0.0f));
    TZevGameChara* held = Box(nullptr, 0.2f, 0.1f, Place(2.8f, 0.2f, 0.0f));
    ASSERT_NE(lone, nullptr);
    ASSERT_NE(carrier, nullptr);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(CreateJoint(carrier->RigidPart, held->RigidPart, TZevVector(0.6f, -0.2f, 0.0f), TZevVector(1, 0, 0),
                          TZevVector(0, 0, 1), 0.2f),
              nullptr);
    world->AddBody(held);
    SpringShare alone, jointed;
    for (int step = 0; step < 100; ++step) {
        world->Step(0.02f);
        Measure(world.get(), lone->RigidPart, alone);
        Measure(world.get(), held->RigidPart, jointed);
    }
    EXPECT_EQ(alone.most, 0.0f);
    ASSERT_GT(jointed.most, 0.0f);
    EXPECT_GT(jointed.least, 0.99f);
    EXPECT_LT(lone->RigidPart->Velocity.Length(), 0.01f);
    EXPECT_NEAR(lone->RigidPart->GetPosition().y, 0.2f, 0.02f);
}

} // namespace
