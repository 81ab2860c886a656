// The grab-and-carry scene: a legged robot on a height-map land that rises, descends, walks and picks up boxes
// and hearts under the keys (E, X, the cursor keys, D grabs, S releases); the camera looks on from a fixed place.
#pragma once

#include "ZevGMLoop.h"

class TZevRobotChara;

class TZevGrabScene : public TZevGMLoop {
public:
    TZevGrabScene() = default;
    ~TZevGrabScene() override = default;

    // The frame of the scenes built in code, then the fixed camera.
    void Step() override;
    void Setup() override;

    TZevRobotChara* Robot = nullptr; // also the main character

    // The damping of the robot's body motion in this scene.
    static constexpr float RobotLinearDamping = 30.0f;
    // The brake of the robot's knees in this scene, on while a knee's motor is off or the knee rests at a stop:
    // with none they fold under the body's weight while no key is held (it sinks about 8 units in 5 s and is never
    // at rest).
    static constexpr float RobotKneeBrake = 500.0f;
    // The hold of the robot's height, per unit of height: a box in its legs (weight 9.8) holds it 0.025 low.
    static constexpr float HeightHoldStiffness = 400.0f;
    // The damping of the holds: up and down once the robot hovers, and along the ground while no arrow key is
    // held (beside the robot's own damping).
    static constexpr float HoldDamping = 100.0f;
    // How far the held height trails a body pushed or dragged off it: the hold never pushes harder than this
    // much of its stiffness.
    static constexpr float HoldGiveWay = 1.0f;
    // What X adds to the robot's own push down, per unit of the body's mass: with it X lowers the robot about as
    // fast as E lifts it (E pushes three times as hard as X on its own).
    static constexpr float LowerPush = 182.0f;
    // The hold of the robot's heading, per unit of the sine of its turn. Twice as stiff, it rocked the body about
    // y to and fro at its turn limit: the legs answer a step late.
    static constexpr float HeadingHoldStiffness = 5000.0f;
    // For StopHoldFrames after Z or C is let go the hold is this stiff: it stops the turn within about 5 degrees
    // and brings the robot back to where the key left it within a second (at HeadingHoldStiffness that took 5 s).
    // So too while S or D is held and for StopHoldFrames after: at HeadingHoldStiffness the legs' swing turned
    // the body up to 3.5 degrees while they folded. Kept stiff for good, the hold made the legs throw the box they
    // closed on in 2 or 3 carries of 12.
    static constexpr float StopHoldStiffness = 60000.0f;
    static constexpr int StopHoldFrames = 75;
    // While S or D is held the hold is stiffer still: the closing legs meet the ground unevenly and turned the
    // robot, hips and all, up to 6 degrees at StopHoldStiffness. At 400000 the legs threw the box they closed on
    // in 2 carries of 12; at 600000 the body swung more, not less.
    static constexpr float FoldHoldStiffness = 200000.0f;
    // S or D pressed standing holds the robot this much above where it stands (the most the hold gives way to):
    // the folding legs press a little less on the ground. Without it, S then D held standing left the body turning
    // 0.5 degrees a step after the keys, and D after a turn of Z swung it 3.1 degrees.
    static constexpr float FoldLift = HoldGiveWay;
    // The body turns as a ball of this radius would (its legs reach out about as far): with the inertia of a
    // ball of radius 4 each jolt of a leg turned it, and it turned to and fro by up to 5 degrees a step at rest
    // with its legs closed; Z turned it 300 degrees in a second. Given to all three axes alike: a body stiffer
    // about y alone threw the boxes its legs closed on.
    static constexpr float RobotBodyRadius = 12.5f;
    // The turn of Z and C (radians a second): 100 degrees a second, about 80 with the legs it drags round.
    static constexpr float TurnRate = 1.75f;
    // The brake of the robot's hips from a turn standing till S or D: free, the hips let the body turn above legs
    // that stayed on the ground, and were left twisted by about a radian. S and D then swung the two diagonal pairs
    // unequal ways to their stops, and the body turned 10 to 15 degrees with them while the key was held. Braked,
    // the legs are dragged round with the body. From 700 to 5000 the swing left was mostly 1 to 4 degrees, as the
    // legs met the ground; at 5000 the heading ended up to 2 degrees off.
    static constexpr float RobotHipBrake = 2000.0f;
    // How near its stop a hip driven by S or D counts as there.
    static constexpr float HipStopSlack = 0.01f;

private:
    // Before the robot's key hook: once E or X has lifted the robot (or S or D folded its legs), carries its
    // weight, lowers it under X as fast as E lifts it and holds the height the key left it at; stops it along the
    // ground once the arrow keys are up; turns it at TurnRate while Z or C is held and holds the heading they left
    // it at.
    void Hold();
    // After the robot's key hook: a knee that rests at the stop its motor pushes it into has its motor switched
    // off, unless S or D drives the knees; the brake holds a knee whose motor is off or that rests at a stop. The
    // hips' motors run only while S or D is held, and only till each hip reaches its stop; their brake holds them
    // while HipsBraked, and at that stop till the key is let go.
    void SetKnees();

    float RobotMass = 0.0f;    // the robot with its legs
    bool Hovering = false;     // E, X, S or D has been pressed
    float HeldHeight = 0.0f;   // of the body's centre
    bool HeadingHeld = false;  // false while Z or C turns the robot
    TZevVector HeldHeading;    // the body's z axis on the ground, unit
    int FramesSinceTurn = StopHoldFrames; // since Z or C was let go, up to StopHoldFrames
    int FramesSinceFold = StopHoldFrames; // since S or D was let go, up to StopHoldFrames
    bool HipsBraked = false;   // from Z or C held standing till S or D
    bool HipSet[4] = {};       // the hip has reached its stop since S or D was pressed
};

// The boxes of the grab and vehicle scenes: "objects/lbox.x" made 20 x 20 x 40, mass 1 with the inertia of its
// box, air resistance 0.2, at `position`; null (logged) when the file cannot be read.
TZevGameChara* ZevAddSceneBox(TZevGMLoop* scene, const TZevVector& position);
