/*
 * Builds the demo window's menu bar from one table and opens the chosen scene in a child view
 * window. DemoMenuTable gives each entry's popup, caption and kind, and for scenes a script name
 * or a factory plus an optional prepare hook. OnCreate turns runs of entries with the same popup
 * into one popup menu and ties each item to a TChoice in Choices, whose handler calls Choose.
 * Choose dispatches on the kind: OpenScene closes any earlier view and starts a new one, the
 * toggles flip flags that each new view copies, and the rest open the test launcher, the reference
 * page or the about box. ViewWindow and TestForm are cleared through the owner slot and destroy
 * callback so that neither outlives its window.
 */
#include "ZevDXGameMenu.h"

#include "ZevApplication.h"
#include "ZevDXGMWin.h"
#include "ZevEasyTestScene.h"
#include "ZevGMDemo.h"
#include "ZevGMLoop10.h"
#include "ZevGMLoop11.h"
#include "ZevGMLoop12.h"
#include "ZevGrabScene.h"
#include "ZevLispGMLoop.h"
#include "ZevMenu.h"
#include "ZevSlideTestScene.h"
#include "ZevSpinScene.h"
#include "ZevThread.h"
#include "ZevVehicleScene.h"
#include "qe.h"

#include <cstdio>
#include <string>

TZevClassRecord TZevDXGameMenuClassRecord;

namespace {

// Each code-scene entry stores a plain function pointer as its factory; this template supplies one
// for each scene class.
template <class S> TZevGMBase* Make() { return new S; }

// The sprite demo plays the program's own command file.
TZevGMBase* MakeSpriteDemo()
{
    auto* demo = new TZevGMDemo;
    demo->CommandFileName = "democmd2.txt";
    return demo;
}

// The sliding test measures frames that follow each other: its thread does not wait for the timer.
void WithoutTimer(TZevDXGMWin* view) { view->TimerFlag = 0; }

using K = TZevDemoEntryKind;
constexpr const char* Engine = "Orvelle_Physics_Engine";
constexpr const char* Demos = "Orvelle_Physics_Engine_Demo";
constexpr const char* Extra = "ExtraDemo";
constexpr const char* Experiments = "実験用(Dont Touch)";

} // namespace

const std::vector<TZevDemoMenuEntry>& DemoMenuTable()
{
    // Built once and kept for the program's life: OnCreate and FindItem index it in step with
    // Items, and Choices hold pointers to its entries. Entries of one popup must stay together,
    // because OnCreate opens a new popup whenever the name differs from the previous entry's, so a
    // split group would give two popups with the same name.
    static const std::vector<TZevDemoMenuEntry> table = {
        {"Files", "Close", K::Close},
        {"SetUp", "FullScreen", K::FullScreen},
        {"SetUp", "Shadow", K::Shadow},
        {Engine, "Default Orvelle Physics World", K::ScriptScene, "DefaultWorld.lsp"},
        {Engine, "Load Orvelle Physics Lisp File", K::ScriptScene, "LoadWorld.lsp"},
        {Demos, "AllDemo", K::ScriptScene, "pomudemo.lsp"},
        {Demos, "Two Leg(incomplete)", K::ScriptScene, "TwoLegTest.lsp"},
        {Demos, "Crane Car", K::ScriptScene, "LispCraneAutoTest2.lsp"},
        {Demos, "Land Car", K::ScriptScene, "LispAutoMobileLand.lsp"},
        {Demos, "Palace Car", K::ScriptScene, "LispAutoMobilePalace.lsp"},
        {Demos, "Crab Walk", K::ScriptScene, "LispCrabWalk.lsp"},
        {Demos, "Crab Crane", K::ScriptScene, "LispCrabCrane.lsp"},
        {Demos, "Crab Crane(Heavy)", K::ScriptScene, "LispCrabCraneHeavy.lsp"},
        {Demos, "Stack Objects", K::ScriptScene, "stackobjects.lsp"},
        {Demos, "Demo Block", K::ScriptScene, "Blocks.lsp"},
        {Demos, "Inverse Pendrum", K::ScriptScene, "v1_0_2/inverse_pendulum_test4.lsp"},
        {Extra, "Deform Test Implement", K::ScriptScene, "LispDeformTest.lsp"},
        {Extra, "Demo Crane", K::CodeScene, nullptr, Make<TZevGrabScene>},
        {Extra, "Demo Car", K::CodeScene, nullptr, Make<TZevVehicleScene>},
        {Extra, "Demo Flight", K::CodeScene, nullptr, Make<TZevGMLoop>},
        {Experiments, "2DDemo", K::CodeScene, nullptr, MakeSpriteDemo},
        {Experiments, "Form1 test", K::TestWindow},
        {Experiments, "GM Bench", K::CodeScene, nullptr, Make<TZevSpinScene>},
        {Experiments, "GM9Test", K::CodeScene, nullptr, Make<TZevSlideTestScene>, WithoutTimer},
        {Experiments, "GM10Test", K::CodeScene, nullptr, Make<TZevGMLoop10>},
        {Experiments, "GM11Test", K::CodeScene, nullptr, Make<TZevGMLoop11>},
        {Experiments, "GM12Test", K::CodeScene, nullptr, Make<TZevGMLoop12>},
        {Experiments, "Easy Test", K::CodeScene, nullptr, Make<TZevEasyTestScene>},
        {"Help", "Reference", K::Reference},
        {"Help", "About", K::About},
    };
    return table;
}

const char* ZevDemoAboutText()
{
    // Built on the first call and kept, so the returned pointer stays valid for later calls.
    static const std::string text = std::string(QE_About()) +
                                    " \nA real-time rigid-body physics engine with a Lisp of its own.\n"
                                    "Choose a scene from the menus; type Lisp into the console beside it.";
    return text.c_str();
}

TZevDXGameMenu::~TZevDXGameMenu()
{
    // The view may outlive this object's fields (it is a child in the window tree): it must not write back.
    if (ViewWindow != nullptr && ViewWindow->OwnerSlot == &ViewWindow)
        ViewWindow->OwnerSlot = nullptr;
    // Detaches the launcher's destroy callback so that a launcher closed later does not write into
    // this object after it is destroyed.
    ForgetTestForm();
}

void TZevDXGameMenu::OnDestroy()
{
    ForgetTestForm();
    // Cleared only while the view's slot still points at this form's field.
    if (ViewWindow != nullptr && ViewWindow->OwnerSlot == &ViewWindow)
        ViewWindow->OwnerSlot = nullptr;
    ViewWindow = nullptr;
}

void TZevDXGameMenu::OnCreate()
{
    SetBounds(0, 0, 640, 480);
    MenuBar = NewMenuBar();
    const auto& table = DemoMenuTable();
    Choices.reserve(table.size()); // the items keep pointers into it
    TZevPopupMenu* popup = nullptr;
    const char* popupName = nullptr;
    for (const TZevDemoMenuEntry& entry : table) {
        // Names are compared by content rather than by pointer, so equal popup names stored as
        // separate strings still share one popup.
        if (popupName == nullptr || std::string(popupName) != entry.Popup) {
            popup = MenuBar->AddPopupMenu(entry.Popup);
            popupName = entry.Popup;
        }
        TZevMenuItem* item = popup != nullptr ? popup->AddMenuItem(entry.Caption) : nullptr;
        // An item that could not be made still gets a null slot in Items and a Choice, which keeps
        // Items, Choices and the table at the same index for FindItem and the handler loop.
        Items.push_back(item);
        Choices.push_back({this, &entry});
        if (item == nullptr)
            continue;
        if (entry.Kind == K::FullScreen)
            FullScreenItem = item;
        else if (entry.Kind == K::Shadow)
            ShadowItem = item;
    }
    AddControl(MenuBar);
    // Handlers are tied only after every push_back, so each &Choices[i] points into a vector that
    // no longer grows.
    for (std::size_t i = 0; i < Items.size(); ++i) {
        if (Items[i] == nullptr)
            continue;
        Items[i]->HandlerArg = &Choices[i];
        Items[i]->Handler = [](void* arg) {
            const auto* choice = static_cast<const TChoice*>(arg);
            choice->Form->Choose(*choice->Entry);
        };
    }
    SetText("Orvelle Physics Engine Demo");
    if (TZevWin* root = GetRootWindow())
        root->SetText("Orvelle Physics Engine Demo");
    // Both flags start off; OpenScene copies them into each new view.
    FullScreenFlag = 0;
    ShadowFlag = 0;
    ViewWindow = nullptr;
}

void TZevDXGameMenu::Choose(const TZevDemoMenuEntry& entry)
{
    switch (entry.Kind) {
    case K::Close: CloseRootWindow(); break;
    case K::FullScreen: ToggleFullScreen(); break;
    case K::Shadow: ToggleShadow(); break;
    // Every script scene shares the Lisp loop and differs only by its file; a code scene without a
    // factory does nothing.
    case K::ScriptScene: OpenScene(new TZevLispGMLoop, entry.Script, entry.Prepare); break;
    case K::CodeScene:
        if (entry.MakeScene != nullptr)
            OpenScene(entry.MakeScene(), nullptr, entry.Prepare);
        break;
    case K::TestWindow: OpenTestWindow(); break;
    case K::Reference: OpenReference(); break;
    case K::About: ShowAbout(); break;
    }
}

TZevDXGMWin* TZevDXGameMenu::OpenScene(TZevGMBase* scene, const char* script, void (*prepare)(TZevDXGMWin* view))
{
    if (ViewWindow != nullptr) {
        TZevDXGMWin* previous = ViewWindow;
        ViewWindow = nullptr;
        // The old view's slot is cleared before Close, so its teardown cannot null the new
        // ViewWindow set below.
        previous->OwnerSlot = nullptr;
        previous->Close();
    }
    TZevWin* made = nullptr;
    CreateChild(&made, "TZevDXGMWin");
    ViewWindow = dynamic_cast<TZevDXGMWin*>(made);
    if (ViewWindow == nullptr) {
        // The scene never reached a view, so it is deleted here; on success it goes to the view
        // through SetScene.
        delete scene;
        return nullptr;
    }
    ViewWindow->SetBounds(GetScreenLeft(), GetScreenTop(), GetWidth(), GetHeight());
    ViewWindow->OwnerSlot = &ViewWindow;
    ViewWindow->FullScreen = FullScreenFlag;
    ViewWindow->Shadow = ShadowFlag;
    ViewWindow->SetScene(scene);
    if (prepare != nullptr)
        prepare(ViewWindow);
    // Before Start: the render thread takes the file at its first frame.
    if (script != nullptr)
        ViewWindow->SetPendingScript(script);
    TZevDXGMWin* view = ViewWindow;
    view->Start();
    // If Start leaves ViewWindow changed through the owner slot, null is returned, so the caller
    // never gets a view this form no longer holds.
    return ViewWindow == view ? view : nullptr;
}

TZevWin* TZevDXGameMenu::OpenTestWindow()
{
    // An earlier launcher stays open but is no longer this form's to forget.
    ForgetTestForm();
    TZevWin* launcher = nullptr;
    if (CreateChild(&launcher, "TZevForm1") == nullptr)
        return nullptr;
    TestForm = launcher;
    // The launcher can close on its own: the pointer must not outlive it.
    launcher->DestroyCallback.Arg = this;
    launcher->DestroyCallback.Fn = [](void* arg) { static_cast<TZevDXGameMenu*>(arg)->TestForm = nullptr; };
    return launcher;
}

void TZevDXGameMenu::ForgetTestForm()
{
    // The callback is cleared only while it still points at this form, so a launcher tied to
    // another owner keeps its own callback.
    if (TestForm != nullptr && TestForm->DestroyCallback.Arg == this)
        TestForm->DestroyCallback = {};
    TestForm = nullptr;
}

void TZevDXGameMenu::ToggleFullScreen()
{
    FullScreenFlag = !FullScreenFlag;
    // The check mark is set through the item's command id on the bar's native menu; without the
    // item, only the flag changes.
    if (MenuBar != nullptr && FullScreenItem != nullptr)
        CheckMenuItem(MenuBar->MenuHandle, static_cast<UINT>(FullScreenItem->CommandId),
                      FullScreenFlag ? MF_CHECKED : MF_UNCHECKED);
}

void TZevDXGameMenu::ToggleShadow()
{
    ShadowFlag = !ShadowFlag;
    if (MenuBar != nullptr && ShadowItem != nullptr)
        CheckMenuItem(MenuBar->MenuHandle, static_cast<UINT>(ShadowItem->CommandId),
                      ShadowFlag ? MF_CHECKED : MF_UNCHECKED);
}

void TZevDXGameMenu::OpenReference()
{
    // An unset app directory gives an empty prefix, and the page name is used as it stands.
    const std::string page = std::string(AppDirectory.CStr() != nullptr ? AppDirectory.CStr() : "") +
                             ReferencePageName;
    std::string why;
    if (ZevShellOpen(page.c_str(), "", &why))
        return;
    const std::string line = "demo: cannot open \"" + page + "\": " + why + "\n";
    ZevDebugLog(line.c_str());
    std::fputs(line.c_str(), stderr);
    // Said on screen too: nothing else shows that the choice was taken. A long path is broken before a '/' so
    // that the box shows all of it.
    std::string shown;
    std::size_t lineStart = 0;
    for (char c : page) {
        // A break goes in only before a '/', once the current line has passed 80 characters. With
        // 50-character segments each starting with '/', the count is 50 at the second '/' and 100
        // at the third, so lines run to about 100 characters. A path with no '/' stays on one
        // line.
        if (c == '/' && shown.size() - lineStart > 80) {
            shown += '\n';
            lineStart = shown.size();
        }
        shown += c;
    }
    const std::string text = "The language reference cannot be opened:\n" + shown + "\n\n" + why +
                             ".\n\nOpen the page in a web browser.";
    MessageBoxA(Handle, text.c_str(), "Reference", MB_OK);
}

void TZevDXGameMenu::ShowAbout()
{
    MessageBoxA(Handle, ZevDemoAboutText(), QE_About(), MB_OK);
}

TZevMenuItem* TZevDXGameMenu::FindItem(const char* caption) const
{
    const auto& table = DemoMenuTable();
    // Walks the table and Items in step and returns the first entry with that caption; it gives
    // null for an unknown caption or for an item that was not made.
    for (std::size_t i = 0; i < table.size() && i < Items.size(); ++i)
        if (std::string(table[i].Caption) == caption)
            return Items[i];
    return nullptr;
}
