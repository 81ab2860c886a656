// Small and light boxes dropped flat onto a plate come to lie flat on it without gaining energy. Two things used to
// feed them energy: the air resistance's brake on their turning, which once a step takes air resistance x step /
// moment of the spin away and turned it back the other way wherever that passed 1 (a loaded box of side 0.1 stood
// itself on a corner, one of 0.05 tumbled off a plate); and the contacts of a light body, whose spring, damper and
// corrections, made for bodies of mass 1, threw it out of the plate faster than it went in (a box of side 1 and
// mass 0.1 hopped off a plate). A body is loaded with mass 1, the inertia of its box and air resistance 0.1; the
// cases set their mass with the inertia of their box, as the demo's SetMass does.
#include "physics_scene_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using namespace physics_scenes;

struct Plate {
    const char* what;
    float width;
    float thickness;
};

const Plate SmallPlate{"4 x 4, 1 thick", 4.0f, 1.0f};
const Plate WideThinPlate{"400 x 400, 0.02 thick", 400.0f, 0.02f};

// A box with the mass, the inertia of its box and the air resistance (its first coefficient) given, its bottom
// `gap` above a fixed plate whose top is y = 0, falling at `speed`.
TZevPhscs2RigidBody* DropOnPlate(Scene& s, float side, float mass, float air, const Plate& plate, float gap,
                                 float speed)
{
    const float t = 0.5f * plate.thickness;
    const float w = 0.5f * plate.width;
    TZevGameChara* fixed = ZevAsGameChara(CreateBoxXPhBody(nullptr, At(0, -t, 0), nullptr, s.world.get(),
                                                           TZevVector(-w, -t, -w), TZevVector(w, t, w), 1.0f));
    if (fixed == nullptr)
        return nullptr;
    fixed->SetFixed(1);
    const float h = 0.5f * side;
    TZevGameChara* box = ZevAsGameChara(CreateBoxXPhBody(nullptr, At(0.37f, h + gap, 0.07f), nullptr,
                                                         s.world.get(), TZevVector(-h, -h, -h), TZevVector(h, h, h),
                                                         mass));
    if (box == nullptr)
        return nullptr;
    box->LinearDamping = air;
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

float KineticEnergy(const TZevPhscs2RigidBody* part)
{
    const TZevVector v = part->Velocity;
    const TZevVector w = part->AngularVelocity;
    const float* m = part->Matrix.m;
    float spin[3]; // in the body's axes
    for (int r = 0; r < 3; ++r)
        spin[r] = m[4 * r] * w.x + m[4 * r + 1] * w.y + m[4 * r + 2] * w.z;
    float turning = 0.0f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            turning += spin[i] * part->Inertia.m[3 * i + j] * spin[j];
    return 0.5f * part->Mass * (v.x * v.x + v.y * v.y + v.z * v.z) + 0.5f * turning;
}

// Kinetic and potential energy, the potential 0 where the box lies flat on the plate's top.
float Energy(const TZevPhscs2RigidBody* part, float side, float g)
{
    return KineticEnergy(part) + part->Mass * g * (part->Matrix.m[13] - 0.5f * side);
}

// On one of its faces (whichever it landed on last) and on the plate's top.
void ExpectLiesFlat(const TZevPhscs2RigidBody* part, float side)
{
    const TZevVector p = part->GetPosition();
    EXPECT_GT(Flatness(part), 0.9999f);
    EXPECT_GT(p.y, 0.5f * side - 0.015f);
    EXPECT_LT(p.y, 0.5f * side + 0.005f);
}

// Dropped from rest 0.02 above the plate. From the step it first comes within the permitted interference (0.01) of
// the plate on, its energy never rises above the lowest it had since by more than m g x 0.005, half that
// interference: a light box, balanced by contacts far stiffer than it, trembles by about a millimetre at rest (its
// energy by up to m g x 0.002), while each case used to gain from m g x 0.05 (a corner climbed) to m g x 2 (a box
// thrown off its plate). After 2,000 steps it lies flat, and moves with less energy than a hop of 1 mm would take.
TEST(SmallBoxes, LightAndSmallBoxesComeToRestWithoutGainingEnergy)
{
    struct Case {
        float side;
        float mass;
        float air;
        const Plate& plate;
    };
    const Case cases[] = {
        // The brake turned these back: corners climbed, 0.05 spun at the turn limit and left its plate.
        {0.105f, 1.0f, 0.1f, SmallPlate},
        {0.1f, 1.0f, 0.1f, SmallPlate},
        {0.1f, 1.0f, 0.1f, WideThinPlate},
        {0.05f, 1.0f, 0.1f, SmallPlate},
        {0.2f, 0.2f, 0.1f, SmallPlate},
        {0.12f, 0.5f, 0.1f, SmallPlate},
        // Light bodies gained energy from their contacts, without air resistance too.
        {1.0f, 0.1f, 0.0f, SmallPlate},
        {1.0f, 0.1f, 0.0f, WideThinPlate},
        {1.0f, 0.12f, 0.0f, SmallPlate},
        {0.5f, 0.05f, 0.0f, SmallPlate},
        {0.2f, 0.03f, 0.0f, WideThinPlate},
        // The ends of the range: light, and small and light with air resistance; heavy.
        {1.0f, 0.01f, 0.0f, SmallPlate},
        {1.0f, 0.01f, 0.0f, WideThinPlate},
        {0.1f, 0.01f, 0.1f, SmallPlate},
        {1.0f, 100.0f, 0.1f, SmallPlate},
        // Rested before: a small box of mass 1, the box as loaded.
        {0.3f, 1.0f, 0.0f, SmallPlate},
        {1.0f, 1.0f, 0.1f, WideThinPlate},
    };
    for (const Case& c : cases) {
        char what[96];
        std::snprintf(what, sizeof what, "side %g, mass %g, air resistance %g, plate %s", c.side, c.mass, c.air,
                      c.plate.what);
        SCOPED_TRACE(what);
        Scene s = NewScene();
        TZevPhscs2RigidBody* part = DropOnPlate(s, c.side, c.mass, c.air, c.plate, 0.02f, 0.0f);
        ASSERT_NE(part, nullptr);
        const float g = s.world->Gravity();
        const float tolerance = c.mass * g * 0.005f;
        bool touched = false;
        float lowest = 0.0f;
        int risen = 0;
        float rise = 0.0f;
        for (int step = 0; step < 2000; ++step) {
            s.world->Step(0.02f);
            const float e = Energy(part, c.side, g);
            if (!touched && part->Matrix.m[13] - 0.5f * c.side < 0.01f) {
                touched = true;
                lowest = e;
            }
            if (!touched)
                continue;
            lowest = std::min(lowest, e);
            if (e - lowest > rise) {
                rise = e - lowest;
                risen = step;
            }
        }
        EXPECT_TRUE(touched);
        EXPECT_LE(rise, tolerance) << "its energy rose by m g x " << rise / (c.mass * g) << " at step " << risen;
        ExpectLiesFlat(part, c.side);
        EXPECT_LT(KineticEnergy(part), c.mass * g * 0.001f);
    }
}

// The boxes that rested before land flat and come to rest at any speed, on a thin or a thick plate.
TEST(SmallBoxes, LieFlatOnAPlateAfterTheyLandAtAnySpeed)
{
    struct Case {
        const char* what;
        float side;
        float mass;
        float air;
    };
    const Case cases[] = {
        {"1 as loaded", 1.0f, 1.0f, 0.1f},
        {"0.12 as loaded (0.83 of its spin braked away a step)", 0.12f, 1.0f, 0.1f},
        {"0.1 with air resistance 0.05 (0.6)", 0.1f, 1.0f, 0.05f},
        {"0.1 with mass 2 and its inertia (0.6)", 0.1f, 2.0f, 0.1f},
        {"0.05 with air resistance 0.01 (0.48)", 0.05f, 1.0f, 0.01f},
    };
    for (const Case& c : cases) {
        for (float thickness : {0.02f, 1.0f}) {
            for (float speed : {1.0f, 10.0f, 100.0f}) {
                SCOPED_TRACE(testing::Message() << "box " << c.what << ", plate " << thickness << " thick, "
                                                << speed << " units/s");
                Scene s = NewScene();
                const Plate plate{"wide", 400.0f, thickness};
                TZevPhscs2RigidBody* part = DropOnPlate(s, c.side, c.mass, c.air, plate, 0.05f, speed);
                ASSERT_NE(part, nullptr);
                s.Run(2000);
                ExpectLiesFlat(part, c.side);
                EXPECT_LT(part->AngularVelocity.Length(), 0.05f);
                EXPECT_LT(part->Velocity.Length(), 0.01f);
            }
        }
    }
}

} // namespace
