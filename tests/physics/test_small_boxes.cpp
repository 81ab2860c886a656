// Boxes of any mass and size dropped onto a plate or a box come to rest on it without gaining energy. Small and
// light boxes used to gain it from the air resistance's brake on their turning, which turned a spin back wherever it
// took more than all of it (a loaded box of side 0.1 stood itself on a corner, one of 0.05 tumbled off a plate),
// and from the contacts of a light body, whose spring, damper and corrections, made for bodies of mass 1, threw it
// out of the plate faster than it went in (a box of side 1 and mass 0.1 hopped off a plate); heavy boxes sank
// through what held them. A body is loaded with mass 1, the inertia of its box and air resistance 0.1; the cases
// set their mass with the inertia of their box, as the demo's SetMass does.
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
    // The marked satisfy mode holds its corrections to what a light pair takes as the shared mode does.
    for (const std::int32_t mode : {2, 1}) {
        for (const Case& c : cases) {
            char what[128];
            std::snprintf(what, sizeof what, "satisfy mode %d, side %g, mass %g, air resistance %g, plate %s",
                          static_cast<int>(mode), c.side, c.mass, c.air, c.plate.what);
            SCOPED_TRACE(what);
            Scene s = NewScene();
            s.world->CollisionSatisfyMode = mode;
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

// The two sets of contact parameters the engine starts its worlds with: QE_PhOnlyInit's (permitted interference
// 0.01, spring 15), which every world here has from NewScene, and the demo's scenes' (0.1, spring 60).
enum class Params { PhysicsOnly, DemoScenes };

enum class Drop {
    Flat,     // flat, its bottom 0.02 above what holds it
    Touching, // flat, touching it
    FlatHigh, // flat, from 2 above it
    Tilted,   // turned 30 degrees about z, its lowest edge a side-length above it
    OnABox,   // flat, 0.02 above a box alike that rests on the plate, a tenth of its side off-centre
    Square,   // flat, 0.02 above a box alike that rests on the plate, square over it
    OnABoxFrom1, // as OnABox, from 1 above it
    OnABoxFrom2, // as OnABox, from 2 above it
};

// Every box is as loaded (air resistance 0.1) with its mass and the inertia of its box; a fixed plate 1 thick
// holds it, or a box alike on that plate.
struct RestCase {
    Params params;
    float side;
    float mass;
    Drop drop;
};

const char* DropName(Drop drop)
{
    switch (drop) {
    case Drop::Flat:
        return "dropped flat 0.02";
    case Drop::Touching:
        return "placed touching";
    case Drop::FlatHigh:
        return "dropped flat 2";
    case Drop::Tilted:
        return "dropped tilted 30 degrees";
    case Drop::OnABox:
        return "dropped 0.02 onto a box alike";
    case Drop::Square:
        return "dropped 0.02 square onto a box alike";
    case Drop::OnABoxFrom1:
        return "dropped 1 onto a box alike";
    case Drop::OnABoxFrom2:
        return "dropped 2 onto a box alike";
    }
    return "";
}

TZevPhscs2RigidBody* AddLoadedBox(Scene& s, float side, float mass, const TZevMatrix& pose)
{
    const float h = 0.5f * side;
    TZevGameChara* box = ZevAsGameChara(CreateBoxXPhBody(nullptr, pose, nullptr, s.world.get(),
                                                         TZevVector(-h, -h, -h), TZevVector(h, h, h), mass));
    if (box == nullptr)
        return nullptr;
    box->LinearDamping = 0.1f;
    return box->RigidPart;
}

// The height of the box's lowest corner.
float LowestCorner(const TZevPhscs2RigidBody* part, float side)
{
    const float* m = part->Matrix.m;
    const float h = 0.5f * side;
    return m[13] - h * (std::fabs(m[1]) + std::fabs(m[5]) + std::fabs(m[9]));
}

// A body of any mass from 0.002 to 10,000 and of any side from 0.03 to 5, dropped flat or tilted from up to 2 onto a
// fixed plate, or from just above onto a box alike (from 1 or 2 in the cases that say so), comes to rest on what holds
// it, its lowest corner within the permitted interference (a quarter of its side where that is less) and a fifth of it,
// lies flat, and never has more energy than it was let go with. Mass 250 and more used to pass through the plate under
// the physics-only parameters (side 1 from mass 100 tilted), 1,000 at side 0.1 and 5,000 at side 1 tilted under the
// demo's; the air's brake held boxes of side 0.1 and mass 1 balanced on an edge, and stopped the fall of the 2 g box
// onto the plate every step so that it sank through at 0.2 a second; light boxes in the demo's scenes hopped off their
// plate, and boxes of mass 1 to 3 there, held by their springs near the line, hopped or rocked for ever.
TEST(BoxesComeToRest, AnyMassAndSizeDroppedOnAPlateOrABox)
{
    const Params P = Params::PhysicsOnly, D = Params::DemoScenes;
    const RestCase cases[] = {
        {P, 0.03f, 10000.0f, Drop::Flat},    {P, 0.1f, 250.0f, Drop::Flat},      {P, 1.0f, 1000.0f, Drop::Flat},
        {P, 5.0f, 10000.0f, Drop::Flat},     {P, 1.0f, 0.002f, Drop::Flat},      {P, 0.3f, 1.0f, Drop::Flat},
        {P, 1.0f, 500.0f, Drop::Touching},   {P, 0.1f, 3000.0f, Drop::Touching}, {P, 0.03f, 0.002f, Drop::Touching},
        {P, 0.1f, 1.0f, Drop::Tilted},       {P, 0.2f, 0.1f, Drop::Tilted},      {P, 1.0f, 0.01f, Drop::Tilted},
        {P, 1.0f, 200.0f, Drop::Tilted},     {P, 5.0f, 10000.0f, Drop::Tilted},  {P, 0.03f, 1.0f, Drop::FlatHigh},
        {P, 5.0f, 10000.0f, Drop::FlatHigh}, {P, 0.1f, 0.01f, Drop::FlatHigh},   {P, 1.0f, 1000.0f, Drop::OnABox},
        {P, 0.3f, 0.01f, Drop::OnABox},      {D, 0.1f, 1000.0f, Drop::Flat},     {D, 1.0f, 0.002f, Drop::Flat},
        {D, 0.3f, 0.002f, Drop::Flat},       {D, 5.0f, 10000.0f, Drop::Flat},    {D, 1.0f, 5000.0f, Drop::Tilted},
        {D, 0.3f, 0.01f, Drop::Tilted},      {D, 1.0f, 10000.0f, Drop::FlatHigh}, {D, 0.1f, 0.1f, Drop::FlatHigh},
        {D, 0.3f, 0.002f, Drop::Touching},   {D, 1.0f, 1000.0f, Drop::OnABox},
        // Held by their springs near the line, these hopped or rocked for ever (mass 1 by about 3 cm); the box of
        // side 0.3 hopped off the one below it.
        {D, 1.0f, 1.0f, Drop::Tilted},       {D, 1.0f, 1.0f, Drop::FlatHigh},    {D, 1.0f, 2.0f, Drop::Flat},
        {D, 2.0f, 1.5f, Drop::Tilted},       {D, 5.0f, 1.0f, Drop::FlatHigh},    {D, 2.0f, 2.5f, Drop::Tilted},
        {D, 1.0f, 1.0f, Drop::OnABox},       {D, 0.3f, 1.0f, Drop::OnABox},      {D, 2.0f, 3.0f, Drop::OnABox},
        // The lower box, bearing the upper one off-centre, rocked on its most loaded corner, which each correction
        // threw out faster than it crept in.
        {D, 2.0f, 0.5f, Drop::OnABox},
        // Smaller than the demo's permitted interference, or not three times it: they sank wholly into what held
        // them and trembled on an edge, or the upper box of a stack ended inside the lower one.
        {D, 0.03f, 1.0f, Drop::Flat},        {D, 0.03f, 1.0f, Drop::Tilted},     {D, 0.03f, 0.5f, Drop::FlatHigh},
        {D, 0.03f, 1.0f, Drop::OnABox},      {D, 0.1f, 0.01f, Drop::OnABox},     {D, 0.1f, 1.0f, Drop::OnABox},
        {D, 0.1f, 1000.0f, Drop::OnABox},    {D, 0.2f, 1.0f, Drop::OnABox},
        // Light stacks: the lower box, bounded pair by pair, took the plate's contacts and the upper box's at full
        // stiffness; the two hopped higher each time, and the upper one walked off or the pair moved on for ever.
        {D, 0.3f, 0.2f, Drop::OnABox},       {D, 0.5f, 0.05f, Drop::OnABox},     {D, 0.5f, 0.1f, Drop::OnABox},
        {D, 2.0f, 0.01f, Drop::OnABox},      {D, 5.0f, 0.002f, Drop::OnABox},    {D, 2.0f, 0.7f, Drop::OnABox},
        {D, 5.0f, 0.5f, Drop::OnABox},       {D, 5.0f, 0.7f, Drop::OnABox},
        // Small heavy boxes stacked square trembled on their lined-up edges and walked off.
        {D, 0.1f, 10.0f, Drop::Square},      {D, 0.05f, 10.0f, Drop::Square},    {D, 0.03f, 100.0f, Drop::Square},
        {D, 0.03f, 10000.0f, Drop::Square},  {D, 0.3f, 0.2f, Drop::Square},      {D, 1.0f, 1.0f, Drop::Square},
        // Landing fast, a box's corners were anchored on the lower box's face sideways of where they were, and the
        // links' pull along those lines threw it off the lower box.
        {D, 0.1f, 1.0f, Drop::OnABoxFrom1},   {D, 0.1f, 1000.0f, Drop::OnABoxFrom1},
        {D, 0.05f, 1.0f, Drop::OnABoxFrom1},  {D, 0.03f, 1.0f, Drop::OnABoxFrom2},
        {D, 0.2f, 1.0f, Drop::OnABoxFrom2},   {D, 0.2f, 100.0f, Drop::OnABoxFrom2},
        // Landed at 6 units a second, a box went on through the lower one within the next step (its contacts'
        // dampers took a tenth of that), and the contacts made there threw it off.
        {D, 0.1f, 1.0f, Drop::OnABoxFrom2},   {D, 0.1f, 1000.0f, Drop::OnABoxFrom2},
        {D, 0.05f, 100.0f, Drop::OnABoxFrom1}, {D, 0.05f, 1000.0f, Drop::OnABoxFrom1},
        // The same in the physics-only world, where these boxes are larger than the permitted interference.
        {P, 0.1f, 1.0f, Drop::OnABoxFrom2},   {P, 0.1f, 1000.0f, Drop::OnABoxFrom2},
        {P, 0.05f, 1.0f, Drop::OnABoxFrom2},
        // Coming at 4 to 6 units a second, these passed most of the lower box within the step in which they met it,
        // before any contact existed, and slid off it or ended inside it.
        {D, 0.05f, 10.0f, Drop::OnABoxFrom1}, {D, 0.03f, 1000.0f, Drop::OnABoxFrom1},
        {D, 0.05f, 100.0f, Drop::OnABoxFrom2}, {D, 0.03f, 100.0f, Drop::OnABoxFrom2},
        {P, 0.05f, 10.0f, Drop::OnABoxFrom1}, {P, 0.03f, 1000.0f, Drop::OnABoxFrom2},
        {P, 0.1f, 0.1f, Drop::OnABoxFrom2},   {P, 0.05f, 1000.0f, Drop::OnABoxFrom2},
    };
    for (const RestCase& c : cases) {
        char what[128];
        std::snprintf(what, sizeof what, "%s parameters, side %g, mass %g, %s", c.params == P ? "physics-only" : "demo",
                      c.side, c.mass, DropName(c.drop));
        SCOPED_TRACE(what);
        Scene s = NewScene();
        if (c.params == D)
            ZevSetSceneStartParameters(s.world.get());
        // A box sinks by a quarter of its side at most where that is less than the world's permit.
        const float permit = std::min(s.world->InterferencePermitDistance, c.side / 4.0f);
        const float g = s.world->Gravity();
        const float w = std::max(4.0f, 3.0f * c.side);
        TZevGameChara* plate = ZevAsGameChara(CreateBoxXPhBody(nullptr, At(0, -0.5f, 0), nullptr, s.world.get(),
                                                               TZevVector(-w, -0.5f, -w), TZevVector(w, 0.5f, w),
                                                               1.0f));
        ASSERT_NE(plate, nullptr);
        plate->SetFixed(1);
        const float h = 0.5f * c.side;
        TZevPhscs2RigidBody* under = nullptr;
        const bool stacked = c.drop != Drop::Flat && c.drop != Drop::Touching && c.drop != Drop::FlatHigh &&
                             c.drop != Drop::Tilted;
        if (stacked) {
            under = AddLoadedBox(s, c.side, c.mass, At(0.0f, h, 0.0f));
            ASSERT_NE(under, nullptr);
        }
        const float base = under != nullptr ? c.side : 0.0f; // the top of what holds it, where it rests
        const float off = c.drop == Drop::Square ? 0.0f : c.side;
        TZevMatrix pose = At(0.1f * off, base + h + (c.drop == Drop::Touching ? 0.0f : 0.02f), 0.07f * off);
        if (c.drop == Drop::FlatHigh || c.drop == Drop::OnABoxFrom2)
            pose.m[13] = base + h + 2.0f;
        if (c.drop == Drop::OnABoxFrom1)
            pose.m[13] = base + h + 1.0f;
        if (c.drop == Drop::Tilted) {
            const float turn = 0.5235988f;
            ZevMatRotationZ(pose, turn);
            pose.m[12] = 0.1f * c.side;
            pose.m[13] = base + c.side + h * (std::cos(turn) + std::sin(turn));
            pose.m[14] = 0.07f * c.side;
        }
        TZevPhscs2RigidBody* part = AddLoadedBox(s, c.side, c.mass, pose);
        ASSERT_NE(part, nullptr);
        // Kinetic and potential energy, the potential 0 where each box lies flat on what holds it.
        auto energy = [&] {
            float e = KineticEnergy(part) + c.mass * g * (part->Matrix.m[13] - base - h);
            if (under != nullptr)
                e += KineticEnergy(under) + c.mass * g * (under->Matrix.m[13] - h);
            return e;
        };
        const float start = energy();
        const float weight = (under != nullptr ? 2.0f : 1.0f) * c.mass * g;
        float most = 0.0f;
        float deepest = 0.0f;
        bool touched = false;
        for (int step = 0; step < 1000; ++step) {
            s.world->Step(0.02f);
            most = std::max(most, energy() - start);
            // What holds it moves too: the box alike below sinks into the plate as far as it may itself.
            const float top = under != nullptr ? under->Matrix.m[13] + h : 0.0f;
            const float depth = top - LowestCorner(part, c.side);
            touched = touched || depth > -permit;
            if (touched)
                deepest = std::max(deepest, depth);
        }
        const float top = under != nullptr ? under->Matrix.m[13] + h : 0.0f;
        const float depth = top - LowestCorner(part, c.side);
        EXPECT_TRUE(touched);
        EXPECT_LE(most, 0.1f * permit * weight) << "its energy rose above what it was let go with";
        // Landing on an edge, a light box goes a little deeper for a step or two.
        EXPECT_LE(deepest, 1.5f * permit) << "it sank into what holds it";
        EXPECT_LE(depth, 1.2f * permit);
        EXPECT_GE(depth, -0.1f * permit) << "it rests above what holds it";
        EXPECT_LT(KineticEnergy(part), 0.001f * c.mass * g) << "it still moves";
        // Borne off-centre by a box that rests on springs itself, a box leans by up to a degree.
        const float flat = stacked ? 0.9998f : 0.9999f;
        EXPECT_GT(Flatness(part), c.side >= 10.0f * s.world->InterferencePermitDistance ? flat : 0.995f);
    }
}

} // namespace
