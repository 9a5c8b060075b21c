/*
 * Keeps a growable table of pointers to file entries and looks files up by folder plus name.
 * SetHome must come first, since it supplies an empty table after a release; a loader then calls
 * CreateFileEntry and Insert for its files and Sort once at the end. BSearch, and FileExists
 * through it, rely on that order, while FindFirst and FindNext scan the table from front to back
 * and work unsorted. The table belongs to the archive, but the entries and their names live in the
 * static pool and outlast it.
 */
#include "io/archive.h"

#include <algorithm>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"
#include "io/dir_list.h"
#include "io/file.h"
#include "io/file_name.h"
#include "io/mem_pool.h"

namespace {
// The full name FindNext returns, shared by every archive.
char g_szFoundName[FILE_PATH_MAX];

// Walks the bytes of a key made of two pieces.
struct tKeyCursor
{
    const unsigned char* p;
    const unsigned char* next;

    tKeyCursor(const char* first, const char* second)
        : p(reinterpret_cast<const unsigned char*>(first ? first : "")),
          next(reinterpret_cast<const unsigned char*>(second ? second : ""))
    {
    }
    unsigned char Peek()
    {
        // The switch to the second piece happens once, because next is cleared; after that the
        // terminator is returned again and again. Thus "A\" plus "B.TXT" yields the same bytes as
        // "A\B.TXT" plus an empty piece, and the two compare equal.
        if (!*p && next)
        {
            p = next;
            next = nullptr;
        }
        return *p;
    }
};
}   // namespace

int CompareFileKeys(const char* dir1, const char* name1, const char* dir2, const char* name2)
{
    tKeyCursor a(dir1, name1);
    tKeyCursor b(dir2, name2);
    for (;;)
    {
        unsigned char ca = a.Peek();
        unsigned char cb = b.Peek();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
        // Both bytes are equal and non-zero here, so neither cursor can step past its terminator.
        ++a.p;
        ++b.p;
    }
}

cArchive::cArchive()
    : m_ppEntries(nullptr), m_nMaxEntries(ARCHIVE_ENTRIES), m_nGrow(ARCHIVE_GROW), m_nCount(0), m_nFindIndex(0),
      m_cDrive(0), m_nType(ARCHIVE_TYPE_BASE)
{
    GUARD_BEGIN("cArchive::cArchive");
    m_szHome[0] = 0;
    m_szPattern[0] = 0;
    m_ppEntries = static_cast<tFileEntry**>(cDebugSystem::SafeMalloc(sizeof(tFileEntry*) * ARCHIVE_ENTRIES));
    GUARD_END;
}

cArchive::~cArchive()
{
    GUARD_BEGIN("cArchive::~cArchive");
    // Inside a destructor this virtual call runs cArchive's own Release, not an override.
    Release();
    // An empty table survives Release; it is the archive's all the same.
    if (m_ppEntries)
        cDebugSystem::SafeFree(m_ppEntries);
    m_ppEntries = nullptr;
    GUARD_END;
}

void cArchive::Release()
{
    GUARD_BEGIN("cArchive::Release");
    // A table that holds entries is freed, an empty one is kept for reuse. After the free, Insert
    // and the searches return 0 or null until SetHome makes a new table.
    if (m_ppEntries && m_nCount > 0)
    {
        cDebugSystem::SafeFree(m_ppEntries);
        m_ppEntries = nullptr;
    }
    m_nCount = 0;
    m_nFindIndex = 0;
    GUARD_END;
}

int cArchive::SetHome(const char* path)
{
    GUARD_BEGIN("cArchive::SetHome");
    if (!path)
        return 0;
    size_t length = CrtStrlen(path);
    // Checked before anything changes, so a refused home leaves the old home and entries in place.
    // 255 characters plus the terminator just fill the buffer.
    if (length >= ARCHIVE_HOME_MAX)
    {
        cDebugSystem::SendToLog(CH_PAK, "SetHome: home '%.64s...' is longer than %d characters\n", path,
                                ARCHIVE_HOME_MAX - 1);
        return 0;
    }
    // Linux has no current drive to switch to; the letter is only noted.
    m_cDrive = cFile::GetDrive(path);
    CrtMemcpy(m_szHome, path, length + 1);
    Release();
    // A home given again reads its entries into a fresh table.
    if (!m_ppEntries)
    {
        // The old table may have grown, so the limit goes back to the size really allocated;
        // otherwise Insert would write past the new block.
        m_nMaxEntries = ARCHIVE_ENTRIES;
        m_ppEntries = static_cast<tFileEntry**>(cDebugSystem::SafeMalloc(sizeof(tFileEntry*) * ARCHIVE_ENTRIES));
    }
    return 1;
    GUARD_END;
}

int cArchive::Insert(tFileEntry* entry)
{
    GUARD_BEGIN("cArchive::Insert");
    if (!entry || !m_ppEntries)
        return 0;
    // With the default sizes, the 5001st entry makes the table grow from 5000 to 5200 slots.
    if (m_nCount >= m_nMaxEntries)
    {
        int slots = m_nMaxEntries + m_nGrow;
        m_ppEntries = static_cast<tFileEntry**>(
            cDebugSystem::SafeRealloc(sizeof(tFileEntry*) * static_cast<size_t>(slots), m_ppEntries));
        m_nMaxEntries = slots;
    }
    m_ppEntries[m_nCount++] = entry;
    return 1;
    GUARD_END;
}

tFileEntry* cArchive::CreateFileEntry(char* name, uint32_t length, uint32_t data, tArcArchiveFileHeader* header)
{
    GUARD_BEGIN("cArchive::CreateFileEntry");
    name = NormalizeFileName(name);
    if (!name)
        return nullptr;
    const char* base = cFile::GetBaseName(name);
    char* baseCopy = base ? FileSystemStaticCopy(base, static_cast<int>(CrtStrlen(base))) : nullptr;
    // A missing base name is no failure: the entry then gets an empty name. Only a copy that the
    // pool could not make ends here.
    if (base && !baseCopy)
    {
        cDebugSystem::SendToLog(CH_PAK, "CreateFileEntry: name '%.64s...' too long\n", name);
        return nullptr;
    }
    tFileEntry* entry = static_cast<tFileEntry*>(FileSystemGetStaticMemory(sizeof(tFileEntry), alignof(tFileEntry)));
    if (!entry)
        return nullptr;
    memset(entry, 0, sizeof(*entry));
    // The name is never left null, so FindNext can print it unchecked.
    entry->m_pName = baseCopy ? baseCopy : "";
    // The extension points into the entry's own copy, so it lives as long as the entry.
    entry->m_pExt = baseCopy ? cFile::GetExtension(baseCopy) : nullptr;
    if (g_pDirList)
    {
        // A folder that cannot be found falls back to the root. Without a directory list the
        // folder stays null, which the comparison and FindNext treat as empty.
        entry->m_pDir = g_pDirList->GetDir(name);
        if (!entry->m_pDir)
            entry->m_pDir = g_pDirList->GetDir("\\");
    }
    entry->m_nLength = length;
    entry->m_nData = data;
    entry->m_pHeader = header;
    return entry;
    GUARD_END;
}

tFileEntry* cArchive::BSearch(const char* name)
{
    GUARD_BEGIN("cArchive::BSearch");
    if (!name || !m_ppEntries || m_nCount <= 0)
        return nullptr;
    // The key is the folder part and the base name; a name ending in a
    // backslash has neither and looks for the empty key.
    const char* key = cFile::GetBaseName(name) ? name : "";
    int low = 0;
    int high = m_nCount - 1;
    while (low <= high)
    {
        int mid = low + (high - low) / 2;
        tFileEntry* entry = m_ppEntries[mid];
        // The entry is compared as folder and name, the wanted name as one whole piece; the
        // cursors hide where the split lies. If several entries share a key, whichever one the
        // halving meets first is returned.
        int c = CompareFileKeys(entry->m_pDir, entry->m_pName, key, nullptr);
        if (c == 0)
            return entry;
        if (c < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
    GUARD_END;
}

void cArchive::Sort()
{
    GUARD_BEGIN("cArchive::Sort");
    if (!m_ppEntries || m_nCount < 2)
        return;
    std::sort(m_ppEntries, m_ppEntries + m_nCount, [](const tFileEntry* a, const tFileEntry* b) {
        // Equal keys must give false, as std::sort demands a strict order; duplicates end up side
        // by side in no fixed order.
        return CompareFileKeys(a->m_pDir, a->m_pName, b->m_pDir, b->m_pName) < 0;
    });
    GUARD_END;
}

char* cArchive::FindFirst(const char* text)
{
    GUARD_BEGIN("cArchive::FindFirst");
    if (!text || !m_ppEntries || m_nCount <= 0)
        return nullptr;
    snprint(m_szPattern, sizeof(m_szPattern), "%s", text);
    // The search state belongs to the archive, so a new search abandons the one in progress.
    m_nFindIndex = 0;
    return FindNext();
    GUARD_END;
}

char* cArchive::FindNext()
{
    GUARD_BEGIN("cArchive::FindNext");
    if (!m_ppEntries)
        return nullptr;
    while (m_nFindIndex < m_nCount)
    {
        // The index moves on before the test, so the next call resumes after the match. The shared
        // name buffer is overwritten for entries that do not match too.
        tFileEntry* entry = m_ppEntries[m_nFindIndex++];
        snprint(g_szFoundName, sizeof(g_szFoundName), "%s%s", entry->m_pDir ? entry->m_pDir : "", entry->m_pName);
        if (CrtStrstr(g_szFoundName, m_szPattern))
            return g_szFoundName;
    }
    return nullptr;
    GUARD_END;
}

int cArchive::FileExists(const char* name)
{
    return BSearch(name) ? 1 : 0;
}

cFile* cArchive::Open(const char*, uint16_t)
{
    return nullptr;
}
