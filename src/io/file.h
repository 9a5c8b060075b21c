#pragma once
// cFile: the engine's one read-only file interface. Every data file a
// subsystem reads is a cFile whatever lies under it (disk, memory, an
// archive entry); a variant supplies only the five low-level operations and
// the base class does the rest: 64-bit position and size, a put-back stack,
// an optional read-ahead cache, clamped seeks and a small text scanner.
#include <cstdint>

class cFileCache;
class cFileManager;

// Put-back stack: grows downward; the unread characters are those at
// m_nIndex .. m_nLimit - 1, the most recently pushed at m_nIndex.
enum
{
    PUTBACK_SIZE = 1024
};
struct tPutBack
{
    char m_aChars[PUTBACK_SIZE];
    int m_nIndex;
    int m_nLimit;
};

// File kinds (m_nType), one bit each.
enum
{
    FILE_TYPE_BASE = 1,
    FILE_TYPE_MEM = 2,
    FILE_TYPE_DISK = 4,
    FILE_TYPE_ZIP = 8,
    FILE_TYPE_ARC = 16,
    FILE_TYPE_CD = 32,
    FILE_TYPE_MULTI = 64,
};

// Open mode bits: ordinary opens pass FILE_MODE_DEFAULT; FILE_MODE_STREAM is
// the streaming bit (set by StrmStart, cleared by StrmStop).
enum
{
    FILE_MODE_DEFAULT = 0x101,
    FILE_MODE_STREAM = 0x200,
    FILE_MODE_ASYNC = 0x301,
};

// The read-ahead size every cached file uses.
enum
{
    FILE_CACHE_SIZE = 0x80000
};

// Longest text the scanner's ReadString, ReadInt and ReadFloat store, and
// the buffer ReadString needs.
enum
{
    FILE_WORD_MAX = 1023,
    FILE_WORD_BUFFER = 1024,
};

class cFile
{
public:
    cFile();
    virtual ~cFile();
    // Files own their put-back stack and cache: they are never copied.
    cFile(const cFile&) = delete;
    cFile& operator=(const cFile&) = delete;

    // ---- the variant's operations ---------------------------------------
    // Delivers up to count bytes at the physical position and advances
    // m_nPos; the count delivered, -1 on a device error.
    virtual int64_t LowRead(void* dest, int64_t count);
    // Moves the physical position by delta; the new logical position
    // (-1 when the device refused the move).
    virtual int64_t LowSeek(int64_t delta);
    // Back to the state after construction.
    virtual void Reset();
    // Opens from a name or a memory block, as the variant defines; 1 on success.
    virtual int Open(const void* source, int64_t size);
    // Closes; the object can be opened again.
    virtual void Close();

    // ---- reading ---------------------------------------------------------
    // Reads up to count bytes (clamped to what is left): the count
    // delivered, 0 when closed or at the end, -1 when the device failed.
    int64_t Read(void* dest, int64_t count);
    // One byte; 0 when none could be read.
    char Getch();
    // Pushes c back; c as a signed int, 0 when the stack is full (logged).
    int Ungetch(const char& c);
    // origin 0 from the start, 1 from the position, 2 from the end; moves
    // beyond either end are clamped (and logged). The new position; 0 when closed.
    int64_t Seek(int64_t offset, int origin);
    // Logical position: physical position less unread put-back and cached bytes.
    int64_t GetPos() const;
    int64_t GetSize() const { return m_nSize; }
    int Eof() const { return GetPos() >= m_nSize ? 1 : 0; }

    // ---- text scanner ----------------------------------------------------
    // A NUL byte ends the text (it is consumed); blanks are isspace.
    void SkipBlanks();
    // One word after blanks into buffer (FILE_WORD_BUFFER bytes); the blank
    // that ends it is consumed. 1 when a character was stored.
    int ReadString(char* buffer);
    // One line of at most max - 1 characters (the line feed is consumed);
    // the string is cut at its first CR or LF. Its length.
    int64_t ReadStr(char* buffer, int64_t max);
    // A decimal number after blanks. On text that is not a number the input
    // is put back as it was and 0 is returned with value untouched;
    // otherwise value is written and the result is 1 for non-zero, 0 for zero.
    int ReadInt(int* value);
    int ReadFloat(float* value);

    // ---- accessors -------------------------------------------------------
    int GetType() const { return m_nType; }
    const char* GetName() const { return m_szName; }
    uint16_t GetOpenMode() const { return m_wOpenMode; }
    void SetOpenMode(uint16_t mode) { m_wOpenMode = mode; }
    void SetReadAhead(int on) { m_bReadAhead = on; }
    int IsOpened() const { return m_bOpened; }
    void SetType(int type) { m_nType = type; }
    void SetPos(int64_t pos) { m_nPos = pos; }
    void SetSize(int64_t size) { m_nSize = size; }
    // name must come from the tracked allocator; the file releases it.
    void SetName(char* name) { m_szName = name; }
    cFileCache* GetCache() const { return m_pCache; }

    // The variants' way into the cache: through it when read-ahead is on,
    // else straight to LowRead.
    int64_t CachedRead(void* dest, int64_t count);

    // Streaming on: the streaming bit is set, the cache emptied and skipped.
    void StrmStart();
    // Streaming off: the bit cleared, the cache emptied and used again.
    void StrmStop();

    // ---- backslash path helpers ------------------------------------------
    // Text after the last backslash (null when that is empty), or the whole
    // path; null for null.
    static const char* GetBaseName(const char* path);
    static char* GetBaseName(char* path) { return const_cast<char*>(GetBaseName(static_cast<const char*>(path))); }
    // Length of the folder part with its last backslash; 0 for null, no
    // backslash, or a path ending in one.
    static int GetDirName(const char* path);
    // Text after the last '.', null when there is none or nothing follows.
    static const char* GetExtension(const char* path);
    static char* GetExtension(char* path) { return const_cast<char*>(GetExtension(static_cast<const char*>(path))); }
    // The drive letter of "X:...", else 0.
    static char GetDrive(const char* path);

    static void SetFileManager(cFileManager* manager) { m_pFileManager = manager; }
    static cFileManager* GetFileManager() { return m_pFileManager; }

    static cFileManager* m_pFileManager;   // set by the file manager

protected:
    int PutBackCount() const { return m_pPutBack->m_nLimit - m_pPutBack->m_nIndex; }
    void ClearPutBack() { m_pPutBack->m_nIndex = m_pPutBack->m_nLimit; }
    // Empties the cache, when there is one.
    void EmptyCache();
    // Reads up to count bytes from a runtime file handle at the physical
    // position and advances it: the count read, or -1 (logged) when the
    // handle fails or ends before the file's size.
    int64_t ReadHandle(int handle, void* dest, int64_t count);

    tPutBack* m_pPutBack;
    int m_bReadAhead;
    cFileCache* m_pCache;
    int m_nType;
    int64_t m_nPos;
    int64_t m_nSize;
    char* m_szName;
    uint16_t m_wOpenMode;
    int m_bOpened;

private:
    // One byte for the scanner: 1, or 0 at the end of the text (end of the
    // file or a NUL, which is consumed).
    int ScanChar(char& c);
    // The number scanner shared by ReadInt and ReadFloat: the stored text's
    // length, or 0 when there is no number (the input is put back).
    int ScanNumber(char* text, bool allowDot);
};
