/*
 * Keeps free indices in a binary min-heap and leaves the sifting to shared helpers that take their
 * comparisons from tIndexOrder. EnQ enlarges the block when needed, while DeQ just lowers the
 * count.
 */
#include "script/empty_heap.h"

#include "core/binary_heap.h"
#include "core/container_block.h"
#include "core/guard.h"

namespace {

// Smaller indices first; ties keep the left child and stop the sinking one.
struct tIndexOrder
{
    static bool Before(int a, int b) { return a < b; }
    static bool RightFirst(int l, int r) { return r < l; }
    static bool SinksBelow(int x, int c) { return c < x; }
};

}   // namespace

cEmptyHeap::cEmptyHeap(int capacity, int grow)
    : m_nCount(0), m_nMaxSize(0), m_nGrow(grow), m_nUnused(-1), m_pData(nullptr)
{
    GUARD_BEGIN("cEmptyHeap::cEmptyHeap");
    m_pData = tarvik_detail::NewBlock<int>(capacity);
    // A negative capacity is stored as 0, so the first EnQ sees too few slots and grows.
    m_nMaxSize = capacity > 0 ? capacity : 0;
    GUARD_END;
}

cEmptyHeap::~cEmptyHeap()
{
    GUARD_BEGIN("cEmptyHeap::~cEmptyHeap");
    sdelete_array(m_pData);
    m_pData = nullptr;
    m_nCount = 0;
    m_nMaxSize = 0;
    GUARD_END;
}

int cEmptyHeap::DeQ(int* out)
{
    GUARD_BEGIN("cEmptyHeap::DeQ");
    if (m_nCount < 1)
        return 0;
    *out = m_pData[1];
    // The helper gets the old count, which is the position of the last element; the count is
    // lowered afterwards.
    tarvik_detail::HeapSinkLast(m_pData, 1, m_nCount, tIndexOrder());
    --m_nCount;
    return 1;
    GUARD_END;
}

int cEmptyHeap::EnQ(int* value)
{
    GUARD_BEGIN("cEmptyHeap::EnQ");
    const int x = *value;   // value may point into the block that grows below
    // Position 0 holds no element: 8 slots are full with 7 elements, and 8 - 7 = 1 triggers
    // growth.
    if (m_nMaxSize - m_nCount < 2)
    {
        const int size = tarvik_detail::GrownCapacity(m_nMaxSize, m_nGrow, m_nCount + 2);
        m_pData = tarvik_detail::GrowBlock(m_pData, m_nMaxSize, size);
        m_nMaxSize = size;
    }
    const int at = tarvik_detail::HeapRise(m_pData, ++m_nCount, x, tIndexOrder());
    m_pData[at] = x;
    return at;
    GUARD_END;
}
