#pragma once
// cArchive: one place the file manager looks for files (a folder tree, an
// ARC archive, a ZIP pak). It keeps a table of entries, one per file, sorted
// by normalised name (upper case, "\" separators), and answers: does it
// hold a name, open a name, list the names containing a text.
#include <cstdint>

class cFile;
struct tArcArchiveFileHeader;

// One file of an archive; taken from the static memory pool, never freed singly.
struct tFileEntry
{
    const char* m_pDir;         // interned folder part with its trailing "\"; "" at the root
    const char* m_pName;        // base name (pool copy)
    const char* m_pExt;         // extension inside m_pName; null when none
    uint32_t m_nData;           // archive's own: ZIP local header offset, ARC record word, 0 for folders
    uint32_t m_nLength;         // archive's own: ARC unpacked size, ZIP name length, 0 for folders
    tArcArchiveFileHeader* m_pHeader;   // the ARC directory record; null otherwise
    // Folder archives: the file's real folder (relative to the home, as
    // spelled on disk, "\" separated, "" at the root) and real name.
    const char* m_pDiskDir;
    const char* m_pDiskName;
};

enum
{
    ARCHIVE_TYPE_BASE = 1,
    ARCHIVE_TYPE_DIR = 2,
    ARCHIVE_TYPE_ZIP = 3,
    ARCHIVE_TYPE_ARC = 4,
};

enum
{
    ARCHIVE_ENTRIES = 5000,   // slots of a new table
    ARCHIVE_GROW = 200,       // slots added when it is full
    ARCHIVE_HOME_MAX = 256,   // home and search text buffers
};

class cArchive
{
public:
    cArchive();
    virtual ~cArchive();
    cArchive(const cArchive&) = delete;
    cArchive& operator=(const cArchive&) = delete;

    // Drops every entry and the table (entries stay in the pool).
    virtual void Release();
    // Takes a home (at most 255 characters; a longer one is refused with a
    // log line): notes its drive letter, drops the old entries and makes a
    // new empty table. 1 on success.
    virtual int SetHome(const char* path);
    virtual void SetDriveLetter(char letter) { m_cDrive = letter; }
    virtual char GetDriveLetter() { return m_cDrive; }
    // The next full name containing the search text, null at the end. The
    // text lives in one buffer shared by all archives until the next call.
    virtual char* FindNext();
    // Starts a case-sensitive substring search of the table.
    virtual char* FindFirst(const char* text);
    // 1 when the table holds the (normalised) name.
    virtual int FileExists(const char* name);
    // Opens a name as a file of this archive; null in the base class.
    virtual cFile* Open(const char* name, uint16_t mode);

    // Appends an entry (no order kept: Sort once after loading); 0 for null.
    int Insert(tFileEntry* entry);
    // Normalises name in place and makes its entry in the pool; null for a
    // null name or when the pool cannot hold it.
    tFileEntry* CreateFileEntry(char* name, uint32_t length, uint32_t data, tArcArchiveFileHeader* header);
    // Binary search for name as passed (not normalised); null when missing.
    tFileEntry* BSearch(const char* name);
    // Sorts the table by key (folder + name, unsigned bytes).
    void Sort();

    const char* GetHome() const { return m_szHome; }
    int GetType() const { return m_nType; }
    int GetCount() const { return m_nCount; }
    int GetMaxEntries() const { return m_nMaxEntries; }
    tFileEntry* GetEntry(int index) const { return m_ppEntries[index]; }

protected:
    char m_szHome[ARCHIVE_HOME_MAX];
    tFileEntry** m_ppEntries;
    int m_nMaxEntries;
    int m_nGrow;
    int m_nCount;
    int m_nFindIndex;
    char m_cDrive;
    char m_szPattern[ARCHIVE_HOME_MAX];
    int m_nType;
};

// Orders two keys given as folder + name pieces (null pieces are empty),
// byte by byte as unsigned characters: <0, 0, >0.
int CompareFileKeys(const char* dir1, const char* name1, const char* dir2, const char* name2);
