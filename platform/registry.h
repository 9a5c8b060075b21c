#pragma once
// The registry: keys holding typed values, with the Windows contract, kept
// in one text file so that what a run writes the next run reads. The file
// is "registry.txt" in $TARVIK_REGISTRY_DIR when that is set (tests),
// otherwise in $XDG_CONFIG_HOME/tarvik, otherwise in ~/.config/tarvik. Each
// call reads the file and each change writes it whole (through a temporary
// file renamed over it); lines it cannot read are skipped.
//
// Key and value names ignore letter case; "\" separates the parts of a key
// path. The four root keys always exist. Results are ERROR_* codes
// (platform/error_text.h).
#include "platform/error_text.h"
#include "platform/win_types.h"

typedef struct HKEY__* HKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

// Access rights: values are read with KEY_QUERY_VALUE, written and deleted
// with KEY_SET_VALUE.
enum : REGSAM
{
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_ALL_ACCESS = 0xF003F,
};

// Value types; the data are kept as bytes whatever the type.
enum : DWORD
{
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

enum : DWORD
{
    REG_OPTION_NON_VOLATILE = 0,
    REG_CREATED_NEW_KEY = 1,
    REG_OPENED_EXISTING_KEY = 2,
};

// Opens an existing key below root (a null or empty subKey opens root
// again); ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyExA(HKEY root, const char* subKey, DWORD options, REGSAM access, HKEY* result);
// Opens the key, creating it and every missing key above it.
LONG RegCreateKeyExA(HKEY root, const char* subKey, DWORD reserved, char* className, DWORD options, REGSAM access,
                     void* security, HKEY* result, DWORD* disposition);
// Writes size bytes of data under name (null: the key's unnamed value).
LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Reads a value: type receives its type; with data, *size is the buffer's
// size on entry and the data's size on return (ERROR_MORE_DATA, and data
// left alone, when the buffer is too small); without data only the size
// is returned.
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegDeleteValueA(HKEY key, const char* name);
// Closes an opened key; the root keys need no closing.
LONG RegCloseKey(HKEY key);
