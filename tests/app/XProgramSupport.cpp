/*
 * Support for tests that run the demo as its own process on an X server and drive it as a person
 * would. StartXSession checks for Xvfb and xdotool, starts the private server and the X11 backend,
 * and opens ScreenWatch. ScreenWatch is a second connection whose damage and map events the wait
 * helpers block on, so every helper that reads ScreenWatch.Dpy needs the session started. Windows
 * are found by name, through a window manager's frame when openbox runs; programs are started with
 * posix_spawn and reaped with waitpid; screenshots are compared pixel by pixel. XProgramTest ties
 * these together: SetUp may start the manager, and TearDown stops the demo and ends the session.
 */
#include "XProgramSupport.h"

#include "../common/DataSet.h"

#include "ZevGLPrivateServer.h"
#include "ZevWinApi.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unordered_set>

extern char** environ;

namespace {

bool OnPath(const char* program)
{
    // `command -v` exits 0 only when the shell finds the program; its output is discarded.
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string StatusField(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The value is what follows the field name on its line, e.g. "Threads:\t7" gives "\t7"; an
    // unreadable file or an absent field gives the empty string.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return line.substr(std::string(field).size());
    return "";
}

// A connection of the test's own that watches the screen: the damage extension reports every change drawn on the
// root window or any window in it, and the root's structure events report the top-level windows mapped.
struct TScreenWatch {
    Display* Dpy = nullptr;
    Damage Changes = 0;
    int DamageEventBase = 0;
    long ChangesSeen = 0;
    std::vector<Window> Mapped; // since the last look

    bool Open()
    {
        Dpy = XOpenDisplay(nullptr);
        int errorBase = 0;
        // Close also covers a display that opened without the damage extension, so a failed Open
        // leaves Dpy null.
        if (!Dpy || !XDamageQueryExtension(Dpy, &DamageEventBase, &errorBase)) {
            Close();
            return false;
        }
        const Window root = DefaultRootWindow(Dpy);
        // With XDamageReportNonEmpty, a notify comes only when the damage goes from empty to not
        // empty, which is why Next subtracts it after each batch.
        Changes = XDamageCreate(Dpy, root, XDamageReportNonEmpty);
        // SubstructureNotifyMask brings a MapNotify for each child of the root that is mapped.
        XSelectInput(Dpy, root, SubstructureNotifyMask);
        // XSync makes the server act on both requests before Open returns.
        XSync(Dpy, False);
        return true;
    }
    void Close()
    {
        if (Dpy)
            XCloseDisplay(Dpy);
        Dpy = nullptr;
        Changes = 0;
        Mapped.clear();
    }
    // Handles what has come; with none yet, waits for an event until `end`. False when none came in time.
    bool Next(std::chrono::steady_clock::time_point end)
    {
        if (!XPending(Dpy)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{ConnectionNumber(Dpy), POLLIN, 0};
            // One millisecond is added so that a remainder below a millisecond does not become a
            // zero timeout; readable data that makes no whole event still counts as nothing in
            // time.
            if (poll(&fd, 1, static_cast<int>(left.count()) + 1) <= 0 || !XPending(Dpy))
                return false;
        }
        while (XPending(Dpy)) {
            XEvent event;
            XNextEvent(Dpy, &event);
            // ChangesSeen counts notifies, not drawn areas: all the changes made between two
            // subtractions give one notify.
            if (event.type == DamageEventBase + XDamageNotify)
                ++ChangesSeen;
            else if (event.type == MapNotify)
                Mapped.push_back(event.xmap.window);
        }
        // Reported again at the next change.
        XDamageSubtract(Dpy, Changes, None, None);
        // Sends the subtract now instead of leaving it queued until the next request.
        XFlush(Dpy);
        return true;
    }
    std::string Name(Window window) const
    {
        char* name = nullptr;
        std::string text;
        // XFetchName reads the window's WM_NAME; a window without one yields the empty string.
        if (XFetchName(Dpy, window, &name) && name)
            text = name;
        if (name)
            XFree(name);
        return text;
    }
};

TScreenWatch ScreenWatch;

// The window manager of the session, when one was started.
pid_t WindowManager = -1;

} // namespace

bool StartXSession()
{
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !ZevGLStartPrivateServer())
        return false;
    if (ZevPlatformInit(TZevBackendKind::X11) != TZevBackendKind::X11)
        return false;
    // A connection left from an earlier session is closed, so each session watches through a fresh
    // one.
    ScreenWatch.Close();
    return ScreenWatch.Open();
}

void EndXSession()
{
    ScreenWatch.Close();
    ZevPlatformShutdown();
    // Does nothing when no manager was started, since StopProgram ignores a pid of -1.
    StopProgram(&WindowManager);
}

const char* DesktopName(TDesktop desktop)
{
    return desktop == TDesktop::Managed ? "WindowManager" : "Bare";
}

namespace {

// The root window names its manager once one runs (the EWMH check window).
bool ManagerRuns()
{
    const Atom check = XInternAtom(ScreenWatch.Dpy, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Only one item of the property is asked for; the manager counts as running once the root
    // holds the property with that one value.
    const bool found = XGetWindowProperty(ScreenWatch.Dpy, DefaultRootWindow(ScreenWatch.Dpy), check, 0, 1, False,
                                          AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data)
        XFree(data);
    return found;
}

// The window right under the root that holds `w` (a manager's frame, or `w` itself), and `w`'s parent.
Window TopAncestor(Window w, Window* parent)
{
    Display* dpy = ScreenWatch.Dpy;
    const Window root = DefaultRootWindow(dpy);
    *parent = 0;
    // Climbs at most 16 levels and stops at the window whose parent is the root. Ours inside an
    // openbox frame gives the frame, and *parent gets the parent of ours.
    for (int depth = 0; depth < 16; ++depth) {
        Window rootReturn = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        // A failed query gives 0, which FindWindowPlace treats as not found.
        if (!XQueryTree(dpy, w, &rootReturn, &up, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (depth == 0)
            *parent = up;
        if (up == root || up == 0)
            return w;
        w = up;
    }
    return w;
}

// A visible window of this name at most three levels under the root (ours, or ours inside a manager's frame).
Window FindNamed(Window under, const std::string& name, int depth)
{
    Display* dpy = ScreenWatch.Dpy;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, under, &rootReturn, &parent, &children, &count))
        return 0;
    Window found = 0;
    // XQueryTree lists children from the bottom to the top of the stacking order, so walking
    // backwards tries the top-most window first; the first match ends the walk.
    for (unsigned i = count; i-- > 0 && found == 0;) {
        XWindowAttributes attributes;
        // Windows that are not viewable are skipped together with everything inside them.
        if (!XGetWindowAttributes(dpy, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (ScreenWatch.Name(children[i]) == name)
            found = children[i];
        else if (depth < 3)
            found = FindNamed(children[i], name, depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

// The manager's close button: the right-most small window in the top strip of its frame.
bool ManagerCloseButton(Window frame, const TWindowPlace& place, int* x, int* y)
{
    Display* dpy = ScreenWatch.Dpy;
    const Window root = DefaultRootWindow(dpy);
    bool found = false;
    std::vector<Window> todo{frame};
    while (!todo.empty()) {
        const Window w = todo.back();
        todo.pop_back();
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, w, &rootReturn, &parent, &children, &count))
            continue;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable)
                continue;
            todo.push_back(children[i]);
            int cx = 0, cy = 0;
            Window child = 0;
            XTranslateCoordinates(dpy, children[i], root, 0, 0, &cx, &cy, &child);
            // A button is any viewable window 6 to 30 pixels wide and high that lies wholly above
            // place.Top. Each later one further right replaces the one found, so with centres at
            // 600 and 620 the point taken is 620.
            const bool button = a.width >= 6 && a.width <= 30 && a.height >= 6 && a.height <= 30;
            if (button && cy + a.height <= place.Top && cx + a.width / 2 > (found ? *x : place.OuterLeft)) {
                *x = cx + a.width / 2;
                *y = cy + a.height / 2;
                found = true;
            }
        }
        if (children)
            XFree(children);
    }
    return found;
}

} // namespace

bool StartWindowManager()
{
    if (!OnPath("openbox"))
        return false;
    // The manager gets the test's own DISPLAY and runs in the current folder; its output and
    // errors go to /dev/null.
    WindowManager = StartProgramOn(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "",
                                   {"openbox", "--sm-disable"}, "", "/dev/null", true);
    // Being started is not enough: the wait lasts, up to Patience, until the manager has marked
    // the root.
    return WindowManager > 0 && WaitUntil(ManagerRuns, Patience);
}

bool FindWindowPlace(const std::string& name, TWindowPlace* place)
{
    Display* dpy = ScreenWatch.Dpy;
    const Window root = DefaultRootWindow(dpy);
    const Window w = FindNamed(root, name, 0);
    Window parent = 0;
    const Window top = w != 0 ? TopAncestor(w, &parent) : 0;
    XWindowAttributes own;
    int x = 0, y = 0;
    Window child = 0;
    if (top == 0 || !XGetWindowAttributes(dpy, w, &own) || !XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child))
        return false;
    // Left and Top are the window's own top-left corner in root coordinates, and the outer box
    // starts as the window itself.
    TWindowPlace p;
    p.Left = x;
    p.Top = y;
    p.Width = own.width;
    p.Height = own.height;
    p.OuterLeft = x;
    p.OuterTop = y;
    p.OuterRight = x + own.width;
    p.OuterBottom = y + own.height;
    // The window is framed when its top-most ancestor below the root is some other window.
    const bool framed = top != w;
    if (framed) {
        XWindowAttributes outer;
        if (XGetWindowAttributes(dpy, top, &outer)) {
            p.OuterLeft = outer.x;
            p.OuterTop = outer.y;
            // The frame's border counts on both sides: x 10, width 660 and border 1 give an outer
            // right of 672.
            p.OuterRight = outer.x + outer.width + 2 * outer.border_width;
            p.OuterBottom = outer.y + outer.height + 2 * outer.border_width;
        }
    }
    // Our own caption (the window layer's look) where no manager's frame holds the window.
    p.Caption = framed ? 0 : OwnCaptionHeight;
    // Without a frame, the close point is 12 pixels in from the right edge and halfway down our
    // own caption.
    p.CloseX = p.Left + p.Width - 12;
    p.CloseY = p.Top + p.Caption / 2;
    // A framed window with no button found is reported as not found.
    if (framed && !ManagerCloseButton(top, p, &p.CloseX, &p.CloseY))
        return false;
    *place = p;
    return true;
}

namespace {

// Starts a program with the environment `envp`; the rest as StartProgramOn says.
pid_t Spawn(const std::vector<std::string>& args, char* const* envp, const std::string& folder, int outFd,
            const std::string& errors, bool quiet)
{
    // argv needs writable char pointers, so they point into a copy of args that lives through the
    // spawn call.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added: the folder change, then outFd onto stdout, then
    // /dev/null over stdout when quiet, then stderr onto `errors`, truncated.
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawnp looks argv[0] up on PATH; any failure to start gives -1.
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

} // namespace

pid_t StartProgram(const std::vector<std::string>& args, const std::string& folder, int outFd)
{
    return Spawn(args, environ, folder, outFd, "", false);
}

pid_t StartProgramOn(const std::string& display, const std::vector<std::string>& args, const std::string& folder,
                     const std::string& errors, bool quiet)
{
    std::vector<std::string> environment;
    // Every DISPLAY entry is dropped and at most one is put back, so an empty display starts the
    // program with none.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0)
            environment.push_back(*e);
    if (!display.empty())
        environment.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    return Spawn(args, envp.data(), folder, -1, errors, quiet);
}

void StopProgram(pid_t* pid)
{
    // waitpid with WNOHANG gives 0 only while the process still runs; one that has already ended
    // is reaped by that call instead of being killed.
    if (*pid > 0 && waitpid(*pid, nullptr, WNOHANG) == 0) {
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
    }
    *pid = -1;
}

int RunProgram(const std::vector<std::string>& args)
{
    const pid_t pid = StartProgram(args);
    if (pid <= 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A process ended by a signal, or one that could not start, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int WaitForExit(pid_t pid, int ms)
{
    // A process descriptor becomes readable when the process ends.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // On timeout the process is killed and reaped before -1 is returned.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (pidfd >= 0)
                close(pidfd);
            return -1;
        }
        if (pidfd >= 0) {
            pollfd fd{pidfd, POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()) + 1);
        } else {
            // Without a process descriptor, the loop checks every 20 ms instead.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint32_t TScreenShot::At(std::int32_t x, std::int32_t y) const
{
    // Points outside the shot read as 0.
    if (x < 0 || y < 0 || x >= Width || y >= Height)
        return 0;
    return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)];
}

TScreenShot TScreenShot::Part(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) const
{
    TScreenShot part;
    part.Width = width;
    part.Height = height;
    part.Pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Parts of the box outside the shot are filled with 0, so the part holds width by height
    // pixels even where the box reaches past the edges.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            part.Pixels.push_back(At(left + x, top + y));
    return part;
}

int TScreenShot::DistinctColours() const
{
    return static_cast<int>(std::unordered_set<std::uint32_t>(Pixels.begin(), Pixels.end()).size());
}

int TScreenShot::Differences(const TScreenShot& other, int threshold) const
{
    int n = 0;
    // Only the bytes at shifts 0, 8 and 16 are compared, the top byte is ignored, and only the
    // shorter of the two shots' lengths is walked. 0x102030 against 0x102050 differs by 32, so it
    // counts when threshold is below 32.
    for (std::size_t i = 0; i < Pixels.size() && i < other.Pixels.size(); ++i) {
        const std::uint32_t a = Pixels[i], b = other.Pixels[i];
        int largest = 0;
        for (int shift : {0, 8, 16})
            largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                                 static_cast<int>((b >> shift) & 0xFF)));
        n += largest > threshold;
    }
    return n;
}

void TScreenShot::Save(const std::string& name) const
{
    std::filesystem::create_directories(QE_SCREENSHOT_DIR);
    ZevWritePng((std::string(QE_SCREENSHOT_DIR) + "/" + name + ".png").c_str(), Pixels.data(), Width, Height);
}

TScreenShot CaptureScreen()
{
    TScreenShot shot;
    std::uint32_t* pixels = nullptr;
    ZevSync();
    if (!ZevCaptureScreen(&shot.Width, &shot.Height, &pixels))
        return shot;
    shot.Pixels.assign(pixels, pixels + static_cast<std::size_t>(shot.Width) * static_cast<std::size_t>(shot.Height));
    // The capture's own buffer is freed once its pixels are copied into the shot.
    ZevFreeCapture(pixels);
    return shot;
}

bool WaitForScreen(const std::function<bool(const TScreenShot&)>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // What came before this look is taken in: the picture below shows it (a view that draws without pause would
    // keep this loop going: a few rounds are enough).
    for (int round = 0; round < 16 && ScreenWatch.Next(std::chrono::steady_clock::now()); ++round) {
    }
    // A view that draws without pause keeps events coming: the time is looked at after each of them.
    while (!done(CaptureScreen())) {
        if (std::chrono::steady_clock::now() > end || !ScreenWatch.Next(end))
            return false;
    }
    return true;
}

bool WaitForFrames(int frames, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The goal counts from the notifies seen so far: with 40 already seen and frames 3, the wait
    // lasts until the 43rd.
    const long goal = ScreenWatch.ChangesSeen + frames;
    while (ScreenWatch.ChangesSeen < goal) {
        if (!ScreenWatch.Next(end))
            return false;
    }
    return true;
}

bool WaitForFocus(const std::string& name, int ms)
{
    // A program sets the focus when it handles the click that asks for it, which a busy one does late: keys sent
    // before then go to the window that had it.
    return WaitUntil(
        [&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(ScreenWatch.Dpy, &focus, &revert);
            // The focus must be a real window whose name matches; None and PointerRoot never
            // match.
            return focus != None && focus != PointerRoot && ScreenWatch.Name(focus) == name;
        },
        ms);
}

bool WaitForWindow(const std::string& name, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // One mapped before the wait counts too; a window manager's frame holds ours a level lower.
    while (FindNamed(DefaultRootWindow(ScreenWatch.Dpy), name, 0) == 0) {
        // Map events are not read here; the list is cleared so it does not grow across rounds.
        ScreenWatch.Mapped.clear();
        if (!ScreenWatch.Next(end))
            return false;
    }
    return true;
}

bool WaitUntil(const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // done is checked first, so a condition already true returns at once; otherwise it is
        // tried every 20 ms until ms have passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int ProcessThreads(pid_t pid)
{
    // atoi skips the leading tab and gives 0 when the field is missing.
    return std::atoi(StatusField(pid, "Threads:").c_str());
}

long ProcessResidentKilobytes(pid_t pid)
{
    // The value ends in " kB", where atol stops.
    return std::atol(StatusField(pid, "VmRSS:").c_str());
}

void XProgramTest::SetUp()
{
    REQUIRE_X_PROGRAM_TOOLS();
    // Only the managed desktop needs openbox; without it the test is skipped, not failed.
    if (Managed() && !StartWindowManager())
        GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(MakeTestDataFolder("x11", &Folder));
    // Programs this test starts inherit the setting, since Spawn passes either environ or a copy
    // of it.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
}

void XProgramTest::TearDown()
{
    // The demo is stopped before the session it draws on is ended.
    StopProgram(&Demo);
    EndXSession();
}

void XProgramTest::Click(int x, int y)
{
    // xdotool must exit with status 0, or the test fails at this call.
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
}

void XProgramTest::Key(const char* key)
{
    ASSERT_EQ(RunProgram({"xdotool", "key", key}), 0);
}

void XProgramTest::Type(const std::string& text, int msPerKey)
{
    // The delay is the pause xdotool makes between keys, in milliseconds.
    ASSERT_EQ(RunProgram({"xdotool", "type", "--delay", std::to_string(msPerKey), text}), 0);
}
