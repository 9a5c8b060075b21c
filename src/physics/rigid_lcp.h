#pragma once
// PHYSICS::cLCP: the state of one bounded linear complementarity solve
// (Dantzig's pivoting method with friction rows) of the world's exact step:
// find x and w with A x = b + w and, per row i, lo[i] <= x[i] <= hi[i],
// x[i] = lo[i] => w[i] >= 0, x[i] = hi[i] => w[i] <= 0, and w[i] = 0
// between the bounds. cPhysWorld::SolveLCP drives it.
//
// The rows are kept permuted: positions 0 .. nC-1 are the clamped set C
// (w = 0, x free), positions nC .. nC+nN-1 the set N (x at a bound), the
// rest not yet reached. Row pointers make row exchanges cheap. All arrays
// belong to the caller.
namespace PHYSICS {

class cLCP
{
public:
    // Sets x = 0, the row pointers and the identity permutation, moves
    // every unbounded non-friction row up to the first nub, factors that
    // block into L and d and solves it (x there, w 0), and moves friction
    // rows to the end so they follow their normal rows. findex may be null.
    cLCP(int n, int nub, float* Adata, float* x, float* b, float* w, float* lo, float* hi, float* L, float* d,
         float* Dell, float* ell, float* tmp, int* state, int* findex, int* p, int* C, float** Arows);

    int GetNub() const { return nub; }
    // Row i (at position nC) joins C: its factor row is ell, kept from
    // Solve1 with onlyTransfer.
    void Transfer_i2C(int i);
    // Row i of N joins C (its factor row computed here).
    void Transfer_iFromN2C(int i);
    // Row i of C leaves the factorisation and joins N at position nC - 1.
    void Transfer_iFromC2N(int i);
    // Prepares Dell and ell for row i against C; unless onlyTransfer,
    // a(C) = -dir A(C,C)^-1 A(C,i).
    void Solve1(float* a, int i, int dir, int onlyTransfer = 0);
    // p(N) += sign A(i, N), p indexed by position.
    void p_n_plusEq_A_N_i(float* p, int i, int sign = 1);
    // x and w back to the caller's row order.
    void Unpermute();

    // A(i, j) through the lower triangle.
    float Aij(int i, int j) const { return i >= j ? Arows[i][j] : Arows[j][i]; }

    int n;
    int nub;
    int nskip;
    int* state;
    int* findex;
    int* p;
    int* C;
    int nC;
    int nN;
    float* Adata;
    float* x;
    float* b;
    float* w;
    float* lo;
    float* hi;
    float* L;
    float* d;
    float* Dell;
    float* ell;
    float* tmp;
    float** Arows;

private:
    // Dell = A(i, C) forward-solved with L; ell = Dell d.
    void FactorRow(int i);
};

} // namespace PHYSICS
