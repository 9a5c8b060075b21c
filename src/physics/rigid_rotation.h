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

} // namespace PHYSICS
