#pragma once
// Conversion between wide (UTF-16) text and the ANSI code page, which is
// UTF-8 here.
#include "platform/win_types.h"

enum : UINT
{
    CP_ACP = 0,
};

// Converts count units of wide (-1: up to and with its terminating zero)
// into dest (at most size bytes; size 0 only measures). Returns the bytes
// written (or needed); 0 when the arguments are bad or the text does not
// fit, and then nothing is written. The text in dest is terminated only
// when the converted units held the zero. Lone surrogates become "?".
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* wide, int count, char* dest, int size,
                        const char* defaultChar, BOOL* usedDefault);
