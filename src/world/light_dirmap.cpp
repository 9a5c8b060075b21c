// The terrain's direction map as the object lighting reads it.
#include "world/light_engine.h"

int LightDirMapAt(cBspTree* map, float x, float z, float& f)
{
    // The world holds no terrain yet: objects keep the full light.
    (void)map;
    (void)x;
    (void)z;
    (void)f;
    return 0;
}
