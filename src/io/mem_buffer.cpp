/*
 * Keeps a growable byte array in which ResizeBuffer is the single place that allocates and raises
 * the size. Add and Insert call it first and then copy into the room it made, while Set and Remove
 * work inside the bytes already in use. The typed writers turn a value into bytes and append them
 * through Add.
 */
#include "io/mem_buffer.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "io/stream_endian.h"

cMemBuffer::cMemBuffer(int growthStep)
    : m_pBuf(nullptr), m_nSize(0), m_nGrow(growthStep > 0 ? growthStep : 2048), m_nCapacity(0)
{
}

cMemBuffer::~cMemBuffer()
{
    GUARD_BEGIN("cMemBuffer::~cMemBuffer");
    if (m_pBuf)
        cDebugSystem::SafeFree(m_pBuf);
    GUARD_END;
}

int cMemBuffer::ResizeBuffer(int count)
{
    GUARD_BEGIN("cMemBuffer::ResizeBuffer");
    // The sum is made in 64 bits so that a size beyond the int range is detected before it could
    // overflow.
    const int64_t need = static_cast<int64_t>(m_nSize) + count;
    if (need > INT_MAX)
        return 0;
    if (m_nCapacity < need)
    {
        // Rounds up to whole growth steps: with step 2048, a need of 2100 bytes gives 4096.
        int64_t capacity = (need + m_nGrow - 1) / m_nGrow * m_nGrow;
        if (capacity > INT_MAX)
            capacity = need;   // the last step is cut to what fits an int
        m_pBuf = static_cast<unsigned char*>(cDebugSystem::SafeRealloc(static_cast<size_t>(capacity), m_pBuf));
        m_nCapacity = static_cast<int>(capacity);
    }
    m_nSize += count;
    return m_pBuf != nullptr;
    GUARD_END;
}

int cMemBuffer::Add(const void* source, int count)
{
    GUARD_BEGIN("cMemBuffer::Add");
    if (count < 0)
        return -1;
    // The old size is where the new bytes begin, so it must be read before ResizeBuffer raises it.
    // source must not point into this buffer, since growing may move the block.
    const int offset = m_nSize;
    if (!ResizeBuffer(count))
        return -1;
    if (count)
        CrtMemcpy(m_pBuf + offset, source, count);
    return offset;
    GUARD_END;
}

int cMemBuffer::Insert(int offset, const void* source, int count)
{
    GUARD_BEGIN("cMemBuffer::Insert");
    if (count < 0 || offset < 0 || offset > m_nSize)
        return 0;
    const int oldSize = m_nSize;
    if (!ResizeBuffer(count))
        return 0;
    if (count)
    {
        // The tail moves before the new bytes are written, and the ranges may overlap. Inserting 3
        // bytes at offset 4 of 10 moves bytes 4 to 9 up to 7 to 12.
        CrtMemmove(m_pBuf + offset + count, m_pBuf + offset, oldSize - offset);
        CrtMemcpy(m_pBuf + offset, source, count);
    }
    return 1;
    GUARD_END;
}

int cMemBuffer::Set(int offset, const void* source, int count)
{
    if (offset < 0 || count < 0 || static_cast<int64_t>(offset) + count > m_nSize)
        return 0;
    if (count)
        CrtMemcpy(m_pBuf + offset, source, count);
    return 1;
}

int cMemBuffer::Remove(int offset, int count)
{
    if (offset < 0 || count < 0 || static_cast<int64_t>(offset) + count > m_nSize)
        return 0;
    if (count)
        CrtMemmove(m_pBuf + offset, m_pBuf + offset + count, m_nSize - offset - count);
    m_nSize -= count;
    return 1;
}

void cMemBuffer::Empty(int release)
{
    GUARD_BEGIN("cMemBuffer::Empty");
    m_nSize = 0;
    if (release)
    {
        cDebugSystem::SafeFree(m_pBuf);
        m_pBuf = nullptr;
        m_nCapacity = 0;
    }
    GUARD_END;
}

void cMemBuffer::WriteByte(unsigned char value) { Add(&value, 1); }

void cMemBuffer::WriteInt8(signed char value) { WriteByte(static_cast<unsigned char>(value)); }

void cMemBuffer::WriteWord(unsigned short value)
{
    unsigned char bytes[2];
    StoreLE16(bytes, value);
    Add(bytes, 2);
}

void cMemBuffer::WriteInt16(short value) { WriteWord(static_cast<unsigned short>(value)); }

void cMemBuffer::WriteDWord(unsigned int value)
{
    unsigned char bytes[4];
    StoreLE32(bytes, value);
    Add(bytes, 4);
}

void cMemBuffer::WriteInt32(int value) { WriteDWord(static_cast<unsigned int>(value)); }

void cMemBuffer::WriteFloat(float value)
{
    uint32_t bits;
    // Copying the bits keeps the float's exact representation and avoids reading it through a
    // pointer of another type.
    CrtMemcpy(&bits, &value, 4);
    WriteDWord(bits);
}
