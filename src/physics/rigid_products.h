#pragma once
// Products of constraint Jacobian rows. A row is 8 floats: the linear part
// in floats 0-2, the angular part in 4-6; floats 3 and 7 are never read.
// A block of q rows is q * 8 floats; a per-body vector has the same 8-float
// layout. Every dot product here is the 6-term one over floats 0-2 and 4-6.
// p, q, r are row counts; Askip is the row stride of a matrix result.
namespace PHYSICS {

// A[i] = B(i) . C for i < q.
void Multiply0_p81(float* A, const float* B, const float* C, int q);
void MultiplyAdd0_p81(float* A, const float* B, const float* C, int q);
// A = Bt C: A[k] = sum over i of B(i)[k] C[i] for k = 0-2, 4-6 (A[3], A[7] not written).
void Multiply1_8q1(float* A, const float* B, const float* C, int q);
void MultiplyAdd1_8q1(float* A, const float* B, const float* C, int q);
// A(i, j) = B(i) . C(j) for i < p, j < r.
void Multiply2_p8r(float* A, const float* B, const float* C, int p, int r, int Askip);
void MultiplyAdd2_p8r(float* A, const float* B, const float* C, int p, int r, int Askip);
// The symmetric B Ct: each pair i <= j computed once and written to (i, j)
// and (j, i); the Add form adds it to both (once on the diagonal).
void Multiply2_sym_p8p(float* A, const float* B, const float* C, int p, int Askip);
void MultiplyAdd2_sym_p8p(float* A, const float* B, const float* C, int p, int Askip);

} // namespace PHYSICS
