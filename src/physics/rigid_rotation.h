#pragma once
// Conversions between a rigid body's rotation matrix and its quaternion.
// The matrix is three rows of four floats with world = R * local (its
// columns are the body axes); the quaternion is (w, x, y, z).
namespace PHYSICS {

// Writes the 3 x 3 part of R from q; the fourth float of each row is not
// written. q is taken as given (a non-unit q gives a scaled matrix).
void QuatToRotation(const float* q, float* R);

// The quaternion of the rotation R: from the trace when it is not negative,
// otherwise from the largest diagonal element.
void RotationToQuat(const float* R, float* q);

// out = a * b (Hamilton product, w first); out may alias neither input.
inline void QuatMultiply(const float* a, const float* b, float* out)
{
    out[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    out[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    out[2] = a[0] * b[2] + a[2] * b[0] + a[3] * b[1] - a[1] * b[3];
    out[3] = a[0] * b[3] + a[3] * b[0] + a[1] * b[2] - a[2] * b[1];
}

// out = the conjugate of q (x, y, z negated).
inline void QuatConjugate(const float* q, float* out)
{
    out[0] = q[0];
    out[1] = -q[1];
    out[2] = -q[2];
    out[3] = -q[3];
}

} // namespace PHYSICS
