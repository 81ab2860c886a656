// Rigid body: a 4x4 matrix (rows 0-2 the body axes in world coordinates, row 3 the centre of mass), an inertia
// tensor in body coordinates and angular velocity, integrated by semi-implicit Euler within a turn limit of pi/8
// and a movement limit of 16 units per step.
#pragma once

#include "ZevMatrix.h"
#include "ZevPhscs2Obj.h"

#include <cstdint>

// Final, and its force accumulators in line: the satisfy pass adds four forces for every correction, and a call
// through the object's class costs more than the sums.
class TZevPhscs2RigidBody final : public TZevPhscs2Obj {
public:
    TZevPhscs2RigidBody();
    ~TZevPhscs2RigidBody() override;

    void AddForceAt(const TZevVector& force, const TZevVector& point, float dt) override;
    void AddStepForceAt(const TZevVector& force, const TZevVector& point, float) override
    {
        AddAt(StepForce, StepTorque, force, point);
    }
    void AddDelayedForceAt(const TZevVector& force, const TZevVector& point, float) override
    {
        AddAt(DelayedForce0, DelayedTorque0, force, point);
    }
    void AddStepPushAt(const TZevVector& force, const TZevVector& point, float) override
    {
        AddAt(StepPush, StepTwist, force, point);
    }
    void RestoreStepForce() override;
    // Also logs the saved step force as "(x, y, z)".
    void SaveStepForce() override;
    void EndStep() override;
    void Integrate(float dt) override;
    void LocalToWorld(const TZevVector& in, TZevVector& out) override;
    void WorldToLocal(const TZevVector& in, TZevVector& out) override;
    void LocalToWorldDir(const TZevVector& in, TZevVector& out) override;
    void WorldToLocalDir(const TZevVector& in, TZevVector& out) override;
    void PredictPoint(const TZevVector& force, const TZevVector& point, TZevVector& out, float dt) override;
    // 1/m + (r x u) . I^-1 (r x u), with the lever r from the current centre and the inverse world inertia that
    // the step integrates with, as a force added at the point acts.
    float InverseMassAt(const TZevVector& point, const TZevVector& u) const override;
    // The inverse world inertia that the step integrates with (that of the start-of-step rotation).
    void InverseInertia(TZevMatrix3& out) const;

    // Mass m and the inertia of a solid sphere of radius r (0.4 m r r on the diagonal). A mass or radius that is
    // not a positive finite number is refused: false, logged, nothing changed.
    bool SetMassSphere(float m, float r);
    // Refuses a mass that is not a positive finite number, and an inertia tensor that cannot be inverted.
    bool SetMass(float mass);
    bool SetInertia(const TZevMatrix3& inertia);
    // Both the current and the start-of-step matrix.
    void SetMatrix(const TZevMatrix& m);
    void SetMatrix(const float* elements) { SetMatrix(TZevMatrix(elements)); }

    TZevVector GetPosition() const { return TZevVector(Matrix.m[12], Matrix.m[13], Matrix.m[14]); }

    TZevMatrix PrevMatrix;
    TZevMatrix Matrix;
    TZevVector Velocity;
    TZevVector AngularVelocity;
    TZevVector Force;
    TZevVector Torque;
    TZevVector PrevVelocity;
    TZevVector PrevAngularVelocity;
    TZevVector StepForce;
    TZevVector StepTorque;
    TZevVector SavedStepForce;
    TZevVector SavedStepTorque;
    TZevVector DelayedForce0; // AddDelayedForceAt adds here
    TZevVector DelayedTorque0;
    TZevVector DelayedForce1;
    TZevVector DelayedTorque1;
    TZevVector DelayedForce2; // the integrator reads this stage
    TZevVector DelayedTorque2;
    // What the contacts give the part over the step, as the contact solve found it: a force, and a push out of what
    // the part overlaps (which moves it as a force of that size would, and leaves its velocity).
    TZevVector ContactForce;
    TZevVector ContactTorque;
    TZevVector ContactPush;
    TZevVector ContactTwist;
    // Corrections of the step that move the body as a step force of that size would, and leave its velocity as it
    // is: pushed out of what it went too deep into, it leaves no faster than it came.
    TZevVector StepPush;
    TZevVector StepTwist;
    TZevMatrix3 Inertia; // body coordinates, row by row
    float Mass = 1.0f;
    // A brake that every Integrate applies to the spin and the motion it ends with, as a torque -SpinBrake w and a
    // force -MotionBrake v (w and v the spin and the velocity that the other forces give): the owner's air
    // resistance, where added as a torque and a force of the step it would take all or most of them. 0 (none) by
    // default; the owner sets them once a step.
    float SpinBrake = 0.0f;
    float MotionBrake = 0.0f;

private:
    // sum += force, torque += (point - centre) x force, component by component in the vector steps' order.
    void AddAt(TZevVector& sum, TZevVector& torque, const TZevVector& force, const TZevVector& point) const
    {
        sum = TZevVector(sum.x + force.x, sum.y + force.y, sum.z + force.z);
        const float rx = point.x - Matrix.m[12];
        const float ry = point.y - Matrix.m[13];
        const float rz = point.z - Matrix.m[14];
        torque = TZevVector(torque.x + (ry * force.z - rz * force.y), torque.y + (rz * force.x - rx * force.z),
                            torque.z + (rx * force.y - ry * force.x));
    }
    // What Integrate and PredictPoint derive from the start-of-step rotation, the inertia and the start-of-step
    // angular velocity, which stay the same through every trial move of a step's satisfy passes: the inverse world
    // inertia and the gyroscopic term, kept with a bitwise copy of the inputs they came from (the fields are
    // public, so a change is found by comparing, not by being told).
    struct TStartTerms {
        std::uint32_t rotation[11] = {}; // PrevMatrix elements 0 to 10
        std::uint32_t inertia[9] = {};
        std::uint32_t spin[3] = {};      // PrevAngularVelocity
        bool valid = false;
        TZevMatrix3 inverse;
        TZevVector gyro;
    };
    TStartTerms StartCache;
    // The start terms for the current inputs, computed again only when one of them changed (Integrate).
    const TStartTerms& StartTerms();
    // Do the kept terms stand for the current inputs? Only read: PredictPoint, which may run for one body on
    // several threads at once, uses them when they do and computes its own otherwise.
    bool StartTermsHold() const;
};

// The largest turn of one step (pi/8) and the largest move of one step.
inline constexpr float ZevMaxTurnPerStep = 0.3926991f;
inline constexpr float ZevMaxMovePerStep = 16.0f;

// Inverse of the world inertia transpose(R) Inertia R for the rotation rows R of `matrix`. False, with a zero
// inverse (no angular response), when the tensor cannot be inverted.
bool ZevInverseWorldInertia(const TZevMatrix& matrix, const TZevMatrix3& inertia, TZevMatrix3& inverse);

// The smallest principal moment of an inertia tensor (of its symmetric part): the body turns most readily about
// that axis. Exact for a diagonal tensor.
float ZevSmallestMoment(const TZevMatrix3& inertia);

// Re-orthonormalises the rotation rows: row 2 keeps its direction, row 1 only gives the plane. When row 2 or the
// cross product of rows 1 and 2 vanishes (squared length at most 1e-9, or not a number) the rotation becomes the
// identity, the translation is kept, and the result is false.
bool ZevOrthonormalize(TZevMatrix& m);
