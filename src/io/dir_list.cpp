/*
 * Stores each folder string once and hands out shared pointers to it. GetDir cuts the folder from
 * a path, finds its place by binary search and inserts a pool copy there if it is new. Growing or
 * shifting the array moves only pointers, so strings already handed out stay where they are, and
 * the destructor frees the array alone.
 */
#include "io/dir_list.h"

#include <algorithm>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "io/file.h"
#include "io/file_name.h"
#include "io/mem_pool.h"

cDirList* g_pDirList = nullptr;

namespace {
enum
{
    DIRLIST_SLOTS = 100,
    DIRLIST_GROW = 20,
};
}

cDirList::cDirList() : m_ppDirs(nullptr), m_nMaxSize(DIRLIST_SLOTS), m_nGrow(DIRLIST_GROW), m_nCount(0)
{
    GUARD_BEGIN("cDirList::cDirList");
    m_ppDirs = static_cast<char**>(cDebugSystem::SafeMalloc(sizeof(char*) * DIRLIST_SLOTS));
    GUARD_END;
}

cDirList::~cDirList()
{
    if (m_ppDirs)
        cDebugSystem::SafeFree(m_ppDirs);
}

// Gives m_nCount when all strings are below dir, so callers check the index before reading. For
// "b\" in {"a\", "c\"}, mid 1 lowers high to 1, mid 0 raises low to 1, and the result is 1.
int cDirList::LowerBound(const char* dir) const
{
    int low = 0;
    int high = m_nCount;
    while (low < high)
    {
        int mid = low + (high - low) / 2;
        if (CrtStrcmp(m_ppDirs[mid], dir) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

const char* cDirList::Find(const char* dir)
{
    if (!dir || !m_ppDirs)
        return nullptr;
    int at = LowerBound(dir);
    return at < m_nCount && CrtStrcmp(m_ppDirs[at], dir) == 0 ? m_ppDirs[at] : nullptr;
}

const char* cDirList::GetDir(const char* path)
{
    GUARD_BEGIN("cDirList::GetDir");
    if (!path || !m_ppDirs)
        return nullptr;
    // Room is made before the search, so the insertion below has a free slot to shift into.
    if (m_nCount >= m_nMaxSize)
    {
        int slots = m_nMaxSize + m_nGrow;
        m_ppDirs = static_cast<char**>(cDebugSystem::SafeRealloc(sizeof(char*) * static_cast<size_t>(slots), m_ppDirs));
        m_nMaxSize = slots;
    }
    char dir[FILE_PATH_MAX];
    int length = cFile::GetDirName(path);
    if (length > FILE_PATH_MAX - 1)
        length = FILE_PATH_MAX - 1;
    CrtMemcpy(dir, path, static_cast<size_t>(length));
    dir[length] = 0;

    int at = LowerBound(dir);
    if (at < m_nCount && CrtStrcmp(m_ppDirs[at], dir) == 0)
        return m_ppDirs[at];
    char* copy = FileSystemStaticCopy(dir, length);
    if (!copy)
        return nullptr;
    CrtMemmove(m_ppDirs + at + 1, m_ppDirs + at, sizeof(char*) * static_cast<size_t>(m_nCount - at));
    m_ppDirs[at] = copy;
    ++m_nCount;
    return copy;
    GUARD_END;
}

void cDirList::Sort()
{
    GUARD_BEGIN("cDirList::Sort");
    // Must use the same comparison as LowerBound, or the binary search would miss strings.
    if (m_ppDirs)
        std::sort(m_ppDirs, m_ppDirs + m_nCount, [](const char* a, const char* b) { return CrtStrcmp(a, b) < 0; });
    GUARD_END;
}
