// The PVS row decoder and the cache of unpacked rows.
#include "world/pvs_cache.h"

#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "world/bsp_tree.h"

// Keeps unpacked visibility rows for recently asked leaves, so a repeated query costs one table
// lookup. GetPvs looks the leaf up in m_pLeafSlot; on a miss Cache takes over the slot at the
// list's head and has the tree unpack the row into it, and GetPvs then moves that slot to the
// tail. Slots, list nodes and row bytes are parallel arrays that Init makes together. The decoder
// needs no cache: for a four-byte row, {0x00, 2, 0x81} gives 0, 0, 0, 0x81.
int PvsDecodeRow(const uint8_t* packed, int packedLen, uint8_t* row, int rowBytes)
{
    int in = 0, out = 0;
    while (in < packedLen)
    {
        const uint8_t b = packed[in];
        if (b != 0x00 && b != 0xFF)
        {
            if (out >= rowBytes)
                break;
            row[out++] = b;
            ++in;
            continue;
        }
        if (in + 1 >= packedLen)
            break;   // a pair cut short
        const int run = packed[in + 1] + 1;
        if (run > rowBytes - out)
            break;
        memset(row + out, b, size_t(run));
        out += run;
        in += 2;
    }
    // Each break above leaves in short of packedLen, so this one test refuses cut pairs and
    // overlong items as well as rows that end early.
    if (in == packedLen && out == rowBytes)
        return 1;
    memset(row, 0xFF, size_t(rowBytes));
    return 0;
}

cPvsCache::cPvsCache(cBspTree* bsp) : m_pBsp(bsp)
{
    GUARD_BEGIN("cPvsCache::cPvsCache");
    // Init begins with Free, which releases whatever is not null, so the pointers must be cleared
    // first.
    m_pLeafSlot = nullptr;
    m_pSlots = nullptr;
    m_pListNodes = nullptr;
    m_pRows = nullptr;
    Init();
    GUARD_END;
}

cPvsCache::~cPvsCache()
{
    GUARD_BEGIN("cPvsCache::~cPvsCache");
    Free();
    GUARD_END;
}

void cPvsCache::Init()
{
    GUARD_BEGIN("cPvsCache::Init");
    Free();
    const int leafs = m_pBsp->m_nLeafs;
    m_nHits = m_nMisses = 0;
    m_nSlots = leafs < 256 ? leafs : 256;
    m_nRowBytes = (leafs + 7) / 8;
    m_pHead = m_pTail = nullptr;
    if (m_nSlots <= 0)
        return;
    m_pLeafSlot = static_cast<tSlot**>(cDebugSystem::SafeMalloc(sizeof(tSlot*) * size_t(leafs)));
    for (int i = 0; i < leafs; ++i)
        m_pLeafSlot[i] = nullptr;
    m_pSlots = static_cast<tSlot*>(cDebugSystem::SafeMalloc(sizeof(tSlot) * size_t(m_nSlots)));
    m_pListNodes = static_cast<tListNode*>(cDebugSystem::SafeMalloc(sizeof(tListNode) * size_t(m_nSlots)));
    m_pRows = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(size_t(m_nSlots) * size_t(m_nRowBytes)));
    // Cache writes a leaf row only when the tree holds packed rows; otherwise these bytes stay and
    // every leaf counts as visible.
    memset(m_pRows, 0xFF, size_t(m_nSlots) * size_t(m_nRowBytes));
    for (int i = 0; i < m_nSlots; ++i)
    {
        tSlot& s = m_pSlots[i];
        s.leaf = -1;
        s.node = &m_pListNodes[i];
        s.pvs.leafRow = m_pRows + size_t(i) * size_t(m_nRowBytes);
        s.pvs.modelRow = m_pBsp->GetDefaultPvs().modelRow;
        tListNode& n = m_pListNodes[i];
        n.slot = i;
        // The list starts in slot order, so free slots are used up from 0 before a filled one is
        // evicted.
        n.prev = i > 0 ? &m_pListNodes[i - 1] : nullptr;
        n.next = i + 1 < m_nSlots ? &m_pListNodes[i + 1] : nullptr;
    }
    m_pHead = &m_pListNodes[0];
    m_pTail = &m_pListNodes[m_nSlots - 1];
    GUARD_END;
}

void cPvsCache::Free()
{
    GUARD_BEGIN("cPvsCache::Free");
    for (void* p : {static_cast<void*>(m_pLeafSlot), static_cast<void*>(m_pSlots), static_cast<void*>(m_pListNodes),
                    static_cast<void*>(m_pRows)})
        if (p)
            cDebugSystem::SafeFree(p);
    m_pLeafSlot = nullptr;
    m_pSlots = nullptr;
    m_pListNodes = nullptr;
    m_pRows = nullptr;
    m_pHead = m_pTail = nullptr;
    m_nSlots = 0;
    GUARD_END;
}

void cPvsCache::Cache(int leaf)
{
    GUARD_BEGIN("cPvsCache::Cache");
    tSlot& s = m_pSlots[m_pHead->slot];
    // The evicted leaf must lose its table entry, or GetPvs would count a hit and return another
    // leaf's row.
    if (s.leaf >= 0)
        m_pLeafSlot[s.leaf] = nullptr;
    s.leaf = leaf;
    m_pLeafSlot[leaf] = &s;
    cBspTree& bsp = *m_pBsp;
    if (bsp.HoldsPackedVis())
        bsp.DecodeLeafRow(leaf, s.pvs.leafRow);
    // Rows made for a different leaf count are not used; the slot then keeps the default model row
    // from Init.
    if (bsp.m_pModelVisRows && bsp.m_nModelVisLeafs == bsp.m_nLeafs)
        s.pvs.modelRow = bsp.m_pModelVisRows + size_t(leaf) * size_t(bsp.m_nModelVisRowBytes);
    GUARD_END;
}

tLeafPvs& cPvsCache::GetPvs(int leaf)
{
    GUARD_BEGIN("cPvsCache::GetPvs");
    if (m_pLeafSlot[leaf])
        ++m_nHits;
    else
    {
        ++m_nMisses;
        Cache(leaf);
    }
    tSlot& s = *m_pLeafSlot[leaf];
    tListNode* n = s.node;
    // A node that is not the tail has a next node, so n->next needs no null test below; a cache of
    // one slot never gets there.
    if (n != m_pTail)
    {
        if (n->prev)
            n->prev->next = n->next;
        else
            m_pHead = n->next;
        n->next->prev = n->prev;
        n->prev = m_pTail;
        n->next = nullptr;
        m_pTail->next = n;
        m_pTail = n;
    }
    return s.pvs;
    GUARD_END;
}
