/*
 * Keeps one ordered list of archives and answers opens, existence tests and name searches by
 * walking it from the front. AddHomeDirectory fills the list with a folder and the archives found
 * in it; Open, FileExists and FindFirst normalise the name into a local buffer before asking any
 * archive. A search keeps its pattern, archive index and first-call flag in the manager, so one
 * search runs at a time. The path helpers likewise share a single result buffer.
 * InitPakFileManager creates the global manager and hooks its deletion into shutdown.
 */
#include "io/file_manager.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/arc_archive.h"
#include "io/dir_archive.h"
#include "io/file.h"
#include "io/file_name.h"
#include "io/file_system.h"
#include "io/multi_file.h"
#include "io/pak_log.h"
#include "io/zip_archive.h"
#include "platform/crt_io.h"

cFileManager* fileManager = nullptr;
int g_bMultiFileEnabled = 1;

namespace {

enum
{
    ARCHIVE_LIST_SIZE = 10,
    ARCHIVE_LIST_GROW = 10,
};

// text (null as empty) upper-cased into dest of size bytes, cut to fit.
void CopyUpper(char* dest, int size, const char* text)
{
    snprint(dest, size, "%s", text ? text : "");
    for (char* p = dest; *p; ++p)
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
}

// Normalises name into dest (max characters at most); null when it is longer.
char* NormalizedCopy(char* dest, const char* name, size_t max)
{
    // The count stops at max + 1, enough to tell that a name is too long without measuring all of
    // it; dest therefore needs max + 1 bytes.
    if (CrtStrnlen(name, max + 1) > max)
        return nullptr;
    CrtStrcpy(dest, name);
    return NormalizeFileName(dest);
}

// Keeps MTP names plain while a multi-part file opens its container.
struct tMultiFileOff
{
    // Tied to a scope so that the flag goes back to 1 on every way out of it.
    tMultiFileOff() { g_bMultiFileEnabled = 0; }
    ~tMultiFileOff() { g_bMultiFileEnabled = 1; }
};

// folder, a "\" unless folder is empty or ends in one, and name into dest
// (FILE_MANAGER_PATH_SIZE bytes); an empty text when it would not fit.
char* JoinManagerPath(char* dest, const char* folder, const char* name)
{
    if (!JoinFilePath(dest, FILE_MANAGER_PATH_SIZE, folder, name))
        cDebugSystem::SendToLog(CH_PAK, "path '%s' + '%s' is longer than %d characters\n", folder, name,
                                FILE_MANAGER_PATH_SIZE - 1);
    return dest;
}

}   // namespace

cFileManager::cFileManager(const char* pakExt, int mode, const char* altExt)
    : m_nMode(mode), m_pArchives(nullptr), m_nFindArchive(0), m_bFindFirst(1), m_bMultiFile(0)
{
    GUARD_BEGIN("cFileManager::cFileManager");
    CopyUpper(m_szPakExt, sizeof(m_szPakExt), pakExt);
    CopyUpper(m_szAltExt, sizeof(m_szAltExt), altExt);
    m_szPattern[0] = 0;
    m_szInstallPath[0] = 0;
    m_szPath[0] = 0;
    m_pArchives = snew<cList<cArchive*>>(ARCHIVE_LIST_SIZE, ARCHIVE_LIST_GROW);
    FileSystemAddManager();
    // The newest manager becomes the one cFile knows.
    cFile::SetFileManager(this);
    GUARD_END;
}

cFileManager::~cFileManager()
{
    GUARD_BEGIN("cFileManager::~cFileManager");
    Release();
    quietsdelete(m_pArchives);
    // The entries of every archive live in the shared pool, freed with the last manager.
    FileSystemReleaseManager();
    // Another manager may have registered itself since; its pointer must survive this one's end.
    if (cFile::GetFileManager() == this)
        cFile::SetFileManager(nullptr);
    GUARD_END;
}

void cFileManager::Release()
{
    GUARD_BEGIN("cFileManager::Release");
    if (!m_pArchives)
        return;
    for (int i = 0; i < m_pArchives->GetCount(); ++i)
        sdelete((*m_pArchives)[i]);
    m_pArchives->Reset();
    // The search starts over at the first archive, since the old index and flag refer to deleted
    // ones. The install path and m_nMode are kept, so a home added later does not replace the
    // install path.
    m_nFindArchive = 0;
    m_bFindFirst = 1;
    GUARD_END;
}

// Walks dir's own search, which stays in progress while the archives are created. With first set,
// the folder sits at 0 and at starts at 1: two ARC archives go to 1 and 2 and a following pak to
// 3, so the order found is the order searched.
template <class Archive>
void cFileManager::AddArchives(cDiskArchive* dir, const char* ext, int* at)
{
    GUARD_BEGIN("cFileManager::AddArchives");
    for (char* found = dir->FindFirst(ext); found; found = dir->FindNext())
    {
        // The table knows the name normalised; the disk knows its spelling.
        char path[FILE_PATH_MAX];
        if (!ResolveHomePath(dir->GetHome(), found, path, sizeof(path), RESOLVE_FILE))
        {
            cDebugSystem::SendToLog(CH_PAK, "archive '%s' not found under '%s'\n", found, dir->GetHome());
            continue;
        }
        Archive* archive = snew<Archive>();
        if (!archive->SetHome(path))
        {
            sdelete(archive);
            continue;
        }
        // The list takes the address of a cArchive pointer, and an Archive** does not convert to
        // that, hence the base-typed copy.
        cArchive* entry = archive;
        if (at)
            m_pArchives->InsertAt((*at)++, &entry);
        else
            m_pArchives->Insert(&entry);
    }
    GUARD_END;
}

void cFileManager::AddHomeDirectory(const char* path, int first)
{
    GUARD_BEGIN("cFileManager::AddHomeDirectory");
    if (!m_pArchives || !path)
        return;
    cDebugSystem::SendToLog(CH_APP, "Home Path = '%s'\n", path);
    // Stored before SetHome is tried, so a first home that then fails still stays the install
    // path.
    if (!m_szInstallPath[0])
        snprint(m_szInstallPath, sizeof(m_szInstallPath), "%s", path);
    cDiskArchive* dir = snew<cDiskArchive>(m_nMode);
    if (!dir->SetHome(path))
    {
        sdelete(dir);
        return;
    }
    cArchive* entry = dir;
    int at = 0;
    if (first)
        m_pArchives->InsertAt(at++, &entry);
    else
        m_pArchives->Insert(&entry);
    // The constructor's mode serves up to the first folder that SetHome accepts; every later home
    // is indexed.
    m_nMode = DISK_ARCHIVE_INDEXED;
    AddArchives<cArcArchive>(dir, ".ARC", first ? &at : nullptr);
    // An empty extension would take every file for a pak.
    if (m_szPakExt[0])
        AddArchives<cZipArchive>(dir, m_szPakExt, first ? &at : nullptr);
    GUARD_END;
}

cFile* cFileManager::Open(const char* name, uint16_t mode)
{
    GUARD_BEGIN("cFileManager::Open");
    if (!m_pArchives || !name)
        return nullptr;
    char copy[FILE_MANAGER_OPEN_MAX + 1];
    char* key = NormalizedCopy(copy, name, FILE_MANAGER_OPEN_MAX);
    if (!key)
    {
        cDebugSystem::SendToLog(CH_PAK, "file '%.64s...' not found: the name is longer than %d characters\n", name,
                                FILE_MANAGER_OPEN_MAX);
        return nullptr;
    }
    const char* ext = cFile::GetExtension(key);
    // The compare is exact, so it must see the normalised key and not the caller's spelling.
    if (ext && !CrtStrcmp(ext, "MTP") && g_bMultiFileEnabled && !(mode & FILE_MODE_STREAM))
    {
        cMultiFile* multi = snew<cMultiFile>();
        int opened;
        {
            // The guard ends with this block, before the result is looked at, so MTP handling is
            // back on whether or not the open succeeded.
            tMultiFileOff off;
            opened = multi->Open(key, 0);
        }
        if (opened)
            return multi;
        // No return here: a name that fails as a multi-part file is still looked up in the
        // archives as an ordinary one.
        sdelete(multi);
    }
    for (int i = 0; i < m_pArchives->GetCount(); ++i)
    {
        cFile* file = (*m_pArchives)[i]->Open(key, mode);
        if (!file)
            continue;
        file->SetOpenMode(mode);
        // Only a report; the file is handed out all the same.
        if (m_bMultiFile)
            cDebugSystem::SendToLog(CH_PAK, "PERFORMANCE WARNING : '%s' is read from disk while loading a MTP\n", key);
        PakLogAddFile(key);
        return file;
    }
    cDebugSystem::SendToLog(CH_PAK, "file '%s' not found\n", name);
    return nullptr;
    GUARD_END;
}

void cFileManager::Close(cFile*& file)
{
    GUARD_BEGIN("cFileManager::Close");
    quietsdelete(file);
    GUARD_END;
}

char* cFileManager::FindFirst(const char* text)
{
    GUARD_BEGIN("cFileManager::FindFirst");
    if (!m_pArchives || !text)
        return nullptr;
    char copy[FILE_MANAGER_FIND_MAX + 1];
    char* key = NormalizedCopy(copy, text, FILE_MANAGER_FIND_MAX);
    // A text that is too long leaves the search in progress untouched.
    if (!key)
        return nullptr;
    CrtMemmove(m_szPattern, key, CrtStrlen(key) + 1);
    m_nFindArchive = 0;
    m_bFindFirst = 1;
    return FindNext();
    GUARD_END;
}

// The flag chooses between starting the current archive's search and continuing it. If archive 0
// holds one match, the first call returns it; the next gets null from archive 0, sets the flag
// again and starts archive 1. Archives are searched independently, so a name held by two of them
// comes up twice.
char* cFileManager::FindNext()
{
    GUARD_BEGIN("cFileManager::FindNext");
    if (!m_pArchives)
        return nullptr;
    while (m_nFindArchive < m_pArchives->GetCount())
    {
        cArchive* archive = (*m_pArchives)[m_nFindArchive];
        char* found = m_bFindFirst ? archive->FindFirst(m_szPattern) : archive->FindNext();
        if (found)
        {
            m_bFindFirst = 0;
            return found;
        }
        m_bFindFirst = 1;
        ++m_nFindArchive;
    }
    return nullptr;
    GUARD_END;
}

int cFileManager::FileExists(const char* name)
{
    GUARD_BEGIN("cFileManager::FileExists");
    if (!m_pArchives || !name)
        return 0;
    char copy[FILE_MANAGER_EXISTS_MAX + 1];
    char* key = NormalizedCopy(copy, name, FILE_MANAGER_EXISTS_MAX);
    if (!key)
        return 0;
    for (int i = 0; i < m_pArchives->GetCount(); ++i)
        if ((*m_pArchives)[i]->FileExists(key))
            return 1;
    return 0;
    GUARD_END;
}

char* cFileManager::GetFullPath(const char* name)
{
    GUARD_BEGIN("cFileManager::GetFullPath");
    const char* rest = name ? name : "";
    // JoinManagerPath supplies the separator: "C:\GAME" and "\DATA\A.TXT" give
    // "C:\GAME\DATA\A.TXT", without a doubled backslash.
    if (*rest == '\\')
        ++rest;
    return JoinManagerPath(m_szPath, m_szInstallPath, rest);
    GUARD_END;
}

char* cFileManager::GetInstallPath(const char* name)
{
    GUARD_BEGIN("cFileManager::GetInstallPath");
    char install[FILE_MANAGER_PATH_SIZE];
    // Upper-cased in a local copy, because GetFullPath still needs the stored spelling.
    CopyUpper(install, sizeof(install), m_szInstallPath);
    return JoinManagerPath(m_szPath, install, name ? name : "");
    GUARD_END;
}

// The directory only steers the search; the result is a bare file name without it. With base
// "SHOT" and SHOT7.TGA holding the highest number, the text after four characters is "7.TGA",
// strtol stops at the dot with 7, and the name becomes "SHOT8.TGA".
char* cFileManager::CreateFileName(const char* directory, const char* base, const char* extension)
{
    GUARD_BEGIN("cFileManager::CreateFileName");
    if (!base)
        base = "";
    if (!extension)
        extension = "";
    size_t baseLength = CrtStrlen(base);
    // Starting from 0 makes the first name end in 1 when the search finds nothing or fails.
    long highest = 0;
    char spec[FILE_PATH_MAX];
    snprint(spec, sizeof(spec), "%s\\*.%s", directory ? directory : "", extension);
    _finddata_t found;
    intptr_t search = _findfirst(spec, &found);
    if (search != -1)
    {
        do
        {
            // In a do-while, continue still runs the _findnext condition, so skipped names do not
            // stall the loop.
            if (CrtStrlen(found.name) <= baseLength)
                continue;
            const char* digits = found.name + baseLength;
            char* end = nullptr;
            long number = CrtStrtol(digits, &end, 10);
            // An end equal to digits means no number was there. Keeping below INT_MAX leaves room
            // for the highest + 1 further down, even where long has 32 bits.
            if (end != digits && number > highest && number < INT_MAX)
                highest = number;
        } while (_findnext(search, &found) == 0);
        _findclose(search);
    }
    snprint(m_szPath, sizeof(m_szPath), "%s%ld.%s", base, highest + 1, extension);
    return m_szPath;
    GUARD_END;
}

namespace {
tTermInfo g_doneFileManager = {DonePakFileManager, "DonePakFileManager", nullptr};

// Compares addresses, not names: the question is whether this very record is already linked.
bool IsRegistered(const tTermInfo* record)
{
    for (const tTermInfo* it = cDebugSystem::m_listShutdownFns; it; it = it->next)
        if (it == record)
            return true;
    return false;
}
}   // namespace

void InitPakFileManager(const char* pakExt, int mode)
{
    GUARD_BEGIN("InitPakFileManager");
    // A second call replaces the manager instead of leaking it.
    if (fileManager)
        DonePakFileManager();
    fileManager = snew<cFileManager>(pakExt, mode, ".fun");
    // The record has a single next link, so it may stand in the shutdown list only once, however
    // often the manager is replaced.
    if (!IsRegistered(&g_doneFileManager))
        cDebugSystem::RegisterShutdownFunction(&g_doneFileManager);
    GUARD_END;
}

// Runs both at shutdown, through g_doneFileManager, and from InitPakFileManager when a manager is
// replaced.
void DonePakFileManager()
{
    GUARD_BEGIN("DoneFileManager");
    quietsdelete(fileManager);
    GUARD_END;
}
