// The steps of a drawing pass that belong to the terrain and the decals.
// Each does nothing without its owner: a map without terrain, or a decal
// manager that holds another world's decals.
#include "core/guard.h"
#include "world/bsp_draw.h"
#include "world/bsp_tree.h"
#include "world/decal.h"
#include "world/terrain.h"

// Draw step 1: the terrain takes useFlush and drawmode for the pass.
void cBspTree::TerrainDrawBegin()
{
    cTerrain::useFlush = useFlush;
    if (m_pTerrain)
        m_pTerrain->drawState = uint32_t(drawmode);
}

// Draw step 2.4 at depth 0, when the camera changed leaf: the terrain's
// update clip (the leaf's box, with a full update; none outside the world)
// and its PVS row (all visible without useVis or outside the world). Only
// a map with terrain visibility rows.
void cBspTree::TerrainUpdateVis(int leaf)
{
    GUARD_BEGIN("cBspTree::TerrainUpdateVis");
    if (!m_pTerrain || !m_pTerVis)
        return;
    if (leaf >= 0 && leaf < m_nLeafs)
    {
        m_pTerrain->SetUpdateBoundClip(&m_pLeafs[leaf].bound);
        m_pTerrain->RequestFullUpdate();
    }
    else
        m_pTerrain->SetUpdateBoundClip(nullptr);
    m_pTerrain->SetPvs(useVis ? GetTerrainPvsRow(leaf) : nullptr);
    GUARD_END;
}

// Draw step 2.11 at depth 0 with drawTerrain: the terrain's own marking.
void cBspTree::TerrainMark(const tVect3& eye, const tFrustrum& volume)
{
    GUARD_BEGIN("cBspTree::TerrainMark");
    if (m_pTerrain)
        m_pTerrain->Mark(eye, volume.planes);
    GUARD_END;
}

// Flush step 4 at depth 0 with drawTerrain.
void cBspTree::TerrainFlush()
{
    GUARD_BEGIN("cBspTree::TerrainFlush");
    if (m_pTerrain)
        m_pTerrain->Flush();
    GUARD_END;
}

// FlushSurfs step 3: the decal lighting and the decal chain of a surface,
// when the decal manager holds this world's decals.
void cBspTree::SurfDecalsFlush(int surface)
{
    GUARD_BEGIN("cBspTree::SurfDecalsFlush");
    if (!decalManager || decalManager->GetBsp() != this || surface < 0 || surface >= m_nSurfs)
        return;
    tSurfaceBsp& s = m_pSurfs[surface];
    if (s.flags & SURF_LIGHTMAP_MARK)
    {
        decalManager->UpdateLightOnSrf(surface);
        s.flags &= ~uint32_t(SURF_LIGHTMAP_MARK);
    }
    decalManager->DrawSurface(surface);
    GUARD_END;
}

void cBspTree::ReloadTerrainShaders()
{
    GUARD_BEGIN("cBspTree::ReloadTerrainShaders()");
    if (m_pTerrain)
        m_pTerrain->LoadShaders();
    GUARD_END;
}
