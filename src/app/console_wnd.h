#pragma once
// cConsoleWnd: the text console window, where everything written to
// standard output shows (a dedicated server's or a debugging run's log).
// On Linux the terminal is the text console: Init succeeds when standard
// output is a terminal, and the cursor and colour calls write ANSI
// sequences to it. The terminal's window belongs to the terminal emulator,
// so it is neither looked up nor moved, and m_hWnd stays null.
#include <cstdio>

#include "platform/win_types.h"

class cConsoleWnd
{
public:
    // Every field null or 0; nothing is taken from the system yet.
    cConsoleWnd();
    // Gives the console back when Init succeeded; standard output stays
    // unbuffered.
    virtual ~cConsoleWnd();

    cConsoleWnd(const cConsoleWnd&) = delete;
    cConsoleWnd& operator=(const cConsoleWnd&) = delete;

    // Takes the console, makes standard output unbuffered and sets the
    // screen buffer to 80 x 512. 1 on success; 0 (the object stays
    // uninitialised and every operation does nothing) when the process
    // cannot get a console.
    int Init();
    // printf to the console: 1, or 0 when not initialised.
    int Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Cursor to column x, row y (0-based).
    void GotoXY(int x, int y);
    // The cursor's column and row; x and y are left alone when not
    // initialised or when the terminal does not tell.
    void GetPosition(int& x, int& y);
    // One of the sixteen console colours each (bit 0 blue, 1 green, 2 red,
    // 3 bright) for the text and its background.
    void SetColors(int foreground, int background);
    // Screen buffer 80 x 100 and the window grown by lines rows.
    void SetDimensions(unsigned long lines);
    // The output handle; null before a successful Init.
    void* GetConsoleHandle() const { return m_hOutput; }
    int IsInitialised() const { return m_bInitialised; }
    const char* GetTitle() const { return m_szTitle; }

protected:
    HANDLE m_hOutput;
    HANDLE m_hInput;
    FILE* m_pStream;      // where the console's text goes: standard output
    HWND m_hWnd;
    int m_bInitialised;
    char m_szTitle[80];
};
