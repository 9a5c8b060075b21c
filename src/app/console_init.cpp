/*
 * Creates and tears down the console together with its optional text window. InitConsole and the
 * shutdown entry both go through DoneConsole, so one teardown path serves restart and exit. The
 * window pointer stays private here, and other code reads it through the two getters.
 */
#include "app/console_init.h"

#include "app/cmd_line.h"
#include "app/console.h"
#include "app/console_wnd.h"
#include "core/guard.h"
#include "core/memory.h"

namespace {

cConsoleWnd* consoleWindow = nullptr;

void DoneConsoleEntry()
{
    DoneConsole();
}

// Registered by address, so it must outlive InitConsole.
tTermInfo g_doneConsole = {DoneConsoleEntry, "DoneConsole", nullptr};

// Whether the command line holds the switch (any case).
bool HasSwitch(const char* name)
{
    return command_line && command_line->Search(name, 0) != -1;
}

void OpenConsoleWindow()
{
    consoleWindow = snew<cConsoleWnd>();
    consoleWindow->Init();
}

}   // namespace

void InitConsole()
{
    GUARD_BEGIN("InitConsole");
    // A second start-up replaces what the first made.
    DoneConsole();
    if (HasSwitch("-console") || HasSwitch("-dedicated"))
        OpenConsoleWindow();
    else if (HasSwitch("-console98"))
    {
        OpenConsoleWindow();
        cDebugSystem::WaitAfterTrace(1);
    }
    console = snew<cConsole>();
    console->Load(CONSOLE_CFG_FILE);
    cDebugSystem::RegisterShutdownFunction(&g_doneConsole);
    GUARD_END;
}

void DoneConsole()
{
    GUARD_BEGIN("DoneConsole");
    cConsoleWnd* window = consoleWindow;
    // Cleared before the delete, so the getters already return null while the window's destructor
    // runs.
    consoleWindow = nullptr;
    sdelete(window);
    ConsoleShutDown();
    GUARD_END;
}

void* GetConsoleHandle()
{
    return consoleWindow ? consoleWindow->GetConsoleHandle() : nullptr;
}

cConsoleWnd* GetConsoleWnd()
{
    return consoleWindow;
}
