// Date and time pictures over the C library's local time.
#include "platform/date_time.h"

#include <cstring>
#include <ctime>
#include <string>

namespace {

// The local time now as a SYSTEMTIME.
SYSTEMTIME LocalNow()
{
    // One clock reading supplies both the seconds and the milliseconds, so the two cannot disagree
    // across a second boundary.
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t seconds = now.tv_sec;
    tm local;
    localtime_r(&seconds, &local);
    SYSTEMTIME st;
    // The C library counts years from 1900 and months from 0, so 124 and 11 become 2024 and 12.
    // Format reverses both.
    st.wYear = static_cast<WORD>(local.tm_year + 1900);
    st.wMonth = static_cast<WORD>(local.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(local.tm_wday);
    st.wDay = static_cast<WORD>(local.tm_mday);
    st.wHour = static_cast<WORD>(local.tm_hour);
    st.wMinute = static_cast<WORD>(local.tm_min);
    st.wSecond = static_cast<WORD>(local.tm_sec);
    st.wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
    return st;
}

// strftime's form of the picture: the known letter groups become
// conversions, '%' is doubled, everything else stays.
std::string Conversions(const char* picture, bool date)
{
    struct tToken
    {
        const char* letters;
        const char* conversion;
    };
    // The first match wins, so "yyyy" must stand before "yy"; otherwise a four-digit year would
    // come out as two two-digit ones. The loop below expects four entries in either table.
    static const tToken dateTokens[] = {{"yyyy", "%Y"}, {"yy", "%y"}, {"MM", "%m"}, {"dd", "%d"}};
    static const tToken timeTokens[] = {{"HH", "%H"}, {"hh", "%I"}, {"mm", "%M"}, {"ss", "%S"}};
    const tToken* tokens = date ? dateTokens : timeTokens;
    std::string out;
    for (const char* p = picture; *p;)
    {
        bool matched = false;
        for (int i = 0; i < 4 && !matched; ++i)
        {
            const size_t n = strlen(tokens[i].letters);
            if (strncmp(p, tokens[i].letters, n) == 0)
            {
                out += tokens[i].conversion;
                p += n;
                matched = true;
            }
        }
        if (matched)
            continue;
        if (*p == '%')
            out += '%';
        out += *p++;
    }
    return out;
}

int Format(const SYSTEMTIME* given, const char* picture, char* out, int size, bool date)
{
    if (!picture || size < 0 || (size > 0 && !out))
        return 0;
    const SYSTEMTIME st = given ? *given : LocalNow();
    // Fields that SYSTEMTIME does not supply stay zero.
    tm t = {};
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_wday = st.wDayOfWeek;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    const std::string conversions = Conversions(picture, date);
    char text[256];
    // strftime returns 0 when the result does not fit, so an empty picture is handled apart to
    // keep it from looking like a failure.
    const size_t length = conversions.empty() ? 0 : strftime(text, sizeof(text), conversions.c_str(), &t);
    if (length == 0 && !conversions.empty())
        return 0;
    // The terminator is counted: "MMdd" on 24 December becomes "%m%d", then "1224", and needs 5. A
    // size of 4 returns 0 and leaves the buffer untouched.
    const int needed = static_cast<int>(length) + 1;
    if (size == 0)
        return needed;
    if (needed > size)
        return 0;
    memcpy(out, text, length);
    out[length] = '\0';
    return needed;
}

}   // namespace

int GetDateFormatA(LCID, DWORD, const SYSTEMTIME* date, const char* picture, char* out, int size)
{
    return Format(date, picture, out, size, true);
}

int GetTimeFormatA(LCID, DWORD, const SYSTEMTIME* time, const char* picture, char* out, int size)
{
    return Format(time, picture, out, size, false);
}
