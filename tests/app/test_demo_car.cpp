// The Demo Car driven as a person drives it: arrow keys and B held from half a second to three seconds, with pauses
// between, on the flat land where the car comes down. It stays on its wheels, goes where its keys send it and stops
// under B.
#include "AppTestFixture.h"

#include "ZevCarChara.h"
#include "ZevPhscs2RigidBody.h"
#include "ZevPhscs2World.h"
#include "ZevVehicleScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int Second = 50; // frames of 0.02 s
constexpr float Degree = 0.017453292f;

enum : std::uint8_t { Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Brake = 0x42 };

class DemoCarTest : public AppSceneTest {
protected:
    // The scene, and the car come down onto the land and settled there (it lands after about 1.6 s).
    void StartCar()
    {
        scene = Start(new TZevVehicleScene);
        ASSERT_NE(scene->Vehicle, nullptr);
        Frames(3 * Second);
    }
    // Holds the keys (none: a pause) for `frames` frames, watching how far the car leans.
    void Hold(std::initializer_list<std::uint8_t> held, int frames)
    {
        for (std::uint8_t key : held)
            keys[key] = 1;
        for (int i = 0; i < frames; ++i) {
            host.Frame();
            steepest = std::max(steepest, Tilt());
        }
        for (std::uint8_t key : held)
            keys[key] = 0;
    }
    TZevMatrix Car() const { return scene->Vehicle->GetMatrix(); }
    // The angle between the car's up axis and the world's.
    float Tilt() const { return std::acos(std::clamp(Car().m[5], -1.0f, 1.0f)); }
    // The heading on the ground, from +z towards +x; a left turn, as the chase view shows it, lowers it.
    float Heading() const { return std::atan2(Car().m[8], Car().m[10]); }
    float Speed() const { return scene->Vehicle->RigidPart->Velocity.Length(); }
    // How far the car goes on the ground while the keys are held for `frames` frames.
    float MovesWhile(std::initializer_list<std::uint8_t> held, int frames)
    {
        const TZevMatrix from = Car();
        Hold(held, frames);
        return std::hypot(Car().m[12] - from.m[12], Car().m[14] - from.m[14]);
    }
    // How far the car went from `from` along the heading it had there.
    float Ahead(const TZevMatrix& from) const
    {
        const float dx = Car().m[12] - from.m[12], dz = Car().m[14] - from.m[14];
        return (dx * from.m[8] + dz * from.m[10]) / std::hypot(from.m[8], from.m[10]);
    }

    TZevVehicleScene* scene = nullptr;
    float steepest = 0.0f;
};

// Up held from rest, for as long as the 0.44 s and for half a second to three seconds: the car goes ahead
// and stays on its wheels (it tipped onto its roof within two seconds), and once the key is up it comes to rest
// upright. Down takes it back the same way.
TEST_F(DemoCarTest, UpOrDownHeldFromRestDrivesTheCarOnItsWheels)
{
    const struct {
        std::uint8_t key;
        float seconds;
        float ahead; // at least, once it has rolled out
    } cases[] = {{Up, 0.44f, 1.0f}, {Up, 0.5f, 1.0f}, {Up, 1.0f, 5.0f}, {Up, 2.0f, 20.0f},
                 {Up, 3.0f, 40.0f},  {Down, 0.5f, -1.0f}, {Down, 2.0f, -20.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.key == Up ? "Up" : "Down") << " held " << c.seconds << " s");
        host.Final();
        steepest = 0.0f;
        StartCar();
        const TZevMatrix start = Car();
        Hold({c.key}, static_cast<int>(c.seconds * Second));
        Hold({}, 2 * Second);
        EXPECT_LT(steepest, 30.0f * Degree) << "it leant " << steepest / Degree << " degrees";
        if (c.ahead > 0.0f)
            EXPECT_GT(Ahead(start), c.ahead);
        else
            EXPECT_LT(Ahead(start), c.ahead);
        EXPECT_LT(MovesWhile({}, Second), 0.5f) << "still rolling";
        EXPECT_LT(Tilt(), 5.0f * Degree);
    }
}

// A person's drive: ahead, a turn to the left and one to the right on the spot, ahead again at speed, then B: the car
// turns the way of its key, and B stops it and holds it.
TEST_F(DemoCarTest, ArrowKeysTurnTheCarAndBStopsIt)
{
    StartCar();
    Hold({Up}, Second);
    Hold({}, Second / 2);
    float before = Heading();
    Hold({Left}, Second);
    Hold({}, Second / 2);
    EXPECT_LT(Heading(), before - 10.0f * Degree) << "Left did not turn it left";
    before = Heading();
    Hold({Right}, Second);
    Hold({}, Second / 2);
    EXPECT_GT(Heading(), before + 10.0f * Degree) << "Right did not turn it right";
    before = Heading();
    // From rest the curve starts gently and tightens as the car gets going.
    Hold({Up, Left}, Second + Second / 2);
    EXPECT_LT(Heading(), before - 10.0f * Degree) << "Up with Left did not curve left";
    Hold({Up}, 2 * Second);
    const float fast = Speed();
    EXPECT_GT(fast, 10.0f);
    const TZevMatrix braking = Car();
    Hold({Brake}, Second + Second / 4);
    EXPECT_LT(Ahead(braking), 20.0f);
    EXPECT_LT(MovesWhile({Brake}, Second), 0.5f) << "B did not stop it from " << fast << " or let it creep on";
    EXPECT_LT(steepest, 30.0f * Degree) << "it leant " << steepest / Degree << " degrees";
}

// B held with Up or Down stops the car from rest or from speed and holds it while both stay held: with Up it went
// 10 units in 1.5 s, the drive pushing through the brake.
TEST_F(DemoCarTest, BHeldWithADriveKeyStopsTheCarAndHoldsIt)
{
    const struct {
        const char* name;
        std::uint8_t drive;
        float runUp; // seconds of the drive key alone first
        float stoppedWithin;
    } cases[] = {{"Up and B from rest", Up, 0.0f, 0.5f}, {"Up and B at speed", Up, 2.0f, 20.0f},
                 {"Down and B at speed", Down, 1.5f, 20.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.Final();
        StartCar();
        Hold({c.drive}, static_cast<int>(c.runUp * Second));
        const TZevMatrix braking = Car();
        Hold({c.drive, Brake}, Second + Second / 4);
        EXPECT_LT(std::fabs(Ahead(braking)), c.stoppedWithin);
        EXPECT_LT(MovesWhile({c.drive, Brake}, Second), 0.5f) << "it was not held";
    }
}

// Left or Right held alone turns the car on the spot at about 30 degrees a second, and let go it stops turning
// within about a second, a few degrees on: at full steering torque it turned ever faster while the key was held
// and went on 9 to 18 degrees after it.
TEST_F(DemoCarTest, LeftOrRightTurnsTheCarAtAboutThirtyDegreesASecondAndLetGoItStops)
{
    for (const std::uint8_t key : {Left, Right}) {
        for (const float seconds : {1.0f, 2.0f, 3.0f}) {
            SCOPED_TRACE(testing::Message() << (key == Left ? "Left" : "Right") << " held " << seconds << " s");
            host.Final();
            StartCar();
            const float way = key == Left ? -1.0f : 1.0f;
            Hold({key}, static_cast<int>((seconds - 1.0f) * Second));
            const float lastSecond = Heading();
            Hold({key}, Second);
            const float held = Heading();
            if (seconds > 1.0f) {
                EXPECT_GT(way * (held - lastSecond), 15.0f * Degree);
                EXPECT_LT(way * (held - lastSecond), 40.0f * Degree);
            } else {
                EXPECT_GT(way * (held - lastSecond), 5.0f * Degree);
            }
            Hold({}, Second);
            const float stopped = Heading();
            EXPECT_LT(std::fabs(stopped - held), 8.0f * Degree) << "it turned on by " << (stopped - held) / Degree;
            Hold({}, Second);
            EXPECT_LT(std::fabs(Heading() - stopped), 1.0f * Degree) << "it did not come to rest";
        }
    }
}

// Up with Left or Right from rest sets the car off in a curve the key's way, whether the two keys come together or
// the turn comes a few frames first: with the inner wheels turned back at once it spun on the spot as often as it
// curved. The car hops as it sets off, and where it is after a second and a half differs much from one start to the
// next; with Right it stays near where it started from two or three starts in seven (1 to 6 frames early), where it
// still turns the key's way.
TEST_F(DemoCarTest, UpWithLeftOrRightSetsOffInACurve)
{
    for (const std::uint8_t key : {Left, Right}) {
        int setOff = 0;
        for (const int early : {0, 1, 2, 3, 4, 5, 6}) {
            SCOPED_TRACE(testing::Message() << (key == Left ? "Left" : "Right") << " " << early << " frames early");
            host.Final();
            steepest = 0.0f;
            StartCar();
            const TZevMatrix start = Car();
            const float heading = Heading();
            Hold({key}, early);
            Hold({Up, key}, Second + Second / 2);
            const float turned = (key == Left ? -1.0f : 1.0f) * (Heading() - heading);
            setOff += Ahead(start) > 1.5f;
            EXPECT_GT(Ahead(start), -1.0f) << "it went back";
            EXPECT_GT(turned, 5.0f * Degree);
            EXPECT_LT(turned, 40.0f * Degree);
            EXPECT_LT(steepest, 30.0f * Degree);
        }
        EXPECT_GE(setOff, 4) << (key == Left ? "Left" : "Right") << ": set off from " << setOff << " starts of 7";
    }
}

// The same drive gives the same car, bit for bit, whatever number of threads the world's step may use.
TEST_F(DemoCarTest, DriveRepeatsBitForBitAtAnyThreadCount)
{
    struct TKeepThreads {
        int threads = ZevDefaultWorkerThreads();
        ~TKeepThreads() { ZevSetDefaultWorkerThreads(threads); }
    } keep;
    TZevMatrix first;
    for (int n : {1, 2, 4}) {
        SCOPED_TRACE(n);
        host.Final();
        ZevSetDefaultWorkerThreads(n);
        StartCar();
        EXPECT_EQ(scene->World->WorkerThreads, n);
        Hold({Up}, Second);
        Hold({Up, Right}, Second / 2);
        Hold({Brake}, Second / 2);
        const TZevMatrix end = Car();
        if (n == 1)
            first = end;
        EXPECT_EQ(std::memcmp(end.m, first.m, sizeof end.m), 0);
    }
}

} // namespace
