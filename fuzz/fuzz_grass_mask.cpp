// Grass mask files: the bytes as the mask a grass block names, read by
// cTerrainGrass::Init through the file manager and then looked up across
// the terrain. Every input gives a bit mask, a type map or the logged
// default; lookups stay inside the mask.
#include <string>
#include <vector>

#include "core/memory.h"
#include "fuzz_support.h"
#include "io/file_manager.h"
#include "world/terrain.h"
#include "world/terrain_grass.h"
#include "worldgen.h"

namespace
{
cTerrain* g_terrain = nullptr;

void SetUp()
{
    if (g_terrain)
        return;
    InitPakFileManager(".zip", 1);
    fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
    g_terrain = snew<cTerrain>(4);
    g_terrain->scale = tVect3(2.0f, 0.01f, 2.0f);
    for (int i = 0; i < 3; ++i)
        g_terrain->invScale[i] = 1.0f / g_terrain->scale[i];
    g_terrain->OnChangeHeights();
}
}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    for (int version : {GRASS_MASK_BITS, GRASS_MASK_TYPES})
    {
        const std::vector<uint8_t> b = WorldGenGrassMask(version, 256, 256);
        seeds.emplace_back(b.begin(), b.end());
    }
    const std::vector<uint8_t> odd = WorldGenGrassMask(GRASS_MASK_BITS, 512, 256);
    seeds.emplace_back(odd.begin(), odd.end());
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUp();
    FuzzWriteFile(FuzzTempDir() + "/fuzz.msk", data, size);
    cTerrainGrass* grass = CreateTerrainGrass();
    grass->SetMap(g_terrain);
    grass->Init("", "fuzz.msk", 20.0f, 16, tVect2(0.5f, 0.5f));
    const int w = grass->GetMaskWidth();
    if (w != 256 && w != 512 && w != 1024 && w != 2048)
        FuzzFail("a mask of an unsupported width was kept");
    for (int i = -3; i < 40; ++i)
        grass->OnGrass(float(i) * 0.83f, float(40 - i) * 0.61f);
    grass->Update(tVect3(16.0f, 0.0f, 16.0f));
    DeleteTerrainGrass(grass);
    FuzzEndInput();
    return 0;
}
