#include "ZevCarChara.h"

#include "ZevPhscs2RigidBody.h"
#include "ZevVirtualKeys.h"

namespace {

float Clamp(float t, float limit)
{
    return t < -limit ? -limit : (t > limit ? limit : t);
}

} // namespace

float TZevCarChara::SteerShare(float rate) const
{
    // The turn about the chassis's up axis, positive to the right (the heading from z towards x).
    const TZevMatrix m = GetMatrix();
    const TZevVector up(m.m[4], m.m[5], m.m[6]);
    const float turn = RigidPart != nullptr ? ZevVecDot(up, RigidPart->AngularVelocity) : 0.0f;
    const float share = (rate - turn) / rate;
    return share < 0.0f ? 0.0f : (share > 1.0f ? 1.0f : share);
}

float TZevCarChara::ForwardShare(float drive) const
{
    const TZevMatrix m = GetMatrix();
    const TZevVector ahead(m.m[8], m.m[9], m.m[10]);
    const float speed = RigidPart != nullptr ? ZevVecDot(ahead, RigidPart->Velocity) : 0.0f;
    const float share = (drive < 0.0f ? -speed : speed) / CurveSpeed;
    return share < 0.0f ? 0.0f : (share > 1.0f ? 1.0f : share);
}

void TZevCarChara::KeyControl(const unsigned char* keys)
{
    if (keys == nullptr)
        return;
    KeyLeft = keys[ZevKeyLeft];
    KeyUp = keys[ZevKeyUp];
    KeyRight = keys[ZevKeyRight];
    KeyDown = keys[ZevKeyDown];
    KeyBrake = keys[ZevKeyB];
}

void TZevCarChara::ApplyExternalForces(float dt)
{
    TZevJoint* wheels[2][2];
    bool complete = true;
    for (int p = 0; p < 2; ++p) {
        for (int k = 0; k < 2; ++k) {
            wheels[p][k] = WheelJoint(p, k);
            if (wheels[p][k] != nullptr)
                wheels[p][k]->Torque = 0.0f;
            else
                complete = false;
        }
    }
    if (complete) {
        // -1 for Left, 1 for Right, 0 for neither or both.
        const int turn = (KeyRight != 0 ? 1 : 0) - (KeyLeft != 0 ? 1 : 0);
        for (auto& pair : wheels) {
            for (TZevJoint* joint : pair) {
                if (KeyUp != 0)
                    joint->Torque = DriveTorque;
                if (KeyDown != 0)
                    joint->Torque = -DriveTorque;
            }
            if (turn != 0) {
                // Left takes from the first wheel of each pair and gives to the second, Right the other way, by a
                // share of the steering torque that falls as the turn comes near its rate: at full torque the car
                // turned ever faster while the key was held, and on by its speed once let go. With Up or Down, a
                // wheel is turned against the drive only as the car gets going: from rest it spun the car on the
                // spot as often as it curved it.
                const float steer = SteerTorque * SteerShare(static_cast<float>(turn) * TurnRate) *
                                    static_cast<float>(turn);
                const float drive = pair[0]->Torque;
                const float floor = -drive * CurveBack * ForwardShare(drive);
                for (int k = 0; k < 2; ++k) {
                    float t = Clamp(drive + (k == 0 ? steer : -steer), DriveTorque);
                    if ((drive > 0.0f && t < floor) || (drive < 0.0f && t > floor))
                        t = floor;
                    pair[k]->Torque = t;
                }
            }
            for (TZevJoint* joint : pair) {
                joint->DynamicFrictionCoeff = 0.7f;
                if (KeyBrake != 0) {
                    // B stops the car and holds it, whatever else is held: the drive pushed it through the brake.
                    joint->Torque = 0.0f;
                    joint->Brake = 500.0f;
                    joint->StaticFrictionCoeff = 0.7f;
                } else {
                    joint->Brake = 0.0f;
                    joint->StaticFrictionCoeff = 0.0f;
                }
            }
        }
    }
    TZevGameChara::ApplyExternalForces(dt);
}

TZevCollisionMeshObj* CreateCarChara(TZevFrame* holder, TZevPolygonMesh* source, void* argument)
{
    return ZevSetUpGameChara(new TZevCarChara, holder, source, argument);
}
