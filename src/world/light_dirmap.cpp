// The terrain's direction map as the object lighting reads it.
#include "world/bsp_tree.h"
#include "world/light_engine.h"
#include "world/terrain.h"

int LightDirMapAt(cBspTree* map, float x, float z, float& f)
{
    GUARD_BEGIN("LightDirMapAt");
    cTerrain* terrain = map ? map->GetTerrain() : nullptr;
    if (!terrain || !terrain->GetDirMapData())
        return 0;
    // The terrain lies in its x-z plane, heights along y.
    f = terrain->GetDirMap(x, z);
    return 1;
    GUARD_END;
}
