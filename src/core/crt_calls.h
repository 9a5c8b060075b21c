#pragma once
// C library calls whose faults reach the guard.
//
// The C headers declare the memory, string, formatting and number-reading
// functions as never throwing, and the compiler leaves calls it takes for
// non-throwing out of the exception tables. A fault inside such a call
// (memcpy from a null source, strlen of an unreadable text), translated into
// a cStructuredException by the fault handler, would then skip the calling
// function's guard or end the process through std::terminate.
//
// Engine code therefore calls these functions through the wrappers below
// whenever a pointer or a size may come from a caller or from outside input:
// each calls the C library function through a pointer that the compiler can
// neither see through nor take for non-throwing, so the call site is covered
// by the exception tables of the calling function and a fault inside the C
// library unwinds through it like a fault in engine code:
//
//   int cMemBuffer::Add(const void* source, int count)
//   {
//       GUARD_BEGIN("cMemBuffer::Add");
//       ...
//       CrtMemcpy(m_pBuf + offset, source, count);   // a bad source ends up in this guard
//
// The wrappers keep the C functions' contracts (and their speed: one
// indirect call, as through the dynamic linker's table). A copy of a fixed
// size between objects the function holds (memcpy(&bits, &value, 4)) may
// stay a plain call: the compiler turns it into moves, which are engine
// instructions that the guard covers.
//
// The pointers are also not declared non-null, so a sanitizer build lets a
// null argument fault (and reach the guard) instead of reporting it first.
#include <locale.h>
#include <stdlib.h>
#include <strings.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

// The function as a pointer of a type that may throw, hidden from the
// optimiser so that it cannot call the non-throwing original directly.
template <class F>
inline F* CrtThrowing(F* function)
{
    asm("" : "+r"(function));
    return function;
}

inline void* CrtMemcpy(void* dest, const void* source, size_t count)
{
    return CrtThrowing<void*(void*, const void*, size_t)>(&memcpy)(dest, source, count);
}

inline void* CrtMemmove(void* dest, const void* source, size_t count)
{
    return CrtThrowing<void*(void*, const void*, size_t)>(&memmove)(dest, source, count);
}

inline void* CrtMemset(void* dest, int value, size_t count)
{
    return CrtThrowing<void*(void*, int, size_t)>(&memset)(dest, value, count);
}

inline int CrtMemcmp(const void* a, const void* b, size_t count)
{
    return CrtThrowing<int(const void*, const void*, size_t)>(&memcmp)(a, b, count);
}

inline const void* CrtMemchr(const void* text, int c, size_t count)
{
    return CrtThrowing<const void*(const void*, int, size_t)>(&memchr)(text, c, count);
}

inline size_t CrtStrlen(const char* text)
{
    return CrtThrowing<size_t(const char*)>(&strlen)(text);
}

inline size_t CrtStrnlen(const char* text, size_t most)
{
    return CrtThrowing<size_t(const char*, size_t)>(&strnlen)(text, most);
}

inline char* CrtStrcpy(char* dest, const char* source)
{
    return CrtThrowing<char*(char*, const char*)>(&strcpy)(dest, source);
}

inline char* CrtStrncat(char* dest, const char* source, size_t most)
{
    return CrtThrowing<char*(char*, const char*, size_t)>(&strncat)(dest, source, most);
}

inline int CrtStrcmp(const char* a, const char* b)
{
    return CrtThrowing<int(const char*, const char*)>(&strcmp)(a, b);
}

inline int CrtStrncmp(const char* a, const char* b, size_t most)
{
    return CrtThrowing<int(const char*, const char*, size_t)>(&strncmp)(a, b, most);
}

inline int CrtStrcasecmp(const char* a, const char* b)
{
    return CrtThrowing<int(const char*, const char*)>(&strcasecmp)(a, b);
}

inline int CrtStrncasecmp(const char* a, const char* b, size_t most)
{
    return CrtThrowing<int(const char*, const char*, size_t)>(&strncasecmp)(a, b, most);
}

inline const char* CrtStrchr(const char* text, int c)
{
    return CrtThrowing<const char*(const char*, int)>(&strchr)(text, c);
}

inline const char* CrtStrrchr(const char* text, int c)
{
    return CrtThrowing<const char*(const char*, int)>(&strrchr)(text, c);
}

inline const char* CrtStrstr(const char* text, const char* part)
{
    return CrtThrowing<const char*(const char*, const char*)>(&strstr)(text, part);
}

inline size_t CrtStrcspn(const char* text, const char* stops)
{
    return CrtThrowing<size_t(const char*, const char*)>(&strcspn)(text, stops);
}

inline int CrtVsnprintf(char* dest, size_t size, const char* format, va_list args)
{
    return CrtThrowing<int(char*, size_t, const char*, va_list)>(&vsnprintf)(dest, size, format, args);
}

inline long CrtStrtol(const char* text, char** end, int base)
{
    return CrtThrowing<long(const char*, char**, int)>(&strtol)(text, end, base);
}

inline float CrtStrtof_l(const char* text, char** end, locale_t locale)
{
    return CrtThrowing<float(const char*, char**, locale_t)>(&strtof_l)(text, end, locale);
}

inline double CrtStrtod_l(const char* text, char** end, locale_t locale)
{
    return CrtThrowing<double(const char*, char**, locale_t)>(&strtod_l)(text, end, locale);
}
