// Downdating an LDLt factorisation when a row and column leave the matrix.
#include <cstring>

#include "core/guard.h"
#include "physics/rigid_ldlt.h"
#include "physics/rigid_scratch.h"

namespace PHYSICS {

namespace {

// Element (i, j) of a symmetric matrix held by its lower triangle.
inline float Sym(float* const* A, int i, int j)
{
    return i >= j ? A[i][j] : A[j][i];
}

} // namespace

void LDLTAddTL(float* L, float* d, const float* a, int n, int nskip, float* scratch)
{
    GUARD_BEGIN("PHYSICS::LDLTAddTL");
    if (n < 2)
        return;
    // T = w1 w1t - w2 w2t, applied as two rank-one updates; row 0 of both
    // vectors is handled first, since d[0] and column 0 are not kept.
    const float kRoot = 0.70710677f;   // 1 / sqrt(2)
    float* W1 = scratch ? scratch : PhysScratch(2 * n);
    float* W2 = W1 + n;
    W1[0] = W2[0] = 0.0f;
    for (int j = 1; j < n; j++)
        W1[j] = W2[j] = a[j] * kRoot;
    // These make W11^2 - W21^2 = a[0] and (W11 - W21) * a[j] * kRoot = a[j]. For a[0] = 4 they are
    // 3 and 1 times kRoot, and 4.5 - 0.5 = 4.
    const float W11 = (0.5f * a[0] + 1.0f) * kRoot;
    const float W21 = (0.5f * a[0] - 1.0f) * kRoot;

    // Each alpha carries its rank-one update from column to column. As d holds reciprocals, a step
    // turns dee into dee * alpha / alphaNew, with a plus sign for W1 and a minus sign for W2.
    float alpha1 = 1.0f, alpha2 = 1.0f;
    float dee = d[0];
    float alphaNew = alpha1 + W11 * W11 * dee;
    dee /= alphaNew;
    float gamma1 = W11 * dee;
    dee *= alpha1;
    alpha1 = alphaNew;
    alphaNew = alpha2 - W21 * W21 * dee;
    alpha2 = alphaNew;
    // k1 and k2 fold the first update's change of column 0 into W2, so the second update sees the
    // new element although L is not written.
    const float k1 = 1.0f - W21 * gamma1;
    const float k2 = W21 * gamma1 * W11 - W21;
    for (int p = 1; p < n; p++)
    {
        const float ell = L[p * nskip];
        const float Wp = W1[p];
        W1[p] = Wp - W11 * ell;
        W2[p] = k1 * Wp + k2 * ell;
    }

    for (int j = 1; j < n; j++)
    {
        dee = d[j];
        alphaNew = alpha1 + W1[j] * W1[j] * dee;
        dee /= alphaNew;
        gamma1 = W1[j] * dee;
        dee *= alpha1;
        alpha1 = alphaNew;
        alphaNew = alpha2 - W2[j] * W2[j] * dee;
        dee /= alphaNew;
        const float gamma2 = W2[j] * dee;
        dee *= alpha2;
        d[j] = dee;
        alpha2 = alphaNew;
        const float w1 = W1[j], w2 = W2[j];
        for (int p = j + 1; p < n; p++)
        {
            float* ell = L + p * nskip + j;
            // The order matters: W1p uses the old element, W2p the one already changed by the
            // first update. Both vectors then carry their remainders to the next column.
            float W1p = W1[p] - w1 * *ell;
            *ell += gamma1 * W1p;
            float W2p = W2[p] - w2 * *ell;
            *ell -= gamma2 * W2p;
            W1[p] = W1p;
            W2[p] = W2p;
        }
    }
    GUARD_END;
}

void RemoveRowCol(float* A, int n, int nskip, int r)
{
    GUARD_BEGIN("PHYSICS::RemoveRowCol");
    if (r < 0 || r >= n - 1)
        return;
    const size_t right = static_cast<size_t>(n - r - 1);
    for (int i = 0; i < r; i++)
        memmove(A + i * nskip + r, A + i * nskip + r + 1, right * sizeof(float));
    // Rows go up in ascending order, so each target has already been copied or is the removed row.
    // With n = 4 and r = 1, row 2 lands on row 1, then row 3 on row 2.
    for (int i = r + 1; i < n; i++)
    {
        float* to = A + (i - 1) * nskip;
        const float* from = A + i * nskip;
        memmove(to, from, static_cast<size_t>(r) * sizeof(float));
        memmove(to + r, from + r + 1, right * sizeof(float));
    }
    GUARD_END;
}

void LDLTRemove(float** A, const int* p, float* L, float* d, int /*n1*/, int n2, int r, int nskip, float* scratch)
{
    GUARD_BEGIN("PHYSICS::LDLTRemove");
    if (r < 0 || r >= n2 - 1)
        return;   // the last row leaves L and d as they are
    // For n2 = 5 and r = 2, a takes floats 0 .. 2, t 3 .. 4 and W 5 .. 10. W is passed on so that
    // LDLTAddTL does not take the shared buffer, where a may lie.
    float* buffer = scratch ? scratch : PhysScratch(3 * n2);
    float* a = buffer;              // n2 - r floats
    float* t = buffer + (n2 - r);   // r floats
    float* W = buffer + n2;         // 2 (n2 - r) floats for LDLTAddTL
    if (r == 0)
    {
        // Adding T cancels row and column 0 and leaves 1 on the diagonal. The row is then
        // decoupled from the others and can be dropped without changing their product.
        for (int i = 0; i < n2; i++)
            a[i] = -Sym(A, p[i], p[0]);
        a[0] += 1.0f;
        LDLTAddTL(L, d, a, n2, nskip, W);
    }
    else
    {
        // The first r rows of the factor do not depend on row r. Only the trailing block is
        // updated, and it factors A less the part explained by those rows; s is that part, with t
        // = L(r, k) D(k). A and p must still describe the old order, so Transfer_iFromC2N calls
        // this before it edits C or swaps rows.
        const float* rowR = L + r * nskip;
        for (int i = 0; i < r; i++)
            t[i] = rowR[i] / d[i];
        for (int i = 0; i < n2 - r; i++)
        {
            const float* row = L + (r + i) * nskip;
            float s = 0.0f;
            for (int k = 0; k < r; k++)
                s += row[k] * t[k];
            a[i] = s - Sym(A, p[r + i], p[r]);
        }
        a[0] += 1.0f;
        LDLTAddTL(L + r * nskip + r, d + r, a, n2 - r, nskip, W);
    }
    RemoveRowCol(L, n2, nskip, r);
    memmove(d + r, d + r + 1, static_cast<size_t>(n2 - r - 1) * sizeof(float));
    GUARD_END;
}

} // namespace PHYSICS
