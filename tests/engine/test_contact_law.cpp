// The contact law of free rigid bodies as a host sees it through qe.h: Coulomb's friction holds a box on a slope
// below its friction angle and lets it slide at the dynamic rate above, a steady push below static friction moves
// nothing, stacks and overhangs come to rest where they were set, and cubes dropped on a thin plate land on it
// without gaining energy. Every case uses the data folder's cube of side 2 scaled to its size, with the inertia of
// its box, on a fixed plate of the same file 0.1 thick (its top at y = 0.05), under the two sets of contact
// parameters the programs use.
#include "EngineTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The world as QE_PhOnlyInit makes it, or with the contact parameters the demo sets.
enum class ContactParams { PhysicsOnly, Demo };

const char* ContactParamsText(ContactParams params)
{
    return params == ContactParams::Demo ? "Demo" : "PhysicsOnly";
}

void PrintTo(ContactParams params, std::ostream* os) { *os << ContactParamsText(params); }

std::string ContactParamsName(const testing::TestParamInfo<ContactParams>& info)
{
    return ContactParamsText(info.param);
}

// A case's description for its trace, its numbers as short as they were written.
std::string ContactCase(const char* format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

const float ContactPi = 3.14159265f;
const float PlateTop = 0.05f;

struct ContactPoint {
    float x, y, z;
};

// A stack's result: the fastest box's speed at the two times asked for, and how far the top went from where it
// was set, sideways and down, over its side.
struct StackRun {
    float speedFirst, speedLast, drift, drop;
};

class ContactLawTest : public EngineTest {
protected:
    // A new world with the parameter set, and the friction coefficients given (negative: the set's own).
    void StartWorld(ContactParams params, float staticFriction = -1.0f, float dynamicFriction = -1.0f)
    {
        ASSERT_EQ(QE_PhOnlyInit(), 1);
        if (params == ContactParams::Demo) {
            QE_SetInterferencePermitDistance(0.1f);
            QE_SetCollisionSpringCoeff(60.0f);
            QE_SetCollisionVerticalDamperCoeff(0.1f);
        }
        if (staticFriction >= 0.0f)
            QE_SetCollisionStaticFrictionCoeff(staticFriction);
        if (dynamicFriction >= 0.0f)
            QE_SetCollisionDynamicFrictionCoeff(dynamicFriction);
        QE_GetSimulationStepSize(&step);
        QE_GetGravity(&gravity);
        QE_GetInterferencePermitDistance(&permit);
        QE_GetCollisionStaticFrictionCoeff(&mus);
        ASSERT_GT(step, 0.0f);
    }

    // A box of the sizes given, centred on its origin: fixed, or of the mass given with the inertia of its box.
    static QE_XPhBody* Box(float sx, float sy, float sz, float mass, bool fixed)
    {
        QE_XPhBody* body = QE_LoadXPhBody(QE_DATA_DIR "/lbox.x");
        if (body == nullptr)
            return nullptr;
        float scale[16];
        Identity(scale);
        scale[0] = 0.5f * sx;
        scale[5] = 0.5f * sy;
        scale[10] = 0.5f * sz;
        QE_SetXPhVertexTransformMat(body, scale);
        if (fixed) {
            QE_SetXPhBodyPhysicsMode(body, 0);
            return body;
        }
        QE_XPhBodySetMass(body, mass);
        float t[9];
        QE_XPhBodyGetInertiaTensorFromAABB(body, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8]);
        QE_XPhBodySetInertiaTensor(body, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]);
        return body;
    }

    static QE_XPhBody* Cube(float side, float mass) { return Box(side, side, side, mass, false); }

    // The fixed plate, 0.1 thick, centred on the origin and turned about z by `angle`.
    static QE_XPhBody* Plate(float length, float width, float angle = 0.0f)
    {
        QE_XPhBody* plate = Box(length, 0.1f, width, 1.0f, true);
        if (plate != nullptr)
            Place(plate, angle, 0.0f, 0.0f, 0.0f);
        return plate;
    }

    // Turned about z by `angle`, at (x, y, z).
    static void Place(QE_XPhBody* body, float angle, float x, float y, float z)
    {
        float m[16];
        Identity(m);
        m[0] = m[5] = std::cos(angle);
        m[1] = std::sin(angle);
        m[4] = -std::sin(angle);
        m[12] = x;
        m[13] = y;
        m[14] = z;
        QE_SetXPhBodyMat(body, m);
    }

    static ContactPoint At(QE_XPhBody* body)
    {
        float m[16];
        QE_GetXPhBodyMat(body, m);
        return {m[12], m[13], m[14]};
    }

    static ContactPoint Velocity(QE_XPhBody* body)
    {
        float v[3];
        QE_XPhBodyGetVelocity(body, v);
        return {v[0], v[1], v[2]};
    }

    static float Speed(QE_XPhBody* body)
    {
        const ContactPoint v = Velocity(body);
        return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    }

    // Kinetic energy of motion and of turning, and the potential above the plate's top.
    float Energy(QE_XPhBody* body, float mass) const
    {
        const ContactPoint v = Velocity(body);
        float w[3], t[9];
        QE_XPhBodyGetAVelocity(body, w);
        QE_XPhBodyGetInertiaTensor(body, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8]);
        // A cube's tensor is a multiple of the identity, the same in the world's axes as in its own.
        const float turning = t[0] * w[0] * w[0] + t[4] * w[1] * w[1] + t[8] * w[2] * w[2];
        return 0.5f * mass * (v.x * v.x + v.y * v.y + v.z * v.z) + 0.5f * turning + mass * gravity * At(body).y;
    }

    int Steps(float seconds) const { return static_cast<int>(std::lround(seconds / step)); }

    void Run(float seconds)
    {
        for (int i = Steps(seconds); i > 0; --i)
            QE_PhOnlyStep();
    }

    // Boxes stacked on a wide plate, sides and masses bottom first, the top one set off by `offset` of its side
    // along x, and every one above the bottom by about `shift` of its side along x and z, now one way, now the
    // other; stepped to `first` and on to `last` seconds.
    StackRun Stack(ContactParams params, const std::vector<float>& sides, const std::vector<float>& masses,
                   float offset, float first, float last, float shift = 0.0f)
    {
        StackRun r{};
        StartWorld(params);
        EXPECT_NE(Plate(40.0f, 40.0f), nullptr);
        std::vector<QE_XPhBody*> boxes;
        float y = PlateTop;
        for (std::size_t i = 0; i < sides.size(); ++i) {
            QE_XPhBody* box = Cube(sides[i], masses[i]);
            EXPECT_NE(box, nullptr);
            if (box == nullptr)
                return r;
            const bool top = i + 1 == sides.size() && i > 0;
            const float sx = i == 0 ? 0.0f : i % 2 != 0 ? 1.0f : -0.75f;
            const float sz = i == 0 ? 0.0f : i % 3 == 0 ? 0.75f : -0.5f;
            Place(box, 0.0f, ((top ? offset : 0.0f) + shift * sx) * sides[i], y + 0.5f * sides[i],
                  shift * sz * sides[i]);
            y += sides[i];
            boxes.push_back(box);
        }
        const ContactPoint set = At(boxes.back());
        auto fastest = [&] {
            float s = 0.0f;
            for (QE_XPhBody* box : boxes)
                s = std::max(s, Speed(box));
            return s;
        };
        Run(first);
        r.speedFirst = fastest();
        Run(last - first);
        r.speedLast = fastest();
        const ContactPoint end = At(boxes.back());
        r.drift = std::hypot(end.x - set.x, end.z - set.z) / sides.back();
        r.drop = (set.y - end.y) / sides.back();
        return r;
    }

    static void Identity(float* m)
    {
        for (int i = 0; i < 16; ++i)
            m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }

    float step = 0.0f;
    float gravity = 0.0f;
    float permit = 0.0f;
    float mus = 0.0f;
};

class ContactLawSets : public ContactLawTest, public testing::WithParamInterface<ContactParams> {};

// ---- Slopes --------------------------------------------------------------------------------------------------

struct SlopeRun {
    float moved, speed, acceleration;
};

class ContactSlope : public ContactLawSets {
protected:
    // A cube set at rest on a plate tilted by `degrees`, with no air resistance (which slows a light box as much
    // as its friction): how far it went down the slope in `seconds`, its speed then, and its acceleration down the
    // slope between 0.5 s and 1.5 s.
    SlopeRun Slide(float side, float mass, float staticFriction, float dynamicFriction, float degrees, float seconds)
    {
        SlopeRun r{};
        StartWorld(GetParam(), staticFriction, dynamicFriction);
        const float a = degrees * ContactPi / 180.0f;
        QE_XPhBody* plate = Plate(200.0f, 8.0f, a);
        QE_XPhBody* cube = Cube(side, mass);
        EXPECT_NE(plate, nullptr);
        EXPECT_NE(cube, nullptr);
        if (plate == nullptr || cube == nullptr)
            return r;
        QE_XPhBodySetEAirRegistance1(cube, 0.0f);
        const float up = PlateTop + 0.5f * side;
        Place(cube, a, -std::sin(a) * up, std::cos(a) * up, 0.0f);
        const ContactPoint start = At(cube);
        auto along = [&](const ContactPoint& p) { return -p.x * std::cos(a) - p.y * std::sin(a); };
        float early = 0.0f, late = 0.0f;
        for (int i = 1; i <= Steps(seconds); ++i) {
            QE_PhOnlyStep();
            if (i == Steps(0.5f))
                early = along(Velocity(cube));
            if (i == Steps(1.5f))
                late = along(Velocity(cube));
        }
        const ContactPoint end = At(cube);
        r.moved = along({end.x - start.x, end.y - start.y, 0.0f});
        r.speed = Speed(cube);
        r.acceleration = late - early;
        return r;
    }
};

struct SlopeCase {
    float side, mass, mus;
};

std::vector<SlopeCase> SlopeCases()
{
    std::vector<SlopeCase> cases;
    for (float side : {0.3f, 1.0f, 2.0f})
        for (float mass : {0.1f, 1.0f, 100.0f})
            for (float mus : {0.3f, 0.5f, 0.7f, 1.0f})
                cases.push_back({side, mass, mus});
    return cases;
}

// 2 degrees below the friction angle and at half of it, a box stays where it was set for 20 s (boxes used to
// creep, and heavy ones to slide away).
TEST_P(ContactSlope, HoldsBelowItsFrictionAngle)
{
    for (const SlopeCase& c : SlopeCases()) {
        const float critical = std::atan(c.mus) * 180.0f / ContactPi;
        for (float degrees : {critical - 2.0f, 0.5f * critical}) {
            SCOPED_TRACE(ContactCase("side %g, mass %g, static friction %g, slope %.2f degrees", c.side, c.mass,
                                     c.mus, degrees));
            const SlopeRun r = Slide(c.side, c.mass, c.mus, 0.7f * c.mus, degrees, 20.0f);
            EXPECT_LT(std::fabs(r.moved), 0.01f * c.side);
            EXPECT_LT(r.speed, 0.005f);
        }
    }
}

// 2 and 5 degrees above the friction angle it slides, accelerating at g (sin - mud cos).
TEST_P(ContactSlope, SlidesAtTheDynamicRateAboveIt)
{
    for (const SlopeCase& c : SlopeCases()) {
        const float dynamic = 0.7f * c.mus;
        const float critical = std::atan(c.mus) * 180.0f / ContactPi;
        for (float degrees : {critical + 2.0f, critical + 5.0f}) {
            SCOPED_TRACE(ContactCase("side %g, mass %g, friction %g / %g, slope %.2f degrees", c.side, c.mass, c.mus,
                                     dynamic, degrees));
            const SlopeRun r = Slide(c.side, c.mass, c.mus, dynamic, degrees, 2.0f);
            const float a = degrees * ContactPi / 180.0f;
            const float ideal = gravity * (std::sin(a) - dynamic * std::cos(a));
            EXPECT_NEAR(r.acceleration, ideal, 0.15f * ideal);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, ContactSlope, testing::Values(ContactParams::PhysicsOnly, ContactParams::Demo),
                         ContactParamsName);

// ---- A steady push on a flat plate ---------------------------------------------------------------------------

using ContactPush = ContactLawSets;

// A cube at rest pushed sideways by a steady force below its static friction stays put for 20 s (it used to
// creep).
TEST_P(ContactPush, BelowStaticFrictionMovesNothing)
{
    struct Case {
        float side, mass, push; // push: of the static friction's limit
    };
    const Case cases[] = {{0.3f, 0.1f, 0.5f}, {0.3f, 0.1f, 0.9f}, {1.0f, 1.0f, 0.5f}, {1.0f, 1.0f, 0.9f},
                          {2.0f, 100.0f, 0.5f}, {2.0f, 100.0f, 0.9f}, {1.0f, 100.0f, 0.9f}, {2.0f, 0.1f, 0.9f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ContactCase("side %g, mass %g, push %g of static friction", c.side, c.mass, c.push));
        StartWorld(GetParam());
        ASSERT_NE(Plate(40.0f, 40.0f), nullptr);
        QE_XPhBody* cube = Cube(c.side, c.mass);
        ASSERT_NE(cube, nullptr);
        Place(cube, 0.0f, 0.0f, PlateTop + 0.5f * c.side, 0.0f);
        Run(1.0f);
        const ContactPoint start = At(cube);
        const float force[3] = {c.push * mus * c.mass * gravity, 0.0f, 0.0f};
        for (int i = Steps(20.0f); i > 0; --i) {
            QE_XPhBodyAddLinearForce(cube, force);
            QE_PhOnlyStep();
        }
        const ContactPoint end = At(cube);
        EXPECT_LT(std::fabs(end.x - start.x), 0.001f * c.side);
        EXPECT_LT(Speed(cube), 0.001f);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, ContactPush, testing::Values(ContactParams::PhysicsOnly, ContactParams::Demo),
                         ContactParamsName);

// ---- Stacks and overhangs ------------------------------------------------------------------------------------

using ContactStack = ContactLawSets;

// Stacks of two to five boxes, alike and mixed, come to rest: every box under 0.005 units/s at 20 s and still at
// 60 s, the top within 2% of its side of where it was set (and sunk by no more than its contacts may overlap).
// A box a thousand times heavier than the one below it too: it needs thousands of sweeps in the first steps.
TEST_P(ContactStack, StacksOfTwoToFiveComeToRestWhereTheyWereSet)
{
    struct Case {
        std::vector<float> sides, masses; // bottom first
    };
    const Case cases[] = {
        {{0.3f, 0.3f}, {0.1f, 0.1f}},
        {{2.0f, 2.0f}, {100.0f, 100.0f}},
        {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
        {{0.3f, 0.3f, 0.3f, 0.3f}, {100.0f, 100.0f, 100.0f, 100.0f}},
        {{2.0f, 2.0f, 2.0f, 2.0f, 2.0f}, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f}},
        {{1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {100.0f, 100.0f, 100.0f, 100.0f, 100.0f}},
        // Mixed: lighter going up, heavier going up by ten at a time, a big box on small ones.
        {{1.0f, 1.0f, 1.0f}, {100.0f, 1.0f, 0.1f}},
        {{2.0f, 1.0f, 0.3f}, {1.0f, 10.0f, 100.0f}},
        {{1.0f, 0.3f, 2.0f}, {1.0f, 1.0f, 1.0f}},
        {{2.0f, 1.0f, 0.3f, 1.0f, 2.0f}, {100.0f, 10.0f, 1.0f, 0.1f, 1.0f}},
        {{1.0f, 1.0f}, {0.1f, 100.0f}},
        {{0.3f, 1.0f}, {0.1f, 100.0f}},
        {{1.0f, 1.0f, 1.0f}, {0.1f, 1.0f, 100.0f}},
    };
    for (const Case& c : cases) {
        std::string what = "bottom first:";
        for (std::size_t i = 0; i < c.sides.size(); ++i)
            what += ContactCase(" %s%g (mass %g)", i ? "/ " : "", c.sides[i], c.masses[i]);
        SCOPED_TRACE(what);
        const StackRun r = Stack(GetParam(), c.sides, c.masses, 0.0f, 20.0f, 60.0f);
        EXPECT_LT(r.speedFirst, 0.005f);
        EXPECT_LT(r.speedLast, 0.005f);
        EXPECT_LT(r.drift, 0.02f);
        float sink = 0.0f;
        for (float side : c.sides)
            sink += std::min(permit, 0.25f * side);
        EXPECT_LT(r.drop * c.sides.back(), sink + 0.02f * c.sides.back());
    }
}

// Stacks of five alike, every box set off the one under it by a few thousandths of its side: each stands on two
// opposite corners whose contacts hold, and at the other two its corners lie just off the faces under them, held by
// the edges that cross there. Those crossings were left out as if the corners' own contacts held them: the stacks
// of side 1 and 2 fell, those of side 0.3 crept 3.5 to 6.4% of their side.
TEST_P(ContactStack, StacksSetOffByLittleStand)
{
    struct Case {
        float side, mass;
    };
    for (const Case c : {Case{0.3f, 0.1f}, Case{1.0f, 1.0f}, Case{2.0f, 100.0f}}) {
        SCOPED_TRACE(ContactCase("five of side %g, mass %g", c.side, c.mass));
        const std::vector<float> sides(5, c.side), masses(5, c.mass);
        const StackRun r = Stack(GetParam(), sides, masses, 0.0f, 10.0f, 20.0f, 0.004f);
        EXPECT_LT(r.speedFirst, 0.005f);
        EXPECT_LT(r.speedLast, 0.005f);
        EXPECT_LT(r.drift, 0.02f);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, ContactStack, testing::Values(ContactParams::PhysicsOnly, ContactParams::Demo),
                         ContactParamsName);

using ContactOverhang = ContactLawSets;

// A box set on one alike, off its centre by up to 0.4 of its side (0.45 in the physics-only world, whose contacts
// overlap less), stays within 5% of its side of where it was set.
TEST_P(ContactOverhang, ABoxSetOffCentreOnOneAlikeStays)
{
    std::vector<float> offsets = {0.25f, 0.4f};
    if (GetParam() == ContactParams::PhysicsOnly)
        offsets.push_back(0.45f);
    for (float side : {0.3f, 1.0f, 2.0f})
        for (float mass : {0.1f, 1.0f, 100.0f})
            for (float offset : offsets) {
                SCOPED_TRACE(ContactCase("side %g, mass %g, off by %g", side, mass, offset));
                const StackRun r = Stack(GetParam(), {side, side}, {mass, mass}, offset, 10.0f, 20.0f);
                EXPECT_LT(r.drift, 0.05f);
                EXPECT_LT(r.speedLast, 0.005f);
            }
}

INSTANTIATE_TEST_SUITE_P(Sets, ContactOverhang, testing::Values(ContactParams::PhysicsOnly, ContactParams::Demo),
                         ContactParamsName);

// ---- Drops ---------------------------------------------------------------------------------------------------

using ContactDrop = ContactLawTest;

// Cubes dropped from rest under the demo's parameters onto the 0.1-thick plate end on its top, sunk by no more
// than the permitted interference and a fifth of it, and never gain energy: it never exceeds what they were
// dropped with, and from their touch on never rises above the least it had since by more than m g x 2% of their
// side (light cubes used to be thrown up by up to a fifth of their side, and a small heavy one to fall through).
// Small cubes that fall further than their side in a step used to end inside the plate or pass it: the corners
// still above its top lie behind its underside, whose contacts pushed them on down.
TEST_F(ContactDrop, CubesLandOnAThinPlateWithoutGainingEnergy)
{
    struct Case {
        float side, mass, height;
    };
    const Case cases[] = {{0.2f, 0.1f, 0.5f}, {0.2f, 0.1f, 2.0f}, {0.5f, 0.1f, 0.5f}, {0.5f, 0.1f, 2.0f},
                          {0.3f, 1.0f, 2.0f},  {0.2f, 10.0f, 2.0f}, {0.1f, 100.0f, 1.0f}, {0.03f, 1.0f, 0.5f},
                          {0.03f, 1.0f, 2.0f}, {0.03f, 10.0f, 2.0f}, {0.1f, 0.1f, 2.0f},  {0.1f, 1.0f, 1.8f},
                          {0.02f, 1.0f, 0.09f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ContactCase("side %g, mass %g, from %g", c.side, c.mass, c.height));
        StartWorld(ContactParams::Demo);
        ASSERT_NE(Plate(8.0f, 8.0f), nullptr);
        QE_XPhBody* cube = Cube(c.side, c.mass);
        ASSERT_NE(cube, nullptr);
        const float rest = PlateTop + 0.5f * c.side;
        Place(cube, 0.0f, 0.1f * c.side, rest + c.height, 0.07f * c.side);
        const float weight = c.mass * gravity;
        const float start = Energy(cube, c.mass);
        float gain = 0.0f, least = 0.0f, rise = 0.0f;
        bool touched = false;
        for (int i = Steps(5.0f); i > 0; --i) {
            QE_PhOnlyStep();
            const float e = Energy(cube, c.mass);
            gain = std::max(gain, e - start);
            if (!touched && At(cube).y - rest < permit) {
                touched = true;
                least = e;
            }
            if (touched) {
                least = std::min(least, e);
                rise = std::max(rise, e - least);
            }
        }
        const float sunk = rest - At(cube).y;
        const float allowed = std::min(permit, 0.25f * c.side);
        EXPECT_TRUE(touched);
        EXPECT_LT(sunk, 1.2f * allowed);
        EXPECT_GT(sunk, -0.01f * c.side);
        EXPECT_LE(gain, 1e-4f * weight);
        EXPECT_LT(rise, 0.02f * c.side * weight);
    }
}

// Two small cubes fixed together (a parent and a child that moves with its part) dropped onto two cubes alike that
// rest side by side on the plate, in the physics-only world, come to rest on them: the pair never goes into them by
// more than the permitted interference and a half, nor do they go into the plate. The pair's part is knocked at the
// meeting with both its bodies placed again: the pair held still and the box below knocked in its place was driven
// into the plate (by over three sides at side 0.1), and only the body that met placed again left its partner behind
// and the pair went through the boxes (side 0.03). Knocked along with the pair, the boxes below lie on the plate and
// were driven into it.
TEST_F(ContactDrop, CubesFixedTogetherLandFastOnCubesAlike)
{
    struct Case {
        float side, mass, height;
    };
    const Case cases[] = {{0.1f, 10.0f, 1.0f}, {0.03f, 1.0f, 1.0f}, {0.03f, 100.0f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ContactCase("side %g, mass %g, from %g", c.side, c.mass, c.height));
        StartWorld(ContactParams::PhysicsOnly);
        ASSERT_NE(Plate(40.0f, 40.0f), nullptr);
        const float h = 0.5f * c.side;
        std::vector<QE_XPhBody*> under, pair;
        for (int i = 0; i < 4; ++i) {
            QE_XPhBody* cube = Cube(c.side, c.mass);
            ASSERT_NE(cube, nullptr);
            (i < 2 ? under : pair).push_back(cube);
        }
        Place(under[0], 0.0f, 0.0f, PlateTop + h, 0.0f);
        Place(under[1], 0.0f, 1.01f * c.side, PlateTop + h, 0.0f);
        Place(pair[0], 0.0f, 0.1f * c.side, PlateTop + 3.0f * h + c.height, 0.07f * c.side);
        Place(pair[1], 0.0f, 1.1f * c.side, PlateTop + 3.0f * h + c.height, 0.07f * c.side);
        ASSERT_EQ(QE_XPhBodyAddFixedChild(pair[0], pair[1]), 1);
        const float allowed = std::min(permit, 0.25f * c.side);
        auto lowest = [&](QE_XPhBody* body) {
            float m[16];
            QE_GetXPhBodyGMat(body, m);
            return m[13] - h * (std::fabs(m[1]) + std::fabs(m[5]) + std::fabs(m[9]));
        };
        float deepest = 0.0f, sunk = 0.0f;
        for (int i = Steps(4.0f); i > 0; --i) {
            QE_PhOnlyStep();
            float top = PlateTop;
            for (QE_XPhBody* box : under) {
                sunk = std::max(sunk, PlateTop - lowest(box));
                top = std::max(top, At(box).y + h);
            }
            for (QE_XPhBody* body : pair)
                deepest = std::max(deepest, top - lowest(body));
        }
        EXPECT_LE(deepest, 1.5f * allowed) << "the pair went into the boxes under it";
        EXPECT_LE(sunk, 1.5f * allowed) << "the boxes under it went into the plate";
        for (QE_XPhBody* body : pair) {
            const float above = lowest(body) - (At(under[0]).y + h);
            EXPECT_LT(above, 0.1f * c.side) << "the pair is not on the boxes";
            EXPECT_GT(above, -1.2f * allowed) << "the pair is not on the boxes";
            EXPECT_LT(Speed(body), 0.01f);
        }
    }
}

} // namespace
