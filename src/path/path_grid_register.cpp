// Makes the world build waypoint grids from its path chunks.
#include "core/memory.h"
#include "path/path_grid.h"

namespace {
cPathFinderInterface* MakePathGrid()
{
    return snew<cPathGrid>();
}

struct tRegisterPathGrid
{
    tRegisterPathGrid() { g_pfnMakePathGrid = MakePathGrid; }
} s_registerPathGrid;
}   // namespace
