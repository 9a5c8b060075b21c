// What the generated scanner calls: its memory, its fatal-error path and
// the work of its token actions.
#include <cfloat>
#include <cmath>

#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/text_chars.h"
#include "script/compiler/scr_lexer.h"
#include "script/scr_scaner.h"
#include "script/str_table.h"

namespace {

int (*s_pFailAlloc)(size_t) = nullptr;

// The byte of a colour escape \c followed by c; -1 when c names none.
int ColourCode(char c)
{
    static const char kDigits[10] = {2, 3, 4, 5, 6, 7, 8, 11, 12, 14};
    if (c >= '0' && c <= '9')
        return kDigits[c - '0'];
    switch (c)
    {
    case 'r': return 15;
    case 'p': return 16;
    case 'o': return 17;
    default: return -1;
    }
}

int32_t Wrapped(uint32_t value)
{
    return static_cast<int32_t>(value);   // two's complement, as the 32-bit conversions gave
}

}   // namespace

void* ScrLexAlloc(size_t size)
{
    GUARD_BEGIN("ScrLexAlloc");
    if (s_pFailAlloc && s_pFailAlloc(size))
        return nullptr;
    return cDebugSystem::SafeMalloc(size);
    GUARD_END;
}

void* ScrLexReAlloc(void* block, size_t size)
{
    GUARD_BEGIN("ScrLexReAlloc");
    if (s_pFailAlloc && s_pFailAlloc(size))
    {
        // The scanner overwrites its pointer with the null result before it
        // stops, so the old block would be lost: give it back here.
        if (block)
            cDebugSystem::SafeFree(block);
        return nullptr;
    }
    return cDebugSystem::SafeRealloc(size, block);
    GUARD_END;
}

void ScrLexFree(void* block)
{
    GUARD_BEGIN("ScrLexFree");
    if (block)
        cDebugSystem::SafeFree(block);
    GUARD_END;
}

void ScrLexSetAllocFailure(int (*fail)(size_t size))
{
    GUARD_BEGIN("ScrLexSetAllocFailure");
    s_pFailAlloc = fail;
    GUARD_END;
}

// No guard: the compile-abort exception must reach the compile's caller
// as it is (a guard would turn it into the back-trace exception).
void ScrLexFatalError(const char* message)
{
    fprintf(stderr, "%s\n", message ? message : "");
    fflush(stderr);
    throw cScrCompileAbort(message);
}

int ScrLexEnterId(const char* text)
{
    GUARD_BEGIN("ScrLexEnterId");
    cStrTable* ids = cScrScaner::m_pIdTable;
    if (!ids)
        ENGINE_ERROR(CH_SCRIPT, "Script scanner: no identifier table\n");
    const int index = ids->Search(text);
    return index >= 0 ? index : ids->Add(text);
    GUARD_END;
}

int ScrLexEnterString(char* token, int length)
{
    GUARD_BEGIN("ScrLexEnterString");
    cStrTable* strings = cScrScaner::m_pStrTable;
    if (!strings)
        ENGINE_ERROR(CH_SCRIPT, "Script scanner: no string-constant table\n");
    if (length < 2)
        ENGINE_ERROR(CH_SCRIPT, "Script scanner: string token of %d bytes\n", length);
    token[length - 1] = 0;
    ScrLexEscapes(token + 1);
    return strings->Add(token + 1);
    GUARD_END;
}

void ScrLexEscapes(char* text)
{
    GUARD_BEGIN("ScrLexEscapes");
    char* read = text;
    char* write = text;
    while (*read)
    {
        if (*read != '\\')
        {
            *write++ = *read++;
            continue;
        }
        const char c = read[1];
        int value = -1;
        int used = 2;
        switch (c)
        {
        case 0:
            value = '\\';   // a lone backslash at the end stays
            used = 1;
            break;
        case 'n': value = 10; break;
        case 'r': value = 13; break;
        case 't': value = 9; break;
        case 'x':
        {
            const int high = HexDigitValue(read[2]);
            const int low = high >= 0 ? HexDigitValue(read[3]) : -1;
            if (low >= 0)
            {
                value = high * 16 + low;
                used = 4;
            }
            break;
        }
        case 'c':
            value = ColourCode(read[2]);
            used = 3;
            break;
        default: value = static_cast<unsigned char>(c); break;
        }
        if (value < 0)
        {
            // A malformed escape: it and the rest stay as written.
            const size_t rest = CrtStrlen(read) + 1;
            if (write != read)
                CrtMemmove(write, read, rest);
            return;
        }
        *write++ = static_cast<char>(value);
        read += used;
    }
    *write = 0;
    GUARD_END;
}

int32_t ScrLexDecimal(const char* digits)
{
    GUARD_BEGIN("ScrLexDecimal");
    uint32_t value = 0;
    for (const char* p = digits; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    return Wrapped(value);
    GUARD_END;
}

int32_t ScrLexHex(const char* digits)
{
    GUARD_BEGIN("ScrLexHex");
    uint32_t value = 0;
    for (const char* p = digits; HexDigitValue(*p) >= 0; ++p)
        value = value * 16u + static_cast<uint32_t>(HexDigitValue(*p));
    return Wrapped(value);
    GUARD_END;
}

float ScrLexFloat(const char* text)
{
    GUARD_BEGIN("ScrLexFloat");
    const double value = CrtStrtod_l(text, nullptr, CLocale());
    if (std::isnan(value))
        return static_cast<float>(value);
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(value);
    GUARD_END;
}
