/*
 * Holds the process-wide application values (instance handles, command line, show command, working
 * folder) and the application object that makes forms, runs the message loop and deletes windows
 * late. A form is made by class name, given a window slot, hung in the tree of live windows and
 * only then created. Windows moved into the deferred tree are deleted between loop turns, outside
 * any dispatch. The constructor makes the first form; the destructor destroys the windows still
 * live and empties both trees before deleting them.
 */
#include "ZevApplication.h"

#include "ZevWin.h"

#include <unistd.h>

HINSTANCE AppInstance = nullptr;
HINSTANCE AppPrevInstance = nullptr;
// Never null: the constructor turns a null command line into an empty string. Only the pointer is
// kept, so the caller's text must outlive the application.
const char* AppCommandLine = "";
std::int32_t AppShowCommand = SW_SHOWNORMAL;
// The working folder with a trailing slash, set by the constructor and emptied by the destructor.
TZevString AppDirectory;

TZevApplication::TZevApplication(HINSTANCE instance, HINSTANCE previous, const char* commandLine,
                                 std::int32_t showCommand)
{
    ZevWinUIInit();
    AppInstance = instance;
    AppPrevInstance = previous;
    AppCommandLine = commandLine ? commandLine : "";
    AppShowCommand = showCommand;
    WindowTableCursor = 0;
    char buffer[4096];
    // getcwd fails, among other cases, for a path longer than the 4096-byte buffer; the folder is
    // then "." and AppDirectory becomes "./". A folder of /srv/game gives "/srv/game/".
    AppDirectory = TZevString(getcwd(buffer, sizeof buffer) ? buffer : ".") + TZevString("/");
    // Both trees must exist before CreateForm below, which adds the new form to LiveWindows.
    LiveWindows = static_cast<TZevTree*>(CreateObjectByName("TZevTree"));
    DeferredDeletes = static_cast<TZevTree*>(CreateObjectByName("TZevTree"));
    TZevWin* root = nullptr;
    // The first form; its pointer is not kept here, since it is reached through LiveWindows.
    CreateForm(&root, "TZevWin");
}

TZevApplication::~TZevApplication()
{
    // Windows queued before shutdown go first, so the loop below meets only live ones.
    DeleteDeferred();
    while (TZevVTree* first = LiveWindows->GetFirstChild()) {
        auto* window = dynamic_cast<TZevWin*>(first);
        // Destroyed is set before DestroyWindow, so this window's handle is never destroyed twice.
        if (window && !window->Destroyed) {
            window->Destroyed = 1;
            DestroyWindow(window->Handle);
        }
        // A window whose destruction did not take it out of the tree would be met forever.
        if (LiveWindows->GetFirstChild() == first)
            DeferredDeletes->AddChild(first);
    }
    // Deletes the windows moved aside above and any that their destruction queued.
    DeleteDeferred();
    delete LiveWindows;
    delete DeferredDeletes;
    LiveWindows = DeferredDeletes = nullptr;
    // The folder was this application's: what loads files after it (another application, a scene run on its own)
    // looks where it is run, not in a folder that may be gone.
    AppDirectory = TZevString();
}

bool TZevApplication::CreateForm(TZevWin** window, const char* className)
{
    TZevLSObj* object = CreateObjectByName(className);
    auto* form = dynamic_cast<TZevWin*>(object);
    // *window is written even on failure: null for an unknown class or one that is not a TZevWin,
    // whose object is deleted.
    if (window)
        *window = form;
    if (!form) {
        delete object;
        return false;
    }
    form->Application = this;
    // A negative slot is refused; the form is deleted before it is in any tree.
    form->CommandId = TakeWindowSlot(form);
    if (form->CommandId < 0) {
        if (window)
            *window = nullptr;
        delete form;
        return false;
    }
    // Slot 0 hangs at the top of the tree. Any other slot hangs under the first live window, or at
    // the top when there is none.
    TZevVTree* parent = form->CommandId == 0 ? LiveWindows : LiveWindows->GetFirstChild();
    (parent ? parent : LiveWindows)->AddChild(form);
    // Create runs only once the form has its application, its slot and its place in the tree.
    form->Create();
    return true;
}

std::int32_t TZevApplication::Run()
{
    MSG msg;
    for (;;) {
        // With an idle function the loop never blocks: it calls the function, drains the queue
        // without waiting, then goes round again.
        if (IdleFunction) {
            IdleFunction(this);
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    DeleteDeferred();
                    return static_cast<std::int32_t>(msg.wParam);
                }
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        } else {
            // Without one it waits for a message. WM_QUIT is still dispatched, and the idle
            // function called, before the return.
            GetMessageA(&msg, nullptr, 0, 0);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (IdleFunction)
                IdleFunction(this);
            if (msg.message == WM_QUIT)
                return static_cast<std::int32_t>(msg.wParam);
        }
        // Queued windows are deleted after each turn, outside any dispatch.
        DeleteDeferred();
    }
}

std::int32_t TZevApplication::ProcessMessages()
{
    MSG msg;
    // Drains the queue without waiting. The result is the quit code when WM_QUIT was met, else 0.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Called from inside a handler: the loop that called that handler must still see the quit.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return static_cast<std::int32_t>(msg.wParam);
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

void TZevApplication::DeleteDeferred()
{
    // Each deletion must take the window out of DeferredDeletes, or this loop would meet it again.
    while (TZevVTree* first = DeferredDeletes->GetFirstChild())
        delete first;
}

void CloseRootWindow()
{
    // Nothing happens when there is no root window.
    if (TZevWin* root = GetRootWindow())
        root->Close();
}
