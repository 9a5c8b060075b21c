// Spheres against the world (phys_sphere_tests.h).
#include "physics/phys_sphere_tests.h"

#include <cmath>

#include "core/guard.h"
#include "math/aabb.h"
#include "world/bsp_tree.h"
#include "world/terrain.h"

namespace {

const int kSphereSurfVerts = 1024;
const int kSphereHitLeafs = 32;
const int kSphereCacheMask = 0x107ABD;
const uint32_t kSphereSurfSkip = 0x20;
const uint32_t kSphereBrushSkip = 0x2;
const uint32_t kSphereBrushColour = 0xFF0000FF;
const uint32_t kSphereTerrainColour = 0xFFFF00FF;

// The surface's vertex count, at most 1024; 0 without vertices.
int SphereSurfVerts(const tSurfaceBsp& s)
{
    if (!s.verts || s.numVerts <= 0)
        return 0;
    return s.numVerts < kSphereSurfVerts ? s.numVerts : kSphereSurfVerts;
}

const _tPlane* SpherePlane(cBspTree* world, int index)
{
    // Turns an index outside the array into null, which callers take as nothing to test; world
    // itself must not be null.
    return index >= 0 && index < world->m_nPlanes ? &world->m_pPlanes[index] : nullptr;
}

const tSurfaceBsp* SphereSurf(cBspTree* world, int index)
{
    return index >= 0 && index < world->m_nSurfs ? &world->m_pSurfs[index] : nullptr;
}

// One swept contact against a plane, kept when its touching point lies on
// the surface widened by offset.
int SphereHitSurface(cBspTree* world, const tVect3& start, const tVect3& end, float radius, const tSurfaceBsp& surf,
                     float offset, cSphereHitInfo* result)
{
    if (surf.flags & kSphereSurfSkip)
        return 0;
    const _tPlane* plane = SpherePlane(world, surf.plane);
    if (!plane)
        return 0;
    const int before = result->count;
    if (!SphereHitPlane(start, end, radius, *plane, result))
        return 0;
    if (result->count == before)
        return 0;   // a full record holds nothing more
    const int k = result->count - 1;
    // Steps from the recorded centre back along the normal to the touching point. The edge test
    // ignores height above the plane, so this also works for a start within the radius, where the
    // recorded centre is the end of the sweep.
    if (!OffsetPlaneTest(world, surf, offset, result->point[k] - radius * result->normal[k]))
    {
        if (result->count > 0)
            --result->count;
        return 0;
    }
    return 1;
}

}

cSphereHitInfo::cSphereHitInfo() : count(0)
{
    for (int i = 0; i < SPHERE_HIT_MAX; ++i)
    {
        depth[i] = 0.0f;
        point[i] = tVect3(0.0f, 0.0f, 0.0f);
        normal[i] = tVect3(0.0f, 0.0f, 0.0f);
    }
}

int SphereVsBrush(const tVect3& centre, float radius, cBspTree* world, const tBspInvBrush& brush, float& depth,
                  tVect3& normal, tVect3& point)
{
    GUARD_BEGIN("SphereVsBrush");
    if (!world || !brush.planes)
        return 0;
    tVect3 c = centre;
    float r = radius;
    int chosen = 0;
    tVect3 n(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < brush.numPlanes; ++k)
    {
        const _tPlane* plane = SpherePlane(world, brush.planes[k]);
        if (!plane)
            continue;
        const float d = PlaneDist(*plane, c);
        if (d >= 0.0f && d < r)
        {
            chosen = 1;
            n = plane->normal;
            c -= d * n;
            r -= d;
        }
    }
    if (!chosen)
        return 0;
    normal = n;
    // With radius 1 and two planes at right angles, 0.3 and 0.4 away, c moves onto the first, then
    // the second. The second gives the normal, so the move along it is 0.4, depth is 0.6 and point
    // lies 0.4 from the centre, on that plane.
    depth = radius - Dot(centre - c, n);
    point = centre - (radius - depth) * n;
    world->AddDebugLine(point, point + n, kSphereBrushColour);
    world->AddDebugLine(point, centre, kSphereBrushColour);
    return 1;
    GUARD_END;
    return 0;
}

int SphereVsBsp(const tVect3& centre, float radius, cBspTree* world, int& count, float* depths, tVect3* normals,
                tVect3* points)
{
    GUARD_BEGIN("SphereVsBsp");
    if (!world || !depths || !normals || !points)
        return 0;
    world->SetHitCache(tAABB(centre, radius), kSphereCacheMask);
    const tBspHitCache& cache = world->GetHitCache();
    int found = 0;
    for (int i = 0; i < cache.nInvBrushes && i < HIT_CACHE_INV_BRUSHES && found < count; ++i)
    {
        const int b = cache.invBrushes[i];
        if (b < 0 || b >= world->m_nInvBrushes)
            continue;
        // The slot at found is written only on a contact, so a miss leaves it free for the next
        // brush.
        if (SphereVsBrush(centre, radius, world, world->m_pInvBrushes[b], depths[found], normals[found], points[found]))
            ++found;
    }
    if (!found)
        return 0;
    // count is capacity on entry and result on exit, so a caller must set it back to the array
    // size before the next call.
    count = found;
    return 1;
    GUARD_END;
    return 0;
}

int SphereOnTerrain(const tVect3& centre, float radius, cBspTree* world, void*, void*, tVect3& normal, tVect3& point)
{
    GUARD_BEGIN("SphereOnTerrain");
    cTerrain* terrain = world ? world->GetTerrain() : nullptr;
    if (!terrain)
        return 0;
    float h = 0.0f;
    // normal goes straight to the terrain query and may be changed even when the result is 0;
    // point is set on contact only.
    if (!terrain->GetHeightAndNormal(centre.x, centre.z, h, normal))
        return 0;
    // Compares heights straight down, not along the slope: a centre at 5.4 with radius 0.5 over
    // height 5 reaches 4.9 and touches.
    if (centre.y - radius > h)
        return 0;
    point = tVect3(centre.x, h, centre.z);
    world->AddDebugLine(point, point + normal, kSphereTerrainColour);
    world->AddDebugLine(point, centre, kSphereTerrainColour);
    return 1;
    GUARD_END;
    return 0;
}

int SphereHitPlane(const tVect3& start, const tVect3& end, float radius, const _tPlane& plane, cSphereHitInfo* result)
{
    const float ds = PlaneDist(plane, start), de = PlaneDist(plane, end);
    if (ds <= 0.0f)
        return 0;
    tVect3 p;
    float depth;
    if (ds > radius)
    {
        if (de >= radius)
            return 0;
        // ds > radius > de here, so the divisor is positive and t lies between 0 and 1. With ds =
        // 3, de = -1 and radius 1, t is 2 / 4 = 0.5 and the centre stands 1 from the plane.
        const float t = (ds - radius) / (ds - de);
        p = (1.0f - t) * start + t * end;
        depth = 0.0f;
    }
    else
    {
        p = end;
        // Depth is measured at the start, while the point is the end: a start 0.7 away with radius
        // 1 gives 0.3, whichever way the sphere moves.
        depth = radius - ds;
    }
    // A null result is allowed and makes this a plain yes or no test.
    if (result && result->count >= 0 && result->count < SPHERE_HIT_MAX)
    {
        const int k = result->count++;
        result->depth[k] = depth;
        result->point[k] = p;
        result->normal[k] = plane.normal;
    }
    return 1;
}

int OffsetPlaneTest(cBspTree* world, const tSurfaceBsp& surface, float offset, const tVect3& point)
{
    GUARD_BEGIN("OffsetPlaneTest");
    const _tPlane* plane = world ? SpherePlane(world, surface.plane) : nullptr;
    const int n = SphereSurfVerts(surface);
    if (!plane || n == 0)
        return 0;
    tVect3 g(0.0f, 0.0f, 0.0f);
    // The vertex average lies inside a convex polygon and serves as the reference for which way an
    // edge vector points.
    for (int j = 0; j < n; ++j)
        g += surface.verts[j].pos;
    g = g / float(n);
    for (int j = 0; j < n; ++j)
    {
        const tVect3& a = surface.verts[j].pos;
        const tVect3& b = surface.verts[j + 1 < n ? j + 1 : 0].pos;
        // e lies in the surface plane, square to the edge, so the point's height above the surface
        // does not matter.
        tVect3 e = Cross(plane->normal, a - b);
        const float len = VectLen(e);
        // Two equal neighbours leave e zero; the distance then equals offset and the edge rejects
        // nothing.
        if (len != 0.0f)
            e = e / len;
        const float s = Dot(a - g, e) > 0.0f ? 1.0f : -1.0f;
        _tPlane edge{};
        edge.normal = e;
        edge.d = Dot(e, a) + s * offset;
        if (PlaneDist(edge, point) > offset)
            return 0;
    }
    return 1;
    GUARD_END;
    return 0;
}

int PointInSurfaceAngle(const tVect3& point, const tSurfaceBsp& surface)
{
    GUARD_BEGIN("PointInSurfaceAngle");
    const int n = SphereSurfVerts(surface);
    if (n == 0)
        return 0;
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
    {
        tVect3 a = surface.verts[j].pos - point;
        tVect3 b = surface.verts[j + 1 < n ? j + 1 : 0].pos - point;
        const float la = VectLen(a), lb = VectLen(b);
        if (la == 0.0f || lb == 0.0f)
            return 1;   // on a vertex
        float c = Dot(a, b) / (la * lb);
        // Rounding can carry the cosine just past 1, where acos returns NaN and the sum would fail
        // the test.
        c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
        // From the middle of a square the four angles are 90 degrees and sum to 360. From 1 above
        // the middle of a 2 by 2 square they are about 70.5 each, 282 in all, so a point off the
        // plane fails too.
        sum += std::acos(double(c));
    }
    return std::fabs(sum - 2.0 * M_PI) <= 0.001 ? 1 : 0;
    GUARD_END;
    return 0;
}

int SphereHit(cBspTree* world, const tVect3& start, const tVect3& end, float radius, cSphereHitInfo* result)
{
    GUARD_BEGIN("SphereHit");
    if (!world || !result)
        return 0;
    tAABB bound(start, start);
    bound.Add(end);
    bound.min -= tVect3(radius, radius, radius);
    bound.max += tVect3(radius, radius, radius);
    int leaves[kSphereHitLeafs];
    int nLeaves = kSphereHitLeafs;
    world->LeafsInBound(bound, leaves, nLeaves);
    int hit = 0;
    // Contacts are recorded in leaf order, not by distance along the sweep, and repeats are not
    // filtered: a surface listed by two leaves is appended twice.
    for (int l = 0; l < nLeaves; ++l)
    {
        if (leaves[l] < 0 || leaves[l] >= world->m_nLeafs)
            continue;
        const tBspLeaf& leaf = world->m_pLeafs[leaves[l]];
        for (int k = 0; k < leaf.numSurfs; ++k)
            if (const tSurfaceBsp* surf = SphereSurf(world, leaf.firstSurf + k))
                hit |= SphereHitSurface(world, start, end, radius, *surf, 0.1f * radius, result);
        for (int g = leaf.firstBrushGroup, ge = g + leaf.numBrushGroups; g < ge; ++g)
        {
            if (g < 0 || g >= world->m_nBrushGroups)
                continue;
            const tBspBrushGroup& group = world->m_pBrushGroups[g];
            for (int b = group.firstBrush, be = b + group.numBrushes; b < be; ++b)
            {
                if (b < 0 || b >= world->m_nBrushes || (world->m_pBrushes[b].flags & kSphereBrushSkip))
                    continue;
                const tBspBrush& brush = world->m_pBrushes[b];
                for (int k = 0; k < brush.numSides; ++k)
                {
                    const int side = brush.firstSide + k;
                    if (side < 0 || side >= world->m_nBrushSides)
                        continue;
                    const tBspBrushSide& bs = world->m_pBrushSides[side];
                    const tSurfaceBsp* surf = SphereSurf(world, bs.surf);
                    const _tPlane* plane = SpherePlane(world, bs.plane);
                    if (!surf || !plane || (surf->flags & kSphereSurfSkip))
                        continue;
                    // The side's own plane, tested on its surface polygon.
                    tSurfaceBsp sided = *surf;
                    // The change is made on a copy, so the world's surface keeps its own plane.
                    sided.plane = bs.plane;
                    hit |= SphereHitSurface(world, start, end, radius, sided, 0.5f * radius, result);
                }
            }
        }
    }
    // Stays 0 when result was already full on entry, because SphereHitSurface reports a contact
    // only if one was stored.
    return hit;
    GUARD_END;
    return 0;
}
