// The data-item file's scanner: characters with comments removed, tokens,
// strings and numbers over the in-memory copy of the file.
#include <cfloat>
#include <cmath>

#include "core/crt_calls.h"
#include "core/text_chars.h"
#include "render/data_item_file.h"

namespace {

// These character tests are plain ASCII comparisons, independent of the locale; bytes above 127
// are neither space, letter nor digit and so end up in TOKEN_OTHER.
inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

enum tTokenClass
{
    TOKEN_WORD,
    TOKEN_NUMBER,
    TOKEN_OTHER,
};

// The first character fixes the class of the whole token. A sign can start a number but not
// continue one, so "1-2" scans as "1" and "-2".
tTokenClass ClassOf(char c)
{
    if (IsLetter(c) || c == '_')
        return TOKEN_WORD;
    if (IsDigit(c) || c == '+' || c == '-' || c == '.')
        return TOKEN_NUMBER;
    return TOKEN_OTHER;
}

// Whether c goes on a token of that class.
inline bool Continues(tTokenClass cls, char c)
{
    switch (cls)
    {
    case TOKEN_WORD: return IsLetter(c) || IsDigit(c) || c == '_' || c == '.';
    case TOKEN_NUMBER: return IsDigit(c) || c == '.';
    // Adjacent punctuation joins into one token: "}}" is a single token that ScanBlockToken does
    // not take for a closing brace, so braces need white space between them.
    default: return !(IsLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '"' || IsSpace(c));
    }
}

inline int DigitValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Larger than any radix in use, so the one test against the radix in ScanInt stops at letters
    // and punctuation as well as at digits too big for the base.
    return 99;
}

// A double as a float; values beyond the float's range become infinities.
float ToFloat(double value)
{
    // Converting a double outside the float's range is undefined, hence the tests before the cast.
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(value);
}

// The C locale keeps "." as the decimal point whatever locale the process has set.
double ParseDouble(const char* text)
{
    return CrtStrtod_l(text, nullptr, CLocale());
}

}   // namespace

inline char cDataItemFile::NextChar()
{
    m_bScanEnd = 0;
    for (;;)
    {
        if (m_nReadPos >= m_nReadLength)
        {
            m_bScanEnd = 1;
            return 0;
        }
        const char c = m_pReadBuffer[m_nReadPos++];
        if (c == '\n')
        {
            ++m_nLine;
            return c;
        }
        // A slash that is the last byte is returned as it is, without looking past the buffer.
        if (c != '/' || m_nReadPos >= m_nReadLength)
            return c;
        const char next = m_pReadBuffer[m_nReadPos];
        if (next == '*')
        {
            // Ends at the first "/" after a "*", the opening star included.
            ++m_nReadPos;
            char previous = '*';
            for (;;)
            {
                if (m_nReadPos >= m_nReadLength)
                {
                    m_bScanEnd = 1;
                    return 0;
                }
                const char d = m_pReadBuffer[m_nReadPos++];
                if (d == '\n')
                    ++m_nLine;
                else if (d == '/' && previous == '*')
                    break;
                previous = d;
            }
        }
        else if (next == '/')
        {
            // To the line end, which goes with it.
            ++m_nReadPos;
            for (;;)
            {
                if (m_nReadPos >= m_nReadLength)
                {
                    m_bScanEnd = 1;
                    // The flag is set here too, so the loops that test it do not take this value
                    // for a character.
                    return static_cast<char>(255);
                }
                if (m_pReadBuffer[m_nReadPos++] == '\n')
                {
                    ++m_nLine;
                    break;
                }
            }
        }
        else
        {
            return c;
        }
    }
}

// Bypasses the comment and line handling: a line end read here is not counted in m_nLine, and
// m_bScanEnd keeps its value.
char cDataItemFile::GetChar()
{
    GUARD_BEGIN("cDataItemFile::GetChar");
    return m_nReadPos < m_nReadLength ? m_pReadBuffer[m_nReadPos++] : 0;
    GUARD_END;
}

char cDataItemFile::ScanChar()
{
    GUARD_BEGIN("cDataItemFile::ScanChar");
    return NextChar();
    GUARD_END;
}

// One byte back is enough even after a comment, because NextChar skips comments before the
// character it returns. Pass that same character: the line count is corrected from c, not from the
// buffer.
void cDataItemFile::PutBackChar(char c)
{
    GUARD_BEGIN("cDataItemFile::PutBackChar");
    // The end of the data is no character: nothing to step back over.
    if (m_bScanEnd)
    {
        m_bScanEnd = 0;
        return;
    }
    if (m_nReadPos > 0)
    {
        --m_nReadPos;
        if (c == '\n' && m_nLine > 0)
            --m_nLine;
    }
    GUARD_END;
}

// Counts raw bytes, comments included, and stops at the start of the data.
void cDataItemFile::PutBackChars(int n)
{
    GUARD_BEGIN("cDataItemFile::PutBackChars");
    m_bScanEnd = 0;
    for (; n > 0 && m_nReadPos > 0; --n)
        if (m_pReadBuffer[--m_nReadPos] == '\n' && m_nLine > 0)
            --m_nLine;
    GUARD_END;
}

void cDataItemFile::PutBackToken(const char* text)
{
    GUARD_BEGIN("cDataItemFile::PutBackToken");
    if (!text)
    {
        m_bScanEnd = 0;
        m_nReadPos = m_nTokenPos;
        m_nLine = m_nTokenLine;
        return;
    }
    PutBackChars(static_cast<int>(CrtStrlen(text)));
    GUARD_END;
}

// Skips comments along with the white space. On return m_bScanEnd tells StartToken whether any
// data is left.
void cDataItemFile::SkipWhiteSpaces()
{
    GUARD_BEGIN("cDataItemFile::SkipWhiteSpaces");
    for (;;)
    {
        const char c = NextChar();
        if (m_bScanEnd)
            return;
        if (!IsSpace(c))
        {
            PutBackChar(c);
            return;
        }
    }
    GUARD_END;
}

int cDataItemFile::StartToken()
{
    GUARD_BEGIN("cDataItemFile::StartToken");
    SkipWhiteSpaces();
    if (m_bScanEnd)
        return 0;
    // Noted after the white space, so going back to the token does not pass over it again. At the
    // end of the data the previous token's start stays in place.
    m_nTokenPos = m_nReadPos;
    m_nTokenLine = m_nLine;
    return 1;
    GUARD_END;
}

void cDataItemFile::AddTokenChar(int& n, char c, int limit, const char* error)
{
    GUARD_BEGIN("cDataItemFile::AddTokenChar");
    // The error raises, so the store below is not reached at the limit; both limits in use leave
    // room in the buffer for the closing 0.
    if (n >= limit)
        Trace(TRACE_ERROR, "%s", error);
    m_szToken[n++] = c;
    GUARD_END;
}

// Splits "(count:3)" into "(", "count", ":", "3" and ")". The result lies in m_szToken, which the
// other scan methods reuse, so a caller must be done with it before scanning on.
const char* cDataItemFile::ScanToken()
{
    GUARD_BEGIN("cDataItemFile::ScanToken");
    if (!StartToken())
        return nullptr;
    char c = NextChar();
    if (m_bScanEnd)
        return nullptr;
    const tTokenClass cls = ClassOf(c);
    int n = 0;
    m_szToken[n++] = c;
    for (;;)
    {
        c = NextChar();
        // The end of the data completes a token normally; it is the next call that returns null.
        if (m_bScanEnd)
            break;
        if (!Continues(cls, c))
        {
            PutBackChar(c);
            break;
        }
        AddTokenChar(n, c, DATA_ITEM_TOKEN_MAX, "token too long");
    }
    m_szToken[n] = 0;
    return m_szToken;
    GUARD_END;
}

const char* cDataItemFile::ScanString()
{
    GUARD_BEGIN("cDataItemFile::ScanString");
    if (!StartToken())
        return nullptr;
    char c = NextChar();
    if (m_bScanEnd)
        return nullptr;
    if (c != '"')
        Trace(TRACE_ERROR, "expected '\"' but found '%c'", c);
    int n = 0;
    for (;;)
    {
        c = NextChar();
        // Once the opening quote has been read, the end of the data is an error, while before it
        // the result is just null.
        if (m_bScanEnd)
            Trace(TRACE_ERROR, "eof found in string");
        if (c == '"')
            break;
        AddTokenChar(n, c, DATA_ITEM_STRING_MAX, "string too long");
    }
    m_szToken[n] = 0;
    return m_szToken;
    GUARD_END;
}

// Examples: "0x1F" gives 31 with base 16, and "017" gives 17, as a leading 0 alone does not mean
// octal. A sign leads to decimal: "-0x10" yields 0 and leaves "x10" unread.
int cDataItemFile::ScanInt(unsigned short* base)
{
    GUARD_BEGIN("cDataItemFile::ScanInt");
    if (base)
        *base = 10;
    m_szToken[0] = 0;
    if (!StartToken())
        return 0;
    int n = 0;
    int radix = 10;
    char c = NextChar();
    if (c == '+' || c == '-')
    {
        m_szToken[n++] = c;
    }
    else if (c == '0')
    {
        const char d = NextChar();
        if (!m_bScanEnd && (d == 'b' || d == 'o' || d == 'x'))
        {
            // The prefix is not stored, so the buffer holds nothing but digits for the conversion
            // below.
            radix = d == 'b' ? 2 : d == 'o' ? 8 : 16;
        }
        else if (!m_bScanEnd && IsDigit(d))
        {
            m_szToken[n++] = c;
            PutBackChar(d);
        }
        else
        {
            // A lone 0.
            PutBackChar(d);
            // If the 0 was the last byte, PutBackChar merely cleared the end flag and did not step
            // back over the 0.
            return 0;
        }
    }
    else if (IsDigit(c))
    {
        m_szToken[n++] = c;
    }
    else
    {
        // The character stays unread and no error is raised, so a result of 0 does not prove that
        // a number was there.
        PutBackChar(c);
        return 0;
    }
    if (base)
        *base = static_cast<unsigned short>(radix);
    for (;;)
    {
        c = NextChar();
        if (m_bScanEnd)
            break;
        if (DigitValue(c) >= radix)
        {
            PutBackChar(c);
            break;
        }
        AddTokenChar(n, c, DATA_ITEM_TOKEN_MAX, "token too long");
    }
    m_szToken[n] = 0;
    if (radix == 10)
    {
        // Saturated, as the 32-bit runtime's atoi does.
        const long value = CrtStrtol(m_szToken, nullptr, 10);
        // Needed where long has 64 bits: 3000000000 becomes 2147483647.
        return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int>(value);
    }
    // Unsigned arithmetic keeps the low 32 bits without undefined overflow, so 0xFFFFFFFF comes
    // out as -1.
    uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(DigitValue(m_szToken[i]));
    return static_cast<int32_t>(value);
    GUARD_END;
}

// "-1.5e3" is read as the mantissa -1.5 and the exponent 3, giving -1500. A second "." ends the
// number: "1.2.3" gives 1.2 and leaves ".3".
float cDataItemFile::ScanFloat()
{
    GUARD_BEGIN("cDataItemFile::ScanFloat");
    m_szToken[0] = 0;
    if (!StartToken())
        return 0;
    // ScanInt notes its own token start when it reads the exponent; these copies are put back
    // afterwards so that PutBackToken(null) returns to the start of the whole number.
    const int tokenPos = m_nTokenPos;
    const int tokenLine = m_nTokenLine;
    int n = 0;
    char c = NextChar();
    if (c == '+' || c == '-')
    {
        m_szToken[n++] = c;
        c = NextChar();
    }
    int dot = 0;
    while (!m_bScanEnd)
    {
        if (IsDigit(c) || (c == '.' && !dot))
        {
            dot |= c == '.';
            AddTokenChar(n, c, DATA_ITEM_TOKEN_MAX, "token too long");
            c = NextChar();
            continue;
        }
        if (c == 'e' || c == 'E')
        {
            m_szToken[n] = 0;
            // Must be converted before ScanInt runs, which reuses m_szToken for the exponent's
            // digits.
            const double mantissa = ParseDouble(m_szToken);
            const int exponent = ScanInt(nullptr);
            m_nTokenPos = tokenPos;
            m_nTokenLine = tokenLine;
            return ToFloat(mantissa * std::pow(10.0, exponent));
        }
        PutBackChar(c);
        break;
    }
    m_szToken[n] = 0;
    return ToFloat(ParseDouble(m_szToken));
    GUARD_END;
}

const char* cDataItemFile::ScanBlockToken()
{
    GUARD_BEGIN("cDataItemFile::ScanBlockToken");
    const char* token = ScanToken();
    if (!token)
        Trace(TRACE_ERROR, "premature EOF while expecting '}'");
    // Null can mean just the closing brace here, as the end of the data has already raised.
    return token[0] == '}' && token[1] == 0 ? nullptr : token;
    GUARD_END;
}

// Compares the whole token and consumes it. The expected text must not lie in the token buffer, or
// the scan would overwrite it and compare the token with itself.
void cDataItemFile::CheckToken(const char* expected)
{
    GUARD_BEGIN("cDataItemFile::CheckToken");
    const char* found = ScanToken();
    if (!found || CrtStrcmp(found, expected) != 0)
        Trace(TRACE_ERROR, "expected '%s' but found '%s'", expected, found ? found : "");
    GUARD_END;
}
