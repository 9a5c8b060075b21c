#pragma once
// The character console calls the engine's text console window makes.
//
// On Linux the terminal is the console: a process "gets" one when its
// standard output is a terminal, and standard output already writes to it.
// Cursor moves and colours become ANSI sequences written to standard
// output; the screen buffer and the window belong to the terminal
// emulator, so sizing them does nothing (and reports success).
#include "platform/win_types.h"

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)

// Console colour bits: foreground in bits 0-3, background in bits 4-7.
enum
{
    FOREGROUND_BLUE = 0x1,
    FOREGROUND_GREEN = 0x2,
    FOREGROUND_RED = 0x4,
    FOREGROUND_INTENSITY = 0x8,
    BACKGROUND_BLUE = 0x10,
    BACKGROUND_GREEN = 0x20,
    BACKGROUND_RED = 0x40,
    BACKGROUND_INTENSITY = 0x80,
};

struct COORD
{
    int16_t X;
    int16_t Y;
};

struct SMALL_RECT
{
    int16_t Left;
    int16_t Top;
    int16_t Right;
    int16_t Bottom;
};

struct CONSOLE_SCREEN_BUFFER_INFO
{
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
};

// Takes the terminal as the process's console: TRUE when standard output
// is a terminal and the console is not taken already, FALSE otherwise.
BOOL AllocConsole();
// Gives the console back: colours are reset; FALSE when none was taken.
BOOL FreeConsole();
// The handle of standard input or output (never null for those two); null
// for any other id.
HANDLE GetStdHandle(DWORD id);
// The console's title: the program's name (a terminal's title cannot be
// read back). The length copied, at most size - 1.
DWORD GetConsoleTitleA(char* title, DWORD size);
// Moves the cursor to column X, row Y (0-based) of the terminal.
BOOL SetConsoleCursorPosition(HANDLE output, COORD position);
// Asks the terminal where its cursor is (answered on standard input, read
// for at most a fifth of a second) and how large it is. FALSE when
// standard input is no terminal or the terminal does not answer.
BOOL GetConsoleScreenBufferInfo(HANDLE output, CONSOLE_SCREEN_BUFFER_INFO* info);
// Sets the colours of later text from the console colour bits.
BOOL SetConsoleTextAttribute(HANDLE output, WORD attributes);
// The terminal emulator keeps its own sizes: both do nothing.
BOOL SetConsoleScreenBufferSize(HANDLE output, COORD size);
BOOL SetConsoleWindowInfo(HANDLE output, BOOL absolute, const SMALL_RECT* window);

// The ANSI text SetConsoleTextAttribute writes for the attributes (at most
// 24 characters with the terminator).
void ConsoleAttributeSequence(WORD attributes, char* sequence, int size);
