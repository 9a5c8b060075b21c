/*
 * Reimplements a handful of Windows runtime functions over the C library and plain loops. The
 * random state and the sleep hook are shared by the whole process, while the floating-point word
 * is kept per thread. Text functions work on ASCII letters or an explicit C locale, so the
 * process's locale does not change their results.
 */
#include "platform/crt.h"

#include <climits>
#include <cstdlib>
#include <locale.h>
#include <malloc.h>
#include <sched.h>
#include <time.h>

namespace {
unsigned int g_randState = 1;
}

int crt_rand()
{
    // Unsigned arithmetic wraps modulo 2^32, which the sequence depends on. From state 1 the next
    // state is 2745024, and shifted right by 16 that gives 41.
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<int>((g_randState >> 16) & 0x7FFF);
}

void crt_srand(unsigned int seed)
{
    g_randState = seed;
}

unsigned int crt_rand_state()
{
    return g_randState;
}

size_t _msize(void* block)
{
    return block ? malloc_usable_size(block) : 0;
}

static tSleepHook s_pSleepHook = nullptr;

void SetSleepHook(tSleepHook hook)
{
    s_pSleepHook = hook;
}

void Sleep(unsigned int milliseconds)
{
    if (s_pSleepHook)
    {
        s_pSleepHook(milliseconds);
        return;
    }
    if (milliseconds == 0)
    {
        sched_yield();
        return;
    }
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // A signal ends nanosleep early and leaves the remaining time in ts, so the loop sleeps just
    // that.
    while (nanosleep(&ts, &ts) != 0)
    {
    }
}

namespace {
int FoldAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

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

int _stricmp(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y)
    {
        const int d = FoldAscii(*x) - FoldAscii(*y);
        if (d != 0 || *x == 0)
            return d;
    }
}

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
    // Dots in the folder are not looked at, and without a dot in the name the extension is empty.
    // For C:\a.b\hero.tar.gz the parts are C:, \a.b\, hero.tar and .gz.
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
            *c = static_cast<char>(*c - ('a' - 'A'));
    return text;
}

int crt_atoi(const char* text)
{
    const long long value = strtoll_l(text, nullptr, 10, CLocale());
    // strtoll saturates at the long long limits, so this clamp also holds for longer digit runs:
    // 3000000000 gives 2147483647.
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

double crt_atof(const char* text)
{
    return strtod_l(text, nullptr, CLocale());
}

unsigned int _controlfp(unsigned int newWord, unsigned int mask)
{
    static thread_local unsigned int s_word = _PC_53;
    // With word 0x10000, newWord 0x20000 and mask 0x30000 the result is 0x20000.
    s_word = (s_word & ~mask) | (newWord & mask);
    return s_word;
}
