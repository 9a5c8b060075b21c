/*
 * Factorises a symmetric positive definite matrix as L D Lt in place and solves systems with the
 * result. FactorLDLTRows takes rows in pairs: each pair is solved against the finished rows above
 * it, scaled by d, and closed with its own diagonal block. SolveLDLTRows then runs the forward,
 * diagonal and backward passes over those factors. Since d holds reciprocals, the scaling steps
 * multiply instead of dividing.
 */
#include "physics/rigid_ldlt.h"

#include "core/guard.h"

namespace PHYSICS {

// Each new row a of the matrix is first solved against the rows already
// factorised, L z = a, which gives z = D l (l the row of L); then
// l = z * d and D(i, i) = A(i, i) - z . l.

void SolveL1_2(const float* L, float* B, int n, int lskip)
{
    GUARD_BEGIN("PHYSICS::SolveL1_2");
    float* b0 = B;
    float* b1 = B + lskip;
    // Element j needs elements 0 .. j-1 already solved, so j must rise. Elements of B from n on
    // stay untouched, because FactorLDLTRows reads its diagonal block from them next.
    for (int j = 0; j < n; j++)
    {
        const float* row = L + j * lskip;
        float s0 = b0[j], s1 = b1[j];
        for (int k = 0; k < j; k++)
        {
            s0 -= row[k] * b0[k];
            s1 -= row[k] * b1[k];
        }
        b0[j] = s0;
        b1[j] = s1;
    }
    GUARD_END;
}

void SolveL1_1(const float* L, float* B, int n, int lskip)
{
    GUARD_BEGIN("PHYSICS::SolveL1_1");
    for (int j = 0; j < n; j++)
    {
        const float* row = L + j * lskip;
        float s = B[j];
        for (int k = 0; k < j; k++)
            s -= row[k] * B[k];
        B[j] = s;
    }
    GUARD_END;
}

void FactorLDLTRows(float* A, float* d, int n, int nskip)
{
    GUARD_BEGIN("PHYSICS::FactorLDLT");
    int i = 0;
    for (; i + 1 < n; i += 2)
    {
        float* r0 = A + i * nskip;
        float* r1 = r0 + nskip;
        SolveL1_2(A, r0, i, nskip);
        // The 2 x 2 diagonal block.
        float s00 = 0.0f, s01 = 0.0f, s11 = 0.0f;
        for (int k = 0; k < i; k++)
        {
            // z must be read before l replaces it: the sums need z times l, which is l D l.
            const float z0 = r0[k], z1 = r1[k];
            const float l0 = z0 * d[k], l1 = z1 * d[k];
            r0[k] = l0;
            r1[k] = l1;
            s00 += z0 * l0;
            s01 += z1 * l0;
            s11 += z1 * l1;
        }
        // For the matrix [[4, 2], [2, 3]] the sums are 0: d0 = 0.25, z1 = 2, l1 = 0.5, and the
        // second reciprocal is 1 / (3 - 2 * 0.5) = 0.5.
        const float d0 = 1.0f / (r0[i] - s00);
        const float z1 = r1[i] - s01;
        const float l1 = z1 * d0;
        r1[i] = l1;
        d[i] = d0;
        d[i + 1] = 1.0f / (r1[i + 1] - s11 - z1 * l1);
    }
    if (i < n)
    {
        float* r0 = A + i * nskip;
        SolveL1_1(A, r0, i, nskip);
        float s00 = 0.0f;
        for (int k = 0; k < i; k++)
        {
            const float z0 = r0[k];
            const float l0 = z0 * d[k];
            r0[k] = l0;
            s00 += z0 * l0;
        }
        d[i] = 1.0f / (r0[i] - s00);
    }
    GUARD_END;
}

void SolveL1(const float* L, float* b, int n, int lskip)
{
    GUARD_BEGIN("PHYSICS::SolveL1");
    for (int i = 1; i < n; i++)
    {
        const float* row = L + i * lskip;
        float s = b[i];
        for (int k = 0; k < i; k++)
            s -= row[k] * b[k];
        b[i] = s;
    }
    GUARD_END;
}

void SolveL1T(const float* L, float* b, int n, int lskip)
{
    GUARD_BEGIN("PHYSICS::SolveL1T");
    // Runs upwards because b[i] needs the final values below it; L is read down column i, as Lt's
    // row i.
    for (int i = n - 2; i >= 0; i--)
    {
        float s = b[i];
        for (int k = i + 1; k < n; k++)
            s -= L[k * lskip + i] * b[k];
        b[i] = s;
    }
    GUARD_END;
}

void SolveLDLTRows(const float* L, const float* d, float* b, int n, int nskip)
{
    GUARD_BEGIN("PHYSICS::SolveLDLT");
    SolveL1(L, b, n, nskip);
    for (int i = 0; i < n; i++)
        b[i] *= d[i];
    SolveL1T(L, b, n, nskip);
    GUARD_END;
}

} // namespace PHYSICS
