#pragma once
// cMemBuffer: a growable array of bytes that values are appended to (the
// network game state builds its outgoing segments in one). The capacity is
// always a multiple of the growth step.
class cMemBuffer
{
public:
    // A growth step of 0 or less becomes 2048. Nothing is allocated yet.
    explicit cMemBuffer(int growthStep = 2048);
    // Gives the buffer back when there is one.
    ~cMemBuffer();

    // One buffer, one owner: a buffer is neither copied nor assigned.
    cMemBuffer(const cMemBuffer&) = delete;
    cMemBuffer& operator=(const cMemBuffer&) = delete;

    // Appends count bytes; the offset where they begin, or -1 (a negative
    // count, or nothing ever added and count 0).
    int Add(const void* source, int count);
    // Inserts count bytes at offset (0 to the size; the later bytes move up):
    // 1, or 0 for an offset outside the bytes in use or a negative count.
    int Insert(int offset, const void* source, int count);
    // Overwrites bytes in use: 1, or 0 when the range leaves them.
    int Set(int offset, const void* source, int count);
    // Removes bytes in use (the later bytes move down; the capacity stays):
    // 1, or 0 when the range leaves them.
    int Remove(int offset, int count);
    // Size 0; a non-zero release also gives the buffer back (a buffer that
    // was never allocated then logs the null-block warning).
    void Empty(int release);

    int GetSize() const { return m_nSize; }
    int GetCapacity() const { return m_nCapacity; }
    unsigned char* GetBuf() const { return m_pBuf; }

    // Typed appends, little-endian; the offset is not reported.
    void WriteByte(unsigned char value);
    void WriteInt8(signed char value);
    void WriteWord(unsigned short value);
    void WriteInt16(short value);
    void WriteDWord(unsigned int value);
    void WriteInt32(int value);
    void WriteFloat(float value);

private:
    // Room for count more bytes, counted as used: 1, or 0 when there is
    // still no buffer or the size would pass the int range.
    int ResizeBuffer(int count);

    unsigned char* m_pBuf;   // null while nothing was ever added
    int m_nSize;             // bytes in use
    int m_nGrow;             // growth step, bytes
    int m_nCapacity;         // bytes allocated
};
