/*
 * Counts the live file managers: each add must be paired with one release, and the release that
 * reaches zero tears the shared state down.
 */
#include "io/file_system.h"

#include "core/guard.h"
#include "core/memory.h"
#include "io/dir_list.h"
#include "io/mem_pool.h"

namespace {
int g_nFileManagers = 0;
}

void FileSystemAddManager()
{
    GUARD_BEGIN("FileSystemAddManager");
    if (!g_pDirList)
        g_pDirList = snew<cDirList>();
    ++g_nFileManagers;
    GUARD_END;
}

void FileSystemReleaseManager()
{
    GUARD_BEGIN("FileSystemReleaseManager");
    if (g_nFileManagers <= 0)
    {
        cDebugSystem::SendToLog(CH_PAK, "FileSystemReleaseManager: no file manager is alive\n");
        return;
    }
    // From 2, the first release leaves 1 and returns; the next reaches 0.
    if (--g_nFileManagers > 0)
        return;
    quietsdelete(g_pDirList);
    FileSystemFreeAllStaticMemory();
    GUARD_END;
}

int FileSystemManagerCount()
{
    return g_nFileManagers;
}
