/*
 * Gives the demo's scripts a native base class and starts one instance of the script class Mover.
 * The export table of cDemoActor tells the script side where the fields of tDemoActorView lie and
 * which function answers to Say. DemoScriptExportSwitch has to run before the script system
 * starts, DemoScriptInit once the virtual machine and the class manager exist.
 */
#include "demo_script.h"

#include <cstddef>

#include "app/cmd_line.h"
#include "app/console.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/native_call.h"
#include "script/vm.h"

namespace {

// The object's memory as scripts see it. The base view stays first, and a new field needs its own
// s_ExportVar line in ScrExport.
struct tDemoActorView
{
    tBaseClassView base;
    tScrField<float> m_fX;   // 40
    tScrField<float> m_fY;   // 44
};

// Prints a script's line on the console (and in the log).
void DemoSay(const char* text)
{
    if (console)
        console->Print("%s\n", text ? text : "");
    cDebugSystem::SendToLog(CH_APP, "script says: %s\n", text ? text : "");
}

}   // namespace

// The native half of the demo's script objects.
class cDemoActor : public cBaseClass
{
    SCR_CLASS(cDemoActor)
public:
    cDemoActor() : cBaseClass(sizeof(tDemoActorView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tDemoActorView);
        table->SetBaseName("cBaseClass");
        s_ExportVar(table, "cDemoActor", "m_fX", offsetof(tDemoActorView, m_fX), SCR_TYPE_FLOAT);
        s_ExportVar(table, "cDemoActor", "m_fY", offsetof(tDemoActorView, m_fY), SCR_TYPE_FLOAT);
        s_ExportStaticFunction(SCR_FN(&DemoSay), cExportKey::ExportFnc("Say", 0, SCR_TYPE_VOID, -1, SCR_TYPE_STRING, -1),
                               SCR_CHANNEL_PUBLIC);
        return table;
    }
};

SCR_REGISTER(cDemoActor, cBaseClass, tDemoActorView);

void DemoScriptExportSwitch()
{
    GUARD_BEGIN("DemoScriptExportSwitch");
    // Added only when absent, so a switch given by the user is not doubled.
    if (command_line && command_line->Search("-exp", 0) < 0)
        command_line->ReadFromString("-exp");
    GUARD_END;
}

void DemoScriptInit()
{
    GUARD_BEGIN("DemoScriptInit");
    if (!g_pVM || !g_pClassManager)
        return;
    try
    {
        // Failure comes in two ways: a zero result when the project is not found, an exception
        // when it does not compile or load. Both return before Mover is created.
        if (!g_pVM->SmartLoadPrj("Scripts\\demo.spj", 1534))
        {
            cDebugSystem::SendToLog(CH_APP, "demo: the script project Scripts\\demo.spj was not found\n");
            return;
        }
    }
    catch (cBackTraceException&)
    {
        cDebugSystem::SendToLog(CH_APP, "demo: the script project did not compile or load (see the SCRIPT lines)\n");
        return;
    }
    if (g_pClassManager->CreateInstance("Mover", 1, nullptr) < 0)
        cDebugSystem::SendToLog(CH_APP, "demo: no script class Mover\n");
    else
        cDebugSystem::SendToLog(CH_APP, "demo: the script Mover runs\n");
    GUARD_END;
}
