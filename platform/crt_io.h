#pragma once
// Low-level file input and directory search of the C runtime, with the
// Windows runtime's contract, over POSIX calls with 64-bit offsets.
// Paths may use "\" or "/" as separators (data names use "\"); they are
// otherwise taken literally: finding a file whatever its letter case is the
// file layer's job (it searches with _findfirst, whose patterns ignore case
// as they do on Windows).
#include <cstdint>

// _open flags (Windows values).
enum
{
    _O_RDONLY = 0x0000,
    _O_WRONLY = 0x0001,
    _O_RDWR = 0x0002,
    _O_APPEND = 0x0008,
    _O_CREAT = 0x0100,
    _O_TRUNC = 0x0200,
    _O_EXCL = 0x0400,
    _O_TEXT = 0x4000,     // no translation happens on Linux
    _O_BINARY = 0x8000,
};

// _finddata_t attribute bits.
enum
{
    _A_NORMAL = 0x00,
    _A_RDONLY = 0x01,
    _A_HIDDEN = 0x02,
    _A_SYSTEM = 0x04,
    _A_SUBDIR = 0x10,
    _A_ARCH = 0x20,
};

// One found directory entry. Symbolic links are described by what they
// point to (a link to a folder is a subdirectory).
struct _finddata_t
{
    unsigned attrib;
    int64_t time_create;
    int64_t time_access;
    int64_t time_write;
    int64_t size;
    char name[260];
};

// Opens a file; flags as above (pmode only with _O_CREAT). Folders cannot be
// opened. Returns a handle, or -1.
int _open(const char* path, int flags, int pmode = 0);
// Reads up to count bytes (at most INT_MAX in one call); the count read,
// 0 at the end of the file, -1 on an error.
int _read(int handle, void* dest, unsigned int count);
// Moves the file position (origin SEEK_SET 0, SEEK_CUR 1, SEEK_END 2);
// returns the new position or -1. Both take and return 64-bit positions.
long _lseek(int handle, long offset, int origin);
int64_t _lseeki64(int handle, int64_t offset, int origin);
int _close(int handle);

// Searches a folder: spec is a folder path, a separator and a pattern of
// the last component ("*" any run of characters, "?" any one character,
// letters of any case; "*.*" matches every name, "." and ".." included).
// Names come sorted without regard to case, a name spelled exactly as the
// pattern first. Returns a search handle and fills data with the first
// name, or -1 when the folder cannot be listed or nothing matches.
intptr_t _findfirst(const char* spec, _finddata_t* data);
// Fills data with the next name: 0, or -1 at the end.
int _findnext(intptr_t handle, _finddata_t* data);
int _findclose(intptr_t handle);

// What a path finally names (links followed): a device and an inode number,
// equal for two paths exactly when they name the same file or folder.
struct tCrtFileId
{
    uint64_t device;
    uint64_t inode;
};
// 1 and id filled when the path exists, else 0.
int crt_fileid(const char* path, tCrtFileId* id);
