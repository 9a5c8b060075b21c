// The terrain's hit cache for the physics' many short rays in one body's
// box: the cells under the box, their corners, planes and unit normals
// computed at most once each until the next SetHitCache.
#include <algorithm>
#include <cmath>

#include "core/guard.h"
#include "world/ray_hit_info.h"
#include "world/terrain.h"

namespace
{
const float kCodeScale = 255.0f / 65536.0f;
// Two bits per cell: the odd one, set here, says the cell may be hit; the even one, clear, says
// its corners are not loaded yet. Eight words serve 128 cells, which TERRAIN_HIT_CELLS must not
// exceed.
const uint32_t kMayBeHitNotComputed = 0xAAAAAAAAu;
}   // namespace

void cTerrain::SetHitCache(const tAABB& box)
{
    GUARD_BEGIN("cTerrain::SetHitCache()");
    // Cleared first, so any early return below leaves HitCache casting its rays in full.
    cacheValid = 0;
    if (!heights || levels <= 0 || !blockMaps[0])
        return;
    CellRect(box, cacheX0, cacheX1, cacheZ0, cacheZ1);
    if ((cacheZ1 - cacheZ0) * (cacheX1 - cacheX0) > TERRAIN_HIT_CELLS)
        return;
    cacheValid = 1;
    cacheEmpty = 1;
    std::fill(cacheBits, cacheBits + 8, kMayBeHitNotComputed);
    // Box heights as block codes, rounded outwards so that a cell touching the box is not dropped.
    const float lo = std::floor((box.min.y - origin.y) * invScale[1] * kCodeScale);
    const float hi = std::ceil((box.max.y - origin.y) * invScale[1] * kCodeScale);
    const int w = cacheX1 - cacheX0;
    for (int r = cacheZ0; r < cacheZ1; ++r)
        for (int c = cacheX0; c < cacheX1; ++c)
        {
            const int k = (r - cacheZ0) * w + (c - cacheX0);
            // A block of the last level covers 2 x 2 cells, so four neighbouring cells share its
            // height range.
            const tTerrainBlock& b = Block(levels - 1, c >> 1, r >> 1);
            if (IsCellHidden(c, r) || float(b.minCode) >= hi || float(b.maxCode) <= lo)
                cacheBits[(2 * k + 1) >> 5] &= ~(1u << ((2 * k + 1) & 31));
            else
                cacheEmpty = 0;
        }
    GUARD_END;
}

int cTerrain::HitCacheSquare(const tVect3& start, const tVect3& end, int c, int r, tRayHitInfo& info)
{
    const int k = (r - cacheZ0) * (cacheX1 - cacheX0) + (c - cacheX0);
    if (!(cacheBits[(2 * k + 1) >> 5] & (1u << ((2 * k + 1) & 31))))
        return 0;
    // The even bit guards the whole entry: flags may be left from an earlier box until the first
    // visit clears them. Bits 0 and 1 then mark the planes as computed, bits 2 and 3 the unit
    // normals.
    tTerrainHitCell& cell = cacheCells[k];
    if (!(cacheBits[(2 * k) >> 5] & (1u << ((2 * k) & 31))))
    {
        cacheBits[(2 * k) >> 5] |= 1u << ((2 * k) & 31);
        CellCorners(c, r, cell.corners);
        cell.flags = 0;
    }
    for (int t = 0; t < 2; ++t)
    {
        const int* idx = CellTriangleCorners(c, r, t);
        const tVect3 &P0 = cell.corners[idx[0]], &P1 = cell.corners[idx[1]], &P2 = cell.corners[idx[2]];
        if (!(cell.flags & (1 << t)))
        {
            cell.planeNormal[t] = Cross(P0 - P1, P1 - P2);
            cell.planeDist[t] = Dot(cell.planeNormal[t], P0);
            cell.flags |= 1 << t;
        }
        const float s0 = Dot(cell.planeNormal[t], start) - cell.planeDist[t];
        const float s1 = Dot(cell.planeNormal[t], end) - cell.planeDist[t];
        // Only a crossing from the front side to the plane or behind it counts, which also keeps
        // s0 - s1 above zero. With s0 3 and s1 -1 the hit lies at 0.75 of the segment.
        if (!(s0 > 0.0f && s1 <= 0.0f))
            continue;
        const tVect3 p = start + (end - start) * (s0 / (s0 - s1));
        const float e0 = (P0.x - p.x) * (P0.z - P1.z) - (P0.x - P1.x) * (P0.z - p.z);
        const float e1 = (P1.z - P2.z) * (P1.x - p.x) - (P1.z - p.z) * (P1.x - P2.x);
        const float e2 = (P2.z - P0.z) * (P2.x - p.x) - (P2.x - P0.x) * (P2.z - p.z);
        // Edge tests in the horizontal plane; the small tolerance keeps a ray on the shared
        // diagonal from slipping between both triangles.
        if (e0 < -0.00001f || e1 < -0.00001f || e2 < -0.00001f)
            continue;
        if (!(cell.flags & (4 << t)))
        {
            const float len = VectLen(cell.planeNormal[t]);
            cell.unitNormal[t] = len > 0.0f ? cell.planeNormal[t] / len : cell.planeNormal[t];
            cell.flags |= 4 << t;
        }
        info.point = p;
        info.normal = cell.unitNormal[t];
        return 1;
    }
    return 0;
}

int cTerrain::HitCache(const tVect3& start, const tVect3& end, tRayHitInfo& info)
{
    GUARD_BEGIN("cTerrain::HitCache()");
    // Answers without looking at the segment, so callers have to keep their rays inside the box
    // given to SetHitCache.
    if (cacheValid && cacheEmpty)
        return 0;
    const float sx = (start.x - origin.x) * invScale[0], sz = (start.z - origin.z) * invScale[2];
    const float ex = (end.x - origin.x) * invScale[0], ez = (end.z - origin.z) * invScale[2];
    const float top = float(size - 2);
    // The negated range test counts NaN as outside as well.
    auto off = [&](float g) { return !(g >= 0.0f && g <= top); };
    if (!cacheValid || off(sx) || off(sz) || off(ex) || off(ez))
        return RayHit(start, end, info);
    // The cells under the segment's horizontal extent; a segment reaching
    // past the cached rectangle is cast in full.
    const int c0 = int(std::floor(std::min(sx, ex))), c1 = int(std::floor(std::max(sx, ex)));
    const int r0 = int(std::floor(std::min(sz, ez))), r1 = int(std::floor(std::max(sz, ez)));
    if (c0 < cacheX0 || c1 >= cacheX1 || r0 < cacheZ0 || r1 >= cacheZ1)
        return RayHit(start, end, info);
    // Every hit shortens the segment, so the nearest entry wins.
    tVect3 e = end;
    int hit = 0;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            if (HitCacheSquare(start, e, c, r, info))
            {
                // HitCacheSquare takes this as the new end, so a later cell can replace info only
                // with a crossing no farther away.
                e = info.point;
                hit = 1;
            }
    if (hit)
        info.material = -1;
    return hit;
    GUARD_END;
}
