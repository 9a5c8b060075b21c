#pragma once
// Three-float operations on the rigid-body world's four-float vectors and
// three-rows-of-four rotations (world = R * local).
namespace PHYSICS {

// out = R v (body to world); out may not alias v.
inline void RotateToWorld(const float* R, const float* v, float* out)
{
    out[0] = R[0] * v[0] + R[1] * v[1] + R[2] * v[2];
    out[1] = R[4] * v[0] + R[5] * v[1] + R[6] * v[2];
    out[2] = R[8] * v[0] + R[9] * v[1] + R[10] * v[2];
}

// out = Rt v (world to body); out may not alias v.
inline void RotateToBody(const float* R, const float* v, float* out)
{
    out[0] = R[0] * v[0] + R[4] * v[1] + R[8] * v[2];
    out[1] = R[1] * v[0] + R[5] * v[1] + R[9] * v[2];
    out[2] = R[2] * v[0] + R[6] * v[1] + R[10] * v[2];
}

inline float Dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace PHYSICS
