/*
 * Sets up the window tests: the recording form class is registered once per process, and each test
 * gets an application on the in-memory backend. Click and Key feed input to the backend and then
 * call Pump, so the handlers have run by the time they return.
 */
#include "WinUITestSupport.h"

#include <cctype>
#include <mutex>

namespace {
TZevClassRecord TRecordFormClassRecord;
TZevLSObj* CreateTRecordForm() { return ZevCreateRegistered<TRecordForm>(&TRecordFormClassRecord); }
} // namespace

void RegisterTestClasses()
{
    // SetUp runs for every test, but the class record may be registered only once per process.
    static std::once_flag once;
    std::call_once(once, [] {
        ZevWinUIInit();
        RegisterClassRecord(&TRecordFormClassRecord, "TRecordForm", "TZevWin", CreateTRecordForm);
    });
}

void Pump(TZevApplication* app)
{
    MSG msg;
    // PeekMessage never blocks, and the 100000 cap stops a handler that keeps posting from looping
    // forever.
    for (int i = 0; i < 100000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) {
            // The quit is posted again so it stays queued for App->Run, which returns its code.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (app)
        app->DeleteDeferred();
}

void WinUITest::SetUp()
{
    ZevPlatformInit(TZevBackendKind::Memory);
    RegisterTestClasses();
    App = new TZevApplication(nullptr, nullptr, "", SW_SHOWNORMAL);
}

void WinUITest::TearDown()
{
    // The application goes before the platform shuts down.
    delete App;
    App = nullptr;
    ZevPlatformShutdown();
}

TRecordForm* WinUITest::NewForm()
{
    TZevWin* form = nullptr;
    EXPECT_TRUE(App->CreateForm(&form, "TRecordForm"));
    return static_cast<TRecordForm*>(form);
}

TZevWin* WinUITest::NewFormWithField(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                                     TRecordForm** form)
{
    *form = NewForm();
    (*form)->SetBounds(left, top, width, height);
    TZevWin* w = nullptr;
    TZevWin* field = (*form)->CreateChild(&w, "TZevEdit");
    field->SetBounds(10, 10, 200, 26);
    field->SetText("");
    return field;
}

void WinUITest::Click(HWND window, std::int32_t x, std::int32_t y)
{
    POINT p{x, y};
    ClientToScreen(window, &p);
    // Press and release of button 1 at one screen point.
    ZevInputMouse(p.x, p.y, 1, true);
    ZevInputMouse(p.x, p.y, 1, false);
    Pump(App);
}

void WinUITest::Key(WPARAM vk, std::uint32_t character)
{
    ZevInputKey(vk, character, true);
    // The release carries character 0, so only the press produces a character.
    ZevInputKey(vk, 0, false);
    Pump(App);
}

void WinUITest::Type(const std::string& text)
{
    for (char c : text) {
        // Letters are sent as their uppercase key code with the typed character, so 'a' gives key
        // 65 and character 97.
        const WPARAM vk = std::isalpha(static_cast<unsigned char>(c)) ? static_cast<WPARAM>(std::toupper(c))
                                                                       : static_cast<WPARAM>(c);
        Key(vk, static_cast<unsigned char>(c));
    }
}
