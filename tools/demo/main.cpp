// The demo host: drives the engine module the way a game does and shows
// what it can do so far.
//
//   demo [-console] [-exec "command; command"]
//
// It starts the log, the command line, the file manager (the working folder
// is its home) and the console, which replays Cfg\console.cfg. The demo's
// own settings are console variables saved back to Cfg\console.cfg at exit,
// so every run continues the last one; "-exec" runs console commands
// (try -exec "demo_player 'Ann Lee'; demo_add 2 3; demo_show"), and "-console"
// shows the log in the terminal's text console with a coloured banner.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/cmd_line.h"
#include "app/console.h"
#include "app/console_init.h"
#include "app/console_wnd.h"
#include "app/tarvik.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/file_manager.h"

namespace {

void DoneDemo()
{
    cDebugSystem::SendToLog(CH_APP, "demo: shutdown function ran\n");
}

tTermInfo g_doneDemo = {DoneDemo, "DoneDemo", nullptr};

struct tDemoObject
{
    int m_nValue = 7;
};

// The demo's run counter, linked to the console variable "demo_runs".
int g_nRuns = 0;

// Console commands of the demo.
void DemoEcho(const char* text)
{
    cDebugSystem::SendToLog(CH_APP, "demo_echo: %s\n", text);
}

void DemoAdd(int a, int b)
{
    cDebugSystem::SendToLog(CH_APP, "demo_add: %d + %d = %d\n", a, b, a + b);
}

void DemoShow()
{
    cConsoleSlot* player = console->FindSlot("demo_player");
    const char* name = player && player->GetString() ? player->GetString() : "";
    cDebugSystem::SendToLog(CH_APP, "demo: run %d, player '%s'\n", g_nRuns, name);
}

void FailDeepInside()
{
    GUARD_BEGIN("cDemo::FailDeepInside");
    ENGINE_ERROR(CH_APP, "demo: a deliberate engine error\n");
    GUARD_END;
}

void RunDemo()
{
    GUARD_BEGIN("cDemo::RunDemo");
    cDebugSystem::SendToLog(CH_APP, "demo: engine started\n");

    tDemoObject* object = snew<tDemoObject>();
    char* text = sstrdup(sprint("object value %d", object->m_nValue));
    cDebugSystem::SendToLog(CH_APP, "demo: %s\n", text);
    quietsfree(text);
    sdelete(object);

    FailDeepInside();
    GUARD_END;
}

// The process's arguments as one command line; arguments with blanks are
// quoted so that they stay one token.
std::string JoinArguments(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i)
    {
        if (!line.empty())
            line += ' ';
        bool quote = strpbrk(argv[i], " \t") != nullptr;
        if (quote)
            line += '"';
        line += argv[i];
        if (quote)
            line += '"';
    }
    return line;
}

void StartConsole()
{
    GUARD_BEGIN("cDemo::StartConsole");
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd)))
        snprint(cwd, sizeof(cwd), ".");
    InitPakFileManager(".zip", 2);
    fileManager->AddHomeDirectory(cwd, 0);
    // Save writes into Cfg; the folder is made on the first run.
    mkdir("Cfg", 0755);
    InitConsole();

    if (cConsoleWnd* window = GetConsoleWnd())
    {
        window->SetColors(10, 0);
        window->Write("Tarvik demo: the text console is open\n");
        window->SetColors(7, 0);
    }

    // The demo registers its settings after the replay, as every subsystem
    // does: a replayed value wins over the default. A linked C variable
    // keeps its own value, so it takes the replayed one before linking.
    if (cConsoleSlot* saved = console->FindSlot("demo_runs"))
        g_nRuns = static_cast<int>(saved->GetNumber());
    console->AddVar(SLOT_SAVE, "demo_runs", CVAR_INT, "0", &g_nRuns, "0", nullptr);
    console->AddVar(SLOT_SAVE, "demo_player", CVAR_STRING, "'Nobody'", nullptr, nullptr, nullptr);
    console->AddStaticFunc("demo_echo", ConsoleStaticFunc(DemoEcho), CVAR_STRING, -1);
    console->AddStaticFunc("demo_add", ConsoleStaticFunc(DemoAdd), CVAR_INT, CVAR_INT, -1);
    console->AddStaticFunc("demo_show", ConsoleStaticFunc(DemoShow), -1);

    char runs[32];
    snprint(runs, sizeof(runs), "demo_runs = %d", g_nRuns + 1);
    console->RealExec(runs);
    console->Exec("demo_show", 0);

    // "-exec" runs the next argument as console commands.
    int at = command_line->Search("-exec", 0);
    if (at >= 0 && command_line->Get(at + 1))
        console->Exec(command_line->Get(at + 1), 0);
    console->Update();
    GUARD_END;
}

}   // namespace

int main(int argc, char** argv)
{
    cDebugSystem::Init();
    OpenDebugChannels();
    InitTarvik();
    InitCOM();
    cDebugSystem::RegisterShutdownFunction(&g_doneDemo);
    cDebugSystem::m_bInited = 1;

    std::string arguments = JoinArguments(argc, argv);
    try
    {
        InitCmd(arguments.c_str());
        StartConsole();
        RunDemo();
    }
    catch (cBackTraceException&)
    {
        printf("\n--- the host caught the failure; the message store holds:\n%s\n---\n",
               cDebugSystem::m_strMsg.c_str());
        cDebugSystem::EnableMsgStorage(0);
    }

    if (console)
    {
        console->Save(CONSOLE_CFG_FILE);
        cDebugSystem::SendToLog(CH_APP, "demo: settings saved to %s\n", CONSOLE_CFG_FILE);
    }

    cDebugSystem::DumpStatistics();
    cDebugSystem::ShutDown();
    cDebugSystem::m_bDebugFinished = 1;

    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)))
        printf("debug.log written to %s/%s\n", cwd, cDebugSystem::m_szLogFile);
    return 0;
}
