#include "io/file_name.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "platform/crt_io.h"
#include "platform/fs_helpers.h"

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The length of the component starting at p.
size_t ComponentLength(const char* p)
{
    size_t n = 0;
    while (p[n] && !IsSeparator(p[n]))
        ++n;
    return n;
}

}   // namespace

char* NormalizeFileName(char* s)
{
    if (!s)
        return nullptr;
    while (IsSeparator(*s))
        ++s;
    for (char* p = s; *p; ++p)
    {
        if (*p == '/')
            *p = '\\';
        else if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    }
    return s;
}

int IsNameInsideHome(const char* name)
{
    if (!name || !*name || IsSeparator(name[0]) || name[1] == ':')
        return 0;
    for (const char* p = name; *p;)
    {
        size_t n = ComponentLength(p);
        if (n == 2 && p[0] == '.' && p[1] == '.')
            return 0;
        for (size_t i = 0; i < n; ++i)
            if (p[i] == '*' || p[i] == '?' || p[i] == ':')
                return 0;
        p += n;
        if (*p)
            ++p;
    }
    return 1;
}

int JoinFilePath(char* dest, int size, const char* folder, const char* name)
{
    if (!dest || size < 1)
        return 0;
    dest[0] = 0;
    if (!folder)
        folder = "";
    if (!name)
        name = "";
    size_t fl = CrtStrlen(folder);
    size_t nl = CrtStrlen(name);
    bool slash = fl > 0 && !IsSeparator(folder[fl - 1]);
    if (fl + (slash ? 1 : 0) + nl + 1 > static_cast<size_t>(size))
        return 0;
    CrtMemcpy(dest, folder, fl);
    if (slash)
        dest[fl++] = '\\';
    CrtMemcpy(dest + fl, name, nl + 1);
    return 1;
}

namespace {

// Resolves the components of name (from p on) below the folder already in
// dest[0 .. length). When a component matches several spellings on disk
// (Linux allows "Data" beside "DATA"), each is tried in turn.
int ResolveFrom(char* dest, size_t length, size_t size, const char* p, int kind)
{
    while (IsSeparator(*p) || (p[0] == '.' && (IsSeparator(p[1]) || !p[1])))
        ++p;
    if (!*p)
        return 0;
    size_t n = ComponentLength(p);
    const char* rest = p + n;
    while (IsSeparator(*rest) || (rest[0] == '.' && (IsSeparator(rest[1]) || !rest[1])))
        ++rest;
    bool wantFolder = *rest || kind == RESOLVE_FOLDER;

    size_t start = length;
    if (length > 0 && !IsSeparator(dest[length - 1]))
        ++start;
    if (start + n + 1 > size)
        return 0;
    if (start > length)
        dest[length] = '/';
    CrtMemcpy(dest + start, p, n);
    dest[start + n] = 0;

    // The search ignores case and lists an exact spelling first, so a plain
    // name that exists as spelled is tried without listing (and stating
    // every entry of) its folder; the search runs only when that fails.
    bool plain = true;
    for (size_t i = 0; i < n; ++i)
        plain = plain && p[i] != '*' && p[i] != '?';
    if (plain)
    {
        const DWORD attributes = GetFileAttributesA(dest);
        if (attributes != INVALID_FILE_ATTRIBUTES && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == wantFolder)
        {
            if (!*rest || ResolveFrom(dest, start + n, size, rest, kind))
                return 1;
            dest[start + n] = 0;
        }
    }
    _finddata_t data;
    intptr_t search = _findfirst(dest, &data);
    if (search == -1)
        return 0;
    int found = 0;
    do
    {
        bool isFolder = (data.attrib & _A_SUBDIR) != 0;
        if (isFolder != wantFolder || CrtStrlen(data.name) != n)
            continue;
        CrtMemcpy(dest + start, data.name, n);
        dest[start + n] = 0;
        found = *rest ? ResolveFrom(dest, start + n, size, rest, kind) : 1;
    } while (!found && _findnext(search, &data) == 0);
    _findclose(search);
    return found;
}

}   // namespace

int ResolveHomePath(const char* home, const char* name, char* dest, int size, int kind)
{
    GUARD_BEGIN("ResolveHomePath");
    if (!home || !dest || size < 2 || !IsNameInsideHome(name))
        return 0;
    dest[0] = 0;
    size_t length = CrtStrlen(home);
    // Trailing separators of the home go (the root keeps its one).
    while (length > 1 && IsSeparator(home[length - 1]))
        --length;
    if (length + 1 > static_cast<size_t>(size))
        return 0;
    CrtMemcpy(dest, home, length);
    dest[length] = 0;
    if (ResolveFrom(dest, length, static_cast<size_t>(size), name, kind))
        return 1;
    dest[0] = 0;
    return 0;
    GUARD_END;
}
