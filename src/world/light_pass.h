#pragma once
// The push of one world surface as COLOR vertices through a bounded
// buffer, shared by the dynamic-light pass and the blob shadow: a surface
// that fits goes whole with its own indices; a larger one goes in pieces of
// whole triangles, so nothing is ever written past the buffer.
#include <cstdint>

#include "render/render.h"
#include "render/render_types.h"
#include "world/bsp_records.h"
#include "world/bsp_tree.h"

// The plane of a world surface: a patch surface's own, else the world plane.
inline const _tPlane& LightSurfPlane(cBspTree& world, int surface)
{
    const tSurfaceBsp& s = world.m_pSurfs[surface];
    return (s.flags & SURF_NO_FILE_GEOMETRY) ? world.GetBezierSurfPlane(surface) : world.m_pPlanes[s.plane];
}

// make(const tVXBsp& in, tVXColor& out) builds one vertex. verts and
// indices hold capacity entries (at least 3).
template <class MakeVertex>
void LightPushSurface(const tSurfaceBsp& s, tVXColor* verts, uint16_t* indices, int capacity, MakeVertex make)
{
    if (s.numVerts <= capacity)
    {
        for (int i = 0; i < s.numVerts; ++i)
            make(s.verts[i], verts[i]);
        render->PushDynamicElements(verts, s.numVerts, s.indices, s.numIndices, RENDER_VERTEX_COLOR,
                                    RENDER_PRIMITIVE_TRIANGLELIST, s.numIndices / 3, 1);
        return;
    }
    int n = 0;
    for (int t = 0; t + 2 < s.numIndices; t += 3)
    {
        const uint16_t* tri = s.indices + t;
        if (tri[0] >= s.numVerts || tri[1] >= s.numVerts || tri[2] >= s.numVerts)
            continue;
        for (int j = 0; j < 3; ++j, ++n)
        {
            make(s.verts[tri[j]], verts[n]);
            indices[n] = uint16_t(n);
        }
        if (n + 3 > capacity)
        {
            render->PushDynamicElements(verts, n, indices, n, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST,
                                        n / 3, 1);
            n = 0;
        }
    }
    if (n > 0)
        render->PushDynamicElements(verts, n, indices, n, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, n / 3,
                                    1);
}
