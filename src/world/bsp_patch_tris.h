#pragma once
// The triangles of a Bezier patch that a box query takes, shared by the
// collision data and the projected surfaces: the level lowered until it
// fits the ring, caps first then rows, each triangle kept when its bound
// overlaps the box and its plane crosses the box strictly.
#include <algorithm>

#include "math/aabb.h"
#include "world/bsp_records.h"

namespace bsp_patch
{
// The plane n.p = d crosses the box strictly: the corner nearest along n
// lies behind it and the farthest in front.
inline int PlaneCutsBox(const tVect3& n, float d, const tAABB& box)
{
    tVect3 nearC, farC;
    for (int k = 0; k < 3; ++k)
    {
        nearC[k] = n[k] >= 0.0f ? box.min[k] : box.max[k];
        farC[k] = n[k] >= 0.0f ? box.max[k] : box.min[k];
    }
    return Dot(n, nearC) < d && d < Dot(n, farC);
}

inline tAABB TriBound(const tVect3& a, const tVect3& b, const tVect3& c)
{
    tAABB t;
    for (int k = 0; k < 3; ++k)
    {
        t.min[k] = std::min(a[k], std::min(b[k], c[k]));
        t.max[k] = std::max(a[k], std::max(b[k], c[k]));
    }
    return t;
}

// Calls fn(v0, v1, v2, reversed, n, surface) for every triangle of the
// patch the box takes, n the triangle's normal (not normalised; it follows
// the winding v0 v2 v1 when reversed). fn returns 0 to stop: then 0.
template <class TriFn>
int ForPatchTris(const tBezierPath& patch, const tSurfaceBsp* surfs, int numSurfs, const tAABB& box, int startLevel,
                 TriFn&& fn)
{
    const int s = patch.ringSize;
    int level = startLevel;
    while (level > 0 && (1 << level) > s)
        --level;
    const int step = 1 << level, segs = (s - 1) >> level;
    const tVect3* pts = patch.points;
    if (!pts || s < 2)
        return 1;
    auto tri = [&](const tVect3& v0, const tVect3& v1, const tVect3& v2, int reversed, int surf) {
        if (!box.Touch(TriBound(v0, v1, v2)))
            return 1;
        const tVect3 n = reversed ? Cross(v0 - v2, v0 - v1) : Cross(v0 - v1, v0 - v2);
        if (!PlaneCutsBox(n, Dot(n, v0), box))
            return 1;
        return fn(v0, v1, v2, reversed, n, surf) ? 1 : 0;
    };
    for (int j = 0; j < 2; ++j)
    {
        const int surf = patch.capSurf[j];
        if (!patch.capData[j] || surf < 0 || surf >= numSurfs || !box.Touch(surfs[surf].bound))
            continue;
        const int reversed = j == 0 ? !(patch.flags & 1) : (patch.flags & 1);
        const tVect3* ring = pts + (j == 0 ? 0 : patch.rowCount * s);
        for (int m = 0; m < segs; ++m)
            if (!tri(patch.capCentre[j], ring[m * step], ring[(m + 1) * step], reversed, surf))
                return 0;
    }
    const int reversed = patch.flags & 1;
    for (int i = 0; i < patch.rowCount; ++i)
    {
        const int surf = patch.rows ? patch.rows[i].surf : -1;
        if (surf < 0 || surf >= numSurfs || !box.Touch(surfs[surf].bound))
            continue;
        const tVect3* r0 = pts + i * s;
        const tVect3* r1 = r0 + s;
        for (int m = 0; m < segs; ++m)
        {
            const int a = m * step, b = (m + 1) * step;
            if (!tri(r0[a], r0[b], r1[b], reversed, surf) || !tri(r1[b], r1[a], r0[a], reversed, surf))
                return 0;
        }
    }
    return 1;
}
}   // namespace bsp_patch
