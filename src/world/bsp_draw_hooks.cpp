// The steps of a drawing pass that belong to the terrain, the rain, the
// grass, the decals and the debug layer. Draw and Flush call each only when
// its owner exists; until the owners are built these do nothing.
#include "core/guard.h"
#include "world/bsp_tree.h"

// Draw step 1: the terrain takes useFlush and drawmode for the pass.
void cBspTree::TerrainDrawBegin() {}

// Draw step 2.4 at depth 0, when the camera changed leaf: the terrain's
// update clip (the leaf's box; none outside the world) and its PVS row.
void cBspTree::TerrainUpdateVis(int) {}

// Draw step 2.11 at depth 0 with drawTerrain: the terrain's own marking.
void cBspTree::TerrainMark(const tVect3&, const tFrustrum&) {}

// Flush step 4 at depth 0 with drawTerrain.
void cBspTree::TerrainFlush() {}

// Flush step 14.
void cBspTree::RainFlush() {}
void cBspTree::GrassFlush() {}

// FlushSurfs step 3: the decal lighting and the decal chain of a surface.
void cBspTree::SurfDecalsFlush(int) {}

void cBspTree::ReloadTerrainShaders()
{
    GUARD_BEGIN("cBspTree::ReloadTerrainShaders()");
    GUARD_END;
}

// Flush step 15: the debug views. The lines added for this frame are dropped here.
void cBspTree::FlushDebug(tBspFlush&) { m_nFrameDebugLines = 0; }
