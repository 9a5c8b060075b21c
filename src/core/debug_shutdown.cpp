// The shutdown registry and the module number.
#include "core/guard.h"

// Keeps a linked list of shutdown records threaded through the records themselves, so each must
// stay alive until it has been run. New records go to the head and the run starts there, which
// shuts down later subsystems before earlier ones. A separate counter supplies the module number.
tTermInfo* cDebugSystem::m_listShutdownFns = nullptr;
int cDebugSystem::m_nLoadedModules = 0;

namespace {
int g_nModuleId = -1;

unsigned long long AddressOf(void (*function)())
{
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(function));
}
}   // namespace

void cDebugSystem::RegisterShutdownFunction(tTermInfo* record)
{
    if (!record)
        return;
    // Compares functions, not records; this also stops one record from being linked twice, which
    // would turn the list into a loop.
    for (tTermInfo* it = m_listShutdownFns; it; it = it->next)
    {
        if (it->function == record->function)
        {
            SendToLog(LOG_SHUTDOWN, "The shutdown function with the address 0x%016llx is already registered.\n",
                      AddressOf(record->function));
            return;
        }
    }
    record->next = m_listShutdownFns;
    m_listShutdownFns = record;
}

void cDebugSystem::CallShutdownFunctions()
{
    SendToLog(LOG_SHUTDOWN, "> Shutting Down\n");
    while (tTermInfo* record = m_listShutdownFns)
    {
        SendToLog(LOG_SHUTDOWN, "call '%s'\n", record->name ? record->name : "");
        // An exception ends here, so one failing function does not keep the remaining ones from
        // running.
        try
        {
            if (record->function)
                record->function();
        }
        catch (...)
        {
            SendToLog(LOG_RAW, "\n");
            SendToLog(LOG_SHUTDOWN, "The shutdown procedure '%s' with address 0x%016llx failed !\n",
                      record->name ? record->name : "", AddressOf(record->function));
        }
        m_listShutdownFns = record->next;
    }
    SendToLog(LOG_SHUTDOWN, "< Shutting Down\n");
}

void cDebugSystem::ShutDown()
{
    CallShutdownFunctions();
}

int cDebugSystem::GetModuleId()
{
    // -1 means no number has been taken yet; later calls return the stored one.
    if (g_nModuleId == -1)
        g_nModuleId = ++m_nLoadedModules;
    return g_nModuleId;
}
