/*
 * Carries the window, message and cursor calls out over SDL2. A window handle is the address of a
 * tWindow, and calls taking a handle look it up in g_windows before using it. SDL events flow
 * through Pump and Translate into g_queue, PeekMessageA hands them out oldest first, and
 * DispatchMessageA calls the window's procedure; SendMessageA skips the queue. Activation, focus,
 * the clip and the quit request are plain globals without locks, so the calls belong on one
 * thread. Video starts on demand, from CreateWindowExA or from a desktop size query.
 */
#include "platform/window.h"

#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {

// Only the parts of WNDCLASSA that are used later are kept. Windows copy proc and cursor from
// here, so unregistering a class leaves its existing windows working.
struct tWindowClass
{
    // Owned copy, so the caller's string need not outlive RegisterClassA.
    std::string name;
    WNDPROC proc;
    HCURSOR cursor;
    ATOM atom;
};

// Created by CreateWindowExA, listed in g_windows, and deleted by Forget. Its address is the HWND
// callers hold, so it must not move; that is why g_windows stores pointers.
struct tWindow
{
    SDL_Window* sdl;
    // SDL events name a window by this number, not by pointer.
    Uint32 id;
    WNDPROC proc;
    HCURSOR cursor;   // the class cursor
    LONG_PTR user;
    // Set once DestroyWindow has begun, so that a second call made from one of the messages it
    // sends returns FALSE instead of starting over.
    bool destroying;
};

std::vector<tWindowClass> g_classes;
ATOM g_nextAtom = 0xC000;
std::vector<tWindow*> g_windows;
std::deque<MSG> g_queue;
// The quit request is a flag and not a queue entry. That lets it wait behind queued messages, and
// it survives when Forget removes a window's messages.
bool g_quit = false;
int g_quitCode = 0;
// Active window and focus window are tracked apart, because SetFocus moves the focus without
// changing which window is active.
HWND g_active = nullptr;
HWND g_focus = nullptr;
bool g_videoUp = false;
bool g_glLoaded = false;
bool g_failNextCreation = false;
void (*g_pumpHook)(void*) = nullptr;
void* g_pumpHookData = nullptr;

// The clip rectangle set by ClipCursor (screen coordinates).
bool g_clipped = false;
RECT g_clip = {0, 0, 0, 0};

// Handles of the stock objects; only their addresses matter.
char g_arrowCursor;
char g_blackBrush;
HCURSOR const kArrow = reinterpret_cast<HCURSOR>(&g_arrowCursor);
HCURSOR g_cursor = kArrow;

HWND HandleOf(tWindow* window)
{
    return reinterpret_cast<HWND>(window);
}

// Compares the handle's address with the listed windows and does not read through it before a
// match, so a handle whose window has been deleted and delisted yields null.
tWindow* Find(HWND handle)
{
    tWindow* window = reinterpret_cast<tWindow*>(handle);
    if (!handle || std::find(g_windows.begin(), g_windows.end(), window) == g_windows.end())
        return nullptr;
    return window;
}

tWindow* FindBySdlId(Uint32 id)
{
    for (tWindow* window : g_windows)
        if (window->id == id)
            return window;
    return nullptr;
}

// A null driver leaves the choice to SDL and its environment variable. A named driver needs
// override priority, because a hint of lower priority loses to SDL_VIDEODRIVER.
bool TryVideoDriver(const char* driver)
{
    if (driver)
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Starts SDL's video once for the life of the process: the driver
// SDL_VIDEODRIVER names, the system's own when a display exists, otherwise
// "offscreen"; "dummy" when the chosen headless driver cannot start. The
// OpenGL library is loaded once and kept: unloading it with the last window
// would leave the driver's memory behind.
bool StartVideo()
{
    // Only success is remembered; after a failure the next caller tries all the drivers again.
    if (g_videoUp)
        return true;
    // Without this SDL sends SDL_QUIT when the last window closes, and Translate would turn that
    // into a quit message.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    const char* chosen = getenv("SDL_VIDEODRIVER");
    // An SDL_VIDEODRIVER that is set but empty counts as not set.
    bool headless = !(chosen && *chosen) && !PlatformHasDisplay();
    if (headless)
        g_videoUp = TryVideoDriver("offscreen") || TryVideoDriver("dummy");
    else
        g_videoUp = TryVideoDriver(nullptr) || TryVideoDriver("offscreen") || TryVideoDriver("dummy");
    // Failing to load OpenGL does not fail the start; CreateWindowExA then makes windows without
    // OpenGL support.
    if (g_videoUp)
        g_glLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
    return g_videoUp;
}

DWORD Now()
{
    return static_cast<DWORD>(SDL_GetTicks());
}

// Appends at the back, which is what makes the front-to-back scan in PeekMessageA return the
// oldest match. The window is not checked here.
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = Now();
    g_queue.push_back(msg);
}

// Activation and focus messages are sent by the calls that change them and
// posted when SDL reports the change.
void Deliver(bool post, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // When sent, the procedure runs before this returns and may call back into focus or window
    // functions, so callers update their globals with that in mind.
    if (post)
        Post(window, message, wParam, lParam);
    else
        SendMessageA(window, message, wParam, lParam);
}

void ApplyClip();

// Each of the two messages names the other window in wParam: moving from A to B gives A
// WM_KILLFOCUS with B, then B WM_SETFOCUS with A.
void MoveFocus(HWND window, bool post)
{
    if (g_focus == window)
        return;
    HWND old = g_focus;
    // Changed before any message goes out, so a procedure that calls GetFocus sees the new window,
    // and a nested SetFocus to that same window ends at the check above.
    g_focus = window;
    if (old)
        Deliver(post, old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window)
        Deliver(post, window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    // The clip belongs to the focus window, so it has to be moved along with the focus.
    ApplyClip();
}

// With nothing active, the window gets WM_ACTIVATEAPP, WM_ACTIVATE, then WM_SETFOCUS. Going from A
// to B, A gets WM_ACTIVATE with WA_INACTIVE, B gets WA_ACTIVE, and then the focus messages follow.
// If the window is already active nothing happens, not even a focus change.
void Activate(HWND window, bool post)
{
    if (g_active == window)
        return;
    HWND old = g_active;
    if (old)
        Deliver(post, old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
    else
        Deliver(post, window, WM_ACTIVATEAPP, 1, 0);
    g_active = window;
    Deliver(post, window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    MoveFocus(window, post);
}

void Deactivate(HWND window, bool post)
{
    if (g_active != window)
        return;
    // Cleared before the messages go out, so a nested Deactivate for this window returns at the
    // check above.
    g_active = nullptr;
    Deliver(post, window, WM_ACTIVATE, WA_INACTIVE, 0);
    Deliver(post, window, WM_ACTIVATEAPP, 0, 0);
    // The focus may already be on another window through SetFocus; in that case it stays there.
    if (g_focus == window)
        MoveFocus(nullptr, post);
}

RECT Desktop()
{
    RECT rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return rect;
}

// The clip holds only inside the window that has the focus.
void ApplyClip()
{
    if (!g_videoUp)
        return;
    tWindow* focus = Find(g_focus);
    for (tWindow* window : g_windows)
    {
        // Windows without the focus have their limit removed, so a clip does not linger on the
        // window that just lost it.
        if (window != focus || !g_clipped)
        {
            SDL_SetWindowMouseRect(window->sdl, nullptr);
            continue;
        }
        int x = 0, y = 0;
        SDL_GetWindowPosition(window->sdl, &x, &y);
        // SDL wants the rectangle relative to the window. With the window at 80, 90, a clip of
        // 100, 100 to 300, 250 becomes x 20, y 10, width 200, height 150.
        SDL_Rect area = {g_clip.left - x, g_clip.top - y, g_clip.right - g_clip.left, g_clip.bottom - g_clip.top};
        SDL_SetWindowMouseRect(window->sdl, &area);
    }
}

// Keys outside this table give 0. Their messages are still posted, and only the scancode in lParam
// tells them apart.
WPARAM VirtualKey(const SDL_Keysym& key)
{
    SDL_Keycode code = key.sym;
    // SDL's letter codes are lower case while the message carries upper case: SDLK_c is 'A' + 2,
    // or 67.
    if (code >= SDLK_a && code <= SDLK_z)
        return static_cast<WPARAM>('A' + (code - SDLK_a));
    if (code >= SDLK_0 && code <= SDLK_9)
        return static_cast<WPARAM>(code);
    switch (code)
    {
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_RETURN: return 0x0D;
    case SDLK_SPACE: return 0x20;
    case SDLK_TAB: return 0x09;
    case SDLK_BACKSPACE: return 0x08;
    default: return 0;
    }
}

// Key and mouse events without a window of ours go to the focus window.
HWND TargetOf(Uint32 sdlWindowId)
{
    tWindow* window = FindBySdlId(sdlWindowId);
    return window ? HandleOf(window) : g_focus;
}

// The low word holds the hit test and the high word the mouse message that follows, so for
// WM_MOUSEMOVE lParam is 0x02000001.
void PostSetCursor(HWND window, UINT mouseMessage)
{
    Post(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, static_cast<int>(mouseMessage)));
}

// Everything here is posted, so no window procedure runs while events are taken in. g_active and
// g_focus do change at once, before the program has read the messages that report it.
void Translate(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_QUIT:
        PostQuitMessage(0);
        break;
    case SDL_WINDOWEVENT:
    {
        tWindow* window = FindBySdlId(event.window.windowID);
        // Events can still arrive for a window that has already been forgotten; they are dropped.
        if (!window)
            break;
        HWND handle = HandleOf(window);
        // Besides focus and close, the mouse entering a window posts WM_SETCURSOR, so the class
        // cursor can take effect before the first movement.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            Activate(handle, true);
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            Deactivate(handle, true);
        else if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            Post(handle, WM_CLOSE, 0, 0);
        else if (event.window.event == SDL_WINDOWEVENT_ENTER)
            PostSetCursor(handle, WM_MOUSEMOVE);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        HWND window = TargetOf(event.key.windowID);
        if (!window)
            break;
        bool up = event.type == SDL_KEYUP;
        // Bit 30 says the key was down before, bit 31 that it is being released. For Escape, SDL
        // scancode 0x29, lParam is 0x00290001 on the first press, 0x40290001 on a repeat and
        // 0xC0290001 on release.
        LPARAM flags = up ? 0xC0000000 : (event.key.repeat ? 0x40000000 : 0);
        LPARAM lParam = 1 | (static_cast<LPARAM>(event.key.keysym.scancode & 0xFF) << 16) | flags;
        Post(window, up ? WM_KEYUP : WM_KEYDOWN, VirtualKey(event.key.keysym), lParam);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        HWND window = TargetOf(event.button.windowID);
        bool up = event.type == SDL_MOUSEBUTTONUP;
        // Stays 0 for buttons other than left, right and middle, which are then ignored.
        UINT message = 0;
        if (event.button.button == SDL_BUTTON_LEFT)
            message = up ? WM_LBUTTONUP : WM_LBUTTONDOWN;
        else if (event.button.button == SDL_BUTTON_RIGHT)
            message = up ? WM_RBUTTONUP : WM_RBUTTONDOWN;
        else if (event.button.button == SDL_BUTTON_MIDDLE)
            message = up ? WM_MBUTTONUP : WM_MBUTTONDOWN;
        if (!window || !message)
            break;
        PostSetCursor(window, message);
        // Each coordinate keeps its low 16 bits, so a negative one must be sign-extended by the
        // reader: -5, 10 is packed as 0x000AFFFB.
        Post(window, message, 0, MAKELPARAM(event.button.x, event.button.y));
        break;
    }
    case SDL_MOUSEMOTION:
    {
        HWND window = TargetOf(event.motion.windowID);
        if (!window)
            break;
        PostSetCursor(window, WM_MOUSEMOVE);
        Post(window, WM_MOUSEMOVE, 0, MAKELPARAM(event.motion.x, event.motion.y));
        break;
    }
    default:
        break;
    }
}

void Pump()
{
    // Runs before the events are read, so whatever the hook injects is taken in by this same pass.
    // It also runs when video is not up.
    if (g_pumpHook)
        g_pumpHook(g_pumpHookData);
    if (!g_videoUp)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        Translate(event);
}

// Thread messages have a null window and so match only when no window is asked for. A range of 0,
// 0 lets every message number through.
bool Matches(const MSG& msg, HWND window, UINT first, UINT last)
{
    if (window && msg.hwnd != window)
        return false;
    return (first == 0 && last == 0) || (msg.message >= first && msg.message <= last);
}

// The window must still be in g_windows, since the result of the search is erased unchecked. Its
// messages are dropped as well, so none is left in the queue for a deleted window.
void Forget(tWindow* window)
{
    HWND handle = HandleOf(window);
    g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(), [handle](const MSG& m) { return m.hwnd == handle; }),
                  g_queue.end());
    g_windows.erase(std::find(g_windows.begin(), g_windows.end(), window));
    SDL_DestroyWindow(window->sdl);
    delete window;
}

}   // namespace

// ---- classes and windows ----------------------------------------------------

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    // A class needs a procedure as well as a non-empty name.
    if (!windowClass || !windowClass->lpszClassName || !*windowClass->lpszClassName || !windowClass->lpfnWndProc)
        return 0;
    for (const tWindowClass& known : g_classes)
        if (strcasecmp(known.name.c_str(), windowClass->lpszClassName) == 0)
            return 0;
    g_classes.push_back({windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->hCursor, g_nextAtom});
    return g_nextAtom++;
}

BOOL UnregisterClassA(const char* className, HINSTANCE)
{
    // A null name fails the loop condition at once and ends in FALSE.
    for (auto it = g_classes.begin(); className && it != g_classes.end(); ++it)
        if (strcasecmp(it->name.c_str(), className) == 0)
        {
            g_classes.erase(it);
            return TRUE;
        }
    return FALSE;
}

HWND CreateWindowExA(DWORD, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    // The flag is used up by this call, before the arguments are looked at.
    if (g_failNextCreation)
    {
        g_failNextCreation = false;
        return nullptr;
    }
    const tWindowClass* windowClass = nullptr;
    // Names are unique regardless of case, so at most one class matches and the loop needs no
    // early exit.
    for (const tWindowClass& known : g_classes)
        if (className && strcasecmp(known.name.c_str(), className) == 0)
            windowClass = &known;
    if (!windowClass || !StartVideo())
        return nullptr;

    Uint32 flags = SDL_WINDOW_HIDDEN | ((style & WS_POPUP) ? SDL_WINDOW_BORDERLESS : 0);
    // SDL needs at least one pixel each way, so a width of 0 makes a window 1 wide; WM_CREATE
    // still reports the 0 that was asked for.
    int w = std::max(width, 1), h = std::max(height, 1);
    const char* text = title ? title : "";
    // An OpenGL window is tried first; if that fails, the same window is made without the flag.
    SDL_Window* sdl = g_glLoaded ? SDL_CreateWindow(text, x, y, w, h, flags | SDL_WINDOW_OPENGL) : nullptr;
    if (!sdl)
        sdl = SDL_CreateWindow(text, x, y, w, h, flags);
    if (!sdl)
        return nullptr;

    // The class's values are copied before the procedure runs, because a procedure that registers
    // another class could move g_classes and leave windowClass dangling. The window is listed
    // first too, so that calls made during WM_CREATE, such as SetWindowLongPtrA, find the handle.
    tWindow* window = new tWindow{sdl, SDL_GetWindowID(sdl), windowClass->proc, windowClass->cursor, 0, false};
    g_windows.push_back(window);
    HWND handle = HandleOf(window);

    // Lives on this stack frame, so the procedure may use the pointer only while it handles
    // WM_CREATE.
    CREATESTRUCTA create = {};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cx = width;
    create.cy = height;
    create.x = x;
    create.y = y;
    create.style = static_cast<LONG>(style);
    create.lpszName = title;
    create.lpszClass = className;
    LRESULT result;
    try
    {
        result = window->proc(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create));
    }
    catch (...)
    {
        // An exception from the procedure removes the window without WM_DESTROY and goes on to the
        // caller.
        Forget(window);
        throw;
    }
    if (result == -1)
    {
        DestroyWindow(handle);
        return nullptr;
    }
    return handle;
}

// The messages are sent, not posted, so the procedure gets them while the window is still listed
// and its user value can be read.
BOOL DestroyWindow(HWND handle)
{
    tWindow* window = Find(handle);
    if (!window || window->destroying)
        return FALSE;
    window->destroying = true;
    Deactivate(handle, false);
    // Deactivate does nothing for an inactive window, yet such a window can hold the focus through
    // SetFocus.
    if (g_focus == handle)
        MoveFocus(nullptr, false);
    // Messages the procedure posts to this window here are dropped by Forget below, while a
    // PostQuitMessage stays in force.
    SendMessageA(handle, WM_DESTROY, 0, 0);
    if (Find(handle))
        Forget(window);
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return Find(window) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND handle, int command)
{
    tWindow* window = Find(handle);
    if (!window)
        return FALSE;
    // Read before the change, because the result describes the earlier state.
    BOOL wasVisible = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) ? TRUE : FALSE;
    if (command == SW_HIDE)
        SDL_HideWindow(window->sdl);
    else
        SDL_ShowWindow(window->sdl);
    return wasVisible;
}

BOOL UpdateWindow(HWND window)
{
    return Find(window) ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND handle)
{
    tWindow* window = Find(handle);
    if (!window)
        return FALSE;
    // SDL may report the focus change later as an event. By then the window is already active, so
    // Activate ignores it and no message is doubled.
    SDL_RaiseWindow(window->sdl);
    Activate(handle, false);
    return TRUE;
}

HWND SetFocus(HWND handle)
{
    HWND old = g_focus;
    // Null is accepted and takes the focus away from every window; an unknown handle changes
    // nothing. A null result can therefore also mean that no window had the focus.
    if (handle && !Find(handle))
        return nullptr;
    MoveFocus(handle, false);
    return old;
}

HWND GetFocus()
{
    return g_focus;
}

LONG_PTR SetWindowLongPtrA(HWND handle, int index, LONG_PTR value)
{
    tWindow* window = Find(handle);
    // 0 is returned both for a failure and for an earlier value of 0.
    if (!window || index != GWLP_USERDATA)
        return 0;
    LONG_PTR old = window->user;
    window->user = value;
    return old;
}

LONG_PTR GetWindowLongPtrA(HWND handle, int index)
{
    tWindow* window = Find(handle);
    return window && index == GWLP_USERDATA ? window->user : 0;
}

BOOL GetClientRect(HWND handle, RECT* rect)
{
    tWindow* window = Find(handle);
    if (!window || !rect)
        return FALSE;
    int w = 0, h = 0;
    SDL_GetWindowSize(window->sdl, &w, &h);
    SetRect(rect, 0, 0, w, h);
    return TRUE;
}

BOOL ClientToScreen(HWND handle, POINT* point)
{
    tWindow* window = Find(handle);
    if (!window || !point)
        return FALSE;
    int x = 0, y = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    // Client and window origin are the same here: with the window at 100, 50 the point 10, 20
    // becomes 110, 70.
    point->x += x;
    point->y += y;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL)
{
    return rect ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND handle, HWND, int x, int y, int width, int height, UINT flags)
{
    tWindow* window = Find(handle);
    if (!window)
        return FALSE;
    if (!(flags & SWP_NOMOVE))
        SDL_SetWindowPosition(window->sdl, x, y);
    if (!(flags & SWP_NOSIZE))
        SDL_SetWindowSize(window->sdl, std::max(width, 1), std::max(height, 1));
    // Showing wins when both flags are given.
    if (flags & SWP_SHOWWINDOW)
        SDL_ShowWindow(window->sdl);
    else if (flags & SWP_HIDEWINDOW)
        SDL_HideWindow(window->sdl);
    // The limit SDL holds is relative to the window, so a move makes it out of date.
    ApplyClip();
    return TRUE;
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return FALSE;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return TRUE;
}

int GetSystemMetrics(int index)
{
    SDL_DisplayMode mode = {};
    // Asking for a metric can start video. The size is that of SDL's first display, and a failed
    // or empty answer uses the fixed defaults.
    bool known = StartVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0;
    if (index == SM_CXSCREEN)
        return known ? mode.w : 640;
    if (index == SM_CYSCREEN)
        return known ? mode.h : 480;
    return 0;
}

HGDIOBJ GetStockObject(int object)
{
    return object == BLACK_BRUSH ? static_cast<HGDIOBJ>(&g_blackBrush) : nullptr;
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* name)
{
    // IDC_ARROW is a number in pointer form, so it is compared as a pointer and must not be read
    // as a string.
    return !instance && name == IDC_ARROW ? kArrow : nullptr;
}

// ---- messages ---------------------------------------------------------------

BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove)
{
    Pump();
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it)
        if (Matches(*it, window, first, last))
        {
            if (msg)
                *msg = *it;
            // Erasing invalidates the iterator; the return right after keeps it from being used
            // again.
            if (remove & PM_REMOVE)
                g_queue.erase(it);
            return TRUE;
        }
    // Reached when no queued message matched. A caller that names a window does not get the quit
    // message, and the first to last range is not applied to it.
    if (g_quit && !window)
    {
        if (msg)
        {
            *msg = MSG{};
            msg->message = WM_QUIT;
            msg->wParam = static_cast<WPARAM>(g_quitCode);
            msg->time = Now();
        }
        // Taking the quit message clears the request, so it is delivered once per PostQuitMessage;
        // only peeking leaves it in place.
        if (remove & PM_REMOVE)
            g_quit = false;
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last)
{
    // A local copy lets msg be null and still allows the WM_QUIT test at the end.
    MSG taken;
    while (!PeekMessageA(&taken, window, first, last, PM_REMOVE))
    {
        // With a null event SDL leaves what arrived on its queue for the next Pump. The 50 ms
        // limit brings the loop round regularly, so the pump hook keeps running even when no event
        // comes.
        if (g_videoUp)
            SDL_WaitEventTimeout(nullptr, 50);
        else
            SDL_Delay(1);
    }
    if (msg)
        *msg = taken;
    return taken.message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*)
{
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg)
        return 0;
    // The window may have been destroyed after the message was taken, so it is looked up again;
    // thread messages also end in 0.
    tWindow* window = Find(msg->hwnd);
    return window ? window->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window && !Find(window))
        return FALSE;
    Post(window, message, wParam, lParam);
    return TRUE;
}

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    tWindow* window = Find(handle);
    return window ? window->proc(handle, message, wParam, lParam) : 0;
}

void PostQuitMessage(int code)
{
    // A second call before the message is taken replaces the exit code.
    g_quit = true;
    g_quitCode = code;
}

LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM, LPARAM lParam)
{
    tWindow* window = Find(handle);
    if (!window)
        return 0;
    if (message == WM_CLOSE)
    {
        // A procedure that wants to keep its window open must handle WM_CLOSE itself and not pass
        // it on.
        DestroyWindow(handle);
        return 0;
    }
    if (message == WM_SETCURSOR && LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT)
    {
        SetCursor(window->cursor);
        return TRUE;
    }
    return 0;
}

// ---- cursor -----------------------------------------------------------------

BOOL GetClipCursor(RECT* rect)
{
    if (!rect)
        return FALSE;
    *rect = g_clipped ? g_clip : Desktop();
    return TRUE;
}

BOOL ClipCursor(const RECT* rect)
{
    RECT desktop = Desktop();
    // A rectangle that covers the desktop counts as no clip: on 640 x 480, 0, 0, 640, 480 lifts it
    // while 0, 0, 320, 240 sets it.
    g_clipped = rect && !(rect->left <= desktop.left && rect->top <= desktop.top && rect->right >= desktop.right &&
                          rect->bottom >= desktop.bottom);
    if (g_clipped)
        g_clip = *rect;
    ApplyClip();
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    if (!g_videoUp)
        return FALSE;
    tWindow* focus = Find(g_focus);
    // Without a focus window the mouse is moved in screen coordinates, which a video driver may
    // not support; only this path reports SDL's failure.
    if (!focus)
        return SDL_WarpMouseGlobal(x, y) == 0 ? TRUE : FALSE;
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(focus->sdl, &wx, &wy);
    // Screen to window coordinates: with the window at 100, 50 a target of 300, 200 becomes 200,
    // 150.
    SDL_WarpMouseInWindow(focus->sdl, x - wx, y - wy);
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = g_cursor;
    // Recorded even before video starts. SDL is told only whether to show a cursor, not which one.
    g_cursor = cursor;
    if (g_videoUp)
        SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
    return old;
}

HCURSOR GetCursor()
{
    return g_cursor;
}

// ---- for other stand-ins and tests ------------------------------------------

int PlatformHasDisplay()
{
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty does not count as a display.
    return (x && *x) || (wayland && *wayland) ? 1 : 0;
}

SDL_Window* GetSDLWindow(HWND handle)
{
    tWindow* window = Find(handle);
    return window ? window->sdl : nullptr;
}

void SetMessagePumpHook(void (*hook)(void* data), void* data)
{
    g_pumpHook = hook;
    g_pumpHookData = data;
}

int InjectPlatformEvent(HWND handle, int kind)
{
    // Even PLATFORM_QUIT needs a valid window here, although its event names none.
    tWindow* window = Find(handle);
    if (!window || !g_videoUp)
        return 0;
    // Fields not set below stay zero, so injected mouse events are at 0, 0 and key presses are not
    // repeats.
    SDL_Event event = {};
    switch (kind)
    {
    case PLATFORM_FOCUS_GAINED:
    case PLATFORM_FOCUS_LOST:
    case PLATFORM_CLOSE:
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = window->id;
        event.window.event = kind == PLATFORM_FOCUS_GAINED ? SDL_WINDOWEVENT_FOCUS_GAINED
                             : kind == PLATFORM_FOCUS_LOST ? SDL_WINDOWEVENT_FOCUS_LOST
                                                           : SDL_WINDOWEVENT_CLOSE;
        break;
    case PLATFORM_KEY_DOWN:
    case PLATFORM_KEY_UP:
        event.type = kind == PLATFORM_KEY_DOWN ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = window->id;
        event.key.state = kind == PLATFORM_KEY_DOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        event.key.keysym.sym = SDLK_ESCAPE;
        break;
    case PLATFORM_LBUTTON_UP:
    case PLATFORM_RBUTTON_UP:
        event.type = SDL_MOUSEBUTTONUP;
        event.button.windowID = window->id;
        event.button.state = SDL_RELEASED;
        event.button.button = kind == PLATFORM_LBUTTON_UP ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
        break;
    case PLATFORM_MOUSE_MOVE:
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = window->id;
        break;
    case PLATFORM_QUIT:
        event.type = SDL_QUIT;
        break;
    default:
        return 0;
    }
    event.common.timestamp = SDL_GetTicks();
    // SDL returns 0 when an event filter drops the event and a negative value on error; both count
    // as not queued. The event becomes a message at the next Pump.
    return SDL_PushEvent(&event) == 1 ? 1 : 0;
}

void FailNextWindowCreation()
{
    // Stays set until the next CreateWindowExA call, however much later that is.
    g_failNextCreation = true;
}
