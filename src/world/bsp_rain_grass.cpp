// The world's side of the rain and the grass: their chunks and the flush
// step that draws them.
#include "core/guard.h"
#include "core/memory.h"
#include "io/file.h"
#include "world/bsp_chunks.h"
#include "world/bsp_rain.h"
#include "world/bsp_tree.h"
#include "world/terrain_grass.h"

void cBspTree::ReadRain(cFile* file, int size, int flags)
{
    GUARD_BEGIN("cBspTree::ReadRain");
    FreeChunk(CHUNK_RAIN);
    cBspRain* rain = snew<cBspRain>();
    rain->SetMap(this);
    rain->SetLoadLimit(size);
    if (!rain->Load(file, flags & 1))
    {
        sdelete(rain);
        return;
    }
    m_pRain = rain;
    GUARD_END;
}

void cBspTree::ReadGrass(cFile* file, int flags)
{
    GUARD_BEGIN("cBspTree::ReadGrass");
    // Grass grows on the terrain: a block before (or without) one is skipped.
    if (!m_pTerrain)
        return;
    FreeChunk(CHUNK_TERRAIN_GRASS);
    cTerrainGrass* grass = CreateTerrainGrass();
    grass->SetMap(m_pTerrain);
    if (!grass->Load(file, flags & 1))
    {
        DeleteTerrainGrass(grass);
        return;
    }
    m_pGrass = grass;
    GUARD_END;
}

// Flush step 14.
void cBspTree::RainFlush()
{
    GUARD_BEGIN("cBspTree::RainFlush");
    if (m_pRain)
        m_pRain->Draw();
    GUARD_END;
}

void cBspTree::GrassFlush()
{
    GUARD_BEGIN("cBspTree::GrassFlush");
    if (m_pGrass)
        m_pGrass->Draw();
    GUARD_END;
}
