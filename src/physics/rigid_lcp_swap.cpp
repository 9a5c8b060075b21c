/*
 * Exchanges two unknowns of the complementarity problem, so that cLCP can keep its index sets
 * contiguous. The matrix goes first, then the arrays indexed by row position, which must stay in
 * step with it.
 */
#include "physics/rigid_lcp_swap.h"

#include <utility>

#include "core/guard.h"

namespace PHYSICS {

void SwapRowsAndCols(float** A, int n, int i1, int i2, int /*nskip*/, int fastRowSwaps)
{
    GUARD_BEGIN("PHYSICS::SwapRowsAndCols");
    if (i1 > i2)
        std::swap(i1, i2);
    if (i1 == i2)
        return;
    float* A_i1 = A[i1];
    float* A_i2 = A[i2];
    // Between the two, row i1's upper part collects column i1 (it becomes
    // row i2's lower part) and column i1 takes row i2's elements.
    for (int j = i1 + 1; j < i2; j++)
    {
        // Row i1's storage right of its diagonal is scratch here. With i1 = 1 and i2 = 3 only j =
        // 2 runs: A(2, 1) is parked in row i1 and replaced by A(3, 2).
        A_i1[j] = A[j][i1];
        A[j][i1] = A_i2[j];
    }
    // The diagonals trade places while A(i2, i1) stays the element between them; this order reads
    // each value before overwriting it.
    A_i1[i2] = A_i1[i1];
    A_i1[i1] = A_i2[i1];
    A_i2[i1] = A_i2[i2];
    if (fastRowSwaps)
    {
        A[i1] = A_i2;
        A[i2] = A_i1;
    }
    else
    {
        for (int k = 0; k < n; k++)
            std::swap(A_i1[k], A_i2[k]);
    }
    // Rows below i2 hold both columns in their lower parts, so a plain exchange is enough.
    for (int j = i2 + 1; j < n; j++)
        std::swap(A[j][i1], A[j][i2]);
    GUARD_END;
}

void SwapLCP(float** A, float* x, float* b, float* w, float* lo, float* hi, int* p, int* state, int* findex, int n,
             int i1, int i2, int nskip, int fastRowSwaps)
{
    GUARD_BEGIN("PHYSICS::SwapLCP");
    if (i1 == i2)
        return;
    SwapRowsAndCols(A, n, i1, i2, nskip, fastRowSwaps);
    std::swap(x[i1], x[i2]);
    std::swap(b[i1], b[i2]);
    std::swap(w[i1], w[i2]);
    std::swap(lo[i1], lo[i2]);
    std::swap(hi[i1], hi[i2]);
    std::swap(p[i1], p[i2]);
    std::swap(state[i1], state[i2]);
    if (findex)
        std::swap(findex[i1], findex[i2]);
    GUARD_END;
}

} // namespace PHYSICS
