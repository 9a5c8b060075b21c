// Geometries against the level: the world's collision data inside the
// geometry's bound, each polygon and volume face met as a plane by the
// geometry's own plane collider, contacts kept only on the polygon or
// inside the volume.
#include <cstring>
#include <limits>

#include "core/guard.h"
#include "physics/coll_shapes.h"
#include "world/bsp_tree.h"
#include "world/coll_datas.h"

namespace COLLISION_BRUTE {

namespace {

// The loose triangle test: p is refused only when every side of the
// triangle subtends an acute angle at p, so points inside the triangle and
// within the spheres over its sides pass (the plane distance is not looked at).
int PointInTriangle(const tVect3& p, const tVect3& a, const tVect3& b, const tVect3& c)
{
    const tVect3 pa = a - p, pb = b - p, pc = c - p;
    return Dot(pa, pb) > 0.0f && Dot(pb, pc) > 0.0f && Dot(pa, pc) > 0.0f ? 0 : 1;
}

tVect3 PolyVertex(const void* first, int skip, int k)
{
    tVect3 v;
    memcpy(&v, static_cast<const unsigned char*>(first) + size_t(k) * size_t(12 + skip), sizeof(v));
    return v;
}

// Scratch records of one plane test.
constexpr unsigned kPlaneScratch = 3;

} // namespace

int PointInPolygon(const tVect3& p, const void* first, int skip, int count)
{
    if (!first || count < 3)
        return 0;
    const tVect3 v0 = PolyVertex(first, skip, 0);
    for (int i = 1; i + 1 < count; i++)
        if (PointInTriangle(p, v0, PolyVertex(first, skip, i), PolyVertex(first, skip, i + 1)))
            return 1;
    return 0;
}

int PointInVolume(const tVect3& p, _tPlane* const* planes, int count)
{
    for (int i = 0; i < count; i++)
        if (Dot(planes[i]->normal, p) - planes[i]->d > 0.0f)
            return 0;
    return 1;
}

int cCollGeom::TestWorld(PHYSICS::tPhysContactGeomParam* out, unsigned stride, cCollDatas& datas, unsigned& flags)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollGeom::TestWorld");
    datas.Clear();
    const unsigned m = flags & kCollCountMask;
    CollSetCount(flags, 0);
    // Without a level there is nothing to meet.
    if (!g_bsp)
        return 0;
    g_bsp->CollDataInBound(GetBound(), datas, kCollWorldMask);
    const tCollider collider = GetColliderFn(COLL_GEOM_PLANE);
    if (!collider)
        return 0;
    const unsigned recStride = sizeof(PHYSICS::tPhysContactGeomParam);
    PHYSICS::tPhysContactGeomParam scratch[kPlaneScratch];
    unsigned count = 0;
    auto emit = [&](const PHYSICS::tPhysContactGeomParam& rec) {
        PHYSICS::tPhysContactGeomParam* dst = CollRecord(out, stride, count++);
        memcpy(dst->pos, rec.pos, sizeof(rec.pos));
        memcpy(dst->normal, rec.normal, sizeof(rec.normal));
        dst->depth = rec.depth;
        return count >= m;
    };
    cCollPlane plane;
    for (uint32_t i = 0; i < datas.m_nPolys; i++)
    {
        const tCollPoly& poly = datas.m_pPolys[i];
        if (!poly.verts || poly.count < 1)
            continue;
        const tVect3 q = PolyVertex(poly.verts, poly.skip, 0);
        plane.SetParam(poly.normal.x, poly.normal.y, poly.normal.z, -Dot(poly.normal, q));
        unsigned f = kPlaneScratch;
        if (!collider(this, &plane, scratch, recStride, f))
            continue;
        const unsigned n = f & kCollCountMask;
        for (unsigned k = 0; k < n; k++)
        {
            const tVect3 p(scratch[k].pos[0], scratch[k].pos[1], scratch[k].pos[2]);
            if (PointInPolygon(p, poly.verts, poly.skip, poly.count) && emit(scratch[k]))
            {
                CollSetCount(flags, m);
                return int(m);
            }
        }
    }
    for (uint32_t i = 0; i < datas.m_nVolumes; i++)
    {
        const tCollVolume& volume = datas.m_pVolumes[i];
        // The two contacts of least penetration over all faces, smallest first.
        PHYSICS::tPhysContactGeomParam best[2];
        int filled = 0;
        for (int j = 0; j < volume.count; j++)
        {
            const _tPlane* face = volume.planes[j];
            plane.SetParam(face->normal.x, face->normal.y, face->normal.z, -face->d);
            unsigned f = kPlaneScratch;
            if (!collider(this, &plane, scratch, recStride, f))
                continue;
            const unsigned n = f & kCollCountMask;
            for (unsigned k = 0; k < n; k++)
            {
                const tVect3 p(scratch[k].pos[0], scratch[k].pos[1], scratch[k].pos[2]);
                if (!PointInVolume(p, volume.planes, volume.count))
                    continue;
                int at = filled;
                for (int s = 0; s < filled; s++)
                    if (best[s].depth > scratch[k].depth)
                    {
                        at = s;
                        break;
                    }
                if (at >= 2)
                    continue;
                if (at == 0 && filled >= 1)
                    best[1] = best[0];
                best[at] = scratch[k];
                if (filled < 2)
                    filled++;
            }
        }
        for (int s = 0; s < filled; s++)
            if (emit(best[s]))
            {
                CollSetCount(flags, m);
                return int(m);
            }
    }
    CollSetCount(flags, count);
    return int(count);
    GUARD_END;
}

} // namespace COLLISION_BRUTE
