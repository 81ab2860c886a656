// The motor torque of a joint reaches the bodies as a couple through the outer links: force (r x r') T / (2 |r|)
// at the reference pair's points, r and r' the half spans of the reference and axis pairs. Its moment is therefore
// T times the square of the joint's size, and it acts from the step after the joint pass that computed it. A free
// axis takes no more of it than turns its bodies as fast as a step allows.
#include "ZevJoint.h"
#include "test_world_bodies.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace physics_test;

TEST(JointCouple, MomentIsTorqueTimesSizeSquared)
{
    const float h = 0.02f;
    const int steps = 10;
    for (float d : {0.25f, 0.5f, 1.0f, 2.0f}) {
        SCOPED_TRACE(d);
        TestWorld w;
        w.world->pairs.Gravity = 0.0f;
        SimBody* base = w.Box(0.2f, 0.2f, 0.2f, Translation(0, 0, 0), true);
        TZevMeshData mesh;
        MakeCube(mesh, -0.3f, -0.1f, -0.3f, 0.3f, 0.1f, 0.3f);
        mesh.ComputeNormals();
        auto* wheel = new SimBody(&mesh, Translation(0, -1, 0)); // inertia 0.1 about every axis
        wheel->damping = 0.0f;
        TZevJoint* joint =
            CreateJoint(base->part, wheel->part, TZevVector(0, -1, 0), TZevVector(0, 1, 0), TZevVector(1, 0, 0), d);
        ASSERT_NE(joint, nullptr);
        joint->LimitFlag = 1;
        joint->Torque = 1.0f;
        joint->RotationalDamper = 0.0f;
        w.world->AddBody(wheel);
        w.Run(steps, h);
        const float expected = joint->Torque * d * d / 0.1f * static_cast<float>(steps - 1) * h;
        EXPECT_NEAR(wheel->part->AngularVelocity.y, expected, 0.02f * expected);
        w.world->DeleteBody(wheel);
    }
}

// A motor on a free axis between two free bodies, far stronger than the bodies' moments: the integrator turns no
// body faster than pi/8 a step, so the wheel spins at most that fast, and the base turns back by no more than the
// wheel took. (Without the hold the base spun up by T d^2 h every step, for as long as the motor ran: the reaction
// of the torque that the wheel's turn limit dropped.)
TEST(JointCouple, FreeAxisMotorTurnsNoBodyPastAStepsTurnAndKeepsTheirMomentum)
{
    const float h = 0.02f;
    const float fastest = ZevMaxTurnPerStep / h;
    for (float torque : {3.0f, -3.0f, 40.0f}) {
        SCOPED_TRACE(torque);
        TestWorld w;
        w.world->pairs.Gravity = 0.0f;
        SimBody* base = w.Box(0.2f, 0.2f, 0.2f, Translation(0, 0, 0), false, 4.0f); // moment 0.4 about y
        base->damping = 0.0f;
        TZevMeshData mesh;
        MakeCube(mesh, -0.3f, -0.1f, -0.3f, 0.3f, 0.1f, 0.3f);
        mesh.ComputeNormals();
        auto* wheel = new SimBody(&mesh, Translation(0, -1, 0)); // moment 0.1
        wheel->damping = 0.0f;
        TZevJoint* joint =
            CreateJoint(base->part, wheel->part, TZevVector(0, -1, 0), TZevVector(0, 1, 0), TZevVector(1, 0, 0), 1.0f);
        ASSERT_NE(joint, nullptr);
        joint->LimitFlag = 1;
        joint->Torque = torque;
        joint->RotationalDamper = 0.0f;
        w.world->AddBody(wheel);
        float fastestSeen = 0.0f;
        for (int i = 0; i < 100; ++i) {
            w.Run(1, h);
            fastestSeen = std::max(fastestSeen, std::fabs(wheel->part->AngularVelocity.y));
        }
        const float wheelSpin = wheel->part->AngularVelocity.y;
        const float baseSpin = base->part->AngularVelocity.y;
        EXPECT_LT(fastestSeen, fastest);
        EXPECT_GT(std::fabs(wheelSpin), 0.8f * fastest) << "the motor stopped driving";
        EXPECT_GT(wheelSpin * torque, 0.0f);
        EXPECT_NEAR(0.1f * wheelSpin + 0.4f * baseSpin, 0.0f, 0.02f * 0.1f * fastest) << "base " << baseSpin;
        w.world->DeleteBody(wheel);
    }
}

} // namespace
