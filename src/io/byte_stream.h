#pragma once
// cByteStream: a growable buffer addressed by a bit cursor, the format of
// every saved state and network message.
//
// Bit order: bit i of the stream is bit (i mod 8), counted from the least
// significant bit, of byte (i div 8). A value of n bits written at the cursor
// puts its bit k at stream bit cursor + k, so a 32-bit value written at a
// byte boundary lands as its four little-endian bytes. Nothing (length, tag,
// alignment) is ever written implicitly.
//
// Refused reads and writes (read limit, maximum size, failed growth, bad
// arguments) set the error flag and leave the cursor and the data as they
// were; reads then return their defaults. Nothing is logged. The flag stays
// set until SetBuf or Close.
#include <cstdint>

#include "io/stream.h"
#include "math/vector.h"

class cByteStream : public cStream
{
public:
    // A growth step of 0 or less becomes 1024; an initial size above 0 is
    // allocated at once. Without arguments: step 8192, nothing allocated.
    explicit cByteStream(int growthStep = 8192, int initialSize = 0);
    // Calls Close.
    ~cByteStream() override;

    // One buffer, one owner: a stream is neither copied nor assigned.
    cByteStream(const cByteStream&) = delete;
    cByteStream& operator=(const cByteStream&) = delete;

protected:
    // count bytes at the bit cursor; 1, or 0 when refused.
    int InternalRead(unsigned count, void* dest) override;
    int InternalWrite(unsigned count, const void* source) override;

public:
    // Gives an owned buffer back and clears cursor, capacity, limits, size and
    // the error flag. The growth step stays, so the stream can be written again.
    void Close() override;
    // Writes are refused once the size has reached bytes * 8 bits (0 or less: no maximum).
    void SetMaxSize(int bytes) override;
    unsigned GetPos() override { return static_cast<unsigned>((static_cast<uint64_t>(m_nPos) + 7) >> 3); }
    // Cursor = bytes * 8; a position beyond the buffer is refused (0, error flag).
    int Seek(unsigned bytes) override;
    unsigned GetSize() override { return static_cast<unsigned>((static_cast<uint64_t>(m_nSize) + 7) >> 3); }
    unsigned GetBitSize() override { return m_nSize; }
    // 1 when fewer than 8 written bits remain after the cursor (also when the
    // cursor is past the size).
    int Eos() override { return static_cast<uint64_t>(m_nPos) + 8 > m_nSize; }
    void Rewind() override { Seek(0); }
    // Cursor and size 0; the buffer stays.
    void Empty() override
    {
        m_nPos = 0;
        m_nSize = 0;
    }
    unsigned char* GetBuf() override { return m_pBuf; }
    // Gives an owned buffer back, then reads size bytes of the caller's buffer
    // (not owned): cursor 0, size and read limit size * 8 bits, error cleared,
    // writes allowed up to writable bytes (size when negative); writing past
    // them moves the data into a buffer of the stream's own.
    void SetBuf(unsigned char* buffer, int size, int writable) override;

    // Parks a pointer for the owner; the stream never uses it.
    void SetStringBuffer(char* buffer) { m_pStringBuffer = buffer; }
    char* GetStringBuffer() const { return m_pStringBuffer; }
    // The byte at GetPos().
    unsigned char* GetBytePtr() { return m_pBuf + GetPos(); }
    // Whole bytes between GetPos() and the read limit.
    unsigned GetReadByteSize()
    {
        const unsigned limit = m_nReadLimit >> 3, pos = GetPos();
        return limit > pos ? limit - pos : 0;
    }
    // 1 when the cursor lies beyond the buffer's capacity.
    int IsFull() { return static_cast<uint64_t>(m_nPos) > static_cast<uint64_t>(m_nCapacity) * 8; }
    // 1 while no read or write was refused.
    int IsValid() { return !m_bError; }
    // The bit cursor itself, unchecked (reads and writes check it).
    unsigned GetCurPos() { return m_nPos; }
    void SetCurPos(unsigned bits) { m_nPos = bits; }

    // Writes the n low bits of source (read as little-endian bytes) at the
    // cursor. Bits below the cursor in its first byte keep their value; the
    // rest of the last byte touched is cleared. 1, or 0 when refused.
    int WriteBits(int n, const void* source);
    // Reads n bits into (n + 7) div 8 bytes of dest; the last byte is filled
    // whole with the bits that follow (bytes past the written size count as 0).
    int ReadBits(int n, void* dest);
    // One bit of the buffer by absolute index, no cursor; an index outside
    // the buffer is refused (0, error flag). SetBit gives 1 when done.
    int SetBit(int index, int value);
    int TestBit(int index);
    // One bit at the cursor: 1 for any non-zero value. Inside the written data
    // only that bit changes; past it the rest of the byte is cleared. Returns
    // the value, 0 when refused.
    int WriteFlag(int value);
    int ReadFlag();
    // The low bits (0 to 32) of an integer. 0 bits write nothing and read 0.
    int WriteBitInt(int value, int bits);
    int ReadBitInt(int bits);
    // Sign bit (1 for negative) then the magnitude in bits - 1 bits (bits 1 to 32).
    int WriteBitSignedInt(int value, int bits);
    int ReadBitSignedInt(int bits);
    // A fraction of 0..1 as trunc(f * (2^bits - 1)).
    int WriteBitFloat(float value, int bits);
    float ReadBitFloat(int bits);
    // A fraction of -1..1 as trunc((f + 1) * 0.5 * (2^bits - 1)).
    int WriteBitSignedFloat(float value, int bits);
    float ReadBitSignedFloat(int bits);

    // ---- compressed values (stream_compressed.cpp) ------------------------
    // Positions are written relative to the compression point, in steps of a
    // precision that both ends agree on, in one of four classes by the
    // offset's length L in steps: 2-bit class, then x, y, z as signed
    // integers of 16 (L < 32768), 18 (L < 131072) or 20 bits (L < 524288),
    // or class 3: the absolute position as three floats. A precision of 0 or
    // less is refused (error flag, nothing written or read).
    void ClearCompression();
    void SetCompressionPoint(const tVect3& point);
    void WritePosition(const tVect3& position, float precision);
    void ReadPosition(tVect3& position, float precision);
    // One coordinate (axis 0 x, 1 y, 2 z; others are refused), same classes.
    void WritePosition(const float& coordinate, unsigned axis, float precision);
    void ReadPosition(float& coordinate, unsigned axis, float precision);
    // Angles in degrees in 12 bits (a step of about 0.088 degrees); they
    // read back in (-180, 180].
    void WriteAngle(const float& degrees);
    void ReadAngle(float& degrees);
    void WriteAngle(const tVect3& degrees);
    void ReadAngle(tVect3& degrees);
    // A 32-bit number in 1 to 5 bytes, lowest 7 bits first, the top bit of
    // each byte saying that another follows (values below 128: one byte).
    // A refused or malformed read gives 0 and leaves the cursor.
    void WritePackedDWord(unsigned int value);
    unsigned int ReadPackedDWord();

protected:
    // Makes the buffer hold at least bytes, in whole growth steps; 1, or 0
    // when it cannot (more than the 32-bit cursor can address).
    int GrowStream(int bytes);

private:
// The helpers of the hot paths are not part of the module's interface: they
// bind inside it, so the compiler may inline them.
#define BYTE_STREAM_LOCAL __attribute__((visibility("hidden")))

    // Largest buffer, in bytes, whose bits a 32-bit cursor can address.
    static constexpr unsigned kMaxBytes = 0x1FFFFFFF;

    // Bytes that really lie behind m_pBuf: the capacity, or what a giver
    // declared writable when that is more.
    unsigned BufBytes() const
    {
        const unsigned writable = m_nWriteLimit >> 3;
        return writable > static_cast<unsigned>(m_nCapacity) ? writable : static_cast<unsigned>(m_nCapacity);
    }
    // Steps 2 and 3 of every write of n bits: maximum, limits, growth; sets
    // the error flag and gives 0 when the write must not be made.
    BYTE_STREAM_LOCAL int PrepareWrite(unsigned n);
    // WriteBits and ReadBits of n > 0 bits, without the guard.
    BYTE_STREAM_LOCAL int WriteRun(unsigned n, const void* source);
    BYTE_STREAM_LOCAL int ReadRun(unsigned n, void* dest);
    // Stores the n (1 to 56) low bits of value at the cursor and moves on.
    BYTE_STREAM_LOCAL void PutBits(uint64_t value, int n);
    // 1 when n bits can be read at the cursor; else sets the error flag.
    BYTE_STREAM_LOCAL int CanRead(unsigned n);
    // Bytes below this index hold data a read may use (see ReadBits).
    BYTE_STREAM_LOCAL unsigned UsableEnd() const;
    // The bits from the cursor on, at least n (1 to 56) rounded up to whole
    // bytes; bytes from usableEnd on read as 0.
    BYTE_STREAM_LOCAL uint64_t PeekBits(int n, unsigned usableEnd) const;
    // Sets the error flag and gives 1 for a bit count outside lowest..32.
    BYTE_STREAM_LOCAL int RefuseBitCount(int bits, int lowest);
    // trunc toward zero, safe for any float: NaN gives 0, huge values saturate.
    BYTE_STREAM_LOCAL static int64_t Trunc(float value);

    unsigned char* m_pBuf;        // null when there is none
    unsigned m_nPos;              // bit cursor
    int m_nCapacity;              // bytes
    int m_bError;
    unsigned m_nReadLimit;        // bits
    unsigned m_nWriteLimit;       // bits; writes past it grow the buffer first
    char* m_pStringBuffer;
    int m_bCompression;
    tVect3 m_vCompressionPoint;
    int m_nGrow;                  // bytes
    unsigned m_nSize;             // bits: the highest end of any run written
    int m_bOwned;                 // the buffer is the stream's to free
    int m_nMaxSize;               // bits, -1 for none

#undef BYTE_STREAM_LOCAL
};
