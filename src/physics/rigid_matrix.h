#pragma once
// Small dense helpers of the rigid-body world: Cholesky factorisation and
// solution, the inverse of a symmetric positive definite matrix, the
// definiteness test, a perpendicular pair for a unit vector and the volumes
// of the collision shapes.
//
// Matrices are n rows of PHYSICS::PadStride(n) floats (a 3 x 3 matrix is the
// 3 x 4 layout of an inertia tensor). Only the lower triangle of a
// symmetric argument is read.

// Factorises A in place into its lower Cholesky factor L (A = L Lt); the
// elements above the diagonal are not touched. 1 when every pivot was
// positive, else 0 (A then holds a partial factor).
int FactorCholesky(float* A, int n);

// 1 when the symmetric A is positive definite (A is not changed).
int IsPositiveDefinite(const float* A, int n);

// For a unit vector n (three floats), p and q such that n, p, q are mutually
// perpendicular unit vectors. Only x, y, z of p and q are written.
void PlaneSpace(const float* n, float* p, float* q);

float ComputeBoxVolume(float a, float b, float c);
float ComputeSphereVolume(float r);
// A cylinder of the given radius and length closed by two half spheres.
float ComputeCylinderVolume(float r, float length);

namespace PHYSICS {

// Solves L Lt x = b in place for the factor of FactorCholesky.
void SolveCholesky(const float* L, float* b, int n);

// Inverts the symmetric positive definite A into Ainv (n padded rows, the
// padding cleared). 0, with Ainv untouched, when A is not positive definite.
int InvertMatrix(const float* A, float* Ainv, int n);

} // namespace PHYSICS
