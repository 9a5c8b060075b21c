// The generator's "PathGen 3.2" writer, its ASCII-art front end and the
// area path data of the generator's levels.
#include "area_path_gen.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

#include "core/memory.h"
#include "io/mem_file.h"
#include "io/stream_endian.h"
#include "world/bsp_tree.h"
#include "world/path_finder_blob.h"
#include "world/terrain.h"
#include "worldgen.h"

namespace {

// Builds area path levels and turns them into the binary block a world stores for path finding. A
// level starts as a grid without floors, and its floors, edges and links are then filled in
// directly, from text drawings or from a generator preset. AreaPathWrite only reads the finished
// level, so everything has to be added before it runs. Cell indices depend on the grid's size,
// which must be settled before links are made. WorldGenAttachAreaPath runs the whole chain: preset
// to level, level to bytes, bytes into a blob that the world then holds.
const int kDirX[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
// With kDirX this gives the step of direction d, the same d as bit d of an edge's dirs. The odd
// directions are the diagonals, which the corner rule in AreaPathWrite relies on.
const int kDirZ[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// Keeps only the low 16 bits of v, low byte first: 0x12345 is stored as 45 23.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[2];
    StoreLE16(b, uint16_t(v));
    out.insert(out.end(), b, b + 2);
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    StoreLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

// Stores the float's bit pattern unchanged; memcpy reads it as an integer without breaking the
// aliasing rules.
void PutF(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    Put32(out, bits);
}

// A move record waiting in its area's run: maskPos is the cell's place inside the area, and layer
// is the target layer, equal to the cell's own layer when the moves are forbidden.
struct tEdgeRec
{
    int maskPos, dirs, layer, order;
};

}   // namespace

// A must be above zero. The sizes round up by integer division: X = 5 with A = 4 gives (5 + 3) / 4
// * 4 = 8. The added cells start without a floor like the rest.
tAreaPathLevel AreaPathLevel(int X, int Z, int layers, int A, float cell)
{
    tAreaPathLevel level;
    level.A = A;
    level.layers = layers;
    level.X = (X + A - 1) / A * A;
    level.Z = (Z + A - 1) / A * A;
    level.cell = cell;
    level.heightRange = 255.0f * cell;
    level.floor.assign(size_t(level.X) * size_t(level.Z) * size_t(layers), std::numeric_limits<float>::quiet_NaN());
    return level;
}

// The height is in world units, not cells. The position is not checked and must lie inside the
// level.
void AreaPathSetFloor(tAreaPathLevel& level, int x, int z, int layer, float height)
{
    level.floor[size_t(level.Cell(x, z, layer))] = height;
}

void AreaPathAddEdge(tAreaPathLevel& level, int x, int z, int layer, int dirs, int toLayer)
{
    level.edges.push_back({x, z, layer, dirs, toLayer});
}

// Both positions become cell indices right here, so changing the level's X or Z afterwards would
// make the stored links point at other cells.
void AreaPathAddLink(tAreaPathLevel& level, int x0, int z0, int layer0, int x1, int z1, int layer1, int kind)
{
    level.links.push_back({level.Cell(x0, z0, layer0), level.Cell(x1, z1, layer1), kind});
}

// The first pass finds the longest row and the tallest layer, the second places the floors. Rows
// may differ in length; the cells a short row leaves out have no floor.
tAreaPathLevel AreaPathFromAscii(const std::vector<std::vector<std::string>>& layers, int A, float cell)
{
    int X = 0, Z = 0;
    for (const auto& rows : layers)
    {
        Z = std::max(Z, int(rows.size()));
        for (const std::string& row : rows)
            X = std::max(X, int(row.size()));
    }
    tAreaPathLevel level = AreaPathLevel(X, Z, int(layers.size()), A, cell);
    // A floor at height 0 thus stands one cell above the minimum, and a '3' stands four cells
    // above it.
    level.minY = -cell;
    for (size_t l = 0; l < layers.size(); ++l)
        for (size_t z = 0; z < layers[l].size(); ++z)
            for (size_t x = 0; x < layers[l][z].size(); ++x)
            {
                const char c = layers[l][z][x];
                if (c == '.')
                    AreaPathSetFloor(level, int(x), int(z), int(l), 0.0f);
                else if (c >= '1' && c <= '9')
                    AreaPathSetFloor(level, int(x), int(z), int(l), float(c - '0') * cell);
            }
    return level;
}

// Edges and masks are gathered in side buffers while the area records are written, because the
// records refer to them by index but their data come later in the block. The order of the writes
// is the format itself.
std::vector<uint8_t> AreaPathWrite(const tAreaPathLevel& L)
{
    const int A = L.A, areasX = L.X / A, areasZ = L.Z / A;
    const int areas = areasX * areasZ * L.layers;
    const float range = L.heightRange / L.cell;   // in cells

    // Edge records per area: the given ones, then the forbidden corner cuts.
    std::vector<std::vector<tEdgeRec>> runs(static_cast<size_t>(areas));
    // With A = 4 and areasX = 2, cell (5, 6) on layer 0 falls in area 5 / 4 + 6 / 4 * 2 = 3, at
    // mask position 2 * 4 + 1 = 9.
    auto areaOf = [&](int x, int z, int layer) { return x / A + z / A * areasX + layer * areasX * areasZ; };
    auto maskPosOf = [&](int x, int z) { return (z % A) * A + x % A; };
    int order = 0;
    for (const tAreaPathEdgeSpec& e : L.edges)
        runs[size_t(areaOf(e.x, e.z, e.layer))].push_back({maskPosOf(e.x, e.z), e.dirs, e.toLayer, order++});
    if (L.cornerRule)
        for (int layer = 0; layer < L.layers; ++layer)
            for (int z = 0; z < L.Z; ++z)
                for (int x = 0; x < L.X; ++x)
                {
                    if (!L.Has(x, z, layer))
                        continue;
                    int dirs = 0;
                    // Tests the two straight neighbours beside each diagonal, not the diagonal's
                    // target. Cells outside the grid count as floorless, so a lone floor cell gets
                    // bits 1, 3, 5 and 7, together 170.
                    for (int d = 1; d < 8; d += 2)
                        if (!L.Has(x + kDirX[d], z, layer) && !L.Has(x, z + kDirZ[d], layer))
                            dirs |= 1 << d;
                    // The record names the cell's own layer as its target, which is what marks the
                    // moves as forbidden.
                    if (dirs)
                        runs[size_t(areaOf(x, z, layer))].push_back({maskPosOf(x, z), dirs, layer, order++});
                }

    std::vector<uint8_t> out;
    static const char kMagic[] = "PathGen 3.2";   // stored with its ending zero
    out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
    PutF(out, L.clearance);
    Put32(out, L.header1);
    PutF(out, L.markerLength);
    Put32(out, L.header2);
    PutF(out, L.minX);
    PutF(out, L.minY);
    PutF(out, L.minZ);
    PutF(out, L.minX + float(L.X) * L.cell);
    PutF(out, L.minY + L.heightRange);
    PutF(out, L.minZ + float(L.Z) * L.cell);
    PutF(out, L.cell);
    Put32(out, uint32_t(A));
    Put32(out, uint32_t(L.layers));
    Put32(out, uint32_t(L.X));
    Put32(out, uint32_t(L.Z));

    Put32(out, uint32_t(areas));
    std::vector<uint8_t> masks;
    std::vector<tEdgeRec> edges;
    int maskCount = 0;
    for (int layer = 0; layer < L.layers; ++layer)
        for (int az = 0; az < areasZ; ++az)
            for (int ax = 0; ax < areasX; ++ax)
            {
                const int index = ax + az * areasX + layer * areasX * areasZ;
                // Heights are counted in cells above minY. The bounds start crossed so that the
                // first floor found sets both.
                float lo = 1e30f, hi = -1e30f;
                int cells = 0;
                for (int z = az * A; z < az * A + A; ++z)
                    for (int x = ax * A; x < ax * A + A; ++x)
                        if (L.Has(x, z, layer))
                        {
                            const float h = (L.floor[size_t(L.Cell(x, z, layer))] - L.minY) / L.cell;
                            lo = std::min(lo, h);
                            hi = std::max(hi, h);
                            ++cells;
                        }
                std::vector<tEdgeRec>& run = runs[size_t(index)];
                // Being stable, the sort keeps given edges ahead of corner cuts when both belong
                // to the same cell.
                std::stable_sort(run.begin(), run.end(), [](const tEdgeRec& a, const tEdgeRec& b) {
                    return a.maskPos < b.maskPos;
                });
                // The run's start is the edge count before its own edges are appended, so runs of
                // 2, 0 and 3 edges are stored with starts 0, 0 and 2.
                Put32(out, uint32_t(run.empty() ? 0 : edges.size()));
                Put16(out, uint32_t(run.size()));
                edges.insert(edges.end(), run.begin(), run.end());
                // An area without floors still gets a full-length record, marked 0xFFFF, but takes
                // no mask number and adds no mask bytes.
                if (!cells)
                {
                    Put16(out, 0xFFFF);
                    Put16(out, 0);
                    Put16(out, 0);
                    Put16(out, 0);
                    Put16(out, 0);
                    continue;
                }
                // Rounds outwards so the stored range covers the area's floors. The 1e-4 absorbs
                // float error: a height of 2.99999 steps still gives 3 as its minimum instead of
                // 2.
                const int fmin = std::max(0, std::min(255, int(std::floor(lo / range * 255.0f + 1e-4f))));
                const int fmax = std::max(0, std::min(255, int(std::ceil(hi / range * 255.0f - 1e-4f))));
                const float areaMin = float(fmin) * range / 255.0f;
                const float span = float(fmax) * range / 255.0f - areaMin;
                Put16(out, L.fullKind && cells == A * A ? 0xFFFE : 0);
                Put16(out, uint32_t(fmin));
                Put16(out, uint32_t(fmax));
                // Numbers are handed out in the same order as the masks are appended below, so
                // mask n starts at byte n * A * A of the mask data.
                Put16(out, uint32_t(maskCount++));
                Put16(out, uint32_t(index & 0xFFFF));   // the opaque word: anything round-trips
                for (int z = az * A; z < az * A + A; ++z)
                    for (int x = ax * A; x < ax * A + A; ++x)
                    {
                        if (!L.Has(x, z, layer))
                        {
                            masks.push_back(255);
                            continue;
                        }
                        const float h = (L.floor[size_t(L.Cell(x, z, layer))] - L.minY) / L.cell;
                        // Heights are scaled within the area's own rounded range. With a range of
                        // 255 cells and floors at 1, 2 and 3 cells, fmin is 1 and fmax 3, giving
                        // bytes 0, 127 and 254. A flat area on a whole step has no span and stores
                        // 0, avoiding a division by zero. 255 stays reserved for cells without a
                        // floor.
                        const float b = span > 0.0f ? (h - areaMin) / span * 254.0f : 0.0f;
                        masks.push_back(uint8_t(std::max(0, std::min(254, int(std::lround(b))))));
                    }
            }
    Put32(out, uint32_t(edges.size()));
    for (const tEdgeRec& e : edges)
    {
        Put16(out, uint32_t(e.maskPos));
        out.push_back(uint8_t(e.dirs));
        out.push_back(uint8_t(e.layer));
    }
    Put32(out, uint32_t(L.bytes.size()));
    out.insert(out.end(), L.bytes.begin(), L.bytes.end());
    std::vector<tAreaPathLinkSpec> links = L.links;
    // Links that share a from cell keep the order in which they were added.
    std::stable_sort(links.begin(), links.end(),
                     [](const tAreaPathLinkSpec& a, const tAreaPathLinkSpec& b) { return a.from < b.from; });
    Put32(out, uint32_t(links.size()));
    for (const tAreaPathLinkSpec& l : links)
    {
        Put32(out, uint32_t(l.from));
        Put32(out, uint32_t(l.to));
        Put32(out, uint32_t(l.kind));
    }
    Put32(out, uint32_t(maskCount));
    out.insert(out.end(), masks.begin(), masks.end());
    return out;
}

// Returns 0 before touching level when sub is below 1, the preset gives no layout or there are no
// rooms; the first and last rooms are needed further down.
int WorldGenAreaPath(const char* preset, const int* args, int sub, tAreaPathLevel& level, cTerrain* ground)
{
    int dims[3];
    std::vector<uint8_t> empty;
    std::vector<std::vector<int>> rooms;
    if (sub < 1 || !WorldGenLayoutCells(preset, args, dims, empty, rooms) || rooms.empty())
        return 0;
    const float genCell = WorldGenCellSize();
    auto isEmpty = [&](int x, int y, int z) {
        return x >= 0 && y >= 0 && z >= 0 && x < dims[0] && y < dims[1] && z < dims[2] &&
               empty[size_t((z * dims[1] + y) * dims[0] + x)];
    };
    // Layer 0 holds the floors and layer 1 the balcony. Each path cell is 1 / sub of a generator
    // cell wide, and rounding to 8 may add floorless cells past the far edges.
    level = AreaPathLevel(dims[0] * sub, dims[2] * sub, 2, 8, genCell / float(sub));
    level.heightRange = float(dims[1]) * genCell;
    level.markerLength = genCell / 4.0f;
    level.clearance = genCell / 8.0f;
    // Floors: empty cells above solid ones.
    for (int z = 0; z < dims[2]; ++z)
        for (int y = 1; y < dims[1]; ++y)
            for (int x = 0; x < dims[0]; ++x)
                if (isEmpty(x, y, z) && !isEmpty(x, y - 1, z))
                    for (int j = 0; j < sub; ++j)
                        for (int i = 0; i < sub; ++i)
                        {
                            float floor = float(y) * genCell, h = 0.0f;
                            const float px = (float(x * sub + i) + 0.5f) * level.cell;
                            const float pz = (float(z * sub + j) + 0.5f) * level.cell;
                            // The ground counts only within this generator cell's height. As y
                            // rises in the outer loops, a higher floor in the same column replaces
                            // a lower one on layer 0.
                            if (ground && ground->GetHeight(px, pz, h) && h > floor && h < float(y + 1) * genCell)
                                floor = h;
                            AreaPathSetFloor(level, x * sub + i, z * sub + j, 0, floor);
                        }
    // The balcony: half a generator cell deep along the far wall of the
    // first room, one generator cell above its floor, from its second column
    // on; the ramp leads onto it from the floor in front of its first cell.
    const std::vector<int>& r = rooms[0];   // x0, y0, z0, x1, y1, z1
    // With sub = 4 the balcony is 2 path cells deep. The room's upper bounds are exclusive, so bz1
    // is the first row past the room.
    const int depth = std::max(1, sub / 2);
    const int bx0 = (r[0] + 1) * sub, bx1 = r[3] * sub;
    const int bz0 = r[5] * sub - depth, bz1 = r[5] * sub;
    const float balcony = float(r[1] + 1) * genCell;
    for (int z = bz0; z < bz1; ++z)
        for (int x = bx0; x < bx1; ++x)
            AreaPathSetFloor(level, x, z, 1, balcony);
    // Up the ramp: from the floor cell before the balcony's first row moving +z;
    // down again from the balcony's first row moving -z.
    for (int x = bx0; x < bx0 + std::max(1, sub / 2); ++x)
    {
        // Bit 6 is the step (0, +1) and bit 2 the step (0, -1), so the two edges are each other's
        // way back.
        AreaPathAddEdge(level, x, bz0 - 1, 0, 1 << 6, 1);
        AreaPathAddEdge(level, x, bz0, 1, 1 << 2, 0);
    }
    // One jump link from the first room's first floor cell into the last room.
    const std::vector<int>& last = rooms.back();
    AreaPathAddLink(level, r[0] * sub, r[2] * sub, 0, last[0] * sub + sub / 2, last[2] * sub + sub / 2, 0, 4);
    return 1;
}

// The world's current path finder is replaced only once the new block has loaded; on failure the
// new blob is freed and the world stays as it was.
int WorldGenAttachAreaPath(cBspTree& world, const char* preset, const int* args, int sub)
{
    tAreaPathLevel level;
    if (!WorldGenAreaPath(preset, args, sub, level, world.GetTerrain()))
        return 0;
    const std::vector<uint8_t> block = AreaPathWrite(level);
    // The world writes the chunk back as the bytes it holds.
    cPathFinderBlob* blob = snew<cPathFinderBlob>(1);
    // Load is given only the file, so the block's size is set on the blob beforehand.
    blob->SetNextSize(int(block.size()));
    cMemFile file;
    const int ok = file.Open(block.data(), int64_t(block.size())) && blob->Load(&file);
    if (!ok)
    {
        sdelete(blob);
        return 0;
    }
    sdelete(world.m_pPathFinder);
    world.m_pPathFinder = blob;
    return 1;
}

// Walls are drawn first and pillars over them, so a pillar may overlap a wall or stand in a
// doorway. The same sizes and seed give the same level.
tAreaPathLevel AreaPathWallsAndPillars(int X, int Z, uint32_t seed)
{
    std::vector<std::string> rows(size_t(Z), std::string(size_t(X), '.'));
    for (int z = 0; z < Z; ++z)
        for (int x = 0; x < X; ++x)
        {
            // Row 31 is wall except where x % 16 is 0 to 3, which leaves openings at x = 0..3,
            // 16..19 and so on.
            const bool wallZ = z % 32 == 31 && (x % 16) >= 4;
            const bool wallX = x % 32 == 31 && (z % 16) >= 4;
            if (wallZ || wallX)
                rows[size_t(z)][size_t(x)] = '#';
        }
    uint32_t state = seed;
    auto next = [&](int n) {
        // A linear congruential step that wraps at 32 bits. The low bits of such a generator
        // repeat quickly, so the result is taken from bit 8 upwards.
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % uint32_t(n));
    };
    const int pillars = X * Z / 200;
    for (int i = 0; i < pillars; ++i)
    {
        // Drawing below X - 1 and Z - 1 keeps the pillar's second column and row inside the grid.
        // Both sizes must be at least 2 when any pillar is drawn, or the modulus would be zero.
        const int x = next(X - 1), z = next(Z - 1);
        rows[size_t(z)][size_t(x)] = rows[size_t(z)][size_t(x + 1)] = '#';
        rows[size_t(z + 1)][size_t(x)] = rows[size_t(z + 1)][size_t(x + 1)] = '#';
    }
    return AreaPathFromAscii({rows}, 16, 1.0f);
}
