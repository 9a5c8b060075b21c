// The terminal as the process's character console.
#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text_console.h"

namespace {

// Presents the terminal as a character console by writing ANSI sequences to standard output.
// Output calls first check that they were given the standard output handle, then build a sequence
// and send it through one flushing writer. The cursor query works both ways: it switches standard
// input to unbuffered, silent reading, sends a request, parses the reply under a deadline and puts
// the old mode back. Colours cannot be queried this way, so the last ones set are remembered and
// reported.
int g_bTaken = 0;        // AllocConsole succeeded and FreeConsole has not run
WORD g_wAttributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

// Handles are the descriptor plus one, so that descriptor 0 is not null.
HANDLE HandleOf(int fd)
{
    // Standard input becomes 1 and standard output 2, which leaves null free to mean no handle.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1);
}

bool IsOutput(HANDLE handle)
{
    return handle == HandleOf(STDOUT_FILENO);
}

void WriteSequence(const char* sequence)
{
    // Going through stdio keeps the sequence in order with text printed earlier; the flush sends
    // it out before a reply is awaited.
    fputs(sequence, stdout);
    fflush(stdout);
}

long long NowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads the answer to a cursor position request, "ESC [ row ; column R",
// from standard input within timeoutMs. 1 with the 1-based row and column.
int ReadCursorAnswer(int timeoutMs, int* row, int* column)
{
    char answer[32];
    int length = 0;
    // One deadline covers the whole answer, so slow bytes or interrupted polls cannot extend the
    // wait.
    long long deadline = NowMs() + timeoutMs;
    while (length < static_cast<int>(sizeof(answer)) - 1)
    {
        long long left = deadline - NowMs();
        if (left <= 0)
            return 0;
        pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return 0;
        char c;
        // Reads a single byte at a time so that input typed after the final R stays unread.
        if (read(STDIN_FILENO, &c, 1) != 1)
            return 0;
        if (length == 0 && c != '\x1b')
            continue;   // typed input that came first
        answer[length++] = c;
        if (c == 'R')
            break;
    }
    answer[length] = 0;
    // Both numbers must parse: ESC [ 5 ; 10 R gives row 5 and column 10.
    return sscanf(answer, "\x1b[%d;%dR", row, column) == 2 ? 1 : 0;
}

}   // namespace

BOOL AllocConsole()
{
    if (g_bTaken || !isatty(STDOUT_FILENO))
        return FALSE;
    g_bTaken = 1;
    return TRUE;
}

BOOL FreeConsole()
{
    if (!g_bTaken)
        return FALSE;
    g_bTaken = 0;
    WriteSequence("\x1b[0m");
    g_wAttributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
    return TRUE;
}

HANDLE GetStdHandle(DWORD id)
{
    if (id == STD_INPUT_HANDLE)
        return HandleOf(STDIN_FILENO);
    if (id == STD_OUTPUT_HANDLE)
        return HandleOf(STDOUT_FILENO);
    return nullptr;
}

DWORD GetConsoleTitleA(char* title, DWORD size)
{
    if (!title || size == 0)
        return 0;
    const char* name = program_invocation_short_name ? program_invocation_short_name : "";
    int n = snprintf(title, size, "%s", name);
    if (n < 0)
    {
        title[0] = 0;
        return 0;
    }
    // snprintf returns the full length even when it cuts the text. A 10-character name with size 8
    // stores 7 characters and returns 7.
    return static_cast<DWORD>(n) < size ? static_cast<DWORD>(n) : size - 1;
}

BOOL SetConsoleCursorPosition(HANDLE output, COORD position)
{
    if (!IsOutput(output) || position.X < 0 || position.Y < 0)
        return FALSE;
    char sequence[32];
    // ANSI wants the row first and counts from 1, so X 4, Y 2 becomes ESC [ 3 ; 5 H.
    snprintf(sequence, sizeof(sequence), "\x1b[%d;%dH", position.Y + 1, position.X + 1);
    WriteSequence(sequence);
    return TRUE;
}

BOOL GetConsoleScreenBufferInfo(HANDLE output, CONSOLE_SCREEN_BUFFER_INFO* info)
{
    if (!IsOutput(output) || !info || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return FALSE;
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return FALSE;
    termios raw = saved;
    // Without ICANON the answer arrives with no newline needed; without ECHO it does not show up
    // on the screen. The zero VMIN and VTIME make read return at once, leaving the waiting to
    // poll.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        return FALSE;
    WriteSequence("\x1b[6n");
    int row = 0, column = 0;
    int answered = ReadCursorAnswer(200, &row, &column);
    // Restored before the answer is checked, so a silent terminal gets its mode back too.
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (!answered)
        return FALSE;

    winsize size = {};
    // When the size is unavailable or zero, 80 by 25 is assumed.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    {
        size.ws_col = 80;
        size.ws_row = 25;
    }
    memset(info, 0, sizeof(*info));
    info->dwSize.X = static_cast<int16_t>(size.ws_col);
    info->dwSize.Y = static_cast<int16_t>(size.ws_row);
    info->dwCursorPosition.X = static_cast<int16_t>(column - 1);
    info->dwCursorPosition.Y = static_cast<int16_t>(row - 1);
    info->wAttributes = g_wAttributes;
    // Right and Bottom are inclusive: 80 columns give 0 to 79. Left and Top stay 0 from the
    // memset.
    info->srWindow.Right = static_cast<int16_t>(size.ws_col - 1);
    info->srWindow.Bottom = static_cast<int16_t>(size.ws_row - 1);
    info->dwMaximumWindowSize = info->dwSize;
    return TRUE;
}

void ConsoleAttributeSequence(WORD attributes, char* sequence, int size)
{
    if (!sequence || size <= 0)
        return;
    // Console colours put blue in bit 0 and red in bit 2; ANSI the other way round.
    auto ansi = [](int bits) { return ((bits & 4) ? 1 : 0) | (bits & 2) | ((bits & 1) ? 4 : 0); };
    int foreground = attributes & 0xF;
    int background = (attributes >> 4) & 0xF;
    // The leading 0 resets earlier attributes. Attributes 0x1E split into foreground 14 (bright,
    // red and green) and background 1 (blue), giving ESC [ 0 ; 93 ; 44 m.
    snprintf(sequence, static_cast<size_t>(size), "\x1b[0;%d;%dm", ((foreground & 8) ? 90 : 30) + ansi(foreground),
             ((background & 8) ? 100 : 40) + ansi(background));
}

BOOL SetConsoleTextAttribute(HANDLE output, WORD attributes)
{
    if (!IsOutput(output))
        return FALSE;
    char sequence[24];
    ConsoleAttributeSequence(attributes, sequence, sizeof(sequence));
    WriteSequence(sequence);
    g_wAttributes = attributes;
    return TRUE;
}

BOOL SetConsoleScreenBufferSize(HANDLE output, COORD)
{
    return IsOutput(output) ? TRUE : FALSE;
}

BOOL SetConsoleWindowInfo(HANDLE output, BOOL, const SMALL_RECT* window)
{
    // The rectangle is required but its contents are not used.
    return IsOutput(output) && window ? TRUE : FALSE;
}
