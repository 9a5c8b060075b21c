// The terrain's data: construction and teardown, the terrain block of the
// map file, the direction map, preparation after loading, and the point
// queries (height, normal, direction-map factor).
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/stream_endian.h"
#include "world/bsp_file_records.h"
#include "world/bsp_read_support.h"
#include "world/terrain.h"

// Holds a terrain's data from construction to teardown, moves it to and from the map file, and
// answers height, normal and direction-map queries at a point. Load checks the block's header
// before it replaces the samples; AfterLoad then derives the subdivision, block maps, split names
// and drawing batch. Height and normal queries share one path: Locate finds the cell, CellTriangle
// picks its half, TriangleUnder builds the three corners, and the caller solves their plane.
// Locate works with invScale, so each change of scale has to be followed by ComputeInvScale.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "terrain samples are read and written as they lie");

namespace
{
// text is used as the format string and must take exactly one int.
void TerrainLog(const char* text, int value)
{
    cDebugSystem::SendToLog(CH_BSP, text, value);
}

// NaN fails both tests, but infinity is above 0 and is caught only by isfinite.
bool FinitePositive(float v)
{
    return std::isfinite(v) && v > 0.0f;
}
}   // namespace

cTerrain::cTerrain()
{
    GUARD_BEGIN("cTerrain::cTerrain()");
    Init();
    GUARD_END;
}

// Levels 3 gives 9 samples and 8 cells per side. The block maps are made from the samples as
// allocated, so they are out of date once the caller has filled in heights and must be rebuilt
// with OnChangeHeights.
cTerrain::cTerrain(int newLevels)
{
    GUARD_BEGIN("cTerrain::cTerrain()");
    Init();
    if (newLevels < 1 || newLevels > TERRAIN_MAX_LEVELS)
        ENGINE_ERROR(CH_BSP, "terrain levels %d outside 1..%d\n", newLevels, int(TERRAIN_MAX_LEVELS));
    levels = newLevels;
    size = (1 << newLevels) + 1;
    heights = BspAlloc<uint16_t>(int64_t(size) * size);
    AllocBlockMaps();
    MakeBlockMaps();
    GUARD_END;
}

cTerrain::~cTerrain()
{
    Free();
}

// Free can run first even on a new object, because the in-class initialisers have already set the
// pointers to null. Unlike Free, which leaves no node storage, this ends with room for
// TERRAIN_NODES_INITIAL nodes.
void cTerrain::Init()
{
    GUARD_BEGIN("cTerrain::Init()");
    Free();
    origin = tVect3(0.0f, 0.0f, 0.0f);
    scale = tVect3(1.0f, 1.0f, 1.0f);
    ComputeInvScale();
    size = levels = 0;
    shaderPath[0] = auxName[0] = 0;
    flags = 0;
    drawState = TERRAIN_DRAW_NORMAL;
    numInvisible = 0;
    firstUpdate = 1;
    heightBase = 0.0f;
    heightRange = 65535.0f;
    numBlockLevels = 0;
    pvsLevel = -1;
    clipFarOffset = 0.0f;
    SetUpdateBoundClip(nullptr);
    numSplits = splitLevel = 0;
    splitScale = 0.0f;
    rootNode = TERRAIN_NODE_NONE;
    subdivCount = 0;
    subdivFactor = 1.0f;
    tableLodError = -1.0f;
    tableDirty = 1;
    numDirs = nextDir = 0;
    numFinished = 0;
    lastPvsRow = nullptr;
    pvsRowSet = 0;
    batchVertCount = batchIndexCount = 0;
    batchShader = -1;
    batchWorld = i4x4;
    m_nLoadLimit = -1;
    nodes = static_cast<tTerrainNode*>(cDebugSystem::SafeMalloc(sizeof(tTerrainNode) * TERRAIN_NODES_INITIAL));
    nodeFirstVert = BspAllocRaw<int32_t>(TERRAIN_NODES_INITIAL);
    numCacheVerts = maxCacheVerts = 0;
    numNodes = 0;
    maxNodes = TERRAIN_NODES_INITIAL;
    GUARD_END;
}

void cTerrain::Free()
{
    GUARD_BEGIN("cTerrain:Free");
    BspRelease(batchVerts);
    BspRelease(batchIndices);
    BspRelease(pvsBuffer);
    for (unsigned char*& row : pvsRows)
        row = nullptr;
    // With -1 PvsVisible answers 1 for each level before it reads a row, so the cleared row
    // pointers are not followed.
    pvsLevel = -1;
    BspRelease(hiddenCells);
    FreeSplits();
    FreeDirMap();
    BspRelease(heights);
    for (int i = 0; i < 16; ++i)
        BspRelease(blockMaps[i]);
    numBlockLevels = 0;
    BspRelease(nodes);
    BspRelease(nodeFirstVert);
    BspRelease(cacheVerts);
    numNodes = maxNodes = 0;
    numCacheVerts = maxCacheVerts = 0;
    rootNode = TERRAIN_NODE_NONE;
    BspRelease(invisible);
    numInvisible = 0;
    BspRelease(finished);
    numFinished = maxFinished = 0;
    GUARD_END;
}

void cTerrain::FreeDirMap()
{
    if (!dirMap)
        return;
    BspRelease(dirMap->tiles);
    BspRelease(dirMap->blocks);
    BspRelease(dirMap);
}

// Must run after every change of scale, and no component may be 0; Load admits only finite values
// above 0.
void cTerrain::ComputeInvScale()
{
    invScale[0] = 1.0f / scale.x;
    invScale[1] = 1.0f / scale.y;
    invScale[2] = 1.0f / scale.z;
}

// ---- the terrain block --------------------------------------------------------------------------

int cTerrain::Load(cFile* file, int flag, int withHidden)
{
    GUARD_BEGIN("cTerrain:Load");
    (void)flag;
    clipFarOffset = 0.0f;
    // left is the byte budget of this call: the rest of the file, or the load limit when that is
    // smaller. A limit of -1 leaves the file's rest as it is.
    int64_t left = file ? file->GetSize() - file->GetPos() : 0;
    if (m_nLoadLimit >= 0 && m_nLoadLimit < left)
        left = m_nLoadLimit;
    // Reset before the first possible return, so that a failed load does not pass its limit on to
    // the next one.
    m_nLoadLimit = -1;
    // A request beyond the budget is refused before the file is touched, and a short read counts
    // as a failure too.
    auto read = [&](void* dest, int64_t bytes) {
        if (bytes > left || file->Read(dest, bytes) != bytes)
            return 0;
        left -= bytes;
        return 1;
    };
    uint8_t head[32];
    if (!read(head, sizeof(head)))
    {
        TerrainLog("ERROR: terrain block cut short in its first %d bytes\n", 32);
        return 0;
    }
    // The range of lv is tested before it is used as a shift count. Levels 3 demands n = 9; any
    // other n is refused.
    const uint32_t n = LoadLE32(head), lv = LoadLE32(head + 4);
    if (lv < 1 || lv > TERRAIN_MAX_LEVELS || n != (1u << lv) + 1)
    {
        TerrainLog("ERROR: terrain size %d is not 2^levels + 1\n", int(n));
        return 0;
    }
    float v[6];
    memcpy(v, head + 8, sizeof(v));
    // Values 0 to 2 are the origin and may have any sign; 3 to 5 are the scale, which is later
    // divided by and so must be above 0.
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(v[i]) || (i >= 3 && v[i] <= 0.0f))
        {
            TerrainLog("ERROR: terrain placement value %d is not usable\n", i);
            return 0;
        }
    const int64_t sampleBytes = int64_t(n) * n * 2;
    // Checked before anything is allocated, so a wrong size cannot ask for a huge buffer. Two
    // names of 256 bytes and the flag word must follow the samples: 9 samples per side need 162 +
    // 512 + 4 = 678 bytes.
    if (sampleBytes + 2 * 256 + 4 > left)
    {
        TerrainLog("ERROR: terrain samples (%d per side) do not fit the block\n", int(n));
        return 0;
    }
    // The refusals above leave the held samples alone; from here on they are gone, even when a
    // later read fails and 0 is returned.
    BspRelease(heights);
    BspRelease(invisible);
    numInvisible = 0;
    size = int(n);
    levels = int(lv);
    origin = tVect3(v[0], v[1], v[2]);
    scale = tVect3(v[3], v[4], v[5]);
    heights = BspAllocRaw<uint16_t>(int64_t(n) * n);
    // The short-circuit order is the order of the fields in the file, and nothing more is read
    // after the first failure.
    int ok = read(heights, sampleBytes) && read(shaderPath, 256) && read(auxName, 256);
    uint8_t word[4] = {};
    ok = ok && read(word, 4);
    // The names are used as C strings, and a stored name may fill all 256 bytes without a
    // terminator.
    shaderPath[255] = auxName[255] = 0;
    flags = LoadLE32(word);
    if (ok && withHidden == 1)
    {
        ok = read(word, 4);
        const uint32_t count = LoadLE32(word);
        // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32
        // bits and pass.
        if (ok && int64_t(count) * 4 > left)
            ok = 0;
        if (ok && count)
        {
            invisible = BspAllocRaw<uint32_t>(count);
            ok = read(invisible, int64_t(count) * 4);
            // Entries outside the grid would address blocks that do not exist.
            int kept = 0;
            for (uint32_t i = 0; ok && i < count; ++i)
            {
                // Valid entries are moved down in place; kept never runs ahead of i, so no unread
                // entry is overwritten.
                if (HiddenEntryValid(invisible[i]))
                    invisible[kept++] = invisible[i];
                else
                    cDebugSystem::SendToLog(CH_BSP, "terrain: hidden block entry 0x%08X outside the grid skipped\n",
                                            invisible[i]);
            }
            numInvisible = kept;
        }
    }
    if (!ok)
    {
        TerrainLog("ERROR: terrain block cut short after its %d samples a side\n", size);
        return 0;
    }
    // A stored sample of 1001 becomes 1000, and Save later writes the reduced value.
    for (int64_t i = 0, count = int64_t(n) * n; i < count; ++i)
        heights[i] &= 0xFFFE;
    ComputeInvScale();
    return 1;
    GUARD_END;
}

// An entry packs the level in its top 4 bits, then 14 bits of x and 14 of z. 0x20004003 is level
// 2, x 1, z 3, which fits the 4 x 4 blocks of that level; z 4 would not. It compares with levels,
// so Load sets that member before it filters the list.
int cTerrain::HiddenEntryValid(uint32_t entry) const
{
    const int level = int(entry >> 28), x = int((entry >> 14) & 0x3FFF), z = int(entry & 0x3FFF);
    return level <= levels && x < (1 << level) && z < (1 << level);
}

// Writes the fields in the order Load reads them. As the hidden-block count is written even when
// it is 0, the result has to be read with withHidden 1 to consume the whole block.
void cTerrain::Save(FILE* file)
{
    GUARD_BEGIN("cTerrain::Save");
    if (!file)
        return;
    uint8_t head[32];
    StoreLE32(head, uint32_t(size));
    StoreLE32(head + 4, uint32_t(levels));
    const float v[6] = {origin.x, origin.y, origin.z, scale.x, scale.y, scale.z};
    memcpy(head + 8, v, sizeof(v));
    fwrite(head, 1, sizeof(head), file);
    if (heights && size > 0)
        fwrite(heights, 2, size_t(size) * size_t(size), file);
    fwrite(shaderPath, 1, 256, file);
    fwrite(auxName, 1, 256, file);
    uint8_t word[4];
    StoreLE32(word, flags);
    fwrite(word, 1, 4, file);
    StoreLE32(word, uint32_t(numInvisible));
    fwrite(word, 1, 4, file);
    if (numInvisible)
        fwrite(invisible, 4, size_t(numInvisible), file);
    GUARD_END;
}

// ---- the direction map --------------------------------------------------------------------------

int cTerrain::ReadDirMap(cBspBytesIn& in)
{
    GUARD_BEGIN("cTerrain::ReadDirMap");
    // The old map goes first, so after a refusal there is none and GetDirMap answers 1.0.
    FreeDirMap();
    if (in.Left() < TERRAIN_DIRMAP_RECORD)
    {
        cDebugSystem::SendToLog(CH_BSP, "terrain: direction map dropped (record cut short)\n");
        return 0;
    }
    tTerrainDirMap m = {};
    m.texelSize = in.F32();
    m.reserved = in.U32();
    m.texels = in.I32();
    m.numBlocks = in.I32();
    m.numTiles = in.I32();
    in.U32();   // the two pointer words of the stored record
    in.U32();
    const char* why = nullptr;
    // Tiles the texels reach (reckoned for a count in range; others are refused first).
    const int side = m.texels >= 1 && m.texels <= TERRAIN_DIRMAP_MAX_TEXELS ? (m.texels - 1) >> 4 : 0;
    // The index of the last tile a texel can reach, plus one, by the same 64-tile stride GetDirMap
    // uses. For 100 texels side is 6, so 6 * 64 + 6 + 1 = 391 tiles are needed.
    const int tileSpan = side * 64 + side + 1;
    // The first failing check names the reason. Tiles and blocks are measured one by one and then
    // together, since each may fit the payload alone while both do not.
    if (!FinitePositive(m.texelSize))
        why = "texel size";
    else if (m.texels < 1 || m.texels > TERRAIN_DIRMAP_MAX_TEXELS)
        why = "texels per side";
    else if (m.numTiles < tileSpan || !in.Holds(m.numTiles, 2))
        why = "tile count";
    else if (m.numBlocks < 0 || !in.Holds(m.numBlocks, 64) ||
             int64_t(m.numTiles) * 2 + int64_t(m.numBlocks) * 64 > int64_t(in.Left()))
        why = "block count";
    if (!why)
    {
        m.tiles = BspAllocRaw<uint16_t>(m.numTiles);
        m.blocks = BspAllocRaw<uint32_t>(int64_t(m.numBlocks) * 16);
        for (int i = 0; i < m.numTiles; ++i)
        {
            m.tiles[i] = in.U16();
            // With 5 blocks, entry 4 is the highest block number allowed, while 0x4000 and above
            // are uniform tiles that need no block. GetDirMap relies on this and does not check
            // the entry again.
            if (m.tiles[i] < 0x4000 && m.tiles[i] >= m.numBlocks)
                why = "tile names a missing block";
        }
        for (int64_t i = 0, count = int64_t(m.numBlocks) * 16; i < count; ++i)
            m.blocks[i] = in.U32();
        if (in.Failed())
            why = "payload cut short";
    }
    if (why)
    {
        // Both pointers are still null here when the record was refused before the allocations.
        BspRelease(m.tiles);
        BspRelease(m.blocks);
        cDebugSystem::SendToLog(CH_BSP, "terrain: direction map dropped (%s)\n", why);
        return 0;
    }
    // Only a fully checked map is published; the new record takes over the two arrays held by m.
    dirMap = BspAllocRaw<tTerrainDirMap>(1);
    *dirMap = m;
    return 1;
    GUARD_END;
}

void cTerrain::WriteDirMap(FILE* file) const
{
    GUARD_BEGIN("cTerrain::WriteDirMap");
    if (!dirMap || !file)
        return;
    // The record is built by offset because the struct's own size varies with the pointer size.
    // Bytes 20 to 27, the pointer words, stay 0.
    uint8_t record[TERRAIN_DIRMAP_RECORD] = {};
    memcpy(record, &dirMap->texelSize, 4);
    StoreLE32(record + 4, dirMap->reserved);
    StoreLE32(record + 8, uint32_t(dirMap->texels));
    StoreLE32(record + 12, uint32_t(dirMap->numBlocks));
    StoreLE32(record + 16, uint32_t(dirMap->numTiles));
    fwrite(record, 1, sizeof(record), file);
    if (dirMap->numTiles)
        fwrite(dirMap->tiles, 2, size_t(dirMap->numTiles), file);
    if (dirMap->numBlocks)
        fwrite(dirMap->blocks, 4, size_t(dirMap->numBlocks) * 16, file);
    GUARD_END;
}

// ---- preparation --------------------------------------------------------------------------------

void cTerrain::AfterLoad(int loadShaders)
{
    GUARD_BEGIN("cTerrain::AfterLoad()");
    float s = scale.x;
    subdivCount = 0;
    // Halves the cell size until it is 13 or less, at most 16 times: 100 goes to 50, 25 and 12.5,
    // which gives a count of 3 and a factor of 8.
    while (s > 13.0f && subdivCount < 16)
    {
        s *= 0.5f;
        ++subdivCount;
    }
    subdivFactor = float(1 << subdivCount);
    SetUpdateBoundClip(nullptr);
    BspRelease(hiddenCells);
    // One bit per cell, rounded up to whole bytes: 8 x 8 cells take 8 bytes. Without a grid the
    // pointer stays null and IsCellHidden answers 0.
    if (size > 1)
        hiddenCells = BspAlloc<uint8_t>((int64_t(size - 1) * (size - 1) + 7) / 8);
    AllocBlockMaps();
    MakeBlockMaps();
    if (loadShaders && numSplits)
    {
        // The file-name part of the path: no drive, folder or extension.
        const char* name = shaderPath;
        for (const char* p = shaderPath; *p; ++p)
            if (*p == '\\' || *p == '/' || *p == ':')
                name = p + 1;
        char base[256];
        snprint(base, sizeof(base), "%s", name);
        // Only the last extension is cut. A path "maps\hill.ter" leaves "hill", and its splits
        // become HILL00, HILL01 and so on.
        if (char* dot = strrchr(base, '.'))
            *dot = 0;
        for (int j = 0; j < numSplits; ++j)
        {
            char split[300];
            snprint(split, sizeof(split), "%s%.2d", base, j);
            // The cast matters because toupper is undefined for negative char values other than
            // EOF.
            for (char* p = split; *p; ++p)
                *p = char(toupper(static_cast<unsigned char>(*p)));
            SetSplitShader(j, split);
        }
        LoadShaders();
    }
    // The batch buffers have a fixed size, so a repeated call keeps the ones already there.
    if (!batchVerts)
        batchVerts = BspAllocRaw<tVXColor>(TERRAIN_BATCH_VERTICES);
    if (!batchIndices)
        batchIndices = BspAllocRaw<uint16_t>(TERRAIN_BATCH_INDICES);
    for (int i = 0; i < TERRAIN_BATCH_VERTICES; ++i)
        batchVerts[i].color = 0xFFFFFFFF;
    batchVertCount = batchIndexCount = 0;
    GUARD_END;
}

// Needed after samples are edited in place, since the block maps hold values derived from them.
// The point queries read the samples directly and see an edit at once.
void cTerrain::OnChangeHeights()
{
    GUARD_BEGIN("cTerrain::OnChangeHeights");
    MakeBlockMaps();
    GUARD_END;
}

// factor must not be 0, because the inverse scale is computed from the result. The samples
// themselves stay unchanged.
void cTerrain::Scale(float factor)
{
    GUARD_BEGIN("cTerrain::Scale");
    scale = scale * factor;
    origin = origin * factor;
    if (dirMap)
        dirMap->texelSize *= factor;
    ComputeInvScale();
    // The table holds squared distances, so a factor of 2 makes each entry 4 times as large.
    for (float& e : errorTable)
        e *= factor * factor;
    updateLodError = 1;
    tableDirty = 1;
    GUARD_END;
}

// ---- point queries ------------------------------------------------------------------------------

int cTerrain::Locate(float x, float z, float& u, float& v, int& c, int& r) const
{
    if (!heights || size < 2)
        return 0;
    // The whole part of a grid position names the cell and the fraction the place within it:
    // origin 10, scale 2 and x 17 give u = 3.5, cell 3. The range test that follows is written as
    // a negation so that NaN fails it as well.
    u = (x - origin.x) * invScale[0];
    v = (z - origin.z) * invScale[2];
    // Compared as floats first: a position far off the grid must not be
    // converted to an integer it cannot fit.
    if (!(u > -1.0f && u < float(size - 1) && v > -1.0f && v < float(size - 1)))
        return 0;
    // The last sample row and column start no cell: with 9 samples per side, u = 8 has already
    // been refused.
    c = int(u);
    r = int(v);
    return c >= 0 && c < size - 1 && r >= 0 && r < size - 1;
}

void cTerrain::CellTriangle(int c, int r, float fx, float fz, int corners[3][2]) const
{
    static const int table[4][3][2] = {
        {{0, 0}, {0, 1}, {1, 1}},   // even, fz >= fx
        {{1, 1}, {1, 0}, {0, 0}},   // even, fz < fx
        {{1, 0}, {0, 0}, {0, 1}},   // odd, fx <= 1 - fz
        {{0, 1}, {1, 1}, {1, 0}},   // odd, fx > 1 - fz
    };
    int row;
    if (((c + r) & 1) == 0)
        row = fz >= fx ? 0 : 1;
    else
        row = fx <= 1.0f - fz ? 2 : 3;
    memcpy(corners, table[row], sizeof(table[row]));
}

// A result of 0.0 may also be a real height; use the overload that returns an int to tell the two
// apart.
float cTerrain::GetHeight(float x, float z)
{
    float h = 0.0f;
    return GetHeight(x, z, h) ? h : 0.0f;
}

int cTerrain::TriangleUnder(float x, float z, const tVect3& unit, tVect3 p[3], float& u, float& v) const
{
    int c, r;
    if (!Locate(x, z, u, v, c, r))
        return 0;
    int k[3][2];
    CellTriangle(c, r, u - float(c), v - float(r), k);
    for (int i = 0; i < 3; ++i)
    {
        // c and r are at most size - 2 here, so a corner one step further is still a valid sample.
        const int cc = c + k[i][0], rr = r + k[i][1];
        p[i] = tVect3(float(cc) * unit.x, float(Sample(cc, rr)) * unit.y, float(rr) * unit.z);
    }
    return 1;
}

int cTerrain::GetHeight(float x, float z, float& height)
{
    GUARD_BEGIN("cTerrain::GetHeight");
    // The plane through the three corners in grid units, solved for y at (u, v).
    tVect3 p[3];
    float u, v;
    if (!TriangleUnder(x, z, tVect3(1.0f, 1.0f, 1.0f), p, u, v))
        return 0;
    // With samples 10 at (0, 0) and (0, 1) and 20 at (1, 1), n is (-10, 1, 0), and at u = v = 0.5
    // y is 10 + 5 = 15. In grid units n.y is 1 for all four corner orders, so the division cannot
    // be by 0.
    const tVect3 n = (p[0] - p[1]) ^ (p[1] - p[2]);
    const float y = p[0].y - (n.x * (u - p[0].x) + n.z * (v - p[0].z)) / n.y;
    height = y * scale.y + origin.y;
    return 1;
    GUARD_END;
}

int cTerrain::GetNormal(float x, float z, tVect3& normal)
{
    float h;
    return GetHeightAndNormal(x, z, h, normal);
}

int cTerrain::GetHeightAndNormal(float x, float z, float& height, tVect3& normal)
{
    GUARD_BEGIN("cTerrain::GetHeightAndNormal");
    // The same in world units relative to the origin, the normal first.
    tVect3 p[3];
    float u, v;
    if (!TriangleUnder(x, z, scale, p, u, v))
        return 0;
    // The corners are scaled here, because unequal scales tilt the normal. Normalising it does not
    // alter the height below, which uses only the ratios to n.y.
    tVect3 n = (p[0] - p[1]) ^ (p[1] - p[2]);
    const float len = VectLen(n);
    if (len != 0.0f)
        n = n * (1.0f / len);
    const float wx = u * scale.x, wz = v * scale.z;
    height = p[0].y - (n.x * (wx - p[0].x) + n.z * (wz - p[0].z)) / n.y + origin.y;
    normal = n;
    return 1;
    GUARD_END;
}

float cTerrain::GetDirMap(float x, float z)
{
    GUARD_BEGIN("cTerrain::GetDirMap");
    if (!dirMap)
        return 1.0f;
    const tTerrainDirMap& m = *dirMap;
    const float u = (x - origin.x) / m.texelSize, v = (z - origin.z) / m.texelSize;
    if (!(u > -1.0f && u < float(m.texels) && v > -1.0f && v < float(m.texels)))
        return 1.0f;
    const int a = int(u), b = int(v);
    if (a < 0 || a >= m.texels || b < 0 || b >= m.texels)
        return 1.0f;
    // At the last texel the neighbour is the texel itself, so the blend stays inside the map.
    const int a1 = a + 1 < m.texels ? a + 1 : m.texels - 1, b1 = b + 1 < m.texels ? b + 1 : m.texels - 1;
    auto texel = [&m](int tu, int tv) -> float {
        // Texel (37, 20) lies in tile 1 * 64 + 2 = 66. If that entry is 3, its bits are in word 3
        // * 16 + 4 = 52, shifted down by 2 * 5 = 10.
        const uint16_t tile = m.tiles[(tv >> 4) * 64 + (tu >> 4)];
        if (tile >= 0x4000)
            return float(tile >> 14);
        return float((m.blocks[tile * 16 + (tv & 15)] >> (2 * (tu & 15))) & 3);
    };
    const float fx = u - float(a), fz = v - float(b);
    const float t00 = texel(a, b), t10 = texel(a1, b), t01 = texel(a, b1), t11 = texel(a1, b1);
    // Blends along x in both texel rows, then along z between them. Texels hold 0 to 3, so the
    // factor 0.333 brings the result to at most 0.999.
    const float top = t00 + (t10 - t00) * fx, bottom = t01 + (t11 - t01) * fx;
    return (top + (bottom - top) * fz) * 0.333f;
    GUARD_END;
}

// The copy stops at the source's terminator without writing one, hence the need for a zeroed dest.
// Up to twice the source length plus 1 bytes are needed; "a\b" becomes 4 characters.
void TerrainCopyDoubleBackslash(const char* src, char* dest)
{
    if (!src || !dest)
        return;
    for (; *src; ++src)
    {
        *dest++ = *src;
        if (*src == '\\')
            *dest++ = '\\';
    }
}
