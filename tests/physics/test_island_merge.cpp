// Islands that share a part that cannot move give it their forces in island order, whichever threads ran them. The
// sums are those of one thread only while that order holds: a platform held in place under separate piles takes
// their contacts' forces, and once let go it moves by the forces it took.
#include "physics_scene_table.h"
#include "scene_hash_check.h"

#include "ZevContactLink.h"
#include "ZevListView.h"

#include <gtest/gtest.h>

namespace {

using namespace physics_scenes;

struct PlatformRun {
    float pressed;          // the platform's contacts' force down, from the last step it is held
    std::uint64_t held;     // the platform's contacts' forces, link by link, and its delayed forces and torques
    std::uint64_t released; // every body, the platform included, after the steps it is let go
};

PlatformRun LetGoUnderPiles(int threads)
{
    // Four piles of six boxes six units apart on the floor: an island each, side by side on the helpers.
    Scene s = SeparatePiles(4, 6);
    s.world->WorkerThreads = threads;
    TZevPhscs2RigidBody* platform = ZevAsGameChara(s.bodies.front())->RigidPart;
    s.Run(12);
    PlatformRun run{};
    BitHash forces;
    for (const TZevContactLink* link : ZevItems<TZevContactLink>(*s.world->ContactLinks)) {
        if (link->Active == 0 || (link->PartA() != platform && link->PartB() != platform))
            continue;
        const TZevVector on = link->PartA() == platform ? link->Force : TZevVector(-link->Force.x, -link->Force.y, -link->Force.z);
        run.pressed += on.y;
        forces.Mix(&on, sizeof on);
    }
    for (const TZevVector* v : {&platform->DelayedForce0, &platform->DelayedTorque0, &platform->DelayedForce1,
                                &platform->DelayedTorque1, &platform->DelayedForce2, &platform->DelayedTorque2})
        forces.Mix(v, sizeof(TZevVector));
    run.held = forces.Value();
    ZevAsGameChara(s.bodies.front())->SetFixed(0);
    s.Run(3);
    BitHash bodies;
    for (const TZevCollisionMeshObj* body : s.bodies) {
        // Every body of the scene is a character, the platform included.
        const TZevGameChara* chara = static_cast<const TZevGameChara*>(body);
        const TZevMatrix m = chara->GetMatrix();
        bodies.Mix(m.m, sizeof m.m);
        bodies.Mix(&chara->RigidPart->Velocity, sizeof(TZevVector));
        bodies.Mix(&chara->RigidPart->AngularVelocity, sizeof(TZevVector));
    }
    run.released = bodies.Value();
    return run;
}

TEST(IslandMerge, APlatformLetGoUnderSeparatePilesMovesAsOnOneThread)
{
    const PlatformRun one = LetGoUnderPiles(1);
    ASSERT_LT(one.pressed, 0.0f); // the piles do rest on the platform
    for (int threads : {2, 3, 8}) {
        const PlatformRun many = LetGoUnderPiles(threads);
        EXPECT_EQ(many.held, one.held) << threads << " threads: the forces the platform took while held";
        EXPECT_EQ(many.released, one.released) << threads << " threads: the bodies after the platform was let go";
    }
}

} // namespace
