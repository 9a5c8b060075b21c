#pragma once
// Folders, drives and the process's own file name, with the Windows
// contract. Paths may use "\" or "/" as separators.
#include "platform/win_types.h"

typedef HINSTANCE HMODULE;

// Creates one folder (its parent must exist): 0, or -1 with errno set
// (EEXIST when the name is taken, ENOENT when the parent is missing).
int _mkdir(const char* path);

// Attribute bits of a file or folder; INVALID_FILE_ATTRIBUTES when missing.
enum : DWORD
{
    FILE_ATTRIBUTE_READONLY = 0x01,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_NORMAL = 0x80,
    INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu,
};
DWORD GetFileAttributesA(const char* path);

// Drive types.
enum : UINT
{
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};
// The type of the drive whose root is given ("C:\"). The file system root
// is drive C: here, a fixed disk; every other letter has no root folder.
UINT GetDriveTypeA(const char* root);

// With no module: the full path of the process's executable, cut to
// size - 1 characters and always terminated. Returns the characters copied,
// 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, char* dest, DWORD size);
