#pragma once
// System error codes and their texts, with the Windows contract. The codes
// are Windows's; the stand-ins in this folder report their failures with them.
#include "platform/win_types.h"

enum : LONG
{
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DATA = 13,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MORE_DATA = 234,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_BADKEY = 1010,
    ERROR_CANTOPEN = 1011,
    ERROR_CANTREAD = 1012,
    ERROR_CANTWRITE = 1013,
    ERROR_KEY_DELETED = 1018,
};

enum : DWORD
{
    FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100,
    FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200,
    FORMAT_MESSAGE_FROM_SYSTEM = 0x1000,
};

enum : WORD
{
    LANG_NEUTRAL = 0x00,
    SUBLANG_DEFAULT = 0x01,
};
inline DWORD MAKELANGID(WORD language, WORD sublanguage)
{
    return static_cast<DWORD>(sublanguage) << 10 | language;
}

typedef void* HLOCAL;

// The system's text for code (FORMAT_MESSAGE_FROM_SYSTEM), ending with a
// line end. With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is a char** that
// receives a block to give back with LocalFree; otherwise the text is cut
// to size - 1 characters. Returns the characters of the text, 0 when the
// system has no text for the code.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD code, DWORD language, char* buffer, DWORD size,
                     void* arguments);
// Gives back a block from FormatMessageA; returns null.
HLOCAL LocalFree(HLOCAL block);
