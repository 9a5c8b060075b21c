#pragma once
// cDataPool<T>: one block of animation key data shared by every animation
// control of a file (a model definition or an animation pak). Two pools
// exist per owner, one of 32-bit elements (position, scale and light keys as
// raw float words) and one of 16-bit elements (packed rotations and
// visibility words). Controls keep pointers into the block, so the block is
// sized once, before controls take their keys, and never moves afterwards:
//
//   pak->GetPool32().SetSize(total32);      // every key of every control
//   pak->GetPool16().SetSize(total16);
//   keyframe->Create(0x3, 40, 40);          // takes its channels with AllocPtr
//
// File form (the MCT_POOLS chunk holds the 32-bit pool, then the 16-bit one):
//
//   u32 count, then count little-endian elements
//
// The pool's block is only ever touched as bytes here; its users read the
// keys as the types they are (floats, packed quaternions, bit words).
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/guard.h"
#include "core/strings.h"
#include "io/stream_endian.h"
#include "model/model_file.h"
#include "model/model_util.h"

template <class T>
class cDataPool
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4, "pools hold 16-bit or 32-bit elements");

public:
    // The unsigned word of an element's width (file order conversions).
    typedef typename std::conditional<sizeof(T) == 4, uint32_t, uint16_t>::type tWord;

    cDataPool() : m_pData(nullptr), m_dwUsed(0), m_dwSize(0) {}
    ~cDataPool()
    {
        GUARD_BEGIN("cDataPool::~cDataPool");
        quietsfree(m_pData);
        GUARD_END;
    }
    // Pointers into the block are handed out: a copy would free it twice.
    cDataPool(const cDataPool&) = delete;
    cDataPool& operator=(const cDataPool&) = delete;

    // Sets the capacity to n elements (the contents are kept up to the
    // smaller size; 0 frees the block); the used count never exceeds it.
    // Resizing moves the block: only before keys are handed out.
    void SetSize(unsigned int n);
    // The next n elements: the block + the used count, which grows by n.
    // A request past the capacity fails the assertion "m_dwUsed + n <=
    // m_dwSize"; continued, it gives null and hands out nothing (the pool
    // never grows under pointers it has handed out).
    T* AllocPtr(unsigned int n);

    // Reads one pool in the file form into pool (its block replaced). A
    // count whose elements the innermost chunk cannot hold is refused
    // before anything is allocated: a MESHMAN line, then ModelErrorExit. A
    // count the file cuts short reads as an empty pool (the reader is marked).
    static void Read(cModelFileLoad* file, cDataPool& pool);

    T* GetData() const { return m_pData; }
    unsigned int GetUsed() const { return m_dwUsed; }
    unsigned int GetSize() const { return m_dwSize; }
    // 1 when elements [offset, offset + count) lie in the used part.
    int Holds(uint32_t offset, uint64_t count) const { return uint64_t(offset) + count <= m_dwUsed ? 1 : 0; }
    // The element index of an address in the block (0 for null).
    uint32_t OffsetOf(const void* at) const
    {
        if (!at)
            return 0;
        const uintptr_t bytes = reinterpret_cast<uintptr_t>(at) - reinterpret_cast<uintptr_t>(m_pData);
        return static_cast<uint32_t>(bytes / sizeof(T));
    }

    T* m_pData;          // tracked block; null while empty
    uint32_t m_dwUsed;   // elements handed out or read
    uint32_t m_dwSize;   // capacity in elements
};

// Writes the used elements of pool in the file form.
template <class T>
void WriteDataPool(cModelFileSave* file, const cDataPool<T>& pool);

// ---- implementation ----------------------------------------------------------------------------

template <class T>
void cDataPool<T>::SetSize(unsigned int n)
{
    GUARD_BEGIN("cDataPool::SetSize");
    if (n == m_dwSize)
        return;
    if (n == 0)
        quietsfree(m_pData);
    else if (m_dwSize != 0)
        m_pData = static_cast<T*>(cDebugSystem::SafeRealloc(size_t(n) * sizeof(T), m_pData));
    else
        m_pData = static_cast<T*>(cDebugSystem::SafeMalloc(size_t(n) * sizeof(T)));
    m_dwSize = n;
    if (m_dwUsed > n)
        m_dwUsed = n;
    GUARD_END;
}

template <class T>
T* cDataPool<T>::AllocPtr(unsigned int n)
{
    GUARD_BEGIN("cDataPool::AllocPtr");
    if (uint64_t(m_dwUsed) + n > m_dwSize)
    {
        cDebugSystem::AssertHelper("m_dwUsed + n <= m_dwSize", __FILE__, __LINE__);
        return nullptr;
    }
    T* at = m_pData + m_dwUsed;
    m_dwUsed += n;
    return at;
    GUARD_END;
}

template <class T>
void cDataPool<T>::Read(cModelFileLoad* file, cDataPool& pool)
{
    GUARD_BEGIN("cDataPool::Read");
    uint32_t count = 0;
    file->ReadU32(count);
    if (uint64_t(count) * sizeof(T) > file->BytesLeft())
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Data pool of %u %d-bit elements runs past its chunk in file %s\n",
                                unsigned(count), int(sizeof(T) * 8), file->GetPath());
        ModelErrorExit();
    }
    pool.m_dwUsed = count;
    pool.SetSize(count);
    if (count == 0)
        return;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(pool.m_pData);
    if (!file->ReadMem(bytes, count * unsigned(sizeof(T))))
    {
        pool.m_dwUsed = 0;
        return;
    }
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (uint32_t i = 0; i < count; ++i)
    {
        const tWord v = LoadLE<tWord>(bytes + size_t(i) * sizeof(T));
        memcpy(bytes + size_t(i) * sizeof(T), &v, sizeof(T));
    }
#endif
    GUARD_END;
}

template <class T>
void WriteDataPool(cModelFileSave* file, const cDataPool<T>& pool)
{
    GUARD_BEGIN("WriteDataPool");
    file->WriteU32(pool.m_dwUsed);
    // The block holds host-order elements; the file little-endian ones.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pool.m_pData);
    unsigned char buffer[1024];
    const size_t total = size_t(pool.m_dwUsed) * sizeof(T);
    for (size_t done = 0; done < total;)
    {
        const size_t n = total - done < sizeof(buffer) ? total - done : sizeof(buffer);
        for (size_t i = 0; i < n; i += sizeof(T))
        {
            typename cDataPool<T>::tWord v;
            memcpy(&v, bytes + done + i, sizeof(T));
            StoreLE(buffer + i, v);
        }
        file->WriteMem(buffer, unsigned(n));
        done += n;
    }
    GUARD_END;
}
