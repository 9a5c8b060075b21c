/*
 * Answers Windows-style folder, drive and executable-name queries with POSIX calls. The folder and
 * attribute calls pass their path through PosixPath before the system sees it, and failures come
 * back as the values the header promises. Nothing is kept between calls.
 */
#include "platform/fs_helpers.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/posix_path.h"

int _mkdir(const char* path)
{
    if (!path || !*path)
    {
        errno = ENOENT;
        return -1;
    }
    return mkdir(PosixPath(path).c_str(), 0777) == 0 ? 0 : -1;
}

DWORD GetFileAttributesA(const char* path)
{
    struct stat st;
    if (!path || stat(PosixPath(path).c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    return access(PosixPath(path).c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

UINT GetDriveTypeA(const char* root)
{
    if (!root || !isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':')
        return DRIVE_NO_ROOT_DIR;
    // After the colon there may be nothing or a single separator: "C:" and "C:\" pass, "C:\x" does
    // not.
    if (root[2] && !((root[2] == '\\' || root[2] == '/') && !root[3]))
        return DRIVE_NO_ROOT_DIR;
    return toupper(static_cast<unsigned char>(root[0])) == 'C' ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

DWORD GetModuleFileNameA(HMODULE module, char* dest, DWORD size)
{
    if (module || !dest || size == 0)
        return 0;
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
    {
        dest[0] = 0;
        return 0;
    }
    // readlink adds no terminator, so one place is kept for it: a 20-character path with size 8
    // copies 7 characters.
    size_t copied = static_cast<size_t>(length) < size ? static_cast<size_t>(length) : size - 1;
    memcpy(dest, path, copied);
    dest[copied] = 0;
    return static_cast<DWORD>(copied);
}
