// The waypoint grid's search lists: heaps, closed lists and the record store.
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "path/path_grid.h"

namespace {

// A tracked array of n pointers holding the first `keep` entries of old
// (freed).
_tAsNod** Regrow(_tAsNod** old, int keep, int n)
{
    // Only the pointers are copied, so the records they lead to don't move. n must be at least
    // keep, and the caller has to replace its old pointer with the result.
    _tAsNod** grown = static_cast<_tAsNod**>(cDebugSystem::SafeMalloc(sizeof(_tAsNod*) * size_t(n)));
    if (old && keep > 0)
        memcpy(grown, old, sizeof(_tAsNod*) * size_t(keep));
    if (old)
        cDebugSystem::SafeFree(old);
    return grown;
}

}   // namespace

// ---- open list ---------------------------------------------------------------------------------

cPathQueue::cPathQueue(_tPathNod* nodes, int capacity, int beaconRecords)
    : cNodeBackRef(nodes, beaconRecords), m_heap(nullptr), m_count(0), m_capacity(0)
{
    GUARD_BEGIN("cPathQueue::cPathQueue");
    // Position 0 of the heap is unused, so a capacity of 2 is the least that can hold one record.
    Grow(capacity > 2 ? capacity : 2);
    GUARD_END;
}

cPathQueue::~cPathQueue()
{
    cDebugSystem::SafeFree(m_heap);
}

void cPathQueue::Grow(int capacity)
{
    GUARD_BEGIN("cPathQueue::Grow");
    tItem* grown = static_cast<tItem*>(cDebugSystem::SafeMalloc(sizeof(tItem) * size_t(capacity)));
    if (m_heap)
    {
        // Positions run from 1, so count + 1 entries are copied: three records take up entries 0
        // to 3. No position changes, and each openIndex stays right.
        memcpy(grown, m_heap, sizeof(tItem) * size_t(m_count + 1));
        cDebugSystem::SafeFree(m_heap);
    }
    m_heap = grown;
    m_capacity = capacity;
    GUARD_END;
}

// ---- closed list -------------------------------------------------------------------------------

cCloseList::cCloseList(_tPathNod* nodes, int capacity, int beaconRecords)
    : cNodeBackRef(nodes, beaconRecords), m_items(nullptr), m_count(0), m_capacity(capacity > 1 ? capacity : 1)
{
    GUARD_BEGIN("cCloseList::cCloseList");
    m_items = Regrow(nullptr, 0, m_capacity);
    GUARD_END;
}

cCloseList::~cCloseList()
{
    cDebugSystem::SafeFree(m_items);
}

void cCloseList::Grow()
{
    GUARD_BEGIN("cCloseList::Grow");
    m_items = Regrow(m_items, m_count, m_capacity + 100);
    m_capacity += 100;
    GUARD_END;
}

void cCloseList::Delete(int index)
{
    GUARD_BEGIN("cCloseList::Delete");
    if (index < 0 || index >= m_count)
        return;
    // With five entries, deleting index 1 moves entry 4 there and sets its node's closeIndex to 1;
    // deleting the last entry only lowers the count. The removed record's own closeIndex isn't
    // touched.
    if (index < m_count - 1)
    {
        m_items[index] = m_items[m_count - 1];
        NodeOf(m_items[index]).closeIndex = index;
    }
    --m_count;
    GUARD_END;
}

// ---- record store ------------------------------------------------------------------------------

cBufList::cBufList(int capacity) : m_blocks(nullptr), m_blockCount(0), m_count(0)
{
    GUARD_BEGIN("cBufList::cBufList");
    // Rounds up to whole blocks: 2500 records need 3, 1000 need 1. The extra table entry below
    // keeps the allocation above zero bytes when capacity is 0.
    m_blockCount = (capacity + BLOCK - 1) / BLOCK;
    m_blocks = static_cast<_tAsNod**>(cDebugSystem::SafeMalloc(sizeof(_tAsNod*) * size_t(m_blockCount + 1)));
    for (int b = 0; b < m_blockCount; ++b)
        m_blocks[b] = static_cast<_tAsNod*>(cDebugSystem::SafeMalloc(sizeof(_tAsNod) * BLOCK));
    GUARD_END;
}

cBufList::~cBufList()
{
    for (int b = 0; b < m_blockCount; ++b)
        cDebugSystem::SafeFree(m_blocks[b]);
    cDebugSystem::SafeFree(m_blocks);
}

void cBufList::AddBlock()
{
    GUARD_BEGIN("cBufList::AddBlock");
    // Only the table of block pointers is reallocated. The blocks stay where they are, which keeps
    // the record pointers held by the lists and by parent valid.
    m_blocks = Regrow(m_blocks, m_blockCount, m_blockCount + 1);
    m_blocks[m_blockCount++] = static_cast<_tAsNod*>(cDebugSystem::SafeMalloc(sizeof(_tAsNod) * BLOCK));
    GUARD_END;
}
