#include "script/mem_scaner.h"

#include "core/guard.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "script/file_info.h"

cScrMemScaner::cScrMemScaner() : m_pFiles(nullptr)
{
    GUARD_BEGIN("cScrMemScaner::cScrMemScaner");
    m_pFiles = snew<cList<cFileInfo*>>(1, 1);
    GUARD_END;
}

cScrMemScaner::~cScrMemScaner()
{
    GUARD_BEGIN("cScrMemScaner::~cScrMemScaner");
    ResetFiles();
    quietsdelete(m_pFiles);
    GUARD_END;
}

int cScrMemScaner::Init(const char* exportFile)
{
    GUARD_BEGIN("cScrMemScaner::Init");
    cFile* file = fileManager && exportFile ? fileManager->Open(exportFile, 257) : nullptr;
    if (!file)
        return 0;
    cFileManager::Close(file);
    return 1;
    GUARD_END;
}

int cScrMemScaner::CompileProject(cFile* file)
{
    GUARD_BEGIN("cScrMemScaner::CompileProject");
    // No compiler yet: the source is not compiled.
    if (file)
        cFileManager::Close(file);
    return 0;
    GUARD_END;
}

int cScrMemScaner::CompileBuffer(const char* text, int length)
{
    GUARD_BEGIN("cScrMemScaner::CompileBuffer");
    (void)text;
    (void)length;
    return 0;
    GUARD_END;
}

void cScrMemScaner::ResetFiles()
{
    GUARD_BEGIN("cScrMemScaner::ResetFiles");
    if (!m_pFiles)
        return;
    for (int i = 0; i < m_pFiles->GetCount(); ++i)
        sdelete((*m_pFiles)[i]);
    m_pFiles->Reset();
    GUARD_END;
}
