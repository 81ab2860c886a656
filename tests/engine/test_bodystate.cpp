// Body state through the exports and their builtin twins, and bad input through the C interface: null and
// deleted handles, key codes out of range, null out pointers, wrappers of another class.
#include "EngineTestHost.h"
#include "QEContext.h"
#include "ZevGameChara.h"
#include "QEBodies.h"
#include "ZevPhscs2World.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Directory fixed at build time through QE_DATA_DIR; SetUp adds it with a trailing slash as an
// object path before loading, so the tests name model files such as lbox.x and chair.x without a
// directory.
const std::string DataDir = QE_DATA_DIR;

// Turns a C handle into the engine's character object through QEBody, so the tests can read fields
// the exports never report: accumulators, previous velocities, NoCollisionList, box, parent tree.
TZevGameChara* Body(QE_XPhBody* handle) { return QEBody(handle); }

// Each test starts with two separate bodies: the script symbol b, loaded from lbox.x through the
// interpreter, and the member body, loaded from chair.x through the C export. Builtin checks and
// export checks therefore never act on the same body.
class BodyStateTest : public EngineTest {
protected:
    void SetUp() override
    {
        // Base setup comes first; the world is then made before either body is loaded.
        EngineTest::SetUp();
        ASSERT_EQ(QE_PhOnlyInit(), 1);
        // Run prints each form's value on its own line: t for the added path, then the symbol b
        // from def.
        ASSERT_EQ(Run("(AddXPhObjectPath \"" + DataDir + "/\") (def b (LoadXPhBody \"lbox.x\"))"), "t\nb\n");
        body = QE_LoadXPhBody("chair.x");
        // An ASSERT in SetUp stops the test, so no test body ever runs with a null handle.
        ASSERT_NE(body, nullptr);
    }
    QE_XPhBody* body = nullptr;
};

TEST_F(BodyStateTest, PhysicsMode)
{
    int flag = -1;
    // The getter's flag is the inverse of the mode given: mode 0 reads back 1 and mode 1 reads
    // back 0.
    ASSERT_EQ(QE_SetXPhBodyPhysicsMode(body, 0), 1);
    ASSERT_EQ(QE_GetXPhBodyPhysicsMode(body, &flag), 1);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(QE_SetXPhBodyPhysicsMode(body, 1), 1);
    ASSERT_EQ(QE_GetXPhBodyPhysicsMode(body, &flag), 1);
    EXPECT_EQ(flag, 0);
    // The builtin only fixes: another mode leaves the flag.
    EXPECT_EQ(Run("(SetXPhBodyPhysicsMode b 1)"), "t\n");
    // Every mode answers t, so only the C getter above shows the stored flag.
    EXPECT_EQ(Run("(SetXPhBodyPhysicsMode b 0)"), "t\n");
    EXPECT_EQ(Run("(SetXPhBodyPhysicsMode b 1)"), "t\n");
}

TEST_F(BodyStateTest, MatricesRoundTripWithTheFourthColumnFixed)
{
    // Four rows of four: three axis rows, then the translation row (1.5, 2, -3). The fourth column
    // holds 9, 9, 9 and 7 so that losing those values shows in the read-back.
    const float m[16] = {0, 1, 0, 9, -1, 0, 0, 9, 0, 0, 1, 9, 1.5f, 2.0f, -3.0f, 7};
    ASSERT_EQ(QE_SetXPhBodyMat(body, m), 1);
    float back[16], global[16];
    ASSERT_EQ(QE_GetXPhBodyMat(body, back), 1);
    ASSERT_EQ(QE_GetXPhBodyGMat(body, global), 1);
    for (int i = 0; i < 16; ++i) {
        // Fourth-column entries are replaced and all others pass through. For example, i = 7
        // expects 0 where m[7] is 9, i = 15 expects 1 where m[15] is 7, and i = 12 expects 1.5.
        const float expected = (i % 4 == 3) ? (i == 15 ? 1.0f : 0.0f) : m[i];
        EXPECT_FLOAT_EQ(back[i], expected) << i;
        // The global matrix must equal the local one, since this body has no parent.
        EXPECT_FLOAT_EQ(global[i], expected) << i;
    }
    // The body stays in the world and drawn.
    EXPECT_EQ(Body(body)->ParentTree(), CurrentWorld->activeRoot);
    EXPECT_EQ(Body(body)->visualFrame->GetParent(), RootFrame);

    // The builtin takes four rows of three, three axes and then the translation, and prints each
    // number with six decimals.
    EXPECT_EQ(Run("(SetXPhBodyMat b '((0 0 1) (0 1 0) (-1 0 0) (4 5 6))) (GetXPhBodyMat b)"),
              "t\n((0.000000 0.000000 1.000000) (0.000000 1.000000 0.000000) (-1.000000 0.000000 0.000000) "
              "(4.000000 5.000000 6.000000))\n");
    EXPECT_EQ(Run("(GetXPhBodyGMat b)"),
              "((0.000000 0.000000 1.000000) (0.000000 1.000000 0.000000) (-1.000000 0.000000 0.000000) "
              "(4.000000 5.000000 6.000000))\n");
    // Only the leading t is checked; the printed AABB that follows is not pinned.
    EXPECT_EQ(Run("(MoveToXPhBodyMat b '((1 0 0) (0 1 0) (0 0 1) (1 2 3))) (XPhBodyGetAABB b)").substr(0, 2), "t\n");
    // A matrix of two rows makes the builtin print an error text containing "Bad Argument!".
    EXPECT_NE(Run("(SetXPhBodyMat b '((1 0 0) (0 1 0)))").find("Bad Argument!"), std::string::npos);
}

// A matrix that lays the body flat on a plane or a line, or holds a number that is not finite, is refused by every
// way to place a body or move its vertices, and the body stays as it was: a chair so placed on a box took seconds a
// step in the contacts it could never meet. Scaled or sheared axes that span a volume are taken.
TEST_F(BodyStateTest, MatricesWhoseAxesSpanNoVolumeAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float axes[9];
        // Expected return of both C setters for these axes: 1 if taken, 0 if refused.
        int taken;
    };
    const Case cases[] = {
        {"a zero axis", {0, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"two axes alike", {1, 0, 0, 1, 0, 0, 0, 0, 1}, 0},
        {"an axis in the plane of the others", {1, 0, 0, 0, 1, 0, 1, 1, 0}, 0},
        {"a number that is not finite", {nan, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"scaled by 5 and 0.01", {5, 0, 0, 0, 0.01f, 0, 0, 0, 1}, 1},
        {"sheared", {1, 0, 0, 1, 1, 0, 0, 0, 1}, 1},
    };
    // The identity placed at y = 3, so a read-back y of 3 rather than 2 shows that the new matrix
    // was refused.
    const float start[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 3, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset before each case, so a refused matrix is compared against a known start rather
        // than the previous case's result.
        ASSERT_EQ(QE_SetXPhBodyMat(body, start), 1);
        // The case's axes as the three axis rows, with the translation (1, 2, 3).
        float m[16] = {c.axes[0], c.axes[1], c.axes[2], 0, c.axes[3], c.axes[4], c.axes[5], 0,
                       c.axes[6], c.axes[7], c.axes[8], 0, 1, 2, 3, 1};
        EXPECT_EQ(QE_SetXPhBodyMat(body, m), c.taken);
        float back[16];
        ASSERT_EQ(QE_GetXPhBodyMat(body, back), 1);
        EXPECT_EQ(back[13], c.taken ? 2.0f : 3.0f);
        // The vertex transform gets the same axes with no translation, and must be taken or
        // refused exactly as the placement was.
        m[12] = m[13] = m[14] = 0;
        EXPECT_EQ(QE_SetXPhVertexTransformMat(body, m), c.taken);
        // The NaN case goes only through the C interface; the script forms are built from finite
        // axes alone.
        if (std::isfinite(c.axes[0])) {
            char rows[160];
            // With %g, 0.01 prints as 0.01 and 5 as 5, so the script reads the same axes; the
            // translation row is (0 3 0).
            std::snprintf(rows, sizeof rows, "'((%g %g %g) (%g %g %g) (%g %g %g) (0 3 0))", c.axes[0], c.axes[1],
                          c.axes[2], c.axes[3], c.axes[4], c.axes[5], c.axes[6], c.axes[7], c.axes[8]);
            const std::string answer = c.taken ? "t\n" : "nil\n";
            // All three builtins share the rule: t if taken, nil if refused.
            for (const char* builtin : {"SetXPhBodyMat", "MoveToXPhBodyMat", "SetXPhVertexTransformMat"})
                EXPECT_EQ(Run(std::string("(") + builtin + " b " + rows + ")"), answer) << builtin;
        }
    }
}

TEST_F(BodyStateTest, SettingTheMatrixOfAnAttachedBodyKeepsItAttached)
{
    QE_XPhBody* child = QE_LoadXPhBody("lbox.x");
    const float anchor[3] = {0, 0, 0}, axis1[3] = {0, 0, 1}, axis2[3] = {1, 0, 0};
    // Attaches the lbox.x body as a child of the chair through a joint at the origin with axes z
    // and x.
    QE_XPhJoint* joint = QE_XPhBodyAddJointChild(body, child, anchor, axis1, axis2, 1.0f);
    ASSERT_NE(joint, nullptr);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    // Moving the child by half a unit along x must leave its parent and joint as they were, and
    // the chair must remain in the active root tree.
    EXPECT_EQ(QE_SetXPhBodyMat(child, m), 1);
    EXPECT_EQ(QE_XPhBodyGetParent(child), body);
    EXPECT_EQ(QE_XPhBodyGetCurrentJoint(child), joint);
    EXPECT_EQ(Body(body)->ParentTree(), CurrentWorld->activeRoot);
    // Rebuilding the child's collision box does not detach it either, and a world step then runs
    // with the joint in place.
    EXPECT_EQ(QE_XPhBodyCollisionBoxApprox(child), 1);
    EXPECT_EQ(QE_XPhBodyGetParent(child), body);
    EXPECT_EQ(QE_PhOnlyStep(), 1);
}

TEST_F(BodyStateTest, VisualMaterial)
{
    const float d[4] = {0.1f, 0.2f, 0.3f, 0.4f}, a[4] = {0.5f, 0.6f, 0.7f, 0.8f}, s[4] = {0.9f, 1.0f, 0.0f, 1.0f};
    // Diffuse, ambient and specular colours of four numbers each, then the power. The read-back is
    // compared exactly, since the values must come back unchanged.
    ASSERT_EQ(QE_XPhBodySetVisualMaterial(body, d, a, s, 12.0f), 1);
    float d2[4], a2[4], s2[4], p = 0;
    ASSERT_EQ(QE_XPhBodyGetVisualMaterial(body, d2, a2, s2, &p), 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d2[i], d[i]);
        EXPECT_EQ(a2[i], a[i]);
        EXPECT_EQ(s2[i], s[i]);
    }
    EXPECT_EQ(p, 12.0f);
    // The builtin takes three four-number colours followed by the power, and prints them back in
    // the same order.
    EXPECT_EQ(Run("(XPhBodySetVisualMaterial b '((1 0 0 1) (0 1 0 1) (0 0 1 1) 5)) (XPhBodyGetVisualMaterial b)"),
              "t\n((1.000000 0.000000 0.000000 1.000000) (0.000000 1.000000 0.000000 1.000000) "
              "(0.000000 0.000000 1.000000 1.000000) 5.000000)\n");

    // A body without a visual mesh: 0, and the default material written all the same.
    QE_XPhBody* empty = QE_MakeEmptyXPhBody();
    // Outputs are filled with -1 first, so the default material written afterwards can be told
    // apart from untouched memory.
    for (float& v : d2)
        v = -1.0f;
    p = -1.0f;
    // Returns 0 yet still fills every output with DefaultMaterial.
    EXPECT_EQ(QE_XPhBodyGetVisualMaterial(empty, d2, a2, s2, &p), 0);
    EXPECT_EQ(d2[0], DefaultMaterial.Diffuse[0]);
    EXPECT_EQ(a2[1], DefaultMaterial.Ambient[1]);
    EXPECT_EQ(p, DefaultMaterial.Power);
    // The builtin answers nil for the same kind of body.
    EXPECT_EQ(Run("(XPhBodyGetVisualMaterial (MakeEmptyXPhBody))"), "nil\n");
}

TEST_F(BodyStateTest, ForcesGoToTheAccumulators)
{
    TZevGameChara* c = Body(body);
    // A force at the centre of the main part adds no torque, which the zero x and y torque checks
    // confirm.
    const TZevVector centre = c->MainPart->GetPosition();
    const float atCentre[3] = {centre.x, centre.y, centre.z};
    const float force[3] = {0, 0, 2};
    ASSERT_EQ(QE_XPhBodyAddForce(body, atCentre, force), 1);
    EXPECT_EQ(c->ForceAccumulator.z, 2.0f);
    EXPECT_EQ(c->TorqueAccumulator.x, 0.0f);
    EXPECT_EQ(c->TorqueAccumulator.y, 0.0f);
    // One unit along x from the centre: torque (1, 0, 0) x (0, 0, 2) = (0, -2, 0).
    const float offset[3] = {centre.x + 1, centre.y, centre.z};
    // The force accumulator sums the two pushes: z = 2 + 2 = 4.
    ASSERT_EQ(QE_XPhBodyAddForce(body, offset, force), 1);
    EXPECT_EQ(c->ForceAccumulator.z, 4.0f);
    EXPECT_FLOAT_EQ(c->TorqueAccumulator.y, -2.0f);
    const float linear[3] = {1, 0, 0}, angular[3] = {0, 0, 3};
    // A linear force only adds to the force and an angular force only to the torque: x force 0 + 1
    // and z torque 0 + 3, since the earlier cross product left z at 0.
    ASSERT_EQ(QE_XPhBodyAddLinearForce(body, linear), 1);
    ASSERT_EQ(QE_XPhBodyAddAngularForce(body, angular), 1);
    EXPECT_EQ(c->ForceAccumulator.x, 1.0f);
    EXPECT_EQ(c->TorqueAccumulator.z, 3.0f);

    // The builtin takes the force before the point.
    TZevGameChara* scripted = static_cast<TZevLispXPhBody*>(XPhBodyList.Last()->data)->Body;
    const TZevVector p = scripted->MainPart->GetPosition();
    // One unit along x from b's centre, written with std::to_string so the script reads it as a
    // point list.
    const std::string point = "'(" + std::to_string(p.x + 1) + " " + std::to_string(p.y) + " " +
                              std::to_string(p.z) + ")";
    EXPECT_EQ(Run("(XPhBodyAddForce b '(0 0 2) " + point + ") (XPhBodyAddLinearForce b '(1 2 3)) "
                  "(XPhBodyAddAngularForce b '(0 0 1))"),
              "t\nt\nt\n");
    // z force = 2 from the push + 3 from the linear (1 2 3); y torque = -2 from the offset push; z
    // torque = 1 from the angular force.
    EXPECT_FLOAT_EQ(scripted->ForceAccumulator.z, 5.0f);
    EXPECT_FLOAT_EQ(scripted->TorqueAccumulator.y, -2.0f);
    EXPECT_FLOAT_EQ(scripted->TorqueAccumulator.z, 1.0f);
}

TEST_F(BodyStateTest, VelocitiesMassInertiaBoxAndAirResistance)
{
    const float v[3] = {1, -2, 3}, w[3] = {0.5f, 0, -0.5f};
    float out[3];
    ASSERT_EQ(QE_XPhBodySetVelocity(body, v), 1);
    ASSERT_EQ(QE_XPhBodyGetVelocity(body, out), 1);
    // Compared as vectors, so all three components must match exactly.
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(v, v + 3));
    EXPECT_EQ(Body(body)->MainPart->PrevVelocity.y, -2.0f); // no jump at the next step
    ASSERT_EQ(QE_XPhBodySetAVelocity(body, w), 1);
    ASSERT_EQ(QE_XPhBodyGetAVelocity(body, out), 1);
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(w, w + 3));
    // Setting the angular velocity also sets the previous one, just as the linear setter does.
    EXPECT_EQ(Body(body)->MainPart->PrevAngularVelocity.x, 0.5f);
    EXPECT_EQ(Run("(XPhBodySetVelocity b '(1 2 3)) (XPhBodyGetVelocity b) (XPhBodySetAVelocity b '(0 1 0)) "
                  "(XPhBodyGetAVelocity b)"),
              "t\n(1.000000 2.000000 3.000000)\nt\n(0.000000 1.000000 0.000000)\n");

    float t[9], fromBox[9], mass = 0;
    // The box tensor is read before the mass changes, to serve as the base for the checks below.
    ASSERT_EQ(QE_XPhBodyGetInertiaTensorFromAABB(body, &fromBox[0], &fromBox[1], &fromBox[2], &fromBox[3],
                                                 &fromBox[4], &fromBox[5], &fromBox[6], &fromBox[7], &fromBox[8]),
              1);
    ASSERT_EQ(QE_XPhBodySetMass(body, 2.0f), 1);
    ASSERT_EQ(QE_XPhBodyGetMass(body, &mass), 1);
    EXPECT_EQ(mass, 2.0f);
    EXPECT_EQ(QE_XPhBodySetMass(body, 0.0f), 0); // refused: no mass of 0
    // The mass does not change the stored tensor; the box tensor grows with it.
    ASSERT_EQ(QE_XPhBodyGetInertiaTensor(body, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8]), 1);
    // The stored tensor still matches the first box read, so setting a mass of 2 did not rewrite
    // it.
    EXPECT_FLOAT_EQ(t[0], fromBox[0]);
    float twice[9];
    ASSERT_EQ(QE_XPhBodyGetInertiaTensorFromAABB(body, &twice[0], &twice[1], &twice[2], &twice[3], &twice[4],
                                                 &twice[5], &twice[6], &twice[7], &twice[8]),
              1);
    // After mass 2 the box tensor's middle diagonal entry is twice the first read.
    EXPECT_FLOAT_EQ(twice[4], 2.0f * fromBox[4]);
    // Diagonal 1, 2, 3 in row order; index 4 is the middle diagonal entry.
    ASSERT_EQ(QE_XPhBodySetInertiaTensor(body, 1, 0, 0, 0, 2, 0, 0, 0, 3), 1);
    ASSERT_EQ(QE_XPhBodyGetInertiaTensor(body, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8]), 1);
    EXPECT_EQ(t[4], 2.0f);
    EXPECT_EQ(Run("(XPhBodySetMass b 4) (XPhBodyGetMass b) (XPhBodySetInertiaTensor b '((1 0 0) (0 1 0) (0 0 2))) "
                  "(XPhBodyGetInertiaTensor b)"),
              "t\n4.000000\nt\n((1.000000 0.000000 0.000000) (0.000000 1.000000 0.000000) (0.000000 0.000000 "
              "2.000000))\n");

    float box[6];
    // Order is min x, y, z and then max x, y, z: index 0 is box.Min.x, index 3 is max x and index
    // 5 is box.Max.z.
    ASSERT_EQ(QE_XPhBodyGetAABB(body, &box[0], &box[1], &box[2], &box[3], &box[4], &box[5]), 1);
    EXPECT_EQ(box[0], Body(body)->box.Min.x);
    EXPECT_EQ(box[5], Body(body)->box.Max.z);
    EXPECT_LT(box[0], box[3]);

    float air = 0;
    // Two coefficients, each set and read on its own; the builtin takes and returns a single
    // number.
    ASSERT_EQ(QE_XPhBodySetEAirRegistance1(body, 0.3f), 1);
    ASSERT_EQ(QE_XPhBodySetEAirRegistance2(body, 0.7f), 1);
    ASSERT_EQ(QE_XPhBodyGetEAirRegistance1(body, &air), 1);
    EXPECT_EQ(air, 0.3f);
    ASSERT_EQ(QE_XPhBodyGetEAirRegistance2(body, &air), 1);
    EXPECT_EQ(air, 0.7f);
    EXPECT_EQ(Run("(XPhBodySetEAirRegistance b 0.25) (XPhBodyGetEAirRegistance b)"), "t\n0.250000\n");
}

TEST_F(BodyStateTest, CollisionPairsGroupsAndMainCharacter)
{
    QE_XPhBody* other = QE_MakeEmptyXPhBody();
    // Switching the pair off puts the other body in this body's NoCollisionList. Remove returning
    // true proves the entry is there, and re-adding it lets the next call show that switching on
    // removes it.
    ASSERT_EQ(QE_XPhBodyEnableCollisionPair(body, other, 0), 1);
    EXPECT_TRUE(Body(body)->NoCollisionList.Remove(Body(other)));
    Body(body)->NoCollisionList.Add(Body(other));
    ASSERT_EQ(QE_XPhBodyEnableCollisionPair(body, other, 1), 1);
    EXPECT_TRUE(Body(body)->NoCollisionList.IsEmpty());
    // After switching on, both bodies' lists are empty.
    EXPECT_TRUE(Body(other)->NoCollisionList.IsEmpty());
    // A null second body is refused with 0.
    EXPECT_EQ(QE_XPhBodyEnableCollisionPair(body, nullptr, 0), 0);
    // In the script, nil switches the pair off and t switches it on; both calls answer t.
    EXPECT_EQ(Run("(def e (MakeEmptyXPhBody)) (XPhBodyEnableCollisionPair b e nil)"), "e\nt\n");
    EXPECT_EQ(Run("(XPhBodyEnableCollisionPair b e t)"), "t\n");
    EXPECT_EQ(Run("(XPhBodySetEachChildNoCollision b) (XPhBodySetSameCGroupEachChild b)"), "t\nt\n");
    EXPECT_EQ(QE_XPhBodySetSameCGroupEachChild(body), 1);

    // The main character goes where a scene publishes its slot; without a slot nothing is stored.
    EXPECT_EQ(Run("(XPhBodySetMainChara b)"), "t\n");
    TZevGameChara* main = nullptr;
    // Publishes a slot that points at a local variable; it is cleared again before the test ends,
    // so later code never writes through it.
    MainCharaSlot = &main;
    EXPECT_EQ(Run("(XPhBodySetMainChara b)"), "t\n");
    MainCharaSlot = nullptr;
    // With the slot published, the builtin stored a character there.
    EXPECT_NE(main, nullptr);
}

// A pair switched off passes through each other in the world step; switched on again, the box rests.
TEST_F(BodyStateTest, ASwitchedOffPairDoesNotCollide)
{
    // Each pass starts a fresh world, so the first pass cannot leave bodies or contacts in the
    // second.
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "pair enabled" : "pair switched off");
        ASSERT_EQ(QE_PhOnlyInit(), 1);
        QE_XPhBody* floor = QE_LoadXPhBody("road.x");
        QE_XPhBody* box = QE_LoadXPhBody("lbox.x");
        ASSERT_NE(floor, nullptr);
        ASSERT_NE(box, nullptr);
        // Mode 0 for the road. The box starts 2 units up and, over the steps below, either comes
        // to rest on the road or falls past it.
        ASSERT_EQ(QE_SetXPhBodyPhysicsMode(floor, 0), 1);
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1};
        ASSERT_EQ(QE_SetXPhBodyMat(box, m), 1);
        ASSERT_EQ(QE_XPhBodyEnableCollisionPair(box, floor, enabled ? 1 : 0), 1);
        // 150 steps are enough for the box either to settle or to drop below y = -5.
        for (int i = 0; i < 150; ++i)
            ASSERT_EQ(QE_PhOnlyStep(), 1);
        ASSERT_EQ(QE_GetXPhBodyMat(box, m), 1);
        if (enabled)
            EXPECT_GT(m[13], 0.5f); // resting on the road's top at y = 0 (box half-size 1)
        else
            EXPECT_LT(m[13], -5.0f);
    }
}

TEST_F(BodyStateTest, KeyCodesOutsideTheTableAreNeverDown)
{
    std::uint8_t keys[256] = {};
    // Only keys 0, 65 and 255 are down, at both ends and in the middle of the 256-entry table.
    keys[0] = keys[65] = keys[255] = 1;
    struct Case {
        int key;
        int withoutTable;
        int withTable;
    } cases[] = {{0, 0, 1}, {65, 0, 1}, {66, 0, 0}, {255, 0, 1}, {256, 0, 0}, {-1, 0, 0}, {1000, 0, 0},
                 {INT_MIN, 0, 0}, {INT_MAX, 0, 0}};
    for (const Case& c : cases) {
        // With no table every key reads 0, and the builtin prints nil.
        KeyStateTable = nullptr;
        EXPECT_EQ(QE_XPhBodyGetKeyState(c.key), c.withoutTable) << c.key;
        EXPECT_EQ(Run("(XPhBodyGetKeyState b " + std::to_string(c.key) + ")"), "nil\n") << c.key;
        KeyStateTable = keys;
        EXPECT_EQ(QE_XPhBodyGetKeyState(c.key), c.withTable) << c.key;
        EXPECT_EQ(Run("(XPhBodyGetKeyState b " + std::to_string(c.key) + ")"), c.withTable ? "t\n" : "nil\n")
            << c.key;
    }
    // Cleared so that no later test reads this local array.
    KeyStateTable = nullptr;
}

// Every body export with a null handle, a deleted body's handle and a pointer that is no body: 0 (or null), and
// nothing happens.
TEST_F(BodyStateTest, BadHandlesGiveZero)
{
    // A handle whose body has already been deleted.
    QE_XPhBody* deleted = QE_MakeEmptyXPhBody();
    ASSERT_EQ(QE_DeleteXPhBody(deleted), 1);
    // Zeroed memory passed in as a handle that was never a body.
    int notABody[64] = {};
    float f[16] = {}, g[4] = {}, h[4] = {}, p = 0;
    int i = 0;
    // Each entry wraps one export and returns long, so the exports that return a pointer are
    // checked against 0 in the same way.
    const std::vector<std::pair<const char*, std::function<long(QE_XPhBody*)>>> calls = {
        {"DeleteXPhBody", [](QE_XPhBody* b) { return QE_DeleteXPhBody(b); }},
        {"LoadXPhBodyVisual", [](QE_XPhBody* b) { return QE_LoadXPhBodyVisual(b, "lbox.x"); }},
        {"CollisionBoxApprox", [](QE_XPhBody* b) { return QE_XPhBodyCollisionBoxApprox(b); }},
        {"SaveToFile", [](QE_XPhBody* b) { return QE_XPhBodySaveToFile(b, "bad.body"); }},
        {"SetPhysicsMode", [](QE_XPhBody* b) { return QE_SetXPhBodyPhysicsMode(b, 0); }},
        {"GetPhysicsMode", [&](QE_XPhBody* b) { return QE_GetXPhBodyPhysicsMode(b, &i); }},
        {"SetMat", [&](QE_XPhBody* b) { return QE_SetXPhBodyMat(b, f); }},
        {"GetMat", [&](QE_XPhBody* b) { return QE_GetXPhBodyMat(b, f); }},
        {"GetGMat", [&](QE_XPhBody* b) { return QE_GetXPhBodyGMat(b, f); }},
        {"SetVisualMaterial", [&](QE_XPhBody* b) { return QE_XPhBodySetVisualMaterial(b, f, g, h, 1); }},
        {"GetVisualMaterial", [&](QE_XPhBody* b) { return QE_XPhBodyGetVisualMaterial(b, f, g, h, &p); }},
        {"AddForce", [&](QE_XPhBody* b) { return QE_XPhBodyAddForce(b, f, g); }},
        {"AddLinearForce", [&](QE_XPhBody* b) { return QE_XPhBodyAddLinearForce(b, f); }},
        {"AddAngularForce", [&](QE_XPhBody* b) { return QE_XPhBodyAddAngularForce(b, f); }},
        {"GetVelocity", [&](QE_XPhBody* b) { return QE_XPhBodyGetVelocity(b, f); }},
        {"SetVelocity", [&](QE_XPhBody* b) { return QE_XPhBodySetVelocity(b, f); }},
        {"GetAVelocity", [&](QE_XPhBody* b) { return QE_XPhBodyGetAVelocity(b, f); }},
        {"SetAVelocity", [&](QE_XPhBody* b) { return QE_XPhBodySetAVelocity(b, f); }},
        {"SetSameCGroupEachChild", [](QE_XPhBody* b) { return QE_XPhBodySetSameCGroupEachChild(b); }},
        {"SetMass", [](QE_XPhBody* b) { return QE_XPhBodySetMass(b, 1); }},
        {"GetMass", [&](QE_XPhBody* b) { return QE_XPhBodyGetMass(b, &p); }},
        {"SetInertiaTensor", [](QE_XPhBody* b) { return QE_XPhBodySetInertiaTensor(b, 1, 0, 0, 0, 1, 0, 0, 0, 1); }},
        {"GetInertiaTensor",
         [&](QE_XPhBody* b) {
             return QE_XPhBodyGetInertiaTensor(b, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8]);
         }},
        {"GetInertiaTensorFromAABB",
         [&](QE_XPhBody* b) {
             return QE_XPhBodyGetInertiaTensorFromAABB(b, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7],
                                                       &f[8]);
         }},
        {"GetAABB", [&](QE_XPhBody* b) { return QE_XPhBodyGetAABB(b, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]); }},
        {"SetEAirRegistance1", [](QE_XPhBody* b) { return QE_XPhBodySetEAirRegistance1(b, 1); }},
        {"SetEAirRegistance2", [](QE_XPhBody* b) { return QE_XPhBodySetEAirRegistance2(b, 1); }},
        {"GetEAirRegistance1", [&](QE_XPhBody* b) { return QE_XPhBodyGetEAirRegistance1(b, &p); }},
        {"GetEAirRegistance2", [&](QE_XPhBody* b) { return QE_XPhBodyGetEAirRegistance2(b, &p); }},
        {"EnableCollisionPair", [this](QE_XPhBody* b) { return QE_XPhBodyEnableCollisionPair(b, body, 0); }},
        {"SetCFunction",
         [](QE_XPhBody* b) {
             QE_CFunctionDesc d = {"x", nullptr, nullptr, nullptr, nullptr};
             // A descriptor named "x" with its other fields null; the pointer result is cast to
             // long to compare with 0.
             return reinterpret_cast<long>(QE_XPhBodySetCFunction(b, &d));
         }},
        {"GetCFunction",
         [](QE_XPhBody* b) {
             QE_CFunctionDesc d = {};
             return reinterpret_cast<long>(QE_XPhBodyGetCFunction(b, 1, &d));
         }},
    };
    // Each bad handle goes through every call; the first call, DeleteXPhBody, is a second delete
    // for the deleted handle.
    for (QE_XPhBody* bad : {static_cast<QE_XPhBody*>(nullptr), deleted, reinterpret_cast<QE_XPhBody*>(notABody)}) {
        for (const auto& [name, call] : calls)
            EXPECT_EQ(call(bad), 0) << name;
    }
    // Null out pointers on a good body.
    EXPECT_EQ(QE_GetXPhBodyMat(body, nullptr), 0);
    EXPECT_EQ(QE_XPhBodyGetMass(body, nullptr), 0);
    EXPECT_EQ(QE_XPhBodyGetVelocity(body, nullptr), 0);
    EXPECT_EQ(QE_XPhBodySetVisualMaterial(body, nullptr, g, h, 1), 0);
    EXPECT_EQ(QE_GetXPhBodyPhysicsMode(body, nullptr), 0);
}

// Every body builtin with a wrapper of another class, and with a body deleted: nil.
TEST_F(BodyStateTest, BuiltinsRefuseOtherWrappersAndDeletedBodies)
{
    // Each form holds exactly one @, which the loops replace with the symbol under test.
    const char* forms[] = {
        "(SetXPhBodyPhysicsMode @ 0)", "(SetXPhBodyMat @ '((1 0 0) (0 1 0) (0 0 1) (0 0 0)))",
        "(MoveToXPhBodyMat @ '((1 0 0) (0 1 0) (0 0 1) (0 0 0)))", "(GetXPhBodyMat @)", "(GetXPhBodyGMat @)",
        "(XPhBodySetVisualMaterial @ '((1 0 0 1) (0 1 0 1) (0 0 1 1) 5))", "(XPhBodyGetVisualMaterial @)",
        "(XPhBodyAddForce @ '(0 0 1) '(0 0 0))", "(XPhBodyAddLinearForce @ '(0 0 1))",
        "(XPhBodyAddAngularForce @ '(0 0 1))", "(XPhBodyGetVelocity @)", "(XPhBodySetVelocity @ '(0 0 1))",
        "(XPhBodyGetAVelocity @)", "(XPhBodySetAVelocity @ '(0 0 1))", "(XPhBodySetEachChildNoCollision @)",
        "(XPhBodySetSameCGroupEachChild @)", "(XPhBodySetMainChara @)", "(XPhBodyGetKeyState @ 1)",
        "(XPhBodySetMass @ 1)", "(XPhBodyGetMass @)", "(XPhBodySetInertiaTensor @ '((1 0 0) (0 1 0) (0 0 1)))",
        "(XPhBodyGetInertiaTensor @)", "(XPhBodyGetInertiaTensorFromAABB @)", "(XPhBodyGetAABB @)",
        "(XPhBodySetEAirRegistance @ 1)", "(XPhBodyGetEAirRegistance @)", "(XPhBodyEnableCollisionPair @ b nil)",
        "(XPhBodyEnableCollisionPair b @ nil)", "(LoadXPhBodyVisual @ \"lbox.x\")", "(XPhBodyCollisionBoxApprox @)",
        "(XPhBodySetFunction @ 'f)", "(XPhBodyGetFunction @)", "(XPhBodySetData @ 1)", "(XPhBodyGetData @)",
        "(XPhBodyGetFuncResult @)",
    };
    // frame is bound to a wrapper of another class (TZevFrame); gone is bound to a body that is
    // deleted at once.
    Run("(def frame (CreateZevLispObj \"TZevFrame\")) (def gone (MakeEmptyXPhBody)) (DeleteXPhBody gone)");
    for (const char* bad : {"frame", "gone"}) {
        for (const char* form : forms) {
            std::string text = form;
            // Only the first @ is replaced, which covers every form since each has exactly one.
            text.replace(text.find('@'), 1, bad);
            EXPECT_EQ(Run(text), "nil\n") << text;
        }
    }
    // Without a world every one of them answers nil too.
    QE_PhOnlyFinal();
    for (const char* form : forms) {
        std::string text = form;
        text.replace(text.find('@'), 1, "b");
        EXPECT_EQ(Run(text), "nil\n") << text;
    }
}

} // namespace
