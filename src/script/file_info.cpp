/*
 * Starts a file record empty and, on destruction, releases what it owns.
 */
#include "script/file_info.h"

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/mem_file.h"

cFileInfo::cFileInfo()
    : m_nFirstCode(0), m_nCodeCount(0), m_nFile(-1), m_nFirstString(0), m_nStrings(0), m_pClassMap(nullptr),
      m_szName(nullptr), m_pCode(nullptr), m_pTree(nullptr), m_pMemFile(nullptr),
      m_pLateStrings(nullptr)
{
}

cFileInfo::~cFileInfo()
{
    GUARD_BEGIN("cFileInfo::~cFileInfo");
    quietsfree(m_szName);
    quietsfree(m_pClassMap);
    quietsdelete(m_pLateStrings);
    if (m_pMemFile)
    {
        // The image pointer is read before the memory file is deleted, and ownership is cleared
        // first so that SafeFree below remains the one release.
        void* image = m_pMemFile->GetData();
        m_pMemFile->SetOwnData(0);
        quietsdelete(m_pMemFile);
        if (image)
            cDebugSystem::SafeFree(image);
    }
    GUARD_END;
}
