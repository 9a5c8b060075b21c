#pragma once
// File copies, file-time queries and time conversions with the Windows
// contract, for the tools' data files (backups, provenance stamps). Paths
// may use "\" or "/" as separators. Only the fields the engine reads exist.
#include "platform/win_types.h"

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// 100-nanosecond intervals since 1601-01-01 00:00 UTC (or local time after
// FileTimeToLocalFileTime), split into two 32-bit halves.
struct FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// A broken-down time; months 1-12, day of week 0 (Sunday) to 6.
struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

struct WIN32_FIND_DATAA
{
    FILETIME ftLastWriteTime;   // last modification, UTC
};

// Copies existing to target (contents and permissions). With failIfExists
// set an existing target is kept and the call fails; otherwise it is
// replaced. TRUE on success.
BOOL CopyFileA(const char* existing, const char* target, BOOL failIfExists);

// Describes the file or folder the path names (no wildcards) and returns a
// search handle for FindClose; INVALID_HANDLE_VALUE when it does not exist.
HANDLE FindFirstFileA(const char* path, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

// UTC to local time with the time zone's current offset (daylight saving
// time included when it is in effect now, whatever the date converted).
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
// Breaks a file time down; FALSE for times from 30828 on.
BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out);
