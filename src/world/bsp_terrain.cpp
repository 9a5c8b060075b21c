// The world's side of the terrain: the terrain chunks of the map file and
// the level preparation steps that set up its visibility and splits. The
// drawing steps are in bsp_draw_hooks.cpp.
#include "core/guard.h"
#include "core/memory.h"
#include "world/bsp_chunks.h"
#include "world/bsp_file_records.h"
#include "world/bsp_read_support.h"
#include "world/bsp_tree.h"
#include "world/terrain.h"

void cBspTree::CreateTerrain()
{
    GUARD_BEGIN("cBspTree::CreateTerrain");
    // A terrain held before is released, not lost.
    if (m_pTerrain)
        sdelete(m_pTerrain);
    m_pTerrain = snew<cTerrain>();
    GUARD_END;
}

// ---- the chunks ---------------------------------------------------------------------------------

int cBspTree::ReadTerrain(cFile* file, int size, int flags)
{
    GUARD_BEGIN("cBspTree::ReadTerrain");
    FreeChunk(CHUNK_TERRAIN);
    cTerrain* terrain = snew<cTerrain>();
    terrain->Init();
    terrain->SetLoadLimit(size);
    if (!terrain->Load(file, flags & 1, 1))
    {
        cDebugSystem::SendToLog(CH_BSP, "WARNING: failed loading terrain !\n");
        sdelete(terrain);
        return 1;
    }
    m_pTerrain = terrain;
    return 1;
    GUARD_END;
}

int cBspTree::ReadTerrainChunk(int id, cBspBytesIn& in)
{
    GUARD_BEGIN("cBspTree::ReadTerrainChunk");
    if (!m_pTerrain)
    {
        // Every terrain payload hangs on the terrain.
        if (id == CHUNK_DIRMAP)
            cDebugSystem::SendToLog(CH_BSP, "terrain: direction map without a terrain skipped\n");
        return 1;
    }
    switch (id)
    {
    case CHUNK_DIRMAP:
        // A bad map is dropped (logged by the terrain); the level loads on.
        m_pTerrain->ReadDirMap(in);
        break;
    case CHUNK_TER_VIS_LEVEL:
    {
        if (in.Left() < 4)
            return BspRefuse(id, "size");
        const int32_t level = in.I32();
        const int pvs = m_pTerrain->levels - level;
        if (level < 0 || pvs < 0 || pvs > TERRAIN_MAX_PVS_LEVEL)
            cDebugSystem::SendToLog(CH_BSP, "terrain: visibility level %d refused, %d kept\n", int(level),
                                    m_nTerVisLevel);
        else
            m_nTerVisLevel = level;
        break;
    }
    case CHUNK_TER_VIS:
    {
        const int levels = m_pTerrain->levels;
        const int s = m_nTerVisLevel >= 0 && m_nTerVisLevel <= levels ? (m_pTerrain->size - 1) >> m_nTerVisLevel : 0;
        const int64_t rowBytes = (int64_t(s) * s + 7) / 8;
        // Rows of another size belong to another terrain or level: ignored.
        if (!s || !m_nLeafs || uint64_t(in.Left()) != uint64_t(rowBytes) * uint64_t(m_nLeafs))
            break;
        BspRelease(m_pTerVis);
        m_pTerVis = BspAllocRaw<uint8_t>(rowBytes * m_nLeafs);
        in.Bytes(m_pTerVis, size_t(rowBytes * m_nLeafs));
        m_nTerVisLeafs = m_nLeafs;
        m_nTerVisSize = s;
        break;
    }
    default:
        break;
    }
    return 1;
    GUARD_END;
}

// ---- level preparation --------------------------------------------------------------------------

void cBspTree::PrepareTerrainVis()
{
    GUARD_BEGIN("cBspTree::PrepareTerrainVis");
    if (!m_pTerrain)
        return;
    const int levels = m_pTerrain->levels;
    m_nTerVisSize = m_nTerVisLevel >= 0 && m_nTerVisLevel <= levels ? (m_pTerrain->size - 1) >> m_nTerVisLevel : 0;
    m_pTerrain->SetPvsLevel(m_nTerVisLevel);
    m_pTerrain->SetPvs(nullptr);
    GUARD_END;
}

void cBspTree::PrepareTerrain(int flags)
{
    GUARD_BEGIN("cBspTree::PrepareTerrain");
    if (!m_pTerrain)
        return;
    const int levels = m_pTerrain->levels;
    if (m_nTerSplitLevel > levels - 1)
    {
        const int kept = levels - 1 < 2 ? levels - 1 : 2;
        cDebugSystem::SendToLog(CH_BSP, "terrain: split level %d refused, %d kept\n", m_nTerSplitLevel, kept);
        m_nTerSplitLevel = kept > 0 ? kept : 0;
    }
    const int s = 1 << m_nTerSplitLevel;
    m_pTerrain->SetSplits(s * s);
    m_pTerrain->AfterLoad(flags & 1);
    GUARD_END;
}

// ---- visibility rows ----------------------------------------------------------------------------

const uint8_t* cBspTree::GetTerrainPvsRow(int leaf) const
{
    if (!m_pTerVis || leaf < 0 || leaf >= m_nTerVisLeafs)
        return nullptr;
    return m_pTerVis + int64_t(leaf) * GetTerrainPvsRowBytes();
}
