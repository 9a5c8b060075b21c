#pragma once
// cApplication: the window and main loop of a game built on the engine.
// The host derives its own class, overrides MainLoop (its per-frame work:
// input refresh, console update, physics, drawing) and usually OnClose and
// OnDestroy, then calls Init once, Run until the game ends and Done.
//
//   class cGame : public cApplication
//   {
//       int MainLoop() override { input->Refresh(); console->Update(); ...; return !m_bQuit; }
//       long OnClose() override { PostQuitMessage(0); return 0; }
//   };
//
// The window handle, the instance and the windowed flag are static: other
// parts of the engine (the movie player) read them.
#include "core/class.h"
#include "platform/win_types.h"
#include "platform/window.h"

class cApplication : public cClass
{
public:
    // No window yet, inactive; the application path is empty.
    cApplication();
    ~cApplication() override {}

    // Logs "Application '%s' started" with GetWindowName(), keeps the
    // instances and the show command, saves the cursor clip in force, then
    // ProcesParameters() and creates, shows and focuses the window. A window
    // that cannot be created is an engine error. commandLine is not read
    // here (the command line reaches the engine through InitCmd).
    virtual void Init(HINSTANCE instance, HINSTANCE previous, char* commandLine, int showCommand, int windowed,
                      HICON icon);
    // Logs "Application finished", destroys the window, m_hWnd = null.
    virtual void Done();
    // The message loop: messages are taken and dispatched one by one; when
    // none waits, MainLoop runs (only while active, unless
    // m_bAllowBackground). Ends on the quit message or when MainLoop
    // returns 0. Never sleeps.
    virtual void Run();
    // Handlers of WM_CLOSE and WM_DESTROY: nothing here (the window stays,
    // no quit message); the host overrides them to end the game. 0.
    virtual long OnClose();
    virtual long OnDestroy();
    // Full screen: hides the cursor and returns 1; windowed: 0 (the class
    // arrow shows).
    virtual long OnSetCursor(unsigned short hitTest, unsigned short mouseMessage);
    // 0.
    virtual long OnActivate(unsigned short state, int minimized);
    // active = the flag, logged. Activation clips the cursor to the
    // client area and centres it; deactivation restores the saved clip. 0.
    virtual long OnActivateApp(int active);
    // active = 1 / 0, logged. 0.
    virtual long OnSetFocus();
    virtual long OnKillFocus();
    // m_applicationPath = the process's executable, logged.
    virtual void ProcesParameters();
    // The host's per-frame work; 0 ends Run. 1 here.
    virtual int MainLoop();
    // Title and class name of the window: "Orvo Engine", "ORVO_ENGINE_CLASS".
    virtual const char* GetWindowName();
    virtual const char* GetClassNameA();

    // Sizes the window's client area (the window shows); the cursor is
    // clipped to it and centred, and the input system gets the new range.
    static void SetWindowSize(int width, int height);

    static HWND GetHWND() { return m_hWnd; }
    static HINSTANCE GetHINSTANCE() { return m_hInst; }
    static const char* GetApplicationPath() { return m_applicationPath; }
    static int IsWindowed() { return m_bWindowed; }

    static HWND m_hWnd;               // null before Init and after Done
    static HINSTANCE m_hInst;         // the instance given to Init
    static int m_bWindowed;           // the windowed flag given to Init
    static int m_bAllowBackground;    // MainLoop runs while inactive too; set by the host only
    static char m_applicationPath[261];

protected:
    HINSTANCE m_hPrevInst;   // kept, not used
    int m_nShowCmd;          // for the first ShowWindow
    RECT m_rcSavedClip;      // cursor clip when Init ran, restored on deactivation
    int m_bActive;           // 1 while active or focused

private:
    // Registers the class and creates the window (640 x 480 client area;
    // framed when windowed, a borderless pop-up in full screen).
    void InitApplication(int windowed, HICON icon);
    // Routes the messages to the handlers; the object lives in the window's
    // user value from WM_CREATE on.
    static LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
