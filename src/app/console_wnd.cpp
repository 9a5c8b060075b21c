/*
 * Writes text to a separate console and controls its cursor, colours and size through the Win32
 * console calls. Init must succeed first: it stores the handles and the stream and sets
 * m_bInitialised, which the other methods test, so calls made before it do nothing. Text goes
 * through stdout, while the rest goes through the output handle.
 */
#include "app/console_wnd.h"

#include <cstdarg>

#include "core/guard.h"
#include "platform/text_console.h"

cConsoleWnd::cConsoleWnd()
    : m_hOutput(nullptr), m_hInput(nullptr), m_pStream(nullptr), m_hWnd(nullptr), m_bInitialised(0)
{
    m_szTitle[0] = 0;
}

cConsoleWnd::~cConsoleWnd()
{
    GUARD_BEGIN("cConsoleWnd::~cConsoleWnd");
    // A console that Init did not obtain is not released.
    if (!m_bInitialised)
        return;
    FreeConsole();
    fflush(stdout);
    setvbuf(stdout, nullptr, _IONBF, 0);
    m_bInitialised = 0;
    GUARD_END;
}

int cConsoleWnd::Init()
{
    GUARD_BEGIN("cConsoleWnd::Init");
    if (!AllocConsole())
        return 0;
    m_hOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    GetConsoleTitleA(m_szTitle, sizeof(m_szTitle));
    // The terminal is standard output already: nothing to redirect, only
    // every write must reach it at once.
    m_pStream = stdout;
    fflush(stdout);
    setvbuf(stdout, nullptr, _IONBF, 0);
    COORD size = {80, 512};
    SetConsoleScreenBufferSize(m_hOutput, size);
    m_hInput = GetStdHandle(STD_INPUT_HANDLE);
    // Set last, once the handles and the stream that the other methods use are in place.
    m_bInitialised = 1;
    return 1;
    GUARD_END;
}

int cConsoleWnd::Write(const char* format, ...)
{
    GUARD_BEGIN("cConsoleWnd::Write");
    if (!m_bInitialised || !format)
        return 0;
    va_list args;
    va_start(args, format);
    vfprintf(m_pStream, format, args);
    va_end(args);
    return 1;
    GUARD_END;
}

void cConsoleWnd::GotoXY(int x, int y)
{
    GUARD_BEGIN("cConsoleWnd::GotoXY");
    if (!m_bInitialised)
        return;
    COORD position = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    SetConsoleCursorPosition(m_hOutput, position);
    GUARD_END;
}

void cConsoleWnd::GetPosition(int& x, int& y)
{
    GUARD_BEGIN("cConsoleWnd::GetPosition");
    // When not initialised, or when the query fails, x and y keep their old values, so the caller
    // should set them beforehand.
    if (!m_bInitialised)
        return;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(m_hOutput, &info))
        return;
    x = info.dwCursorPosition.X;
    y = info.dwCursorPosition.Y;
    GUARD_END;
}

void cConsoleWnd::SetColors(int foreground, int background)
{
    GUARD_BEGIN("cConsoleWnd::SetColors");
    if (!m_bInitialised)
        return;
    // The low four bits are the foreground and the next four the background: 14 on 1 gives 14 + 16
    // = 30. Both should lie in 0 to 15.
    SetConsoleTextAttribute(m_hOutput, static_cast<WORD>(foreground + background * 16));
    GUARD_END;
}

void cConsoleWnd::SetDimensions(unsigned long lines)
{
    GUARD_BEGIN("cConsoleWnd::SetDimensions");
    if (!m_bInitialised)
        return;
    COORD size = {80, 100};
    // The buffer is sized before the window, because a console window cannot be larger than its
    // buffer. The window's corners are inclusive, so 0 to 79 spans the 80 columns.
    SetConsoleScreenBufferSize(m_hOutput, size);
    SMALL_RECT window = {0, 0, 79, static_cast<int16_t>(lines)};
    SetConsoleWindowInfo(m_hOutput, FALSE, &window);
    GUARD_END;
}
