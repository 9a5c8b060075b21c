#pragma once
// One Sutherland-Hodgman step shared by the terrain's triangle queries and
// the projected shadows: the convex polygon cut to n.p - d <= 0.
#include "math/vector.h"

// The kept polygon into out (at most maxOut points): its point count, or
// -1 when it would pass maxOut.
inline int ClipPolygonToPlane(const tVect3* in, int n, const tVect3& normal, float d, tVect3* out, int maxOut)
{
    int k = 0;
    for (int i = 0; i < n; ++i)
    {
        const tVect3& a = in[i];
        const tVect3& b = in[(i + 1) % n];
        const float da = Dot(normal, a) - d, db = Dot(normal, b) - d;
        if (da <= 0.0f)
        {
            if (k >= maxOut)
                return -1;
            out[k++] = a;
        }
        if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f))
        {
            if (k >= maxOut)
                return -1;
            out[k++] = a + (b - a) * (da / (da - db));
        }
    }
    return k;
}
