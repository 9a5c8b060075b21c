/*
 * Brings the script services up and down through the globals g_pClassManager and g_pVM, which the
 * functions here share. The manager is created and its export pass run before CreateMachine builds
 * the machine and links the two; teardown deletes the machine first. RestartScript chains the two
 * halves.
 */
#include "script/script_startup.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "script/class_manager.h"
#include "script/vm.h"

namespace {

enum
{
    MACHINE_MEMORY_WORDS = 128,
    MACHINE_STACK_WORDS = 128,
};

// Static storage keeps the record valid after InitScript has registered its address.
tTermInfo s_doneScript = {&DoneScript, "DoneScript", nullptr};

// g_pClassManager must exist before this runs, since the link is made in both directions.
void CreateMachine()
{
    g_pVM = snew<cVMachine>(MACHINE_MEMORY_WORDS, MACHINE_STACK_WORDS);
    g_pVM->SetClassManager(g_pClassManager);
    g_pClassManager->SetVM(g_pVM);
}

}   // namespace

void InitScript()
{
    GUARD_BEGIN("InitScript");
    g_pClassManager = snew<cClassManager>();
    g_pClassManager->ExportClasses("Scripts\\scripter.exp");
    CreateMachine();
    cDebugSystem::RegisterShutdownFunction(&s_doneScript);
    GUARD_END;
}

void DoneScript()
{
    GUARD_BEGIN("DoneScript");
    quietsdelete(g_pVM);
    cClassManager::FinalRelease();
    quietsdelete(g_pClassManager);
    GUARD_END;
}

void ScripterShutdown()
{
    GUARD_BEGIN("ScripterShutdown");
    quietsdelete(g_pVM);
    quietsdelete(g_pClassManager);
    // The import maps go with the manager: the next project loaded binds
    // them again.
    cClassManager::ForgetImports();
    GUARD_END;
}

void ScripterRestart()
{
    GUARD_BEGIN("ScripterRestart");
    g_pClassManager = snew<cClassManager>();
    g_pClassManager->ExportClassesNoSave(nullptr);
    CreateMachine();
    GUARD_END;
}

void RestartScript()
{
    GUARD_BEGIN("RestartScript");
    ScripterShutdown();
    ScripterRestart();
    GUARD_END;
}
