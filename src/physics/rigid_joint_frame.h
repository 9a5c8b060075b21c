#pragma once
// Points and directions that joints keep in the frames of their bodies,
// turned back into world coordinates. An absent body is the static world:
// the stored vector is already a world vector.
#include "math/vector.h"
#include "physics/rigid_body.h"
#include "physics/rigid_vector.h"

namespace PHYSICS {

inline void Set4(float* v, float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = 0.0f;
}

// R v (+ pos when point) with the body, v itself without it.
inline tVect3 ToWorld(const cPhysObject* body, const float* v, bool point)
{
    if (!body)
        return tVect3(v[0], v[1], v[2]);
    float w[3];
    RotateToWorld(body->R, v, w);
    if (point)
        return tVect3(w[0] + body->pos[0], w[1] + body->pos[1], w[2] + body->pos[2]);
    return tVect3(w[0], w[1], w[2]);
}

// The same into three floats.
inline void ToWorld(const cPhysObject* body, const float* v, float* out)
{
    if (body)
        RotateToWorld(body->R, v, out);
    else
        out[0] = v[0], out[1] = v[1], out[2] = v[2];
}

inline void Cross3(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace PHYSICS
