#include "platform/crt.h"

#include <malloc.h>
#include <sched.h>
#include <time.h>

namespace {
unsigned int g_randState = 1;
}

int crt_rand()
{
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<int>((g_randState >> 16) & 0x7FFF);
}

void crt_srand(unsigned int seed)
{
    g_randState = seed;
}

size_t _msize(void* block)
{
    return block ? malloc_usable_size(block) : 0;
}

void Sleep(unsigned int milliseconds)
{
    if (milliseconds == 0)
    {
        sched_yield();
        return;
    }
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0)
    {
    }
}

namespace {
// Copies [from, to) into out (size bytes with the terminator), cut.
void CopyPart(char* out, size_t size, const char* from, const char* to)
{
    if (!out)
        return;
    size_t n = static_cast<size_t>(to - from);
    if (n >= size)
        n = size - 1;
    for (size_t i = 0; i < n; ++i)
        out[i] = from[i];
    out[n] = 0;
}
}   // namespace

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext)
{
    if (!path)
        path = "";
    const char* p = path;
    if (p[0] && p[1] == ':')
    {
        CopyPart(drive, _MAX_DRIVE, p, p + 2);
        p += 2;
    }
    else
        CopyPart(drive, _MAX_DRIVE, p, p);
    const char* end = p;
    while (*end)
        ++end;
    const char* name = p;
    for (const char* c = p; c < end; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    CopyPart(dir, _MAX_DIR, p, name);
    const char* dot = end;
    for (const char* c = name; c < end; ++c)
        if (*c == '.')
            dot = c;
    CopyPart(fname, _MAX_FNAME, name, dot);
    CopyPart(ext, _MAX_EXT, dot, end);
}

char* _strupr(char* text)
{
    if (!text)
        return text;
    for (char* c = text; *c; ++c)
        if (*c >= 'a' && *c <= 'z')
            *c = static_cast<char>(*c - 'a' + 'A');
    return text;
}
