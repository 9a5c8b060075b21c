#pragma once
// Character classes and the C locale for the engine's text parsers: data
// files, configuration and console lines read the same way whatever locale
// the host has set.
#include <locale.h>

#include <cctype>

// White space as the C runtime's isspace sees it in the C locale.
inline bool IsSpaceChar(char c)
{
    return isspace(static_cast<unsigned char>(c)) != 0;
}

inline bool IsDigitChar(char c)
{
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit (either case); -1 for any other character.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The C locale, made once; for strtod_l, strtof_l and uselocale.
locale_t CLocale();
