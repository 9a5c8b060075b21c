// The demo host: drives the engine module the way a game does and shows
// what it can do so far.
//
//   demo [-console] [-exp] [-exec "command; command"] [-frames N] [-screenshot] [-map NAME] [-physics] [-path]
//
// It starts the log, the command line, the file manager (the working folder
// is its home) and the console, which replays Cfg\console.cfg. The demo's
// own settings are console variables saved back to Cfg\console.cfg at exit,
// so every run continues the last one; "-exec" runs console commands
// (try -exec "demo_player 'Ann Lee'; demo_add 2 3; demo_show"), and "-console"
// shows the log in the terminal's text console with a coloured banner.
// Then it opens the game window (on the screen when a display exists,
// offscreen otherwise), starts the render services, registers their "r_"
// variables and makes the renderer they configure ("r_api" 1: Direct3D over
// the stand-in, whose recording backend clears and presents frames in
// memory; the null renderer when that one cannot be made), runs the
// "-exec" commands (try -exec "r_width 800; r_apply") and its main loop,
// refreshing input and the console each frame, for N frames or until the
// window is closed or SIGINT or SIGTERM arrives (60 frames without a
// display when no number, or one below 1, is given). Each frame also draws the open console, a line of
// text and debug shapes through the shader manager and the renderer, and
// logs its flushes and the running configuration, and the test scene of
// demo_scene.h (textured quads, particles, a moving camera) and the
// character of demo_body.h (arrow keys walk and strafe, the mouse aims the
// torso, Q and E lean; before each frame is drawn). "-screenshot"
// saves the last frame as ScreenShoot<n>.tga; so does the console command
// "screenshot" after the frame it is given in. "-map NAME" loads that map as
// the world; without it the demo writes the generated "demo" map into
// Maps/demo.bsp and loads that (demo_world.h). "-physics" adds the
// rigid-body chain of demo_physics.h (with the keyed scene of
// demo_phys_player.h), "-path" the walking agent of
// demo_path.h, "-pathgrid" the waypoint agent of demo_pathgrid.h.
// "-server [port]", "-connect 127.0.0.1[:port]" and "-netloop" play over
// the network (demo_net.h). "demo_ragdoll" drops the soft human and cloth
// of demo_ragdoll.h.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/application.h"
#include "app/cmd_line.h"
#include "app/console.h"
#include "app/console_init.h"
#include "app/console_wnd.h"
#include "app/input.h"
#include "app/tarvik.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "demo_decals.h"
#include "demo_door.h"
#include "demo_entities.h"
#include "demo_model.h"
#include "demo_pertrr.h"
#include "demo_path.h"
#include "demo_pathgrid.h"
#include "demo_physics.h"
#include "demo_ragdoll.h"
#include "demo_ragdoll_char.h"
#include "demo_render.h"
#include "demo_scene.h"
#include "demo_screen.h"
#include "demo_skinned_bar.h"
#include "demo_sound.h"
#include "demo_vegetation.h"
#include "demo_weather.h"
#include "demo_level_map.h"
#include "demo_world.h"
#include "demo_world_view.h"
#include "demo_bone_fx.h"
#include "demo_fx.h"
#include "demo_fx_models.h"
#include "demo_fx_throw.h"
#include "demo_fx_mods.h"
#include "demo_lights.h"
#include "demo_net.h"
#include "io/file_manager.h"
#include "model/model_manager.h"
#include "script/class_manager.h"
#include "script/script_startup.h"
#include "demo_script.h"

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

// SIGINT and SIGTERM end the main loop as closing the window does, at the
// next frame (during start-up, at the first), and the demo shuts down as
// usual: a terminal's Ctrl+C, or a check that ends its demos once their
// logs show what it waits for.
volatile sig_atomic_t g_endAsked = 0;

void AskToEnd(int)
{
    g_endAsked = 1;
}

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
    cDebugSystem::SendToLog(CH_APP, "demo: raising an engine error on purpose, to show how a failure reaches the "
                                    "host (this is part of the demonstration)\n");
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

// The game window: each frame refreshes input and runs the console's queued
// commands; closing the window ends the loop.
class cDemoApp : public cApplication
{
public:
    // frameLimit 0 runs until the window is closed.
    explicit cDemoApp(int frameLimit) : m_nFrames(0), m_nFrameLimit(frameLimit) {}

    int MainLoop() override
    {
        GUARD_BEGIN("cDemoApp::MainLoop");
        if (input)
            input->Refresh();
        if (console)
            console->Update();
        // Script objects live and draw once per frame.
        if (g_pClassManager)
        {
            g_pClassManager->UpdateAll(1.0f / 60.0f);
            g_pClassManager->DrawAll();
        }
        DemoScreenFrame(m_nFrames);
        // The character takes its command and moves before the frame is drawn
        // (a screenshot draws the frame again without moving anything).
        DemoModelUpdate(1.0f / 60.0f);
        DemoPhysicsUpdate(1.0f / 60.0f);
        DemoRagdollUpdate(1.0f / 60.0f);
        DemoRagdollCharUpdate(1.0f / 60.0f);
        DemoPathUpdate(1.0f / 60.0f);
        DemoPathGridUpdate(1.0f / 60.0f);
        DemoDoorUpdate(m_nFrames);
        DemoDecalsFrame(m_nFrames);
        DemoEntitiesFrame(1.0f / 60.0f);
        DemoLightsFrame(m_nFrames);
        DemoWeatherFrame(1.0f / 60.0f);
        DemoVegetationFrame(m_nFrames);
        // Headless every frame is reported; on a screen once a second.
        DemoRenderFrame(m_nFrames, PlatformHasDisplay() ? 60 : 1);
        DemoSceneAfterFrame(m_nFrames);
        DemoSoundFrame();
        DemoNetFrame(m_nFrames);
        ++m_nFrames;
        if (g_endAsked)
        {
            cDebugSystem::SendToLog(CH_APP, "demo: asked to end by a signal\n");
            return 0;
        }
        return m_nFrameLimit <= 0 || m_nFrames < m_nFrameLimit;
        GUARD_END;
    }
    long OnClose() override
    {
        PostQuitMessage(0);
        return 0;
    }

    int m_nFrames;
    int m_nFrameLimit;
};

void RunExecLines();

// The effects hold models, skins and shaders of the renderer's managers, so
// they go before the world they burn in and before the renderer; ran again
// after a failure, each finds nothing left to release.
void EffectsDone()
{
    GUARD_BEGIN("cDemo::EffectsDone");
    DemoFXModsDone();
    DemoFXThrowDone();
    DemoFXModelsDone();
    DemoBoneFxDone();
    DemoFXDone();
    GUARD_END;
}

void RunWindow()
{
    GUARD_BEGIN("cDemo::RunWindow");
    int frames = PlatformHasDisplay() ? 0 : 60;
    int at = command_line ? command_line->Search("-frames", 0) : -1;
    if (at >= 0 && command_line->Get(at + 1))
        frames = atoi(command_line->Get(at + 1));
    // Without a display no window can be closed: a count below 1 would loop
    // for ever, so it runs the default frames.
    if (frames < 1 && !PlatformHasDisplay())
    {
        cDebugSystem::SendToLog(CH_APP, "demo: no display, so -frames %d runs the default 60 frames\n", frames);
        frames = 60;
    }

    cDemoApp app(frames);
    app.Init(nullptr, nullptr, nullptr, SW_SHOW, 1, nullptr);
    InputInit(cApplication::GetHWND(), cApplication::GetHINSTANCE(), 1);
    DemoScreenInit(cApplication::GetHWND());
    DemoSkinnedBarPrepare();
    DemoPertRRPrepare();
    DemoRenderInit(cApplication::GetHWND());
    // The world loads with its shaders, light maps and static models.
    DemoWorldInit();
    DemoWorldViewInit();
    DemoLightsInit();
    DemoWeatherInit();
    DemoLevelMapInit();
    DemoVegetationInit();
    // Sound before the character: its step bones load their sounds with it.
    DemoSoundInit(cApplication::GetHWND());
    DemoModelInit();
    DemoPhysicsInit();
    DemoRagdollInit();
    DemoRagdollCharInit();
    DemoPathInit();
    DemoPathGridInit();
    DemoDoorInit();
    DemoDecalsInit();
    DemoFXModsInit();
    DemoEntitiesInit();
    DemoSkinnedBarInit();
    DemoScriptInit();
    DemoNetInit();
    RunExecLines();
    app.Run();
    DemoSceneFinalShot(app.m_nFrames - 1);
    DemoNetDone();
    DemoSoundDone();
    DemoSkinnedBarDone();
    DemoDecalsDone();
    DemoDoorDone();
    DemoEntitiesDone();
    DemoPhysicsDone();
    DemoRagdollDone();
    DemoRagdollCharDone();
    DemoPathGridDone();
    DemoPathDone();
    DemoModelDone();
    DemoLevelMapDone();
    EffectsDone();
    DemoVegetationDone();
    DemoWorldDone();
    // The definitions no model uses any more leave the cache while their
    // skins' shaders still exist: destroying the renderer deletes every
    // shader, and the model manager frees what is left only after that.
    if (modelManager)
        modelManager->ClearCache();
    DemoRenderDone();
    DemoScreenDone();
    cDebugSystem::SendToLog(CH_APP, "demo: the main loop ran %d frames\n", app.m_nFrames);
    app.Done();
    GUARD_END;
}

void ReportFailure()
{
    printf("\n--- the host caught the failure (the demonstration's own); the message store holds:\n%s\n---\n",
           cDebugSystem::m_strMsg.c_str());
    cDebugSystem::EnableMsgStorage(0);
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
    console->Update();

    // The script side, once the file manager and the command line exist;
    // with "-exp" the export file goes to Scripts/scripter.exp under the
    // working folder. Its shutdown runs with the others.
    DemoScriptExportSwitch();
    InitScript();
    cDebugSystem::SendToLog(CH_APP, "demo: script side started (%s)\n",
                            command_line && command_line->Search("-exp", 0) >= 0 ? "export file written"
                                                                               : "no export file");
    DemoFXInit();
    GUARD_END;
}

// "-exec" runs the next argument as console commands, once the renderer
// and its "r_" variables exist (so "r_width 800; r_apply" can reach them).
void RunExecLines()
{
    GUARD_BEGIN("cDemo::RunExecLines");
    int at = command_line && console ? command_line->Search("-exec", 0) : -1;
    if (at >= 0 && command_line->Get(at + 1))
        console->Exec(command_line->Get(at + 1), 0);
    if (console)
        console->Update();
    GUARD_END;
}

}   // namespace

int main(int argc, char** argv)
{
    // Before the window's library starts, which leaves handlers it finds.
    struct sigaction end = {};
    end.sa_handler = AskToEnd;
    sigemptyset(&end.sa_mask);
    sigaction(SIGINT, &end, nullptr);
    sigaction(SIGTERM, &end, nullptr);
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
        ReportFailure();
    }
    try
    {
        RunWindow();
    }
    catch (cBackTraceException&)
    {
        ReportFailure();
    }

    try
    {
        EffectsDone();
        DemoVegetationDone();
        DemoWorldDone();
    }
    catch (cBackTraceException&)
    {
        ReportFailure();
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
