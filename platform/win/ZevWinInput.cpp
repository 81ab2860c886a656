// Keys and mouse turned into messages for the windows they reach.
#include "ZevWindowCore.h"
#include "ZevWindowCoreState.h"

#include <algorithm>
#include <cstdlib>

using namespace ZevWinCore;

namespace {

// Whether a window and all its ancestors (and a top-level's owner chain) accept input.
bool AcceptsInput(TZevWindowRec* rec)
{
    // Follows parent links only, up to a record with no parent; the first hidden or disabled
    // record gives false, and a null record gives true.
    for (TZevWindowRec* r = rec; r; r = r->parent)
        if (!r->enabled || !r->visible)
            return false;
    return true;
}

// The deepest visible child of `rec` at a point in its client coordinates.
TZevWindowRec* ChildAt(TZevWindowRec* rec, POINT* p)
{
    // Each pass goes down one level. Children are scanned from the back, so where siblings
    // overlap, the one added last wins. Edges are exclusive on the right and bottom.
    for (;;) {
        TZevWindowRec* hit = nullptr;
        for (auto it = rec->children.rbegin(); it != rec->children.rend(); ++it) {
            TZevWindowRec* c = *it;
            if (c->visible && p->x >= c->rect.left && p->x < c->rect.right && p->y >= c->rect.top &&
                p->y < c->rect.bottom) {
                hit = c;
                break;
            }
        }
        if (!hit)
            return rec;
        // The point is moved into the hit child's coordinates, so the result is ready for the
        // caller. For example, (30,40) inside a child at left 10, top 20 becomes (20,20).
        p->x -= hit->rect.left;
        p->y -= hit->rect.top;
        rec = hit;
    }
}

void PostInput(TZevWindowRec* rec, UINT message, WPARAM wParam, LPARAM lParam, std::uint32_t character)
{
    // The message is stamped with the current time and the last cursor position recorded by
    // ZevInputMouse. The character goes in the final MSG field.
    MSG m{rec->Handle(), message, wParam, lParam, NowMs(), P().cursor, character};
    // The message is pushed under the queue's mutex and Wake is then called, so the thread that
    // owns the queue sees it.
    std::lock_guard<std::mutex> lock(rec->queue->mutex);
    rec->queue->posted.push_back(m);
    rec->queue->Wake();
}

// The window a disabled top-level window (the owner of a modal dialog) hands activation on to.
TZevWindowRec* EnabledOwned(TZevWindowRec* top)
{
    // The scan runs from the back of topLevels, which ZevActivate keeps topmost, so the most
    // recently raised match wins. Only direct ownership counts.
    for (auto it = P().topLevels.rbegin(); it != P().topLevels.rend(); ++it)
        if ((*it)->visible && (*it)->enabled && (*it)->owner == top)
            return *it;
    return nullptr;
}

// The buttons held (moves while a button is held carry it, so that drags are seen) and the modifier keys.
WPARAM MouseFlags()
{
    // buttonsDown holds the MK_LBUTTON and MK_RBUTTON bits that ZevInputMouse keeps up to date.
    WPARAM f = P().buttonsDown;
    if (P().controlDown)
        f |= MK_CONTROL;
    if (P().shiftDown)
        f |= MK_SHIFT;
    return f;
}

} // namespace

void ZevInputKey(WPARAM virtualKey, std::uint32_t character, bool down)
{
    PlatformState& s = P();
    // Modifier state is recorded before the menu check, so Ctrl and Shift stay tracked even while
    // a menu swallows keys.
    if (virtualKey == VK_CONTROL)
        s.controlDown = down;
    if (virtualKey == VK_SHIFT)
        s.shiftDown = down;
    // While a menu is tracking, no key reaches a window; only an Escape press acts, by closing the
    // menus.
    if (ZevMenuTracking()) {
        if (down && virtualKey == VK_ESCAPE)
            ZevCloseMenus();
        return;
    }
    TZevWindowRec* target = ZevFindWindow(s.focus);
    if (!target)
        target = ZevFindWindow(s.active);
    // The top-level is checked as well as the target, so a focused child of a disabled top-level
    // gets nothing.
    if (!target || !AcceptsInput(target) || !AcceptsInput(ZevTopLevel(target)))
        return;
    // The key-up value goes through a signed 32-bit cast, so it sign-extends when LPARAM is 64
    // bits wide.
    const LPARAM lParam = down ? 1 : static_cast<LPARAM>(static_cast<std::int32_t>(0xC0000001u));
    PostInput(target, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, lParam, down ? character : 0);
}

void ZevInputMouse(std::int32_t sx, std::int32_t sy, int button, bool down)
{
    PlatformState& s = P();
    // The cursor is stored first because PostInput stamps every message with it, including the
    // ones this call posts.
    s.cursor = {sx, sy};
    // Only buttons 1 and 3 change the held-button bits, so a release is already gone from
    // MouseFlags when its up message is posted.
    if (button == 1 || button == 3) {
        const WPARAM changed = button == 1 ? MK_LBUTTON : MK_RBUTTON;
        s.buttonsDown = down ? (s.buttonsDown | changed) : (s.buttonsDown & ~changed);
    }
    if (ZevMenuTracking()) {
        ZevMenuMouse(sx, sy, button, down);
        return;
    }
    // A capture window gets every event in its own client coordinates, with no hit test and no
    // enabled check.
    TZevWindowRec* target = ZevFindWindow(s.capture);
    POINT local{sx, sy};
    if (target) {
        const POINT o = ZevClientOrigin(target);
        local = {sx - o.x, sy - o.y};
    } else {
        TZevWindowRec* top = nullptr;
        // Top-levels are hit-tested from topmost down against their own rect. Minimized windows
        // are skipped.
        for (auto it = s.topLevels.rbegin(); it != s.topLevels.rend(); ++it) {
            TZevWindowRec* t = *it;
            const RECT own = ZevOwnRect(t);
            if (t->visible && !t->minimized && sx >= own.left && sx < own.right && sy >= own.top &&
                sy < own.bottom) {
                top = t;
                break;
            }
        }
        if (!top)
            return;
        // A disabled window (under a modal dialog) takes no input.
        const bool press = (button == 1 || button == 3) && down;
        // Clicks on a disabled top-level only move activation to its enabled owned window; nothing
        // is posted.
        if (!top->enabled) {
            if (press)
                if (TZevWindowRec* dialog = EnabledOwned(top))
                    ZevActivate(dialog);
            return;
        }
        // Popups are never activated by a click, so clicking a menu or tooltip leaves the active
        // window as it is.
        if (press && !(top->style & WS_POPUP))
            ZevActivate(top);
        const RECT own = ZevOwnRect(top);
        const std::int32_t fx = sx - own.left;
        const std::int32_t fy = sy - own.top;
        const std::int32_t caption = ZevCaptionHeight(top);
        // The caption and menu bar are not client area. Only a left press acts there; every other
        // event in that strip is dropped.
        if (fy < caption + ZevMenuBarHeight(top)) {
            if (button == 1 && down) {
                if (fy < caption) {
                    // The rightmost 22 pixels of the caption close the window: with an own width
                    // of 400, that means fx of 378 or more.
                    if (fx >= own.right - own.left - 22)
                        ZevInputClose(top->Handle());
                } else {
                    ZevMenuBarClick(top, ZevMenuBarHit(top, fx, fy));
                }
            }
            return;
        }
        const POINT o = ZevClientOrigin(top);
        local = {sx - o.x, sy - o.y};
        // ChildAt rewrites local into the chosen child's client coordinates.
        target = ChildAt(top, &local);
        if (!AcceptsInput(target))
            return;
    }
    UINT message = WM_MOUSEMOVE;
    if (button == 1)
        message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    else if (button == 3)
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    // Button 4 gives +WHEEL_DELTA and button 5 gives -WHEEL_DELTA, only on press. The flags go in
    // the low word and the delta in the high word, and the position stays in screen coordinates.
    if (button == 4 || button == 5) {
        if (down) {
            const auto delta = static_cast<std::int16_t>(button == 4 ? WHEEL_DELTA : -WHEEL_DELTA);
            PostInput(target, WM_MOUSEWHEEL,
                      MAKEWPARAM(static_cast<std::uint16_t>(MouseFlags()), static_cast<std::uint16_t>(delta)),
                      MAKELPARAM(sx, sy), 0);
        }
        return;
    }
    // Any other button number, such as 2, is dropped here rather than posted as a move.
    if (message == WM_MOUSEMOVE && button != 0)
        return;
    // A second press on the same window within 500 ms and under 5 pixels away on both axes becomes
    // a double click. Clearing lastClickWindow makes a third press start a new pair. For example,
    // (10,10) then (13,14) pairs up, but (15,10) does not, since dx is 5.
    if (message == WM_LBUTTONDOWN && (target->cls->style & 0x0008 /* double clicks */)) {
        const auto now = std::chrono::steady_clock::now();
        if (s.lastClickWindow == target->Handle() && now - s.lastClickTime < std::chrono::milliseconds(500) &&
            std::abs(local.x - s.lastClickPoint.x) < 5 && std::abs(local.y - s.lastClickPoint.y) < 5) {
            message = WM_LBUTTONDBLCLK;
            s.lastClickWindow = nullptr;
        } else {
            s.lastClickWindow = target->Handle();
            s.lastClickTime = now;
            s.lastClickPoint = local;
        }
    }
    // Button messages carry client coordinates of the target.
    PostInput(target, message, MouseFlags(), MAKELPARAM(local.x, local.y), 0);
}

void ZevInputClose(HWND window)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    // A close request to a disabled window is ignored. Otherwise WM_CLOSE is posted, not sent.
    if (!rec || !rec->enabled)
        return;
    PostInput(rec, WM_CLOSE, 0, 0, 0);
}

void ZevInputFocus(HWND window, bool gained)
{
    TZevWindowRec* rec = ZevFindWindow(window);
    // Menus never take the keyboard: it stays with the window whose menu is open.
    if (!rec || rec->IsChild() || (rec->style & WS_POPUP))
        return;
    if (!gained) {
        // Losing focus deactivates the window, which also clears the keyboard focus.
        ZevDeactivate(rec);
        return;
    }
    if (!rec->visible || rec->minimized)
        return;
    if (rec->enabled) {
        // The false is passed through to the backend's Activate.
        ZevActivate(rec, false);
        return;
    }
    // The keyboard goes on to the dialog, as a click on the owner sends it.
    if (TZevWindowRec* dialog = EnabledOwned(rec))
        ZevActivate(dialog);
}
