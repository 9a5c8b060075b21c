/*
 * Presents a folder tree as an archive in one of two modes. In indexed mode SetHome walks the
 * tree, enters the files into the inherited table and sorts it, and Open tries that table before
 * asking the disk. In direct mode Open and the Find calls work on the disk through ResolveHomePath
 * and the system's search calls. One search handle and its result record are shared by FindFirst
 * and FindNext, so an object runs one direct search at a time.
 */
#include "io/dir_archive.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/disk_file.h"
#include "io/file.h"
#include "io/file_name.h"
#include "io/mem_pool.h"

namespace {
enum
{
    // Longest name an open takes from the caller.
    OPEN_NAME_MAX = 253
};

bool IsNameSeparator(char c)
{
    return c == '\\' || c == '/';
}
}   // namespace

cDiskArchive::cDiskArchive(int mode) : m_nMode(mode), m_nHomeLen(0), m_hFind(-1)
{
    m_nType = ARCHIVE_TYPE_DIR;
    memset(&m_findData, 0, sizeof(m_findData));
}

cDiskArchive::~cDiskArchive()
{
    CloseSearch();
}

// Setting the handle to -1 lets this be called repeatedly: from the destructor, before a new
// search and at the end of a list.
void cDiskArchive::CloseSearch()
{
    if (m_hFind != -1)
        _findclose(m_hFind);
    m_hFind = -1;
}

void cDiskArchive::HomeFolder(char* dest, int size) const
{
    snprint(dest, size, "%.*s", m_nHomeLen, m_szHome);
}

int cDiskArchive::SetHome(const char* path)
{
    GUARD_BEGIN("cDiskArchive::SetHome");
    if (!cArchive::SetHome(path))
        return 0;
    m_nHomeLen = static_cast<int>(CrtStrlen(m_szHome));
    // The length leaves out one trailing separator, while m_szHome keeps it: "C:\data\" has 8
    // characters and gives 7. A home of a single separator is kept whole.
    if (m_nHomeLen > 1 && IsNameSeparator(m_szHome[m_nHomeLen - 1]))
        --m_nHomeLen;
    return RecSearch(m_szHome);
    GUARD_END;
}

int cDiskArchive::RecSearch(const char* path)
{
    GUARD_BEGIN("cDiskArchive::RecSearch");
    if (!path)
        return 0;
    char folder[FILE_PATH_MAX];
    snprint(folder, sizeof(folder), "%s", path);
    size_t length = CrtStrlen(folder);
    // Trimmed the same way as m_nHomeLen, because the walk cuts relative paths out of the folder
    // at that offset.
    if (length > 1 && IsNameSeparator(folder[length - 1]))
        folder[length - 1] = 0;
    if (!RecSubdirSearch(folder, nullptr))
        return 0;
    // The lookups use BSearch, so the table is sorted once after the whole walk.
    Sort();
    return 1;
    GUARD_END;
}

// Starts a walk with no folders above it. Sorting is left to the caller, unlike in RecSearch.
int cDiskArchive::RecSubdirSearch(const char* directory)
{
    return RecSubdirSearch(directory, nullptr);
}

// Walks depth first. Each call keeps its tVisit on its own stack frame and links it to the
// caller's, so the chain holds exactly the folders on the way down and needs no freeing. A folder
// whose id cannot be read is walked without the loop check.
int cDiskArchive::RecSubdirSearch(const char* directory, const tVisit* parents)
{
    GUARD_BEGIN("cDiskArchive::RecSubdirSearch");
    // A link back to a folder on the way down would never end.
    tVisit visit{{0, 0}, parents};
    if (crt_fileid(directory, &visit.id))
        for (const tVisit* v = parents; v; v = v->parent)
            if (v->id.device == visit.id.device && v->id.inode == visit.id.inode)
            {
                cDebugSystem::SendToLog(CH_PAK, "RecSubdirSearch: '%s' leads back to a folder above it, skipped\n",
                                        directory);
                return 1;
            }

    char spec[FILE_PATH_MAX];
    _finddata_t found;
    intptr_t search = JoinFilePath(spec, sizeof(spec), directory, "*.*") ? _findfirst(spec, &found) : -1;
    if (search == -1)
    {
        cDebugSystem::SendToLog(CH_PAK, "RecSubdirSearch FAILED!\n");
        return 0;
    }

    // The folder relative to the home, as spelled on disk, with a trailing
    // backslash unless it is the home itself.
    char relative[FILE_PATH_MAX];
    relative[0] = 0;
    // With home "C:\data" (length 7), the folder "C:\data\maps" is read from offset 8, past the
    // separator, and gives "maps\". The home itself is not longer than m_nHomeLen and leaves
    // relative empty.
    if (static_cast<int>(CrtStrlen(directory)) > m_nHomeLen)
        JoinFilePath(relative, sizeof(relative), directory + m_nHomeLen + 1, "");
    const char* diskDir = nullptr;   // pool copy of relative, made with the first file

    do
    {
        const char* name = found.name;
        if (!CrtStrcmp(name, ".") || !CrtStrcmp(name, ".."))
            continue;
        // A backslash inside a Linux name cannot be told from a separator.
        if (CrtStrchr(name, '\\'))
            continue;
        if (found.attrib & _A_SUBDIR)
        {
            char sub[FILE_PATH_MAX];
            // The result of the inner walk is ignored: a subfolder that cannot be listed is logged
            // and passed over, and only a failure at the top folder makes the search fail.
            if (JoinFilePath(sub, sizeof(sub), directory, name))
                RecSubdirSearch(sub, &visit);
            else
                cDebugSystem::SendToLog(CH_PAK, "RecSubdirSearch: path too long under '%s', skipped\n", directory);
            continue;
        }
        if (!name[0])
            continue;
        char path[FILE_PATH_MAX];
        if (!JoinFilePath(path, sizeof(path), relative, name))
        {
            cDebugSystem::SendToLog(CH_PAK, "RecSubdirSearch: path too long under '%s', skipped\n", directory);
            continue;
        }
        // Folders of this name are still walked, but their files are dropped here one by one. The
        // path tested is relative, so a home that itself lies under such a folder keeps its files.
        if (CrtStrstr(path, "CVS\\"))
            continue;
        // Files of one folder share this copy, and a folder that yields no files takes no pool
        // space.
        if (!diskDir)
            diskDir = relative[0] ? FileSystemStaticCopy(relative, static_cast<int>(CrtStrlen(relative))) : "";
        const char* diskName = FileSystemStaticCopy(name, static_cast<int>(CrtStrlen(name)));
        tFileEntry* entry = CreateFileEntry(path, 0, 0, nullptr);
        if (!entry || !diskDir || !diskName)
            continue;
        // Folder and name are kept as spelled on disk, because Open joins them to the home again
        // to reach the real file.
        entry->m_pDiskDir = diskDir;
        entry->m_pDiskName = diskName;
        Insert(entry);
    } while (_findnext(search, &found) == 0);
    _findclose(search);
    return 1;
    GUARD_END;
}

// The open mode is set before Open, and the size of 0 makes cDiskFile ask the system for it. The
// archive keeps no pointer to the file it hands out.
cFile* cDiskArchive::OpenDiskFile(const char* path, uint16_t mode)
{
    GUARD_BEGIN("cDiskArchive::OpenDiskFile");
    cDiskFile* file = snew<cDiskFile>();
    file->SetOpenMode(mode);
    if (file->Open(path, 0))
        return file;
    sdelete(file);
    return nullptr;
    GUARD_END;
}

cFile* cDiskArchive::Open(const char* name, uint16_t mode)
{
    GUARD_BEGIN("cDiskArchive::Open");
    if (!name)
        return nullptr;
    char path[FILE_PATH_MAX];
    char home[FILE_PATH_MAX];
    HomeFolder(home, sizeof(home));
    if (m_nMode == DISK_ARCHIVE_INDEXED)
    {
        // Without a table, indexed mode opens nothing, not even by the disk lookup below.
        if (!m_ppEntries)
            return nullptr;
        char copy[OPEN_NAME_MAX + 1];
        snprint(copy, sizeof(copy), "%s", name);
        tFileEntry* entry = BSearch(copy);
        // An entry without a disk name, or one whose file fails to open, falls through to the disk
        // lookup.
        if (entry && entry->m_pDiskName)
        {
            char relative[FILE_PATH_MAX];
            if (JoinFilePath(relative, sizeof(relative), entry->m_pDiskDir, entry->m_pDiskName) &&
                JoinFilePath(path, sizeof(path), home, relative))
                if (cFile* file = OpenDiskFile(path, mode))
                    return file;
        }
        // Not in the table (or gone since): the disk is asked, but only
        // for names that stay inside the home.
        if (!ResolveHomePath(home, copy, path, sizeof(path), RESOLVE_FILE))
            return nullptr;
        return OpenDiskFile(path, mode);
    }
    if (m_nMode == DISK_ARCHIVE_DIRECT)
    {
        if (!ResolveHomePath(home, name, path, sizeof(path), RESOLVE_FILE))
            return nullptr;
        return OpenDiskFile(path, mode);
    }
    return nullptr;
    GUARD_END;
}

// In direct mode the result points into m_findData, so the next FindNext or FindFirst overwrites
// it; copy the name to keep it. It is the bare name without the folder part of text, and
// subfolders are not filtered out.
char* cDiskArchive::FindFirst(const char* text)
{
    GUARD_BEGIN("cDiskArchive::FindFirst");
    if (m_nMode == DISK_ARCHIVE_INDEXED)
        return cArchive::FindFirst(text);
    if (m_nMode != DISK_ARCHIVE_DIRECT)
        return nullptr;
    // Done before text is checked, so even a null text ends the running search and its handle is
    // not lost.
    CloseSearch();
    if (!text)
        return nullptr;
    char folder[FILE_PATH_MAX];
    HomeFolder(folder, sizeof(folder));
    const char* pattern = text[0] ? text : "*.*";
    // A folder part is found on disk like any name (and must stay inside the home).
    const char* last = nullptr;
    for (const char* p = text; *p; ++p)
        if (IsNameSeparator(*p))
            last = p;
    // "maps\*.txt" resolves the folder "maps" and searches it for "*.txt"; "maps\" has nothing
    // after the separator and lists the folder with "*.*".
    if (last)
    {
        char part[FILE_PATH_MAX];
        snprint(part, sizeof(part), "%.*s", static_cast<int>(last - text), text);
        char home[FILE_PATH_MAX];
        HomeFolder(home, sizeof(home));
        if (!ResolveHomePath(home, part, folder, sizeof(folder), RESOLVE_FOLDER))
            return nullptr;
        pattern = last[1] ? last + 1 : "*.*";
    }
    char spec[FILE_PATH_MAX];
    if (!JoinFilePath(spec, sizeof(spec), folder, pattern))
        return nullptr;
    m_hFind = _findfirst(spec, &m_findData);
    if (m_hFind == -1)
        return nullptr;
    return m_findData.name;
    GUARD_END;
}

char* cDiskArchive::FindNext()
{
    GUARD_BEGIN("cDiskArchive::FindNext");
    if (m_nMode == DISK_ARCHIVE_INDEXED)
        return cArchive::FindNext();
    if (m_nMode != DISK_ARCHIVE_DIRECT || m_hFind == -1)
        return nullptr;
    if (_findnext(m_hFind, &m_findData) == 0)
        return m_findData.name;
    // Closing at the end makes further calls return null until FindFirst starts a new search.
    CloseSearch();
    return nullptr;
    GUARD_END;
}

int cDiskArchive::FileExists(const char* name)
{
    GUARD_BEGIN("cDiskArchive::FileExists");
    if (!name)
        return 0;
    // A table entry is enough for a yes; the disk is not asked whether the file is still there.
    if (BSearch(name))
        return 1;
    char home[FILE_PATH_MAX];
    char path[FILE_PATH_MAX];
    HomeFolder(home, sizeof(home));
    return ResolveHomePath(home, name, path, sizeof(path), RESOLVE_FILE);
    GUARD_END;
}
