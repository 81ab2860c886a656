// The aircraft of the flight demonstration: the aircraft's own law, with a hand on the controls for a person at
// the keys. Hold X and it rolls along the ground and speeds up; Down lifts the nose and Up lowers it while held,
// and the nose stays where they leave it; Left and Right bank it while held, and it turns as a banked aircraft
// does; let go of them and the wings level again.
#pragma once

#include "ZevPlaneChara.h"

class TZevDemoAircraft final : public TZevPlaneChara {
public:
    // The length of the last step (the one to come is taken to be as long).
    void AdvanceStep(float dt) override;
    // The aircraft's law, then the hand on the controls.
    void KeyControl(const unsigned char* keys) override;

    // The turn of Down and Up about the wings, and of Left and Right about the nose (radians a second).
    static constexpr float PitchRate = 0.5f;
    static constexpr float RollRate = 1.5f;
    // The most the keys lift or lower the nose, and bank the wings (radians).
    static constexpr float MostPitch = 0.9f;
    static constexpr float MostBank = 1.05f;
    // The turns about the wings and the nose reach the keys' rates, and stop once they are let go, within about
    // ResponseTime (s); the wings level within about three times LevelTime; the yaw follows the turn of the bank
    // within about YawTime.
    static constexpr float ResponseTime = 0.08f;
    static constexpr float LevelTime = 0.5f;
    static constexpr float YawTime = 0.15f;
    // Below this speed the bank turns it no faster than at this speed.
    static constexpr float SlowestTurnSpeed = 30.0f;
    // The law's own damping of every turn (40.8 x 1.5).
    static constexpr float LawSpinDamping = 61.2f;
    // Air resistance that grows with the square of the speed: with X held the aircraft flies level at about 100 a
    // second (its drag alone let it reach 470, and cross the land of 2,000 in 4 s; at that speed a turn at the
    // steepest bank is 5,000 across).
    static constexpr float SpeedDamping = 0.012f;

private:
    float LastStep = 0.02f;
};

// The aircraft factory of the demonstration: as the character factory, with a TZevDemoAircraft.
TZevCollisionMeshObj* CreateDemoAircraft(TZevFrame* holder, TZevPolygonMesh* source, void* argument);
