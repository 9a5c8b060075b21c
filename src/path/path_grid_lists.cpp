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
    : cNodeBackRef(nodes, beaconRecords), m_heap(nullptr), m_count(0), m_capacity(capacity > 2 ? capacity : 2)
{
    GUARD_BEGIN("cPathQueue::cPathQueue");
    m_heap = Regrow(nullptr, 0, m_capacity);
    GUARD_END;
}

cPathQueue::~cPathQueue()
{
    cDebugSystem::SafeFree(m_heap);
}

int cPathQueue::EnQ(_tAsNod* record)
{
    GUARD_BEGIN("cPathQueue::EnQ");
    if (m_capacity - m_count < 2)
    {
        m_heap = Regrow(m_heap, m_count + 1, m_capacity + 16);
        m_capacity += 16;
    }
    int p = ++m_count;
    while (p > 1)
    {
        const int q = p / 2;
        if (record->f >= m_heap[q]->f)
            break;
        Place(p, m_heap[q]);
        p = q;
    }
    Place(p, record);
    return p;
    GUARD_END;
}

void cPathQueue::SiftDown(int p, int n, _tAsNod* last)
{
    int c = 2 * p;
    while (c < n)
    {
        if (c < n - 1 && m_heap[c]->f > m_heap[c + 1]->f)
            ++c;
        if (!(last->f > m_heap[c]->f))
            break;
        Place(p, m_heap[c]);
        p = c;
        c = 2 * c;
    }
    Place(p, last);
}

int cPathQueue::DeQ(_tAsNod*& out)
{
    GUARD_BEGIN("cPathQueue::DeQ");
    if (m_count < 1)
        return 0;
    _tAsNod* result = m_heap[1];
    const int n = m_count;
    SiftDown(1, n, m_heap[n]);
    m_count = n - 1;
    out = result;
    return 1;
    GUARD_END;
}

void cPathQueue::Delete(int p)
{
    GUARD_BEGIN("cPathQueue::Delete");
    if (m_count < 1 || p < 1 || p > m_count)
        return;
    const int n = m_count;
    _tAsNod* last = m_heap[n];
    const int from = p;
    while (p > 1 && last->f < m_heap[p / 2]->f)
    {
        Place(p, m_heap[p / 2]);
        p /= 2;
    }
    if (p == from)
        SiftDown(p, n, last);
    else
        Place(p, last);
    m_count = n - 1;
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

int cCloseList::Add(_tAsNod* record)
{
    GUARD_BEGIN("cCloseList::Add");
    if (m_count == m_capacity)
    {
        m_items = Regrow(m_items, m_count, m_capacity + 100);
        m_capacity += 100;
    }
    m_items[m_count] = record;
    return m_count++;
    GUARD_END;
}

void cCloseList::Delete(int index)
{
    GUARD_BEGIN("cCloseList::Delete");
    if (index < 0 || index >= m_count)
        return;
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

_tAsNod* cBufList::Insert(const _tAsNod& record)
{
    GUARD_BEGIN("cBufList::Insert");
    if (record.slot >= 0 && record.slot < m_count)
    {
        _tAsNod* at = At(record.slot);
        *at = record;
        return at;
    }
    if (m_count == m_blockCount * BLOCK)
    {
        m_blocks = Regrow(m_blocks, m_blockCount, m_blockCount + 1);
        m_blocks[m_blockCount++] = static_cast<_tAsNod*>(cDebugSystem::SafeMalloc(sizeof(_tAsNod) * BLOCK));
    }
    _tAsNod* at = At(m_count);
    *at = record;
    at->slot = m_count++;
    return at;
    GUARD_END;
}
