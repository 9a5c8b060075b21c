/*
 * Provides the reading, seeking and text scanning shared by the file classes, which supply the
 * device through LowRead and LowSeek. Data passes through up to three layers: put-back characters
 * first, then the read-ahead cache, then the device. m_nPos is the device position, which runs
 * ahead of what the caller has consumed, so code that needs the caller's position must use GetPos.
 * The scanners read one character at a time and return what they do not want with Ungetch.
 */
#include "io/file.h"

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/text_chars.h"
#include "core/memory.h"
#include "io/file_cache.h"
#include "platform/crt_io.h"

cFileManager* cFile::m_pFileManager = nullptr;

namespace {

}   // namespace

cFile::cFile()
    : m_pPutBack(nullptr), m_bReadAhead(0), m_pCache(nullptr), m_nType(FILE_TYPE_BASE), m_nPos(0), m_nSize(0),
      m_szName(nullptr), m_wOpenMode(FILE_MODE_DEFAULT), m_bOpened(0)
{
    GUARD_BEGIN("cFile::cFile");
    m_pPutBack = snew<tPutBack>();
    // The put-back buffer fills from its top downwards, so an index equal to the limit means it is
    // empty.
    m_pPutBack->m_nIndex = PUTBACK_SIZE;
    m_pPutBack->m_nLimit = PUTBACK_SIZE;
    GUARD_END;
}

cFile::~cFile()
{
    sdelete(m_pPutBack);
}

int64_t cFile::LowRead(void*, int64_t)
{
    return 0;
}

int64_t cFile::LowSeek(int64_t)
{
    return 0;
}

void cFile::Reset()
{
}

int cFile::Open(const void*, int64_t)
{
    return 0;
}

void cFile::Close()
{
}

void cFile::EmptyCache()
{
    if (m_pCache)
        m_pCache->Empty();
}

// Advances m_nPos by what arrived, which can be less than count. The LowRead methods check the
// size before calling, so a read of 0 bytes means the data ended before the recorded size and
// counts as a failure.
int64_t cFile::ReadHandle(int handle, void* dest, int64_t count)
{
    GUARD_BEGIN("cFile::ReadHandle");
    // One call reads at most what the handle call can report.
    if (count > 0x7FFFF000)
        count = 0x7FFFF000;
    int got = _read(handle, dest, static_cast<unsigned int>(count));
    if (got < 0)
    {
        cDebugSystem::SendToLog(CH_PAK, "_read() failed %d\n", got);
        return -1;
    }
    if (got == 0)
    {
        cDebugSystem::SendToLog(CH_PAK, "_read() found the end of the file at %lld of %lld bytes\n",
                                static_cast<long long>(m_nPos), static_cast<long long>(m_nSize));
        return -1;
    }
    m_nPos += got;
    return got;
    GUARD_END;
}

int64_t cFile::GetPos() const
{
    // With the device at 4096, 4000 bytes unread in the cache and 2 characters put back, the
    // caller is at 94.
    int64_t pos = m_nPos - PutBackCount();
    if (m_bReadAhead && m_pCache)
        pos -= m_pCache->Unread();
    return pos;
}

int64_t cFile::CachedRead(void* dest, int64_t count)
{
    if (m_bReadAhead && m_pCache)
        return m_pCache->Read(dest, count);
    return LowRead(dest, count);
}

int64_t cFile::Read(void* dest, int64_t count)
{
    GUARD_BEGIN("cFile::Read");
    if (!dest || count <= 0 || !m_bOpened)
        return 0;
    // Measured from the caller's position, so bytes waiting in the cache or put back still count
    // as left.
    int64_t left = m_nSize - GetPos();
    if (count > left)
        count = left;
    if (count <= 0)
        return 0;
    char* out = static_cast<char*>(dest);
    int64_t done = 0;
    while (PutBackCount() > 0)
    {
        out[done++] = m_pPutBack->m_aChars[m_pPutBack->m_nIndex++];
        if (done == count || GetPos() >= m_nSize)
            return done;
    }
    // Asked just once, so without a cache the result can be shorter than count even before the end
    // of the file.
    int64_t result = CachedRead(out + done, count - done);
    // A device failure is reported as such, not folded into a short count.
    return result < 0 ? -1 : done + result;
    GUARD_END;
}

// Returns 0 at the end, on failure and for a real zero byte alike; use Read where these must be
// told apart.
char cFile::Getch()
{
    char c = 0;
    if (Read(&c, 1) != 1)
        return 0;
    return c;
}

// Works as a stack: putting back 'a' and then 'b' reads 'b' first. The character is not compared
// with the file's data, and each one moves GetPos back by one.
int cFile::Ungetch(const char& c)
{
    GUARD_BEGIN("cFile::Ungetch");
    if (m_pPutBack->m_nIndex < 1)
    {
        cDebugSystem::SendToLog(CH_PAK, "Warning, increase PUTBACK_SIZE !\n");
        return 0;
    }
    m_pPutBack->m_aChars[--m_pPutBack->m_nIndex] = c;
    return static_cast<signed char>(c);
    GUARD_END;
}

int64_t cFile::Seek(int64_t offset, int origin)
{
    GUARD_BEGIN("cFile::Seek");
    if (!m_bOpened)
        return 0;
    int64_t pos = GetPos();
    int64_t d;
    // The target is turned into a distance from the caller's position. With size 100 and position
    // 40, an offset of -10 from the end gives 100 - 10 - 40 = 50, which lands on 90. An unknown
    // origin moves nothing.
    switch (origin)
    {
    case 0: d = offset - pos; break;
    case 1: d = offset; break;
    case 2: d = m_nSize + offset - pos; break;
    default: d = 0; break;
    }
    // The target is kept between 0 and the size: from position 40 of 100, a move of 80 becomes 60
    // and a move of -50 becomes -40.
    if (d > m_nSize - pos)
    {
        cDebugSystem::SendToLog(CH_PAK, "Seek(%d) overflow, adjusted to %d!\n", static_cast<int>(d),
                                static_cast<int>(m_nSize - pos));
        d = m_nSize - pos;
    }
    else if (d < 0 && -d > pos)
    {
        cDebugSystem::SendToLog(CH_PAK, "Seek(%d) underflow, adjusted to %d\n", static_cast<int>(d),
                                static_cast<int>(-pos));
        d = -pos;
    }
    // Forward moves first use up put-back characters.
    while (d > 0 && PutBackCount() > 0)
    {
        ++m_pPutBack->m_nIndex;
        --d;
    }
    // Put-back characters stand in front of the data: a backward move drops
    // them and goes back over them too, else they would be read out of place.
    if (d < 0 && PutBackCount() > 0)
    {
        // Without a cache, a device at 50 and 2 characters put back mean position 48. Going back 5
        // becomes -7, and the device ends at 43. The count must be taken before ClearPutBack.
        d -= PutBackCount();
        ClearPutBack();
    }
    if (m_bReadAhead && m_pCache)
    {
        if (d == 0)
            return GetPos();
        if (d > 0)
        {
            // Skip gives the distance it covered inside the buffer. With 30 unread bytes and a
            // move of 50, 20 are left, which is right for the device because it already stands
            // behind those 30.
            d -= m_pCache->Skip(d);
            // Moving the device beyond the buffer leaves it stale.
            if (d != 0)
                m_pCache->Empty();
        }
        else if (-d <= m_pCache->Consumed())
            d -= m_pCache->Skip(d);
        else
        {
            // The physical position is ahead of the logical one by the
            // unread bytes; the buffer is dropped and the device moved.
            d -= m_pCache->Unread();
            // Emptied only after Unread was taken: with 1000 unread bytes, a move of -5000 has to
            // become -6000 for the device.
            m_pCache->Empty();
        }
    }
    if (d != 0)
        return LowSeek(d);
    return GetPos();
    GUARD_END;
}

// A zero byte stops the scanners just as the end of the file does, but it has been consumed.
int cFile::ScanChar(char& c)
{
    if (Read(&c, 1) != 1)
        return 0;
    return c != 0;
}

void cFile::SkipBlanks()
{
    GUARD_BEGIN("cFile::SkipBlanks");
    char c;
    while (ScanChar(c))
    {
        if (!IsSpaceChar(c))
        {
            Ungetch(c);
            return;
        }
    }
    GUARD_END;
}

// The buffer must hold FILE_WORD_MAX characters and the closing zero. The blank that ends the word
// is consumed, and at the end of the input the buffer is left as an empty string.
int cFile::ReadString(char* buffer)
{
    GUARD_BEGIN("cFile::ReadString");
    if (!buffer)
        return 0;
    SkipBlanks();
    int n = 0;
    char c;
    while (ScanChar(c) && !IsSpaceChar(c))
    {
        if (n == FILE_WORD_MAX)
            break;   // the character read is dropped
        buffer[n++] = c;
    }
    buffer[n] = 0;
    return n > 0 ? 1 : 0;
    GUARD_END;
}

// Consumes the newline without storing it. An empty line and the end of the file both give 0. With
// max 5, "abcdefg" stores "abcd", loses 'e', and the next call starts at 'f'.
int64_t cFile::ReadStr(char* buffer, int64_t max)
{
    GUARD_BEGIN("cFile::ReadStr");
    if (!buffer || max <= 0)
        return 0;
    int64_t n = 0;
    char c;
    while (ScanChar(c) && c != '\n')
    {
        if (n >= max - 1)
            break;   // the character read is dropped
        buffer[n++] = c;
    }
    buffer[n] = 0;
    // Cuts at the first carriage return, so "ab\r" from a Windows line becomes "ab".
    buffer[CrtStrcspn(buffer, "\r\n")] = 0;
    return static_cast<int64_t>(CrtStrlen(buffer));
    GUARD_END;
}

// Collects an optional sign and digits into text and returns the length, or 0 when there is no
// number. The first character must be a digit or a sign, so ".5" is refused. Blanks skipped at the
// front are not put back.
int cFile::ScanNumber(char* text, bool allowDot)
{
    GUARD_BEGIN("cFile::ScanNumber");
    SkipBlanks();
    char c;
    if (!ScanChar(c))
        return 0;
    if (!IsDigitChar(c) && c != '+' && c != '-')
    {
        Ungetch(c);
        return 0;
    }
    int n = 0;
    text[n++] = c;
    while (ScanChar(c))
    {
        if (n == FILE_WORD_MAX)
            break;   // the character read is dropped
        if (IsDigitChar(c) || (allowDot && c == '.'))
        {
            text[n++] = c;
            continue;
        }
        if (IsSpaceChar(c))
        {
            Ungetch(c);
            break;
        }
        // Not a number: the input goes back exactly as it was.
        Ungetch(c);
        // Put back last to first, because Ungetch is a stack: for "12x" the order is 'x', '2',
        // '1', and the next read sees "12x" again.
        while (n > 0)
            Ungetch(text[--n]);
        return 0;
    }
    text[n] = 0;
    return n;
    GUARD_END;
}

// Gives 0 both when no number is found and when the number is 0. Only in the second case is the
// text consumed and value written. A null value skips over the number.
int cFile::ReadInt(int* value)
{
    GUARD_BEGIN("cFile::ReadInt");
    char text[FILE_WORD_BUFFER];
    if (!ScanNumber(text, false))
        return 0;
    // Out-of-range numbers saturate, as the Windows runtime's atoi does.
    long long number = strtoll(text, nullptr, 10);
    // "3000000000" becomes 2147483647.
    if (number > INT_MAX)
        number = INT_MAX;
    else if (number < INT_MIN)
        number = INT_MIN;
    if (value)
        *value = static_cast<int>(number);
    return number != 0 ? 1 : 0;
    GUARD_END;
}

int cFile::ReadFloat(float* value)
{
    GUARD_BEGIN("cFile::ReadFloat");
    char text[FILE_WORD_BUFFER];
    if (!ScanNumber(text, true))
        return 0;
    // The locale is passed explicitly, so a process locale with a decimal comma does not change
    // how the dot is read.
    float number = static_cast<float>(CrtStrtod_l(text, nullptr, CLocale()));
    if (value)
        *value = number;
    return number != 0.0f ? 1 : 0;
    GUARD_END;
}

// Only a backslash separates. A path without one is returned whole, and one that ends in a
// backslash has no base name and gives null.
const char* cFile::GetBaseName(const char* path)
{
    if (!path)
        return nullptr;
    const char* slash = CrtStrrchr(path, '\\');
    if (!slash)
        return path;
    return slash[1] ? slash + 1 : nullptr;
}

// Returns a length, not a string: "maps\a.txt" gives 5, the backslash included. A path ending in a
// backslash gives 0.
int cFile::GetDirName(const char* path)
{
    if (!path)
        return 0;
    const char* slash = CrtStrrchr(path, '\\');
    if (!slash || !slash[1])
        return 0;
    return static_cast<int>(slash - path + 1);
}

const char* cFile::GetExtension(const char* path)
{
    if (!path)
        return nullptr;
    const char* dot = CrtStrrchr(path, '.');
    return dot && dot[1] ? dot + 1 : nullptr;
}

char cFile::GetDrive(const char* path)
{
    return path && path[0] && path[1] == ':' ? path[0] : 0;
}

void cFile::StrmStart()
{
    GUARD_BEGIN("cFile::StrmStart");
    if (m_wOpenMode & FILE_MODE_STREAM)
        return;
    m_wOpenMode |= FILE_MODE_STREAM;
    // Bytes still buffered have not been handed out: the device goes back
    // over them so the position the caller sees stays where it was.
    int64_t unread = m_bReadAhead && m_pCache ? m_pCache->Unread() : 0;
    EmptyCache();
    m_bReadAhead = 0;
    if (unread > 0)
        LowSeek(-unread);
    GUARD_END;
}

void cFile::StrmStop()
{
    if (!(m_wOpenMode & FILE_MODE_STREAM))
        return;
    m_wOpenMode &= static_cast<uint16_t>(~FILE_MODE_STREAM);
    // Streaming reads bypass the cache, so the device already stands at the right place and the
    // next cached read can fill from there.
    EmptyCache();
    m_bReadAhead = m_pCache ? 1 : 0;
}
