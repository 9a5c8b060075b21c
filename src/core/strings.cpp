/*
 * Formats text into a shared or a caller's buffer, and copies and frees heap strings through
 * cDebugSystem, so a copy goes back through quietsfree rather than plain free.
 */
#include "core/strings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"

namespace {
char g_szSprintBuffer[1024];
}

char* sprint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CrtVsnprintf(g_szSprintBuffer, sizeof(g_szSprintBuffer), format, args);
    va_end(args);
    return g_szSprintBuffer;
}

int snprint(char* dest, int size, const char* format, ...)
{
    if (!dest || size <= 0)
        return 0;
    va_list args;
    va_start(args, format);
    int n = CrtVsnprintf(dest, static_cast<size_t>(size), format, args);
    va_end(args);
    if (n < 0)
    {
        // A failed format leaves an empty string, not half-written text.
        dest[0] = 0;
        return 0;
    }
    // With size 8 and n 10 the return is 7, the characters actually stored.
    return n < size ? n : size - 1;
}

char* sstrdup(const char* text)
{
    GUARD_BEGIN("sstrdup");
    if (!text)
        return nullptr;
    size_t length = CrtStrlen(text) + 1;
    char* copy = static_cast<char*>(cDebugSystem::SafeMalloc(length));
    CrtMemcpy(copy, text, length);
    return copy;
    GUARD_END;
}

void quietsfree_block(void*& block)
{
    if (!block)
        return;
    cDebugSystem::SafeFree(block);
    block = nullptr;
}
