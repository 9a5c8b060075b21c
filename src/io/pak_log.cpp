/*
 * Collects file names in a list between PakBeginLog and PakEndLog, then writes them out as text.
 * One flag is the general switch, the other marks a running record, and a name is taken only when
 * both are set. The list holds its own copies of the names, shared by all callers through
 * file-level state.
 */
#include "io/pak_log.h"

#include "core/guard.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/pak_stdio.h"

namespace {
int g_bPakLogEnabled = 0;
int g_bPakLogActive = 0;
cList<char*>* g_pPakLogNames = nullptr;
int g_nPakLogCounter = 0;

void FreeNames()
{
    // The list holds bare pointers, so the strings are freed before Reset forgets them. The list
    // must exist; callers see to that.
    for (int i = 0; i < g_pPakLogNames->GetCount(); ++i)
        quietsfree((*g_pPakLogNames)[i]);
    g_pPakLogNames->Reset();
}
}   // namespace

void PakEnableLog(int on)
{
    g_bPakLogEnabled = on;
}

void PakBeginLog()
{
    GUARD_BEGIN("PakBeginLog");
    if (!g_bPakLogEnabled)
        return;
    if (!g_pPakLogNames)
        g_pPakLogNames = snew<cList<char*>>(16, 16);
    FreeNames();
    g_bPakLogActive = 1;
    GUARD_END;
}

void PakLogAddFile(const char* name)
{
    GUARD_BEGIN("PakLogAddFile");
    if (!g_bPakLogEnabled || !g_bPakLogActive || !g_pPakLogNames || !name || !name[0])
        return;
    char* copy = sstrdup(name);
    g_pPakLogNames->Insert(&copy);
    GUARD_END;
}

void PakEndLog(const char* path)
{
    GUARD_BEGIN("PakEndLog");
    if (!g_bPakLogEnabled || !g_bPakLogActive)
        return;
    g_bPakLogActive = 0;
    FILE* file = path && path[0] ? PakFopen(path, "wt") : nullptr;
    if (!file)
        file = PakFopen(sprint("default_%d.log", g_nPakLogCounter), "wt");
    // Logs written to a given path count too: after default_0.log and one such log, the next
    // default name is default_2.log.
    ++g_nPakLogCounter;
    if (!file)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "could not create file log\n");
        return;
    }
    PakFprintf(file, "; log file generater for '%s'\n", path ? path : "");
    if (g_pPakLogNames)
    {
        for (int i = 0; i < g_pPakLogNames->GetCount(); ++i)
            PakFprintf(file, "%s\n", (*g_pPakLogNames)[i]);
        FreeNames();
        quietsdelete(g_pPakLogNames);
    }
    PakFclose(file);
    GUARD_END;
}

int PakLogCount()
{
    return g_pPakLogNames ? g_pPakLogNames->GetCount() : 0;
}
