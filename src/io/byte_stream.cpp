/*
 * Packs values of any bit width into a byte buffer and reads them back through one bit cursor that
 * reading and writing share. Writes pass PrepareWrite, which checks the maximum and grows the
 * buffer, and then PutBits or a plain copy; reads pass CanRead and then PeekBits or a copy. The
 * integer and float calls turn their values into unsigned codes for the same helpers. To read back
 * what was written, move the cursor back first. The error flag is only recorded: later calls do
 * not test it and may still succeed.
 */
#include "io/byte_stream.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"

namespace {

// Shifting a 64-bit value by 64 is undefined, and PutBits does ask for 64 when a run touches eight
// bytes. LowMask(3) is 7.
inline uint64_t LowMask(int n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// 2^bits - 1, the largest fraction code of bits bits, as a float.
inline float FractionScale(int bits) { return static_cast<float>(LowMask(bits)); }

// Longest run moved by one 64-bit load or store at any bit offset.
constexpr int kChunkBits = 56;

// The largest count of bytes one InternalRead/InternalWrite can move (8 * count fits an int).
constexpr unsigned kMaxCallBytes = INT_MAX / 8;

}   // namespace

// The signed integer calls pass 1 as lowest because they need room for the sign bit; the others
// pass 0.
int cByteStream::RefuseBitCount(int bits, int lowest)
{
    if (bits >= lowest && bits <= 32)
        return 0;
    m_bError = 1;
    return 1;
}

int64_t cByteStream::Trunc(float value)
{
    if (std::isnan(value))
        return 0;
    // Converting a float outside the target's range is undefined, so large values, infinities
    // included, are held at 2^62 in either direction before the cast.
    if (value >= 0x1p62f)
        return int64_t(1) << 62;
    if (value <= -0x1p62f)
        return -(int64_t(1) << 62);
    return static_cast<int64_t>(value);
}

cByteStream::cByteStream(int growthStep, int initialSize)
    : m_pBuf(nullptr), m_nPos(0), m_nCapacity(0), m_bError(0), m_nReadLimit(0), m_nWriteLimit(0),
      m_pStringBuffer(nullptr), m_bCompression(1), m_vCompressionPoint(0.0f, 0.0f, 0.0f),
      m_nGrow(growthStep > 0 ? growthStep : 1024), m_nSize(0), m_bOwned(0), m_nMaxSize(-1)
{
    GUARD_BEGIN("cByteStream::cByteStream");
    if (initialSize > 0)
        GrowStream(initialSize);
    GUARD_END;
}

cByteStream::~cByteStream() { Close(); }

// ---------------------------------------------------------------- buffer

int cByteStream::GrowStream(int bytes)
{
    GUARD_BEGIN("cByteStream::GrowStream");
    // A negative count turns into a huge unsigned one and is refused by the kMaxBytes test below.
    const unsigned want = static_cast<unsigned>(bytes);
    if (want <= static_cast<unsigned>(m_nCapacity))
        return 1;
    if (want > kMaxBytes)
        return 0;
    // Rounds up to whole growth steps: with a step of 1024, 1025 bytes become 2048. The sum is 64
    // bits wide, and the result is cut back because rounding can pass kMaxBytes.
    uint64_t capacity = (uint64_t(want) + m_nGrow - 1) / m_nGrow * m_nGrow;
    if (capacity > kMaxBytes)
        capacity = kMaxBytes;
    unsigned char* block;
    if (m_bOwned)
        block = static_cast<unsigned char*>(cDebugSystem::SafeRealloc(capacity, m_pBuf));
    else
    {
        // A giver's buffer stays the giver's: its bytes move into a block of our own.
        block = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(capacity));
        if (block && m_pBuf)
            CrtMemcpy(block, m_pBuf, BufBytes() < capacity ? BufBytes() : capacity);
    }
    // No member has been changed yet, so after a failure the stream still describes its old
    // buffer.
    if (!block)
        return 0;
    m_nCapacity = static_cast<int>(capacity);
    m_pBuf = block;
    // The read limit rises to the whole capacity, not to the written size. UsableEnd is what keeps
    // multi-bit reads from returning unwritten bytes beyond the data.
    m_nReadLimit = m_nWriteLimit = static_cast<unsigned>(capacity * 8);
    m_bOwned = 1;
    return 1;
    GUARD_END;
}

void cByteStream::Close()
{
    GUARD_BEGIN("cByteStream::Close");
    if (m_bOwned && m_pBuf)
        cDebugSystem::SafeFree(m_pBuf);
    m_pBuf = nullptr;
    m_bOwned = 0;
    m_nPos = 0;
    m_nCapacity = 0;
    // With both limits at 0, the next read is refused and the next write allocates a new buffer.
    // The maximum size and the growth step are kept.
    m_nReadLimit = m_nWriteLimit = 0;
    m_bError = 0;
    m_nSize = 0;
    GUARD_END;
}

void cByteStream::SetBuf(unsigned char* buffer, int size, int writable)
{
    GUARD_BEGIN("cByteStream::SetBuf");
    if (m_bOwned && m_pBuf)
        cDebugSystem::SafeFree(m_pBuf);
    if (!buffer || size < 0)
        size = 0;
    if (!buffer)
        writable = 0;
    else if (writable < 0)
        writable = size;
    // Both counts are capped so that the multiplications by 8 below fit in 32 bits.
    const unsigned bytes = static_cast<unsigned>(size) < kMaxBytes ? static_cast<unsigned>(size) : kMaxBytes;
    const unsigned writableBytes =
        static_cast<unsigned>(writable) < kMaxBytes ? static_cast<unsigned>(writable) : kMaxBytes;
    m_pBuf = buffer;
    m_bOwned = 0;
    m_nPos = 0;
    m_nCapacity = static_cast<int>(bytes);
    // The given bytes count as already written: they can be read at once, and writes inside them
    // leave the size alone.
    m_nSize = m_nReadLimit = bytes * 8;
    m_nWriteLimit = writableBytes * 8;
    m_bError = 0;
    GUARD_END;
}

void cByteStream::SetMaxSize(int bytes)
{
    // The limit is kept in bits, so byte counts whose product would overflow an int become
    // INT_MAX.
    m_nMaxSize = bytes <= 0 ? -1 : (bytes > INT_MAX / 8 ? INT_MAX : bytes * 8);
}

int cByteStream::Seek(unsigned bytes)
{
    // The position just behind the last byte is allowed, so that writing can go on there. The
    // written size does not change.
    if (bytes > BufBytes())
    {
        m_bError = 1;
        return 0;
    }
    m_nPos = bytes * 8;
    return 1;
}

// ---------------------------------------------------------------- writing

int cByteStream::PrepareWrite(unsigned n)
{
    const uint64_t end = uint64_t(m_nPos) + n;
    // The test looks at the size before the write, so one write may cross the maximum: with 80
    // bits allowed and 79 written, 32 more bits still go in, and the next extension is refused.
    // Overwriting existing data stays possible.
    if (end > m_nSize && m_nMaxSize > 0 && m_nSize >= static_cast<unsigned>(m_nMaxSize))
    {
        m_bError = 1;
        return 0;
    }
    if (end > m_nWriteLimit)
    {
        // Rounds up to whole bytes: a run ending at bit 9 needs 2 bytes.
        const uint64_t bytes = (end + 7) >> 3;
        if (bytes > kMaxBytes || !GrowStream(static_cast<int>(bytes)))
        {
            m_bError = 1;
            return 0;
        }
    }
    return 1;
}

void cByteStream::PutBits(uint64_t value, int n)
{
    unsigned char* p = m_pBuf + (m_nPos >> 3);
    const int shift = m_nPos & 7;
    // With shift 5 and 6 bits to write, (5 + 6 + 7) >> 3 gives 2 bytes.
    const int touched = (shift + n + 7) >> 3;   // bytes the run reaches into
    const uint64_t below = LowMask(shift);       // bits of the first byte that stay
    // At most 56 bits are moved up by at most 7, which makes 63, so nothing falls off the top.
    // Bits of value above n are dropped here, and callers rely on that.
    value = (value & LowMask(n)) << shift;
    const unsigned end = m_nPos + n;
    if (end >= m_nSize && m_bOwned && (m_nPos >> 3) + 8 <= static_cast<unsigned>(m_nCapacity))
    {
        // Appending to a buffer of our own: the bytes after the run hold no
        // data, so one store writes the run and zeros after it, and only the
        // first byte is read back (no wide load of what was just stored).
        StoreLE64(p, (p[0] & below) | value);
    }
    else if ((m_nPos >> 3) + 8 <= BufBytes())
    {
        // One load and store; bytes past the run keep their value.
        const uint64_t keep = below | ~LowMask(touched * 8);
        StoreLE64(p, (LoadLE64(p) & keep) | value);
    }
    else
        StoreLEBytes(p, (LoadLEBytes(p, touched) & below) | value, touched);
    m_nPos = end;
    // Overwriting earlier data must not shorten the stream, so the size only ever rises here.
    if (m_nPos > m_nSize)
        m_nSize = m_nPos;
}

int cByteStream::WriteRun(unsigned n, const void* source)
{
    if (!PrepareWrite(n))
        return 0;
    const unsigned char* src = static_cast<const unsigned char*>(source);
    // For 100 bits at a byte boundary, 12 bytes are copied and the loop below writes the last 4
    // bits. Off a boundary the same run goes out as 56 and 44 bits.
    if (n > kChunkBits && (m_nPos & 7) == 0)
    {
        // A byte-aligned run is a plain copy.
        const unsigned bytes = n >> 3;
        CrtMemcpy(m_pBuf + (m_nPos >> 3), src, bytes);
        m_nPos += bytes * 8;
        if (m_nPos > m_nSize)
            m_nSize = m_nPos;
        src += bytes;
        n &= 7;
    }
    while (n > 0)
    {
        const int chunk = n < kChunkBits ? n : kChunkBits;
        // Loads only the bytes that hold the chunk, so the source is not read past its last bit.
        PutBits(LoadLEBytes(src, (chunk + 7) >> 3), chunk);
        src += kChunkBits / 8;
        n -= chunk;
    }
    return 1;
}

int cByteStream::WriteBits(int n, const void* source)
{
    GUARD_BEGIN("cByteStream::WriteBits");
    if (n == 0)
        return 1;
    if (n < 0)
    {
        m_bError = 1;
        return 0;
    }
    return WriteRun(n, source);
    GUARD_END;
}

int cByteStream::InternalWrite(unsigned count, const void* source)
{
    // For a count of 0 the subtraction wraps to the largest unsigned value, so this one test
    // catches both zero and oversized counts. Zero is a success, and the limit keeps count * 8
    // from overflowing.
    if (count - 1 >= kMaxCallBytes)
    {
        // Nothing to write, or more than one call can move.
        if (count)
            m_bError = 1;
        return count == 0;
    }
    return WriteRun(count * 8, source);
}

int cByteStream::SetBit(int index, int value)
{
    // The bound is the buffer, not the written size, and setting a bit does not raise that size.
    if (index < 0 || static_cast<unsigned>(index) >= BufBytes() * 8)
    {
        m_bError = 1;
        return 0;
    }
    // Index 10 means byte 1 and mask 4.
    const unsigned char mask = static_cast<unsigned char>(1 << (index & 7));
    if (value)
        m_pBuf[index >> 3] |= mask;
    else
        m_pBuf[index >> 3] &= static_cast<unsigned char>(~mask);
    return 1;
}

int cByteStream::TestBit(int index)
{
    if (index < 0 || static_cast<unsigned>(index) >= BufBytes() * 8)
    {
        m_bError = 1;
        return 0;
    }
    return (m_pBuf[index >> 3] >> (index & 7)) & 1;
}

int cByteStream::WriteFlag(int value)
{
    GUARD_BEGIN("cByteStream::WriteFlag");
    if (!PrepareWrite(1))
        return 0;
    // Inside the data only the flag's own bit changes. A flag that extends
    // the data clears the rest of its byte, as any other write does, so the
    // bytes sent are the same on every machine; the size counts it, so a
    // flag written last is part of the data.
    unsigned char& byte = m_pBuf[m_nPos >> 3];
    const unsigned char mask = static_cast<unsigned char>(1 << (m_nPos & 7));
    // For bit 3 the mask is 8 and mask - 1 is 7, so the three earlier bits survive and the rest is
    // cleared.
    if (m_nPos >= m_nSize)
        byte &= static_cast<unsigned char>(mask - 1);
    if (value)
        byte |= mask;
    else
        byte &= static_cast<unsigned char>(~mask);
    ++m_nPos;
    if (m_nPos > m_nSize)
        m_nSize = m_nPos;
    // A refused write and a written 0 both return 0; a caller that must tell them apart has to
    // look at the cursor, as WriteBitSignedInt does.
    return value;
    GUARD_END;
}

int cByteStream::WriteBitInt(int value, int bits)
{
    GUARD_BEGIN("cByteStream::WriteBitInt");
    if (bits == 0)
        return 1;
    if (RefuseBitCount(bits, 0))
        return 0;
    if (!PrepareWrite(bits))
        return 0;
    // A value too wide for the field loses its high bits: 9 in 3 bits is stored as 1.
    PutBits(static_cast<uint32_t>(value), bits);
    return 1;
    GUARD_END;
}

int cByteStream::WriteBitSignedInt(int value, int bits)
{
    GUARD_BEGIN("cByteStream::WriteBitSignedInt");
    if (RefuseBitCount(bits, 1))
        return 0;
    // Kept unsigned because negating the smallest int as an int would overflow. In 4 bits, -5
    // becomes a sign bit of 1 and then 5 in three bits, so magnitudes up to 7 fit.
    uint32_t magnitude = static_cast<uint32_t>(value);
    const unsigned start = m_nPos;
    if (WriteFlag(value < 0))
        magnitude = 0u - magnitude;
    // The cursor moves only when the flag was really written, which the return value of WriteFlag
    // cannot show for a positive number.
    const int flagWritten = m_nPos != start;
    return WriteBitInt(static_cast<int>(magnitude), bits - 1) && flagWritten;
    GUARD_END;
}

int cByteStream::WriteBitFloat(float value, int bits)
{
    if (RefuseBitCount(bits, 0))
        return 0;
    // In 8 bits, 0.5 becomes 127.5, is stored as 127 and reads back as about 0.498. The value is
    // not clamped: 1.5 gives 382, of which the low 8 bits, 126, are stored.
    return WriteBitInt(static_cast<int>(static_cast<uint32_t>(Trunc(value * FractionScale(bits)))), bits);
}

int cByteStream::WriteBitSignedFloat(float value, int bits)
{
    if (RefuseBitCount(bits, 0))
        return 0;
    // Maps -1..1 onto 0..1 first. In 8 bits, 0 is stored as 127 and reads back as about -0.004,
    // while -1 and 1 come back exactly.
    const float code = (value + 1.0f) * 0.5f * FractionScale(bits);
    return WriteBitInt(static_cast<int>(static_cast<uint32_t>(Trunc(code))), bits);
}

// ---------------------------------------------------------------- reading

int cByteStream::CanRead(unsigned n)
{
    // The sum is 64 bits wide so that a cursor near the top of its range cannot wrap and pass the
    // test.
    if (uint64_t(m_nPos) + n > m_nReadLimit)
    {
        m_bError = 1;
        return 0;
    }
    return 1;
}

unsigned cByteStream::UsableEnd() const
{
    // Bytes that begin before the written size, and always the cursor's own byte.
    uint64_t end = (uint64_t(m_nSize) + 7) >> 3;
    if (end > BufBytes())
        end = BufBytes();
    // Counting the cursor's own byte keeps the result above the cursor's byte index, so ReadRun
    // can subtract that index without wrapping.
    const unsigned first = (m_nPos >> 3) + 1;
    return end > first ? static_cast<unsigned>(end) : first;
}

uint64_t cByteStream::PeekBits(int n, unsigned usableEnd) const
{
    const unsigned first = m_nPos >> 3;
    const int shift = m_nPos & 7;
    const unsigned char* p = m_pBuf + first;
    // The wide load may bring in bits beyond n; the result is not masked, so a caller wanting
    // exactly n bits must do that itself.
    if (first + 8 <= usableEnd)
        return LoadLE64(p) >> shift;
    // For 3 bits at shift 6, n is rounded up to 8 and (8 + 6 + 7) >> 3 gives 2 bytes.
    const unsigned want = (((n + 7) & ~7) + shift + 7) >> 3;   // fills the last destination byte whole
    const unsigned room = usableEnd > first ? usableEnd - first : 0;
    return LoadLEBytes(p, static_cast<int>(room < want ? room : want)) >> shift;
}

int cByteStream::ReadRun(unsigned n, void* dest)
{
    if (!CanRead(n))
        return 0;
    unsigned char* out = static_cast<unsigned char*>(dest);
    const unsigned usable = UsableEnd();
    if (n > kChunkBits && (m_nPos & 7) == 0)
    {
        const unsigned first = m_nPos >> 3, bytes = n >> 3;
        const unsigned room = usable - first;
        const unsigned copied = bytes < room ? bytes : room;
        CrtMemcpy(out, m_pBuf + first, copied);
        // Bytes past the written data come out as zeros instead of whatever the buffer holds
        // there.
        CrtMemset(out + copied, 0, bytes - copied);
        out += bytes;
        m_nPos += bytes * 8;
        n &= 7;
    }
    while (n > 0)
    {
        const int chunk = n < kChunkBits ? n : kChunkBits;
        StoreLEBytes(out, PeekBits(chunk, usable), (chunk + 7) >> 3);
        m_nPos += chunk;
        out += kChunkBits / 8;
        n -= chunk;
    }
    return 1;
}

int cByteStream::ReadBits(int n, void* dest)
{
    if (n == 0)
        return 1;
    if (n < 0)
    {
        m_bError = 1;
        return 0;
    }
    return ReadRun(n, dest);
}

int cByteStream::InternalRead(unsigned count, void* dest)
{
    if (count - 1 >= kMaxCallBytes)
    {
        if (count)
            m_bError = 1;
        return count == 0;
    }
    return ReadRun(count * 8, dest);
}

int cByteStream::ReadFlag()
{
    if (!CanRead(1))
        return 0;
    // A refused read also returns 0, so only the error flag tells it from a cleared bit.
    const int bit = (m_pBuf[m_nPos >> 3] >> (m_nPos & 7)) & 1;
    ++m_nPos;
    return bit;
}

int cByteStream::ReadBitInt(int bits)
{
    if (bits == 0)
        return 0;
    if (RefuseBitCount(bits, 0))
        return 0;
    if (!CanRead(bits))
        return 0;
    // PeekBits also returns the bits that follow, so they are masked off. The result is not
    // sign-extended: -1 written in 4 bits reads back as 15.
    const uint64_t value = PeekBits(bits, UsableEnd()) & LowMask(bits);
    m_nPos += bits;
    return static_cast<int>(static_cast<uint32_t>(value));
}

int cByteStream::ReadBitSignedInt(int bits)
{
    if (RefuseBitCount(bits, 1))
        return 0;
    if (!CanRead(1))
        return 0;
    const int negative = ReadFlag();
    const uint32_t magnitude = static_cast<uint32_t>(ReadBitInt(bits - 1));
    // The unsigned subtraction undoes the one in WriteBitSignedInt. A sign bit with magnitude 0
    // simply gives 0.
    return static_cast<int>(negative ? 0u - magnitude : magnitude);
}

float cByteStream::ReadBitFloat(int bits)
{
    if (RefuseBitCount(bits, 0))
        return 0.0f;
    // With 0 bits the scale is 0, and the division below would be 0 / 0.
    if (bits == 0)
        return 0.0f;
    // The cast to unsigned keeps a 32-bit code with its top bit set from turning negative.
    return static_cast<float>(static_cast<uint32_t>(ReadBitInt(bits))) / FractionScale(bits);
}

float cByteStream::ReadBitSignedFloat(int bits)
{
    if (RefuseBitCount(bits, 0))
        return 0.0f;
    if (bits == 0)
        return 0.0f;
    // Stretches 0..1 back to -1..1: in 8 bits, code 0 gives -1 and code 255 gives 1.
    return 2.0f * static_cast<float>(static_cast<uint32_t>(ReadBitInt(bits))) / FractionScale(bits) - 1.0f;
}
