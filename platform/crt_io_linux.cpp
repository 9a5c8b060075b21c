/*
 * Provides Windows-style file handles and folder searches on top of POSIX calls. A path is first
 * rewritten with forward slashes into a stack buffer, and a failure there ends the call before the
 * system is asked. File handles are plain POSIX descriptors. A search reads the whole folder at
 * its start, sorts the matches and keeps them on the heap; its handle is the address of that list,
 * later calls step through it, and _findclose must free it.
 */
#include "platform/crt_io.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Paths are turned into POSIX form in a buffer of this size.
constexpr size_t kPathMax = PATH_MAX;

// Copies path into dest with every "\" turned into "/"; 0 when it does not fit.
int ToPosixPath(const char* path, char* dest)
{
    if (!path)
    {
        errno = EINVAL;
        return 0;
    }
    // strnlen stops at the limit, so an overlong path is not read to its end. The longest accepted
    // path has kPathMax - 1 characters, which leaves room for the terminator.
    size_t length = strnlen(path, kPathMax);
    if (length >= kPathMax)
    {
        errno = ENAMETOOLONG;
        return 0;
    }
    for (size_t i = 0; i < length; ++i)
        dest[i] = path[i] == '\\' ? '/' : path[i];
    dest[length] = 0;
    return 1;
}

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Windows-style wildcard match, letters of any case.
bool WildMatch(const char* pattern, const char* name)
{
    // Only the last star needs remembering: on a mismatch it swallows one more character and
    // matching restarts behind it. With *ab against aab, b fails on the second a, resume moves to
    // index 1, and ab then matches.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name)
    {
        if (*pattern == '*')
        {
            star = pattern++;
            resume = name;
        }
        else if (*pattern == '?' || (*pattern && AsciiUpper(*pattern) == AsciiUpper(*name)))
        {
            ++pattern;
            ++name;
        }
        else if (star)
        {
            pattern = star + 1;
            name = ++resume;
        }
        else
            return false;
    }
    // The name is used up, so the rest of the pattern may hold nothing but stars, each matching an
    // empty run.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        // Unsigned, so that bytes of 0x80 and above, as in UTF-8 names, sort after ASCII whatever
        // the signedness of char.
        unsigned char ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        unsigned char cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

struct tFound
{
    std::string name;
    unsigned attrib;
    int64_t created;
    int64_t accessed;
    int64_t written;
    int64_t size;
};

struct tSearch
{
    std::vector<tFound> found;
    size_t next = 0;
};

void Fill(const tFound& f, _finddata_t* data)
{
    data->attrib = f.attrib;
    data->time_create = f.created;
    data->time_access = f.accessed;
    data->time_write = f.written;
    data->size = f.size;
    size_t length = std::min(f.name.size(), sizeof(data->name) - 1);
    memcpy(data->name, f.name.data(), length);
    data->name[length] = 0;
}

}   // namespace

int _open(const char* path, int flags, int pmode)
{
    char posix[kPathMax];
    if (!ToPosixPath(path, posix))
        return -1;
    int mode = O_CLOEXEC;
    switch (flags & (_O_WRONLY | _O_RDWR))
    {
    case _O_WRONLY: mode |= O_WRONLY; break;
    case _O_RDWR: mode |= O_RDWR; break;
    default: mode |= O_RDONLY; break;
    }
    if (flags & _O_APPEND)
        mode |= O_APPEND;
    if (flags & _O_CREAT)
        mode |= O_CREAT;
    if (flags & _O_TRUNC)
        mode |= O_TRUNC;
    if (flags & _O_EXCL)
        mode |= O_EXCL;
    // _S_IWRITE (0x80) decides whether the new file can be written.
    mode_t permissions = (pmode & 0x80) ? 0644 : 0444;
    int handle;
    do
        handle = open(posix, mode, permissions);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return -1;
    // POSIX open succeeds on a folder opened for reading, so the type is checked on the descriptor
    // itself. errno is set after close, which may change it.
    struct stat st;
    if (fstat(handle, &st) != 0 || S_ISDIR(st.st_mode))
    {
        close(handle);
        errno = EACCES;
        return -1;
    }
    return handle;
}

int _read(int handle, void* dest, unsigned int count)
{
    // The count read is returned as an int, so a larger request is shortened and the caller must
    // ask again for the rest.
    if (count > static_cast<unsigned int>(INT_MAX))
        count = INT_MAX;
    ssize_t n;
    do
        n = read(handle, dest, count);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int64_t _lseeki64(int handle, int64_t offset, int origin)
{
    off_t result = lseek(handle, static_cast<off_t>(offset), origin);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

long _lseek(int handle, long offset, int origin)
{
    return static_cast<long>(_lseeki64(handle, offset, origin));
}

int _close(int handle)
{
    return close(handle) == 0 ? 0 : -1;
}

intptr_t _findfirst(const char* spec, _finddata_t* data)
{
    char posix[kPathMax];
    if (!data || !ToPosixPath(spec, posix))
        return -1;
    char* slash = strrchr(posix, '/');
    const char* pattern = posix;
    std::string folder = ".";
    if (slash)
    {
        // A slash in first place is the root folder and must be kept: /x searches /, while data/x
        // searches data.
        folder.assign(posix, slash == posix ? 1 : static_cast<size_t>(slash - posix));
        pattern = slash + 1;
    }
    // WildMatch would demand a dot, so names such as readme would be missed.
    bool all = strcmp(pattern, "*.*") == 0;

    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return -1;
    tSearch* search = new tSearch;
    while (dirent* entry = readdir(dir))
    {
        if (!all && !WildMatch(pattern, entry->d_name))
            continue;
        tFound f{entry->d_name, _A_NORMAL, 0, 0, 0, 0};
        std::string full = folder + "/" + f.name;
        struct stat st;
        // stat follows a link; if its target is missing, lstat describes the link itself. If both
        // fail, the entry is still listed, with zero times and size.
        if (stat(full.c_str(), &st) == 0 || lstat(full.c_str(), &st) == 0)
        {
            if (S_ISDIR(st.st_mode))
                f.attrib |= _A_SUBDIR;
            if (!(st.st_mode & S_IWUSR))
                f.attrib |= _A_RDONLY;
            f.created = st.st_ctim.tv_sec;
            f.accessed = st.st_atim.tv_sec;
            f.written = st.st_mtim.tv_sec;
            f.size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
        }
        search->found.push_back(std::move(f));
    }
    closedir(dir);
    if (search->found.empty())
    {
        delete search;
        errno = ENOENT;
        return -1;
    }
    const std::string exact = pattern;
    // readdir gives no set order. For the pattern data, the entries Data, data and DATA are equal
    // without case, so data comes first as the exact spelling, then DATA and Data by byte value.
    std::sort(search->found.begin(), search->found.end(), [&exact](const tFound& a, const tFound& b) {
        int c = CompareNoCase(a.name, b.name);
        if (c != 0)
            return c < 0;
        if ((a.name == exact) != (b.name == exact))
            return a.name == exact;
        return a.name < b.name;
    });
    Fill(search->found[0], data);
    search->next = 1;
    return reinterpret_cast<intptr_t>(search);
}

int _findnext(intptr_t handle, _finddata_t* data)
{
    if (handle == -1 || handle == 0 || !data)
        return -1;
    tSearch* search = reinterpret_cast<tSearch*>(handle);
    if (search->next >= search->found.size())
    {
        // The search stays allocated at the end, so _findclose is still due.
        errno = ENOENT;
        return -1;
    }
    Fill(search->found[search->next++], data);
    return 0;
}

int _findclose(intptr_t handle)
{
    if (handle == -1 || handle == 0)
        return -1;
    delete reinterpret_cast<tSearch*>(handle);
    return 0;
}

int crt_fileid(const char* path, tCrtFileId* id)
{
    char posix[kPathMax];
    struct stat st;
    if (!id || !ToPosixPath(path, posix) || stat(posix, &st) != 0)
        return 0;
    id->device = static_cast<uint64_t>(st.st_dev);
    id->inode = static_cast<uint64_t>(st.st_ino);
    return 1;
}
