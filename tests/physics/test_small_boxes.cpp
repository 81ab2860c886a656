// Small boxes dropped flat onto a plate come to lie flat on it, at any speed and on a thin or a thick plate. Once a
// step the air resistance's brake on their turning takes air resistance x step / moment of a body's spin away; where
// that passes 1 it stops the spin and goes no further (it used to turn the spin back the other way, and a resting
// box rocked itself onto a corner and stayed there, jittering). A body loaded through the engine interface has mass
// 1, the inertia of its box and air resistance 0.1: at steps of 0.02 the brake passes 1 below a side of 0.11.
#include "physics_scene_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace physics_scenes;

struct SmallBoxCase {
    const char* what;
    float side;
    float mass;
    float air; // the air resistance (its first coefficient)
};

// A box prepared as the engine interface prepares a loaded one (its mass, the inertia of its box, its air
// resistance), its bottom 0.05 above a fixed plate 400 wide whose top is y = 0, falling at `speed`.
TZevPhscs2RigidBody* DropOnPlate(Scene& s, const SmallBoxCase& c, float thickness, float speed)
{
    const float t = 0.5f * thickness;
    TZevGameChara* plate = ZevAsGameChara(CreateBoxXPhBody(nullptr, At(0, -t, 0), nullptr, s.world.get(),
                                                           TZevVector(-200, -t, -200), TZevVector(200, t, 200), 1.0f));
    if (plate == nullptr)
        return nullptr;
    plate->SetFixed(1);
    const float h = 0.5f * c.side;
    TZevGameChara* box = ZevAsGameChara(CreateBoxXPhBody(nullptr, At(0.37f, h + 0.05f, 0.07f), nullptr,
                                                         s.world.get(), TZevVector(-h, -h, -h), TZevVector(h, h, h),
                                                         c.mass));
    if (box == nullptr)
        return nullptr;
    box->LinearDamping = c.air;
    TZevPhscs2RigidBody* part = box->RigidPart;
    part->Velocity = part->PrevVelocity = TZevVector(0.0f, -speed, 0.0f);
    return part;
}

// How near one of the box's axes stands upright: 1 when it lies on a face, 1/sqrt(3) when it stands on a corner.
float Flatness(const TZevPhscs2RigidBody* part)
{
    const float* m = part->Matrix.m;
    return std::max({std::fabs(m[1]), std::fabs(m[5]), std::fabs(m[9])});
}

TEST(SmallBoxes, LieFlatOnAPlateAfterTheyLand)
{
    const SmallBoxCase cases[] = {
        {"1 as loaded", 1.0f, 1.0f, 0.1f},
        {"0.12 as loaded (0.83 of its spin braked away a step)", 0.12f, 1.0f, 0.1f},
        {"0.1 with air resistance 0.05 (0.6)", 0.1f, 1.0f, 0.05f},
        {"0.1 with mass 2 and its inertia (0.6)", 0.1f, 2.0f, 0.1f},
        {"0.05 with air resistance 0.01 (0.48)", 0.05f, 1.0f, 0.01f},
    };
    for (const SmallBoxCase& c : cases) {
        for (float thickness : {0.02f, 1.0f}) {
            for (float speed : {1.0f, 10.0f, 100.0f}) {
                SCOPED_TRACE(testing::Message() << "box " << c.what << ", plate " << thickness << " thick, "
                                                << speed << " units/s");
                Scene s = NewScene();
                TZevPhscs2RigidBody* part = DropOnPlate(s, c, thickness, speed);
                ASSERT_NE(part, nullptr);
                s.Run(2000);
                // On one of its faces (whichever it landed on last), on the plate's top, and at rest.
                const TZevVector p = part->GetPosition();
                EXPECT_GT(Flatness(part), 0.9999f);
                EXPECT_GT(p.y, 0.5f * c.side - 0.015f);
                EXPECT_LT(p.y, 0.5f * c.side + 0.005f);
                EXPECT_LT(part->AngularVelocity.Length(), 0.05f);
                EXPECT_LT(part->Velocity.Length(), 0.01f);
            }
        }
    }
}

} // namespace
