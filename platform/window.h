#pragma once
// Window classes, windows, the message queue and the mouse cursor, with the
// Windows contract the engine's application shell relies on, over SDL2.
//
// - Every window lives on the calling thread; its procedure is called
//   directly by DispatchMessageA (posted messages) or by the call that sends
//   the message (WM_CREATE from CreateWindowExA, activation and focus
//   messages from SetForegroundWindow, SetFocus and DestroyWindow).
// - The queue is fed from SDL's events each time it is looked at: focus
//   gained and lost (WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS / WM_KILLFOCUS
//   in the Windows order), close requests (WM_CLOSE), keys (WM_KEYDOWN,
//   WM_KEYUP), mouse buttons and movement (WM_SETCURSOR first, then
//   WM_xBUTTONDOWN / UP, WM_MOUSEMOVE), and SDL's quit (the quit message).
//   Closing the last window does not quit: the quit message comes only from
//   PostQuitMessage or from SDL's own quit request (a signal, the session).
// - A window has no frame of its own: its client area is exactly the size
//   asked of CreateWindowExA or SetWindowPos, AdjustWindowRect leaves a
//   rectangle unchanged, and the window manager draws any frame outside.
// - Without a display SDL's "offscreen" video driver is used, and "dummy"
//   when that one is missing (SDL_VIDEODRIVER chooses another). Such a
//   window is never activated by SDL; SetForegroundWindow activates it.
// - Other stand-ins that need SDL's events (input devices) see them with
//   SDL_AddEventWatch; the queue here takes them off SDL's queue.
#include "platform/win_types.h"

typedef intptr_t LONG_PTR;
typedef uint16_t ATOM;
typedef void* HGDIOBJ;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef struct HBRUSH__* HBRUSH;
typedef struct HMENU__* HMENU;
typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct RECT
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT
{
    LONG x;
    LONG y;
};

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;   // tick count when posted
    POINT pt;     // cursor position (screen) when posted
};

struct WNDCLASSA
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;          // shown over the client area by DefWindowProcA; null shows none
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

// lParam of WM_CREATE.
struct CREATESTRUCTA
{
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};

inline WORD LOWORD(uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
inline WORD HIWORD(uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
inline LPARAM MAKELPARAM(int low, int high)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(high & 0xFFFF) << 16) | static_cast<uint32_t>(low & 0xFFFF));
}

// Messages.
enum : UINT
{
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    WM_SETCURSOR = 0x0020,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
};

// WM_ACTIVATE states (low word of wParam).
enum : WORD
{
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
};

// WM_SETCURSOR hit test (low word of lParam).
enum : WORD
{
    HTCLIENT = 1,
};

// Class and window styles.
enum : DWORD
{
    CS_VREDRAW = 0x0001,
    CS_HREDRAW = 0x0002,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    WS_POPUP = 0x80000000u,
};

// SetWindowPos flags.
enum : UINT
{
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
};

// ShowWindow commands: SW_HIDE hides, every other shows.
enum : int
{
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOW = 5,
};

// PeekMessageA removal.
enum : UINT
{
    PM_NOREMOVE = 0,
    PM_REMOVE = 1,
};

enum : int
{
    GWLP_USERDATA = -21,   // the window's user value
    BLACK_BRUSH = 4,       // GetStockObject
    SM_CXSCREEN = 0,       // GetSystemMetrics: desktop width
    SM_CYSCREEN = 1,       // and height
};

// The standard arrow cursor (LoadCursorA with no instance).
#define IDC_ARROW (reinterpret_cast<const char*>(static_cast<uintptr_t>(32512)))

// ---- classes and windows ----------------------------------------------------

// Registers a class under its name (letter case ignored); 0 when the name is
// taken or missing, else an atom.
ATOM RegisterClassA(const WNDCLASSA* windowClass);
// Forgets a class; 0 when unknown.
BOOL UnregisterClassA(const char* className, HINSTANCE instance);
// Creates a hidden window of the class with a client area of width x height
// at x, y, sends WM_CREATE (a result of -1 destroys it again) and returns
// it; null when the class is unknown, the video driver cannot start or the
// procedure refused. WS_POPUP windows are borderless.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Deactivates the window when it is active (WM_ACTIVATE, WM_ACTIVATEAPP,
// WM_KILLFOCUS), sends WM_DESTROY, drops its queued messages and closes it.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// SW_HIDE hides the window, every other command shows it; the result says
// whether it was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
// Makes the window the active one: WM_ACTIVATEAPP (1) when no window of
// this process was active, WM_ACTIVATE (WA_ACTIVE), then the keyboard focus.
BOOL SetForegroundWindow(HWND window);
// Moves the keyboard focus: WM_KILLFOCUS to the old window, WM_SETFOCUS to
// the new one. Returns the old focus window.
HWND SetFocus(HWND window);
HWND GetFocus();
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
// The client area: 0, 0, width, height.
BOOL GetClientRect(HWND window, RECT* rect);
// Client coordinates to screen coordinates.
BOOL ClientToScreen(HWND window, POINT* point);
// Windows here have no frame: the rectangle is left as it is.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
// Moves (x, y) and sizes the client area (width, height) unless
// SWP_NOMOVE / SWP_NOSIZE; SWP_SHOWWINDOW and SWP_HIDEWINDOW show and hide.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
// Desktop size in pixels (640 x 480 when no video driver can start).
int GetSystemMetrics(int index);
HGDIOBJ GetStockObject(int object);
// Only IDC_ARROW with no instance is known; null for anything else.
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);

// ---- messages ---------------------------------------------------------------

// Takes in SDL's pending events, then looks for the oldest message for
// window (null: any window, and the quit message) within [first, last]
// (0, 0: any). The quit message comes only once nothing else is waiting.
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// As PeekMessageA with removal, waiting for a message; 0 for the quit message.
BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last);
// Nothing is made from key messages here (the engine reads characters from
// its input devices); returns 0.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of the message's window; 0 for no window.
LRESULT DispatchMessageA(const MSG* msg);
// Queues a message; 0 for an unknown window (null is a thread message).
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The quit message (with code as wParam) comes after the waiting messages.
void PostQuitMessage(int code);
// WM_CLOSE destroys the window; WM_SETCURSOR over the client area shows
// the class cursor (hides the cursor for a class without one); others 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- cursor -----------------------------------------------------------------

// The cursor clip in screen coordinates; the whole desktop when none.
BOOL GetClipCursor(RECT* rect);
// Keeps the mouse inside rect (screen coordinates) while one of our windows
// has the focus; null or the whole desktop lifts the clip.
BOOL ClipCursor(const RECT* rect);
BOOL SetCursorPos(int x, int y);
// Null hides the cursor, any cursor shows it; returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
// The cursor in force (null while hidden).
HCURSOR GetCursor();

// ---- for other stand-ins and hosts -----------------------------------------

// 1 when a display server is named (DISPLAY or WAYLAND_DISPLAY): windows then
// open on the screen unless SDL_VIDEODRIVER says otherwise.
int PlatformHasDisplay();

struct SDL_Window;
// The SDL window behind a window, null for an unknown one. Windows are
// made OpenGL-capable when the video driver allows it.
SDL_Window* GetSDLWindow(HWND window);

// ---- test hooks -------------------------------------------------------------

// Called each time the queue takes in SDL's events, before it does.
void SetMessagePumpHook(void (*hook)(void* data), void* data);

// Platform events a test can make happen to a window; they travel through
// SDL's queue like real ones.
enum
{
    PLATFORM_FOCUS_GAINED = 1,
    PLATFORM_FOCUS_LOST = 2,
    PLATFORM_CLOSE = 3,
    PLATFORM_KEY_DOWN = 4,       // the Escape key
    PLATFORM_KEY_UP = 5,
    PLATFORM_LBUTTON_UP = 6,
    PLATFORM_RBUTTON_UP = 7,
    PLATFORM_MOUSE_MOVE = 8,
    PLATFORM_QUIT = 9,
};
// 1 when the event was queued (the video driver runs and the window exists).
int InjectPlatformEvent(HWND window, int event);
// The next CreateWindowExA fails.
void FailNextWindowCreation();
