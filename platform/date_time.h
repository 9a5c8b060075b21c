#pragma once
// Local date and time as text, with the Windows contract of GetDateFormatA
// and GetTimeFormatA, over localtime_r and strftime. Pictures are read
// letter by letter: "yyyy", "yy", "MM", "dd" for dates and "HH", "hh",
// "mm", "ss" for times give two-digit (four for "yyyy") numbers; any other
// character is copied as it stands. Locale and flags are not interpreted.
//
//   char date[16], time[16];
//   GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "MMdd", date, sizeof(date));     // "1224"
//   GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "HHmmss", time, sizeof(time));   // "235907"
#include "platform/file_find.h"
#include "platform/win_types.h"

typedef DWORD LCID;

enum : DWORD
{
    LOCALE_USER_DEFAULT = 0x0400,
};

// Formats the date (null: today, local time) by the picture into out.
// Returns the characters written with the terminator; with size 0 the
// characters needed; 0 when out is too small (or no picture is given).
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, const char* picture, char* out, int size);
// The same for the time of day.
int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, const char* picture, char* out, int size);
