/*
 * Checks how InitConsole brings up the global console: it replays the configuration file and, when
 * a switch asks for it, sets up a text window on standard output. Each of those tests calls
 * StartFiles, InitCmd and InitConsole in that order, because the start reads both the file and the
 * command line. The two helper classes put a plain file or a pseudo-terminal in place of the
 * process's standard streams, and the fixture's TearDown clears the global state.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "app/cmd_line.h"
#include "app/console_init.h"
#include "app/console_wnd.h"
#include "platform/text_console.h"
#include "test_console_files.h"

namespace {

// Standard output (and, when asked, standard input) moved onto another
// descriptor for the life of the object.
class cStdioSwap
{
public:
    cStdioSwap(int out, int in = -1) : m_nIn(in)
    {
        // Text still buffered belongs to the old output, so it has to leave before the descriptor
        // changes.
        fflush(stdout);
        m_nSavedOut = dup(STDOUT_FILENO);
        dup2(out, STDOUT_FILENO);
        if (in >= 0)
        {
            m_nSavedIn = dup(STDIN_FILENO);
            dup2(in, STDIN_FILENO);
        }
    }
    ~cStdioSwap()
    {
        // Sends buffered text to the temporary output before the old one is put back.
        fflush(stdout);
        dup2(m_nSavedOut, STDOUT_FILENO);
        close(m_nSavedOut);
        if (m_nIn >= 0)
        {
            dup2(m_nSavedIn, STDIN_FILENO);
            close(m_nSavedIn);
        }
    }

private:
    int m_nIn;
    int m_nSavedOut = -1;
    int m_nSavedIn = -1;
};

// A pseudo-terminal in raw mode: the slave plays the terminal the process
// writes to, the master reads what reached it.
class cPty
{
public:
    cPty()
    {
        // On failure both descriptors stay at -1, which Ok reports and the destructor checks
        // before closing.
        if (openpty(&m_nMaster, &m_nSlave, nullptr, nullptr, nullptr) != 0)
            return;
        termios raw;
        tcgetattr(m_nSlave, &raw);
        // Raw mode keeps the terminal from turning "\n" into "\r\n" and from echoing typed input,
        // so the bytes can be compared exactly.
        cfmakeraw(&raw);
        tcsetattr(m_nSlave, TCSANOW, &raw);
    }
    ~cPty()
    {
        if (m_nMaster >= 0)
            close(m_nMaster);
        if (m_nSlave >= 0)
            close(m_nSlave);
    }
    bool Ok() const { return m_nMaster >= 0; }
    int Slave() const { return m_nSlave; }
    // What the process wrote so far.
    std::string Drain()
    {
        std::string text;
        char buffer[256];
        pollfd pfd = {m_nMaster, POLLIN, 0};
        // Reads until nothing has arrived for 50 ms, so the call costs at least that wait even
        // when there is no output.
        while (poll(&pfd, 1, 50) > 0)
        {
            ssize_t n = read(m_nMaster, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }
    // Typed into the terminal.
    void Type(const std::string& text) { ASSERT_EQ(write(m_nMaster, text.data(), text.size()), (ssize_t)text.size()); }

private:
    int m_nMaster = -1;
    int m_nSlave = -1;
};

class ConsoleInit : public cConsoleFileTest
{
protected:
    void TearDown() override
    {
        // Several tests have already shut the console down, so these calls must accept being run a
        // second time. They come before the base TearDown, which closes the file manager.
        DoneConsole();
        DoneCmd();
        // This setting is static and would otherwise carry over into later tests.
        cDebugSystem::WaitAfterTrace(0);
        cConsoleFileTest::TearDown();
    }
};

TEST_F(ConsoleInit, ReplaysTheConfigurationBeforeOwnersRegister)
{
    WriteFile("Cfg/console.cfg",
              "addvar r_width int; r_width = 1024\n"
              "addvar player string; player = 'Player One'\n"
              "r_height = 600\n");
    StartFiles();
    InitCmd("game -nosound");
    InitConsole();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(GetConsoleHandle(), nullptr);
    EXPECT_EQ(GetConsoleWnd(), nullptr);
    EXPECT_STREQ(console->FindSlot("player")->GetString(), "Player One");
    // The owner registers later and finds the replayed value.
    cConsoleVar* var = console->AddVar(SLOT_SAVE, "r_width", CVAR_INT, "640", nullptr, "320", "4096");
    // The replayed 1024 wins over the "640" given to AddVar, which becomes only the default.
    EXPECT_EQ(var->GetNumber(), 1024.0f);
    EXPECT_EQ(PrintedBy([var](char* b, int n) { var->PrintDefault(b, n); }), "640");
    EXPECT_NE(LogText().find("symbol 'r_height' not found!\n"), std::string::npos);

    // The shutdown functions must clear both globals without DoneConsole or DoneCmd being called
    // here.
    cDebugSystem::CallShutdownFunctions();
    EXPECT_EQ(console, nullptr);
    EXPECT_EQ(command_line, nullptr);
}

TEST_F(ConsoleInit, WithoutAConfigurationTheConsoleStartsEmpty)
{
    StartFiles();
    InitCmd(nullptr);
    InitConsole();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->GetSlotCount(), 4);   // the built-ins
    EXPECT_EQ(LogText().find("not found"), std::string::npos);
}

TEST_F(ConsoleInit, SwitchesAskForTheTextConsole)
{
    struct tCase
    {
        const char* line;
        bool window;
        int wait;
    };
    const tCase cases[] = {
        {"", false, 0},
        {"-DEDICATED", true, 0},
        {"-Console", true, 0},
        {"-console98", true, 1},
        {"-console -console98", true, 0},   // the first test wins
    };
    StartFiles();
    // Standard output is a plain file here: no console can be had.
    int file = open((m_dir + "/stdout.txt").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    cStdioSwap swap(file);
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Without this, the 1 left by the "-console98" case would still be set in the next case,
        // which expects 0.
        cDebugSystem::WaitAfterTrace(0);
        InitCmd(c.line);
        InitConsole();
        // The window object exists whenever a switch asks for it, even though it could not be
        // initialised on a plain file.
        EXPECT_EQ(GetConsoleWnd() != nullptr, c.window);
        if (GetConsoleWnd())
        {
            EXPECT_EQ(GetConsoleWnd()->IsInitialised(), 0);
        }
        EXPECT_EQ(GetConsoleHandle(), nullptr);
        EXPECT_EQ(cDebugSystem::m_waitAfterTrace, c.wait);
        EXPECT_NE(console, nullptr);
        DoneConsole();
        EXPECT_EQ(console, nullptr);
        EXPECT_EQ(GetConsoleWnd(), nullptr);
    }
    // Standard output holds its own duplicate of this file until swap is destroyed, so closing the
    // first descriptor loses nothing.
    close(file);
}

TEST_F(ConsoleInit, ATerminalBecomesTheTextConsole)
{
    cPty pty;
    ASSERT_TRUE(pty.Ok());
    StartFiles();
    // Declared outside the block so that it is compared after standard output is back, where a
    // failure message can be seen.
    std::string written;
    {
        cStdioSwap swap(pty.Slave(), pty.Slave());
        InitCmd("-console");
        InitConsole();
        ASSERT_NE(GetConsoleWnd(), nullptr);
        cConsoleWnd* window = GetConsoleWnd();
        EXPECT_EQ(window->IsInitialised(), 1);
        EXPECT_NE(GetConsoleHandle(), nullptr);
        EXPECT_STRNE(window->GetTitle(), "");
        // One console per process: a second window gets none.
        cConsoleWnd second;
        EXPECT_EQ(second.Init(), 0);
        EXPECT_EQ(second.Write("nothing"), 0);
        // Discards what the start wrote, so that written begins with "hello 5".
        pty.Drain();

        EXPECT_EQ(window->Write("hello %d\n", 5), 1);
        // The background is passed in the low four bits, hence the shift. Bright red text gives 91
        // and a blue background 44.
        window->SetColors(FOREGROUND_RED | FOREGROUND_INTENSITY, BACKGROUND_BLUE >> 4);
        // Positions count from zero here and from one in the terminal, row first: x 3, y 4 becomes
        // "5;4H".
        window->GotoXY(3, 4);
        window->SetDimensions(40);
        written = pty.Drain();

        // The terminal answers where its cursor is.
        pty.Type("\x1b[7;12R");
        int x = -1, y = -1;
        // The reply typed above is already waiting when this call reads it. Row 7, column 12
        // counted from one is y 6, x 11.
        window->GetPosition(x, y);
        EXPECT_EQ(x, 11);
        EXPECT_EQ(y, 6);
        pty.Drain();
        DoneConsole();
        written += pty.Drain();
    }
    EXPECT_EQ(written, "hello 5\n\x1b[0;91;44m\x1b[5;4H\x1b[0m");
    EXPECT_EQ(GetConsoleHandle(), nullptr);
}

TEST_F(ConsoleInit, AnUninitialisedWindowDoesNothing)
{
    cConsoleWnd window;
    int x = 7, y = 8;
    window.GetPosition(x, y);
    window.GotoXY(1, 1);
    window.SetColors(1, 2);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(window.Write("x"), 0);
    EXPECT_EQ(window.GetConsoleHandle(), nullptr);
    char sequence[24];
    // Green text gives 32, and a red background with intensity gives 101 instead of 41.
    ConsoleAttributeSequence(FOREGROUND_GREEN | BACKGROUND_RED | BACKGROUND_INTENSITY, sequence, sizeof(sequence));
    EXPECT_STREQ(sequence, "\x1b[0;32;101m");
}

}   // namespace
