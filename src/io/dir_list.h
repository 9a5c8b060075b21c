#pragma once
// cDirList: the module-wide set of folder strings. Archive entries keep
// their folder part as a pointer into it, so thousands of entries share one
// copy of each folder name. The strings live in the static memory pool; the
// array stays sorted in byte order.

class cDirList
{
public:
    cDirList();
    ~cDirList();
    cDirList(const cDirList&) = delete;
    cDirList& operator=(const cDirList&) = delete;

    // The interned folder part of path (up to and with its last "\", from
    // at most 259 characters; "" when there is none). Null for null.
    const char* GetDir(const char* path);
    // The stored string equal to dir, or null.
    const char* Find(const char* dir);
    // Restores byte order (insertions keep it already).
    void Sort();

    int GetCount() const { return m_nCount; }
    const char* Get(int index) const { return m_ppDirs[index]; }

private:
    // Index of the first string not below dir.
    int LowerBound(const char* dir) const;

    char** m_ppDirs;
    int m_nMaxSize;
    int m_nGrow;
    int m_nCount;
};

// The one directory list; made and deleted with the file managers (file_system.h).
extern cDirList* g_pDirList;
