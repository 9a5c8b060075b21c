// The terrain's view-dependent level of detail: block maps with height and
// error codes, the tolerance tables, the per-frame update with its update
// box and direction history, the restricted-quadtree enabling, hidden
// blocks and the terrain PVS.
//
// Distances are measured in block units (cell / F horizontally, half
// height codes vertically) from the whole update box around the viewer, so
// what one frame enables stays right for every viewer position inside the
// box; refinement accumulates until the viewer leaves it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "render/render.h"
#include "world/bsp_read_support.h"
#include "world/terrain.h"

namespace
{
// 1 / tan of the reference half field of view (33.75 degrees).
const float kTerrainTanRef = 0.5890486f;
// Sample units per half height code, and the float nearest 256 * 32768/255.
const float kSamplesPerHalfCode = 128.50197f;
// The factor 256 gives heightScale eight fractional bits, which the shift in UpdateBlock takes out
// again.
const float kHalfCodeScale = 32896.504f;

// Squared distance of p from the line through a and b (0 for a == b).
float LineDist2(const tVect3& p, const tVect3& a, const tVect3& b)
{
    const tVect3 ab = b - a;
    const float len2 = Dot(ab, ab);
    if (len2 == 0.0f)
        return 0.0f;
    // The cross product's length is the base times the height of the triangle, so dividing its
    // square by the squared base leaves the squared height. For a (0,0,0), b (2,0,0) and p (1,3,0)
    // that is 36 / 4 = 9.
    const tVect3 c = ab ^ (p - a);
    return Dot(c, c) / len2;
}

// A float in block units as an integer. Kept within 2^29, so that sums of
// squared distances (positions within 2^30 at 14 levels and 16 halvings)
// cannot overflow.
int64_t TerrainUnits(float v)
{
    const float limit = 536870912.0f;   // 2^29
    // The negated comparison also catches NaN, which ends up at the lower limit instead of in an
    // undefined cast.
    if (!(v > -limit))
        return -(int64_t(1) << 29);
    if (!(v < limit))
        return int64_t(1) << 29;
    return int64_t(v);
}

// Squares a distance into the range 1 to 0x7FFFFFFF. The result is at least 1, so a block at
// distance 0 passes the strict t < frameDist tests in UpdateBlock even for an error of zero.
int32_t TerrainDistSq(float d)
{
    const float dd = d * d;
    if (dd != dd)
        return 1;
    if (dd >= 2147483648.0f)
        return 0x7FFFFFFF;
    const int32_t v = int32_t(dd);
    return v ? v : 1;
}
}   // namespace

// ---- block maps ---------------------------------------------------------------------------------

void cTerrain::AllocBlockMaps()
{
    GUARD_BEGIN("cTerrain::AllocBlockMaps()");
    // Releases all 16 slots, not just the current levels, because the previous maps may have had
    // more.
    for (int i = 0; i < 16; ++i)
        BspRelease(blockMaps[i]);
    numBlockLevels = levels;
    // Level l is a square of 2^l by 2^l blocks, so level 3 has 64.
    for (int l = 0; l < levels; ++l)
        blockMaps[l] = BspAlloc<tTerrainBlock>(int64_t(1) << (2 * l));
    GUARD_END;
}

void cTerrain::MakeBlockMaps()
{
    GUARD_BEGIN("cTerrain::MakeBlockMaps()");
    if (!heights || numBlockLevels < 1)
        return;
    heightBase = 0.0f;
    heightRange = 65535.0f;
    // Minimum and maximum codes: the last level from its 3 x 3 samples,
    // each coarser one from its four children.
    const int last = levels - 1;
    // A block here spans two cells a side, and its border samples are shared with its neighbours,
    // so the ranges of adjacent blocks meet without a gap.
    for (int z = 0; z < (1 << last); ++z)
        for (int x = 0; x < (1 << last); ++x)
        {
            int lo = 65535, hi = 0;
            for (int r = 2 * z; r <= 2 * z + 2; ++r)
                for (int c = 2 * x; c <= 2 * x + 2; ++c)
                {
                    const int h = Sample(c, r);
                    lo = std::min(lo, h);
                    hi = std::max(hi, h);
                }
            tTerrainBlock& b = Block(last, x, z);
            // The minimum rounds down and the maximum goes one code up, so the codes enclose the
            // samples. A flat block at 1000 gets 3 and 4; the highest sample, 65535, gives 254 + 1
            // = 255 and still fits the byte.
            b.minCode = uint8_t((lo * 255) >> 16);
            b.maxCode = uint8_t(((hi * 255) >> 16) + 1);
        }
    for (int l = last - 1; l >= 0; --l)
        for (int z = 0; z < (1 << l); ++z)
            for (int x = 0; x < (1 << l); ++x)
            {
                tTerrainBlock& b = Block(l, x, z);
                b.minCode = 255;
                b.maxCode = 0;
                for (int q = 0; q < 4; ++q)
                {
                    const tTerrainBlock& c = Block(l + 1, 2 * x + (q & 1), 2 * z + (q >> 1));
                    b.minCode = std::min(b.minCode, c.minCode);
                    b.maxCode = std::max(b.maxCode, c.maxCode);
                }
            }
    // The steps grow with the cube of the code, which leaves fine steps for small errors: with a
    // greatest error of 10, code 51 stands for 10 * 0.2^3 = 0.08. Squares are stored because
    // BlockErrors returns squares. SetBlockErrors searches this table, so it has to be filled
    // first.
    const float e = GetMaxError();
    for (int j = 0; j < 256; ++j)
    {
        const float f = float(j) / 255.0f;
        const float v = e * f * f * f;
        errorTable[j] = v * v;
    }
    SetLodError(lodError);
    tableDirty = 1;
    SetBlockErrors(0, 0, 0);
    // An entry packs the level into the top 4 bits, then 14 bits of x and 14 bits of z.
    for (int i = 0; i < numInvisible; ++i)
        if (HiddenEntryValid(invisible[i]))
            SetInvisible(int(invisible[i] >> 28), int((invisible[i] >> 14) & 0x3FFF), int(invisible[i] & 0x3FFF));
    ResetBlocks();
    GUARD_END;
}

// Measures how far the surface moves when a vertex is left out, as squared distances: out[0] for
// the centre, out[1] for the right edge's midpoint, out[2] for the bottom edge's. The left and top
// midpoints are the right and bottom ones of the neighbours.
void cTerrain::BlockErrors(int level, int x, int z, float out[3])
{
    const int s = 1 << (levels - level), h = s / 2;
    const int c0 = x * s, r0 = z * s;
    // Works in half blocks from the block's corner: (1, 1) is the centre, (2, 1) the right
    // midpoint and (3, 1) the centre of the block to the right. With 3 levels, level 0 has h 4.
    auto point = [&](int dx, int dz) {
        const int c = c0 + dx * h, r = r0 + dz * h;
        return tVect3(float(c) * scale.x, float(Sample(c, r)) * scale.y, float(r) * scale.z);
    };
    const tVect3 centre = point(1, 1);
    // The square can be split along either diagonal, so the worse of the two counts.
    out[0] = std::max(LineDist2(centre, point(0, 0), point(2, 2)), LineDist2(centre, point(2, 0), point(0, 2)));
    out[1] = LineDist2(point(2, 1), point(2, 0), point(2, 2));
    // The midpoint also lies between the two block centres, so its distance from that line is
    // taken too, unless the right neighbour is off the terrain.
    if (c0 + 3 * h < size && r0 + h < size)
        out[1] = std::max(out[1], LineDist2(point(2, 1), centre, point(3, 1)));
    out[2] = LineDist2(point(1, 2), point(2, 2), point(0, 2));
    if (c0 + h < size && r0 + 3 * h < size)
        out[2] = std::max(out[2], LineDist2(point(1, 2), centre, point(1, 3)));
}

uint8_t cTerrain::ErrorCode(float e) const
{
    // Binary search in the ascending table. The code is rounded down: an error between entries 7
    // and 8 gets 7. The loop does not probe entry 255, so the last line decides between lo and hi.
    int lo = 0, hi = 255;
    while (lo < hi - 1)
    {
        const int mid = (lo + hi) / 2;
        if (e < errorTable[mid])
            hi = mid;
        else if (e == errorTable[mid])
            return uint8_t(mid);
        else
            lo = mid;
    }
    return uint8_t(e < errorTable[hi] ? lo : hi);
}

// Returns the greatest code in the block and all its descendants and stores it as maxError.
// UpdateBlock can then drop a whole subtree with one comparison.
int cTerrain::SetBlockErrors(int level, int x, int z)
{
    float e[3];
    BlockErrors(level, x, z, e);
    tTerrainBlock& b = Block(level, x, z);
    b.centreError = ErrorCode(e[0]);
    b.rightError = ErrorCode(e[1]);
    b.bottomError = ErrorCode(e[2]);
    int m = std::max(b.centreError, std::max(b.rightError, b.bottomError));
    if (level < levels - 1)
        for (int q = 0; q < 4; ++q)
            m = std::max(m, SetBlockErrors(level + 1, 2 * x + (q & 1), 2 * z + (q >> 1)));
    b.maxError = uint8_t(m);
    return m;
}

// The same walk as SetBlockErrors, but on the raw errors: the greatest one has to be known before
// the error table, and so any code, exists.
void cTerrain::GetMaxErrorRec(int level, int x, int z, float& maxSq)
{
    float e[3];
    BlockErrors(level, x, z, e);
    maxSq = std::max(maxSq, std::max(e[0], std::max(e[1], e[2])));
    if (level < levels - 1)
        for (int q = 0; q < 4; ++q)
            GetMaxErrorRec(level + 1, 2 * x + (q & 1), 2 * z + (q >> 1), maxSq);
}

float cTerrain::GetMaxError()
{
    if (!heights || levels < 1)
        return 0.0f;
    float maxSq = 0.0f;
    GetMaxErrorRec(0, 0, 0, maxSq);
    return std::sqrt(maxSq);
}

// ---- tolerance ----------------------------------------------------------------------------------

void cTerrain::SetDetail(int detail)
{
    detail = std::max(0, std::min(4, detail));
    // A larger table value means a smaller tolerance, hence longer distances in distTable and more
    // refinement.
    lodError = 1.0f / float(detailTable[detail]);
    updateLodError = 1;
}

void cTerrain::UpdateLodError()
{
    // The static flag says the tolerance changed; a terrain also remakes its
    // table when its own errors or scale changed, so two terrains never
    // share a stale table.
    if (!updateLodError && !tableDirty && tableLodError == lodError)
        return;
    // Turns an error into the distance, in block units, at which it just meets the tolerance. The
    // constant enters as an angle in radians. Halving lodError doubles k and makes the squared
    // distances four times as large.
    const float k = subdivFactor * invScale[0] / (2.0f * lodError) / std::tan(kTerrainTanRef);
    for (int j = 0; j < 256; ++j)
        distTable[j] = TerrainDistSq(std::sqrt(errorTable[j]) * k);
    tableLodError = lodError;
    tableDirty = 0;
    updateLodError = 0;
}

// ---- the update of a frame ----------------------------------------------------------------------

void cTerrain::Mark(const tVect3& eye, const _tPlane* clipVolume)
{
    GUARD_BEGIN("cTerrain::Mark");
    (void)clipVolume;
    if (!render)
        return;
    const cRenderCamera& camera = render->GetCamera();
    // The plane far distance wins when it is positive; otherwise the camera's z far is used.
    const float far = camera.GetPlaneFar() > 0.0f ? camera.GetPlaneFar() : camera.GetZFar();
    UpdateBlocks(eye, camera.GetZAxis(), camera.GetFov(), far);
    GUARD_END;
}

void cTerrain::SetUpdateBoundClip(const tAABB* box)
{
    // The small border keeps the limits just outside the given box. Without a box the limits are
    // so wide that they hardly bind.
    if (box)
        updateClip = tAABB(box->min.x - 0.01f, box->min.y - 0.01f, box->min.z - 0.01f, box->max.x + 0.01f,
                           box->max.y + 0.01f, box->max.z + 0.01f);
    else
        updateClip = tAABB(-9999999.0f, -9999999.0f, -9999999.0f, 9999999.0f, 9999999.0f, 9999999.0f);
}

void cTerrain::UpdateBlocks(const tVect3& eye, const tVect3& viewDir, float fovDegrees, float farDistance)
{
    GUARD_BEGIN("cTerrain::UpdateBlocks");
    if (numBlockLevels < 1)
        return;
    const float farther = farDistance + 25.95f;
    // A full update starts the refinement over. It is due when the tolerance or the tables
    // changed, on the first call, or when the eye has left the update box; a NaN eye also counts
    // as outside.
    int full = updateLodError || tableDirty || tableLodError != lodError || firstUpdate;
    for (int i = 0; i < 3 && !full; ++i)
        if (!(eye[i] > updateBox.min[i] && eye[i] < updateBox.max[i]))
            full = 1;
    if (!full)
    {
        // UpdateBlock culls only against a plane across the view direction, so an earlier
        // direction covered a whole half space. A view turned by less than 90 degrees minus half
        // its field still lies inside it: with a field of 90 that is 45 degrees.
        const float s = std::cos((90.0f - fovDegrees * 0.5f) * float(M_PI / 180.0));
        for (int i = 0; i < numDirs; ++i)
            if (Dot(viewDir, dirHistory[i]) > s)
                return;
    }
    else
    {
        // Has to run before frameDist is filled from distTable below.
        UpdateLodError();
        updateBox = tAABB(eye, 10.0f);
        for (int i = 0; i < 3; ++i)
        {
            // A side that comes within 5 units of the limit, or beyond it, is put exactly on it.
            if (updateBox.min[i] < updateClip.min[i] + 5.0f)
                updateBox.min[i] = updateClip.min[i];
            if (updateBox.max[i] > updateClip.max[i] - 5.0f)
                updateBox.max[i] = updateClip.max[i];
        }
        firstUpdate = 0;
        for (int i = 0; i < 3; ++i)
        {
            updateGrid[i] = (updateBox.min[i] - origin[i]) * invScale[i];
            updateGrid[i + 3] = (updateBox.max[i] - origin[i]) * invScale[i];
        }
        const float toBlockX = invScale[0] * subdivFactor, toBlockZ = invScale[2] * subdivFactor;
        const float toHalfCodes = invScale[1] * 255.0f / 32768.0f;
        const tVect3 centre = (updateBox.min + updateBox.max) * 0.5f;
        viewer[0] = TerrainUnits((centre.x - origin.x) * toBlockX);
        viewer[1] = TerrainUnits((centre.y - origin.y) * toHalfCodes);
        viewer[2] = TerrainUnits((centre.z - origin.z) * toBlockZ);
        // Half the extents of the update box. Height is divided by 65536 instead of 32768 because
        // the full extent goes in, so this too is half, in half height codes.
        margin[0] = TerrainUnits(std::ceil((updateBox.max.x - updateBox.min.x) * 0.5f * toBlockX));
        margin[1] = TerrainUnits(std::ceil((updateBox.max.y - updateBox.min.y) * invScale[1] * 255.0f / 65536.0f));
        margin[2] = TerrainUnits(std::ceil((updateBox.max.z - updateBox.min.z) * 0.5f * toBlockZ));
        heightScale = TerrainUnits(scale.y * invScale[0] * subdivFactor * kHalfCodeScale);
        const float halfFov = fovDegrees * 0.5f * float(M_PI / 180.0);
        // The corner of the view reaches farther than its middle, hence the division by the
        // cosine. The square caps the distances, so nothing beyond the far distance is refined.
        const int32_t farSq = TerrainDistSq(farther / std::cos(halfFov) * toBlockX);
        for (int j = 0; j < 256; ++j)
            frameDist[j] = std::min(distTable[j], farSq);
        // The blocks are about to be reset, so directions handled earlier no longer vouch for
        // anything.
        numDirs = nextDir = 0;
    }
    // A ring of the last directions; once it is full, the oldest is overwritten.
    dirHistory[nextDir] = viewDir;
    nextDir = (nextDir + 1) % TERRAIN_DIR_HISTORY;
    numDirs = std::min(numDirs + 1, int(TERRAIN_DIR_HISTORY));

    // The plane with the whole update box in front of it, in block units.
    const tVect3 n = -viewDir;
    // The largest value of n over the box's corners, found axis by axis. Points in front of the
    // plane have a smaller value.
    float o = 0.0f;
    for (int i = 0; i < 3; ++i)
        o += std::max(n[i] * updateBox.min[i], n[i] * updateBox.max[i]);
    viewPlane[0] = scale.x / subdivFactor * n.x;
    viewPlane[1] = n.y * scale.y * kSamplesPerHalfCode;
    viewPlane[2] = scale.z / subdivFactor * n.z;
    // o * n is a point of the plane, which requires viewDir to have unit length. It is converted
    // to block units so that the plane constant fits the scaled normal above.
    const float qx = (o * n.x - origin.x) * invScale[0] * subdivFactor;
    const float qy = (o * n.y - origin.y) * invScale[1] * 255.0f / 32768.0f;
    const float qz = (o * n.z - origin.z) * invScale[2] * subdivFactor;
    viewPlane[3] = viewPlane[0] * qx + viewPlane[1] * qy + viewPlane[2] * qz;
    // One bit per negative component tells UpdateBlock which corner of a block has the smallest
    // plane value and which the largest.
    viewOctant = (viewPlane[0] < 0.0f ? 1 : 0) | (viewPlane[1] < 0.0f ? 2 : 0) | (viewPlane[2] < 0.0f ? 4 : 0);

    // Comes after the early return above, so marks are cleared only when the walk that renews them
    // follows at once.
    if (full)
        ResetBlocks();
    // The top bit of the level means that the plane still has to be tested; the walk starts with
    // it set.
    UpdateBlock(int(0x80000000u), 0, 0, 0);
    CacheBlocks();
    GUARD_END;
}

// Flags the block and records it, so that ResetBlocks can find it even if it was never enabled.
// The list doubles when full, from 1024 to 2048 and so on.
void cTerrain::MarkFinished(tTerrainBlock& block)
{
    block.flags |= TERRAIN_BLOCK_FINISHED;
    if (numFinished == maxFinished)
    {
        const int grown = maxFinished ? maxFinished * 2 : 1024;
        finished = static_cast<tTerrainBlock**>(cDebugSystem::SafeRealloc(sizeof(tTerrainBlock*) * grown, finished));
        maxFinished = grown;
    }
    finished[numFinished++] = &block;
}

// Refines one block and its subtree. parentDistSq is the parent's distance, which a child cannot
// undercut because it lies inside the parent, so it can reject the child before any distance is
// computed.
void cTerrain::UpdateBlock(int levelAndTest, int x, int z, int64_t parentDistSq)
{
    const int level = levelAndTest & 0x7FFFFFFF;
    int test = levelAndTest & int(0x80000000u);
    if (!PvsVisible(level, x, z))
        return;
    tTerrainBlock& b = Block(level, x, z);
    const int64_t g = frameDist[b.maxError];
    if (parentDistSq > g)
        return;
    // A finished block was entirely in front of an earlier plane, so its subtree has been walked
    // for this update box and need not be walked again.
    if (b.flags & (TERRAIN_BLOCK_HIDDEN | TERRAIN_BLOCK_FINISHED))
        return;
    const int k = subdivCount;
    // Half the block's side in block units. With size 9, 3 levels and subdivCount 0, block x 1 of
    // level 1 has half 2 and centre 6, covering 4 to 8.
    const int64_t half = int64_t((size - 1) >> (level + 1)) << k;
    const int64_t cx = (int64_t(x) << (levels - level + k)) + half;
    const int64_t cz = (int64_t(z) << (levels - level + k)) + half;
    int64_t t = 0;
    // The gap between two intervals is the distance of their centres less both half widths. It is
    // zero or negative when they overlap, and that axis then adds nothing.
    const int64_t dx = std::llabs(cx - viewer[0]) - margin[0] - half;
    if (dx > 0)
        t = dx * dx;
    const int64_t dz = std::llabs(cz - viewer[2]) - margin[2] - half;
    if (dz > 0)
        t += dz * dz;
    if (t > g)
        return;
    // In half codes the centre is minCode + maxCode and the half height maxCode - minCode: codes 3
    // and 7 span 6 to 14, with centre 10 and half height 4.
    const int64_t dy = std::llabs(int64_t(b.minCode) + b.maxCode - viewer[1]) - margin[1] - (b.maxCode - b.minCode);
    if (dy > 0)
    {
        const int64_t v = (heightScale * dy) >> 8;
        if (v > g)
            return;   // its square is beyond every distance
        t += v * v;
        if (t > g)
            return;
    }
    if (test)
    {
        const float x0 = float(cx - half), x1 = float(cx + half), z0 = float(cz - half), z1 = float(cz + half);
        const float y0 = 2.0f * b.minCode, y1 = 2.0f * b.maxCode;
        const float* p = viewPlane;
        // The smallest plane value among the corners. If even that reaches the plane constant, the
        // whole block is behind the plane.
        const float nearest = p[0] * (viewOctant & 1 ? x1 : x0) + p[1] * (viewOctant & 2 ? y1 : y0) +
                              p[2] * (viewOctant & 4 ? z1 : z0);
        if (nearest >= p[3])
            return;
        const float farthest = p[0] * (viewOctant & 1 ? x0 : x1) + p[1] * (viewOctant & 2 ? y0 : y1) +
                               p[2] * (viewOctant & 4 ? z0 : z1);
        if (farthest <= p[3])
        {
            // The children need no plane test and are not marked themselves, since later walks
            // already stop at this block.
            MarkFinished(b);
            test = 0;
        }
    }
    // The right, bottom and centre vertices have their own thresholds. The top and left midpoints
    // are handled by the neighbours, whose EnableVertex call copies them here.
    if (!(b.flags & TERRAIN_BLOCK_RIGHT) && t < frameDist[b.rightError])
        EnableVertex(level, x, z, 3);
    if (!(b.flags & TERRAIN_BLOCK_BOTTOM) && t < frameDist[b.bottomError])
        EnableVertex(level, x, z, 4);
    if (!(b.flags & TERRAIN_BLOCK_CENTRE) && t < frameDist[b.centreError])
        EnableVertex(level, x, z, 0);
    if (level < levels - 1)
        for (int q = 0; q < 4; ++q)
            UpdateBlock((level + 1) | test, 2 * x + (q & 1), 2 * z + (q >> 1), t);
}

// ---- enabling -----------------------------------------------------------------------------------

void cTerrain::EnableVertex(int level, int x, int z, int v)
{
    tTerrainBlock& b = Block(level, x, z);
    if (b.flags & (1 << v))
        return;
    // An edge midpoint needs the centre too, so both are set together. The flags go in before the
    // calls below, so that the recursion finds them set and ends.
    b.flags |= uint16_t((1 << v) | TERRAIN_BLOCK_CENTRE);
    if (!(b.flags & TERRAIN_BLOCK_ENABLED))
        EnableBlock(level, x, z);
    if (v < 1)
        return;
    // The neighbour sharing the edge gets its copy of the midpoint.
    static const int neighbour[5][3] = {{0, 0, 0}, {0, -1, 4}, {-1, 0, 3}, {1, 0, 2}, {0, 1, 1}};
    // v 1 to 4 are the top, left, right and bottom midpoints. The right one of this block is the
    // left one of block x + 1, so 3 is paired with 2.
    const int nx = x + neighbour[v][0], nz = z + neighbour[v][1], nv = neighbour[v][2];
    const int side = 1 << level;
    if (nx < 0 || nx >= side || nz < 0 || nz >= side)
        return;
    tTerrainBlock& o = Block(level, nx, nz);
    if (o.flags & (1 << nv))
        return;
    o.flags |= uint16_t((1 << nv) | TERRAIN_BLOCK_CENTRE);
    if (!(o.flags & TERRAIN_BLOCK_ENABLED))
        EnableBlock(level, nx, nz);
}

void cTerrain::EnableBlock(int level, int x, int z)
{
    // A level equal to levels names a single cell, which has no block of its own; only its
    // ancestors are enabled then.
    if (level < levels)
    {
        tTerrainBlock& b = Block(level, x, z);
        if (b.flags & TERRAIN_BLOCK_ENABLED)
            return;
        b.flags |= TERRAIN_BLOCK_ENABLED;
    }
    // The midpoints of the parent next to each quadrant.
    static const int sides[4][2] = {{1, 2}, {1, 3}, {2, 4}, {3, 4}};
    while (level > 0)
    {
        // The quadrant comes from the low bits before they are shifted away: block (5, 2) is
        // quadrant 1 of parent (2, 1) and needs that parent's midpoints 1 and 3.
        const int q = (x & 1) + 2 * (z & 1);
        x >>= 1;
        z >>= 1;
        --level;
        tTerrainBlock& parent = Block(level, x, z);
        const uint16_t child = uint16_t(0x20 << q);
        // A child bit already set means that an earlier walk has taken this path upwards, so the
        // ancestors need nothing more.
        if (parent.flags & child)
            return;
        parent.flags |= child;
        // Enabling these midpoints also enables the neighbours across those edges, which keeps
        // adjacent blocks within one level of each other and the mesh free of cracks.
        for (int v : sides[q])
            if (!(parent.flags & (1 << v)))
                EnableVertex(level, x, z, v);
    }
}

void cTerrain::ResetBlockRec(int level, int x, int z)
{
    tTerrainBlock& b = Block(level, x, z);
    // Read before the flags are cleared, since the child bits are the only guide to the blocks
    // below.
    const int children = b.flags & TERRAIN_BLOCK_CHILDREN;
    b.flags &= 0xF400;
    if (level < levels - 1)
        for (int q = 0; q < 4; ++q)
            if (children & (0x20 << q))
                ResetBlockRec(level + 1, 2 * x + (q & 1), 2 * z + (q >> 1));
}

void cTerrain::ResetBlocks()
{
    GUARD_BEGIN("cTerrain::ResetBlocks");
    if (numBlockLevels < 1)
        return;
    ResetBlockRec(0, 0, 0);
    // A block can be finished without being enabled (nothing of it needed
    // refining); the walk above never reaches those.
    for (int i = 0; i < numFinished; ++i)
        finished[i]->flags &= uint16_t(~TERRAIN_BLOCK_FINISHED);
    numFinished = 0;
    // Enables the centres of all blocks on splitLevel, so the mesh does not become coarser than
    // that.
    if (splitLevel < numBlockLevels)
        for (int z = 0; z < (1 << splitLevel); ++z)
            for (int x = 0; x < (1 << splitLevel); ++x)
                EnableVertex(splitLevel, x, z, 0);
    // Clearing the flags also dropped the path down to the hidden areas. It is enabled again so
    // that their outlines remain in the mesh.
    for (int i = 0; i < numInvisible; ++i)
        if (HiddenEntryValid(invisible[i]))
            EnableBlock(int(invisible[i] >> 28), int((invisible[i] >> 14) & 0x3FFF), int(invisible[i] & 0x3FFF));
    GUARD_END;
}

// Hides the block and all its descendants. One step below the last level the coordinates name
// cells, with one bit each: with 3 levels, cell (5, 2) is bit 21, in byte 2.
void cTerrain::SetInvisibleRec(int level, int x, int z)
{
    if (level < levels)
    {
        Block(level, x, z).flags |= TERRAIN_BLOCK_HIDDEN;
        for (int q = 0; q < 4; ++q)
            SetInvisibleRec(level + 1, 2 * x + (q & 1), 2 * z + (q >> 1));
        return;
    }
    if (hiddenCells)
    {
        const int bit = x + (z << levels);
        hiddenCells[bit >> 3] |= uint8_t(1 << (bit & 7));
    }
}

// ---- terrain PVS --------------------------------------------------------------------------------

int cTerrain::PvsOffset(int i)
{
    // Sums the bytes of levels 0 to i. Level j has 4^j bits but takes at least one byte, so the
    // sizes run 1, 1, 2, 8 and PvsOffset(3) is 12. Level i therefore starts at PvsOffset(i - 1),
    // which is 0 for level 0.
    int o = 0;
    for (int j = 0; j <= i; ++j)
        o += std::max(1, (1 << (2 * j)) / 8);
    return o;
}

void cTerrain::SetPvsLevel(int shift)
{
    GUARD_BEGIN("cTerrain::SetPvsLevel()");
    BspRelease(pvsBuffer);
    for (unsigned char*& row : pvsRows)
        row = nullptr;
    // Forgets the last row, so that the next SetPvs fills the new buffer even when it is given the
    // same pointer.
    lastPvsRow = nullptr;
    pvsRowSet = 0;
    pvsLevel = levels - shift;
    if (pvsLevel < 0 || pvsLevel > TERRAIN_MAX_PVS_LEVEL)
    {
        pvsLevel = -1;
        return;
    }
    const int bytes = PvsOffset(pvsLevel);
    pvsBuffer = BspAllocRaw<unsigned char>(bytes);
    // All bits set means everything is visible until SetPvs supplies a row.
    memset(pvsBuffer, 0xFF, size_t(bytes));
    for (int i = 0; i <= pvsLevel; ++i)
        pvsRows[i] = pvsBuffer + PvsOffset(i - 1);
    GUARD_END;
}

void cTerrain::SetPvs(const unsigned char* row)
{
    GUARD_BEGIN("cTerrain::SetPvs");
    // Compares the pointer, not the bytes: new contents at the same address are not picked up.
    // pvsRowSet lets a null row through the first time.
    if (pvsRowSet && row == lastPvsRow)
        return;
    lastPvsRow = row;
    pvsRowSet = 1;
    if (!pvsBuffer)
        return;
    if (!row)
    {
        memset(pvsBuffer, 0xFF, size_t(PvsOffset(pvsLevel)));
        return;
    }
    // The row holds the finest level only; the coarser ones are then derived from it.
    memcpy(pvsRows[pvsLevel], row, size_t(PvsOffset(pvsLevel) - PvsOffset(pvsLevel - 1)));
    GeneratePvsMips(pvsBuffer);
    GUARD_END;
}

void cTerrain::GeneratePvsMips(unsigned char* buffer)
{
    if (!buffer || pvsLevel < 1)
        return;
    // Clears only the coarser levels, because the finest one behind them is the input.
    memset(buffer, 0, size_t(PvsOffset(pvsLevel - 1)));
    // Runs from fine to coarse, as a level reads the one just below it. A block is visible if any
    // of its four children is.
    for (int l = pvsLevel - 1; l >= 0; --l)
    {
        unsigned char* row = buffer + PvsOffset(l - 1);
        const unsigned char* below = buffer + PvsOffset(l);
        for (int z = 0; z < (1 << l); ++z)
            for (int x = 0; x < (1 << l); ++x)
            {
                int any = 0;
                for (int q = 0; q < 4 && !any; ++q)
                {
                    // Block (1, 0) of level 1 looks at bits 2, 3, 6 and 7 of level 2, whose rows
                    // are four bits long.
                    const int bit = (2 * x + (q & 1)) + ((2 * z + (q >> 1)) << (l + 1));
                    any = (below[bit >> 3] >> (bit & 7)) & 1;
                }
                if (any)
                {
                    const int bit = x + (z << l);
                    row[bit >> 3] |= uint8_t(1 << (bit & 7));
                }
            }
    }
}
