#pragma once
// cDiskArchive: a folder tree on disk as an archive. Indexed mode reads the
// whole tree into the table when the home is set; direct mode opens and
// lists straight from the disk. Names from data may use any letter case and
// either separator, and never reach outside the home: ".." components,
// drive letters and absolute names are refused.
#include <cstdint>

#include "io/archive.h"
#include "platform/crt_io.h"

enum
{
    DISK_ARCHIVE_DIRECT = 1,
    DISK_ARCHIVE_INDEXED = 2,
};

class cDiskArchive : public cArchive
{
public:
    explicit cDiskArchive(int mode);
    ~cDiskArchive() override;

    // Takes the folder (at most 255 characters) and enters every file under
    // it (files under a folder named "CVS" excepted), sorted. 0 when the
    // folder cannot be listed.
    int SetHome(const char* path) override;
    // Opens a name as a cDiskFile with the given open mode: indexed mode
    // first through the table (the entry knows the real path), then, as
    // direct mode always does, by finding the name on disk under the home.
    // Null when nothing is found or the name would leave the home.
    cFile* Open(const char* name, uint16_t mode) override;
    // Indexed: the table search. Direct: the names in the home folder (or in
    // the folder part of text) matching text's last part ("" for all).
    char* FindFirst(const char* text) override;
    char* FindNext() override;
    // In the table, or a file of that name under the home.
    int FileExists(const char* name) override;

    // Enters the tree under path and sorts the table; 1 on success.
    int RecSearch(const char* path);
    // Enters the files under directory; 0 when it cannot be listed (logged).
    int RecSubdirSearch(const char* directory);

    int GetMode() const { return m_nMode; }

private:
    // A folder on the way down from the home, to notice a link back up.
    struct tVisit
    {
        tCrtFileId id;
        const tVisit* parent;
    };
    int RecSubdirSearch(const char* directory, const tVisit* parents);
    // The home without its trailing separator into dest.
    void HomeFolder(char* dest, int size) const;
    // Opens the real path as a cDiskFile; null (file deleted) on failure.
    cFile* OpenDiskFile(const char* path, uint16_t mode);
    void CloseSearch();

    int m_nMode;
    int m_nHomeLen;
    _finddata_t m_findData;
    intptr_t m_hFind;
};
