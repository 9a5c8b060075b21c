// The drawn terrain triangles in a box or a convex volume, read from the
// node cache at the level of detail of the last update: what dynamic
// lights and fake shadows are laid onto.
#include <algorithm>
#include <cmath>

#include "core/guard.h"
#include "world/clip_polygon.h"
#include "world/terrain.h"

namespace
{
// Brings a height in sample units to the 0 to 255 scale of the node codes, so a height of 32768
// samples becomes 127.5.
const float kSampleToCode = 255.0f / 65536.0f;

// Clips every triangle of src by the planes whose outcode bits its corners
// set, appending the polygons to buf as fans; 0 once buf is full.
int ClipTrisInto(const tTerBuffer& src, const tVect3* normals, const float* dists, int numPlanes, tTerBuffer& buf)
{
    tVect3 poly[2][TERRAIN_CLIP_POINTS];
    for (int t = 0; t + 2 < src.indexCount; t += 3)
    {
        uint32_t codes[3];
        for (int i = 0; i < 3; ++i)
        {
            const tVect3& p = src.verts[src.indices[t + i]];
            codes[i] = 0;
            for (int j = 0; j < numPlanes; ++j)
                if (Dot(normals[j], p) > dists[j])
                    codes[i] |= 1u << j;
        }
        // A bit shared by all three corners puts the whole triangle beyond one plane. Codes 1, 3
        // and 1 share bit 0 and are dropped; 1, 2 and 4 share none and go on to the clipper.
        if (codes[0] & codes[1] & codes[2])
            continue;
        // The two poly arrays take turns as source and target; cur names the one holding the
        // current polygon of k corners.
        int k = 3, cur = 0;
        for (int i = 0; i < 3; ++i)
            poly[0][i] = src.verts[src.indices[t + i]];
        // A plane that no corner lies beyond cannot cut the triangle or any piece of it, so only
        // planes in this union are clipped against.
        const uint32_t cut = codes[0] | codes[1] | codes[2];
        for (int j = 0; j < numPlanes && k >= 3; ++j)
            if (cut & (1u << j))
            {
                k = ClipPolygonToPlane(poly[cur], k, normals[j], dists[j], poly[cur ^ 1], TERRAIN_CLIP_POINTS);
                cur ^= 1;
            }
        // A triangle whose corners fail different planes can still lie wholly outside, and only
        // clipping finds that out.
        if (k < 3)
            continue;
        // A fan over k corners has k - 2 triangles, hence 3k - 6 indices: 9 for a pentagon.
        // Testing before the first write keeps half a polygon out of buf.
        if (buf.vertexCount + k > buf.vertexCapacity || buf.indexCount + 3 * k - 6 > buf.indexCapacity)
            return 0;
        const int base = buf.vertexCount;
        for (int i = 0; i < k; ++i)
            buf.verts[base + i] = poly[cur][i];
        for (int i = 0; i + 2 < k; ++i)
        {
            buf.indices[buf.indexCount++] = uint16_t(base);
            buf.indices[buf.indexCount++] = uint16_t(base + i + 1);
            buf.indices[buf.indexCount++] = uint16_t(base + i + 2);
        }
        buf.vertexCount += k;
    }
    return 1;
}
}   // namespace

// Walks the node quadtree and appends the cached fan of each drawable node that meets cellBox. x
// and z count nodes of this level, and cellBox holds the x, y, z minimum followed by an exclusive
// maximum. Triangles are added whole, so they may reach outside the box.
void cTerrain::GetDrawTrisInBoundRec(int node, int level, int x, int z, const int* cellBox, tTerBuffer& buf)
{
    const tTerrainNode& n = nodes[node];
    // Node width in cells halves per level: with size 1025, level 3 gives 128, and x = 2 starts at
    // cell 256.
    const int w = (size - 1) >> level;
    const int sx = x * w, sz = z * w;
    if (sx >= cellBox[3] || cellBox[0] >= sx + w || sz >= cellBox[5] || cellBox[2] >= sz + w)
        return;
    // The low byte of codes is the node's lower height bound and the high byte its upper one, both
    // on the scale CellBoxOf uses for y.
    if ((n.codes & 0xFF) >= cellBox[4] || cellBox[1] >= (n.codes >> 8))
        return;
    if (n.mask && (n.flags & TERRAIN_NODE_DRAWABLE))
    {
        int first, triangles;
        GetFan(n.mask >> 8, first, triangles);
        // Nine free vertices are asked for whatever the fan needs. A node that does not fit is
        // left out together with its children, while fans already added remain.
        if (buf.indexCount + 3 * triangles > buf.indexCapacity || buf.vertexCapacity - buf.vertexCount < 9)
            return;
        const tVXColor* v = cacheVerts + nodeFirstVert[node];
        // The bits of mask from bit 7 up tell how many vertices the node has in the cache, stored
        // in one run.
        const int k = __builtin_popcount(unsigned(n.mask >> 7));
        const int base = buf.vertexCount;
        // Cached positions are in grid and sample units; scale and origin turn them into world
        // units.
        for (int i = 0; i < k; ++i)
            buf.verts[base + i] = tVect3(v[i].pos.x * scale.x + origin.x, v[i].pos.y * scale.y + origin.y,
                                         v[i].pos.z * scale.z + origin.z);
        const uint16_t* idx = FanIndices() + first;
        // Fan indices count from the node's own first vertex, so with base 40 index 3 becomes 43.
        for (int i = 0; i < 3 * triangles; ++i)
            buf.indices[buf.indexCount++] = uint16_t(idx[i] + base);
        buf.vertexCount += k;
    }
    // Bit 0 of q picks the x half and bit 1 the z half: child 3 of node (2, 1) is node (5, 3) one
    // level down.
    for (int q = 0; q < 4; ++q)
        if ((n.flags & (0x20 << q)) && n.child[q] != TERRAIN_NODE_NONE)
            GetDrawTrisInBoundRec(n.child[q], level + 1, 2 * x + (q & 1), 2 * z + (q >> 1), cellBox, buf);
}

namespace
{
void CellBoxOf(const cTerrain& t, const tAABB& box, int cellBox[6])
{
    const float lo[3] = {(box.min.x - t.origin.x) * t.invScale[0], (box.min.y - t.origin.y) * t.invScale[1] * kSampleToCode,
                         (box.min.z - t.origin.z) * t.invScale[2]};
    const float hi[3] = {(box.max.x - t.origin.x) * t.invScale[0], (box.max.y - t.origin.y) * t.invScale[1] * kSampleToCode,
                         (box.max.z - t.origin.z) * t.invScale[2]};
    // Far outside values saturate: the walk only compares them.
    auto trunc = [](float v) { return v <= -1e9f ? -1000000000 : v >= 1e9f ? 1000000000 : int(v); };
    for (int k = 0; k < 3; ++k)
    {
        cellBox[k] = trunc(lo[k]);
        // Adding one makes the maximum exclusive: x from 12.7 to 12.9 gives 12 and 13, which still
        // covers cell 12.
        cellBox[3 + k] = trunc(hi[k]) + 1;
    }
}
}   // namespace

// The box selects nodes and the planes do the cutting, so the box must enclose the volume. Without
// clip the caller gets whole fans that may stick out of it. The counts in buf, not the return
// value, tell whether anything was found.
int cTerrain::GetDrawTrisInVolume(const tAABB& box, const _tPlane* planes, int numPlanes, tTerBuffer& buf, int clip)
{
    GUARD_BEGIN("cTerrain::GetDrawTrisInVolume()");
    buf.vertexCount = 0;
    buf.indexCount = 0;
    if (!nodes || rootNode == TERRAIN_NODE_NONE || numBlockLevels <= 0)
        return 1;
    int cellBox[6];
    CellBoxOf(*this, box, cellBox);
    if (!clip)
    {
        GetDrawTrisInBoundRec(rootNode, 0, 0, 0, cellBox, buf);
        return 1;
    }
    // Whole fans are gathered in scratch first because clipping reads one buffer while it writes
    // another. The gathering is bounded by the smaller of the scratch size and the caller's
    // capacity.
    tTerBuffer scratch = {0, std::min(buf.vertexCapacity, int(TERRAIN_TRI_SCRATCH_VERTS)), 0,
                          std::min(buf.indexCapacity, int(TERRAIN_TRI_SCRATCH_INDICES)), triScratchVerts,
                          triScratchIndices};
    GetDrawTrisInBoundRec(rootNode, 0, 0, 0, cellBox, scratch);
    tVect3 normals[TERRAIN_CLIP_PLANES];
    float dists[TERRAIN_CLIP_PLANES];
    int count = 0;
    // Planes past TERRAIN_CLIP_PLANES are ignored, which keeps the two local arrays in bounds;
    // with null planes the triangles pass through uncut.
    if (planes)
        for (; count < numPlanes && count < TERRAIN_CLIP_PLANES; ++count)
        {
            normals[count] = planes[count].normal;
            dists[count] = planes[count].d;
        }
    ClipTrisInto(scratch, normals, dists, count, buf);
    return 1;
    GUARD_END;
}

int cTerrain::GetDrawTrisInBound(const tAABB& box, tTerBuffer& buf, int clip)
{
    GUARD_BEGIN("cTerrain::GetDrawTrisInBound()");
    // The box's six faces: +x, +y, +z at the maximum, -x, -y, -z at the minimum.
    _tPlane faces[6];
    // A point is inside a face when Dot(normal, p) <= d, so the minimum faces negate both sides.
    // For a minimum of 10, d is -10, and x = 8 gives -8, which is greater and therefore outside.
    for (int k = 0; k < 3; ++k)
    {
        tVect3 e(0, 0, 0);
        e[k] = 1.0f;
        faces[k].normal = e;
        faces[k].d = box.max[k];
        faces[3 + k].normal = -e;
        faces[3 + k].d = -box.min[k];
    }
    return GetDrawTrisInVolume(box, faces, 6, buf, clip);
    GUARD_END;
}
