// The text form of each variable type: reading a value from the start of a
// text and writing it back. Numbers use the C locale whatever the host set.
#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/console_var.h"
#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/text_chars.h"

namespace {

// A decimal integer as "%d" and "%u" read it (white space, optional sign,
// digits), kept modulo 2^32 as those conversions wrap. 0 when the text
// does not begin with one.
int ReadDecimal(const char* text, uint32_t* value)
{
    const char* p = text ? text : "";
    while (IsSpaceChar(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!IsDigitChar(*p))
        return 0;
    uint32_t v = 0;
    for (; IsDigitChar(*p); ++p)
        v = v * 10u + static_cast<uint32_t>(*p - '0');
    *value = negative ? 0u - v : v;
    return 1;
}

// A decimal number with optional fraction and exponent, as "%f" reads it;
// no hexadecimal form, infinity or NaN. Nothing when the text does not
// begin with one; 1 when a number was read (it may be out of the float
// range: infinite).
int ReadValue(const char* text, float* value)
{
    const char* p = text ? text : "";
    while (IsSpaceChar(*p))
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    const char* mantissa = p;
    int digits = 0;
    for (; IsDigitChar(*p); ++p)
        ++digits;
    if (*p == '.')
        for (++p; IsDigitChar(*p); ++p)
            ++digits;
    if (!digits)
        return 0;
    // strtof reads exactly this decimal syntax, except that it would take
    // "0x..." as a hexadecimal number where the decimal reading stops at
    // the x.
    if (mantissa[0] == '0' && (mantissa[1] == 'x' || mantissa[1] == 'X'))
    {
        *value = *start == '-' ? -0.0f : 0.0f;
        return 1;
    }
    *value = CrtStrtof_l(start, nullptr, CLocale());
    return 1;
}

// Integer types: the "%d" (or "%u") reading, low bits kept.
template <class T>
void ReadValue(const char* text, T* target)
{
    uint32_t v;
    if (ReadDecimal(text, &v))
        *target = static_cast<T>(v);
}

void ReadValue(const char* text, char* target)
{
    if (text && text[0])
        *target = text[0];
}

// A word up to the next blank, or the text after a single quote up to the
// next one, after leading blanks; the target's old text is released.
void ReadValue(const char* text, char** target)
{
    const char* p = text ? text : "";
    while (*p == ' ')
        ++p;
    char stop = ' ';
    if (*p == '\'')
    {
        stop = '\'';
        ++p;
    }
    const char* end = p;
    while (*end && *end != stop)
        ++end;
    size_t length = static_cast<size_t>(end - p);
    // The token is copied before the old text goes: it may lie inside it.
    char* copy = static_cast<char*>(cDebugSystem::SafeMalloc(length + 1));
    CrtMemcpy(copy, p, length);
    copy[length] = 0;
    ReleaseString(target);
    *target = copy;
}

}   // namespace

// Every type reads its value, then clamps and notifies.
#define CONSOLE_VAR_SCAN(cls, T)                    \
    void cls::Scan(const char* text, T* target)     \
    {                                               \
        GUARD_BEGIN(#cls "::Scan");                 \
        ReadValue(text, target);                    \
        ClampAndNotify(target);                     \
        GUARD_END;                                  \
    }

CONSOLE_VAR_SCAN(cVarByte, BYTE)
CONSOLE_VAR_SCAN(cVarChar, char)
CONSOLE_VAR_SCAN(cVarWord, WORD)
CONSOLE_VAR_SCAN(cVarInt, int)
CONSOLE_VAR_SCAN(cVarDWord, DWORD)
CONSOLE_VAR_SCAN(cVarString, char*)

#undef CONSOLE_VAR_SCAN

// A number beyond the float range is refused like any text that is no
// value (the target keeps its value), with a line in the log: the variable
// never holds an infinity that its saved text could not bring back.
void cVarFloat::Scan(const char* text, float* target)
{
    GUARD_BEGIN("cVarFloat::Scan");
    float value = *target;
    if (ReadValue(text, &value) && !std::isfinite(value))
        cDebugSystem::SendToLog(CH_CONSOLE, "invalid value for variable %s : %s\n", GetName() ? GetName() : "", text);
    else
        *target = value;
    ClampAndNotify(target);
    GUARD_END;
}

void cVarByte::Print(char* buffer, int size, const BYTE* source)
{
    snprint(buffer, size, "%d", static_cast<int>(*source));
}

void cVarChar::Print(char* buffer, int size, const char* source)
{
    snprint(buffer, size, "%c", *source);
}

void cVarWord::Print(char* buffer, int size, const WORD* source)
{
    snprint(buffer, size, "%d", static_cast<int>(*source));
}

void cVarInt::Print(char* buffer, int size, const int* source)
{
    snprint(buffer, size, "%d", *source);
}

void cVarDWord::Print(char* buffer, int size, const DWORD* source)
{
    snprint(buffer, size, "%u", *source);
}

void cVarFloat::Print(char* buffer, int size, const float* source)
{
    locale_t previous = uselocale(CLocale());
    snprint(buffer, size, "%g", static_cast<double>(*source));
    uselocale(previous);
}

void cVarString::Print(char* buffer, int size, char* const* source)
{
    snprint(buffer, size, "'%s'", *source ? *source : "");
}
