// The demo's console and help as a person meets them, on an X server of the test's own (bare, and under a window
// manager) and driven by xdotool: a stray ")" is refused and the pane takes the next text, keys follow the X focus
// between the view and the console, a long typed line leaves the program answering its menu, and a reference page
// that cannot be opened is said on screen.
#include "DemoTestSupport.h"
#include "XProgramSupport.h"

#include <algorithm>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char* const ConsoleName = "Orvelle Physics Engine Demo Console";

// The console (320 x 240) stands beside the main form, at (640, 0).
class ConsoleProgramTest : public XProgramTest, public testing::WithParamInterface<TDesktop> {
protected:
    bool Managed() const override { return GetParam() == TDesktop::Managed; }
    void SetUp() override
    {
        XProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::create_directories(Folder / "nothing");
        // A path without the desktop's opener.
        Demo = StartProgram({"env", "PATH=" + (Folder / "nothing").string(), QE_BIN_DIR "/demo"}, Folder.string());
        ASSERT_GT(Demo, 0);
        ASSERT_TRUE(WaitUntil([&] { return FindWindowPlace("Orvelle Physics Engine Demo", &Form); }, Patience))
            << "the main form did not show";
        // Mapped is not yet drawn: the menu bar's captions show once the form has taken its first messages.
        ASSERT_TRUE(WaitForScreen(
            [&](const TScreenShot& shot) {
                return shot.Part(Form.Left, Form.ContentTop(), Form.Width, MenuRowHeight).DistinctColours() > 2;
            },
            Patience))
            << "the main form's menu bar was not drawn";
    }

    static bool WindowNamed(const std::string& name)
    {
        return RunProgram({"sh", "-c", "xdotool search --onlyvisible --name '^" + name + "$' >/dev/null"}) == 0;
    }
    // Gives a window the keyboard from outside, as a window manager does, and waits until X has it there.
    static void FocusFromOutside(const std::string& name)
    {
        ASSERT_EQ(RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$", "windowfocus", "--sync"}),
                  0)
            << name;
    }
    // An entry of the main form's menu, by its popup and caption, chosen with two clicks.
    void Choose(const std::string& popup, const std::string& caption)
    {
        for (const TZevDemoMenuEntry& entry : DemoMenuTable())
            if (entry.Popup == popup && entry.Caption == caption)
                return ClickMenu(DemoMenuClicks(entry, TMenuBarPlace{Form.Left, Form.ContentTop(), Form.Width}));
        FAIL() << "no entry " << caption;
    }
    // The default world's view and its console.
    void OpenConsole()
    {
        Choose("Orvelle_Physics_Engine", "Default Orvelle Physics World");
        ASSERT_TRUE(WaitUntil([&] { return FindWindowPlace(ConsoleName, &Console); }, Patience));
        // The scene's files are loaded through the console: their answers fill its output pane.
        ASSERT_TRUE(WaitUntil([&] { return Output().DistinctColours() > 2; }, Patience));
        Click(Console.Left + Console.Width / 2, InputTop() + 40);
        // Keys go to the control that has the focus: typing waits until the click has given it to the input pane,
        // whose caret then shows.
        ASSERT_TRUE(WaitUntil([&] { return CaretShows(); }, Patience)) << "the input pane did not take the focus";
    }
    // The console's two panes share its client area below the menu bar, the output above the input.
    int ClientTop() const { return Console.ContentTop() + MenuRowHeight; }
    int InputTop() const { return ClientTop() + (Console.Top + Console.Height - ClientTop()) / 2; }
    TScreenShot Output() const
    {
        return CaptureScreen().Part(Console.Left + 2, ClientTop() + 2, Console.Width - 4, InputTop() - ClientTop() - 4);
    }
    // The pixels drawn in the input pane inside its frame: its text, and its caret while it has the focus.
    int InputInk() const
    {
        const TScreenShot pane = CaptureScreen().Part(Console.Left + 8, InputTop() + 2, Console.Width - 12, 60);
        int ink = 0;
        for (std::uint32_t p : pane.Pixels)
            ink += p != 0xFFFFFF;
        return ink;
    }
    // No text in the input pane; the caret (one column of the line's height) left out.
    bool InputEmpty() const { return InputInk() <= 16; }
    // The caret of the empty input pane, drawn only while the pane has the focus: a column a few pixels from its
    // left edge.
    bool CaretShows() const
    {
        const TScreenShot column = CaptureScreen().Part(Console.Left + 2, InputTop() + 4, 6, 20);
        return std::any_of(column.Pixels.begin(), column.Pixels.end(), [](std::uint32_t p) { return p != 0xFFFFFF; });
    }
    std::string Picture(const std::string& name) const { return Managed() ? name + "_wm" : name; }

    TWindowPlace Form;
    TWindowPlace Console;
};

TEST_P(ConsoleProgramTest, AStrayClosingParenthesisIsRefusedAndTheNextTextIsEvaluated)
{
    OpenConsole();
    const TScreenShot before = Output();
    Type("(+ 1 2))");
    ASSERT_TRUE(WaitUntil([&] { return !InputEmpty(); }, Patience)) << "what was typed does not show";
    Key("Return");
    EXPECT_TRUE(WaitUntil([&] { return InputEmpty(); }, Patience)) << "the input pane was not emptied";
    EXPECT_TRUE(WaitUntil([&] { return Output().Differences(before, 40) > 50; }, Patience)) << "nothing answered";
    CaptureScreen().Part(0, 0, 962, 505).Save(Picture("demo_console_unbalanced"));
    const TScreenShot refused = Output();
    Type("(+ 3 4)");
    ASSERT_TRUE(WaitUntil([&] { return !InputEmpty(); }, Patience)) << "what was typed does not show";
    Key("Return");
    EXPECT_TRUE(WaitUntil([&] { return InputEmpty(); }, Patience)) << "the next text was not taken";
    EXPECT_TRUE(WaitUntil([&] { return Output().Differences(refused, 40) > 20; }, Patience)) << "nothing answered";
    CaptureScreen().Part(0, 0, 962, 505).Save(Picture("demo_console_after_unbalanced"));
}

// The keyboard given to the view from outside (no click) takes the keys away from the console's input pane clicked
// before: ESCAPE reaches the view and ends it; given back to the console, typing lands in its pane again.
TEST_P(ConsoleProgramTest, KeysGoToTheWindowThatXGivesTheFocusNotToThePaneClickedLast)
{
    OpenConsole();
    const std::string view = "Orvelle Physics Engine Demo View";
    FocusFromOutside(view);
    EXPECT_TRUE(WaitUntil([&] { return !CaretShows(); }, Patience)) << "the input pane kept the focus";
    Type("z");
    FocusFromOutside("Orvelle Physics Engine Demo Console");
    ASSERT_TRUE(WaitUntil([&] { return CaretShows(); }, Patience)) << "the input pane did not get the focus back";
    EXPECT_TRUE(InputEmpty()) << "a key typed while the view had the keyboard landed in the console";
    Type("(+ 1 2)");
    EXPECT_TRUE(WaitUntil([&] { return !InputEmpty(); }, Patience)) << "what was typed into the console does not show";
    FocusFromOutside(view);
    Key("Escape");
    EXPECT_TRUE(WaitUntil([&] { return !WindowNamed(view); }, Patience)) << "ESCAPE did not reach the view";
}

// Each key once measured the whole line again: after 3,000 characters, Files > Close took minutes to be taken.
TEST_P(ConsoleProgramTest, AfterALongTypedLineTheConsolesCloseIsTakenAtOnce)
{
    OpenConsole();
    std::string line;
    while (line.size() < 2500)
        line += "(list 1 2 3) ";
    Type(line);
    CaptureScreen().Part(0, 0, 962, 505).Save(Picture("demo_console_long_line"));
    ClickMenu(MenuBarClicks({"Files", "TextEdit"}, Console.Width, Console.Left, Console.ContentTop(), "Files", 1)); // Close
    EXPECT_EQ(WaitForExit(Demo, 60000), 0) << "Files > Close was not taken";
    Demo = -1;
}

TEST_P(ConsoleProgramTest, AReferencePageThatCannotBeOpenedIsSaidInAMessageBox)
{
    Choose("Help", "Reference");
    ASSERT_TRUE(WaitUntil([] { return WindowNamed("Reference"); }, Patience)) << "no message box";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CaptureScreen().Part(0, 0, 962, 505).Save(Picture("demo_reference_message"));
    Key("Return");
    EXPECT_TRUE(WaitUntil([] { return !WindowNamed("Reference"); }, Patience)) << "the message box stayed";
}

INSTANTIATE_TEST_SUITE_P(Desktops, ConsoleProgramTest, testing::Values(TDesktop::Bare, TDesktop::Managed),
                         TDesktopName());

} // namespace
