#pragma once
// One clip step of the decal windings (world pieces of COLOR vertices and
// brush-model pieces of MESH vertices): the side dot(n, p) - d >= 0 stays.
#include "math/vector.h"

// The kept winding into out: its vertex count, or -1 when it would pass
// maxOut. Where two neighbours lie strictly on opposite sides a vertex is
// made at t = d0 / (d0 - d1) from the earlier one: position, u and v
// interpolated, every other field (colour, normal) the earlier vertex's.
template <class V>
int DecalClipToPlane(const V* in, int n, const tVect3& normal, float d, V* out, int maxOut)
{
    int k = 0;
    for (int i = 0; i < n; ++i)
    {
        const V& a = in[i];
        const V& b = in[i + 1 < n ? i + 1 : 0];
        const float da = Dot(normal, a.pos) - d, db = Dot(normal, b.pos) - d;
        if (da >= 0.0f)
        {
            if (k >= maxOut)
                return -1;
            out[k++] = a;
        }
        if ((da > 0.0f && db < 0.0f) || (da < 0.0f && db > 0.0f))
        {
            if (k >= maxOut)
                return -1;
            const float t = da / (da - db);
            V& m = out[k++];
            m = a;
            m.pos = a.pos + (b.pos - a.pos) * t;
            m.u = a.u + (b.u - a.u) * t;
            m.v = a.v + (b.v - a.v) * t;
        }
    }
    return k;
}
