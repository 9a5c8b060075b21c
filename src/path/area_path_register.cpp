// Makes the world build area path finders from its path chunk.
#include "core/memory.h"
#include "path/area_path_finder.h"

namespace {
cPathFinderInterface* MakeAreaPathFinder()
{
    return snew<cAreaPathFinder>();
}

struct tRegisterAreaPathFinder
{
    tRegisterAreaPathFinder() { g_pfnMakeAreaPathFinder = MakeAreaPathFinder; }
} s_registerAreaPathFinder;
}   // namespace
