// Rain and grass for generated maps: drops over the open leaves landing on
// the first surface below them, a grass block, two grass masks and a grass
// texture with one grass type per quadrant.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "io/stream_endian.h"
#include "render/texture.h"
#include "world/bsp_rain.h"
#include "world/bsp_tree.h"
#include "world/ray_flags.h"
#include "world/ray_hit_info.h"
#include "world/terrain.h"
#include "world/terrain_grass.h"
#include "worldgen.h"

namespace
{
// A small fixed generator (the maps are the same on every machine).
uint32_t Next(uint32_t& s)
{
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

float Unit(uint32_t& s)
{
    return float(Next(s) & 0xFFFF) / 65535.0f;
}

int WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    fclose(f);
    return ok ? 1 : 0;
}
}   // namespace

std::vector<uint8_t> WorldGenGrassMask(int version, int w, int h)
{
    std::vector<uint8_t> b(10);
    StoreLE16(&b[0], uint16_t(version));
    StoreLE32(&b[2], uint32_t(w));
    StoreLE32(&b[6], uint32_t(h));
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096)
        return b;
    if (version == GRASS_MASK_BITS)
    {
        // Grass in stripes: every cell whose column's bit 5 is clear.
        const int rowBytes = w / 8;
        b.resize(10 + size_t(rowBytes) * size_t(h), 0);
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u)
                if (!(u & 32))
                    b[10 + size_t(v) * rowBytes + size_t(u >> 3)] |= uint8_t(1 << (u & 7));
    }
    else if (version == GRASS_MASK_TYPES)
    {
        // Four type heights (the last 0: the sprite height), then a cell
        // per byte: the type set by quarter of the mask, the level growing
        // along v.
        const float heights[4] = {0.3f, 0.5f, 0.8f, 0.0f};
        b.resize(26);
        for (int t = 0; t < 4; ++t)
            StoreLEFloat(&b[10 + 4 * t], heights[t]);
        b.resize(26 + size_t(w) * size_t(h));
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u)
            {
                const int set = 1 << ((u * 2 / w) + 2 * (v * 2 / h));
                const int level = 4 + (v * 12) / h;
                b[26 + size_t(v) * w + size_t(u)] = uint8_t(set | level << 4);
            }
    }
    return b;
}

int WorldGenWriteWeatherContent(const char* folder)
{
    GUARD_BEGIN("WorldGenWriteWeatherContent");
    const std::string root = folder ? folder : ".";
    if (!WriteBytes(root + "/" + WORLDGEN_GRASS_BITS, WorldGenGrassMask(GRASS_MASK_BITS, 256, 256)) ||
        !WriteBytes(root + "/" + WORLDGEN_GRASS_TYPES, WorldGenGrassMask(GRASS_MASK_TYPES, 256, 256)))
        return 0;
    // The grass texture: one colour per quadrant (the four grass types),
    // transparent bars between the blades.
    const unsigned quadrant[4] = {0xFF40A040u, 0xFF80C040u, 0xFFC0C060u, 0xFF306030u};
    std::vector<unsigned> pixels(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            pixels[size_t(y) * 32 + size_t(x)] = (x & 3) == 3 ? 0u : quadrant[(x / 16) + 2 * (y / 16)];
    return cTexture::SaveTga((root + "/Textures/World/GrassBlades.tga").c_str(), 32, 32, pixels.data());
    GUARD_END;
}

int WorldGenAddWeather(cBspTree& world, int dropsPerLeaf, int grass)
{
    GUARD_BEGIN("WorldGenAddWeather");
    if (dropsPerLeaf > 0 && world.m_nLeafs > 0)
    {
        uint32_t seed = 0x5EED71u;
        // Indices are u16: at most 65535 drops.
        const int most = int(std::min<int64_t>(65535, int64_t(world.m_nLeafs) * dropsPerLeaf));
        std::unique_ptr<tRainDrop[]> drops(new tRainDrop[size_t(most)]);
        int count = 0;
        std::vector<std::vector<uint16_t>> lists(size_t(world.m_nLeafs));
        for (int leaf = 0; leaf < world.m_nLeafs && count + dropsPerLeaf <= most; ++leaf)
        {
            const tAABB& box = world.m_pLeafs[leaf].bound;
            if (world.m_pLeafs[leaf].contents != 0 || !(box.max.x > box.min.x) || !(box.max.z > box.min.z))
                continue;
            for (int k = 0; k < dropsPerLeaf; ++k)
            {
                // A drop falls along -y.
                const float x = box.min.x + (box.max.x - box.min.x) * (0.1f + 0.8f * Unit(seed));
                const float z = box.min.z + (box.max.z - box.min.z) * (0.1f + 0.8f * Unit(seed));
                const float y = box.min.y + (box.max.y - box.min.y) * (0.3f + 0.6f * Unit(seed));
                tRainDrop d = {};
                d.top = tVXBsp(tVect3(x, y, z), tVect3(0, 1, 0), 0.0f, 0.0f, 0.0f, 0.0f);
                float bottom = box.min.y;
                d.surface = -1;
                tRayHitInfo hit;
                memset(&hit, 0, sizeof(hit));
                if (world.RayHit(tVect3(x, y, z), tVect3(0, -1, 0), y - box.min.y + 64.0f, hit,
                                 RAY_BRUSHES | RAY_SURFACE) == 1)
                {
                    bottom = hit.point.y;
                    d.surface = hit.surface;
                }
                // Over the yard's terrain a drop ends on the ground, which
                // stands above the floor under it; one starting under the
                // ground is left out.
                float ground = 0.0f;
                if (world.GetTerrain() && world.GetTerrain()->GetHeight(x, z, ground) && ground > bottom)
                {
                    if (ground >= y)
                        continue;
                    bottom = ground;
                    d.surface = -1;
                }
                d.bottom = tVXBsp(tVect3(x, bottom, z), tVect3(0, 1, 0), 0.0f, 1.0f, 0.0f, 0.0f);
                d.drawFrame = -1;
                d.flags = RAIN_DROP_SPLASHES;
                lists[size_t(leaf)].push_back(uint16_t(count));
                drops[size_t(count++)] = d;
            }
        }
        std::vector<int> counts(lists.size());
        std::vector<const uint16_t*> heads(lists.size());
        for (size_t i = 0; i < lists.size(); ++i)
            counts[i] = int(lists[i].size()), heads[i] = lists[i].data();
        if (count > 0)
        {
            cBspRain* rain = snew<cBspRain>();
            rain->SetMap(&world);
            rain->Set(drops.get(), count, 0.02f, counts.data(), heads.data(), int(lists.size()),
                      "RainStreak", "RainSlop", 0.0f);
            if (world.m_pRain)
                sdelete(world.m_pRain);
            world.m_pRain = rain;
        }
    }
    if (grass && world.GetTerrain())
    {
        cTerrainGrass* g = CreateTerrainGrass();
        g->SetMap(world.GetTerrain());
        g->SetParams("GrassBlades", grass == 2 ? WORLDGEN_GRASS_TYPES : WORLDGEN_GRASS_BITS, 60.0f, 90,
                     tVect2(0.4f, 0.5f));
        DeleteTerrainGrass(world.m_pGrass);
        world.m_pGrass = g;
    }
    return 1;
    GUARD_END;
}
