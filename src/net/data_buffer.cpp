// The loopback's byte buffer.
#include "net/data_buffer.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/guard.h"

// Holds bytes in one block that is either owned or adopted through SetBuf, with one position
// shared by reading and writing. Write asks GrowStream for room up to the end of the new bytes
// before it stores them. To read back what was written, the position must first be moved back. It
// stays within 0 and the size throughout.
cDataBuffer::cDataBuffer(int growthStep)
    : m_nStep(growthStep > 0 ? growthStep : 1024), m_nPos(0), m_nCapacity(0), m_nSize(0), m_nOwns(1),
      m_pBlock(nullptr), m_nMaxSize(-1)
{
}

cDataBuffer::~cDataBuffer()
{
    GUARD_BEGIN("cDataBuffer::~cDataBuffer");
    Close();
    GUARD_END;
}

int cDataBuffer::GrowStream(int n)
{
    GUARD_BEGIN("cDataBuffer::GrowStream");
    if (n < 0 || (m_nMaxSize >= 0 && n > m_nMaxSize))
        return 0;
    // An adopted block goes on even when it is large enough, so that Write stores into an owned
    // block and not the caller's memory.
    if (m_nCapacity >= n && (m_nOwns || !m_pBlock))
        return 1;
    // Close leaves the step at 0; the fallback keeps the division below valid when the buffer is
    // used again.
    const int64_t step = m_nStep > 0 ? m_nStep : 1024;
    // With step 1024, n = 1025 gives 2048. The maximum size limits n, not this rounded capacity.
    int64_t capacity = (static_cast<int64_t>(n) + step - 1) / step * step;
    if (capacity > INT_MAX)
        capacity = n;
    if (capacity < 1)
        capacity = step;
    unsigned char* grown = nullptr;
    try
    {
        // An adopted block is never resized in place: it is not ours.
        if (m_nOwns)
            grown = static_cast<unsigned char*>(cDebugSystem::SafeRealloc(static_cast<size_t>(capacity), m_pBlock));
        else
        {
            grown = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(capacity)));
            if (m_pBlock && m_nSize)
                memcpy(grown, m_pBlock, static_cast<size_t>(m_nSize));
        }
    }
    catch (...)
    {
        // The old block is untouched when the heap refuses.
        return 0;
    }
    // Members change only once the allocation has succeeded, so a failure leaves them as they
    // were.
    m_pBlock = grown;
    m_nOwns = 1;
    m_nCapacity = static_cast<int>(capacity);
    return 1;
    GUARD_END;
}

int cDataBuffer::Write(const void* source, int n)
{
    GUARD_BEGIN("cDataBuffer::Write");
    if (n < 0 || (n && !source))
        return 0;
    // The 64-bit test comes first, so the int sum passed to GrowStream can not overflow.
    if (static_cast<int64_t>(m_nPos) + n > INT_MAX || !GrowStream(m_nPos + n))
        return 0;
    if (n)
        memcpy(m_pBlock + m_nPos, source, static_cast<size_t>(n));
    m_nPos += n;
    // Overwriting inside the data keeps the size: at position 2 of 10, writing 4 gives position 6,
    // size still 10.
    if (m_nPos > m_nSize)
        m_nSize = m_nPos;
    return 1;
    GUARD_END;
}

// The result points into the block itself, so it holds only until a growing Write, Close or SetBuf
// replaces or frees that block.
const unsigned char* cDataBuffer::Read(int n, int* got)
{
    GUARD_BEGIN("cDataBuffer::Read");
    if (got)
        *got = 0;
    if (n <= 0 || !m_pBlock || m_nPos >= m_nSize)
        return nullptr;
    int count = n < m_nSize - m_nPos ? n : m_nSize - m_nPos;
    const unsigned char* bytes = m_pBlock + m_nPos;
    m_nPos += count;
    if (got)
        *got = count;
    return bytes;
    GUARD_END;
}

int cDataBuffer::Seek(int offset, int origin)
{
    GUARD_BEGIN("cDataBuffer::Seek");
    int64_t base;
    switch (origin)
    {
    case 0: base = 0; break;
    case 1: base = m_nPos; break;
    case 2: base = m_nSize; break;
    default: return -1;
    }
    int64_t target = base + offset;
    // The size itself is a valid target, for appending; going beyond it would leave a gap of
    // unwritten bytes.
    if (target < 0 || target > m_nSize)
        return -1;
    m_nPos = static_cast<int>(target);
    return m_nPos;
    GUARD_END;
}

// The maximum size survives a Close. A second call finds no block and frees nothing.
void cDataBuffer::Close()
{
    GUARD_BEGIN("cDataBuffer::Close");
    if (m_pBlock && m_nOwns)
        cDebugSystem::SafeFree(m_pBlock);
    m_pBlock = nullptr;
    m_nOwns = 1;
    m_nStep = m_nPos = m_nSize = m_nCapacity = 0;
    GUARD_END;
}

// The caller keeps ownership of block and must keep it alive while the buffer refers to it.
void cDataBuffer::SetBuf(void* block, int n)
{
    GUARD_BEGIN("cDataBuffer::SetBuf");
    if (m_pBlock && m_nOwns)
        cDebugSystem::SafeFree(m_pBlock);
    m_pBlock = static_cast<unsigned char*>(block);
    m_nOwns = 0;
    m_nSize = m_nCapacity = block && n > 0 ? n : 0;
    m_nPos = 0;
    GUARD_END;
}
