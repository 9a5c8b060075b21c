// The world's potentially visible sets: default rows, the cache and the
// row operations.
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "world/bsp_tree.h"

// Provides the bit rows that tell which leaves and models can be seen from a leaf. CreatePvs
// builds a default row of all ones, meaning everything is visible, and a fresh cache; GetLeafPvs
// answers from the cache, or with the default for a leaf outside the world. DecodeLeafRow unpacks
// one stored row, DecodeVisRows all of them into one table. The model counts must be set before
// CreatePvs, which derives the model limit from them.
void cBspTree::CreatePvs()
{
    GUARD_BEGIN("cBspTree::CreatePvs");
    sdelete(m_pPvsCache);
    m_pPvsCache = nullptr;
    if (m_defaultPvs.leafRow)
        cDebugSystem::SafeFree(m_defaultPvs.leafRow);
    // One block: the leaf row, then the model row (each at least a byte).
    const int leafBytes = GetPvsLeafRowBytes() > 0 ? GetPvsLeafRowBytes() : 1;
    const int modelBytes = GetPvsModelRowBytes() > 0 ? GetPvsModelRowBytes() : 1;
    uint8_t* rows = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(size_t(leafBytes + modelBytes)));
    memset(rows, 0xFF, size_t(leafBytes + modelBytes));
    m_defaultPvs.leafRow = rows;
    m_defaultPvs.modelRow = rows + leafBytes;
    tLeafPvs::maxModel = m_nStaticModels - m_nVegModels;
    m_bVisRowWarned = 0;
    m_pPvsCache = snew<cPvsCache>(this);
    GUARD_END;
}

int cBspTree::DecodeLeafRow(int leaf, uint8_t* row)
{
    GUARD_BEGIN("cBspTree::DecodeLeafRow");
    const uint32_t from = m_pVisOffsets[leaf];
    // A row ends where the next begins, the last at the packed size: offsets 0, 40, 90 with size
    // 120 give lengths 40, 50, 30.
    const uint32_t to = leaf + 1 < m_nLeafs ? m_pVisOffsets[leaf + 1] : uint32_t(m_nVisPackedSize);
    // The reader checked the offsets; a row is still judged on its own.
    const int len = to >= from && to <= uint32_t(m_nVisPackedSize) ? int(to - from) : -1;
    if (len >= 0 && PvsDecodeRow(m_pVisPacked + from, len, row, GetPvsLeafRowBytes()))
        return 1;
    // Without a usable range the row is set to all ones, so the leaf sees too much rather than
    // hiding things.
    if (len < 0)
        memset(row, 0xFF, size_t(GetPvsLeafRowBytes()));
    // One warning for all bad rows until CreatePvs clears the flag again.
    if (!m_bVisRowWarned)
    {
        m_bVisRowWarned = 1;
        cDebugSystem::SendToLog(CH_BSP, "WARNING: bad packed visibility row of leaf %d; seeing everything from it\n",
                                leaf);
    }
    return 0;
    GUARD_END;
}

int cBspTree::DecodeVisRows()
{
    GUARD_BEGIN("cBspTree::DecodeVisRows");
    if (!HoldsPackedVis() || !m_nLeafs)
        return 0;
    const size_t rowBytes = size_t(GetPvsLeafRowBytes());
    if (m_pVisRows)
        cDebugSystem::SafeFree(m_pVisRows);
    m_pVisRows = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(rowBytes * size_t(m_nLeafs)));
    m_nVisLeafs = m_nLeafs;
    // The result is not looked at: a bad row does not stop the others from being unpacked.
    for (int i = 0; i < m_nLeafs; ++i)
        DecodeLeafRow(i, m_pVisRows + size_t(i) * rowBytes);
    return 1;
    GUARD_END;
}

void cBspTree::GetPvs(tLeafPvs& pvs, const tVect3& point)
{
    GUARD_BEGIN("cBspTree::GetPvs");
    GetLeafPvs(pvs, GetLeaf(point));
    GUARD_END;
}

void cBspTree::GetLeafPvs(tLeafPvs& pvs, int leaf)
{
    GUARD_BEGIN("cBspTree::GetLeafPvs");
    if (leaf < 0 || leaf >= m_nLeafs || !m_pPvsCache)
        pvs = m_defaultPvs;
    else
        pvs = m_pPvsCache->GetPvs(leaf);
    GUARD_END;
}

tLeafPvs cBspTree::GetLeafPvs(int leaf)
{
    GUARD_BEGIN("cBspTree::GetLeafPvs");
    tLeafPvs pvs;
    GetLeafPvs(pvs, leaf);
    return pvs;
    GUARD_END;
}

// Changes a in place so that it sees what either row saw: 0x05 merged with 0x12 gives 0x17.
void cBspTree::MergePvs(tLeafPvs& a, const tLeafPvs& b)
{
    GUARD_BEGIN("cBspTree::MergePvs");
    for (int i = 0, n = GetPvsLeafRowBytes(); i < n; ++i)
        a.leafRow[i] |= b.leafRow[i];
    for (int i = 0, n = GetPvsModelRowBytes(); i < n; ++i)
        a.modelRow[i] |= b.modelRow[i];
    GUARD_END;
}

void cBspTree::CopyPvs(tLeafPvs& dst, const tLeafPvs& src)
{
    GUARD_BEGIN("cBspTree::CopyPvs");
    // Empty rows are skipped, so their pointers are not touched.
    if (GetPvsLeafRowBytes() > 0)
        memcpy(dst.leafRow, src.leafRow, size_t(GetPvsLeafRowBytes()));
    if (GetPvsModelRowBytes() > 0)
        memcpy(dst.modelRow, src.modelRow, size_t(GetPvsModelRowBytes()));
    GUARD_END;
}
