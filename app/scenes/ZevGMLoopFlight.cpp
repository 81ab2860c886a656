// The flight demonstration: the default Setup of TZevGMLoop. An aircraft over a height-map land among boxes and a
// stack of boxes; the camera follows the aircraft (the default Step).
#include "ZevGMLoop.h"
#include "ZevDemoAircraft.h"

#include "ZevBBoxTree.h"
#include "ZevBmpLandMesh.h"
#include "ZevBodyUtil.h"
#include "ZevGameChara.h"
#include "ZevLandCTree.h"
#include "ZevPhscs2World.h"
#include "ZevPhscs2RigidBody.h"
#include "ZevPlaneChara.h"
#include "ZevSceneClock.h"
#include "ZevSceneSupport.h"
#include "ZevVecInline.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

// The leaf depths of a body's collision tree, to the debug log.
void LogTreeDepths(const TZevGameChara* body)
{
    if (body == nullptr)
        return;
    int lo = 0, hi = 0;
    ZevTreeDepthRange(body->primitiveRoot, &lo, &hi);
    ZevDebugLog(("min_depth = " + std::to_string(lo) + "\n").c_str());
    ZevDebugLog(("max_depth = " + std::to_string(hi) + "\n").c_str());
}

// Where the stack stands across the aircraft's run: its wings reach 11.25 to either side.
constexpr float StackX = 60.0f;

TZevBodySetup BoxSetup(float scale, float mass, float radius)
{
    TZevBodySetup setup;
    setup.Scale = TZevVector(scale, scale, scale);
    setup.Mass = mass;
    setup.Radius = radius;
    return setup;
}

// The height of the land's surface at (x, z) (its lowest level outside the grid), for a land placed along the
// world's axes: the grid's cells are cut into two triangles along the diagonal from (i, j) to (i + 1, j + 1).
float LandHeightAt(const TZevLandCTree* land, float x, float z)
{
    const TZevBmpLandMesh* mesh = land->landMesh;
    const TZevMatrix& p = mesh->Placement;
    if (mesh->Full == nullptr || mesh->GridWidth < 2 || mesh->GridHeight < 2 || p.m[0] == 0.0f || p.m[10] == 0.0f)
        return land->box.Min.y;
    const float u = (x - mesh->Reference.x) / p.m[0], v = (z - mesh->Reference.z) / p.m[10];
    const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
    if (i < 0 || j < 0 || i + 1 >= mesh->GridWidth || j + 1 >= mesh->GridHeight)
        return land->box.Min.y;
    const TZevVertex* grid = mesh->Full->Vertices();
    const float a = grid[j * mesh->GridWidth + i].y, a1 = grid[j * mesh->GridWidth + i + 1].y;
    const float b = grid[(j + 1) * mesh->GridWidth + i].y, b1 = grid[(j + 1) * mesh->GridWidth + i + 1].y;
    const float fu = u - static_cast<float>(i), fv = v - static_cast<float>(j);
    return fu >= fv ? a + fu * (a1 - a) + fv * (b1 - a1) : a + fv * (b - a) + fu * (b1 - b);
}

// Lifts a body that reaches into the land till it stands just clear of it. The boxes' heights were set for
// smaller boxes: those beside the run reached 0.4 into the ground, the large one 1.7, and fell through it.
void LiftClearOf(const TZevLandCTree* land, TZevGameChara* body)
{
    if (land == nullptr || body == nullptr)
        return;
    float lift = 0.0f;
    for (int v = 0; v < body->GetVertexCount(); ++v) {
        const TZevVector& p = body->currentVertices[v];
        lift = std::max(lift, LandHeightAt(land, p.x, p.z) - p.y);
    }
    if (lift > 0.0f) {
        TZevMatrix m = body->GetMatrix();
        m.m[13] += lift + 0.05f;
        body->PlaceAt(m);
    }
}

TZevVector AxisOf(const TZevMatrix& m, int row)
{
    return TZevVector(m.m[4 * row], m.m[4 * row + 1], m.m[4 * row + 2]);
}

} // namespace

void TZevDemoAircraft::AdvanceStep(float dt)
{
    if (dt > 0.0f)
        LastStep = dt;
    TZevPlaneChara::AdvanceStep(dt);
}

// The aircraft's own law turns it by its keys at a rate that grows with its speed and lets it turn on for seconds
// after a key (a spin falls by a factor e in 1.7 s): half a second of Down at speed turned it right over, and
// Left rolled it over in a quarter of a second. The hand takes the turns about the wings (pitch) and the nose
// (roll) over from the law: it adds what brings the law's torque about each to one that drives the turn towards
// a rate within about ResponseTime. While a key is held that rate is the key's, whatever the speed (none past
// MostPitch or MostBank); once it is let go, none for the pitch, so that the nose stays where the key left it,
// and for the roll the rate that levels the wings. Both rates are counted from the turn of a level banked path,
// which the yaw is drawn to as well: a banked aircraft turns.
void TZevDemoAircraft::KeyControl(const unsigned char* keys)
{
    TZevPlaneChara::KeyControl(keys);
    TZevPhscs2RigidBody* part = MainPart;
    TZevMatrix3 inverse;
    if (keys == nullptr || part == nullptr || !ZevInverseWorldInertia(part->Matrix, part->Inertia, inverse))
        return;
    const TZevVector x = AxisOf(part->Matrix, 0), y = AxisOf(part->Matrix, 1), z = AxisOf(part->Matrix, 2);
    const TZevVector w = part->AngularVelocity;
    const float s = part->Velocity.Length();
    // The moment of inertia about a unit axis.
    const auto moment = [&inverse](const TZevVector& a) {
        const float d = Dot(a, Apply(inverse, a));
        return d > 0.0f ? 1.0f / d : 0.0f;
    };
    // The bank (positive with the left wing down, the x axis up), the nose above the horizon, and the turn about
    // the vertical of a level path at that bank; none while the aircraft is on its back.
    const float bank = std::asin(std::clamp(x.y, -1.0f, 1.0f));
    const float nose = std::asin(std::clamp(z.y, -1.0f, 1.0f));
    const float turn = y.y > 0.0f ? -WorldGravity() * std::tan(std::clamp(bank, -MostBank, MostBank)) /
                                        std::max(s, SlowestTurnSpeed)
                                  : 0.0f;
    const TZevVector path(0.0f, turn, 0.0f);
    TZevVector& T = TorqueAccumulator;
    // Drives the turn about a unit axis towards a rate in place of the law's torque about it; no faster than
    // half the difference a step (a step acts on the turn it started with).
    const auto drive = [&](const TZevVector& axis, float time, float rate, float law) {
        const float gain = std::min(1.0f / time, 0.5f / LastStep) * moment(axis);
        T = Plus(T, Times(axis, gain * (rate - ZevVecDot(axis, w)) - law));
    };
    // Pitch: Down lifts the nose (a turn against x), Up lowers it.
    const bool up = keys[ZevKeyUp] != 0, down = keys[ZevKeyDown] != 0;
    // Near the most the keys give, the rate falls to what stops the turn there: at the full rate up to the limit
    // the turn ran on past it for a response time (the bank reached 66 degrees).
    const auto towards = [](float rate, float left) { return std::min(rate, std::max(0.0f, left) / ResponseTime); };
    float pitchRate = 0.0f;
    if (down && !up)
        pitchRate = -towards(PitchRate, MostPitch - nose);
    else if (up && !down)
        pitchRate = towards(PitchRate, nose + MostPitch);
    const float pitchLaw = (up ? 60.75f * (s / 16.05f + 1.0f) : 0.0f) - (down ? 60.75f * (s / 16.0f + 1.0f) : 0.0f) -
                           LawSpinDamping * ZevVecDot(x, w);
    drive(x, ResponseTime, ZevVecDot(x, path) + pitchRate, pitchLaw);
    // Roll: Left banks to the left (a turn about z), Right to the right; let go, the wings level.
    const bool left = keys[ZevKeyLeft] != 0, right = keys[ZevKeyRight] != 0;
    const float r = ZevVecDot(z, w);
    float rollRate = -bank / LevelTime, rollLaw = -LawSpinDamping * r;
    if (left || right) {
        const float key = 240.75f * (s / 64.0f + 1.0f);
        rollLaw += (left ? key : 0.0f) - (right ? key : 0.0f);
        rollRate = 0.0f;
        if (left && !right)
            rollRate = towards(RollRate, MostBank - bank);
        else if (right && !left)
            rollRate = -towards(RollRate, bank + MostBank);
    } else {
        rollLaw -= 80.0f * 1.5f * r; // the law's own damping of the roll while neither key is held
    }
    drive(z, ResponseTime, ZevVecDot(z, path) + rollRate, rollLaw);
    drive(y, YawTime, ZevVecDot(y, path), 0.0f);
}

TZevCollisionMeshObj* CreateDemoAircraft(TZevFrame* holder, TZevPolygonMesh* source, void* argument)
{
    return ZevSetUpGameChara(new TZevDemoAircraft, holder, source, argument);
}

void TZevGMLoop::Setup()
{
    TZevBodySetup plane = BoxSetup(2.5f, 2.5f, 2.5f);
    plane.BoxInertia = true;
    // The aircraft's air resistance is its one adjustable control parameter.
    plane.AirResistance = 0.2f;
    if (TZevGameChara* aircraft =
            LoadXBody("objects/f22ld.x", CreateDemoAircraft, ZevMatTranslation(0.0f, 60.0f, 0.0f))) {
        aircraft->LoadVisualMesh("objects/f22.x");
        FinishBody(aircraft, plane);
        aircraft->QuadraticDamping = TZevDemoAircraft::SpeedDamping;
        MainChara = aircraft;
        LogTreeDepths(aircraft);
    }

    const TZevBodySetup heavy = BoxSetup(5.0f, 1.5f, 5.0f);
    TZevGameChara* boxes[5] = {};
    LogTreeDepths(boxes[0] = LoadSceneBody("objects/lbox.x", nullptr, ZevMatTranslation(-30.0f, 4.6f, 80.0f), heavy));
    LogTreeDepths(boxes[1] = LoadSceneBody("objects/lbox.x", nullptr, ZevMatTranslation(-44.0f, 4.6f, 80.0f), heavy));
    TZevMatrix tilt, tilted;
    ZevMatRotationZ(tilt, std::numbers::pi_v<float> / 4.0f);
    ZevMatMultiply(tilted, tilt, ZevMatTranslation(-37.0f, 13.3f, 80.0f));
    LogTreeDepths(boxes[2] = LoadSceneBody("objects/lbox.x", nullptr, tilted, BoxSetup(5.0f, 0.5f, 5.0f)));
    boxes[3] =
        LoadSceneBody("objects/xbox.x", nullptr, ZevMatTranslation(60.0f, 10.0f, 210.0f), BoxSetup(5.0f, 1.5f, 10.0f));
    boxes[4] = LoadSceneBody("objects/mbox.x", nullptr, ZevMatTranslation(60.0f, 28.0f, 210.0f), heavy);

    // The stack: one of two arrangements, chosen by the clock, to the right of the aircraft's run (straight ahead
    // of it, the aircraft ran into the stack before it could lift off, and stayed pressed against it).
    const bool cubes = (static_cast<long long>(ZevSceneMilliseconds()) / 7) & 1;
    const int side = cubes ? 4 : 5;
    const char* file = cubes ? "objects/kuubox2.x" : "objects/lbox.x";
    TZevBodySetup stacked = BoxSetup(5.0f, 1.5f, 5.0f);
    TZevMatrix3 inertia;
    CalcBoxInertiaTensor(inertia, 10.0f, 10.0f, 10.0f, 1.5f);
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            const float x = StackX + 10.05f * (static_cast<float>(column) - 0.5f * static_cast<float>(side - 1));
            const float y = 5.01f + 10.05f * static_cast<float>(row);
            if (TZevGameChara* box = LoadSceneBody(file, nullptr, ZevMatTranslation(x, y, 110.0f), stacked))
                box->RigidPart->SetInertia(inertia);
        }
    }

    TZevLandCTree* land = LoadLand("objects/land2.bmp", "objects/map.bmp");
    ZevSetLandMaterial(land);
    for (TZevGameChara* box : boxes)
        LiftClearOf(land, box);

    World->InterferencePermitDistance = 0.1f;
    World->CollisionSpringCoeff = 30.5f;
    World->CollisionSatisfyCoefficientScale = 2.0f;
    World->CollisionVerticalDamperCoeff = 0.15f;
    World->CollisionStaticFrictionCoeff = 1.8f;
    World->CollisionDynamicFrictionCoeff = 0.7f;
    World->CollisionReboundCoeff = 0.0f;
    World->Gravity() = 29.4f;
    // The stack and the boxes stand still unless the aircraft comes at them: set aside meanwhile, they cost the
    // step nothing (the stack alone took 15 to 40 ms of every step, and the aircraft fell behind real time).
    RestsBodies = true;
    SetStatusText("xキーで前進，カーソルキーで旋回．");
}
