// The demo program as a person uses it, on an X server of the test's own, driven by real X input from xdotool, on
// the bare server and under a window manager: it starts, each script scene is chosen from the menus by clicks and
// draws (a picture per scene is kept), a line typed into the console changes the world, scenes come and go without
// the threads or the memory of the program growing, and "Files" > "Close" ends it with exit code 0.
#include "DemoTestSupport.h"
#include "XProgramSupport.h"

#include "../common/TestFiles.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t MenuGrey = 0xD4D0C8;
// Colours of a view that shows a scene (the form and a blank view have a few dozen). The emptiest, the default
// world, is sky, text and a floor of flat tiles (their texels magnified as they are): some 160.
constexpr int SceneColours = 120;
const char* const FormName = "Orvelle Physics Engine Demo";
const char* const ViewName = "Orvelle Physics Engine Demo View";
const char* const ConsoleName = "Orvelle Physics Engine Demo Console";

// The crane robot's yellow body in the view: how many pixels show it, and the row and the column of their middle
// (-1 when none).
struct TRobotSeen {
    int Pixels = 0;
    int Row = -1;
    int Column = -1;
};
TRobotSeen RobotInView(const TScreenShot& view)
{
    int count = 0;
    long rows = 0, columns = 0;
    for (int y = 0; y < view.Height; ++y)
        for (int x = 0; x < view.Width; ++x) {
            const std::uint32_t p = view.At(x, y);
            const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                      b = static_cast<int>(p & 0xFF);
            if (r > 180 && g > 160 && b < 90) {
                ++count;
                rows += y;
                columns += x;
            }
        }
    if (count == 0)
        return {};
    return {count, static_cast<int>(rows / count), static_cast<int>(columns / count)};
}

class DemoProgramTest : public XProgramTest, public testing::WithParamInterface<TDesktop> {
protected:
    bool Managed() const override { return GetParam() == TDesktop::Managed; }
    void SetUp() override
    {
        XProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Demo = StartProgram({QE_BIN_DIR "/demo"}, Folder.string());
        ASSERT_GT(Demo, 0);
        ASSERT_TRUE(WaitUntil([&] { return FindWindowPlace(FormName, &Form); }, Patience)) << "no main form";
        ASSERT_TRUE(WaitForScreen([&](const TScreenShot& shot) { return FormShown(shot); }, Patience))
            << "the main form did not show";
    }

    // The main form with its menu bar, not covered by a view.
    bool FormShown(const TScreenShot& shot) const
    {
        return shot.At(Form.Left + 2, Form.ContentTop() + 2) == MenuGrey &&
               shot.At(Form.Left + Form.Width - 2, Form.ContentTop() + 2) == MenuGrey;
    }
    // A view covers the main form: its client area is below its caption, where the form's menu bar is.
    TScreenShot ViewPicture(const TScreenShot& shot) const
    {
        return shot.Part(Form.Left, Form.ContentTop(), Form.Width, Form.Height - Form.Caption);
    }
    // A view that shows a scene: shaded surfaces give a picture of many colours.
    bool SceneDrawn(const TScreenShot& shot) const
    {
        return !FormShown(shot) && ViewPicture(shot).DistinctColours() > SceneColours;
    }
    std::function<bool(const TScreenShot&)> SceneDrawnNow()
    {
        return [this](const TScreenShot& shot) { return SceneDrawn(shot); };
    }
    std::function<bool(const TScreenShot&)> FormShownNow()
    {
        return [this](const TScreenShot& shot) { return FormShown(shot); };
    }
    // A main-form entry, chosen with two clicks: its popup on the bar, then the entry.
    void Choose(const TZevDemoMenuEntry& entry)
    {
        ClickMenu(DemoMenuClicks(entry, TMenuBarPlace{Form.Left, Form.ContentTop(), Form.Width}));
    }
    // The place of one of the program's windows once it shows.
    static TWindowPlace PlaceOf(const std::string& name)
    {
        TWindowPlace place;
        EXPECT_TRUE(WaitUntil([&] { return FindWindowPlace(name, &place); }, Patience)) << "no window " << name;
        return place;
    }
    const TZevDemoMenuEntry& Entry(const char* caption)
    {
        for (const TZevDemoMenuEntry& entry : DemoMenuTable())
            if (std::string(entry.Caption) == caption)
                return entry;
        throw std::runtime_error(caption);
    }
    // A click on a window gives it the keyboard once the program has handled the click.
    static void FocusOn(const char* window, int x, int y)
    {
        Click(x, y);
        ASSERT_TRUE(WaitForFocus(window, Patience)) << window << " did not take the keyboard";
    }
    // A click on the view's caption, or low in its picture.
    static void FocusViewCaption()
    {
        const TWindowPlace view = PlaceOf(ViewName);
        FocusOn(ViewName, view.CaptionX(), view.CaptionY());
    }
    void FocusView() { FocusOn(ViewName, Form.Left + Form.Width / 2, Form.Top + Form.Height - 20); }
    // The console's input pane, the lower half of its client area.
    static void FocusConsole()
    {
        const TWindowPlace console = PlaceOf(ConsoleName);
        const int clientTop = console.ContentTop() + MenuRowHeight;
        FocusOn(ConsoleName, console.Left + console.Width / 2, (clientTop + console.Top + console.Height) / 2 + 30);
    }
    // ESCAPE in the view (after a click that gives it the keyboard) ends its scene; the form shows again.
    void CloseView()
    {
        FocusView();
        Key("Escape");
        ASSERT_TRUE(WaitForScreen(FormShownNow(), Patience)) << "the view did not close";
    }
    // Chooses a scene, waits until it is drawn, keeps its picture and checks it.
    void ShowScene(const TZevDemoMenuEntry& entry, const std::string& name)
    {
        Choose(entry);
        if (std::string(entry.Script) == "LoadWorld.lsp") {
            // Its file dialog opens at once: cancelled, the default world stays.
            ASSERT_TRUE(WaitForWindow("Open", Patience)) << "no file dialog";
            Key("Escape");
        }
        ASSERT_TRUE(WaitForScreen(SceneDrawnNow(), Patience)) << entry.Caption;
        // A few frames on, for the picture kept.
        EXPECT_TRUE(WaitForFrames(10, Patience)) << "the view does not go on drawing";
        const TScreenShot shot = CaptureScreen();
        shot.Part(0, 0, 962, Form.OuterBottom).Save(Picture("demo_" + name));
        const TScreenShot picture = ViewPicture(shot);
        EXPECT_GT(picture.DistinctColours(), SceneColours) << entry.Caption;
        EXPECT_FALSE(FormShown(shot));
    }
    std::string MemoryReport() const { return ReadFile(Folder / "ZevMemoryCheck2.txt"); }
    // A picture's name, marked when a window manager ran.
    std::string Picture(const std::string& name) const { return Managed() ? name + "_wm" : name; }
    // The crane robot once at rest (or after 40 pictures): six pictures 15 frames (0.3 s of the scene) apart show
    // it in the same rows. Two pictures were not enough: a robot that sinks 3 units a second moves by a row or less
    // between two of them.
    TRobotSeen SettledRobot() const
    {
        std::vector<TRobotSeen> seen;
        for (int i = 0; i < 40; ++i) {
            WaitForFrames(15, Patience);
            seen.push_back(RobotInView(ViewPicture(CaptureScreen())));
            if (seen.size() < 6)
                continue;
            const auto last = seen.end() - 6;
            const auto [low, high] =
                std::minmax_element(last, seen.end(), [](const auto& a, const auto& b) { return a.Row < b.Row; });
            if (std::all_of(last, seen.end(), [](const auto& p) { return p.Pixels > 0; }) && high->Row - low->Row <= 1)
                return seen.back();
        }
        return seen.back();
    }

    TWindowPlace Form;
};

std::string PictureName(const char* script)
{
    std::string name = fs::path(script).stem().string();
    return name;
}

// The script scenes of the menus in two halves, each in a program of its own (the halves run side by side).
std::vector<const TZevDemoMenuEntry*> ScriptScenes(int half)
{
    std::vector<const TZevDemoMenuEntry*> scenes;
    for (const TZevDemoMenuEntry& entry : DemoMenuTable())
        if (entry.Kind == TZevDemoEntryKind::ScriptScene)
            scenes.push_back(&entry);
    const std::size_t middle = scenes.size() / 2;
    return half == 0 ? std::vector(scenes.begin(), scenes.begin() + static_cast<std::ptrdiff_t>(middle))
                     : std::vector(scenes.begin() + static_cast<std::ptrdiff_t>(middle), scenes.end());
}

TEST_P(DemoProgramTest, TheFirstScenesDrawAndALineTypedIntoTheConsoleChangesTheWorld)
{
    int threads = 0;
    for (const TZevDemoMenuEntry* entry : ScriptScenes(0)) {
        SCOPED_TRACE(entry->Caption);
        ShowScene(*entry, PictureName(entry->Script));
        if (threads == 0) {
            // The default world: a box loaded from the console falls onto the floor in the next frames.
            const TScreenShot before = ViewPicture(CaptureScreen()).Part(0, 80, FormWidth, 370);
            FocusConsole();
            Type("(place (LoadXPhBody \"lbox.x\") 0 4 0)", 15);
            Key("Return");
            const bool changed = WaitForScreen(
                [&](const TScreenShot& shot) {
                    return ViewPicture(shot).Part(0, 80, FormWidth, 370).Differences(before, 40) > 100;
                },
                Patience);
            EXPECT_TRUE(changed) << "the box typed into the console is not drawn";
            CaptureScreen().Part(0, 0, 962, Form.OuterBottom).Save(Picture("demo_console_box"));
        }
        CloseView();
        // The render thread and its timer go with their view.
        if (threads == 0)
            threads = ProcessThreads(Demo);
        // (A thread that has been told to end may take a moment to go on a loaded machine.)
        EXPECT_TRUE(WaitUntil([&] { return ProcessThreads(Demo) == threads; }, Patience)) << ProcessThreads(Demo);
    }
}

TEST_P(DemoProgramTest, TheOtherScenesDrawAndFilesCloseEndsTheProgram)
{
    int threads = 0;
    long resident = 0;
    for (const TZevDemoMenuEntry* entry : ScriptScenes(1)) {
        SCOPED_TRACE(entry->Caption);
        ShowScene(*entry, PictureName(entry->Script));
        CloseView();
        if (threads == 0) {
            threads = ProcessThreads(Demo);
            resident = ProcessResidentKilobytes(Demo);
        }
        // (A thread that has been told to end may take a moment to go on a loaded machine.)
        EXPECT_TRUE(WaitUntil([&] { return ProcessThreads(Demo) == threads; }, Patience)) << ProcessThreads(Demo);
    }
    // Memory as after the first scene, give or take what the heap and the drivers keep of bigger scenes (the
    // sanitizer keeps freed memory back for a while: there the program's own count at exit says it).
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(ProcessResidentKilobytes(Demo), resident + 64 * 1024);
#else
    (void)resident;
#endif
    Choose(Entry("Close"));
    EXPECT_EQ(WaitForExit(Demo, Patience), 0);
    Demo = -1;
    const std::string report = MemoryReport();
    EXPECT_NE(report.find("NewCount"), std::string::npos);
    EXPECT_EQ(report.find("Don't Match!"), std::string::npos) << report;
}

// Pixels of the window's own white background in a picture: where the view's frame does not reach.
int WhitePixels(const TScreenShot& picture)
{
    return static_cast<int>(std::count(picture.Pixels.begin(), picture.Pixels.end(), 0xFFFFFFu));
}

// One title bar: ours where no window manager draws one, the manager's alone where it does. The main form moved to
// another place takes its menus there; each opening of a scene fills the whole view (under a window manager a view
// once drew a corner of 200 x 180 and left the rest white, in half the openings), and the picture follows the view
// when it is resized.
TEST_P(DemoProgramTest, OneCaptionAndAViewThatFillsItsWindowAtEveryOpeningAndFollowsItsSize)
{
    constexpr std::uint32_t OwnCaptionBlue = 0x0A246A;
    const TScreenShot form = CaptureScreen();
    if (Managed()) {
        EXPECT_EQ(Form.Caption, 0);
        EXPECT_GT(Form.Top, Form.OuterTop) << "the window manager's caption is not above the form";
        EXPECT_EQ(form.At(Form.Left + 5, Form.Top + 2), MenuGrey) << "a caption of our own under the manager's";
    } else {
        EXPECT_EQ(Form.Caption, CaptionHeight);
        EXPECT_EQ(form.At(Form.Left + 5, Form.Top + 2), OwnCaptionBlue);
    }
    form.Part(0, 0, 700, 560).Save(Picture("demo_one_caption"));

    // Moved, the form takes its menus along.
    ASSERT_EQ(RunProgram({"xdotool", "search", "--onlyvisible", "--name", std::string("^") + FormName + "$",
                          "windowmove", "--sync", "60", "40"}),
              0);
    ASSERT_TRUE(WaitUntil([&] { return FindWindowPlace(FormName, &Form) && Form.OuterLeft == 60; }, Patience))
        << "the form did not move";
    ASSERT_TRUE(WaitForScreen(FormShownNow(), Patience));

    const auto filled = [&](const TScreenShot& shot) {
        const TScreenShot view = ViewPicture(shot);
        return view.DistinctColours() > SceneColours && WhitePixels(view) < view.Width * view.Height / 200;
    };
    for (int opening = 0; opening < 4; ++opening) {
        SCOPED_TRACE(opening);
        Choose(Entry("Crab Walk"));
        ASSERT_TRUE(WaitForScreen(SceneDrawnNow(), Patience)) << "nothing drawn";
        const TWindowPlace view = PlaceOf(ViewName);
        EXPECT_EQ(view.Left, Form.Left);
        EXPECT_EQ(view.Top, Form.Top);
        EXPECT_TRUE(WaitForScreen(filled, Patience))
            << "the view is not filled: " << WhitePixels(ViewPicture(CaptureScreen())) << " white pixels";
        if (opening < 3)
            CloseView();
    }
    CaptureScreen().Part(0, 0, 1024, 600).Save(Picture("demo_view_filled"));

    ASSERT_EQ(RunProgram({"xdotool", "search", "--onlyvisible", "--name", std::string("^") + ViewName + "$",
                          "windowsize", "--sync", "720", "540"}),
              0);
    TWindowPlace resized;
    ASSERT_TRUE(WaitUntil([&] { return FindWindowPlace(ViewName, &resized) && resized.Width == 720; }, Patience))
        << "the view was not resized";
    const auto client = [&](const TScreenShot& shot) {
        return shot.Part(resized.Left, resized.ContentTop(), resized.Width, resized.Top + resized.Height - resized.ContentTop());
    };
    EXPECT_TRUE(WaitForScreen(
        [&](const TScreenShot& shot) { return WhitePixels(client(shot)) < client(shot).Width * client(shot).Height / 200; },
        Patience))
        << "the picture did not follow the view: " << WhitePixels(client(CaptureScreen())) << " white pixels";
    CaptureScreen().Part(0, 0, 1024, 640).Save(Picture("demo_view_resized"));
}

// Demo Crane at its keys as a person presses them: E held 0.6 s lifts the robot and it stays in the fixed view; X
// held brings it back down to where it stood.
TEST_P(DemoProgramTest, DemoCraneRobotRisesUnderEAndComesBackUnderXWithinTheView)
{
    Choose(Entry("Demo Crane"));
    ASSERT_TRUE(WaitForScreen(SceneDrawnNow(), Patience)) << "nothing drawn";
    ASSERT_TRUE(WaitForFrames(100, Patience)); // the robot lands on its legs
    FocusViewCaption();
    const TRobotSeen standing = SettledRobot();
    ASSERT_GT(standing.Pixels, 20) << "the robot is not in the view";
    // The help under the frame rate, over the green land, keeps its light rim: it reads.
    const TScreenShot help = ViewPicture(CaptureScreen()).Part(30, 44, 220, 66);
    help.Save(Picture("demo_crane_help"));
    EXPECT_GT(std::count_if(help.Pixels.begin(), help.Pixels.end(),
                            [](std::uint32_t p) { return (p & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p >> 16) > 200; }),
              300)
        << "the help text has no light rim";
    // A key is held as a person holds it, for the frames that a given time takes at 50 a second (the view steps
    // the scene once a frame, and a busy machine or a sanitizer's build draws fewer a second), and held again as
    // often as it takes the robot to move as far: whether it did. A key held on until the robot was seen far enough
    // went on for as long as a picture and a keyup took, which a busy machine stretched to seconds, and lifted the
    // robot out of the view.
    const auto hold = [&](const char* key, int ms, const std::function<bool(TRobotSeen)>& moved) {
        for (int time = 0; time < 20; ++time) {
            EXPECT_EQ(RunProgram({"xdotool", "keydown", key}), 0);
            EXPECT_TRUE(WaitForFrames(ms / 20, Patience));
            EXPECT_EQ(RunProgram({"xdotool", "keyup", key}), 0);
            if (moved(SettledRobot()))
                return true;
        }
        return false;
    };
    // How far it goes on once the key is up depends on how many steps the key was held, which a loaded machine
    // changes: it is asked only to rise, to stay in the view above where it stood, and to come back down to it.
    EXPECT_TRUE(hold("e", 600, [&](TRobotSeen now) {
        return now.Pixels > 20 && now.Row < standing.Row - 20;
    })) << "it did not rise";
    const TRobotSeen risen = SettledRobot();
    ViewPicture(CaptureScreen()).Save(Picture("demo_crane_risen"));
    EXPECT_GT(risen.Pixels, 20) << "the robot left the view";
    EXPECT_LT(risen.Row, standing.Row - 5) << "it did not stay up";
    const auto back = [&](TRobotSeen now) { return now.Pixels > 20 && now.Row >= standing.Row - 4; };
    EXPECT_TRUE(hold("x", 1200, back)) << "it did not come down";
    const TRobotSeen down = SettledRobot();
    EXPECT_GT(down.Pixels, 20) << "the robot left the view";
    EXPECT_TRUE(back(down)) << "it did not stay down: row " << down.Row << ", stood at " << standing.Row;
    CloseView();
}

// The boxes stacked ahead of Demo Car, blue in its view: how many pixels show them, and the column of their middle.
struct TBoxesSeen {
    int Pixels = 0;
    int Column = -1;
};
TBoxesSeen BoxesInView(const TScreenShot& view)
{
    TBoxesSeen seen;
    long columns = 0;
    for (int y = 0; y < view.Height; ++y)
        for (int x = 0; x < view.Width; ++x) {
            const std::uint32_t p = view.At(x, y);
            if ((p & 0xFF) > 180 && (p >> 16) < 120) {
                ++seen.Pixels;
                columns += x;
            }
        }
    if (seen.Pixels > 0)
        seen.Column = static_cast<int>(columns / seen.Pixels);
    return seen;
}

// Demo Car at its keys, as a person holds them, watched through the boxes stacked ahead of it: Up drives it towards
// them (they grow in the chase view), B held with Up stops the car and holds it (they keep their size though Up
// stays held: the drive once pushed the car through the brake), and let go of Left the car stops turning within
// about a second (they stay where the turn left them).
TEST_P(DemoProgramTest, DemoCarStopsUnderBThoughUpIsHeldAndStopsTurningOnceLetGo)
{
    Choose(Entry("Demo Car"));
    ASSERT_TRUE(WaitForScreen(SceneDrawnNow(), Patience)) << "nothing drawn";
    ASSERT_TRUE(WaitForFrames(200, Patience)); // the car and the boxes land
    FocusViewCaption();
    const auto seen = [&] { return BoxesInView(ViewPicture(CaptureScreen())); };
    const auto keys = [](const char* how, std::vector<std::string> names) {
        std::vector<std::string> command{"xdotool", how};
        command.insert(command.end(), names.begin(), names.end());
        EXPECT_EQ(RunProgram(command), 0);
    };
    const TBoxesSeen start = seen();
    ASSERT_GT(start.Pixels, 200) << "the boxes are not ahead of the car";
    // The keys are held for frames, not for times: the view steps the scene once a frame, and a slow machine (or
    // a sanitizer's build) draws few frames a second. Up a second, then B two seconds, at 50 a second.
    keys("keydown", {"Up"});
    EXPECT_TRUE(WaitForFrames(50, Patience));
    keys("keydown", {"b"});
    EXPECT_TRUE(WaitForFrames(100, Patience));
    const TBoxesSeen braked = seen();
    EXPECT_TRUE(WaitForFrames(25, Patience));
    const TBoxesSeen held = seen();
    ViewPicture(CaptureScreen()).Save(Picture("demo_car_braked"));
    keys("keyup", {"b", "Up"});
    EXPECT_GT(braked.Pixels, start.Pixels * 11 / 10) << "Up did not drive the car towards the boxes";
    // A row of the boxes' pixels is about a fiftieth of them, and the chase view's sway as the car settles on its
    // springs moves one in or out: a bound of 2% failed now and then on a loaded machine. Driven on without the
    // brake, the car makes them grow by 6 to 14% in these 25 frames.
    EXPECT_LT(std::abs(held.Pixels - braked.Pixels), braked.Pixels / 30)
        << "B with Up held did not hold the car: the boxes went from " << braked.Pixels << " to " << held.Pixels
        << " pixels";

    // Left is held until the boxes have moved across the view.
    keys("keydown", {"Left"});
    const bool turned = WaitForScreen(
        [&](const TScreenShot& shot) {
            const TBoxesSeen now = BoxesInView(ViewPicture(shot));
            return now.Pixels > 0 && std::abs(now.Column - held.Column) > 20;
        },
        Patience);
    keys("keyup", {"Left"});
    EXPECT_TRUE(turned) << "Left did not turn the car";
    EXPECT_TRUE(WaitForFrames(60, Patience));
    const TBoxesSeen stopped = seen();
    EXPECT_TRUE(WaitForFrames(25, Patience));
    const TBoxesSeen later = seen();
    ViewPicture(CaptureScreen()).Save(Picture("demo_car_turned"));
    ASSERT_GT(stopped.Pixels, 0) << "the turn took the boxes out of the view";
    EXPECT_LE(std::abs(later.Column - stopped.Column), 2)
        << "the car went on turning: the boxes went from column " << stopped.Column << " to " << later.Column;
    CloseView();
}

// The keys held in Demo Crane's view are let go when the keyboard leaves it, by a click on the console or from
// outside (xdotool windowfocus, as a window manager gives it), though they are let go later: the robot stops as it
// does when they are let go in the view, and stays in the view. Held on, they lifted it out of sight.
TEST_P(DemoProgramTest, DemoCraneLetsGoOfTheKeysHeldWhenTheKeyboardLeavesTheView)
{
    Choose(Entry("Demo Crane"));
    ASSERT_TRUE(WaitForScreen(SceneDrawnNow(), Patience)) << "nothing drawn";
    ASSERT_TRUE(WaitForFrames(100, Patience)); // the robot lands on its legs
    const struct {
        const char* key;
        const char* how;
        std::function<void()> leave;
    } rounds[] = {
        {"e", "a click on the console", [] { FocusConsole(); }},
        {"Left", "the console given the keyboard from outside",
         [] {
             EXPECT_EQ(RunProgram({"xdotool", "search", "--onlyvisible", "--name", std::string("^") + ConsoleName + "$",
                                   "windowfocus", "--sync"}),
                       0);
         }},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(std::string(round.key) + " and " + round.how);
        FocusViewCaption();
        const TRobotSeen before = SettledRobot();
        ASSERT_GT(before.Pixels, 20) << "the robot is not in the view";
        ASSERT_EQ(RunProgram({"xdotool", "keydown", round.key}), 0);
        // Held until the robot is seen to go, as a person holds it.
        EXPECT_TRUE(WaitForScreen(
            [&](const TScreenShot& shot) {
                const TRobotSeen now = RobotInView(ViewPicture(shot));
                return now.Pixels > 20 && std::abs(now.Row - before.Row) + std::abs(now.Column - before.Column) >= 4;
            },
            Patience))
            << "the key did not move the robot";
        round.leave();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(RunProgram({"xdotool", "keyup", round.key}), 0);
        const TRobotSeen stopped = SettledRobot();
        ASSERT_TRUE(WaitForFrames(50, Patience));
        const TRobotSeen later = RobotInView(ViewPicture(CaptureScreen()));
        EXPECT_GT(later.Pixels, 20) << "the robot left the view";
        EXPECT_LE(std::abs(later.Row - stopped.Row) + std::abs(later.Column - stopped.Column), 3)
            << "the robot went on: from row " << stopped.Row << ", column " << stopped.Column << " to row "
            << later.Row << ", column " << later.Column;
    }
    ViewPicture(CaptureScreen()).Save(Picture("demo_crane_keys_let_go"));
    CloseView();
}

// The entries of the popups of scenes in code and test windows, in menu order.
std::vector<const TZevDemoMenuEntry*> ExtraEntries()
{
    std::vector<const TZevDemoMenuEntry*> entries;
    for (const TZevDemoMenuEntry& entry : DemoMenuTable())
        if (std::string(entry.Popup) == "ExtraDemo" || std::string(entry.Popup) == "実験用(Dont Touch)")
            entries.push_back(&entry);
    return entries;
}

// A caption as a file name: its letters and digits, in lower case.
std::string FileName(const char* caption)
{
    std::string name;
    for (const char* c = caption; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return name;
}

// The client area of a window (below its menu bar when it has one), or of the window of that name.
TScreenShot Client(const TScreenShot& shot, const TWindowPlace& p, bool menuBar = false)
{
    const int top = p.ContentTop() + (menuBar ? MenuRowHeight : 0);
    return shot.Part(p.Left, top, p.Width, p.Top + p.Height - top);
}

// Every entry of "ExtraDemo" and of the experiments menu, opened by clicks in one program: each window draws (its
// picture is kept) and is closed by its close box (ours, or the window manager's). The test launcher comes last: its
// Direct3D test form animates under the launcher's menu, the script window evaluates what is typed while it does,
// and closing the test form ends the program. Under a window manager the experiments' scenes are left out: their
// views are the views of the other scenes.
TEST_P(DemoProgramTest, EveryExtraAndExperimentEntryOpensByClicksDrawsAndCloses)
{
    const TZevDemoMenuEntry* launcherEntry = nullptr;
    for (const TZevDemoMenuEntry* entry : ExtraEntries()) {
        if (entry->Kind == TZevDemoEntryKind::TestWindow) {
            launcherEntry = entry;
            continue;
        }
        if (Managed() && std::string(entry->Popup) != "ExtraDemo")
            continue;
        SCOPED_TRACE(entry->Caption);
        const std::string caption = entry->Caption;
        Choose(*entry);
        // An empty world draws little but its text: what is typed into its console (a sky colour, a land) shows.
        const bool empty = caption == "Easy Test";
        const int colours = empty ? 2 : 60;
        ASSERT_TRUE(WaitForScreen(
            [&](const TScreenShot& shot) { return !FormShown(shot) && ViewPicture(shot).DistinctColours() > colours; },
            Patience))
            << "nothing drawn";
        if (empty) {
            const TScreenShot before = ViewPicture(CaptureScreen());
            FocusConsole();
            Type("(XPhBgColor 96 128 176)(XPhFogEnable nil)(XPhLoadLandWithScale \"land.bmp\" \"landtex.bmp\" 8 30 8)", 10);
            Key("Return");
            EXPECT_TRUE(WaitForScreen([&](const TScreenShot& shot) { return ViewPicture(shot).Differences(before, 40) > 20000; },
                                      Patience))
                << "what was typed into the console does not show";
        }
        if (caption == "2DDemo") {
            // The sprite demo's planet grows out of a speck in the middle of the view for its first two seconds: the
            // picture kept shows it grown (warm colours over much of the middle, where the sky is blue and the stars
            // white).
            int warmest = 0;
            const auto planetGrown = [&](const TScreenShot& shot) {
                int warm = 0;
                for (std::uint32_t pixel : ViewPicture(shot).Part(220, 129, 200, 200).Pixels) {
                    const int red = static_cast<int>((pixel >> 16) & 0xFF), blue = static_cast<int>(pixel & 0xFF);
                    warm += red >= 120 && red >= blue + 40;
                }
                warmest = std::max(warmest, warm);
                return warm > 2000;
            };
            EXPECT_TRUE(WaitForScreen(planetGrown, Patience)) << "the planet does not grow: " << warmest;
        } else {
            // A few frames on, for the picture kept.
            EXPECT_TRUE(WaitForFrames(10, Patience)) << "the view does not go on drawing";
        }
        const TScreenShot shot = CaptureScreen();
        shot.Part(0, 0, 962, Form.OuterBottom).Save(Picture("demo_extra_" + FileName(entry->Caption)));
        // Still a picture of the scene, and one that moves (the sprite demo's and the scenes' frames go on).
        EXPECT_GT(ViewPicture(shot).DistinctColours(), colours);
        EXPECT_TRUE(WaitForScreen([&](const TScreenShot& now) { return ViewPicture(now).Differences(ViewPicture(shot), 8) > 20; },
                                  Patience))
            << "the picture does not change";
        const TWindowPlace view = PlaceOf(ViewName);
        Click(view.CloseX, view.CloseY);
        // A heavy scene whose frames run late (the sanitizer build) must not keep the click from closing it.
        const bool closed = WaitForScreen(FormShownNow(), Patience);
        ASSERT_TRUE(closed) << "the view did not close";
    }

    ASSERT_NE(launcherEntry, nullptr);
    Choose(*launcherEntry);
    // The launcher (0, 0, 640 x 128) with its menu bar, the script window (640, 0) and the test form (960, 0) beside
    // it; below them the Direct3D test form (0, 240) and the image-filter window (650, 240, 630 x 480).
    const TWindowPlace testForm = PlaceOf("Test Form");
    ASSERT_TRUE(WaitForScreen([&](const TScreenShot& shot) { return Client(shot, testForm).DistinctColours() > 3; },
                              Patience))
        << "the test form did not show";
    const TWindowPlace launcher = PlaceOf("Test Launcher"), script = PlaceOf("Script Window"),
                       filter = PlaceOf("Image Filter");
    // The windows are drawn one after another: a busy machine may show the test form before the others. (The
    // Direct3D test form is one colour until its test starts: waited for as well, the wait ran its whole two
    // minutes.)
    const auto allDrawn = [&](const TScreenShot& shot) {
        return Client(shot, launcher).DistinctColours() > 2 && Client(shot, script).DistinctColours() > 2 &&
               Client(shot, filter).DistinctColours() > 1;
    };
    WaitForScreen(allDrawn, Patience);
    const TScreenShot windows = CaptureScreen();
    EXPECT_GT(Client(windows, launcher).DistinctColours(), 2) << "the launcher";
    EXPECT_GT(Client(windows, script).DistinctColours(), 2) << "the script window";
    EXPECT_GT(Client(windows, filter).DistinctColours(), 1) << "the image-filter window";
    CaptureScreen().Part(0, 0, 1280, 760).Save(Picture("demo_extra_form1test"));

    // "D3DTest" > "TestStart": the test form grows to 650 x 510 and animates its collision test.
    ClickMenu(MenuBarClicks({"Files", "D3DTest"}, launcher.Width, launcher.Left, launcher.ContentTop(), "D3DTest", 0));
    TWindowPlace grown;
    ASSERT_TRUE(WaitUntil([&] { return FindWindowPlace("Direct3D Test", &grown) && grown.Width > 600; }, Patience))
        << "the test form did not grow";
    const auto panel = [&](const TScreenShot& shot) { return shot.Part(grown.Left, grown.ContentTop(), 640, 480); };
    ASSERT_TRUE(WaitForScreen([&](const TScreenShot& shot) { return panel(shot).DistinctColours() > 20; }, Patience))
        << "the test does not draw";
    const TScreenShot first = panel(CaptureScreen());
    EXPECT_TRUE(WaitForScreen([&](const TScreenShot& shot) { return panel(shot).Differences(first, 8) > 20; }, Patience))
        << "the test does not move";

    // The script window evaluates while the animation runs, and the animation goes on after it.
    const auto answer = [&](const TScreenShot& shot) { return shot.Part(script.Left + 8, script.ContentTop() + 96, 240, 80); };
    const TScreenShot output = answer(CaptureScreen());
    Click(script.Left + 8 + 120, script.ContentTop() + 8 + 40); // the input memo
    Type("(* 6 7)", 15);
    Click(script.Left + 248 + 32, script.ContentTop() + 8 + 12); // "Send"
    EXPECT_TRUE(WaitForScreen([&](const TScreenShot& shot) { return answer(shot).Differences(output, 40) > 10; },
                              Patience))
        << "no answer in the output memo";
    const TScreenShot after = panel(CaptureScreen());
    EXPECT_TRUE(WaitForScreen([&](const TScreenShot& shot) { return panel(shot).Differences(after, 8) > 20; }, Patience))
        << "the animation stopped";
    CaptureScreen().Part(0, 0, 1280, 800).Save(Picture("demo_extra_form1test_running"));

    // Closing the test form ends the program, the running test with it.
    Click(testForm.CloseX, testForm.CloseY);
    EXPECT_EQ(WaitForExit(Demo, Patience), 0);
    Demo = -1;
    const std::string report = MemoryReport();
    EXPECT_NE(report.find("NewCount"), std::string::npos);
    EXPECT_EQ(report.find("Don't Match!"), std::string::npos) << report;
    std::error_code error;
    fs::remove_all(Folder / ".." / "datas", error);
}

INSTANTIATE_TEST_SUITE_P(Desktops, DemoProgramTest, testing::Values(TDesktop::Bare, TDesktop::Managed), TDesktopName());

} // namespace
