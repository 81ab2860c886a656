// The scenes built in code: each is built from its meshes, steps without a display, keeps its bodies finite, and
// does what its keys say; the flight test scene keeps its world to itself.
#include "AppTestFixture.h"

#include "../common/TestFiles.h"

#include "ZevBodyUtil.h"
#include "ZevCarChara.h"
#include "ZevEasyTestScene.h"
#include "ZevFlightScene.h"
#include "ZevFrame.h"
#include "ZevGrabScene.h"
#include "ZevJoint.h"
#include "ZevLandCTree.h"
#include "ZevGameChara.h"
#include "ZevPlaneChara.h"
#include "ZevRobotChara.h"
#include "ZevSceneSupport.h"
#include "ZevSpinScene.h"
#include "ZevVehicleScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using DemoSceneTest = AppSceneTest;

bool Finite(const TZevMatrix& m)
{
    for (float v : m.m)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Every body of the world has a finite pose.
void ExpectWorldFinite(TZevPhscs2World* world)
{
    int bodies = 0;
    ZevForEachWorldBody(world, [&](TZevCollisionMeshObj* body) {
        ++bodies;
        EXPECT_TRUE(Finite(body->GetMatrix())) << "body " << bodies;
    });
    EXPECT_GT(bodies, 0);
}

int CountWorldBodies(TZevPhscs2World* world, bool withChildren)
{
    TZevList bodies;
    ZevCollectWorldBodies(world, bodies, withChildren);
    return bodies.GetCount();
}

void ExpectMatrixNear(const TZevMatrix& a, const TZevMatrix& b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

TEST_F(DemoSceneTest, FlightDemonstrationFollowsItsAircraftAmongBoxesOverTheLand)
{
    TZevGMLoop* scene = Start(new TZevGMLoop);
    ASSERT_NE(dynamic_cast<TZevPlaneChara*>(scene->MainChara), nullptr);
    ASSERT_NE(scene->Land, nullptr);
    // Aircraft, five boxes, a stack of 16 or 25 and the land.
    const int bodies = CountWorldBodies(scene->World, false);
    EXPECT_TRUE(bodies == 1 + 5 + 16 + 1 || bodies == 1 + 5 + 25 + 1) << bodies;
    EXPECT_STREQ(scene->ShownStatusText(), "xキーで前進，カーソルキーで旋回．");
    EXPECT_FLOAT_EQ(scene->World->Gravity(), 29.4f);
    EXPECT_NE(ReadFile("ZevDebug.txt").find("min_depth = "), std::string::npos);
    keys[0x58] = 1; // X: thrust
    Frames(30);
    ExpectWorldFinite(scene->World);
    TZevMatrix expected;
    ZevMatMultiply(expected, ZevMatTranslation(0.0f, 6.0f, -40.0f), scene->MainChara->GetMatrix());
    ExpectMatrixNear(host.Camera->LocalMatrix, expected, 1e-3f);
}

TEST_F(DemoSceneTest, GrabSceneBuildsTheRobotLandBoxesAndHeartsAndRisesUnderE)
{
    TZevGrabScene* scene = Start(new TZevGrabScene);
    ASSERT_NE(scene->Robot, nullptr);
    EXPECT_EQ(scene->MainChara, scene->Robot);
    ASSERT_NE(scene->Land, nullptr);
    EXPECT_EQ(CountWorldBodies(scene->World, false), 1 + 1 + 2 + 2);
    EXPECT_FLOAT_EQ(renderer.ViewSettings[13], -50.0f);
    Frames(40);
    ExpectWorldFinite(scene->World);
    const float standing = scene->Robot->GetMatrix().m[13];
    keys[0x45] = 1; // E: rise
    Frames(40);
    keys[0x45] = 0;
    EXPECT_GT(scene->Robot->GetMatrix().m[13], standing);
    ExpectWorldFinite(scene->World);
    // The camera looks on from a fixed place.
    EXPECT_NEAR(host.Camera->LocalMatrix.m[13], 12.0f * std::cos(0.7853982f) + 150.0f * std::sin(0.7853982f), 1.0f);
    keys[27] = 1; // ESCAPE held down
    host.Frame();
    EXPECT_EQ(host.QuitFlag, 1);
}

// Where a point shows in a 640 x 480 view through the camera frame: -1 to 1 across and up inside the view (the
// renderers' projection: x and y over the depth, x scaled by the aspect); nothing behind the camera.
bool InView(const TZevMatrix& camera, const TZevVector& p)
{
    TZevMatrix view;
    if (!ZevMatInverse(view, camera))
        return false;
    const float* v = view.m;
    const float x = p.x * v[0] + p.y * v[4] + p.z * v[8] + v[12];
    const float y = p.x * v[1] + p.y * v[5] + p.z * v[9] + v[13];
    const float z = p.x * v[2] + p.y * v[6] + p.z * v[10] + v[14];
    return z > 0.0f && std::fabs(0.75f * x / z) < 1.0f && std::fabs(y / z) < 1.0f;
}

// The lowest point of the robot's legs.
float LowestLegPoint(TZevCollisionMeshObj* robot)
{
    float lowest = 3.4e37f;
    TZevList bodies;
    CollectBodyTree(robot, bodies);
    for (const TZevFMCTTree* b : ZevItems<TZevCollisionMeshObj>(bodies))
        for (int v = 0; v < b->GetVertexCount(); ++v)
            lowest = std::min(lowest, b->currentVertices[v].y);
    return lowest;
}

// The turn of a body's heading (its z axis on the ground) from another's, in radians.
float HeadingTurn(const TZevMatrix& m, const TZevMatrix& from)
{
    const float c = (m.m[8] * from.m[8] + m.m[10] * from.m[10]) /
                    (std::hypot(m.m[8], m.m[10]) * std::hypot(from.m[8], from.m[10]));
    return std::acos(std::clamp(c, -1.0f, 1.0f));
}

// The tilt of a body's y axis from the vertical, in degrees.
float TiltDegrees(const TZevMatrix& m)
{
    return std::acos(std::clamp(m.m[5] / std::hypot(m.m[4], m.m[5], m.m[6]), -1.0f, 1.0f)) * 57.29578f;
}

// The robot under keys held as a person holds them: E tapped, E held 0.6 s, X held after it. It rises or sinks by
// what the key was held for, stays in the fixed view and comes to rest within a second of the key's release: from
// then on it keeps its height for the 3 s watched (a robot that sinks slowly moves by little from frame to frame).
TEST_F(DemoSceneTest, GrabSceneRobotRisesAndDescendsByWhatItsKeysAreHeldForAndStaysInView)
{
    TZevGrabScene* scene = Start(new TZevGrabScene);
    ASSERT_NE(scene->Robot, nullptr);
    Frames(150); // on its legs
    const auto height = [&] { return scene->Robot->MainPart->Matrix.m[13]; };
    const float ground = height();
    struct Case {
        const char* Name;
        std::uint8_t Key;
        int Frames;          // held for
        float Low, High;     // the rise at its highest (or its lowest, for X), from where it started
    };
    const Case cases[] = {
        {"E tapped", 'E', 5, 0.5f, 6.0f},
        {"E held 0.6 s", 'E', 30, 14.0f, 21.0f},
        {"X held 1.5 s", 'X', 75, -45.0f, -10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const float start = height();
        float highest = start, lowest = start;
        int out = 0;
        std::vector<float> after; // the height at every frame after the key
        for (int f = 0; f < c.Frames + 200; ++f) {
            keys[c.Key] = f < c.Frames;
            host.Frame();
            const float* m = scene->Robot->MainPart->Matrix.m;
            const TZevVector p(m[12], m[13], m[14]);
            out += !InView(host.Camera->LocalMatrix, p);
            highest = std::max(highest, p.y);
            lowest = std::min(lowest, p.y);
            if (f >= c.Frames)
                after.push_back(p.y);
        }
        keys[c.Key] = 0;
        EXPECT_EQ(out, 0) << "frames with the robot out of view";
        const float rise = c.High > 1.0f ? highest - start : lowest - start;
        EXPECT_GE(rise, c.Low);
        EXPECT_LE(rise, c.High);
        // At rest from the first frame after which it never moves by more than 0.5 again.
        std::size_t atRest = after.size();
        for (std::size_t i = after.size(); i-- > 0;) {
            const auto [low, high] = std::minmax_element(after.begin() + static_cast<long>(i), after.end());
            if (*high - *low > 0.5f)
                break;
            atRest = i;
        }
        EXPECT_LE(atRest, 50u) << "frames after the key before it came to rest";
    }
    EXPECT_LT(height(), ground + 6.0f) << "X did not bring it back down";
    ExpectWorldFinite(scene->World);
}

// The height E gives the robot stays while no key is held: for 10 s its legs' lowest point keeps within a unit of
// where the rise left it; X brings it back down onto its legs.
TEST_F(DemoSceneTest, GrabSceneRobotKeepsTheHeightEGaveItUntilX)
{
    TZevGrabScene* scene = Start(new TZevGrabScene);
    ASSERT_NE(scene->Robot, nullptr);
    Frames(150); // on its legs
    const float standing = LowestLegPoint(scene->Robot);
    keys['E'] = 1;
    Frames(30);
    keys['E'] = 0;
    Frames(50); // comes to rest
    const float risen = LowestLegPoint(scene->Robot);
    EXPECT_GT(risen, standing + 12.0f);
    float farthest = 0.0f;
    for (int f = 0; f < 500; ++f) {
        host.Frame();
        farthest = std::max(farthest, std::fabs(LowestLegPoint(scene->Robot) - risen));
    }
    EXPECT_LT(farthest, 1.0f) << "from " << risen;
    keys['X'] = 1;
    Frames(75);
    keys['X'] = 0;
    Frames(50);
    EXPECT_NEAR(LowestLegPoint(scene->Robot), standing, 1.0f);
    ExpectWorldFinite(scene->World);
}

// The top box of the stack, by where it starts.
TZevGameChara* TopBox(TZevPhscs2World* world)
{
    TZevGameChara* top = nullptr;
    ZevForEachWorldBody(world, [&](TZevCollisionMeshObj* body) {
        const TZevMatrix m = body->GetMatrix();
        if (m.m[12] == 0.0f && m.m[14] == 0.0f && m.m[13] > 30.0f && m.m[13] < 30.1f)
            top = dynamic_cast<TZevGameChara*>(body);
    });
    return top;
}

// A person at the robot's keys who watches it: every 0.1 s (as often as a person changes keys) the arrow keys
// (along the robot's own axes) and E / X are set to bring it towards a target point, let go early by its speed, and
// D (grab) or S (open) is held as asked. Set every frame, E and X shook the robot up and down at 25 Hz, many times
// as hard as gravity, and the box walked along the legs and out of them: no person's fingers do that.
class TRobotDriver {
public:
    TRobotDriver(TZevEngineHost& host, std::uint8_t* keys, TZevRobotChara* robot)
        : Host(host), Keys(keys), Robot(robot), Last(Position())
    {
    }
    TZevVector Position() const
    {
        const TZevMatrix& m = Robot->MainPart->Matrix;
        return TZevVector(m.m[12], m.m[13], m.m[14]);
    }
    // One frame towards the target, with the hand key (0 none) held.
    void Frame(const TZevVector& target, std::uint8_t hand)
    {
        if (Count++ % FramesPerLook == 0)
            Look(target, hand);
        Host.Frame();
        OutOfView += !InView(Host.Camera->LocalMatrix, Position());
    }
    void Frames(const TZevVector& target, std::uint8_t hand, int n)
    {
        for (int i = 0; i < n; ++i)
            Frame(target, hand);
    }

private:
    static constexpr int FramesPerLook = 5;

    void Look(const TZevVector& target, std::uint8_t hand)
    {
        for (int k = 0; k < 256; ++k)
            Keys[k] = 0;
        const TZevVector p = Position();
        const float since = 0.02f * FramesPerLook;
        const TZevVector v((p.x - Last.x) / since, (p.y - Last.y) / since, (p.z - Last.z) / since);
        Last = p;
        const float* r = Robot->MainPart->Matrix.m;
        const float ex = target.x - p.x - 0.4f * v.x, ez = target.z - p.z - 0.4f * v.z;
        const float side = ex * r[0] + ez * r[2], forward = ex * r[8] + ez * r[10];
        Keys[side > 0.0f ? 0x27 : 0x25] = std::fabs(side) > 1.0f;  // Right / Left
        Keys[forward > 0.0f ? 0x26 : 0x28] = std::fabs(forward) > 1.0f; // Up / Down
        const float ey = target.y - p.y - 0.3f * v.y;
        Keys['E'] = ey > 0.5f;
        Keys['X'] = ey < -0.5f;
        if (hand != 0)
            Keys[hand] = 1;
    }

    TZevEngineHost& Host;
    std::uint8_t* Keys;
    TZevRobotChara* Robot;
    TZevVector Last;
    int Count = 0;

public:
    int OutOfView = 0; // frames that ended with the robot out of the view
};

TZevVector PartPosition(TZevGameChara* body)
{
    const TZevMatrix& m = body->MainPart->Matrix;
    return TZevVector(m.m[12], m.m[13], m.m[14]);
}

// Flown over the stack of boxes with its legs open (S), lowered round the top box, D closes the legs on it, E lifts
// it off the box below and the arrow keys carry it away; from nine starts (the boxes settled for 2.8 to 3.2 s, the
// robot aimed 0.6 to either side of the box's middle). The way over the stack never touches the box and the robot
// stays in view in every run. Closing the legs round a box while hovering is not sure: a leg that meets the box's
// edge off its middle can throw it out (1 or 2 runs in 9 do), so two runs in three must carry it.
TEST_F(DemoSceneTest, GrabSceneRobotPicksUpTheTopBoxAndCarriesItUnderItsKeys)
{
    int carried = 0, runs = 0;
    for (const int settle : {140, 150, 160}) {
        for (const float aim : {0.0f, -0.6f, 0.6f}) {
            SCOPED_TRACE(testing::Message() << "settled " << settle << " frames, aimed " << aim << " off");
            host.Final();
            TZevGrabScene* scene = Start(new TZevGrabScene);
            ASSERT_NE(scene->Robot, nullptr);
            TZevGameChara* top = TopBox(scene->World);
            ASSERT_NE(top, nullptr);
            std::fill_n(keys, 256, 0); // the last run's driver left its keys down
            Frames(settle);            // the robot lands and the boxes settle
            const TZevVector rest = PartPosition(top);
            const TZevVector over(rest.x + aim, rest.y, rest.z - aim);
            TRobotDriver driver(host, keys, scene->Robot);
            const TZevVector start = driver.Position();
            driver.Frames(TZevVector(start.x, over.y + 45.0f, start.z), 'S', 100);
            driver.Frames(TZevVector(over.x, over.y + 45.0f, over.z), 'S', 200);
            EXPECT_NEAR(PartPosition(top).y, rest.y, 1.0f) << "the robot knocked the box on its way";
            driver.Frames(TZevVector(over.x, over.y + 25.0f, over.z), 'S', 100);
            driver.Frames(TZevVector(over.x, over.y + 25.0f, over.z), 'D', 100);
            driver.Frames(TZevVector(over.x, over.y + 45.0f, over.z), 'D', 100);
            TZevVector box = PartPosition(top), robot = driver.Position();
            const bool lifted = box.y > rest.y + 15.0f && std::fabs(box.x - robot.x) < 5.0f &&
                                std::fabs(box.z - robot.z) < 10.0f;
            // Carried slowly along x: the legs hold the box by its long sides, along which it slips a little.
            for (int i = 0; i < 60; ++i)
                driver.Frame(TZevVector(over.x + 0.3f * static_cast<float>(i), over.y + 45.0f, over.z), 'D');
            box = PartPosition(top);
            robot = driver.Position();
            const bool carry = lifted && box.x - rest.x > 8.0f && box.y > rest.y + 15.0f &&
                               std::fabs(box.x - robot.x) < 5.0f && std::fabs(box.z - robot.z) < 20.0f;
            std::printf("settled %d frames, aimed %.1f off: box at (%.1f, %.1f, %.1f) from where it rested, the robot "
                        "(%.1f, %.1f, %.1f) from it%s\n",
                        settle, aim, box.x - rest.x, box.y - rest.y, box.z - rest.z, robot.x - box.x,
                        robot.y - box.y, robot.z - box.z, carry ? "" : ": not carried");
            carried += carry;
            ++runs;
            EXPECT_EQ(driver.OutOfView, 0);
            ExpectWorldFinite(scene->World);
        }
    }
    EXPECT_GE(carried * 3, runs * 2) << carried << " of " << runs;
}

// A key held for a number of frames, with others held beside it (none: a pause).
struct THeldKeys {
    const char* Keys; // 'E', 'S', 'X', 'D', '<' for the left arrow
    int Frames;
};

// Holds each step's keys for its frames, as the view feeds the key table: down from the first frame to the last.
// `each` runs after every frame.
template <class F> void HoldKeys(TZevEngineHost& host, std::uint8_t* keys, const THeldKeys& step, F&& each)
{
    for (const char* k = step.Keys; *k != 0; ++k)
        keys[*k == '<' ? 0x25 : static_cast<std::uint8_t>(*k)] = 1;
    for (int f = 0; f < step.Frames; ++f) {
        host.Frame();
        each();
    }
    for (int k = 0; k < 256; ++k)
        keys[k] = 0;
}

// After E, or E and S, and no key held since, the robot comes to rest with its legs open as with them closed: from
// 2 s after the key on, for 20 s, it tilts less than 3 degrees and its legs' lowest point stays within a unit.
TEST_F(DemoSceneTest, GrabSceneRobotComesToRestWithItsLegsClosedOrOpen)
{
    for (const char* legs : {"closed", "open"}) {
        SCOPED_TRACE(legs);
        host.Final();
        TZevGrabScene* scene = Start(new TZevGrabScene);
        ASSERT_NE(scene->Robot, nullptr);
        Frames(150); // on its legs
        HoldKeys(host, keys, {"E", 50}, [] {});
        if (legs[0] == 'o')
            HoldKeys(host, keys, {"S", 40}, [] {});
        Frames(100);
        const float lowest = LowestLegPoint(scene->Robot);
        float tilt = 0.0f, moved = 0.0f;
        HoldKeys(host, keys, {"", 1000}, [&] {
            tilt = std::max(tilt, TiltDegrees(scene->Robot->MainPart->Matrix));
            moved = std::max(moved, std::fabs(LowestLegPoint(scene->Robot) - lowest));
        });
        EXPECT_LT(tilt, 3.0f) << "rocked";
        EXPECT_LT(moved, 1.0f) << "its legs sank or rose";
    }
}

// The arrow keys tapped for 0.1 s and held for 1 s, the robot standing on its legs or hovering with them open:
// a tap moves it 1.5 to 2 units; let go after a second, it stops within 3.
TEST_F(DemoSceneTest, GrabSceneRobotMovesByWhatItsArrowKeysAreHeldFor)
{
    for (const char* held : {"", "ES"}) {
        SCOPED_TRACE(*held != 0 ? "hovering, legs open" : "standing");
        host.Final();
        TZevGrabScene* scene = Start(new TZevGrabScene);
        ASSERT_NE(scene->Robot, nullptr);
        Frames(150); // on its legs
        for (const char* k = held; *k != 0; ++k) {
            HoldKeys(host, keys, {std::string(1, *k).c_str(), 50}, [] {});
            Frames(100);
        }
        const auto across = [](const TZevVector& a, const TZevVector& b) { return std::hypot(b.x - a.x, b.z - a.z); };
        for (const std::uint8_t arrow : {0x25, 0x26, 0x27, 0x28}) {
            SCOPED_TRACE(testing::Message() << "arrow " << static_cast<int>(arrow));
            TZevVector start = PartPosition(scene->Robot);
            keys[arrow] = 1;
            Frames(5);
            keys[arrow] = 0;
            Frames(75);
            const float tap = across(start, PartPosition(scene->Robot));
            EXPECT_GE(tap, 1.3f);
            EXPECT_LE(tap, 2.2f);
            keys[arrow] = 1;
            Frames(50);
            keys[arrow] = 0;
            start = PartPosition(scene->Robot);
            Frames(75);
            EXPECT_LT(across(start, PartPosition(scene->Robot)), 3.0f) << "after it was let go";
        }
    }
}

// The way to the stack as the README tells it, with keys held for a person's times: E about a second lifts the
// legs above the stack, the arrow key brings the robot next to it, S opens the legs there and the arrow key takes
// it on over the stack. The robot keeps its heading all the way (the arrow keys keep matching the view's axes)
// and its legs leave the top box where it stands.
TEST_F(DemoSceneTest, GrabSceneRobotKeepsItsHeadingAndClearsTheStackOnItsWayOverIt)
{
    TZevGrabScene* scene = Start(new TZevGrabScene);
    ASSERT_NE(scene->Robot, nullptr);
    TZevGameChara* top = TopBox(scene->World);
    ASSERT_NE(top, nullptr);
    Frames(150); // on its legs
    const TZevMatrix start = scene->Robot->MainPart->Matrix;
    const TZevVector rest = PartPosition(top);
    float turned = 0.0f, spin = 0.0f, moved = 0.0f;
    const auto watch = [&] {
        const TZevRobotChara* robot = scene->Robot;
        turned = std::max(turned, HeadingTurn(robot->MainPart->Matrix, start));
        spin = std::max(spin, std::fabs(robot->MainPart->AngularVelocity.y));
        const TZevVector box = PartPosition(top);
        moved = std::max(moved, std::hypot(box.x - rest.x, box.y - rest.y, box.z - rest.z));
    };
    for (const THeldKeys& step : {THeldKeys{"E", 50}, {"", 20}, {"<", 40}, {"", 20}, {"S", 40}, {"", 20},
                                  THeldKeys{"<", 35}, {"", 50}})
        HoldKeys(host, keys, step, watch);
    const TZevVector robot = PartPosition(scene->Robot);
    EXPECT_LT(std::fabs(robot.x - rest.x), 15.0f) << "not over the stack";
    EXPECT_LT(turned, 0.05f) << "turned";
    EXPECT_LT(spin, 5.0f) << "rocked about y";
    EXPECT_LT(moved, 1.0f) << "the legs moved the top box";
}

// The README's grab and carry as a person does it, who looks a while before each next key: holds of 0.4 to 1.2 s,
// pauses of 0.5 to 3 s (one run waits 10 s with the legs open). E lifts the robot, S opens its legs, the left arrow
// brings it over the stack and is let go before the box's middle (where it stops), X lowers the legs round the top
// box, D closes them on it, E with D lifts it and the left arrow with D carries it; then no key is held for 10 s.
// Where the robot starts across the way and where the person lets go put it within a unit of the box's middle, or
// in two runs about three units off along the way. From 2 s after each key till the next the robot with its legs
// empty is at rest; four runs in five carry the box, which stays up at its height (and the robot, which holds it
// there) and comes to rest in the legs.
TEST_F(DemoSceneTest, GrabSceneRobotCarriesTheTopBoxUnderKeysHeldForAPersonsTimes)
{
    struct Run {
        float Dx, Dz;                  // from the box's middle: where the person lets go, where the robot starts
        float E, S, X, D, Lift, Carry; // holds (s); D stays held through the lift and the carry
        float Pause;                   // between keys (s): this and 3.5 s less it by turns
        float AfterS;                  // the pause with the legs open (s)
    };
    const Run runs[] = {
        {0.0f, 0.0f, 1.0f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2.0f},
        {0.7f, 0.0f, 0.85f, 0.4f, 0.9f, 0.6f, 1.2f, 1.2f, 0.5f, 3.0f},
        {-0.7f, 0.0f, 1.2f, 1.2f, 1.2f, 1.2f, 0.8f, 0.9f, 3.0f, 0.5f},
        {0.0f, 1.0f, 0.9f, 0.6f, 1.1f, 0.8f, 1.1f, 1.1f, 2.0f, 2.5f},
        {0.0f, -1.0f, 1.1f, 1.0f, 0.9f, 0.4f, 1.0f, 1.2f, 1.5f, 1.0f},
        {0.5f, 0.7f, 1.0f, 0.5f, 1.2f, 1.1f, 0.9f, 1.0f, 2.5f, 1.5f},
        {-0.5f, 0.7f, 0.95f, 0.9f, 1.0f, 0.7f, 1.2f, 0.8f, 0.8f, 2.8f},
        {0.5f, -0.7f, 1.15f, 0.7f, 1.1f, 0.9f, 1.1f, 1.1f, 1.2f, 0.7f},
        {-0.5f, -0.7f, 0.9f, 1.1f, 0.95f, 1.0f, 1.0f, 1.0f, 2.8f, 1.2f},
        {0.3f, -0.3f, 1.0f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 10.0f},
        {2.5f, 0.5f, 1.0f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 2.5f, 2.0f},
        {-3.0f, -0.5f, 1.1f, 0.9f, 1.0f, 0.9f, 1.1f, 1.0f, 1.0f, 1.5f},
    };
    const std::filesystem::path here = std::filesystem::current_path(); // a scene makes its folder current
    int carried = 0;
    for (const Run& r : runs) {
        SCOPED_TRACE(testing::Message() << "at (" << r.Dx << ", " << r.Dz << "), E " << r.E << " s, X " << r.X
                                        << " s, pause " << r.Pause << " s, after S " << r.AfterS << " s");
        host.Final();
        std::filesystem::current_path(here);
        TZevGrabScene* scene = Start(new TZevGrabScene);
        TZevRobotChara* robot = scene->Robot;
        ASSERT_NE(robot, nullptr);
        TZevGameChara* top = TopBox(scene->World);
        ASSERT_NE(top, nullptr);
        TZevMatrix across;
        robot->PlaceAt(ZevMatMultiply(across, robot->GetMatrix(), ZevMatTranslation(0.0f, 0.0f, r.Dz)));
        Frames(150); // on its legs
        const TZevVector rest = PartPosition(top);
        int pauses = 0;
        float restless = 0.0f; // the most tilt from 2 s after a key till the next
        const auto hold = [&](const char* held, float seconds) {
            int idle = 0;
            HoldKeys(host, keys, {held, static_cast<int>(std::lround(seconds * 50.0f))}, [&] {
                if (*held == 0 && ++idle > 100)
                    restless = std::max(restless, TiltDegrees(robot->MainPart->Matrix));
            });
        };
        const auto pause = [&](const char* held) { hold(held, pauses++ % 2 == 0 ? r.Pause : 3.5f - r.Pause); };
        hold("E", r.E); // up till its legs clear the stack
        pause("");
        hold("S", r.S); // the legs open
        hold("", r.AfterS);
        // Over the stack, let go where it will stop over the box (watched, not timed: about 1.6 s).
        keys[0x25] = 1;
        for (int f = 0; f < 150 && PartPosition(robot).x > rest.x + 3.0f + r.Dx; ++f)
            host.Frame();
        keys[0x25] = 0;
        pause("");
        const TZevVector over = PartPosition(robot);
        hold("X", r.X); // down round the box
        pause("");
        EXPECT_LT(restless, 3.0f) << "rocked with its legs empty";
        hold("D", r.D); // the legs close on it
        pause("D");
        hold("DE", r.Lift); // and lift it
        pause("D");
        hold("D<", r.Carry); // carried
        // Left alone for 10 s: the mean heights of the box and the robot 1.5 to 2.5 s after the last key and over
        // the last second; the most tilt over the last 4 s.
        float boxEarly = 0.0f, boxLate = 0.0f, robotEarly = 0.0f, robotLate = 0.0f, tilt = 0.0f;
        int f = 0;
        HoldKeys(host, keys, {"", 500}, [&] {
            const float b = PartPosition(top).y, h = PartPosition(robot).y;
            ++f;
            if (f > 75 && f <= 125) {
                boxEarly += b / 50.0f;
                robotEarly += h / 50.0f;
            } else if (f > 450) {
                boxLate += b / 50.0f;
                robotLate += h / 50.0f;
            }
            if (f > 300)
                tilt = std::max(tilt, TiltDegrees(robot->MainPart->Matrix));
        });
        const TZevVector box = PartPosition(top), at = PartPosition(robot);
        const bool carry = box.y > rest.y + 15.0f && std::fabs(box.x - at.x) < 8.0f &&
                           std::fabs(box.z - at.z) < 15.0f && box.x < rest.x - 20.0f;
        carried += carry;
        std::printf("over the box at (%.2f, %.2f), box carried to (%.1f, %.1f, %.1f) with the robot at (%.1f, %.1f, "
                    "%.1f); in the last 8 s the box moved %.2f up, the robot %.2f; tilt %.1f degrees\n",
                    over.x - rest.x, over.z - rest.z, box.x - rest.x, box.y - rest.y, box.z - rest.z, at.x - rest.x,
                    at.y - rest.y, at.z - rest.z, boxLate - boxEarly, robotLate - robotEarly, tilt);
        if (carry) {
            EXPECT_NEAR(boxLate, boxEarly, 0.5f) << "the box slipped in the legs";
            // Its weight pulls the robot down 0.15 in those 8 s where nothing holds the height.
            EXPECT_NEAR(robotLate, robotEarly, 0.05f) << "the robot sank with the box";
            EXPECT_LT(tilt, 3.0f) << "the robot did not come to rest with the box";
        }
        ExpectWorldFinite(scene->World);
    }
    RecordProperty("carried", carried);
    std::printf("carried %d of %d\n", carried, static_cast<int>(std::size(runs)));
    EXPECT_GE(carried * 5, static_cast<int>(std::size(runs)) * 4) << carried << " of " << std::size(runs);
}

// With no key held the robot stands where it landed for 10 s: it neither drifts, sinks, rocks nor turns.
TEST_F(DemoSceneTest, GrabSceneRobotStandsStillWithNoKeyHeld)
{
    TZevGrabScene* scene = Start(new TZevGrabScene);
    ASSERT_NE(scene->Robot, nullptr);
    Frames(150); // on its legs
    const TZevMatrix start = scene->Robot->MainPart->Matrix;
    float farthest = 0.0f, sunk = 0.0f, lean = 0.0f, turned = 0.0f;
    for (int f = 0; f < 500; ++f) {
        host.Frame();
        const TZevMatrix& m = scene->Robot->MainPart->Matrix;
        farthest = std::max(farthest, std::hypot(m.m[12] - start.m[12], m.m[14] - start.m[14]));
        sunk = std::max(sunk, std::fabs(m.m[13] - start.m[13]));
        lean = std::max(lean, std::hypot(m.m[4], m.m[6]));
        // The heading's turn from the start, from the z axes' dot product on the ground.
        const float c = (m.m[8] * start.m[8] + m.m[10] * start.m[10]) /
                        (std::hypot(m.m[8], m.m[10]) * std::hypot(start.m[8], start.m[10]));
        turned = std::max(turned, std::acos(std::clamp(c, -1.0f, 1.0f)));
    }
    EXPECT_LT(farthest, 1.0f) << "drifted";
    EXPECT_LT(sunk, 1.0f) << "sank or rose";
    EXPECT_LT(lean, 0.05f) << "rocked";
    EXPECT_LT(turned, 0.05f) << "turned";
    EXPECT_LT(std::fabs(scene->Robot->MainPart->AngularVelocity.y), 0.5f) << "still spinning";
}

// The robot's heading on the ground in degrees, followed through whole turns (positive from z towards x): each
// call adds the turn since the last.
class THeadingWatch {
public:
    explicit THeadingWatch(const TZevRobotChara* robot) : Robot(robot), Last(Raw()) {}
    // The turn since the last call.
    float Step()
    {
        const float now = Raw();
        float d = now - Last;
        d -= 360.0f * std::round(d / 360.0f);
        Last = now;
        Total += d;
        return d;
    }
    float Total = 0.0f;

private:
    float Raw() const
    {
        const float* m = Robot->MainPart->Matrix.m;
        return std::atan2(m[8], m[10]) * 57.29578f;
    }
    const TZevRobotChara* Robot;
    float Last;
};

// Each key of a string held 0.8 s, with a pause of 1.5 s after it.
void HoldEachKey(TZevEngineHost& host, std::uint8_t* keys, const char* each)
{
    for (const char* k = each; *k != 0; ++k) {
        const char key[2] = {*k, 0};
        HoldKeys(host, keys, {key, 40}, [] {});
        HoldKeys(host, keys, {"", 75}, [] {});
    }
}

// Z and C held for a person's times, the robot standing, hovering, with its legs open or closed: it turns about
// 90 degrees a second while the key is held (Z one way, C the other; Z held 0.98 s turned it 300 degrees and on
// 130 past the key's release). Let go, it stops within 10 degrees of where the key left it, from 1 s after the
// release it keeps within 5 degrees (hovering with its legs open, the legs swing it about 3.5 more), and from 2 s
// after it its heading moves less than 0.1 degree a step.
TEST_F(DemoSceneTest, GrabSceneRobotTurnsUnderZAndCAndStopsWhereTheKeyLeavesIt)
{
    struct Case {
        const char* Name;
        const char* Before; // keys held 0.8 s each first
        const char* Key;
        float Held; // s
    };
    const Case cases[] = {
        {"Z 0.98 s standing", "", "Z", 0.98f},
        {"C 0.96 s standing", "", "C", 0.96f},
        {"Z 0.5 s standing", "", "Z", 0.5f},
        {"C 0.7 s hovering, legs open", "ES", "C", 0.7f},
        {"Z 1.2 s standing, legs closed", "D", "Z", 1.2f},
        {"C 0.4 s hovering, legs closed", "ED", "C", 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        host.Final();
        std::fill_n(keys, 256, 0);
        TZevGrabScene* scene = Start(new TZevGrabScene);
        ASSERT_NE(scene->Robot, nullptr);
        Frames(150); // on its legs
        HoldEachKey(host, keys, c.Before);
        THeadingWatch heading(scene->Robot);
        HoldKeys(host, keys, {c.Key, static_cast<int>(std::lround(c.Held * 50.0f))}, [&] { heading.Step(); });
        const float way = *c.Key == 'Z' ? -1.0f : 1.0f;
        const float turned = way * heading.Total;
        float past = 0.0f, atOne = 0.0f, wandered = 0.0f, step = 0.0f;
        int f = 0;
        HoldKeys(host, keys, {"", 250}, [&] {
            const float d = heading.Step();
            past = std::max(past, std::fabs(heading.Total * way - turned));
            if (++f == 50)
                atOne = heading.Total;
            if (f > 50)
                wandered = std::max(wandered, std::fabs(heading.Total - atOne));
            if (f > 100)
                step = std::max(step, std::fabs(d));
        });
        std::printf("%s: turned %.1f while held, %.1f at most from there after, %.2f from 1 s on, %.3f a step from 2 s "
                    "on\n",
                    c.Name, turned, past, wandered, step);
        EXPECT_GT(turned, 60.0f * c.Held) << "turned too little, or the wrong way";
        EXPECT_LT(turned, 110.0f * c.Held) << "turned too far";
        EXPECT_LT(past, 10.0f) << "ran on past the key's release";
        EXPECT_LT(wandered, 5.0f) << "not still within a second";
        EXPECT_LT(step, 0.1f) << "not at rest 2 s after the key";
        ExpectWorldFinite(scene->World);
    }
}

// After a key, with its legs open or closed, standing or hovering, the robot keeps its heading: from 2 s after
// the last key, for 8 s, it moves less than 0.1 degree a step (with its legs closed it turned to and fro by up to
// 5 degrees a step, reversing at nearly every one) and about half a degree in all at most (the turn S and D gave it
// through the hips crept back through the whole 8 s, up to 1.5 degrees). Where it ends within that differs from run
// to run with what else the scene's step does (0.36 or 0.52 at most over the six runs as the boxes beside it settle
// by one contact law or another).
TEST_F(DemoSceneTest, GrabSceneRobotKeepsItsHeadingStillAfterAKeyWithItsLegsOpenOrClosed)
{
    for (const char* before : {"", "D", "S", "ED", "ES", "SD"}) {
        SCOPED_TRACE(testing::Message() << "keys before: \"" << before << "\"");
        host.Final();
        std::fill_n(keys, 256, 0);
        TZevGrabScene* scene = Start(new TZevGrabScene);
        ASSERT_NE(scene->Robot, nullptr);
        Frames(150); // on its legs
        HoldEachKey(host, keys, before);
        Frames(25); // 2 s after the last key
        THeadingWatch heading(scene->Robot);
        float step = 0.0f;
        HoldKeys(host, keys, {"", 400}, [&] { step = std::max(step, std::fabs(heading.Step())); });
        std::printf("after \"%s\": %.3f degrees a step at most, %.2f in all\n", before, step, heading.Total);
        EXPECT_LT(step, 0.1f);
        EXPECT_LT(std::fabs(heading.Total), 0.6f);
    }
}

// Opening or closing the legs does not turn the robot, also after a turn: Z or C held 0.4 to 0.6 s and left 1.5 or
// 2 s to stop, then S or D held 0.5 s and left 1.5 s. The turn left the hips twisted against the body, and the hip
// pairs then swung different ways to their stops: the body swung 9 to 15 degrees while the key was held. Some
// timings swung it up to 6 degrees as the closing legs met the ground. One key pair per run of the table, so that
// the pairs run side by side.
class GrabSceneFoldAfterTurn : public DemoSceneTest, public testing::WithParamInterface<const char*> {};

TEST_P(GrabSceneFoldAfterTurn, KeepsTheHeadingTheTurnLeftWhileTheLegsOpenOrClose)
{
    const char* keysHeld = GetParam();
    const char turn[2] = {keysHeld[0], 0}, fold[2] = {keysHeld[1], 0};
    struct Timing {
        int Turn, Pause; // frames
    };
    for (const Timing t : {Timing{25, 75}, Timing{20, 75}, Timing{30, 75}, Timing{20, 100}, Timing{30, 100}}) {
        SCOPED_TRACE(testing::Message() << keysHeld << ": turn " << t.Turn << ", pause " << t.Pause);
        host.Final();
        std::fill_n(keys, 256, 0);
        TZevGrabScene* scene = Start(new TZevGrabScene);
        ASSERT_NE(scene->Robot, nullptr);
        Frames(150); // on its legs
        HoldKeys(host, keys, {turn, t.Turn}, [] {});
        HoldKeys(host, keys, {"", t.Pause}, [] {});
        THeadingWatch heading(scene->Robot);
        float swing = 0.0f;
        const auto watch = [&] {
            heading.Step();
            swing = std::max(swing, std::fabs(heading.Total));
        };
        HoldKeys(host, keys, {fold, 25}, watch);
        HoldKeys(host, keys, {"", 75}, watch);
        std::printf("%s turn %d pause %d: %.2f degrees at most, %.2f at the end\n", keysHeld, t.Turn, t.Pause, swing,
                    heading.Total);
        EXPECT_LT(swing, 3.0f) << "swung while the legs moved";
        EXPECT_LT(std::fabs(heading.Total), 1.5f) << "ended off the heading";
        ExpectWorldFinite(scene->World);
    }
}

INSTANTIATE_TEST_SUITE_P(DemoSceneTest, GrabSceneFoldAfterTurn, testing::Values("ZS", "ZD", "CS", "CD"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The vehicle scene's chase view: upright (its y axis straight up, its x axis level), looking along the car's
// heading on the ground, 40 behind the car and 12 above it, however the car lies.
void ExpectChaseView(const TZevMatrix& camera, const TZevMatrix& car)
{
    EXPECT_NEAR(camera.m[4], 0.0f, 1e-5f);
    EXPECT_NEAR(camera.m[5], 1.0f, 1e-5f);
    EXPECT_NEAR(camera.m[6], 0.0f, 1e-5f);
    EXPECT_NEAR(camera.m[1], 0.0f, 1e-5f);
    EXPECT_NEAR(camera.m[9], 0.0f, 1e-5f);
    const float flat = std::hypot(car.m[8], car.m[10]);
    if (flat > 0.2f) {
        EXPECT_NEAR(camera.m[8], car.m[8] / flat, 1e-4f);
        EXPECT_NEAR(camera.m[10], car.m[10] / flat, 1e-4f);
    }
    EXPECT_NEAR(camera.m[12], car.m[12] - 40.0f * camera.m[8], 1e-3f);
    EXPECT_NEAR(camera.m[13], car.m[13] + 12.0f, 1e-3f);
    EXPECT_NEAR(camera.m[14], car.m[14] - 40.0f * camera.m[10], 1e-3f);
}

TEST_F(DemoSceneTest, VehicleStandsOnFourJointedWheelsAndDrivesUnderTheCursorKeys)
{
    TZevVehicleScene* scene = Start(new TZevVehicleScene);
    ASSERT_NE(scene->Vehicle, nullptr);
    for (int k = 0; k < 4; ++k) {
        ASSERT_NE(scene->Vehicle->JointAt(k), nullptr) << k;
        EXPECT_EQ(scene->Vehicle->JointAt(k)->LimitFlag, 1);
    }
    EXPECT_STREQ(scene->ShownStatusText(), "カーソルキーで移動\n");
    Frames(150); // falls onto the land and settles
    ExpectWorldFinite(scene->World);
    const TZevMatrix start = scene->Vehicle->GetMatrix();
    EXPECT_GT(start.m[5], 0.8f); // upright
    keys[0x26] = 1; // Up
    Frames(100);
    keys[0x26] = 0;
    const TZevMatrix end = scene->Vehicle->GetMatrix();
    const float dx = end.m[12] - start.m[12], dz = end.m[14] - start.m[14];
    EXPECT_GT(std::sqrt(dx * dx + dz * dz), 5.0f);
    ExpectChaseView(host.Camera->LocalMatrix, end);
}

// Rolled onto its side, on its roof, or standing on its nose, the car drags no view over with it: every frame the
// view stays upright behind the car (on its nose, along the heading it had before).
TEST_F(DemoSceneTest, VehicleViewStaysUprightWhateverWayTheCarLies)
{
    const struct {
        const char* name;
        float roll, pitch;
    } cases[] = {{"on its side", 1.5707964f, 0.0f}, {"on its roof", 3.1415927f, 0.0f}, {"on its nose", 0.0f, 1.5707964f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.Final();
        TZevVehicleScene* scene = Start(new TZevVehicleScene);
        ASSERT_NE(scene->Vehicle, nullptr);
        Frames(20);
        const TZevVector heading(host.Camera->LocalMatrix.m[8], 0.0f, host.Camera->LocalMatrix.m[10]);
        TZevMatrix roll, pitch, turned;
        ZevMatRotationZ(roll, c.roll);
        ZevMatRotationX(pitch, c.pitch);
        const TZevMatrix at = scene->Vehicle->GetMatrix();
        ZevMatMultiply(turned, ZevMatMultiply(turned, roll, pitch), ZevMatTranslation(at.m[12], at.m[13] + 20.0f, at.m[14]));
        scene->Vehicle->PlaceAt(turned);
        keys[0x26] = 1; // Up: the wheels spin in the air or push it along
        for (int i = 0; i < 60; ++i) {
            host.Frame();
            ExpectChaseView(host.Camera->LocalMatrix, scene->Vehicle->GetMatrix());
            if (c.pitch != 0.0f && i == 0) {
                EXPECT_NEAR(host.Camera->LocalMatrix.m[8], heading.x, 1e-4f);
                EXPECT_NEAR(host.Camera->LocalMatrix.m[10], heading.z, 1e-4f);
            }
            if (HasFailure())
                break;
        }
        keys[0x26] = 0;
        ExpectWorldFinite(scene->World);
    }
}

TEST_F(DemoSceneTest, SpinningSpheresTurnInPlaceAndGoWithTheScene)
{
    TZevSpinScene* scene = Start(new TZevSpinScene);
    ASSERT_EQ(scene->SphereCount, 2);
    ASSERT_NE(scene->Spheres[0], nullptr);
    ASSERT_NE(scene->Spheres[1], nullptr);
    EXPECT_EQ(scene->Spheres[0]->Dynamic, 0);
    Frames(50);
    TZevMatrix yaw;
    ExpectMatrixNear(scene->Spheres[0]->RigidPart->Matrix, ZevMatRotationY(yaw, 0.5f), 1e-4f);
    EXPECT_GT(std::fabs(scene->Spheres[1]->RigidPart->Matrix.m[6]), 0.1f); // turned about x as well
    EXPECT_EQ(host.Camera->LocalMatrix.m[14], -15.0f);
    keys[16] = 1;
    host.Frame();
    host.Frame();
    EXPECT_GT(renderer.CountOf("WorldLines"), 0);
    EXPECT_EQ(CountWorldBodies(scene->World, true), 2);
    scene->OnShutdown();
    EXPECT_EQ(CountWorldBodies(scene->World, true), 0);
}

TEST_F(DemoSceneTest, EasyTestSceneIsAnEmptyLitWorldThatStepsWhatTheConsoleLoads)
{
    TZevEasyTestScene* scene = Start(new TZevEasyTestScene);
    EXPECT_EQ(CountWorldBodies(scene->World, true), 0);
    ASSERT_FALSE(renderer.Lights.empty());
    EXPECT_FLOAT_EQ(renderer.Lights.back().Ambient[1], 0.5f);
    EXPECT_FLOAT_EQ(renderer.ViewSettings[14], 0.0f);
    EXPECT_FLOAT_EQ(scene->World->CollisionSpringCoeff, 40.5f);
    Frames(5);
    ASSERT_NE(Run("(setq b (LoadXPhBody \"lbox.x\"))"), "nil\n");
    const std::string start = Run("(GetXPhBodyMat b)");
    Frames(10);
    EXPECT_NE(Run("(GetXPhBodyMat b)"), start);
}

TEST_F(DemoSceneTest, FlightTestSceneFliesInAWorldOfItsOwnWithoutTheWorldStep)
{
    TZevFlightScene* scene = Start(new TZevFlightScene);
    ASSERT_NE(scene->Aircraft, nullptr);
    ASSERT_NE(scene->Land, nullptr);
    EXPECT_EQ(CurrentWorld, nullptr);
    EXPECT_EQ(RootFrame, nullptr);
    const TZevMatrix start = scene->Aircraft->GetMatrix();
    EXPECT_FLOAT_EQ(start.m[12], 3.0f);
    keys[0x58] = 1; // X: thrust
    Frames(30);
    const TZevMatrix end = scene->Aircraft->GetMatrix();
    EXPECT_TRUE(Finite(end));
    EXPECT_NE(end.m[14], start.m[14]);
    EXPECT_EQ(scene->World->StepSize, 0.0f); // the world's own step never ran
    TZevMatrix expected;
    ZevMatMultiply(expected, ZevMatTranslation(0.0f, 6.0f, -16.0f), end);
    ExpectMatrixNear(host.Camera->LocalMatrix, expected, 1e-3f);
}

// The arrow keys steer the aircraft of the flight test scene: Left and Right roll it opposite ways about its nose,
// Up and Down pitch it opposite ways; without them it flies level.
TEST_F(DemoSceneTest, FlightTestSceneSteersUnderTheArrowKeys)
{
    struct Attitude {
        float Roll, Pitch; // the y components of the aircraft's x and z axes
    };
    auto fly = [&](int key) {
        host.Final();
        for (auto& k : keys)
            k = 0;
        TZevFlightScene* scene = Start(new TZevFlightScene);
        keys[0x58] = 1; // X: thrust throughout
        Frames(10);
        if (key != 0)
            keys[key] = 1;
        Frames(15);
        const TZevMatrix m = scene->Aircraft->GetMatrix();
        EXPECT_TRUE(Finite(m));
        return Attitude{m.m[1], m.m[9]};
    };
    const Attitude level = fly(0), left = fly(0x25), right = fly(0x27), up = fly(0x26), down = fly(0x28);
    EXPECT_NEAR(level.Roll, 0.0f, 0.05f);
    EXPECT_NEAR(level.Pitch, 0.0f, 0.05f);
    EXPECT_GT(left.Roll, 0.3f);
    EXPECT_LT(right.Roll, -0.3f);
    EXPECT_NEAR(left.Pitch, 0.0f, 0.05f);
    EXPECT_LT(up.Pitch, -0.3f);
    EXPECT_GT(down.Pitch, 0.3f);
    EXPECT_NEAR(up.Roll, 0.0f, 0.05f);
}

} // namespace
