// Portal files: the bytes as the portal file beside a generated map, read
// by cBspTree::LoadPrtFile as a level load does. A read file holds only
// point counts and plane indices the map allows.
#include <string>
#include <vector>

#include "core/guard.h"
#include "fuzz_support.h"
#include "platform/message_box.h"
#include "world/bsp_chunks.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace
{
const int kLoad = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;

std::string MapPath()
{
    return FuzzTempDir() + "/rooms.bsp";
}

cBspTree& World()
{
    static cBspTree* world = [] {
        SetMessageBoxAnswer(IDOK);
        auto* w = new cBspTree;
        if (!WorldGenWrite("tworooms", nullptr, MapPath().c_str(), tWorldGenOptions()) ||
            !w->Load(MapPath().c_str(), kLoad, 0))
            FuzzFail("the generator could not write the map");
        return w;
    }();
    return *world;
}
}   // namespace

std::vector<std::string> FuzzSeeds()
{
    World();
    return {FuzzReadDiskFile(FuzzTempDir() + "/rooms.prt")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cBspTree& world = World();
    FuzzWriteFile(FuzzTempDir() + "/rooms.prt", data, size);
    try
    {
        if (world.LoadPrtFile(MapPath().c_str(), 0))
        {
            for (int l = 0; l < world.m_nLeafHulls; ++l)
                for (int k = 0; k < world.m_pLeafHulls[l].numPlanes; ++k)
                    if (world.m_pLeafHulls[l].planes[k] >= world.m_nPlanes)
                        FuzzFail("a hull plane outside the map's planes");
        }
    }
    catch (const cBackTraceException&)
    {
        FuzzFail("an engine error instead of a refusal");
    }
    FuzzEndInput();
    return 0;
}
