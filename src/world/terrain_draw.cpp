// The terrain's splits, node cache and drawing. After a level-of-detail
// update the enabled quadtree is gathered into a flat cache of 32-byte
// nodes; each frame the cache is culled against the camera in grid units,
// nodes whose triangles face away from the whole update box are dropped,
// and every node's fan goes into one batch of COLOR vertices drawn with the
// shader of the split it lies in.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "core/strings.h"
#include "render/render.h"
#include "render/shader_manager.h"
#include "world/bsp_read_support.h"
#include "world/terrain.h"

namespace
{
// A height code in sample units: the float nearest 65536/255.
const float kSamplesPerCode = 257.00394f;

// Per node slot (0 centre, 1..8 the ring from (0,0) clockwise): the
// block vertex flag it needs, the child quadrants next to it, and its
// position in half steps.
const uint16_t kSlotFlag[9] = {0x1, 0x1, 0x2, 0x1, 0x8, 0x1, 0x10, 0x1, 0x4};
// A slot's vertex is dropped only when children cover all the quadrants listed here. The top
// midpoint, slot 2, touches quadrants 0 and 1 (0x20 | 0x40 = 0x60), so it stays while either of
// them is still drawn by the node itself.
const uint16_t kSlotQuads[9] = {0x1E0, 0x20, 0x60, 0x40, 0x140, 0x100, 0x180, 0x80, 0xA0};
const int kSlotStep[9][2] = {{1, 1}, {0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};

// Precomputed triangle fans for the 256 ring masks. Indices count only the vertices that are
// present, centre first and then the ring in slot order, which is how CacheBlockRec packs a node's
// vertices.
struct tTerrainFanTable
{
    uint16_t first[256];
    uint8_t count[256];
    uint16_t indices[256 * 8 * 3];
    uint8_t slots[512];                   // present slots of a node's 9-bit mask

    tTerrainFanTable()
    {
        // Ring bit r may connect to: a corner to the next midpoint or the
        // next corner, a midpoint only to the next corner.
        static const int reach[8] = {0x6, 0x4, 0x18, 0x10, 0x60, 0x40, 0x81, 0x01};
        // Each side is corner, midpoint, corner in ring bits; the last one wraps round to bit 0,
        // hence 0xC1.
        static const int sides[4][2] = {{0x07, 0}, {0x1C, 2}, {0x70, 4}, {0xC1, 6}};
        for (int m = 0; m < 512; ++m)
            slots[m] = uint8_t(__builtin_popcount(unsigned(m)));
        int at = 0;
        for (int m = 0; m < 256; ++m)
        {
            // The offset is stored before the mask can be rejected, so an empty fan still has a
            // valid start and a count of 0.
            first[m] = uint16_t(at);
            count[m] = 0;
            bool none = false;
            for (const auto& side : sides)
            {
                const int bits = m & side[0];
                // Exactly one of the side's three vertices present.
                if (bits && !(bits & (bits - 1)))
                    none = true;
            }
            if (none)
                continue;
            int set[8], k = 0;
            for (int r = 0; r < 8; ++r)
                if (m & (1 << r))
                    set[k++] = r;
            for (int s = 0; s < k; ++s)
            {
                // The modulo closes the ring. With only the corners (mask 0x55) this gives 4
                // triangles, with all eight vertices 8. A pair that reach does not allow leaves a
                // gap, which is where a child fills the quadrant.
                const int t = (s + 1) % k;
                if (reach[set[s]] & (1 << set[t]))
                {
                    // The next ring vertex comes before the current one. This winding sets the
                    // sign of the normal in TerrainFanFaces, so swapping the two would reverse the
                    // facing test.
                    indices[at++] = 0;
                    indices[at++] = uint16_t(t + 1);
                    indices[at++] = uint16_t(s + 1);
                    ++count[m];
                }
            }
        }
    }
};

// Built once when the module starts; never changed.
const tTerrainFanTable kTerrainFans;

const tTerrainFanTable& FanTable()
{
    return kTerrainFans;
}
}   // namespace

// ringMask holds ring slots 1..8 in bits 0..7, without the centre. The result is an offset into
// FanIndices() and a number of triangles, not of indices.
void cTerrain::GetFan(int ringMask, int& first, int& count)
{
    const tTerrainFanTable& t = FanTable();
    first = t.first[ringMask & 0xFF];
    count = t.count[ringMask & 0xFF];
}

const uint16_t* cTerrain::FanIndices()
{
    return FanTable().indices;
}

// ---- splits -------------------------------------------------------------------------------------

void cTerrain::SetSplits(int count)
{
    GUARD_BEGIN("cTerrain::SetSplits()");
    FreeSplits();
    // The count is rounded down to a power of two per side: 64 gives side 8, level 3 and 64
    // splits, while 50 gives side 7, level 2 and only 16. A count of 0 or less still gives one
    // split.
    const int side = count > 0 ? int(std::sqrt(float(count))) : 0;
    splitLevel = 0;
    while (side >> (splitLevel + 1))
        ++splitLevel;
    // A split is at least one last-level block.
    if (levels >= 1 && splitLevel > levels - 1)
        splitLevel = levels - 1;
    numSplits = 1 << (2 * splitLevel);
    splits = BspAllocRaw<tTerrainSplit>(numSplits);
    // No shader and no name is the state that FreeSplits, LoadShaders and RenderNode test for, so
    // every entry must have it before any of them runs.
    for (int i = 0; i < numSplits; ++i)
        splits[i] = tTerrainSplit{-1, nullptr};
    const int cells = size > 1 ? (size - 1) >> splitLevel : 0;
    // Turns a distance in cells into a texture coordinate: with size 257 and split level 3 a split
    // is 32 cells wide and the scale is 1/32.
    splitScale = cells > 0 ? 1.0f / float(cells) : 0.0f;
    GUARD_END;
}

void cTerrain::FreeSplits()
{
    GUARD_BEGIN("cTerrain::FreeSplits()");
    if (!splits)
        return;
    for (int i = 0; i < numSplits; ++i)
    {
        quietsfree(splits[i].name);
        if (splits[i].shader != -1 && shaderManager)
            shaderManager->DeleteShader(splits[i].shader);
    }
    BspRelease(splits);
    numSplits = 0;
    GUARD_END;
}

// Only records the name. The split has no shader until LoadShaders runs, and until then RenderNode
// refuses to draw it.
void cTerrain::SetSplitShader(int index, const char* name)
{
    GUARD_BEGIN("cTerrain::SetSplitShader()");
    if (index < 0 || index >= numSplits)
        return;
    tTerrainSplit& s = splits[index];
    quietsfree(s.name);
    s.name = sstrdup(name);
    // The reference of the shader it replaces is dropped with it.
    if (s.shader != -1 && shaderManager)
        shaderManager->DeleteShader(s.shader);
    s.shader = -1;
    GUARD_END;
}

void cTerrain::LoadShaders()
{
    GUARD_BEGIN("cTerrain::LoadShaders()");
    if (!shaderManager)
        return;
    // References from an earlier load are released first, so calling this again does not pile up a
    // second reference per split.
    for (int i = 0; i < numSplits; ++i)
        if (splits[i].shader != -1)
        {
            shaderManager->DeleteShader(splits[i].shader);
            splits[i].shader = -1;
        }
    shaderManager->BeginShadersLoad();
    for (int i = 0; i < numSplits; ++i)
    {
        // A split without a name keeps shader -1 and gets no default; the default is only for a
        // named shader that fails to load.
        if (!splits[i].name)
            continue;
        splits[i].shader = shaderManager->LoadShader(splits[i].name);
        if (splits[i].shader == -1)
            splits[i].shader = shaderManager->LoadShader("DefaultTerrainShader");
    }
    shaderManager->EndShadersLoad();
    GUARD_END;
}

// ---- node cache ---------------------------------------------------------------------------------

void cTerrain::CacheBlocks()
{
    // The arrays keep their capacity and are refilled from the start. Rebuilding also restores the
    // facing marks and child links that RenderNode changes while drawing.
    numNodes = 0;
    numCacheVerts = 0;
    rootNode = numBlockLevels > 0 ? CacheBlockRec(0, 0, 0) : TERRAIN_NODE_NONE;
}

// Adds a block and its subtree in depth-first order and returns the node's index.
// TERRAIN_NODE_NONE means that the subtree is not visible, is hidden, or found the cache full; the
// parent then stores no child there.
int cTerrain::CacheBlockRec(int level, int x, int z)
{
    if (!PvsVisible(level, x, z))
        return TERRAIN_NODE_NONE;
    const tTerrainBlock& b = Block(level, x, z);
    if (b.flags & TERRAIN_BLOCK_HIDDEN)
        return TERRAIN_NODE_NONE;
    if (numNodes >= maxNodes && !ReallocNodes())
        return TERRAIN_NODE_NONE;
    const int index = numNodes++;
    tTerrainNode& n = nodes[index];
    n.codes = uint16_t(b.minCode | (b.maxCode << 8));
    // A node counts as drawable until RenderNode makes its first facing test.
    n.flags = uint16_t(b.flags | TERRAIN_NODE_DRAWABLE);
    n.mask = 0;
    // When all four quadrants belong to children the node has nothing of its own to draw, so its
    // mask stays 0 and it takes no vertices.
    if ((b.flags & TERRAIN_BLOCK_CHILDREN) != TERRAIN_BLOCK_CHILDREN)
    {
        int mask = 0;
        // A block spans 1 << s cells and a half step is 1 << (s - 1). With 8 levels, block x = 3
        // of level 7 has s = 1, so its columns are 6, 7 and 8.
        const int s = levels - level;
        for (int slot = 0; slot < 9; ++slot)
            if ((b.flags & kSlotFlag[slot]) && (b.flags & kSlotQuads[slot]) != kSlotQuads[slot])
            {
                mask |= 1 << slot;
                const int col = (x << s) + (kSlotStep[slot][0] << (s - 1));
                const int row = (z << s) + (kSlotStep[slot][1] << (s - 1));
                n.heights[slot] = Sample(col, row);
            }
        // The shift puts the centre in bit 7 and the ring in the high byte, so mask >> 8 is the
        // ring mask for GetFan and mask >> 7 the full slot mask.
        n.mask = uint16_t(mask << 7);
    }
    nodeFirstVert[index] = numCacheVerts;
    if (n.mask)
    {
        // Room for nine is demanded even if fewer are added, because RenderNode copies nine from
        // the node's first vertex and must not read past the pool.
        if (numCacheVerts + 9 > maxCacheVerts)
        {
            const int grown = maxCacheVerts ? 2 * maxCacheVerts : 9 * TERRAIN_NODES_INITIAL;
            cacheVerts = static_cast<tVXColor*>(cDebugSystem::SafeRealloc(sizeof(tVXColor) * size_t(grown), cacheVerts));
            maxCacheVerts = grown;
        }
        // Texture coordinates run 0..1 across the split the node lies in.
        const int s = levels - level, h = 1 << (s - 1);
        const int col0 = x << s, row0 = z << s;
        // Clears the bits below the split width to find the split's origin. With 8 levels and
        // split level 3 the width is 32, so column 70 gives origin 64, and a vertex at column 80
        // gets u = 16/32 = 0.5.
        const int splitMask = ~((1 << (levels - splitLevel)) - 1);
        const float u0 = float(col0 & splitMask), v0 = float(row0 & splitMask);
        tVXColor* v = cacheVerts + numCacheVerts;
        int k = 0;
        // Taking the lowest set bit each time packs the vertices in slot order, centre first, as
        // the fan indices expect.
        for (unsigned m = unsigned(n.mask) >> 7; m; m &= m - 1)
        {
            const int slot = __builtin_ctz(m);
            const float c = float(col0 + kSlotStep[slot][0] * h), r = float(row0 + kSlotStep[slot][1] * h);
            v[k].pos = tVect3(c, float(n.heights[slot]), r);
            v[k].color = 0xFFFFFFFF;
            v[k].u = (c - u0) * splitScale;
            v[k].v = (r - v0) * splitScale;
            ++k;
        }
        numCacheVerts += k;
    }
    const int children = b.flags;
    for (int q = 0; q < 4; ++q)
    {
        int child = TERRAIN_NODE_NONE;
        // A last-level block's quadrants are cells: a child bit there marks a hidden cell.
        if ((children & (0x20 << q)) && level + 1 < levels)
            child = CacheBlockRec(level + 1, 2 * x + (q & 1), 2 * z + (q >> 1));
        // The node is addressed by index again because the recursion may have called ReallocNodes
        // and moved the array; the reference n must not be used after the first child.
        nodes[index].child[q] = uint16_t(child);
    }
    return index;
}

// Grows nodes and nodeFirstVert together, since both are indexed by node. Returns 0 once
// TERRAIN_NODES_MAX is reached, and the caller then leaves the subtree out.
int cTerrain::ReallocNodes()
{
    GUARD_BEGIN("ReallocNodes()");
    const int capacity = numNodes + TERRAIN_NODES_STEP < TERRAIN_NODES_MAX ? numNodes + TERRAIN_NODES_STEP
                                                                           : int(TERRAIN_NODES_MAX);
    if (numNodes >= capacity)
        return 0;
    nodes = static_cast<tTerrainNode*>(cDebugSystem::SafeRealloc(sizeof(tTerrainNode) * capacity, nodes));
    nodeFirstVert = static_cast<int32_t*>(cDebugSystem::SafeRealloc(sizeof(int32_t) * capacity, nodeFirstVert));
    maxNodes = capacity;
    cDebugSystem::SendToLog(CH_BSP, "Nodes cache grow to %d!\n", capacity);
    return 1;
    GUARD_END;
}

// ---- drawing ------------------------------------------------------------------------------------

void cTerrain::Flush()
{
    GUARD_BEGIN("cTerrain::Flush()");
    if (rootNode == TERRAIN_NODE_NONE || !render)
        return;
    tTFrustrum frustum;
    MakeFrustrum(frustum);
    RenderBlocks(frustum);
    GUARD_END;
}

// Converts the camera planes to grid units, with x and z in samples and y in height codes, so that
// CullNode can test a node's cell range and code bytes without transforming them.
void cTerrain::MakeFrustrum(tTFrustrum& frustum)
{
    const cRenderCamera& camera = render->GetCamera();
    _tPlane planes[6];
    memcpy(planes, render->GetCameraPlanes(), sizeof(planes));
    if (clipFarOffset > 0.0f)
    {
        const float planeFar = camera.GetPlaneFar() > 0.0f ? camera.GetPlaneFar() : camera.GetZFar();
        float far = planeFar + clipFarOffset;
        // Keeps the moved plane at least 16 units inside the camera's far limit: with a limit of
        // 1000, no separate far plane and an offset of 50, 1050 becomes 984.
        if (far > camera.GetZFar() - 16.0f)
            far = camera.GetZFar() - 16.0f;
        planes[1].d = far + Dot(camera.GetZAxis(), camera.GetPosition());
    }
    const float codeUnit = scale.y * kSamplesPerCode;
    for (int i = 0; i < 6; ++i)
    {
        const tVect3& n = planes[i].normal;
        const float d = planes[i].d;
        tTFrustrumPlane& p = frustum.planes[i];
        p.a = n.x * scale.x;
        p.b = n.y * codeUnit;
        p.c = n.z * scale.z;
        // d * n is a point on the plane; it is moved to grid space and put back into the scaled
        // plane to get the new distance. With n = (1,0,0), d = 100, scale 2 and origin 20, x0 is
        // 40 and p.d is 80.
        const float x0 = (d * n.x - origin.x) * invScale[0];
        const float y0 = (d * n.y - origin.y) / codeUnit;
        const float z0 = (d * n.z - origin.z) * invScale[2];
        p.d = p.a * x0 + p.b * y0 + p.c * z0;
        // Indices into CullNode's box, laid out as min x, y, z then max x, y, z. The near corner
        // gives the smallest plane value, and the far corner is the opposite one on each axis.
        p.nearCorner[0] = p.a < 0.0f ? 3 : 0;
        p.nearCorner[1] = p.b < 0.0f ? 4 : 1;
        p.nearCorner[2] = p.c < 0.0f ? 5 : 2;
        p.farCorner[0] = 3 - p.nearCorner[0];
        p.farCorner[1] = 5 - p.nearCorner[1];
        p.farCorner[2] = 7 - p.nearCorner[2];
    }
}

// Submits what has gathered and empties the batch. It must run before batchShader changes, when
// the batch is full and after the last node.
void cTerrain::DrawBatch()
{
    if (batchVertCount > 0)
        render->DrawMesh(batchVerts, batchVertCount, batchIndices, batchIndexCount, batchIndexCount / 3, batchWorld,
                         batchShader, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST);
    batchVertCount = batchIndexCount = 0;
}

void cTerrain::RenderBlocks(const tTFrustrum& frustum)
{
    GUARD_BEGIN("cTerrain::RenderBlocks");
    render->Flush();
    if (rootNode == TERRAIN_NODE_NONE)
        return;
    if ((drawState & TERRAIN_DRAW_NORMAL) && batchVerts)
    {
        batchWorld = i4x4;
        batchWorld.m[0][0] = scale.x;
        // Cached vertices hold heights in samples, so plain scale.y applies here, unlike the code
        // unit used for the planes.
        batchWorld.m[1][1] = scale.y;
        batchWorld.m[2][2] = scale.z;
        batchWorld.m[3][0] = origin.x;
        batchWorld.m[3][1] = origin.y;
        batchWorld.m[3][2] = origin.z;
        batchVertCount = batchIndexCount = 0;
        batchShader = -1;
        RenderNodeCache(rootNode, 0, 0, 0, frustum, 63);
        DrawBatch();
    }
    else
        render->SetWorld0(i4x4);
    if (drawState & TERRAIN_DRAW_OUTLINE)
    {
        const uint32_t saved = drawState;
        drawState = TERRAIN_DRAW_OUTLINE;
        RenderNodeCacheDebug(rootNode, 0, 0, 0, frustum, 63);
        drawState = saved;
    }
    render->Flush();
    GUARD_END;
}

// Returns 1 when the box lies wholly on the outer side of a plane. Planes that have the whole box
// inside are cleared from planeMask, so the children, whose boxes lie within this one, skip them.
int cTerrain::CullNode(int level, int x, int z, const tTerrainNode& n, const tTFrustrum& frustum,
                       int& planeMask) const
{
    if (!planeMask)
        return 0;
    const float x0 = float(x << (levels - level)), z0 = float(z << (levels - level));
    const float side = float((size - 1) >> level);
    const float box[6] = {x0, float(n.codes & 0xFF), z0, x0 + side, float(n.codes >> 8), z0 + side};
    const int hasChildren = n.flags & TERRAIN_BLOCK_CHILDREN;
    for (int i = 0; i < 6; ++i)
    {
        if (!(planeMask & (1 << i)))
            continue;
        const tTFrustrumPlane& p = frustum.planes[i];
        if (p.a * box[p.nearCorner[0]] + p.b * box[p.nearCorner[1]] + p.c * box[p.nearCorner[2]] >= p.d)
            return 1;
        if (hasChildren && p.a * box[p.farCorner[0]] + p.b * box[p.farCorner[1]] + p.c * box[p.farCorner[2]] <= p.d)
            planeMask &= ~(1 << i);
    }
    return 0;
}

namespace
{
// The facing test of a fan: 1 when some viewer position of the update box
// (grid units) lies in front of one of its triangles.
int TerrainFanFaces(const float grid[6], const tVXColor* v, const uint16_t* idx, int triangles)
{
    // For each triangle only the box corner farthest along its normal is tested; if that one is
    // not in front, no point of the box is. A flat triangle at height 100 with its normal up fails
    // for a box reaching only to 90.
    for (int t = 0; t < triangles; ++t, idx += 3)
    {
        const tVect3& p0 = v[idx[0]].pos;
        const tVect3& p1 = v[idx[1]].pos;
        const tVect3& p2 = v[idx[2]].pos;
        const tVect3 n = (p0 - p1) ^ (p1 - p2);
        const tVect3 corner(n.x > 0.0f ? grid[3] : grid[0], n.y > 0.0f ? grid[4] : grid[1],
                            n.z > 0.0f ? grid[5] : grid[2]);
        if (Dot(n, corner) > Dot(n, p0))
            return 1;
    }
    return 0;
}
}   // namespace

int cTerrain::RenderNodeCache(int node, int level, int x, int z, const tTFrustrum& frustum, int planeMask)
{
    return RenderNode<0>(node, level, x, z, frustum, planeMask);
}

int cTerrain::RenderNodeCacheDebug(int node, int level, int x, int z, const tTFrustrum& frustum, int planeMask)
{
    return RenderNode<1>(node, level, x, z, frustum, planeMask);
}

// One node and its subtree: the drawing pass appends the fans to the
// batch under the split's shader; the outline pass (debug) draws the
// edges of the same triangles in red. Both cull, test the facing once per
// node and prune the same way.
template <int debug>
int cTerrain::RenderNode(int node, int level, int x, int z, const tTFrustrum& frustum, int planeMask)
{
    tTerrainNode& n = nodes[node];
    if (!debug && level == splitLevel)
    {
        // Splits are numbered row by row, 1 << level to a row: at level 3, x = 5 and z = 2 give
        // 21.
        const int split = x + (z << level);
        if (split >= numSplits || splits[split].shader == -1)
        {
            cDebugSystem::SendToLog(CH_BSP, "invalid shader for split %d !\n", split);
            // Returning 0 makes the parent unlink this subtree, so below the root the message is
            // not repeated each frame.
            return 0;
        }
        // The pending vertices belong to the previous split and must go out under its shader.
        DrawBatch();
        batchShader = splits[split].shader;
    }
    if (CullNode(level, x, z, n, frustum, planeMask))
        return 1;
    if (n.mask && (n.flags & TERRAIN_NODE_DRAWABLE))
    {
        int first, triangles;
        GetFan(n.mask >> 8, first, triangles);
        // A node copies 9 vertices and adds at most 24 indices, so these margins leave room for
        // one more whole node.
        if (!debug && (batchVertCount > TERRAIN_BATCH_VERTICES - 10 || batchIndexCount > TERRAIN_BATCH_INDICES - 25))
            DrawBatch();
        // The vertices the node was cached with.
        const tVXColor* v = cacheVerts + nodeFirstVert[node];
        const int k = kTerrainFans.slots[n.mask >> 7];
        const uint16_t* idx = FanIndices() + first;
        // The test runs once, on the first frame the node passes culling, and its answer holds for
        // every viewer position in the update box, so later frames reuse the flag.
        if (!(n.flags & TERRAIN_NODE_FACED))
        {
            n.flags = uint16_t((n.flags | TERRAIN_NODE_FACED) & ~TERRAIN_NODE_DRAWABLE);
            if (TerrainFanFaces(updateGrid, v, idx, triangles))
                n.flags |= TERRAIN_NODE_DRAWABLE;
        }
        if ((n.flags & TERRAIN_NODE_DRAWABLE) && debug)
            for (int t = 0; t < triangles * 3; t += 3)
            {
                tVect3 w[3];
                for (int i = 0; i < 3; ++i)
                {
                    const tVect3& g = v[idx[t + i]].pos;
                    w[i] = tVect3(g.x * scale.x + origin.x, g.y * scale.y + origin.y, g.z * scale.z + origin.z);
                }
                render->DrawLine3D(w[0], w[1], 0xFFFF0000);
                render->DrawLine3D(w[1], w[2], 0xFFFF0000);
                render->DrawLine3D(w[2], w[0], 0xFFFF0000);
            }
        else if (n.flags & TERRAIN_NODE_DRAWABLE)
        {
            // Always nine (a fixed copy); the pool and the batch both have room
            // for nine past any node, and only k count.
            memcpy(batchVerts + batchVertCount, v, sizeof(tVXColor) * 9);
            uint16_t* out = batchIndices + batchIndexCount;
            // Fan indices count from the node's first vertex, so they are shifted to where its
            // vertices start in the batch.
            for (int i = 0; i < triangles * 3; ++i)
                out[i] = uint16_t(idx[i] + batchVertCount);
            // Advancing by k lets the next node overwrite the surplus vertices of the fixed copy.
            batchVertCount += k;
            batchIndexCount += triangles * 3;
        }
    }
    for (int q = 0; q < 4; ++q)
        if ((n.flags & (0x20 << q)) && n.child[q] != TERRAIN_NODE_NONE &&
            !RenderNode<debug>(n.child[q], level + 1, 2 * x + (q & 1), 2 * z + (q >> 1), frustum, planeMask))
        {
            // The link is removed in the cache itself, so later frames and the other pass skip
            // this subtree too. Children are handled before the return below, so emptied branches
            // collapse upwards within one pass.
            n.flags &= uint16_t(~(0x20 << q));
            n.child[q] = TERRAIN_NODE_NONE;
        }
    // The result is zero only when none of these flags is left, including the child bits 0x1E0;
    // that is the parent's sign to unlink the node.
    return n.flags & 0x21E0;
}
