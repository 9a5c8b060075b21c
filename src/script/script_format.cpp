/*
 * Turns a script's printf-style format and its 32-bit words into bounded, terminated text.
 * ScrFormatWords walks the format once from left to right: plain runs go to cFormatOut::Text, and
 * each known conversion is rebuilt as a short spec with its numbers written out, then run through
 * the C library by cFormatOut::Format. The index of the next word only moves forward and is
 * checked against count before a word is read. String words first pass through WordText.
 */
#include "script/script_format.h"

#include <cstdarg>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "script/script_space.h"

namespace {

const int kMostWidth = 1024;

// Bounded output: what does not fit is dropped, the text stays terminated.
class cFormatOut
{
public:
    cFormatOut(char* out, int size) : m_pOut(out), m_nSize(size > 0 ? size : 0), m_nLen(0)
    {
        if (m_nSize)
            m_pOut[0] = 0;
    }
    void Text(const char* text, size_t length)
    {
        const size_t room = Room();
        const size_t n = length < room ? length : room;
        if (n)
        {
            CrtMemcpy(m_pOut + m_nLen, text, n);
            m_nLen += int(n);
            m_pOut[m_nLen] = 0;
        }
    }
    // One conversion through the C library with a spec this file built.
    void Format(const char* spec, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!Room())
            return;
        va_list args;
        va_start(args, spec);
        // Room() leaves out the terminator, so one is added for vsnprintf, which returns the
        // length it wanted and not what it wrote. With room for 3 and a result of 10, the length
        // grows by 3.
        const int n = CrtVsnprintf(m_pOut + m_nLen, Room() + 1, spec, args);
        va_end(args);
        if (n > 0)
            m_nLen += n < int(Room()) ? n : int(Room());
    }
    int Length() const { return m_nLen; }

private:
    size_t Room() const { return m_nSize ? size_t(m_nSize - 1 - m_nLen) : 0; }
    char* m_pOut;
    int m_nSize;
    int m_nLen;
};

// The text at a script word, or null when it is not a readable string.
const char* WordText(uint32_t address)
{
    if (!ScriptSpace::Readable(address, 1))
        return nullptr;
    // The search for the terminator stops at the top of the arena, so unterminated text is refused
    // before %s could run past it.
    const uint32_t span = SCRIPT_ARENA_TOP - address;
    const char* text = static_cast<const char*>(ScriptSpace::Get().ReadPtr(address, span));
    return CrtMemchr(text, 0, span) ? text : nullptr;
}

// Takes 64 bits so that a times-ten step, or the negation of the lowest int32_t, cannot overflow
// before the cut.
int Clamp(int64_t value)
{
    return value > kMostWidth ? kMostWidth : int(value);
}

// A decimal number at p (p moves past it), cut to kMostWidth; none when
// there are no digits.
int Digits(const char*& p, int none)
{
    int value = none;
    while (*p >= '0' && *p <= '9')
    {
        // Further digits are still consumed after the cut: 99999 goes 9, 99, 999, 1024, 1024.
        value = Clamp(int64_t(value < 0 ? 0 : value) * 10 + (*p - '0'));
        ++p;
    }
    return value;
}

}   // namespace

int ScrFormatWords(char* out, int size, const char* format, const uint32_t* words, int count)
{
    GUARD_BEGIN("ScrFormatWords");
    cFormatOut text(out, size);
    if (!format)
        return 0;
    int next = 0;   // the next word to consume
    const char* p = format;
    while (*p)
    {
        if (*p != '%')
        {
            const char* run = p;
            while (*p && *p != '%')
                ++p;
            text.Text(run, size_t(p - run));
            continue;
        }
        const char* start = p++;
        if (*p == '%')
        {
            text.Text("%", 1);
            ++p;
            continue;
        }
        // The spec rebuilt with numbers in place of '*': "%" flags width .precision conversion.
        char flags[8];
        int nFlags = 0;
        while (*p && CrtStrchr("-+ #0", *p))
        {
            // One place stays reserved for the '-' that a negative '*' width adds below, so at
            // most six flags are kept and the rest skipped.
            if (nFlags < int(sizeof(flags)) - 2)
                flags[nFlags++] = *p;
            ++p;
        }
        int width = -1, precision = -1;
        bool ended = false;
        if (*p == '*')
        {
            ++p;
            if (next >= count)
                ended = true;
            else
            {
                int64_t w = static_cast<int32_t>(words[next++]);
                if (w < 0)
                {
                    flags[nFlags++] = '-';
                    w = -w;
                }
                width = Clamp(w);
            }
        }
        else
        {
            width = Digits(p, -1);
        }
        if (!ended && *p == '.')
        {
            ++p;
            if (*p == '*')
            {
                ++p;
                if (next >= count)
                    ended = true;
                else
                {
                    const int32_t q = static_cast<int32_t>(words[next++]);
                    precision = q < 0 ? -1 : Clamp(q);
                }
            }
            else
            {
                precision = Digits(p, 0);
            }
        }
        if (ended)
            break;
        // The modifiers are dropped because the arguments passed below are plain int, unsigned or
        // double; a kept l would make the library read a long.
        while (*p == 'h' || *p == 'l')
            ++p;
        const char conversion = *p;
        // The zero test is needed because strchr also finds a string's terminator, so a format
        // ending in a bare % would count as known.
        const char* kinds = conversion ? CrtStrchr("diuxXcsfeEgG", conversion) : nullptr;
        if (!kinds)
        {
            // %n, an unknown conversion or a cut spec: the text as written.
            if (conversion)
                ++p;
            text.Text(start, size_t(p - start));
            continue;
        }
        ++p;
        const int need = CrtStrchr("feEgG", conversion) ? 2 : 1;
        if (count - next < need)
            break;
        char spec[48];
        int n = 0;
        spec[n++] = '%';
        for (int i = 0; i < nFlags; ++i)
            spec[n++] = flags[i];
        // snprintf's result moves n past the digits: flag '-', width 5, precision 2 and f build
        // %-5.2f. Cut numbers have four digits at most, so 48 bytes hold the longest spec.
        n += width >= 0 ? snprintf(spec + n, sizeof(spec) - size_t(n), "%d", width) : 0;
        n += precision >= 0 ? snprintf(spec + n, sizeof(spec) - size_t(n), ".%d", precision) : 0;
        spec[n++] = conversion;
        spec[n] = 0;
        const uint32_t word = words[next];
        next += need;
        switch (conversion)
        {
        case 'd':
        case 'i': text.Format(spec, static_cast<int>(static_cast<int32_t>(word))); break;
        case 'u':
        case 'x':
        case 'X': text.Format(spec, static_cast<unsigned>(word)); break;
        case 'c': text.Format(spec, static_cast<int>(static_cast<unsigned char>(word))); break;
        case 's':
        {
            const char* s = word ? WordText(word) : "(null)";
            text.Format(spec, s ? s : "(invalid)");
            break;
        }
        default:
        {
            // next has already moved past both halves, so next - 1 is the high one: words 0 and
            // 0x3FF00000 give 1.0.
            const uint64_t bits = uint64_t(word) | uint64_t(words[next - 1]) << 32;
            double value;
            memcpy(&value, &bits, sizeof(value));
            text.Format(spec, value);
            break;
        }
        }
    }
    return text.Length();
    GUARD_END;
}
