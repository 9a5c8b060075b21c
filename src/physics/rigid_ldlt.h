#pragma once
// Dense LDLt kernels of the rigid-body world's constraint solvers, on plain
// float arrays of small symmetric positive definite matrices.
//
// A matrix of n rows is stored row by row with a stride nskip >= n (the
// solvers use PHYSICS::PadStride(n)); symmetric matrices are held by their
// lower triangle. A factorisation of A is L, unit lower triangular, whose
// strict lower triangle replaces that of A (the diagonal positions then
// mean nothing), and d, the n reciprocals 1 / D(i, i) of the diagonal factor.
//
//   const int skip = PHYSICS::PadStride(n);
//   PHYSICS::FactorLDLT(A, d, n, skip);
//   PHYSICS::SolveLDLT(A, d, b, n, skip);     // b becomes the solution of A x = b
//
// Nothing here allocates on the heap in steady use: the scratch of
// LDLTAddTL and LDLTRemove is the caller's buffer when given, else the
// grow-once buffer of rigid_scratch.h.
namespace PHYSICS {

// Factorises the n x n matrix whose lower triangle is in A into L (in A)
// and d, two rows at a time. A single row needs only its reciprocal, done
// inline: one-row systems are common and the call would cost more.
void FactorLDLTRows(float* A, float* d, int n, int nskip);
inline void FactorLDLT(float* A, float* d, int n, int nskip)
{
    if (n == 1)
        d[0] = 1.0f / A[0];
    else
        FactorLDLTRows(A, d, n, nskip);
}

// Helpers of FactorLDLT: solve L X = B in place for two (one) right-hand
// sides held as rows lskip apart (the rows of the array being factorised),
// L the first n rows of the factor.
void SolveL1_2(const float* L, float* B, int n, int lskip);
void SolveL1_1(const float* L, float* B, int n, int lskip);

// L x = b in place (forward substitution, unit diagonal).
void SolveL1(const float* L, float* b, int n, int lskip);
// Lt x = b in place (back substitution, unit diagonal).
void SolveL1T(const float* L, float* b, int n, int lskip);
// A x = b in place from the factors (one row inline, as FactorLDLT).
void SolveLDLTRows(const float* L, const float* d, float* b, int n, int nskip);
inline void SolveLDLT(const float* L, const float* d, float* b, int n, int nskip)
{
    if (n == 1)
        b[0] *= d[0];
    else
        SolveLDLTRows(L, d, b, n, nskip);
}

// Updates the factors of A to those of A + T, where T holds a[0] at (0, 0)
// and a[j] at (0, j) and (j, 0) for j >= 1. d[0] and column 0 of L are not
// rewritten: the caller removes row 0 afterwards. Nothing when n < 2.
// scratch: 2 n floats, or null for the shared buffer.
void LDLTAddTL(float* L, float* d, const float* a, int n, int nskip, float* scratch = nullptr);

// Removes row and column r from the n x n array A in place: elements right
// of column r move one place left, rows below r one row up. Nothing when
// r >= n - 1 (or r < 0).
void RemoveRowCol(float* A, int n, int nskip, int r);

// Given the factors L, d of the n2 x n2 matrix whose (i, j) element is
// A(p[i], p[j]) (A a symmetric matrix of n1 rows read through the row
// pointers A by its lower triangle, p a permutation), removes row and
// column r from the factorisation; L keeps its stride and d shrinks by one.
// scratch: 3 n2 floats, or null for the shared buffer.
void LDLTRemove(float** A, const int* p, float* L, float* d, int n1, int n2, int r, int nskip,
                float* scratch = nullptr);

} // namespace PHYSICS
