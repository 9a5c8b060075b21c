/*
 * Copies files, reads a file's modification time and converts times, using POSIX calls and
 * std::filesystem. Times travel as one signed 64-bit count of 100-ns ticks, which Ticks and
 * SetTicks join from and split into the two halves of a FILETIME. A time from FindFirstFileA is
 * UTC and can go straight to FileTimeToSystemTime, or through FileTimeToLocalFileTime first.
 */
#include "platform/file_find.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/posix_path.h"

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

// Times with the top bit set come out negative, which FileTimeToSystemTime relies on to refuse
// them.
int64_t Ticks(const FILETIME& time)
{
    return static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
}

void SetTicks(FILETIME& time, int64_t ticks)
{
    time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
    time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
}

// The one search object: FindFirstFileA keeps no state between calls.
int g_search;

}   // namespace

BOOL CopyFileA(const char* existing, const char* target, BOOL failIfExists)
{
    if (!existing || !target)
        return FALSE;
    std::error_code error;
    const auto options = failIfExists ? std::filesystem::copy_options::none
                                      : std::filesystem::copy_options::overwrite_existing;
    // The error_code form reports file system failures here instead of throwing. Without
    // overwrite_existing, an existing target is an error and stays as it was.
    return std::filesystem::copy_file(PosixPath(existing), PosixPath(target), options, error) && !error ? TRUE : FALSE;
}

HANDLE FindFirstFileA(const char* path, WIN32_FIND_DATAA* data)
{
    struct stat st;
    if (!path || !data || stat(PosixPath(path).c_str(), &st) != 0)
        return INVALID_HANDLE_VALUE;
    // One second and 250 ns after 1970 gives 10000002 ticks plus the epoch difference; the last 50
    // ns are lost.
    SetTicks(data->ftLastWriteTime, static_cast<int64_t>(st.st_mtim.tv_sec) * kTicksPerSecond +
                                        st.st_mtim.tv_nsec / 100 + kEpochDifference);
    return &g_search;
}

BOOL FindClose(HANDLE search)
{
    // Nothing is allocated for a search, so this only checks the handle.
    return search == &g_search ? TRUE : FALSE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local)
{
    if (!utc || !local)
        return FALSE;
    time_t now = time(nullptr);
    struct tm parts;
    if (!localtime_r(&now, &parts))
        return FALSE;
    // tm_gmtoff is seconds east of UTC: one hour east adds 36000000000 ticks.
    SetTicks(*local, Ticks(*utc) + static_cast<int64_t>(parts.tm_gmtoff) * kTicksPerSecond);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out)
{
    if (!time || !out)
        return FALSE;
    const int64_t ticks = Ticks(*time);
    if (ticks < 0)   // from the year 30828 on
        return FALSE;
    const int64_t since1970 = ticks - kEpochDifference;
    int64_t seconds = since1970 / kTicksPerSecond;
    int64_t rest = since1970 % kTicksPerSecond;
    // Division rounds toward zero, so times before 1970 can leave a negative rest. One tick before
    // 1970 gives 0 and -1, corrected to second -1 and rest 9999999, which is 23:59:59.999 on 31
    // December 1969.
    if (rest < 0)
    {
        rest += kTicksPerSecond;
        --seconds;
    }
    const time_t when = static_cast<time_t>(seconds);
    struct tm parts;
    // gmtime_r applies no time zone, so a time already made local is not shifted twice.
    if (!gmtime_r(&when, &parts))
        return FALSE;
    out->wYear = static_cast<WORD>(parts.tm_year + 1900);
    out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    out->wDay = static_cast<WORD>(parts.tm_mday);
    out->wHour = static_cast<WORD>(parts.tm_hour);
    out->wMinute = static_cast<WORD>(parts.tm_min);
    out->wSecond = static_cast<WORD>(parts.tm_sec);
    out->wMilliseconds = static_cast<WORD>(rest / 10000);
    return TRUE;
}
