/*
 * Creates the game's single main window, feeds its messages to overridable handlers and runs the
 * host's frame work whenever the message queue is empty. The object travels through
 * CreateWindowExA into the window's user value, where WindowProcedure finds it for later messages.
 * The activation and focus handlers set m_bActive, and Run reads it to decide whether MainLoop may
 * run. Init must come before Run, and Done after it; handlers can already be called while Init is
 * still creating and showing the window.
 */
#include "app/application.h"

#include "app/input.h"
#include "core/guard.h"
#include "platform/fs_helpers.h"

HWND cApplication::m_hWnd = nullptr;
HINSTANCE cApplication::m_hInst = nullptr;
int cApplication::m_bWindowed = 0;
int cApplication::m_bAllowBackground = 0;
char cApplication::m_applicationPath[261] = "";

namespace {

// The style AdjustWindowRect is given when the window is sized.
constexpr DWORD kSizingStyle = 3;

// Clips the cursor to the window's client area and puts it at the centre.
// The client rectangle is turned into screen coordinates first, so the
// clip follows the window wherever it is on the desktop.
void ClipCursorToClientArea(HWND window)
{
    // For a 640 x 480 client area whose corner is at (100, 50) on the screen, the clip becomes
    // (100, 50) to (740, 530) and the cursor goes to (420, 290). If GetClientRect fails, clip and
    // cursor stay as they are.
    RECT rect;
    if (!GetClientRect(window, &rect))
        return;
    POINT topLeft = {rect.left, rect.top};
    POINT bottomRight = {rect.right, rect.bottom};
    ClientToScreen(window, &topLeft);
    ClientToScreen(window, &bottomRight);
    SetRect(&rect, topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
    ClipCursor(&rect);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

}   // namespace

cApplication::cApplication() : m_hPrevInst(nullptr), m_nShowCmd(0), m_rcSavedClip{0, 0, 0, 0}, m_bActive(0)
{
    // The path is static, so constructing an object clears it for every reader until
    // ProcesParameters fills it again.
    m_applicationPath[0] = 0;
}

void cApplication::Init(HINSTANCE instance, HINSTANCE previous, char* commandLine, int showCommand, int windowed,
                        HICON icon)
{
    GUARD_BEGIN("cApplication::Init");
    cDebugSystem::SendToLog(CH_APP, "Application '%s' started\n", GetWindowName());
    m_hInst = instance;
    m_hPrevInst = previous;
    m_nShowCmd = showCommand;
    // Saved before the window exists: showing it can deliver WM_ACTIVATEAPP, which clips the
    // cursor, and a later save would keep that clip as the one to restore.
    GetClipCursor(&m_rcSavedClip);
    ProcesParameters();
    InitApplication(windowed, icon);
    GUARD_END;
}

void cApplication::InitApplication(int windowed, HICON icon)
{
    GUARD_BEGIN("cApplication::InitApplication");
    m_bWindowed = windowed;

    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = m_hInst;
    windowClass.hIcon = icon;
    // In full screen the class has no cursor, so Windows does not bring an arrow back; OnSetCursor
    // hides it as well.
    windowClass.hCursor = windowed ? LoadCursorA(nullptr, IDC_ARROW) : nullptr;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = GetClassNameA();
    RegisterClassA(&windowClass);

    // The class name is asked for again here and must match the one just registered, so an
    // override of GetClassNameA has to return the same text each time.
    DWORD style = windowed ? WS_OVERLAPPEDWINDOW : WS_POPUP;
    m_hWnd = CreateWindowExA(0, GetClassNameA(), GetWindowName(), style, 0, 0, 640, 480, nullptr, nullptr, m_hInst,
                             this);
    if (!m_hWnd)
        ENGINE_ERROR(CH_APP, "failed to create window\n");
    SetForegroundWindow(m_hWnd);

    cDebugSystem::m_hwndMain = m_hWnd;
    // These calls can send activation and focus messages straight to WindowProcedure, so an
    // overridden handler may run before Init has returned.
    ShowWindow(m_hWnd, m_nShowCmd);
    UpdateWindow(m_hWnd);
    SetFocus(m_hWnd);
    GUARD_END;
}

void cApplication::ProcesParameters()
{
    GUARD_BEGIN("cApplication::ProcesParameters");
    GetModuleFileNameA(nullptr, m_applicationPath, sizeof(m_applicationPath));
    cDebugSystem::SendToLog(CH_APP, "Current application path       : %s\n", m_applicationPath);
    GUARD_END;
}

void cApplication::Done()
{
    GUARD_BEGIN("cApplication::Done");
    cDebugSystem::SendToLog(CH_APP, "Application finished\n");
    // DestroyWindow delivers WM_DESTROY before it returns, so OnDestroy still finds m_hWnd set;
    // the handle is cleared only afterwards.
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    GUARD_END;
}

void cApplication::Run()
{
    GUARD_BEGIN("cApplication::Run");
    cDebugSystem::SendToLog(CH_APP, "Entering main loop\n");
    MSG msg;
    for (;;)
    {
        // Peeking without removing lets GetMessageA fetch the message and report WM_QUIT by
        // returning 0. Waiting messages go first, so MainLoop gets its turn only once the queue is
        // empty. While inactive without m_bAllowBackground the loop just keeps polling.
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
        {
            if (!GetMessageA(&msg, nullptr, 0, 0))
                break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        else if (m_bActive || m_bAllowBackground)
        {
            if (!MainLoop())
                break;
        }
    }
    cDebugSystem::SendToLog(CH_APP, "Main loop finished\n");
    GUARD_END;
}

long cApplication::OnClose()
{
    // Returning without DefWindowProcA is what keeps the window open, since the default handling
    // of WM_CLOSE destroys it.
    return 0;
}

long cApplication::OnDestroy()
{
    return 0;
}

long cApplication::OnSetCursor(unsigned short hitTest, unsigned short mouseMessage)
{
    GUARD_BEGIN("cApplication::OnSetCursor");
    if (m_bWindowed)
        return 0;
    SetCursor(nullptr);
    return 1;
    GUARD_END;
}

long cApplication::OnActivate(unsigned short state, int minimized)
{
    return 0;
}

long cApplication::OnActivateApp(int active)
{
    GUARD_BEGIN("cApplication::OnActivateApp");
    // Shared with the focus handlers, and the last message wins: losing the focus to another
    // window of the same program also stops MainLoop.
    m_bActive = active;
    cDebugSystem::SendToLog(CH_APP, "Application received WM_ACTIVATEAPP: %d\n", active);
    if (active)
        ClipCursorToClientArea(m_hWnd);
    else
        ClipCursor(&m_rcSavedClip);
    return 0;
    GUARD_END;
}

long cApplication::OnSetFocus()
{
    GUARD_BEGIN("cApplication::OnSetFocus");
    cDebugSystem::SendToLog(CH_APP, "Application received focus\n");
    m_bActive = 1;
    return 0;
    GUARD_END;
}

long cApplication::OnKillFocus()
{
    GUARD_BEGIN("cApplication::OnKillFocus");
    cDebugSystem::SendToLog(CH_APP, "Application loses focus\n");
    m_bActive = 0;
    return 0;
    GUARD_END;
}

int cApplication::MainLoop()
{
    return 1;
}

const char* cApplication::GetWindowName()
{
    return "Orvo Engine";
}

const char* cApplication::GetClassNameA()
{
    return "ORVO_ENGINE_CLASS";
}

void cApplication::SetWindowSize(int width, int height)
{
    GUARD_BEGIN("cApplication::SetWindowSize");
    RECT rect;
    SetRect(&rect, 0, 0, width, height);
    AdjustWindowRect(&rect, kSizingStyle, FALSE);
    SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.right, rect.bottom, SWP_NOZORDER | SWP_SHOWWINDOW);
    if (m_hWnd)
        ClipCursorToClientArea(m_hWnd);
    // There may be no input system yet; the window is then sized without passing on a mouse range.
    if (input)
        input->ClipMouse(0, 0, width, height);
    GUARD_END;
}

LRESULT cApplication::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    GUARD_BEGIN("cApplication::WindowProcedure");
    // WM_CREATE carries the this pointer that InitApplication gave to CreateWindowExA. Messages
    // that come before it, such as WM_NCCREATE, find no object below and get the default handling.
    if (message == WM_CREATE)
    {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcA(window, message, wParam, lParam);
    }
    cApplication* application = reinterpret_cast<cApplication*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!application)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message)
    {
    case WM_DESTROY:
        return application->OnDestroy();
    case WM_ACTIVATE:
        return application->OnActivate(LOWORD(wParam), HIWORD(wParam));
    case WM_SETFOCUS:
        return application->OnSetFocus();
    case WM_KILLFOCUS:
        return application->OnKillFocus();
    case WM_CLOSE:
        return application->OnClose();
    case WM_ACTIVATEAPP:
        return application->OnActivateApp(static_cast<int>(wParam));
    case WM_SETCURSOR:
    {
        // The low word is the hit test, the high word the mouse message. A result of 0 passes the
        // message on, and DefWindowProcA then sets the class cursor; 1 ends the handling so the
        // hidden cursor stays hidden.
        uintptr_t where = static_cast<uintptr_t>(lParam);
        long result = application->OnSetCursor(LOWORD(where), HIWORD(where));
        return result ? result : DefWindowProcA(window, message, wParam, lParam);
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
    GUARD_END;
}
