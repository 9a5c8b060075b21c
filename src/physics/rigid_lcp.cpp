// The bounded LCP of the exact step, solved by principal pivoting: each
// row in turn is pushed from x = 0 until its complementarity holds, with
// the clamped rows' factorisation updated as rows enter and leave.
#include "physics/rigid_lcp.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/guard.h"
#include "physics/rigid_lcp_swap.h"
#include "physics/rigid_ldlt.h"
#include "physics/rigid_stride.h"
#include "physics/rigid_world.h"
#include "physics/rigid_world_arrays.h"

namespace PHYSICS {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// a . b over n floats, in four interleaved partial sums (a fixed order, so
// the result does not depend on the build; the sums run side by side).
inline float Dot(const float* a, const float* b, int n)
{
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < n; k++)
        s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

// a1 . c and a2 . c over n floats together, each in four partial sums as Dot.
inline void Dot2(const float* a1, const float* a2, const float* c, int n, float& out1, float& out2)
{
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    float t0 = 0.0f, t1 = 0.0f, t2 = 0.0f, t3 = 0.0f;
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        s0 += a1[k] * c[k];
        s1 += a1[k + 1] * c[k + 1];
        s2 += a1[k + 2] * c[k + 2];
        s3 += a1[k + 3] * c[k + 3];
        t0 += a2[k] * c[k];
        t1 += a2[k + 1] * c[k + 1];
        t2 += a2[k + 2] * c[k + 2];
        t3 += a2[k + 3] * c[k + 3];
    }
    for (; k < n; k++)
    {
        s0 += a1[k] * c[k];
        t0 += a2[k] * c[k];
    }
    out1 = (s0 + s1) + (s2 + s3);
    out2 = (t0 + t1) + (t2 + t3);
}

// L x = b in place (unit diagonal), two rows at a time: both share the
// reads of the part of b already solved.
void ForwardSolve(const float* L, float* b, int n, int lskip)
{
    int i = 1;
    for (; i + 1 < n; i += 2)
    {
        const float* r1 = L + static_cast<size_t>(i) * lskip;
        const float* r2 = r1 + lskip;
        float d1, d2;
        Dot2(r1, r2, b, i, d1, d2);
        b[i] -= d1;
        b[i + 1] -= d2 + r2[i] * b[i];
    }
    if (i < n)
        b[i] -= Dot(L + static_cast<size_t>(i) * lskip, b, i);
}

// Lt x = b in place (unit diagonal): each solved value is taken out of the
// rows above it along L's row, so L is read in its storage order; four rows
// at a time, so each element of b is updated once per four rows.
void BackSolve(const float* __restrict L, float* __restrict b, int n, int lskip)
{
    int k = n - 1;
    for (; k >= 4; k -= 4)
    {
        const float* r3 = L + static_cast<size_t>(k) * lskip;
        const float* r2 = r3 - lskip;
        const float* r1 = r2 - lskip;
        const float* r0 = r1 - lskip;
        const float v3 = b[k];
        b[k - 1] -= r3[k - 1] * v3;
        const float v2 = b[k - 1];
        b[k - 2] -= r3[k - 2] * v3 + r2[k - 2] * v2;
        const float v1 = b[k - 2];
        b[k - 3] -= (r3[k - 3] * v3 + r2[k - 3] * v2) + r1[k - 3] * v1;
        const float v0 = b[k - 3];
        for (int i = 0; i < k - 3; i++)
            b[i] -= (r3[i] * v3 + r2[i] * v2) + (r1[i] * v1 + r0[i] * v0);
    }
    for (; k > 0; k--)
    {
        const float* row = L + static_cast<size_t>(k) * lskip;
        const float v = b[k];
        for (int i = 0; i < k; i++)
            b[i] -= row[i] * v;
    }
}

} // namespace

cLCP::cLCP(int n_, int nub_, float* Adata_, float* x_, float* b_, float* w_, float* lo_, float* hi_, float* L_,
           float* d_, float* Dell_, float* ell_, float* tmp_, int* state_, int* findex_, int* p_, int* C_,
           float** Arows_)
    : n(n_), nub(nub_), nskip(PadStride(n_)), state(state_), findex(findex_), p(p_), C(C_), nC(0), nN(0),
      Adata(Adata_), x(x_), b(b_), w(w_), lo(lo_), hi(hi_), L(L_), d(d_), Dell(Dell_), ell(ell_), tmp(tmp_),
      Arows(Arows_)
{
    GUARD_BEGIN("PHYSICS::cLCP::cLCP");
    for (int i = 0; i < n; i++)
    {
        x[i] = 0.0f;
        Arows[i] = Adata + static_cast<size_t>(i) * nskip;
        p[i] = i;
        state[i] = 0;
    }
    // Rows without bounds join the unbounded block.
    for (int k = nub; k < n; k++)
    {
        if (findex && findex[k] >= 0)
            continue;
        if (lo[k] == -kInf && hi[k] == kInf)
        {
            SwapLCP(Arows, x, b, w, lo, hi, p, state, findex, n, nub, k, nskip, 0);
            nub++;
        }
    }
    if (nub > 0)
    {
        for (int j = 0; j < nub; j++)
            memcpy(L + static_cast<size_t>(j) * nskip, Arows[j], static_cast<size_t>(j + 1) * sizeof(float));
        FactorLDLT(L, d, nub, nskip);
        memcpy(x, b, static_cast<size_t>(nub) * sizeof(float));
        SolveLDLT(L, d, x, nub, nskip);
        for (int j = 0; j < nub; j++)
        {
            w[j] = 0.0f;
            C[j] = j;
        }
        nC = nub;
    }
    // Friction rows last, so their normal rows are solved before them.
    if (findex)
    {
        int atEnd = 0;
        for (int k = n - 1; k >= nub; k--)
        {
            if (findex[k] >= 0)
            {
                SwapLCP(Arows, x, b, w, lo, hi, p, state, findex, n, k, n - 1 - atEnd, nskip, 1);
                atEnd++;
            }
        }
    }
    GUARD_END;
}

void cLCP::FactorRow(int i)
{
    for (int j = 0; j < nC; j++)
        Dell[j] = Aij(i, C[j]);
    ForwardSolve(L, Dell, nC, nskip);
    for (int j = 0; j < nC; j++)
        ell[j] = Dell[j] * d[j];
}

void cLCP::Transfer_i2C(int i)
{
    GUARD_BEGIN("PHYSICS::cLCP::Transfer_i2C");
    if (nC > 0)
    {
        float* Lrow = L + static_cast<size_t>(nC) * nskip;
        float dot = 0.0f;
        for (int j = 0; j < nC; j++)
        {
            Lrow[j] = ell[j];
            dot += ell[j] * Dell[j];
        }
        d[nC] = 1.0f / (Aij(i, i) - dot);
    }
    else
        d[0] = 1.0f / Aij(i, i);
    SwapLCP(Arows, x, b, w, lo, hi, p, state, findex, n, nC, i, nskip, 1);
    C[nC] = nC;
    nC++;
    GUARD_END;
}

void cLCP::Transfer_iFromN2C(int i)
{
    GUARD_BEGIN("PHYSICS::cLCP::Transfer_iFromN2C");
    if (nC > 0)
        FactorRow(i);
    Transfer_i2C(i);
    nN--;
    GUARD_END;
}

void cLCP::Transfer_iFromC2N(int i)
{
    GUARD_BEGIN("PHYSICS::cLCP::Transfer_iFromC2N");
    int r = -1;
    for (int j = 0; j < nC; j++)
        if (C[j] == i)
        {
            r = j;
            break;
        }
    if (r < 0)
        return;
    LDLTRemove(Arows, C, L, d, n, nC, r, nskip);
    // The row at position nC - 1 moves to i; entry r leaves C.
    for (int j = 0; j < nC; j++)
        if (C[j] == nC - 1)
        {
            C[j] = i;
            break;
        }
    for (int j = r; j < nC - 1; j++)
        C[j] = C[j + 1];
    SwapLCP(Arows, x, b, w, lo, hi, p, state, findex, n, i, nC - 1, nskip, 1);
    nC--;
    nN++;
    GUARD_END;
}

void cLCP::Solve1(float* a, int i, int dir, int onlyTransfer)
{
    GUARD_BEGIN("PHYSICS::cLCP::Solve1");
    if (nC <= 0)
        return;
    FactorRow(i);
    if (onlyTransfer)
        return;
    memcpy(tmp, ell, static_cast<size_t>(nC) * sizeof(float));
    BackSolve(L, tmp, nC, nskip);
    for (int j = 0; j < nC; j++)
        a[C[j]] = -static_cast<float>(dir) * tmp[j];
    GUARD_END;
}

void cLCP::p_n_plusEq_A_N_i(float* out, int i, int sign)
{
    for (int j = nC; j < nC + nN; j++)
        out[j] += static_cast<float>(sign) * Aij(i, j);
}

void cLCP::Unpermute()
{
    GUARD_BEGIN("PHYSICS::cLCP::Unpermute");
    for (int j = 0; j < n; j++)
        tmp[p[j]] = x[j];
    memcpy(x, tmp, static_cast<size_t>(n) * sizeof(float));
    for (int j = 0; j < n; j++)
        tmp[p[j]] = w[j];
    memcpy(w, tmp, static_cast<size_t>(n) * sizeof(float));
    GUARD_END;
}

void cPhysWorld::SolveLCP(int n, float* A, float* x, float* b, float* w, int nub, float* lo, float* hi, int* findex)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::SolveLCP");
    if (n <= 0)
        return;
    const int nskip = PadStride(n);
    if (nub >= n)
    {
        FactorLDLT(A, w, n, nskip);
        SolveLDLT(A, w, b, n, nskip);
        memcpy(x, b, static_cast<size_t>(n) * sizeof(float));
        memset(w, 0, static_cast<size_t>(n) * sizeof(float));
        return;
    }
    if (nub < 0)
        nub = 0;

    const size_t un = static_cast<size_t>(n);
    char* cursor = static_cast<char*>(m_lcp.Reserve(Bytes<float>(un * nskip) + 6 * Bytes<float>(un) +
                                                    3 * Bytes<int>(un) + Bytes<float*>(un)));
    float* L = Carve<float>(cursor, un * nskip);
    float* d = Carve<float>(cursor, un);
    float* Dell = Carve<float>(cursor, un);
    float* ell = Carve<float>(cursor, un);
    float* tmp = Carve<float>(cursor, un);
    float* dx = Carve<float>(cursor, un);
    float* dw = Carve<float>(cursor, un);
    int* state = Carve<int>(cursor, un);
    int* p = Carve<int>(cursor, un);
    int* C = Carve<int>(cursor, un);
    float** Arows = Carve<float*>(cursor, un);

    cLCP lcp(n, nub, A, x, b, w, lo, hi, L, d, Dell, ell, tmp, state, findex, p, C, Arows);
    nub = lcp.GetNub();
    // The clamped rows' push dx is written at C's positions only.
    memset(dx, 0, un * sizeof(float));

    bool frictionBounds = false;
    for (int i = nub; i < n; i++)
    {
        // The first friction row: every friction bound from its normal
        // row's force as it stands now.
        if (!frictionBounds && findex && findex[i] >= 0)
        {
            for (int j = 0; j < n; j++)
                tmp[p[j]] = x[j];
            for (int k = i; k < n; k++)
            {
                const int f = findex[k];
                const float normal = f >= 0 && f < n ? tmp[f] : 0.0f;
                if (normal == 0.0f)
                    lo[k] = hi[k] = 0.0f;
                else
                {
                    hi[k] = std::fabs(hi[k] * normal);
                    lo[k] = -hi[k];
                }
            }
            frictionBounds = true;
        }

        // The rows before i are in C or N; the rest are 0.
        w[i] = Dot(Arows[i], x, i) - b[i];

        if (lo[i] == 0.0f && w[i] >= 0.0f)
        {
            state[i] = 0;
            lcp.nN++;
            continue;
        }
        if (hi[i] == 0.0f && w[i] <= 0.0f)
        {
            state[i] = 1;
            lcp.nN++;
            continue;
        }
        if (w[i] == 0.0f)
        {
            lcp.Solve1(dx, i, 0, 1);
            lcp.Transfer_i2C(i);
            continue;
        }

        for (;;)
        {
            const int dir = w[i] <= 0.0f ? 1 : -1;
            const float fdir = static_cast<float>(dir);
            const int nC = lcp.nC, nN = lcp.nN;
            lcp.Solve1(dx, i, dir);
            // dw(N) = A(N,C) dx(C) + dir A(N,i); dw(i) likewise. C holds
            // exactly the positions 0 .. nC-1, all left of N and i: the
            // products run along the rows' lower parts.
            for (int j = nC; j < nC + nN; j++)
                dw[j] = Dot(Arows[j], dx, nC) + fdir * Arows[i][j];
            const float dwi = Dot(Arows[i], dx, nC) + fdir * Arows[i][i];

            float s = -w[i] / dwi;
            int cmd = 1, si = 0;
            if (dir > 0 && hi[i] < kInf)
            {
                const float s2 = (hi[i] - x[i]) / fdir;
                if (s2 < s)
                    s = s2, cmd = 3;
            }
            if (dir < 0 && lo[i] > -kInf)
            {
                const float s2 = (lo[i] - x[i]) / fdir;
                if (s2 < s)
                    s = s2, cmd = 2;
            }
            for (int j = nC; j < nC + nN; j++)
            {
                if (lo[j] == 0.0f && hi[j] == 0.0f)
                    continue;
                if ((state[j] == 0 && dw[j] < 0.0f) || (state[j] == 1 && dw[j] > 0.0f))
                {
                    const float s2 = -w[j] / dw[j];
                    if (s2 < s)
                        s = s2, cmd = 4, si = j;
                }
            }
            for (int k = nub; k < nC; k++)
            {
                const int j = C[k];
                if (dx[j] < 0.0f && lo[j] > -kInf)
                {
                    const float s2 = (lo[j] - x[j]) / dx[j];
                    if (s2 < s)
                        s = s2, cmd = 5, si = j;
                }
                if (dx[j] > 0.0f && hi[j] < kInf)
                {
                    const float s2 = (hi[j] - x[j]) / dx[j];
                    if (s2 < s)
                        s = s2, cmd = 6, si = j;
                }
            }

            // No progress is possible (or a value is not a number): the
            // rows not reached keep 0.
            if (!(s > 0.0f))
            {
                for (int j = i; j < n; j++)
                    x[j] = w[j] = 0.0f;
                lcp.Unpermute();
                return;
            }

            for (int k = 0; k < nC; k++)
                x[k] += s * dx[k];
            x[i] += s * fdir;
            for (int j = nC; j < nC + nN; j++)
                w[j] += s * dw[j];
            w[i] += s * dwi;

            if (cmd == 1)
            {
                w[i] = 0.0f;
                lcp.Transfer_i2C(i);
                break;
            }
            if (cmd == 2 || cmd == 3)
            {
                x[i] = cmd == 2 ? lo[i] : hi[i];
                state[i] = cmd == 2 ? 0 : 1;
                lcp.nN++;
                break;
            }
            if (cmd == 4)
            {
                w[si] = 0.0f;
                lcp.Transfer_iFromN2C(si);
            }
            else
            {
                x[si] = cmd == 5 ? lo[si] : hi[si];
                state[si] = cmd == 5 ? 0 : 1;
                lcp.Transfer_iFromC2N(si);
            }
        }
    }
    lcp.Unpermute();
    GUARD_END;
}

} // namespace PHYSICS
