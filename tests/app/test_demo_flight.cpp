// Demo Flight as a person flies it by the README's keys, held for a person's times: X held throughout, Down about
// 0.8 s to lift off, Up and Down to set the climb, Left and Right held to turn.
#include "AppTestFixture.h"

#include "ZevBmpLandMesh.h"
#include "ZevBodyUtil.h"
#include "ZevDemoAircraft.h"
#include "ZevGameChara.h"
#include "ZevLandCTree.h"
#include "ZevPhscs2RigidBody.h"
#include "ZevPhscs2World.h"
#include "ZevSceneSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr float Degrees = 57.29578f;

class DemoFlightTest : public AppSceneTest {
protected:
    void SetUp() override
    {
        AppSceneTest::SetUp();
        Scene = Start(new TZevGMLoop);
        Aircraft = dynamic_cast<TZevDemoAircraft*>(Scene->MainChara);
        ASSERT_NE(Aircraft, nullptr);
        ASSERT_NE(Scene->Land, nullptr);
        ZevForEachWorldBody(Scene->World, [&](TZevCollisionMeshObj* body) {
            if (body != Aircraft && ZevAsGameChara(body) != nullptr)
                Boxes.push_back(ZevAsGameChara(body));
        });
    }

    const TZevMatrix& Pose() const { return Aircraft->MainPart->Matrix; }
    float Speed() const { return Aircraft->MainPart->Velocity.Length(); }
    // The nose above the horizon and the bank (left wing down), in degrees.
    float Nose() const { return std::asin(std::clamp(Pose().m[9], -1.0f, 1.0f)) * Degrees; }
    float Bank() const { return std::asin(std::clamp(Pose().m[1], -1.0f, 1.0f)) * Degrees; }
    // The heading on the ground in degrees, followed through whole turns (positive from z towards x).
    float Heading()
    {
        const float now = std::atan2(Pose().m[8], Pose().m[10]) * Degrees;
        float d = now - LastHeading;
        d -= 360.0f * std::round(d / 360.0f);
        LastHeading = now;
        return TurnedSoFar += d;
    }
    // How far the aircraft's lowest point is above the land's highest point within 70 along the ground.
    float Clearance() const
    {
        float lowest = 3.4e37f;
        for (int v = 0; v < Aircraft->GetVertexCount(); ++v)
            lowest = std::min(lowest, Aircraft->currentVertices[v].y);
        const TZevBmpLandMesh* mesh = Scene->Land->landMesh;
        const TZevVertex* grid = mesh->Full->Vertices();
        float ground = -3.4e37f;
        for (int i = 0; i < mesh->GridWidth * mesh->GridHeight; ++i)
            if (std::hypot(grid[i].x - Pose().m[12], grid[i].z - Pose().m[14]) < 70.0f)
                ground = std::max(ground, grid[i].y);
        return lowest - ground;
    }
    // The most any box moved from where it stood when this was first called.
    float BoxesMoved()
    {
        if (BoxesAt.empty())
            for (const TZevGameChara* box : Boxes)
                BoxesAt.push_back(box->GetMatrix());
        float most = 0.0f;
        for (std::size_t i = 0; i < Boxes.size(); ++i) {
            const float* a = Boxes[i]->GetMatrix().m;
            const float* b = BoxesAt[i].m;
            most = std::max(most, std::hypot(a[12] - b[12], a[13] - b[13], a[14] - b[14]));
        }
        return most;
    }

    // The left edge of the stack (the lowest x of the bodies at z 110).
    float StackLeft() const
    {
        float left = 3.4e37f;
        for (const TZevGameChara* box : Boxes)
            if (std::fabs(box->GetMatrix().m[14] - 110.0f) < 1.0f)
                left = std::min(left, box->GetMatrix().m[12]);
        return left;
    }
    // Holds the keys (X among them throughout, as the README says) for a number of seconds; `each` runs after
    // every frame.
    template <class F> void Hold(const char* held, float seconds, F&& each)
    {
        for (int k = 0; k < 256; ++k)
            keys[k] = 0;
        keys['X'] = 1;
        for (const char* k = held; *k != 0; ++k)
            keys[*k == '<' ? 0x25 : *k == '>' ? 0x27 : *k == '^' ? 0x26 : *k == 'v' ? 0x28 : static_cast<unsigned char>(*k)] = 1;
        for (int f = static_cast<int>(std::lround(seconds * 50.0f)); f > 0; --f) {
            host.Frame();
            each();
        }
    }
    void Hold(const char* held, float seconds)
    {
        Hold(held, seconds, [] {});
    }
    // The README's take-off: the aircraft lands where it starts (it falls from 60), X rolls it 1.5 s, then Down
    // with X 0.8 s lifts its nose.
    void TakeOff()
    {
        Frames(200);
        for (int k = 0; k < 256; ++k)
            keys[k] = 0;
        BoxesMoved();
        Hold("", 1.5f);
        Hold("v", 0.8f);
    }

    TZevGMLoop* Scene = nullptr;
    TZevDemoAircraft* Aircraft = nullptr;
    std::vector<TZevGameChara*> Boxes;
    std::vector<TZevMatrix> BoxesAt;
    float LastHeading = 0.0f;
    float TurnedSoFar = 0.0f;
};

// The stack and the boxes, once at rest, are set aside where they stand and the steps cost a fraction of what they
// did (the stack kept the contact passes at their repeat limit, 15 to 40 ms a step); each wakes when something
// comes at it: the aircraft sent into the stack knocks boxes off it, and a box moved from outside (a script, a
// drag) steps again.
TEST_F(DemoFlightTest, TheBoxesAtRestAreSetAsideUntilSomethingComesAtThem)
{
    Frames(200);
    EXPECT_EQ(Scene->Resting.Sleeping(), static_cast<int>(Boxes.size()));
    const float before = BoxesMoved();
    Frames(100);
    EXPECT_EQ(BoxesMoved(), before) << "a box set aside moved";
    EXPECT_LT(Scene->World->SatisfyRepeatCount, 100);

    // A box moved from outside takes part in the next step again.
    TZevGameChara* moved = Boxes.front();
    ASSERT_NE(moved->IsFixed(), 0);
    TZevMatrix m = moved->GetMatrix();
    m.m[12] += 3.0f;
    moved->PlaceAt(m);
    Frames(1);
    EXPECT_EQ(moved->IsFixed(), 0) << "the box moved stayed set aside";

    // The aircraft, placed beside the stack and sent into it, knocks boxes off it.
    TZevMatrix at = Pose();
    at.m[12] = StackLeft() - 20.0f;
    at.m[13] = 12.0f;
    at.m[14] = 110.0f;
    const TZevMatrix turned(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, at.m[12], at.m[13], at.m[14], 1);
    Aircraft->PlaceAt(turned);
    Aircraft->MainPart->Velocity = TZevVector(60.0f, 0.0f, 0.0f);
    const int asleep = Scene->Resting.Sleeping();
    Frames(50);
    EXPECT_LT(Scene->Resting.Sleeping(), asleep) << "nothing woke";
    EXPECT_GT(BoxesMoved(), 2.0f) << "the stack stood through the aircraft";
}

// Held alone, X rolls the aircraft along the ground past the stack and the boxes without touching them (it ran
// into the stack and stayed pressed against it), and faster than it lifts off at.
TEST_F(DemoFlightTest, XAloneRollsTheAircraftClearOfTheBoxes)
{
    Frames(200); // lands where it starts
    BoxesMoved();
    const float start = Pose().m[14];
    float fastest = 0.0f;
    Hold("", 3.0f, [&] { fastest = std::max(fastest, Speed()); });
    EXPECT_GT(Pose().m[14] - start, 120.0f) << "not past the stack";
    EXPECT_GT(fastest, 60.0f);
    EXPECT_LT(BoxesMoved(), 0.5f);
}

// The person's flight: take-off, a climb that Up flattens, a short turn to the left, then Left held 4 s to turn
// round, two short turns to the right and no arrow key for 3 s. Once off the ground the aircraft never
// comes within 15 of the land and flies at 60 to 130 a second; it turns left by more than 150 degrees in all and
// back right by more than 15, over the land; three seconds after the last key its wings are level within 5 degrees
// and its nose keeps still.
TEST_F(DemoFlightTest, APersonTakesOffClimbsAndTurnsRoundByTheReadmesKeys)
{
    TakeOff();
    float lowest = 3.4e37f, slowest = 3.4e37f, fastest = 0.0f;
    const auto watch = [&] {
        lowest = std::min(lowest, Clearance());
        slowest = std::min(slowest, Speed());
        fastest = std::max(fastest, Speed());
        Heading();
    };
    Hold("", 1.5f); // leaves the ground
    Hold("", 1.5f, watch);
    const float climb = Nose();
    EXPECT_GT(climb, 5.0f);
    Hold("^", 0.4f, watch);
    EXPECT_LT(Nose(), climb - 5.0f) << "Up did not flatten the climb";
    Hold("", 0.6f, watch);
    const float before = Heading();
    for (const float held : {1.0f, 4.0f}) {
        Hold("<", held, watch);
        Hold("", 1.0f, watch);
    }
    const float left = Heading() - before;
    for (const float held : {0.8f, 1.2f}) {
        Hold(">", held, watch);
        Hold("", 1.0f, watch);
    }
    const float right = Heading() - before - left;
    Hold("", 2.0f, watch);
    const float nose = Nose();
    float bank = 0.0f, noseMoved = 0.0f;
    Hold("", 1.0f, [&] {
        watch();
        bank = std::max(bank, std::fabs(Bank()));
        noseMoved = std::max(noseMoved, std::fabs(Nose() - nose));
    });
    std::printf("clearance at least %.1f, speed %.1f to %.1f, turned %.1f left and %.1f right, ends at (%.0f, %.0f, "
                "%.0f)\n",
                lowest, slowest, fastest, -left, right, Pose().m[12], Pose().m[13], Pose().m[14]);
    EXPECT_GT(lowest, 15.0f) << "came down";
    EXPECT_GT(slowest, 60.0f);
    EXPECT_LT(fastest, 130.0f);
    EXPECT_LT(left, -150.0f);
    EXPECT_GT(right, 15.0f);
    EXPECT_LT(bank, 5.0f);
    EXPECT_LT(noseMoved, 2.0f);
    EXPECT_LT(BoxesMoved(), 0.5f);
    for (const int axis : {12, 14})
        EXPECT_LT(std::fabs(Pose().m[axis]), 1000.0f) << "flew off the land";
}

// In the air each arrow key turns the aircraft by about its rate times the time it is held (Down and Up 0.5
// radians a second about the wings, Left and Right 1.5 about the nose, the bank at most 60 degrees); let go, the
// nose stops within 3 degrees of where the key left it and the wings level within 2 s.
TEST_F(DemoFlightTest, TheArrowKeysTurnTheAircraftByWhatTheyAreHeldFor)
{
    TakeOff();
    Hold("", 2.5f);
    struct Case {
        const char* Key;
        float Held;
        float Low, High; // the nose's rise (Down, Up) or the bank (Left, Right) at the key's release, in degrees
    };
    const Case cases[] = {
        {"v", 0.4f, 8.0f, 18.0f},  {"^", 0.8f, -34.0f, -18.0f}, {"v", 1.2f, 28.0f, 50.0f},
        {"<", 0.4f, 18.0f, 40.0f}, {">", 0.6f, -61.0f, -30.0f}, {"<", 1.2f, 45.0f, 70.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Key << " held " << c.Held << " s");
        const bool pitch = *c.Key == 'v' || *c.Key == '^';
        const float start = pitch ? Nose() : Bank();
        Hold(c.Key, c.Held);
        const float turned = (pitch ? Nose() : Bank()) - start;
        EXPECT_GE(turned, c.Low);
        EXPECT_LE(turned, c.High);
        const float atRelease = Nose();
        float overrun = 0.0f;
        Hold("", 0.5f, [&] { overrun = std::max(overrun, std::fabs(Nose() - atRelease)); });
        if (pitch) {
            EXPECT_LT(overrun, 3.0f) << "the nose ran on";
        }
        Hold("", 1.5f);
        EXPECT_LT(std::fabs(Bank()), 3.0f) << "the wings did not level";
        // Back to a gentle climb for the next key.
        const float back = std::clamp(Nose() - 5.0f, -30.0f, 30.0f) / (TZevDemoAircraft::PitchRate * Degrees);
        if (back > 0.05f)
            Hold("^", back);
        else if (back < -0.05f)
            Hold("v", -back);
        Hold("", 1.0f);
        ASSERT_GT(Clearance(), 15.0f) << "came down";
    }
}

// Left or Right held on banks the aircraft to 60 degrees and no further (it ran on to 64 to 66, the turn stopped
// only once past the limit), either way; with the nose level and X held it flies at about 100 a second.
TEST_F(DemoFlightTest, HeldOnTheBankStopsAtSixtyDegreesAndLevelFlightIsAboutAHundredASecond)
{
    TakeOff();
    Hold("", 2.5f);
    for (const char* key : {"<", ">"}) {
        SCOPED_TRACE(key);
        float most = 0.0f;
        Hold(key, 3.0f, [&] { most = std::max(most, std::fabs(Bank())); });
        EXPECT_GT(most, 55.0f);
        EXPECT_LT(most, 62.0f);
        Hold("", 2.0f);
    }
    // The nose brought level, a little at a time.
    for (int i = 0; i < 5; ++i) {
        const float back = std::clamp(Nose(), -30.0f, 30.0f) / (TZevDemoAircraft::PitchRate * Degrees);
        if (back > 0.05f)
            Hold("^", back);
        else if (back < -0.05f)
            Hold("v", -back);
        Hold("", 0.5f);
    }
    float slowest = 3.4e37f, fastest = 0.0f;
    Hold("", 4.0f, [&] {
        slowest = std::min(slowest, Speed());
        fastest = std::max(fastest, Speed());
    });
    EXPECT_LT(std::fabs(Nose()), 3.0f);
    EXPECT_GT(slowest, 90.0f);
    EXPECT_LT(fastest, 110.0f);
}

} // namespace
