// The text form of each variable type: reading a value from the start of a
// text and writing it back. Numbers use the C locale whatever the host set.
#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <cstdint>

#include "app/console_var.h"
#include "core/guard.h"

namespace {

bool IsSpace(char c)
{
    return isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

locale_t CLocale()
{
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return s_locale;
}

// A decimal integer as "%d" and "%u" read it (white space, optional sign,
// digits), kept modulo 2^32 as those conversions wrap. 0 when the text
// does not begin with one.
int ReadDecimal(const char* text, uint32_t* value)
{
    const char* p = text ? text : "";
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!IsDigit(*p))
        return 0;
    uint32_t v = 0;
    for (; IsDigit(*p); ++p)
        v = v * 10u + static_cast<uint32_t>(*p - '0');
    *value = negative ? 0u - v : v;
    return 1;
}

// A decimal number with optional fraction and exponent, as "%f" reads it;
// no hexadecimal form, infinity or NaN. 0 when the text does not begin with one.
int ReadFloat(const char* text, float* value)
{
    const char* p = text ? text : "";
    while (IsSpace(*p))
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    const char* mantissa = p;
    int digits = 0;
    for (; IsDigit(*p); ++p)
        ++digits;
    if (*p == '.')
        for (++p; IsDigit(*p); ++p)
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
    *value = strtof_l(start, nullptr, CLocale());
    return 1;
}

// Integer types: the "%d" (or "%u") reading, low bits kept.
template <class T>
int ReadInteger(const char* text, T* target)
{
    uint32_t v;
    if (!ReadDecimal(text, &v))
        return 0;
    *target = static_cast<T>(v);
    return 1;
}

}   // namespace

void cVarByte::Scan(const char* text, BYTE* target)
{
    GUARD_BEGIN("cVarByte::Scan");
    ReadInteger(text, target);
    ClampAndNotify(target);
    GUARD_END;
}

void cVarByte::Print(char* buffer, int size, const BYTE* source)
{
    snprint(buffer, size, "%d", static_cast<int>(*source));
}

void cVarChar::Scan(const char* text, char* target)
{
    GUARD_BEGIN("cVarChar::Scan");
    if (text && text[0])
        *target = text[0];
    ClampAndNotify(target);
    GUARD_END;
}

void cVarChar::Print(char* buffer, int size, const char* source)
{
    snprint(buffer, size, "%c", *source);
}

void cVarWord::Scan(const char* text, WORD* target)
{
    GUARD_BEGIN("cVarWord::Scan");
    ReadInteger(text, target);
    ClampAndNotify(target);
    GUARD_END;
}

void cVarWord::Print(char* buffer, int size, const WORD* source)
{
    snprint(buffer, size, "%d", static_cast<int>(*source));
}

void cVarInt::Scan(const char* text, int* target)
{
    GUARD_BEGIN("cVarInt::Scan");
    ReadInteger(text, target);
    ClampAndNotify(target);
    GUARD_END;
}

void cVarInt::Print(char* buffer, int size, const int* source)
{
    snprint(buffer, size, "%d", *source);
}

void cVarDWord::Scan(const char* text, DWORD* target)
{
    GUARD_BEGIN("cVarDWord::Scan");
    ReadInteger(text, target);
    ClampAndNotify(target);
    GUARD_END;
}

void cVarDWord::Print(char* buffer, int size, const DWORD* source)
{
    snprint(buffer, size, "%u", *source);
}

void cVarFloat::Scan(const char* text, float* target)
{
    GUARD_BEGIN("cVarFloat::Scan");
    ReadFloat(text, target);
    ClampAndNotify(target);
    GUARD_END;
}

void cVarFloat::Print(char* buffer, int size, const float* source)
{
    locale_t previous = uselocale(CLocale());
    snprint(buffer, size, "%g", static_cast<double>(*source));
    uselocale(previous);
}

void cVarString::Scan(const char* text, char** target)
{
    GUARD_BEGIN("cVarString::Scan");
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
    memcpy(copy, p, length);
    copy[length] = 0;
    ReleaseString(target);
    *target = copy;
    ClampAndNotify(target);
    GUARD_END;
}

void cVarString::Print(char* buffer, int size, char* const* source)
{
    snprint(buffer, size, "'%s'", *source ? *source : "");
}
