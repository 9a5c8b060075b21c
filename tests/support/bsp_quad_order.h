#pragma once
// Puts every quad's corners of a world in order around the quad's centre,
// whatever order the map stored them in: the polygon tests walk a polygon
// around its edge, and the world generator stores a quad's corners row by
// row. Idempotent.
#include <algorithm>
#include <cmath>

#include "world/bsp_tree.h"

inline void OrderQuadCorners(cBspTree& world)
{
    for (int i = 0; i < world.m_nSurfs; ++i)
    {
        tSurfaceBsp& s = world.m_pSurfs[i];
        if (s.numVerts != 4 || !s.verts)
            continue;
        const _tPlane& plane = world.m_pPlanes[s.plane];
        const int a = (plane.type + 1) % 3, b = (plane.type + 2) % 3;
        float ca = 0, cb = 0;
        for (int k = 0; k < 4; ++k)
            ca += s.verts[k].pos[a] * 0.25f, cb += s.verts[k].pos[b] * 0.25f;
        std::sort(s.verts, s.verts + 4, [&](const tVXBsp& u, const tVXBsp& v) {
            return std::atan2(u.pos[b] - cb, u.pos[a] - ca) < std::atan2(v.pos[b] - cb, v.pos[a] - ca);
        });
    }
}
