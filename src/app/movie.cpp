#include "app/movie.h"

#include "app/application.h"
#include "app/console.h"
#include "core/guard.h"
#include "platform/crt_io.h"
#include "render/render.h"
#include "sound/sound_manager.h"

namespace {

// The style AdjustWindowRect is given when the window is sized.
constexpr DWORD kSizingStyle = 3;

// Failure codes of the display and stream interfaces worth naming.
struct tMovieError
{
    uint32_t code;
    const char* name;
};

const tMovieError g_movieErrors[] = {
    {0x88760234u, "DDERR_PRIMARYSURFACEALREADYEXISTS"},
    {0x8876005Fu, "DDERR_INCOMPATIBLEPRIMARY"},
    {0x88760064u, "DDERR_INVALIDCAPS"},
    {0x88760082u, "DDERR_INVALIDOBJECT"},
    {0x80070057u, "DDERR_INVALIDPARAMS"},
    {0x88760091u, "DDERR_INVALIDPIXELFORMAT"},
    {0x887600B4u, "DDERR_NOALPHAHW"},
    {0x887600D4u, "DDERR_NOCOOPERATIVELEVELSET"},
    {0x88760235u, "DDERR_NODIRECTDRAWHW"},
    {0x88760236u, "DDERR_NOEMULATION"},
    {0x887600E1u, "DDERR_NOEXCLUSIVEMODE"},
    {0x887600E6u, "DDERR_NOFLIPHW"},
    {0x8876024Bu, "DDERR_NOMIPMAPHW"},
    {0x88760104u, "DDERR_NOOVERLAYHW"},
    {0x88760118u, "DDERR_NOZBUFFERHW"},
    {0x8007000Eu, "DDERR_OUTOFMEMORY"},
    {0x8876017Cu, "DDERR_OUTOFVIDEOMEMORY"},
    {0x8876024Eu, "DDERR_UNSUPPORTEDMODE"},
    {0x80004003u, "E_POINTER"},
    {0x80040402u, "MS_E_PURPOSEID"},
};

// A console variable's value; fallback when there is no console or no
// such variable.
float ConsoleNumber(const char* name, float fallback)
{
    cConsoleSlot* slot = console ? console->FindSlot(name) : nullptr;
    return slot ? slot->GetNumber() : fallback;
}

int Windowed()
{
    return static_cast<int>(ConsoleNumber("r_windowed", static_cast<float>(cApplication::m_bWindowed)));
}

// The screen rectangle; the application window is made as large.
RECT SizeWindowToScreen()
{
    RECT rect;
    SetRect(&rect, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    AdjustWindowRect(&rect, kSizingStyle, FALSE);
    SetWindowPos(cApplication::m_hWnd, nullptr, rect.left, rect.top, rect.right, rect.bottom,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
    return rect;
}

}   // namespace

int EngIoToolPlayIntroMovie(const char* path, HWND window, RECT& rect, float, int)
{
    GUARD_BEGIN("EngIoToolPlayIntroMovie");
    if (!Windowed() && cApplication::m_hWnd)
        SizeWindowToScreen();
    PlayIntroMovie(path, window, &rect);
    return 1;
    GUARD_END;
}

int EngIoToolPlayMovieInGame(const char* path, float, int)
{
    GUARD_BEGIN("EngIoToolPlayMovieInGame");
    if (render)
        render->RenderSuspend();
    if (sound)
        sound->Suspend();

    // Without the settings the movie fills the window as it is.
    RECT client = {0, 0, 640, 480};
    if (cApplication::m_hWnd)
        GetClientRect(cApplication::m_hWnd, &client);
    RECT rect;
    SetRect(&rect, 0, 0, static_cast<int>(ConsoleNumber("r_width", static_cast<float>(client.right))),
            static_cast<int>(ConsoleNumber("r_height", static_cast<float>(client.bottom))));
    if (!Windowed())
    {
        SetRect(&rect, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        if (cApplication::m_hWnd)
            SizeWindowToScreen();
    }
    PlayIntroMovie(path, cApplication::m_hWnd, &rect);

    if (sound)
        sound->Resume();
    if (render)
        render->RenderRestore();
    return 1;
    GUARD_END;
}

void EngIoToolMovieReleaseResources()
{
    GUARD_BEGIN("EngIoToolMovieReleaseResources");
    MovieReleaseResources();
    GUARD_END;
}

int PlayIntroMovie(const char* path, HWND window, RECT* rect)
{
    GUARD_BEGIN("PlayIntroMovie");
    const char* name = path ? path : "";
    int file = *name ? _open(name, _O_RDONLY | _O_BINARY) : -1;
    if (file == -1)
    {
        cDebugSystem::SendToLog(CH_APP, "movie not found : '%s'\n", name);
        return 0;
    }
    _close(file);
    cDebugSystem::SendToLog(CH_APP, "movie '%s' skipped: no movie decoder on this platform\n", name);
    MovieReleaseResources();
    return 1;
    GUARD_END;
}

void MovieReleaseResources()
{
}

int MoviePrintErrorCode(long code)
{
    GUARD_BEGIN("MoviePrintErrorCode");
    uint32_t value = static_cast<uint32_t>(code);
    cDebugSystem::SendToLog(CH_APP, "DShow error: %x\n", value);
    for (const tMovieError& error : g_movieErrors)
        if (error.code == value)
            cDebugSystem::SendToLog(CH_APP, "%s\n", error.name);
    return 0;
    GUARD_END;
}
