#include "ZevGrabScene.h"

#include "ZevBodyUtil.h"
#include "ZevGameChara.h"
#include "ZevJoint.h"
#include "ZevLandCTree.h"
#include "ZevPhscs2RigidBody.h"
#include "ZevPhscs2World.h"
#include "ZevQueuedRenderer.h"
#include "ZevRobotChara.h"
#include "ZevSceneSupport.h"
#include "ZevVirtualKeys.h"

#include <algorithm>
#include <numbers>

TZevGameChara* ZevAddSceneBox(TZevGMLoop* scene, const TZevVector& position)
{
    TZevBodySetup box;
    box.Scale = TZevVector(10.0f, 10.0f, 20.0f);
    box.Mass = 1.0f;
    box.Radius = 40.0f;
    box.BoxInertia = true;
    box.AirResistance = 0.2f;
    return scene->LoadSceneBody("objects/lbox.x", nullptr, ZevMatTranslation(position.x, position.y, position.z),
                                box);
}

namespace {

// The lowest vertex of a body tree, in world space.
float LowestPoint(TZevCollisionMeshObj* body)
{
    float lowest = 3.4e37f;
    TZevList bodies;
    CollectBodyTree(body, bodies);
    for (const TZevFMCTTree* b : ZevItems<TZevCollisionMeshObj>(bodies)) {
        for (int v = 0; v < b->GetVertexCount(); ++v)
            lowest = b->currentVertices[v].y < lowest ? b->currentVertices[v].y : lowest;
    }
    return lowest;
}

// The sum of the masses of a body tree's parts.
float TreeMass(TZevCollisionMeshObj* body)
{
    float mass = 0.0f;
    TZevList bodies;
    CollectBodyTree(body, bodies);
    for (TZevCollisionMeshObj* b : ZevItems<TZevCollisionMeshObj>(bodies)) {
        if (const TZevGameChara* chara = ZevAsGameChara(b); chara != nullptr && chara->MainPart != nullptr)
            mass += chara->MainPart->Mass;
    }
    return mass;
}

// The z axis of a matrix on the ground, unit; false when it stands vertical.
bool GroundHeading(const TZevMatrix& m, TZevVector& heading)
{
    heading = TZevVector(m.m[8], 0.0f, m.m[10]);
    return heading.Normalize() != 0;
}

} // namespace

void TZevGrabScene::Setup()
{
    Robot = BuildRobotBody(TZevGMBase::RootFrame, World);
    MainChara = Robot;
    TZevLandCTree* land = LoadLand("objects/land2.bmp", "objects/map.bmp");
    ZevSetLandMaterial(land);
    if (Robot != nullptr) {
        // The robot is built at the origin, where the boxes stand: it starts beside them, its feet just above
        // the land's lowest level.
        float ground = 0.0f;
        if (land != nullptr) {
            land->Refit();
            ground = land->box.Min.y;
        }
        TZevMatrix placed;
        const float lift = ground - LowestPoint(Robot) + 0.5f;
        Robot->PlaceAt(ZevMatMultiply(placed, Robot->GetMatrix(), ZevMatTranslation(60.0f, lift, 0.0f)));
        // Air thick enough for a person at the keys: E held 0.6 s lifts the robot about 20 (a box's height) and
        // it comes to rest within a second of letting go, inside the view (at the builder's 1.5 it flew off).
        Robot->LinearDamping = RobotLinearDamping;
        for (int leg = 0; leg < 4; ++leg) {
            for (int knee = 1; knee <= 2; ++knee) {
                if (TZevJoint* joint = Robot->LegJoint(leg, knee))
                    joint->Brake = RobotKneeBrake;
            }
        }
        RobotMass = TreeMass(Robot);
        Robot->MainPart->SetMassSphere(Robot->MainPart->Mass, RobotBodyRadius);
    }
    for (int i = 0; i < 2; ++i)
        ZevAddSceneBox(this, TZevVector(0.0f, 10.01f + 20.05f * static_cast<float>(i), 0.0f));
    TZevBodySetup heart;
    heart.Scale = TZevVector(20.0f, 20.0f, 20.0f);
    heart.Mass = 1.0f;
    heart.Radius = 20.0f;
    heart.BoxInertia = true;
    heart.AirResistance = 0.2f;
    for (int i = 0; i < 2; ++i) {
        const TZevMatrix at = ZevMatTranslation(-40.0f, 40.5f * static_cast<float>(i + 1), 40.0f);
        TZevGameChara* body = LoadSceneBody("objects/heart.x", nullptr, at, heart);
        if (body != nullptr && body->visualMesh != nullptr) {
            float* ambient = body->visualMesh->Material.Ambient;
            ambient[0] = 0.7f;
            ambient[1] = 0.5f;
            ambient[2] = 0.6f;
            ambient[3] = 1.0f;
        }
    }
    ZevSetSceneLight(Renderer, 1.0f, 0.5f, 1.0f);
    if (Renderer != nullptr) {
        // Shadows fall flat on the plane y = -50: (x, y, z) goes to (x + y + 50, -50, z).
        const float shadow[16] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 50, -50, 0, 1};
        for (int i = 0; i < 16; ++i)
            Renderer->ViewSettings[i] = shadow[i];
    }
    World->InterferencePermitDistance = 0.5f;
    World->CollisionSpringCoeff = 20.5f;
    World->CollisionVerticalDamperCoeff = 0.1f;
    World->CollisionSatisfyCoefficientScale = 5.0f;
    World->CollisionStaticFrictionCoeff = 1.8f;
    World->CollisionDynamicFrictionCoeff = 0.5f;
    World->CollisionHorizontalDamperCoeff = 0.05f;
    World->CollisionSatisfyRepeatMax = 128;
    World->RetryCollisionMax = 4;
    World->LinkSatisfyRepeatMax = 2;
    World->CollisionReboundCoeff = 0.0f;
    World->Gravity() = 9.8f;
    SetStatusText("eキーで上昇，xキーで降下．\nカーソルキーで移動\ndキーでつかむ，sキーで放す．");
}

void TZevGrabScene::Hold()
{
    if (Robot == nullptr || Robot->MainPart == nullptr || World == nullptr)
        return;
    TZevPhscs2RigidBody* body = Robot->MainPart;
    const float* m = body->Matrix.m;
    TZevVector& F = Robot->ForceAccumulator;
    const bool lift = IsKeyDown(ZevKeyE) || IsKeyDown(ZevKeyX);
    // S and D fold the legs: standing, the robot then sank onto them through its thick air for 4 to 7 s, and
    // landed with a jolt that turned it. It keeps the height it has instead, as after E or X.
    if (!Hovering && !lift && (IsKeyDown(ZevKeyS) || IsKeyDown(ZevKeyD))) {
        Hovering = true;
        HeldHeight = m[13] + FoldLift;
    }
    Hovering = Hovering || lift;
    if (Hovering) {
        // Nothing else carries the robot once its legs are off the ground: without this it sank back at the
        // speed its air lets it (3.5 a second) after every rise.
        F.y += RobotMass * World->Gravity();
        // The held height trails the body by at most the give-way: it follows the keys, and a body pushed or
        // dragged off, or stopped on a box, takes it along rather than being pulled back hard.
        HeldHeight = lift ? m[13] : std::clamp(HeldHeight, m[13] - HoldGiveWay, m[13] + HoldGiveWay);
        // Down as fast as up: after E held about a second, X held about a second brings the open legs round the
        // top box. At the robot's own push X lowered it a third of what E lifted it, and left the legs above
        // the box.
        if (IsKeyDown(ZevKeyX) && !IsKeyDown(ZevKeyE))
            F.y -= body->Mass * LowerPush;
        if (!lift)
            F.y += (HeldHeight - m[13]) * HeightHoldStiffness - body->Velocity.y * HoldDamping;
    }
    // With the arrow keys up it stops soon (a tap of 0.1 s moves it 1.5 to 2; in its own air, 4), so that a
    // person can bring it over a box's middle.
    const bool move = IsKeyDown(ZevKeyLeft) || IsKeyDown(ZevKeyUp) || IsKeyDown(ZevKeyRight) || IsKeyDown(ZevKeyDown);
    if (!move) {
        F.x -= body->Velocity.x * HoldDamping;
        F.z -= body->Velocity.z * HoldDamping;
    }
    const bool turning = IsKeyDown(ZevKeyZ) || IsKeyDown(ZevKeyC);
    // The robot's law turns it under Z and C with nothing to hold the turn back (it span ever faster, 300 degrees
    // in a second, and ran on 130 degrees past the key's release): the turn's own damping holds it to TurnRate.
    if (turning)
        Robot->TorqueAccumulator.y -=
            body->AngularVelocity.y * std::min(body->Mass * 2800.0f / TurnRate, Robot->TurnDampingGain());
    TZevVector heading;
    if (turning)
        FramesSinceTurn = 0;
    else if (FramesSinceTurn < StopHoldFrames)
        ++FramesSinceTurn;
    // S and D swing the hips against the body, which then stands 1 to 2 degrees off its held heading; at
    // HeadingHoldStiffness, against the body's turn damping, it crept back over 5 to 8 s after the key. The stiff
    // hold takes it back within a second of letting go, as after Z or C.
    const bool folding = IsKeyDown(ZevKeyS) || IsKeyDown(ZevKeyD);
    if (folding)
        FramesSinceFold = 0;
    else if (FramesSinceFold < StopHoldFrames)
        ++FramesSinceFold;
    // Hovering, nothing holds the legs back: braked there, they only added to what the hold stops, and the turn
    // ran on 10 degrees past the key.
    if (folding)
        HipsBraked = false;
    else if (turning && !Hovering)
        HipsBraked = true;
    if (turning || !GroundHeading(body->Matrix, heading)) {
        HeadingHeld = false;
        return;
    }
    if (!HeadingHeld) {
        HeldHeading = heading;
        HeadingHeld = true;
    }
    // The sine of the turn from the heading to the held one, about y.
    const float turn = heading.z * HeldHeading.x - heading.x * HeldHeading.z;
    const bool stopping = FramesSinceTurn < StopHoldFrames || FramesSinceFold < StopHoldFrames;
    const float stiffness = folding ? FoldHoldStiffness : stopping ? StopHoldStiffness : HeadingHoldStiffness;
    Robot->TorqueAccumulator.y += turn * stiffness;
}

void TZevGrabScene::SetKnees()
{
    if (Robot == nullptr)
        return;
    // A motor left pushing a knee into its stop (as S and D leave them) strains the stop's hold at every step:
    // with its legs open and no key held the robot rocked more and more (its tilt grew from 2 to 26 degrees in
    // 20 s). The stop and the brake hold the knee there by themselves.
    // A brake against a motor that drives a knee between its stops turns its friction round whenever the knee's
    // motion does: the legs shook a box they held, and the robot with it, for 10 s after the last key. At a stop
    // the brake stays on: let off there too, the lower legs gave way under a box being lifted.
    const bool driven = IsKeyDown(ZevKeyS) || IsKeyDown(ZevKeyD);
    for (int leg = 0; leg < 4; ++leg) {
        // S and D leave the hips pushing the legs round against their stops, or against the ground and the other
        // legs where those stop them first: the legs shook, and turned the body to and fro at every step.
        // A hip that has reached its stop is left there, braked, with its motor off until the key is let go.
        // Driven on, a leg the ground pushed back off its stop left its motor's push on the body while the other
        // pair's pushes went into their stops, and the body turned 3 to 5 degrees.
        if (TZevJoint* hip = Robot->LegJoint(leg, 0)) {
            const bool atStop = (hip->Torque > 0.0f && hip->Theta >= hip->MaxTheta - HipStopSlack) ||
                                (hip->Torque < 0.0f && hip->Theta <= hip->MinTheta + HipStopSlack);
            HipSet[leg] = driven && (HipSet[leg] || atStop);
            if (!driven || HipSet[leg])
                hip->Torque = 0.0f;
            hip->Brake = HipsBraked || HipSet[leg] ? RobotHipBrake : 0.0f;
        }
        for (int knee = 1; knee <= 2; ++knee) {
            TZevJoint* joint = Robot->LegJoint(leg, knee);
            if (joint == nullptr)
                continue;
            const bool atStop = (joint->Torque > 0.0f && joint->Theta >= joint->MaxTheta) ||
                                (joint->Torque < 0.0f && joint->Theta <= joint->MinTheta);
            if (atStop && !driven)
                joint->Torque = 0.0f;
            joint->Brake = joint->Torque == 0.0f || atStop ? RobotKneeBrake : 0.0f;
        }
    }
}

void TZevGrabScene::Step()
{
    Hold();
    RunKeyHook();
    SetKnees();
    StepAfterKeyHook();
    TZevMatrix place = ZevMatTranslation(0.0f, 12.0f, -150.0f);
    TZevMatrix pitch, yaw, camera;
    ZevMatRotationX(pitch, std::numbers::pi_v<float> / 4.0f);
    ZevMatRotationY(yaw, std::numbers::pi_v<float> / 4.0f);
    ZevMatMultiply(camera, place, pitch);
    SetCameraMatrix(ZevMatMultiply(camera, camera, yaw));
}
