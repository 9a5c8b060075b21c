#pragma once
// cFileManager: the front of the file system, the one object (global
// fileManager) through which every subsystem opens, tests and lists data
// files. Each home directory adds three kinds of archive in this order: the
// folder tree itself, every ARC archive in it, every pak (ZIP archive with
// the manager's pak extension) in it. A request is answered by the first
// archive in the list that holds the name, so loose files override packed
// ones and a home added in front overrides the homes added before it.
#include <cstdint>

#include "core/list.h"

class cArchive;
class cDiskArchive;
class cFile;

enum
{
    FILE_MANAGER_EXT_SIZE = 10,
    FILE_MANAGER_PATH_SIZE = 256,
    FILE_MANAGER_OPEN_MAX = 259,       // longest name Open takes
    FILE_MANAGER_FIND_MAX = 255,       // longest FindFirst text
    FILE_MANAGER_EXISTS_MAX = 253,     // longest FileExists name
};

class cFileManager
{
public:
    // Extensions are kept upper-cased (at most 9 characters); mode is the
    // mode of the first home's folder archive (1 direct, 2 indexed).
    cFileManager(const char* pakExt = ".zip", int mode = 2, const char* altExt = ".fun");
    // Releases every archive; the file system's shared tables go with the last manager.
    virtual ~cFileManager();
    cFileManager(const cFileManager&) = delete;
    cFileManager& operator=(const cFileManager&) = delete;

    // Adds the folder at path with its ARC archives and paks, at the front
    // of the search order when first is set, else at the end. The first home
    // ever added becomes the install path. Archives that fail are skipped
    // after their own messages.
    void AddHomeDirectory(const char* path, int first);
    // The file name (any case, "/" or "\") from the first archive that holds
    // it, with the open mode set; null ("file '%s' not found") when none.
    // A name with the extension MTP opens as a cMultiFile unless mode has
    // the streaming bit. The file belongs to the caller: give it back with Close.
    cFile* Open(const char* name, uint16_t mode);
    // Deletes the file (closing it) and nulls the pointer; works after the
    // manager is gone too.
    static void Close(cFile*& file);
    // The whole file as a terminated text in a block from
    // cDebugSystem::SafeMalloc (the caller frees it); null when the file
    // cannot be opened. What a failing device could not read reads as nothing.
    char* LoadText(const char* name);
    // The same for a file the caller opened (and closes): the rest of the
    // file from its position, terminated; the number of bytes read goes to
    // *length when length is not null. Null for a null file.
    static char* ReadText(cFile* file, int64_t* length = nullptr);

    // The names of every archive containing text (normalised), archive by
    // archive; each result is valid until the next search call.
    char* FindFirst(const char* text);
    char* FindNext();
    // 1 when any archive holds the name.
    int FileExists(const char* name);

    // Install path, "\" and name (one leading "\" dropped). The result lives
    // in a buffer of the manager until the next path call.
    char* GetFullPath(const char* name);
    // The install path upper-cased, "\" and name as given.
    char* GetInstallPath(const char* name);
    // base, one more than the largest number following base among the files
    // directory\*.extension, and extension ("SHOT8.TGA").
    char* CreateFileName(const char* directory, const char* base, const char* extension);

    // Deletes every archive; homes may be added again.
    void Release();
    // Set by the host while it loads the parts of a multi-part file: files
    // opened from elsewhere meanwhile are reported.
    void SetMultiFile(int on) { m_bMultiFile = on; }

    int GetArchiveCount() const { return m_pArchives ? m_pArchives->GetCount() : 0; }
    cArchive* GetArchive(int index) const { return (*m_pArchives)[index]; }
    const char* GetPakExt() const { return m_szPakExt; }

private:
    // Opens every file of dir whose name matches ext as an archive of kind
    // Archive, inserting them at *at (advanced) or appending when at is null.
    template <class Archive>
    void AddArchives(cDiskArchive* dir, const char* ext, int* at);

    int m_nMode;
    char m_szPakExt[FILE_MANAGER_EXT_SIZE];
    char m_szAltExt[FILE_MANAGER_EXT_SIZE];
    cList<cArchive*>* m_pArchives;
    int m_nFindArchive;
    char m_szPattern[FILE_MANAGER_PATH_SIZE];
    uint8_t m_bFindFirst;
    char m_szInstallPath[FILE_MANAGER_PATH_SIZE];
    char m_szPath[FILE_MANAGER_PATH_SIZE];
    int m_bMultiFile;
};

// The manager every subsystem uses; made by InitPakFileManager.
extern cFileManager* fileManager;
// 1 while Open may turn MTP names into multi-part files.
extern int g_bMultiFileEnabled;

// Makes fileManager (pakExt, mode, ".fun"), replacing an older one, and
// registers DonePakFileManager for shutdown.
void InitPakFileManager(const char* pakExt, int mode);
// Deletes fileManager and nulls it.
void DonePakFileManager();
