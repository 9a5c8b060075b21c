#pragma once
// Row-and-column exchanges of the complementarity solver. The matrix is
// symmetric, held by its lower triangle and reached through an array of row
// pointers, so rows can be exchanged by exchanging pointers.
namespace PHYSICS {

// Exchanges rows and columns i1 and i2 (in either order; nothing when equal) of the n x n matrix, keeping its lower
// triangle: by exchanging the row pointers when fastRowSwaps is non-zero,
// otherwise by exchanging the rows' n elements.
void SwapRowsAndCols(float** A, int n, int i1, int i2, int nskip, int fastRowSwaps);

// Nothing when i1 = i2. Otherwise SwapRowsAndCols, then elements i1 and i2
// of x, b, w, lo, hi, p, state and (when not null) findex change places.
void SwapLCP(float** A, float* x, float* b, float* w, float* lo, float* hi, int* p, int* state, int* findex, int n,
             int i1, int i2, int nskip, int fastRowSwaps);

} // namespace PHYSICS
