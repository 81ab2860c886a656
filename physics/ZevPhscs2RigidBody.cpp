/*
 * Advances one rigid body by semi-implicit Euler: forces, torques, pushes and twists accumulate
 * between steps, and Integrate turns them into new velocities and a new pose. Integrate starts
 * from PrevMatrix, PrevVelocity and PrevAngularVelocity, so a step's satisfy passes may integrate
 * again and again from the same start. EndStep then makes the result the next start and shifts the
 * delayed force stages. The inverse world inertia and the gyroscopic term of the start state are
 * cached in StartCache and reused until one of their inputs changes bitwise. The free helpers
 * invert and rotate inertia tensors and re-orthonormalise the rotation rows.
 */
#include "ZevPhscs2RigidBody.h"

#include "ZevVecInline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Matrices are row-major with four floats a row, so row r is elements 4r to 4r+2, and row 3 (12,
// 13, 14) is the centre, as GetPosition reads it.
inline TZevVector Row(const TZevMatrix& m, int r)
{
    return TZevVector(m[4 * r], m[4 * r + 1], m[4 * r + 2]);
}

inline void SetRow(TZevMatrix& m, int r, const TZevVector& v)
{
    m[4 * r] = v.x;
    m[4 * r + 1] = v.y;
    m[4 * r + 2] = v.z;
}

inline bool IsZeroVector(const TZevVector& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

inline TZevVector Position(const TZevMatrix& m)
{
    return Row(m, 3);
}

inline void SetRotationIdentity(TZevMatrix& m)
{
    SetRow(m, 0, TZevVector(1, 0, 0));
    SetRow(m, 1, TZevVector(0, 1, 0));
    SetRow(m, 2, TZevVector(0, 0, 1));
}

// General 3x3 inverse by cofactors divided by the determinant; false for a singular matrix.
bool Inverse3(const TZevMatrix3& m, TZevMatrix3& inverse)
{
    const float a = m[0], b = m[1], c = m[2];
    const float d = m[3], e = m[4], f = m[5];
    const float g = m[6], h = m[7], i = m[8];
    // Determinant by expansion along the first row; an exact zero, an infinity or a NaN all make
    // the tensor count as singular.
    const float det = a * (e * i - h * f) - b * (d * i - g * f) + c * (h * d - g * e);
    if (!(det != 0.0f) || !std::isfinite(det))
        return false;
    TZevMatrix3 r((e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det, (f * g - d * i) / det,
                  (a * i - c * g) / det, (c * d - a * f) / det, (d * h - e * g) / det, (b * g - a * h) / det,
                  (a * e - b * d) / det);
    // A finite determinant that is very small can still overflow the cofactor quotients, so every
    // element is checked before the result is stored.
    for (float v : r.m) {
        if (!std::isfinite(v))
            return false;
    }
    // The output is written only on success, so a caller's matrix stays unchanged when false is
    // returned.
    inverse = r;
    return true;
}

// transpose(R) Inertia R with R[k][j] = matrix[4k + j], multiplied left to right.
void WorldInertia(const TZevMatrix& matrix, const TZevMatrix3& inertia, TZevMatrix3& world)
{
    TZevMatrix3 a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[3 * i + j] = matrix[i] * inertia[j] + matrix[4 + i] * inertia[3 + j] + matrix[8 + i] * inertia[6 + j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            world[3 * i + j] = a[3 * i] * matrix[j] + a[3 * i + 1] * matrix[4 + j] + a[3 * i + 2] * matrix[8 + j];
}

bool ValidMass(float mass)
{
    return mass > 0.0f && std::isfinite(mass);
}

} // namespace

bool ZevInverseWorldInertia(const TZevMatrix& matrix, const TZevMatrix3& inertia, TZevMatrix3& inverse)
{
    TZevMatrix3 world;
    WorldInertia(matrix, inertia, world);
    if (Inverse3(world, inverse))
        return true;
    // A zero inverse gives Apply a zero result, so torques then change no spin rather than
    // spreading infinities.
    inverse = TZevMatrix3(0, 0, 0, 0, 0, 0, 0, 0, 0);
    return false;
}

float ZevSmallestMoment(const TZevMatrix3& inertia)
{
    const double a = inertia[0], b = inertia[4], c = inertia[8];
    // Only the symmetric part is used: each off-diagonal pair is averaged, e.g. 0.2 and 0.4 give
    // 0.3.
    const double xy = 0.5 * (static_cast<double>(inertia[1]) + inertia[3]);
    const double xz = 0.5 * (static_cast<double>(inertia[2]) + inertia[6]);
    const double yz = 0.5 * (static_cast<double>(inertia[5]) + inertia[7]);
    const double off = xy * xy + xz * xz + yz * yz;
    // A diagonal tensor needs no solve: its moments are the diagonal itself.
    if (off == 0.0)
        return static_cast<float>(std::min({a, b, c}));
    // The roots of the characteristic polynomial in their trigonometric form.
    const double q = (a + b + c) / 3.0;
    // p is the spread of the eigenvalues around their mean q; it is positive here, since off is
    // nonzero, so the divisions below are defined.
    const double p = std::sqrt(((a - q) * (a - q) + (b - q) * (b - q) + (c - q) * (c - q) + 2.0 * off) / 6.0);
    const double ba = (a - q) / p, bb = (b - q) / p, bc = (c - q) / p;
    const double bxy = xy / p, bxz = xz / p, byz = yz / p;
    const double det = ba * (bb * bc - byz * byz) - bxy * (bxy * bc - byz * bxz) + bxz * (bxy * byz - bb * bxz);
    // Rounding can carry det/2 just outside [-1, 1], where acos would give NaN.
    const double r = std::clamp(det / 2.0, -1.0, 1.0);
    const double third = std::acos(r) / 3.0;
    // Adding 2pi/3 to the angle picks the smallest of the three roots. For diagonal 2, 2, 5 with
    // xy 1: q = 3, p = sqrt(4/3), and the result is 1, the smallest of 1, 3 and 5.
    return static_cast<float>(q + 2.0 * p * std::cos(third + 2.0943951023931957));
}

bool ZevOrthonormalize(TZevMatrix& m)
{
    TZevVector r1 = Row(m, 1);
    TZevVector r2 = Row(m, 2);
    const float q = Dot(r2, r2);
    // A NaN fails the comparison too, so a row of NaNs also ends in the identity.
    if (!(std::fabs(q) > 1e-9f)) {
        SetRotationIdentity(m);
        return false;
    }
    const float length2 = std::sqrt(q);
    r2 = TZevVector(r2.x / length2, r2.y / length2, r2.z / length2);
    // Row 0 is rebuilt from the cross product of rows 1 and 2, so it is orthogonal to both; its
    // length vanishes when row 1 is parallel to row 2.
    const TZevVector u = Cross(r1, r2);
    const float uu = Dot(u, u);
    if (!(uu > 1e-9f)) {
        SetRotationIdentity(m);
        return false;
    }
    const float lengthU = std::sqrt(uu);
    const TZevVector r0(u.x / lengthU, u.y / lengthU, u.z / lengthU);
    // r2 and r0 are orthonormal, so their cross product is already of unit length and needs no
    // normalising; the rows r0, r1, r2 stay right-handed.
    r1 = Cross(r2, r0);
    SetRow(m, 0, r0);
    SetRow(m, 1, r1);
    SetRow(m, 2, r2);
    return true;
}

TZevPhscs2RigidBody::TZevPhscs2RigidBody()
{
    ClassInfo = ZevPhscs2RigidBodyClassInfo();
    Integrable = 1;
}

TZevPhscs2RigidBody::~TZevPhscs2RigidBody()
{
    ReleaseLinks();
}

void TZevPhscs2RigidBody::AddForceAt(const TZevVector& force, const TZevVector& point, float)
{
    Force = Plus(Force, force);
    // The lever is taken from the current centre, not the start-of-step one.
    Torque = Plus(Torque, Cross(Minus(point, Position(Matrix)), force));
}

void TZevPhscs2RigidBody::RestoreStepForce()
{
    StepForce = SavedStepForce;
    StepTorque = SavedStepTorque;
}

void TZevPhscs2RigidBody::SaveStepForce()
{
    SavedStepForce = StepForce;
    SavedStepTorque = StepTorque;
    const TZevString line = TZevString("(") + TZevString(SavedStepForce.x) + ", " + TZevString(SavedStepForce.y) +
                            ", " + TZevString(SavedStepForce.z) + ")\n";
    ZevDebugLog(line.CStr());
}

void TZevPhscs2RigidBody::EndStep()
{
    // The pose and velocities just integrated become the start of the next step.
    PrevMatrix = Matrix;
    PrevAngularVelocity = AngularVelocity;
    PrevVelocity = Velocity;
    Force = TZevVector();
    Torque = TZevVector();
    StepForce = TZevVector();
    StepTorque = TZevVector();
    StepPush = TZevVector();
    StepTwist = TZevVector();
    // The delayed forces move one stage per step: a force added to stage 0 in step n is read from
    // stage 2 by Integrate in step n+2.
    DelayedForce2 = DelayedForce1;
    DelayedTorque2 = DelayedTorque1;
    DelayedForce1 = DelayedForce0;
    DelayedTorque1 = DelayedTorque0;
    DelayedForce0 = TZevVector();
    DelayedTorque0 = TZevVector();
}

void TZevPhscs2RigidBody::Integrate(float dt)
{
    if (Fixed != 0)
        return;

    // Angular motion, with the gyroscopic term of the start-of-step angular momentum. A tensor that cannot be
    // inverted gives no angular response instead of a division by zero.
    const TStartTerms& start = StartTerms();
    const TZevMatrix3& inverse = start.inverse;
    const TZevVector gyro = start.gyro;
    // Contact and delayed torques join the accumulated ones.
    const TZevVector torque = Plus(Plus(Plus(StepTorque, Torque), ContactTorque), DelayedTorque2);
    const TZevVector impulse(torque.x * dt - gyro.x * dt, torque.y * dt - gyro.y * dt, torque.z * dt - gyro.z * dt);
    // w = w_prev + I^-1 (torque - w x Iw) dt, with the inverse and the gyroscopic term from the
    // start-of-step state.
    AngularVelocity = Plus(PrevAngularVelocity, Apply(inverse, impulse));
    if (SpinBrake != 0.0f)
        AngularVelocity = Plus(AngularVelocity, Apply(inverse, Times(AngularVelocity, -SpinBrake * dt)));

    const float turn = AngularVelocity.Length() * dt;
    // The clamp scales the spin down to a turn of pi/8 per step: with |w| = 10 and dt = 0.1 the
    // turn is 1, so w is scaled to length 3.927.
    if (turn > ZevMaxTurnPerStep)
        AngularVelocity = Times(AngularVelocity, ZevMaxTurnPerStep / turn);
    // The step's turn: the spin, and what the pushes turn it by.
    TZevVector spin = AngularVelocity;
    const TZevVector twist = Plus(StepTwist, ContactTwist);
    // The twist turns the body this step but never enters AngularVelocity, so a correction leaves
    // no lasting spin.
    if (!IsZeroVector(twist)) {
        spin = Plus(spin, Apply(inverse, Times(twist, dt)));
        const float turned = spin.Length() * dt;
        if (turned > ZevMaxTurnPerStep)
            spin = Times(spin, ZevMaxTurnPerStep / turned);
    }

    // transpose(Rnew) = transpose(R) + W transpose(R): every axis row r becomes r + W r.
    const TZevVector w = Times(spin, dt);
    // W is the cross-product matrix of w, so W r equals w x r; this first-order turn lengthens the
    // rows slightly, which the orthonormalisation below removes.
    const float W[9] = {0.0f, -w.z, w.y, w.z, 0.0f, -w.x, -w.y, w.x, 0.0f};
    for (int r = 0; r < 3; ++r) {
        const TZevVector axis = Row(PrevMatrix, r);
        const TZevVector turned(axis.x + (W[0] * axis.x + W[1] * axis.y + W[2] * axis.z),
                                axis.y + (W[3] * axis.x + W[4] * axis.y + W[5] * axis.z),
                                axis.z + (W[6] * axis.x + W[7] * axis.y + W[8] * axis.z));
        SetRow(Matrix, r, turned);
    }

    // k is the factor ZevStepOverMass gives for dt and Mass; the linear velocity changes by force
    // times k, as the angular one does by the inverse inertia.
    const float k = ZevStepOverMass(dt, Mass);
    const TZevVector force = Plus(Plus(Plus(StepForce, Force), ContactForce), DelayedForce2);
    Velocity = Plus(PrevVelocity, Times(force, k));
    if (MotionBrake != 0.0f)
        Velocity = Plus(Velocity, Times(Velocity, -MotionBrake * k));
    const float move = Velocity.Length() * dt;
    // As for the turn: with |v| = 200 and dt = 0.1 the move is 20, so v is scaled by 0.8 to 160.
    if (move > ZevMaxMovePerStep)
        Velocity = Times(Velocity, ZevMaxMovePerStep / move);
    const TZevVector push = Plus(StepPush, ContactPush);
    // The push adds to the motion of this step only; Velocity is left as the forces made it.
    const TZevVector motion = IsZeroVector(push) ? Velocity : Plus(Velocity, Times(push, k));
    // The new centre comes from the start-of-step centre, so repeated calls in one step do not add
    // up.
    SetRow(Matrix, 3, Plus(Position(PrevMatrix), Times(motion, dt)));

    if (!ZevOrthonormalize(Matrix)) {
        // The body keeps its place; only its turn and its motion are lost.
        Velocity = TZevVector();
        AngularVelocity = TZevVector();
        ZevDebugLog("TZevPhscs2RigidBody: degenerate rotation reset to the identity\n");
    }
}

void TZevPhscs2RigidBody::LocalToWorld(const TZevVector& in, TZevVector& out)
{
    const TZevVector p = in;
    // ZevVecTransform reads a copy, so out may be the same object as in.
    ZevVecTransform(out, p, Matrix);
}

void TZevPhscs2RigidBody::WorldToLocal(const TZevVector& in, TZevVector& out)
{
    const TZevVector d = Minus(in, Position(Matrix));
    // The rows are orthonormal, so the inverse rotation is the transpose: each local coordinate is
    // the offset dotted with one axis row.
    out = TZevVector(Dot(d, Row(Matrix, 0)), Dot(d, Row(Matrix, 1)), Dot(d, Row(Matrix, 2)));
}

void TZevPhscs2RigidBody::LocalToWorldDir(const TZevVector& in, TZevVector& out)
{
    const TZevVector v = in;
    ZevVecRotate(out, v, Matrix);
}

void TZevPhscs2RigidBody::WorldToLocalDir(const TZevVector& in, TZevVector& out)
{
    const TZevVector v = in;
    out = TZevVector(Dot(Row(Matrix, 0), v), Dot(Row(Matrix, 1), v), Dot(Row(Matrix, 2), v));
}

void TZevPhscs2RigidBody::PredictPoint(const TZevVector& force, const TZevVector& point, TZevVector& out, float dt)
{
    TZevMatrix3 inverse;
    // Only reads the cache: when it is stale the inverse is computed locally, and StartCache is
    // left unchanged.
    if (StartTermsHold())
        inverse = StartCache.inverse;
    else
        ZevInverseWorldInertia(PrevMatrix, Inertia, inverse);
    const TZevVector r = Minus(point, Position(PrevMatrix));
    // u is the spin change that the torque r x F gives, and u x r the resulting acceleration of
    // the point; the sum with F/m, times dt squared, is the predicted displacement.
    const TZevVector u = Apply(inverse, Cross(r, force));
    const TZevVector k = Cross(u, r);
    // An invalid mass gives no linear response, as in Integrate.
    const TZevVector linear = ValidMass(Mass) ? TZevVector(force.x / Mass, force.y / Mass, force.z / Mass)
                                              : TZevVector();
    const TZevVector sum = Plus(linear, k);
    out = TZevVector(point.x + sum.x * dt * dt, point.y + sum.y * dt * dt, point.z + sum.z * dt * dt);
}

void TZevPhscs2RigidBody::InverseInertia(TZevMatrix3& out) const
{
    if (StartTermsHold())
        out = StartCache.inverse;
    else
        ZevInverseWorldInertia(PrevMatrix, Inertia, out);
}

float TZevPhscs2RigidBody::InverseMassAt(const TZevVector& point, const TZevVector& u) const
{
    TZevMatrix3 inverse;
    if (StartTermsHold())
        inverse = StartCache.inverse;
    else
        ZevInverseWorldInertia(PrevMatrix, Inertia, inverse);
    // The effective inverse mass along u at the point: the linear part plus the angular part of
    // the lever arm r x u.
    const TZevVector arm = Cross(Minus(point, Position(Matrix)), u);
    return ZevStepOverMass(1.0f, Mass) + Dot(arm, Apply(inverse, arm));
}

bool TZevPhscs2RigidBody::SetMassSphere(float m, float r)
{
    if (!ValidMass(m) || !(r > 0.0f) || !std::isfinite(r)) {
        ZevDebugLog("TZevPhscs2RigidBody: SetMassSphere refused a mass or radius that is not positive\n");
        return false;
    }
    // E.g. m = 2 and r = 0.5 give 0.4 x 2 x 0.25 = 0.2. The check catches an overflow to infinity
    // from large finite inputs.
    const float moment = 0.4f * m * r * r;
    if (!(moment > 0.0f) || !std::isfinite(moment)) {
        ZevDebugLog("TZevPhscs2RigidBody: SetMassSphere refused an inertia out of range\n");
        return false;
    }
    Mass = m;
    Inertia = TZevMatrix3(moment, 0, 0, 0, moment, 0, 0, 0, moment);
    return true;
}

bool TZevPhscs2RigidBody::SetMass(float mass)
{
    if (!ValidMass(mass)) {
        ZevDebugLog("TZevPhscs2RigidBody: a mass that is not positive was refused\n");
        return false;
    }
    Mass = mass;
    return true;
}

bool TZevPhscs2RigidBody::SetInertia(const TZevMatrix3& inertia)
{
    TZevMatrix3 inverse;
    // The inverse only tests invertibility and is discarded; Integrate inverts the rotated tensor
    // itself.
    if (!Inverse3(inertia, inverse)) {
        ZevDebugLog("TZevPhscs2RigidBody: a singular inertia tensor was refused; the body keeps the inertia it had\n");
        return false;
    }
    Inertia = inertia;
    return true;
}

bool TZevPhscs2RigidBody::StartTermsHold() const
{
    // Compared as bits, not as floats: a NaN input still matches its own copy, while 0 and -0
    // count as a change.
    return StartCache.valid && std::memcmp(PrevMatrix.m, StartCache.rotation, sizeof StartCache.rotation) == 0 &&
           std::memcmp(Inertia.m, StartCache.inertia, sizeof StartCache.inertia) == 0 &&
           std::memcmp(&PrevAngularVelocity, StartCache.spin, sizeof StartCache.spin) == 0;
}

const TZevPhscs2RigidBody::TStartTerms& TZevPhscs2RigidBody::StartTerms()
{
    if (StartTermsHold())
        return StartCache;
    TZevMatrix3 world;
    WorldInertia(PrevMatrix, Inertia, world);
    // A singular world inertia leaves a zero inverse, the same outcome as ZevInverseWorldInertia.
    if (!Inverse3(world, StartCache.inverse))
        StartCache.inverse = TZevMatrix3(0, 0, 0, 0, 0, 0, 0, 0, 0);
    const TZevVector momentum = Apply(world, PrevAngularVelocity);
    StartCache.gyro = Cross(PrevAngularVelocity, momentum);
    std::memcpy(StartCache.rotation, PrevMatrix.m, sizeof StartCache.rotation);
    std::memcpy(StartCache.inertia, Inertia.m, sizeof StartCache.inertia);
    std::memcpy(StartCache.spin, &PrevAngularVelocity, sizeof StartCache.spin);
    // The inputs are copied after the terms are computed, so the cache never claims terms it does
    // not hold.
    StartCache.valid = true;
    return StartCache;
}

void TZevPhscs2RigidBody::SetMatrix(const TZevMatrix& m)
{
    const TZevMatrix copy = m;
    Matrix = copy;
    // Setting the start matrix too makes the next Integrate begin from m instead of turning back
    // to the old pose.
    PrevMatrix = copy;
    // Set down elsewhere, the body leaves its contacts behind.
    ContactForce = TZevVector();
    ContactTorque = TZevVector();
    ContactPush = TZevVector();
    ContactTwist = TZevVector();
}
