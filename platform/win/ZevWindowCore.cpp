// Windows: classes, creation and destruction, showing and placing, text, long values, focus and capture.
#include "ZevWindowCore.h"
#include "ZevWindowCoreState.h"
#include "ZevGdi.h"

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace ZevWinCore;

namespace {

// Lengths are compared first. Bytes go through unsigned char before tolower, because tolower takes
// no negative char values.
bool EqualNoCase(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Linear, case-insensitive search; a null name finds nothing.
TZevClassRec* FindClass(const char* name)
{
    if (!name)
        return nullptr;
    for (auto& c : P().classes)
        if (EqualNoCase(c->name, name))
            return c.get();
    return nullptr;
}

// The end of topLevels is the top of the stacking order. A record not in the list, such as a
// child, is left alone.
void SetTopmost(TZevWindowRec* rec)
{
    auto& tl = P().topLevels;
    auto it = std::find(tl.begin(), tl.end(), rec);
    if (it != tl.end()) {
        tl.erase(it);
        tl.push_back(rec);
    }
}

// The handle is looked up again because earlier messages in the same sequence may have destroyed
// the window. The state goes in the low word.
void SendActivate(HWND window, UINT state)
{
    if (ZevFindWindow(window))
        SendMessageA(window, WM_ACTIVATE, MAKEWPARAM(static_cast<std::uint16_t>(state), 0), 0);
}

// The control's free hook runs before the record is deleted. DestroyWindow calls this only after
// removing the handle from the table.
void DestroyRecord(TZevWindowRec* rec)
{
    if (rec->controlFree && rec->controlData)
        rec->controlFree(rec->controlData);
    rec->controlData = nullptr;
    delete rec;
}

} // namespace

// The lock covers only the map lookup; the returned pointer is used after it is released. That is
// why callers look the handle up again after any SendMessageA that could destroy the window.
TZevWindowRec* ZevFindWindow(HWND window)
{
    if (!window)
        return nullptr;
    std::lock_guard<std::mutex> lock(P().tableMutex);
    auto it = P().windows.find(reinterpret_cast<std::uintptr_t>(window));
    return it == P().windows.end() ? nullptr : it->second;
}

// Returns the class count as the atom, so the third class registered gets 3. It returns 0 for a
// missing or empty name, a missing procedure, or a name already registered in any letter case.
std::uint16_t RegisterClassA(const WNDCLASSA* wc)
{
    EnsureBackend();
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc || FindClass(wc->lpszClassName))
        return 0;
    auto c = std::make_unique<TZevClassRec>();
    c->name = wc->lpszClassName;
    c->proc = wc->lpfnWndProc;
    c->background = wc->hbrBackground;
    c->style = wc->style;
    P().classes.push_back(std::move(c));
    return static_cast<std::uint16_t>(P().classes.size());
}

std::int32_t ZevCaptionHeight(const TZevWindowRec* rec)
{
    // Only an undecorated top-level with both WS_CAPTION bits set gets a drawn caption.
    if (rec->IsChild() || (rec->style & WS_CAPTION) != WS_CAPTION || rec->decorated)
        return 0;
    return 22;
}

std::int32_t ZevMenuBarHeight(const TZevWindowRec* rec)
{
    // Each menu bar row is 20 pixels; children and windows without a valid menu get 0.
    return !rec->IsChild() && rec->menu && IsMenu(rec->menu) ? 20 * ZevMenuBarRows(rec) : 0;
}

RECT ZevOwnRect(const TZevWindowRec* rec)
{
    // The own rect is the window rect inset on each side by decor.
    return {rec->rect.left + rec->decor.left, rec->rect.top + rec->decor.top, rec->rect.right - rec->decor.right,
            rec->rect.bottom - rec->decor.bottom};
}

// A top-level's client origin is its own rect's corner shifted below the caption and menu bar. A
// child adds its rect to its parent's client origin. For example, own (100,50) with 22 and 20
// gives (100,92), and a child at (10,5) gives (110,97).
POINT ZevClientOrigin(const TZevWindowRec* rec)
{
    if (!rec->IsChild()) {
        const RECT own = ZevOwnRect(rec);
        return {own.left, own.top + ZevCaptionHeight(rec) + ZevMenuBarHeight(rec)};
    }
    POINT p = ZevClientOrigin(rec->parent);
    return {p.x + rec->rect.left, p.y + rec->rect.top};
}

TZevWindowRec* ZevTopLevel(TZevWindowRec* rec)
{
    // Stops at the first record that is not a child or has no parent; null stays null.
    while (rec && rec->IsChild() && rec->parent)
        rec = rec->parent;
    return rec;
}

void ZevUpdateClientSize(TZevWindowRec* rec, bool notify)
{
    const RECT own = rec->IsChild() ? rec->rect : ZevOwnRect(rec);
    const std::int32_t w = std::max(0, own.right - own.left);
    // Height is clamped at zero: an own height of 30 with a 22 caption and 20 menu bar gives -12,
    // so 0.
    const std::int32_t h = std::max(0, own.bottom - own.top - ZevCaptionHeight(rec) - ZevMenuBarHeight(rec));
    if (!rec->IsChild())
        rec->frame.Resize(w, ZevCaptionHeight(rec) + ZevMenuBarHeight(rec), 0xD4D0C8);
    // Nothing changes when the size is the same and the pixel buffer is empty exactly when the
    // area is zero.
    if (w == rec->client.width && h == rec->client.height && !rec->client.pixels.empty() == (w * h > 0))
        return;
    std::vector<TZevResizeEntry> listeners;
    {
        // The resize and the listener copy happen under the table lock. The callbacks then run on
        // the copy without the lock, so they may change the list.
        std::lock_guard<std::mutex> lock(P().tableMutex);
        rec->client.Resize(w, h, 0xFFFFFF);
        ++rec->resizeSerial;
        listeners = rec->listeners;
    }
    // After any resize, the whole client area is marked for erase and repaint.
    rec->invalid = true;
    rec->erase = true;
    rec->invalidRect = {0, 0, w, h};
    ++rec->invalidSerial;
    ZevBackend()->UpdateGeometry(rec);
    // CreateWindowExA passes false because it sends its own first WM_SIZE after WM_CREATE.
    if (!notify)
        return;
    const HWND handle = rec->Handle();
    for (const TZevResizeEntry& e : listeners)
        e.listener(handle, w, h, e.user);
    // A listener may have destroyed the window, so it is looked up again before WM_SIZE.
    if (ZevFindWindow(handle))
        SendMessageA(handle, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)));
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* text, DWORD style, std::int32_t x,
                     std::int32_t y, std::int32_t width, std::int32_t height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param)
{
    EnsureBackend();
    PlatformState& s = P();
    TZevClassRec* cls = FindClass(className);
    if (!cls)
        return nullptr;
    TZevWindowRec* parentRec = nullptr;
    if (parent) {
        parentRec = ZevFindWindow(parent);
        if (!parentRec || parentRec->destroying)
            return nullptr;
    }
    // A WS_CHILD window without a live parent fails.
    if ((style & WS_CHILD) && !parentRec)
        return nullptr;
    auto* rec = new TZevWindowRec();
    rec->cls = cls;
    rec->proc = cls->proc;
    rec->text = text ? text : "";
    // WS_VISIBLE is stripped so the window is shown only at the end, through ShowWindow, after
    // WM_CREATE has succeeded.
    rec->style = style & ~WS_VISIBLE;
    rec->exStyle = exStyle;
    rec->enabled = (style & WS_DISABLED) == 0;
    rec->queue = ZevCurrentQueue();
    rec->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    if (style & WS_CHILD) {
        rec->parent = parentRec;
        // For a child, the menu argument is its control id, which GetDlgItem matches.
        rec->id = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(menu));
    } else {
        // A top-level created with a parent is owned by that parent's top-level.
        rec->owner = parentRec ? ZevTopLevel(parentRec) : nullptr;
        rec->menu = menu;
    }
    {
        std::lock_guard<std::mutex> lock(s.tableMutex);
        // Handles advance by 4 per window. The record goes into the table before any message, so
        // lookups during WM_NCCREATE and WM_CREATE find it.
        rec->handle = s.nextHandle;
        s.nextHandle += 4;
        s.windows[rec->handle] = rec;
    }
    if (rec->parent) {
        rec->parent->children.push_back(rec);
    } else {
        s.topLevels.push_back(rec);
        ZevBackend()->PrepareTopLevel(rec);
    }
    // The client size is set before the native window is made, without notifying.
    ZevUpdateClientSize(rec, false);
    ZevBackend()->CreateNative(rec);
    const HWND handle = rec->Handle();
    // Fields are laid out in CREATESTRUCTA order, from lpCreateParams to dwExStyle.
    CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, static_cast<std::int32_t>(style),
                     text, className, exStyle};
    // A zero from WM_NCCREATE, or the window vanishing during it, destroys the window and fails
    // the call.
    if (!SendMessageA(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || !ZevFindWindow(handle)) {
        DestroyWindow(handle);
        return nullptr;
    }
    // WM_CREATE returning -1 fails creation in the same way.
    if (SendMessageA(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || !ZevFindWindow(handle)) {
        DestroyWindow(handle);
        return nullptr;
    }
    if ((rec = ZevFindWindow(handle)) == nullptr)
        return nullptr;
    // The first WM_SIZE and WM_MOVE are sent after creation, each only while the window still
    // exists.
    SendMessageA(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rec->client.width, rec->client.height));
    if (ZevFindWindow(handle))
        SendMessageA(handle, WM_MOVE, 0, MAKELPARAM(rec->rect.left, rec->rect.top));
    if ((style & WS_VISIBLE) && ZevFindWindow(handle))
        ShowWindow(handle, SW_SHOW);
    // Show handlers may destroy the window, so the handle is returned only if it still exists.
    return ZevFindWindow(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND window)
{
    PlatformState& s = P();
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec || rec->destroying)
        return 0;
    // The flag stops re-entry for this window. It also makes CreateWindowExA refuse it as a
    // parent.
    rec->destroying = true;
    // Owned windows go first.
    for (bool found = true; found;) {
        // The scan restarts after each destroy because the nested call erases from topLevels
        // during iteration.
        found = false;
        for (TZevWindowRec* t : s.topLevels) {
            if (t->owner == rec && !t->destroying) {
                DestroyWindow(t->Handle());
                found = true;
                break;
            }
        }
    }
    if (rec->visible) {
        rec->visible = false;
        ZevBackend()->UpdateVisibility(rec);
    }
    if (s.capture == window)
        s.capture = nullptr;
    ZevMenusWindowGone(rec);
    // WM_DESTROY goes before the children are destroyed, and WM_NCDESTROY after them.
    SendMessageA(window, WM_DESTROY, 0, 0);
    // Children are destroyed from the back. Each nested call removes its own entry from this list.
    while (!rec->children.empty()) {
        TZevWindowRec* child = rec->children.back();
        if (child->destroying) {
            // Its destruction is under way further up the stack: it leaves the list there.
            rec->children.pop_back();
            continue;
        }
        DestroyWindow(child->Handle());
    }
    SendMessageA(window, WM_NCDESTROY, 0, 0);
    if (rec->parent) {
        auto& c = rec->parent->children;
        c.erase(std::remove(c.begin(), c.end(), rec), c.end());
    } else {
        s.topLevels.erase(std::remove(s.topLevels.begin(), s.topLevels.end(), rec), s.topLevels.end());
    }
    // Windows still owned by this one lose their owner link rather than keep a dangling pointer.
    for (TZevWindowRec* t : s.topLevels)
        if (t->owner == rec)
            t->owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.tableMutex);
        // From here on, ZevFindWindow no longer finds this handle.
        s.windows.erase(rec->handle);
    }
    ZevBackend()->DestroyNative(rec);
    if (s.focus == window)
        s.focus = nullptr;
    // Whether it was active and who owned it are read before the record is freed.
    const bool wasActive = s.active == window;
    TZevWindowRec* owner = rec->owner;
    DestroyRecord(rec);
    if (wasActive) {
        s.active = nullptr;
        // Activation passes to the owner if it is visible and not minimized. Otherwise it goes to
        // the topmost visible, unminimized, non-popup top-level.
        TZevWindowRec* next = owner && owner->visible && !owner->minimized ? owner : nullptr;
        for (auto it = s.topLevels.rbegin(); !next && it != s.topLevels.rend(); ++it)
            if ((*it)->visible && !(*it)->minimized && !((*it)->style & WS_POPUP))
                next = *it;
        if (next)
            ZevActivate(next);
    }
    return 1;
}

BOOL IsWindow(HWND window) { return ZevFindWindow(window) != nullptr; }

void ZevActivate(TZevWindowRec* rec, bool takeFocus)
{
    PlatformState& s = P();
    const HWND handle = rec->Handle();
    // The window is raised and handed to the backend before any activation message.
    SetTopmost(rec);
    ZevBackend()->Activate(rec, takeFocus);
    // If the window is already active, focus moves only when the keyboard focus lies outside this
    // window.
    if (s.active == handle) {
        // Active already, but the keyboard may have gone elsewhere meanwhile (to another program and back).
        TZevWindowRec* focused = ZevFindWindow(s.focus);
        if (focused && ZevTopLevel(focused) == rec)
            return;
    } else {
        const HWND old = s.active;
        s.active = handle;
        // The old window gets WA_INACTIVE before the new one gets WA_ACTIVE; active is already
        // updated when both are sent.
        if (old)
            SendActivate(old, WA_INACTIVE);
        if (ZevFindWindow(handle))
            SendActivate(handle, WA_ACTIVE);
    }
    if (TZevWindowRec* r = ZevFindWindow(handle)) {
        // The focus child that SetFocus last remembered is restored if it still exists, else the
        // window itself takes focus.
        HWND f = r->focusChild && ZevFindWindow(r->focusChild) ? r->focusChild : handle;
        SetFocus(f);
    }
}

void ZevDeactivate(TZevWindowRec* rec)
{
    PlatformState& s = P();
    const HWND handle = rec->Handle();
    // Only the active window can be deactivated; any other call does nothing.
    if (s.active != handle)
        return;
    s.active = nullptr;
    SendActivate(handle, WA_INACTIVE);
    const HWND old = s.focus;
    s.focus = nullptr;
    // WM_KILLFOCUS is sent after focus is cleared, with no successor passed.
    if (old && ZevFindWindow(old))
        SendMessageA(old, WM_KILLFOCUS, 0, 0);
}

HWND SetActiveWindow(HWND window)
{
    const HWND old = P().active;
    // Any window activates its top-level. The previous active window is returned even when the
    // handle is unknown.
    if (TZevWindowRec* rec = ZevFindWindow(window))
        ZevActivate(ZevTopLevel(rec));
    return old;
}

HWND GetActiveWindow() { return P().active; }

BOOL ShowWindow(HWND window, int command)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec)
        return 0;
    const bool wasVisible = rec->visible;
    // Any command but SW_HIDE shows. minimized is set only by SW_MINIMIZE and is cleared by every
    // other command.
    const bool show = command != SW_HIDE;
    rec->minimized = command == SW_MINIMIZE;
    if (show != wasVisible) {
        rec->visible = show;
        SendMessageA(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
        // The WM_SHOWWINDOW handler may destroy the window; the previous visibility is still
        // returned.
        if (!(rec = ZevFindWindow(window)))
            return wasVisible;
    }
    ZevBackend()->UpdateVisibility(rec);
    if (show) {
        // Showing repaints the client. A top-level also gets its non-client area redrawn and is
        // activated unless it is minimized or a popup.
        InvalidateRect(window, nullptr, 1);
        if (!rec->IsChild()) {
            ZevPaintNonClient(rec);
            if (!rec->minimized && !(rec->style & WS_POPUP))
                ZevActivate(rec);
        }
    } else if (P().active == window) {
        // Hiding the active window clears active without choosing another.
        P().active = nullptr;
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND window)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec)
        return 0;
    // A window counts as visible only when it and every parent are visible.
    for (TZevWindowRec* r = rec; r; r = r->parent)
        if (!r->visible)
            return 0;
    return 1;
}

BOOL UpdateWindow(HWND window)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec)
        return 0;
    if (rec->invalid && rec->visible) {
        // If WM_PAINT caused a new invalidation, the serial changes and the window stays invalid
        // for the next update.
        const std::uint32_t serial = rec->invalidSerial;
        SendMessageA(window, WM_PAINT, 0, 0);
        if ((rec = ZevFindWindow(window)) && rec->invalid && rec->invalidSerial == serial)
            rec->invalid = false;
    }
    return 1;
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec)
        return 0;
    // Returns the previous disabled state. Disabling the capture window also releases capture.
    const bool wasDisabled = !rec->enabled;
    if (rec->enabled != (enable != 0)) {
        rec->enabled = enable != 0;
        if (!rec->enabled && P().capture == window)
            P().capture = nullptr;
        SendMessageA(window, WM_ENABLE, enable ? 1 : 0, 0);
        InvalidateRect(window, nullptr, 1);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    return rec && rec->enabled;
}

BOOL SetWindowPos(HWND window, HWND, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  UINT flags)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec)
        return 0;
    // The z-order argument is ignored. A move keeps the old size, then a size is applied from the
    // new corner. For example, (10,10,110,60) moved to (30,40) gives (30,40,130,90), and a size of
    // 200x100 then gives (30,40,230,140).
    const RECT old = rec->rect;
    if (!(flags & SWP_NOMOVE)) {
        rec->rect.right = x + (old.right - old.left);
        rec->rect.bottom = y + (old.bottom - old.top);
        rec->rect.left = x;
        rec->rect.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        rec->rect.right = rec->rect.left + std::max(0, width);
        rec->rect.bottom = rec->rect.top + std::max(0, height);
    }
    const bool moved = rec->rect.left != old.left || rec->rect.top != old.top;
    ZevBackend()->UpdateGeometry(rec);
    // The parent is invalidated so the area a moved child leaves gets repainted.
    if (rec->IsChild() && rec->parent)
        InvalidateRect(rec->parent->Handle(), nullptr, 1);
    ZevUpdateClientSize(rec, true);
    // Resize listeners or WM_SIZE may have destroyed the window.
    if (!(rec = ZevFindWindow(window)))
        return 1;
    if (!rec->IsChild())
        ZevPaintNonClient(rec);
    // WM_MOVE goes out only when the corner actually changed.
    if (moved)
        SendMessageA(window, WM_MOVE, 0, MAKELPARAM(rec->rect.left, rec->rect.top));
    return 1;
}

BOOL MoveWindow(HWND window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, BOOL)
{
    // The repaint flag is ignored.
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec || !rect)
        return 0;
    // A top-level's rect is returned as stored. A child's rect is turned into screen space through
    // its parent's client origin.
    if (!rec->IsChild()) {
        *rect = rec->rect;
    } else {
        const POINT o = ZevClientOrigin(rec->parent);
        *rect = {o.x + rec->rect.left, o.y + rec->rect.top, o.x + rec->rect.right, o.y + rec->rect.bottom};
    }
    return 1;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec || !rect)
        return 0;
    *rect = {0, 0, rec->client.width, rec->client.height};
    return 1;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec || !point)
        return 0;
    const POINT o = ZevClientOrigin(rec);
    point->x += o.x;
    point->y += o.y;
    return 1;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec || !point)
        return 0;
    const POINT o = ZevClientOrigin(rec);
    point->x -= o.x;
    point->y -= o.y;
    return 1;
}

BOOL SetWindowTextA(HWND window, const char* text)
{
    // The text goes through WM_SETTEXT so the window procedure stores it; a null pointer becomes
    // an empty string.
    return ZevFindWindow(window) ? static_cast<BOOL>(SendMessageA(window, WM_SETTEXT, 0,
                                                                  reinterpret_cast<LPARAM>(text ? text : "")))
                                 : 0;
}

std::int32_t GetWindowTextA(HWND window, char* buffer, std::int32_t max)
{
    if (!buffer || max <= 0)
        return 0;
    // The buffer is emptied before the lookup, so a failed call leaves an empty string.
    buffer[0] = 0;
    if (!ZevFindWindow(window))
        return 0;
    return static_cast<std::int32_t>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(max),
                                                  reinterpret_cast<LPARAM>(buffer)));
}

std::int32_t GetWindowTextLengthA(HWND window)
{
    return ZevFindWindow(window) ? static_cast<std::int32_t>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

std::string ZevGetWindowText(HWND window)
{
    // The buffer holds the reported length plus the terminator and is then cut to the count
    // returned. For example, length 5 gives 6 bytes, trimmed to 5.
    const std::int32_t n = GetWindowTextLengthA(window);
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    const std::int32_t got = GetWindowTextA(window, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(0, got)));
    return text;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec)
        return 0;
    // Only three indices are stored; any other index reads as 0.
    switch (index) {
    case GWLP_USERDATA: return rec->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(rec->proc);
    case GWLP_ID: return rec->id;
    default: return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec)
        return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_USERDATA: old = rec->userData, rec->userData = value; break;
    case GWLP_WNDPROC:
        // A null procedure is refused, returning 0 and keeping the current one.
        if (!value)
            return 0;
        old = reinterpret_cast<LONG_PTR>(rec->proc);
        rec->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_ID: old = rec->id, rec->id = static_cast<std::int32_t>(value); break;
    default: break;
    }
    return old;
}

HWND GetParent(HWND window)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec)
        return nullptr;
    // Returns the parent for a child and the owner for a top-level.
    if (rec->parent)
        return rec->parent->Handle();
    return rec->owner ? rec->owner->Handle() : nullptr;
}

HWND GetDlgItem(HWND window, std::int32_t id)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec)
        return nullptr;
    // Only direct children are searched, and the first matching id wins.
    for (TZevWindowRec* c : rec->children)
        if (c->id == id)
            return c->Handle();
    return nullptr;
}

HWND SetFocus(HWND window)
{
    PlatformState& s = P();
    const HWND old = s.focus;
    TZevWindowRec* rec = ZevFindWindow(window);
    if (!rec)
        return old;
    if (old == window)
        return old;
    // Any live window can take focus, and its top-level remembers it for ZevActivate. The old
    // window is told the new handle, and the new one is told the old handle.
    s.focus = window;
    if (TZevWindowRec* top = ZevTopLevel(rec))
        top->focusChild = window;
    if (old && ZevFindWindow(old))
        SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    // WM_SETFOCUS is skipped if the WM_KILLFOCUS handler moved the focus again.
    if (ZevFindWindow(window) && s.focus == window)
        SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() { return P().focus; }

HWND SetCapture(HWND window)
{
    const HWND old = P().capture;
    // An unknown handle leaves capture unchanged; the previous capture is returned either way.
    if (ZevFindWindow(window))
        P().capture = window;
    return old;
}

BOOL ReleaseCapture()
{
    P().capture = nullptr;
    return 1;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return 0;
    *point = P().cursor;
    return 1;
}
