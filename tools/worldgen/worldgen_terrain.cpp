// The yard's terrain: a hilly height field over the sky room of a
// generated level, with a hole, a direction map, visibility rows and its
// split shaders' base path.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/debug_system.h"
#include "core/memory.h"
#include "world/bsp_tree.h"
#include "world/terrain.h"
#include "worldgen.h"

namespace
{
// The classic runtime generator, so the hills are the same everywhere.
struct tGenRandom
{
    unsigned state;
    float Next()   // 0..1
    {
        state = state * 214013u + 2531011u;
        return float((state >> 16) & 0x7FFF) / 32767.0f;
    }
};

int LevelsOf(int size)
{
    for (int l = 1; l <= TERRAIN_MAX_LEVELS; ++l)
        if (size == (1 << l) + 1)
            return l;
    return 0;
}

template <class T>
T* TrackedArray(size_t count)
{
    void* block = cDebugSystem::SafeMalloc(sizeof(T) * (count ? count : 1));
    memset(block, 0, sizeof(T) * (count ? count : 1));
    return static_cast<T*>(block);
}

// A face between a cell outside the yard and a cell of the yard: the only
// way a sight line from outside reaches the yard's ground (its walls are
// solid and its top is sky).
struct tYardOpening
{
    int axis;      // the face's normal axis
    float sign;    // +1 when the yard lies on the face's greater side
    tAABB face;    // flat along axis
};

std::vector<tYardOpening> YardOpenings(const int dims[3], const std::vector<uint8_t>& empty,
                                       const std::vector<int>& yard, float cell)
{
    auto open = [&](int x, int y, int z) {
        return x >= 0 && y >= 0 && z >= 0 && x < dims[0] && y < dims[1] && z < dims[2] &&
               empty[(size_t(z) * size_t(dims[1]) + size_t(y)) * size_t(dims[0]) + size_t(x)];
    };
    auto inYard = [&](const int c[3]) {
        return c[0] >= yard[0] && c[0] < yard[3] && c[1] >= yard[1] && c[1] < yard[4] && c[2] >= yard[2] &&
               c[2] < yard[5];
    };
    std::vector<tYardOpening> openings;
    for (int z = 0; z < dims[2]; ++z)
        for (int y = 0; y < dims[1]; ++y)
            for (int x = 0; x < dims[0]; ++x)
            {
                const int c[3] = {x, y, z};
                if (!open(x, y, z) || inYard(c))
                    continue;
                for (int axis = 0; axis < 3; ++axis)
                    for (int step = -1; step <= 1; step += 2)
                    {
                        int n[3] = {x, y, z};
                        n[axis] += step;
                        if (!inYard(n) || !open(n[0], n[1], n[2]))
                            continue;
                        tYardOpening o;
                        o.axis = axis;
                        o.sign = float(step);
                        o.face = tAABB(float(x) * cell, float(y) * cell, float(z) * cell, float(x + 1) * cell,
                                       float(y + 1) * cell, float(z + 1) * cell);
                        const float plane = float(step > 0 ? c[axis] + 1 : c[axis]) * cell;
                        o.face.min[axis] = o.face.max[axis] = plane;
                        openings.push_back(o);
                    }
            }
    return openings;
}

// The boxes of the visibility blocks (blockCells cells a side), row by row:
// their ground and the heights of their samples, a little grown so that a
// sight line grazing a block's edge still counts.
std::vector<tAABB> TerrainBlockBoxes(const cTerrain& t, int blockCells)
{
    const int s = (t.size - 1) / blockCells;
    std::vector<tAABB> boxes;
    boxes.reserve(size_t(s) * size_t(s));
    const float grow = 0.5f;
    for (int z = 0; z < s; ++z)
        for (int x = 0; x < s; ++x)
        {
            int lo = 0xFFFF, hi = 0;
            for (int r = z * blockCells; r <= (z + 1) * blockCells; ++r)
                for (int c = x * blockCells; c <= (x + 1) * blockCells; ++c)
                {
                    const int h = t.heights[r * t.size + c];
                    lo = h < lo ? h : lo;
                    hi = h > hi ? h : hi;
                }
            boxes.push_back(tAABB(t.origin.x + float(x * blockCells) * t.scale.x - grow,
                                  t.origin.y + float(lo) * t.scale.y - grow,
                                  t.origin.z + float(z * blockCells) * t.scale.z - grow,
                                  t.origin.x + float((x + 1) * blockCells) * t.scale.x + grow,
                                  t.origin.y + float(hi) * t.scale.y + grow,
                                  t.origin.z + float((z + 1) * blockCells) * t.scale.z + grow));
        }
    return boxes;
}

// Some segment from a point of from to a point of to crosses the opening's
// face. Exact for boxes: where the segment from a to k meets the face's
// plane, at the fraction f = (plane - a) / (k - a) along the normal axis,
// its other two coordinates are (1 - f) a + f k; for one f those range over
// a rectangle spanned by the two boxes, and f itself over an interval set
// by the boxes' extents along the normal. A fraction of that interval
// whose rectangle meets the face is a clear line (the yard's inside is
// empty, and what lies between from and the opening is not looked at: the
// test only ever shows more).
bool SegmentThrough(const tAABB& from, const tYardOpening& o, const tAABB& to)
{
    const int n = o.axis;
    const float plane = o.face.min[n] * o.sign;
    // Along the normal in the frame where the yard lies on the greater side.
    const float a0 = o.sign > 0 ? from.min[n] : -from.max[n], a1 = o.sign > 0 ? from.max[n] : -from.min[n];
    // Only the part of to beyond the plane (a block grown across it).
    const float k0 = std::max(plane, o.sign > 0 ? to.min[n] : -to.max[n]), k1 = o.sign > 0 ? to.max[n] : -to.min[n];
    if (a1 > plane || k1 < plane || k1 <= a0)
        return false;
    // f falls as a or k grows.
    float lo = k1 > a1 ? (plane - a1) / (k1 - a1) : 0.0f;
    float hi = k0 > a0 ? (plane - a0) / (k0 - a0) : 1.0f;
    for (int u = 0; u < 3; ++u)
    {
        if (u == n)
            continue;
        // The rectangle's low edge at f stays at or below the face's high
        // edge, and its high edge at or above the face's low edge.
        const float limits[2][3] = {{from.min[u], to.min[u] - from.min[u], o.face.max[u]},
                                    {-from.max[u], from.max[u] - to.max[u], -o.face.min[u]}};
        for (const auto& l : limits)   // l[0] + f l[1] <= l[2]
        {
            if (l[1] > 0.0f)
                hi = std::min(hi, (l[2] - l[0]) / l[1]);
            else if (l[1] < 0.0f)
                lo = std::max(lo, (l[2] - l[0]) / l[1]);
            else if (l[0] > l[2])
                return false;
        }
    }
    return lo <= hi;
}

bool SeenThroughAnOpening(const tAABB& leaf, const std::vector<tYardOpening>& openings, const tAABB& block)
{
    for (const tYardOpening& o : openings)
        if (SegmentThrough(leaf, o, block))
            return true;
    return false;
}
}   // namespace

void WorldGenFillHills(cTerrain& terrain, unsigned seed)
{
    tGenRandom rnd{seed};
    struct tWave
    {
        float fx, fz, px, pz, amp;
    } waves[6];
    // Broad hills first, then smaller bumps; the frequencies are per sample,
    // so a larger terrain is a larger country of hills of the same kind.
    const float unit = 1.0f;
    for (int i = 0; i < 6; ++i)
    {
        const float f = (0.02f + 0.03f * float(i)) * (0.75f + 0.5f * rnd.Next()) * unit;
        waves[i] = {f, f * (0.6f + 0.8f * rnd.Next()), 6.2831853f * rnd.Next(), 6.2831853f * rnd.Next(),
                    1.0f / float(1 + i)};
    }
    float total = 0.0f;
    for (const tWave& w : waves)
        total += w.amp;
    for (int r = 0; r < terrain.size; ++r)
        for (int c = 0; c < terrain.size; ++c)
        {
            float h = 0.0f;
            for (const tWave& w : waves)
                h += w.amp * std::sin(w.fx * float(c) + w.px) * std::cos(w.fz * float(r) + w.pz);
            // -total..total onto 0..16383.
            const float s = (h / total + 1.0f) * 0.5f * 16383.0f;
            // Even samples: what a loaded terrain holds.
            terrain.heights[r * terrain.size + c] = uint16_t(uint16_t(s < 0.0f ? 0 : s > 16383.0f ? 16383 : s) & 0xFFFE);
        }
}

unsigned WorldGenTerrainHole(int size)
{
    const int levels = LevelsOf(size);
    if (levels < 2)
        return 0;
    // A block of 4 x 4 cells (or the whole last level on a small terrain)
    // a little off the middle.
    const int level = levels >= 3 ? levels - 2 : levels - 1;
    const int side = 1 << level;
    const int x = side / 2 + (side > 4 ? 1 : 0), z = side / 2 - (side > 4 ? 1 : 0);
    return unsigned(level) << 28 | unsigned(x) << 14 | unsigned(z);
}

int WorldGenAddTerrain(cBspTree& world, const char* preset, const int* args, int size)
{
    const int levels = LevelsOf(size);
    int dims[3];
    std::vector<uint8_t> empty;
    std::vector<std::vector<int>> rooms;
    if (!levels || !WorldGenLayoutCells(preset, args, dims, empty, rooms) || rooms.empty())
        return 0;
    const std::vector<int>& yard = rooms.back();
    const float cell = WorldGenCellSize();
    world.CreateTerrain();
    cTerrain& t = *world.m_pTerrain;
    t.size = size;
    t.levels = levels;
    t.heights = TrackedArray<uint16_t>(size_t(size) * size_t(size));
    // The height field lies on the yard's floor (its x and z); its samples
    // rise from a little above the floor along +y.
    const float spanX = float(yard[3] - yard[0]) * cell, spanZ = float(yard[5] - yard[2]) * cell;
    t.origin = tVect3(float(yard[0]) * cell, float(yard[1]) * cell + 2.0f, float(yard[2]) * cell);
    t.scale = tVect3(spanX / float(size - 1), 24.0f / 16383.0f, spanZ / float(size - 1));
    t.invScale[0] = 1.0f / t.scale.x;
    t.invScale[1] = 1.0f / t.scale.y;
    t.invScale[2] = 1.0f / t.scale.z;
    WorldGenFillHills(t, 0x7E55A1u + unsigned(size));
    strcpy(t.shaderPath, WORLDGEN_TERRAIN_SHADER_PATH);
    strcpy(t.auxName, "yard");
    t.numInvisible = 1;
    t.invisible = TrackedArray<uint32_t>(1);
    t.invisible[0] = WorldGenTerrainHole(size);

    // The direction map: 4-unit texels over the yard, tiles alternating
    // between two blocks and the uniform values 3 and 1.
    const float texel = 4.0f;
    int texels = int(std::ceil(std::max(spanX, spanZ) / texel));
    texels = texels < 1 ? 1 : texels > TERRAIN_DIRMAP_MAX_TEXELS ? TERRAIN_DIRMAP_MAX_TEXELS : texels;
    const int tilesPerSide = (texels + 15) / 16;
    tTerrainDirMap* map = TrackedArray<tTerrainDirMap>(1);
    map->texelSize = texel;
    map->texels = texels;
    map->numBlocks = 2;
    map->numTiles = (tilesPerSide - 1) * 64 + tilesPerSide;
    map->tiles = TrackedArray<uint16_t>(size_t(map->numTiles));
    map->blocks = TrackedArray<uint32_t>(2 * 16);
    for (int i = 0; i < map->numTiles; ++i)
    {
        const int tx = i % 64, tz = i / 64;
        static const uint16_t kinds[4] = {0, 0xC000, 1, 0x4000};
        map->tiles[i] = kinds[(tx + tz) & 3];
    }
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 16; ++col)
        {
            map->blocks[row] |= uint32_t(((col + row) >> 3) & 3) << (2 * col);       // a diagonal ramp
            map->blocks[16 + row] |= uint32_t(((col ^ row) & 1) ? 3 : 0) << (2 * col); // a checker
        }
    t.dirMap = map;

    // Visibility of blocks of 8 x 8 cells.
    world.m_nTerSplitLevel = 2;
    world.m_nTerVisLevel = levels >= 3 ? 3 : 0;
    const int s = (size - 1) >> world.m_nTerVisLevel;
    const int rowBytes = (s * s + 7) / 8;
    if (world.m_nLeafs > 0)
    {
        uint8_t* rows = TrackedArray<uint8_t>(size_t(world.m_nLeafs) * size_t(rowBytes));
        const std::vector<tAABB> blocks = TerrainBlockBoxes(t, 1 << world.m_nTerVisLevel);
        const std::vector<tYardOpening> openings = YardOpenings(dims, empty, yard, cell);
        const int skyZone = world.m_nZones - 1;
        for (int leaf = 0; leaf < world.m_nLeafs; ++leaf)
        {
            uint8_t* row = rows + size_t(leaf) * size_t(rowBytes);
            const bool yardLeaf = world.m_pLeafs[leaf].zone == skyZone;
            for (int b = 0; b < s * s; ++b)
                if (yardLeaf || SeenThroughAnOpening(world.m_pLeafs[leaf].bound, openings, blocks[size_t(b)]))
                    row[b >> 3] |= uint8_t(1 << (b & 7));
        }
        world.m_pTerVis = rows;
        world.m_nTerVisLeafs = world.m_nLeafs;
        world.m_nTerVisSize = s;
    }
    return 1;
}
