/*
 * Connects C++ window objects to Win32 windows of the single class "TZevWin" and routes each
 * message to them. CreateWindowExA passes the object as create parameter, and ZevWindowProc stores
 * it in GWLP_USERDATA on WM_CREATE. Every later message goes to HandleMessage, which calls the
 * virtual handler, then the callback, then Default or PassOn. Closing first asks CanClose down the
 * child windows; destruction closes and destroys the children, then queues the object for deferred
 * deletion. WindowTable ties command identifiers to controls: slot 0 is the hidden root window,
 * and its destruction ends the message loop.
 */
#include "ZevWin.h"

#include "ZevApplication.h"
#include "ZevGdi.h"

#include <string_view>
#include <vector>

TZevControl* WindowTable[WindowTableSize] = {};
std::int32_t WindowTableCursor = 0;

TZevClassRecord TZevControlClassRecord;
TZevClassRecord TZevVWinClassRecord;
TZevClassRecord TZevWinClassRecord;
TZevClassRecord TZevChildWinClassRecord;

namespace {

// Set once RegisterClass has called RegisterClassA, whatever that returned; shared by every
// TZevWin, since the class is registered once per process.
bool gClassRegistered = false;

void ClearSlot(TZevControl* control)
{
    // The slot is cleared only while it still points at this control, so an identifier of -1
    // (never assigned or failed) or a slot reused by another control leaves the table unchanged.
    const std::int32_t id = control->CommandId;
    if (id >= 0 && id < WindowTableSize && WindowTable[id] == control)
        WindowTable[id] = nullptr;
}

// The window children of a window, taken before any of them moves.
std::vector<TZevWin*> ChildWindows(TZevWin* window)
{
    // Only children that are windows are kept; other tree nodes fail the dynamic_cast.
    std::vector<TZevWin*> list;
    for (TZevVTree* n = window->GetFirstChild(); n; n = n->GetNextSibling())
        if (auto* w = dynamic_cast<TZevWin*>(n))
            list.push_back(w);
    return list;
}

} // namespace

std::int32_t TakeWindowSlot(TZevControl* control)
{
    std::int32_t start = WindowTableCursor;
    // A cursor outside the table restarts the search at slot 0.
    if (start < 0 || start >= WindowTableSize)
        start = 0;
    // Upwards from the cursor, then once around from slot 0: a full table fails instead of searching forever.
    for (std::int32_t n = 0; n < WindowTableSize; ++n) {
        const std::int32_t slot = (start + n) % WindowTableSize;
        if (!WindowTable[slot]) {
            WindowTable[slot] = control;
            // With a table of 65536, taking slot 5 moves the cursor to 6, and taking slot 65535
            // wraps it to 0. A search from 65530 with 65530..65535 taken reaches slot 0 at n = 6.
            WindowTableCursor = slot + 1 > WindowTableSize - 1 ? 0 : slot + 1;
            return slot;
        }
    }
    return -1;
}

// ---- TZevControl -------------------------------------------------------------------------------------------------

TZevControl::~TZevControl() { ClearSlot(this); }

LRESULT TZevControl::OnCommand(std::uint32_t, WPARAM, LPARAM) { return 0; }

void TZevControl::AttachTo(TZevWin*) {}

bool TZevControl::AssignId()
{
    // A window holding identifier 0 keeps slot 0 pointing at it and takes a second slot as well.
    if (CommandId > 0)
        ClearSlot(this);
    // On a full table this leaves CommandId at -1, and ClearSlot then ignores the control.
    CommandId = TakeWindowSlot(this);
    return CommandId >= 0;
}

// ---- TZevWin -----------------------------------------------------------------------------------------------------

TZevWin::TZevWin() { Controls = static_cast<TZevTree*>(CreateObjectByName("TZevTree")); }

TZevWin::~TZevWin()
{
    delete Controls;
    Controls = nullptr;
    // A window deleted while still on screen must never call back into this object.
    if (Handle && IsWindow(Handle) && GetWindowLongPtrA(Handle, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this)) {
        SetWindowLongPtrA(Handle, GWLP_USERDATA, 0);
        if (PrevWndProc)
            SetWindowLongPtrA(Handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PrevWndProc));
        DestroyWindow(Handle);
    }
    ClearSlot(this);
}

bool TZevWin::IsClassRegistered() { return gClassRegistered; }

void TZevWin::RegisterClass()
{
    // Nothing is registered when AppPrevInstance is set or this process has already registered the
    // class.
    if (AppPrevInstance || IsClassRegistered())
        return;
    WNDCLASSA wc{};
    wc.style = 3;
    wc.lpfnWndProc = ZevWindowProc;
    wc.cbWndExtra = 4;
    wc.hInstance = AppInstance;
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = "TZevWin";
    ::RegisterClassA(&wc);
    gClassRegistered = true;
}

void TZevWin::CreateWithParent(HWND) { Create(); }

void TZevWin::Create()
{
    RegisterClass();
    const char* name = GetClassRecordName() ? GetClassRecordName() : "TZevWin";
    // Identifier 0 makes the root window: moved to 30000,30000 with zero size and minimized, and
    // never passed through Show.
    if (CommandId == 0) {
        Handle = CreateWindowExA(WS_EX_APPWINDOW, "TZevWin", name, WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr,
                                 nullptr, AppInstance, this);
        X = Y = 30000;
        Width = Height = 0;
        SetWindowPos(Handle, HWND_NOTOPMOST, 30000, 30000, 0, 0, SWP_NOZORDER);
        ShowWindow(Handle, SW_MINIMIZE);
        return;
    }
    X = Y = 100;
    Width = Height = 200;
    TZevWin* root = GetRootWindow();
    // Other windows get the root's window as parent handle, or none when slot 0 holds no window.
    Handle = CreateWindowExA(WS_EX_CONTROLPARENT, "TZevWin", name,
                             WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 100, 100, 200, 200,
                             root ? root->Handle : nullptr, nullptr, AppInstance, this);
    Show();
}

void TZevWin::Show()
{
    ShowWindow(Handle, AppShowCommand);
    UpdateWindow(Handle);
}

void TZevWin::OnPaint(HDC) {}
void TZevWin::OnKeyDown(WPARAM) {}
void TZevWin::OnKeyUp(WPARAM) {}
void TZevWin::OnChar(WPARAM, LPARAM) {}
void TZevWin::OnSetText(const char*) {}
void TZevWin::OnShow() {}
void TZevWin::OnMouseDown(WPARAM, std::int32_t, std::int32_t) {}
void TZevWin::OnMouseMove(WPARAM, std::int32_t, std::int32_t) {}
void TZevWin::OnMouseUp(WPARAM, std::int32_t, std::int32_t) {}
void TZevWin::OnDestroy() {}
void TZevWin::OnCloseQuery(std::int32_t*) {}
void TZevWin::OnClose() {}
void TZevWin::OnCreate() {}
void TZevWin::OnActivate() {}
void TZevWin::OnKillFocus() {}
void TZevWin::OnSize() {}

LRESULT TZevWin::Default(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Without a subclassed procedure the message stops here with 0, so DefWindowProcA never sees
    // the messages HandleMessage treats as done.
    return PrevWndProc ? CallWindowProcA(PrevWndProc, Handle, message, wParam, lParam) : 0;
}

LRESULT TZevWin::PassOn(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Falls back to DefWindowProcA. For WM_CLOSE that destroys the window, and for WM_SETTEXT it
    // stores the text.
    return PrevWndProc ? CallWindowProcA(PrevWndProc, Handle, message, wParam, lParam)
                       : DefWindowProcA(Handle, message, wParam, lParam);
}

LRESULT TZevWin::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY: {
        // Destroyed is set first so that Destroy called on this object during the handling does
        // nothing. DestroyHandled makes a repeated WM_DESTROY return 0 at once.
        Destroyed = 1;
        if (DestroyHandled)
            return 0;
        DestroyHandled = 1;
        OnDestroy();
        if (DestroyCallback.Fn)
            DestroyCallback.Fn(DestroyCallback.Arg);
        delete Controls;
        Controls = nullptr;
        for (TZevWin* child : ChildWindows(this))
            SendMessageA(child->Handle, WM_CLOSE, 0, 0);
        // The list is taken again after the closes, since a child destroyed by its close may
        // already have moved out of this window's children.
        for (TZevWin* child : ChildWindows(this)) {
            if (!child->Destroyed) {
                child->Destroyed = 1;
                DestroyWindow(child->Handle);
            }
        }
        if (Application)
            Application->DeferredDeletes->AddChild(this);
        // Destroying the main form (1) destroys the root, and the root's own WM_DESTROY (0) posts
        // the quit message.
        if (CommandId == 0)
            PostQuitMessage(0);
        else if (CommandId == 1)
            if (TZevWin* root = GetRootWindow())
                root->Destroy();
        return Default(message, wParam, lParam);
    }
    case WM_MOVE: return Default(message, wParam, lParam);
    case WM_SIZE: {
        // Width and Height come from the outer window rectangle, frame included, not from the
        // client size in lParam.
        RECT r;
        if (GetWindowRect(Handle, &r)) {
            Width = r.right - r.left;
            Height = r.bottom - r.top;
        }
        OnSize();
        if (SizeCallback.Fn)
            SizeCallback.Fn(SizeCallback.Arg);
        return Default(message, wParam, lParam);
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_ACTIVE) {
            OnActivate();
            if (ActivateCallback.Fn)
                ActivateCallback.Fn(ActivateCallback.Arg);
        }
        return Default(message, wParam, lParam);
    case WM_KILLFOCUS:
        OnKillFocus();
        if (KillFocusCallback.Fn)
            KillFocusCallback.Fn(KillFocusCallback.Arg);
        return PassOn(message, wParam, lParam);
    case WM_SETTEXT:
        OnSetText(reinterpret_cast<const char*>(lParam));
        return PassOn(message, wParam, lParam);
    case WM_PAINT:
        // Without a subclass this object paints between BeginPaint and EndPaint. With one, the
        // handlers get a null DC and the control's own procedure, reached through Default, does
        // the painting.
        if (!PrevWndProc) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(Handle, &ps);
            OnPaint(dc);
            if (PaintCallback.Fn)
                PaintCallback.Fn(PaintCallback.Arg, dc);
            EndPaint(Handle, &ps);
        } else {
            OnPaint(nullptr);
            if (PaintCallback.Fn)
                PaintCallback.Fn(PaintCallback.Arg, nullptr);
        }
        return Default(message, wParam, lParam);
    case WM_CLOSE:
        // CanClose returns 1 at once when an earlier call (from Close) already granted the close.
        // Otherwise a refusal stops the message here, before DefWindowProcA can destroy the
        // window.
        if (!CanClose())
            return 0;
        for (TZevWin* child : ChildWindows(this))
            SendMessageA(child->Handle, WM_CLOSE, 0, 0);
        OnClose();
        if (CloseCallback.Fn)
            CloseCallback.Fn(CloseCallback.Arg);
        return PassOn(message, wParam, lParam);
    case WM_SHOWWINDOW:
        OnShow();
        if (ShowCallback.Fn)
            ShowCallback.Fn(ShowCallback.Arg);
        return Default(message, wParam, lParam);
    case WM_KEYDOWN:
        OnKeyDown(wParam);
        if (KeyDownCallback.Fn)
            KeyDownCallback.Fn(KeyDownCallback.Arg, wParam);
        return Default(message, wParam, lParam);
    case WM_KEYUP:
        OnKeyUp(wParam);
        if (KeyUpCallback.Fn)
            KeyUpCallback.Fn(KeyUpCallback.Arg, wParam);
        return Default(message, wParam, lParam);
    case WM_CHAR:
        OnChar(wParam, lParam);
        if (CharCallback.Fn)
            CharCallback.Fn(CharCallback.Arg, wParam, lParam);
        return Default(message, wParam, lParam);
    case WM_COMMAND: {
        // An identifier whose slot is empty (its control is gone) has no target.
        if (TZevControl* control = WindowTable[LOWORD(wParam)])
            control->OnCommand(HIWORD(wParam), wParam, lParam);
        return Default(message, wParam, lParam);
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        // Client coordinates, as signed 16-bit halves of lParam.
        const std::int32_t x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // Starts as the move callback and is switched for button down and up, so only one callback
        // runs per message.
        TZevWinCallback<TZevWinMouseFn>* cb = &MouseMoveCallback;
        if (message == WM_MOUSEMOVE) {
            OnMouseMove(wParam, x, y);
        } else if (message == WM_LBUTTONDOWN) {
            OnMouseDown(wParam, x, y);
            cb = &MouseDownCallback;
        } else {
            OnMouseUp(wParam, x, y);
            cb = &MouseUpCallback;
        }
        if (cb->Fn)
            cb->Fn(cb->Arg, wParam, x, y);
        return Default(message, wParam, lParam);
    }
    default: return PassOn(message, wParam, lParam);
    }
}

TZevWin* TZevWin::CreateChild(TZevWin** child, const char* className)
{
    // An unknown class name or a class that is not a window yields null; the non-window object is
    // deleted.
    TZevLSObj* object = CreateObjectByName(className);
    auto* window = dynamic_cast<TZevWin*>(object);
    if (!window) {
        delete object;
        if (child)
            *child = nullptr;
        return nullptr;
    }
    // The caller's variable holds the child before the identifier is assigned, and is reset to
    // null if that fails. The failed window is not yet in the tree, so it is deleted directly.
    if (child)
        *child = window;
    if (!window->AssignId()) {
        if (child)
            *child = nullptr;
        delete window;
        return nullptr;
    }
    // Application is set before creation so that the messages sent during CreateWindowExA already
    // see it.
    window->Application = Application;
    AddChild(window);
    window->CreateWithParent(Handle);
    return window;
}

void TZevWin::AddControl(TZevControl* control)
{
    if (!control)
        return;
    if (Controls)
        Controls->AddChild(control);
    control->AttachTo(this);
}

void TZevWin::SetBounds(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    X = x, Y = y, Width = width, Height = height;
    // HWND_NOTOPMOST has no effect, because SWP_NOZORDER keeps the z-order.
    SetWindowPos(Handle, HWND_NOTOPMOST, x, y, width, height, SWP_NOZORDER);
}

void TZevWin::SetSize(std::int32_t width, std::int32_t height)
{
    Width = width, Height = height;
    SetWindowPos(Handle, HWND_NOTOPMOST, X, Y, width, height, SWP_NOZORDER);
}

std::int32_t TZevWin::GetScreenLeft()
{
    RECT r{};
    // If GetWindowRect fails, the zeroed rectangle makes this return 0.
    GetWindowRect(Handle, &r);
    return r.left;
}

std::int32_t TZevWin::GetScreenTop()
{
    RECT r{};
    GetWindowRect(Handle, &r);
    return r.top;
}

void TZevWin::SetText(const char* text) { SetWindowTextA(Handle, text); }

TZevString TZevWin::GetText()
{
    // The count includes the terminator, so an empty title asks for a buffer of 1.
    const std::int32_t n = GetWindowTextLengthA(Handle) + 1;
    TZevString text;
    char* buffer = text.GetBuffer(n);
    GetWindowTextA(Handle, buffer, n);
    return text;
}

void TZevWin::Refresh()
{
    UpdateWindow(Handle);
    // UpdateWindow paints any pending client area, and WM_NCPAINT with wParam 1 redraws the whole
    // frame as well.
    SendMessageA(Handle, WM_NCPAINT, 1, 0);
}

HDC TZevWin::GetDC() { return ::GetDC(Handle); }

void TZevWin::ReleaseDC(HDC dc) { ::ReleaseDC(Handle, dc); }

void TZevWin::Destroy()
{
    // This skips windows already marked by an earlier Destroy or by WM_DESTROY, so DestroyWindow
    // is not called twice.
    if (Destroyed)
        return;
    Destroyed = 1;
    DestroyWindow(Handle);
}

std::int32_t TZevWin::CanClose()
{
    // Once granted, the flag stays 1, so later asks (the WM_CLOSE that Close sends) pass without
    // running the query handlers again. A handler refuses by writing 0 through the pointer.
    if (CloseFlag)
        return 1;
    CloseFlag = 1;
    OnCloseQuery(&CloseFlag);
    if (!CloseFlag)
        return 0;
    if (CloseQueryCallback.Fn) {
        CloseQueryCallback.Fn(CloseQueryCallback.Arg, &CloseFlag);
        if (!CloseFlag)
            return 0;
    }
    for (TZevWin* child : ChildWindows(this)) {
        if (!child->CanClose()) {
            // Refused below: the next request must ask again.
            CloseFlag = 0;
            return 0;
        }
    }
    return 1;
}

void TZevWin::Close()
{
    if (!CanClose())
        return;
    const std::int32_t id = CommandId;
    SendMessageA(Handle, WM_CLOSE, 0, 0);
    // The root (0) and the main form (1) are destroyed explicitly after the close message. Destroy
    // does nothing if the close already destroyed the window.
    if (id == 0 || id == 1)
        Destroy();
}

bool TZevWin::RemoveMenuBar()
{
    if (!Controls)
        return false;
    for (TZevVTree* n = Controls->GetFirstChild(); n; n = n->GetNextSibling()) {
        // Only a menu bar (a top-level menu, not a drop-down) is taken off the window.
        if (auto* control = dynamic_cast<TZevControl*>(n)) {
            const char* cls = control->GetClassRecordName();
            if (cls && std::string_view(cls) == "TZevMenu") {
                SetMenu(Handle, nullptr);
                // Deleting the node ends the loop at once, so the freed node is never stepped
                // past.
                delete control;
                return true;
            }
        }
    }
    return false;
}

LRESULT ZevWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* object = reinterpret_cast<TZevWin*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Messages that come before WM_CREATE, when no object is bound yet, get default handling.
    if (!object) {
        if (message != WM_CREATE)
            return DefWindowProcA(window, message, wParam, lParam);
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // lpCreateParams is the object that Create passed to CreateWindowExA.
        object = cs ? static_cast<TZevWin*>(cs->lpCreateParams) : nullptr;
        if (!object)
            return DefWindowProcA(window, message, wParam, lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
        object->Handle = window;
        object->OnCreate();
        if (object->CreateCallback.Fn)
            object->CreateCallback.Fn(object->CreateCallback.Arg);
    }
    // WM_CREATE itself also reaches HandleMessage, after OnCreate and the create callback have
    // run.
    return object->HandleMessage(message, wParam, lParam);
}

TZevPaintDC::TZevPaintDC(HWND window) : Window(window) { DC = BeginPaint(window, &Paint); }

TZevPaintDC::~TZevPaintDC() { End(); }

void TZevPaintDC::End()
{
    if (DC)
        EndPaint(Window, &Paint);
    // The handle is cleared so that the destructor's End after an explicit End does not call
    // EndPaint a second time.
    DC = nullptr;
}

// Null when slot 0 is empty or holds a control that is not a window.
TZevWin* GetRootWindow() { return dynamic_cast<TZevWin*>(WindowTable[0]); }
