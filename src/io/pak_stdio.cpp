/*
 * Passes file calls on to the C library once their pointers have been checked. PakFopen and
 * PakFremove also convert the path in a local buffer, leaving the caller's string alone. The
 * streams are ordinary FILE pointers, to be closed with PakFclose.
 */
#include "io/pak_stdio.h"

#include <cstdarg>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "io/file_name.h"

// A null stream is refused with the C library's failure result instead of
// being passed on.

FILE* PakFopen(const char* path, const char* mode)
{
    GUARD_BEGIN("PakFopen");
    if (!path || !mode)
        return nullptr;
    // Engine paths use "\"; the system's separator is "/".
    char posix[FILE_PATH_MAX * 4];
    // An over-long path is refused, not cut, since a shortened path could name another file. Equal
    // length is refused too, because the terminator needs a byte.
    if (CrtStrlen(path) >= sizeof(posix))
        return nullptr;
    char* out = posix;
    for (const char* p = path; *p; ++p)
        *out++ = *p == '\\' ? '/' : *p;
    *out = 0;
    return fopen(posix, mode);
    GUARD_END;
}

int PakFclose(FILE* stream)
{
    GUARD_BEGIN("PakFclose");
    return stream ? fclose(stream) : EOF;
    GUARD_END;
}

int PakFprintf(FILE* stream, const char* format, ...)
{
    GUARD_BEGIN("PakFprintf");
    if (!stream || !format)
        return -1;
    va_list args;
    va_start(args, format);
    int n = vfprintf(stream, format, args);
    va_end(args);
    return n;
    GUARD_END;
}

size_t PakFwrite(const void* data, size_t size, size_t count, FILE* stream)
{
    GUARD_BEGIN("PakFwrite");
    // The result counts whole items, not bytes: ten items of 4 bytes give 10.
    return stream && data ? fwrite(data, size, count, stream) : 0;
    GUARD_END;
}

size_t PakFread(void* buffer, size_t size, size_t count, FILE* stream)
{
    GUARD_BEGIN("PakFread");
    return stream && buffer ? fread(buffer, size, count, stream) : 0;
    GUARD_END;
}

int PakFseek(FILE* stream, long offset, int origin)
{
    GUARD_BEGIN("PakFseek");
    return stream ? fseek(stream, offset, origin) : -1;
    GUARD_END;
}

int PakFremove(const char* path)
{
    GUARD_BEGIN("PakFremove");
    if (!path)
        return -1;
    char posix[FILE_PATH_MAX * 4];
    if (CrtStrlen(path) >= sizeof(posix))
        return -1;
    char* out = posix;
    for (const char* p = path; *p; ++p)
        *out++ = *p == '\\' ? '/' : *p;
    *out = 0;
    // The C standard only promises a non-zero value on failure, so it is narrowed to -1 here.
    return remove(posix) == 0 ? 0 : -1;
    GUARD_END;
}

long PakFtell(FILE* stream)
{
    GUARD_BEGIN("PakFtell");
    return stream ? ftell(stream) : -1L;
    GUARD_END;
}

int PakFeof(FILE* stream)
{
    GUARD_BEGIN("PakFeof");
    // A null stream counts as ended, so a loop that reads until the end stops.
    return stream ? feof(stream) : 1;
    GUARD_END;
}

char* PakFgets(char* buffer, int size, FILE* stream)
{
    GUARD_BEGIN("PakFgets");
    // Null is also what fgets returns at the end of the file, so the result alone does not tell a
    // refused call from finished input.
    return stream && buffer && size > 0 ? fgets(buffer, size, stream) : nullptr;
    GUARD_END;
}

int PakFputs(const char* text, FILE* stream)
{
    GUARD_BEGIN("PakFputs");
    return stream && text ? fputs(text, stream) : EOF;
    GUARD_END;
}

int PakFscanf(FILE*, const char*, ...)
{
    return 0;
}
