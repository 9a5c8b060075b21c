// The dense kernels against double-precision references on random positive
// definite matrices in the padded layout; downdating, products and swaps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "physics/rigid_lcp_swap.h"
#include "physics/rigid_ldlt.h"
#include "physics/rigid_products.h"
#include "physics/rigid_stride.h"
#include "physics_test_support.h"

using namespace PHYSICS;
using physics_test::RandomSpd;
using physics_test::ReferenceSolve;

namespace {

// A large number rather than NaN, because a test also checks that it is still there, and NaN never
// compares equal to itself.
const float kJunk = 1e30f;   // in places a kernel must not read

// The lower triangle in floats with stride skip; above the diagonal and in
// the padding: junk.
std::vector<float> Lower(const std::vector<double>& A, int n, int skip)
{
    std::vector<float> out(static_cast<size_t>(n * skip), kJunk);
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++)
            out[i * skip + j] = static_cast<float>(A[i * n + j]);
    return out;
}

// The lower triangle of L D Lt from the factors, in double.
std::vector<double> Rebuild(const float* L, const float* d, int n, int skip)
{
    std::vector<double> A(n * n, 0.0);
    // The diagonal counts as 1 and the upper part as 0 without reading them, since the stored
    // diagonal is not part of L.
    auto l = [&](int i, int k) { return i == k ? 1.0 : (k < i ? static_cast<double>(L[i * skip + k]) : 0.0); };
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++)
        {
            // d holds the reciprocals of D, hence the division. The sum stops at j because row j
            // of L has nothing beyond its diagonal.
            double s = 0.0;
            for (int k = 0; k <= j; k++)
                s += l(i, k) * l(j, k) / d[k];
            A[i * n + j] = s;
        }
    return A;
}

// Compares the product of the factors with A rather than the factors with a reference, so a caller
// needs nothing but the matrix they should stand for.
void ExpectFactorsOf(const std::vector<double>& A, const float* L, const float* d, int n, int skip)
{
    const std::vector<double> back = Rebuild(L, d, n, skip);
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++)
            EXPECT_NEAR(back[i * n + j], A[i * n + j], 1e-4 * (1.0 + std::fabs(A[i * n + j]))) << i << " " << j;
}

TEST(cPhysLdltTest, FactorAndSolveMatchAReferenceSolve)
{
    // For the matrix 4 the factor is d = 1 / 4, and solving 4 x = 2 gives 2 * 0.25 = 0.5.
    float one[1] = {4.0f}, d1[1], b1[1] = {2.0f};
    FactorLDLT(one, d1, 1, PadStride(1));
    EXPECT_EQ(d1[0], 0.25f);
    SolveLDLT(one, d1, b1, 1, PadStride(1));
    EXPECT_EQ(b1[0], 0.5f);

    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int n = 1; n <= 6; n++)
        for (int trial = 0; trial < 5; trial++)
        {
            SCOPED_TRACE(n);
            const int skip = PadStride(n);
            const std::vector<double> A = RandomSpd(rng, n);
            std::vector<float> L = Lower(A, n, skip);
            std::vector<float> d(n);
            FactorLDLT(L.data(), d.data(), n, skip);
            ExpectFactorsOf(A, L.data(), d.data(), n, skip);
            for (int i = 0; i < n; i++)   // nothing above the diagonal or in the padding written
                for (int j = i + 1; j < skip; j++)
                    EXPECT_EQ(L[i * skip + j], kJunk);

            std::vector<double> b(n);
            for (double& v : b)
                v = u(rng);
            // The solver overwrites the right-hand side with the solution, so x starts as a float
            // copy and b stays for the reference.
            std::vector<float> x(b.begin(), b.end());
            SolveLDLT(L.data(), d.data(), x.data(), n, skip);
            const std::vector<double> expected = ReferenceSolve(A, b, n);
            for (int i = 0; i < n; i++)
                EXPECT_NEAR(x[i], expected[i], 1e-4 * (1.0 + std::fabs(expected[i])));
        }
}

TEST(cPhysLdltTest, TriangularSolvesUseTheUnitDiagonal)
{
    // L = [[1], [2, 1], [3, 4, 1]] with junk on the diagonal.
    const int skip = PadStride(3);
    // The kernels must take the diagonal as 1; one that read it would bring 1e30 into the result.
    float L[12] = {kJunk, kJunk, kJunk, kJunk, 2, kJunk, kJunk, kJunk, 3, 4, kJunk, kJunk};
    float b[3] = {1, 4, 14};
    SolveL1(L, b, 3, skip);
    physics_test::ExpectNear3(b, 1, 2, 3);   // L (1, 2, 3) = (1, 4, 14)
    // This is Lt (1, 2, 3) = (14, 14, 3). Solving from the bottom gives 3, then 14 - 4 * 3 = 2,
    // then 14 - 2 * 2 - 3 * 3 = 1.
    float c[3] = {1 + 2 * 2 + 3 * 3, 2 + 4 * 3, 3};
    SolveL1T(L, c, 3, skip);
    physics_test::ExpectNear3(c, 1, 2, 3);
}

TEST(cPhysLdltTest, AddTLMatchesAFreshFactorisation)
{
    std::mt19937 rng(5);
    for (int n : {2, 3, 5, 6})
    {
        SCOPED_TRACE(n);
        const int skip = PadStride(n);
        const std::vector<double> A = RandomSpd(rng, n);
        // T: a[0] at (0, 0), a[j] at (0, j) and (j, 0), small enough to keep A + T definite.
        std::vector<float> a(n);
        std::vector<double> AT = A;
        for (int j = 0; j < n; j++)
        {
            // For n = 3 this gives 0.1, -0.2, 0.3: both signs occur, so the update has to add as
            // well as subtract.
            a[j] = 0.1f * static_cast<float>(j + 1) * (j % 2 ? -1.0f : 1.0f);
            // The corner is added once for j = 0; the later entries go into the first column here
            // and into the first row below.
            AT[j * n] += a[j];
            if (j)
                AT[j] += a[j];
        }
        std::vector<float> L = Lower(A, n, skip), d(n);
        FactorLDLT(L.data(), d.data(), n, skip);
        // The two calls differ just in who supplies the 2 n floats of scratch, so their results
        // must be equal bit for bit.
        std::vector<float> L2 = L, d2 = d, scratch(2 * n);
        LDLTAddTL(L.data(), d.data(), a.data(), n, skip);
        LDLTAddTL(L2.data(), d2.data(), a.data(), n, skip, scratch.data());
        EXPECT_EQ(L, L2);
        EXPECT_EQ(d, d2);

        // The reference: A + T factorised from the start.
        std::vector<float> F = Lower(AT, n, skip), dF(n);
        FactorLDLT(F.data(), dF.data(), n, skip);
        for (int j = 1; j < n; j++)   // d[0] and column 0 are the caller's to drop
        {
            // Relative to the size of dF[j], as the entries of d are reciprocals and can be small.
            EXPECT_NEAR(d[j], dF[j], 1e-4f * std::fabs(dF[j]));
            for (int i = j + 1; i < n; i++)
                EXPECT_NEAR(L[i * skip + j], F[i * skip + j], 1e-4f);
        }
    }
    float L[1] = {1.0f}, d[1] = {0.5f}, a[1] = {3.0f};
    LDLTAddTL(L, d, a, 1, 1);   // n < 2: nothing
    EXPECT_EQ(d[0], 0.5f);
}

// Removing a row and column of a factorisation reached through a row
// permutation of a larger matrix equals factorising the reduced matrix.
TEST(cPhysLdltTest, RemoveGivesTheFactorsOfTheReducedMatrix)
{
    std::mt19937 rng(9);
    const int nFull = 8;
    const std::vector<double> big = RandomSpd(rng, nFull);
    std::vector<float> store(nFull * nFull);
    std::vector<float*> rows(nFull);
    for (int i = 0; i < nFull; i++)
    {
        rows[i] = store.data() + i * nFull;
        // Just the lower triangle is valid. With scrambled indices, the entry for p[i] and p[j]
        // must be taken from the row of the larger one, or the kernel reads junk.
        for (int j = 0; j < nFull; j++)
            rows[i][j] = j <= i ? static_cast<float>(big[i * nFull + j]) : kJunk;
    }
    // r covers the first, second, middle and last row, so both ends of the factorisation are
    // reached.
    for (int n : {4, 6})
        for (int r : {0, 1, n / 2, n - 1})
        {
            SCOPED_TRACE(testing::Message() << n << " " << r);
            // p picks n rows of the big matrix in a scrambled order.
            std::vector<int> p(nFull);
            std::iota(p.begin(), p.end(), 0);
            std::shuffle(p.begin(), p.end(), rng);
            p.resize(n);
            // Builds the dense matrix of the chosen rows and columns in the order of idx, both for
            // the factors going in and for the expected result.
            auto sub = [&](const std::vector<int>& idx) {
                const int m = static_cast<int>(idx.size());
                std::vector<double> S(m * m);
                for (int i = 0; i < m; i++)
                    for (int j = 0; j < m; j++)
                        S[i * m + j] = big[idx[i] * nFull + idx[j]];
                return S;
            };
            const int skip = PadStride(n);
            std::vector<float> L = Lower(sub(p), n, skip), d(n);
            FactorLDLT(L.data(), d.data(), n, skip);
            // Updates L and d in place. The large matrix keeps its own stride nFull, while L uses
            // skip; p still contains the row being removed.
            LDLTRemove(rows.data(), p.data(), L.data(), d.data(), nFull, n, r, skip);
            std::vector<int> q = p;
            q.erase(q.begin() + r);
            // The reduced factors are n - 1 wide but keep the old stride.
            ExpectFactorsOf(sub(q), L.data(), d.data(), n - 1, skip);
        }
}

TEST(cPhysLdltTest, RemoveRowColShiftsInPlace)
{
    const int n = 4, skip = 4;
    float A[16];
    // Entry (i, j) holds 4 i + j, so a value in the result tells where it came from.
    for (int k = 0; k < 16; k++)
        A[k] = static_cast<float>(k);
    float last[16];
    memcpy(last, A, sizeof(A));
    // Dropping the last row and column needs no move, so not a byte may change.
    RemoveRowCol(last, n, skip, n - 1);
    EXPECT_EQ(memcmp(last, A, sizeof(A)), 0);

    struct tCase
    {
        int r;
        float expected[9];   // the 3 x 3 result
    };
    // For r = 1 the old row 2, which is 8 9 10 11, loses its 9 and moves up to become 8 10 11.
    const tCase cases[] = {
        {0, {5, 6, 7, 9, 10, 11, 13, 14, 15}},
        {1, {0, 2, 3, 8, 10, 11, 12, 14, 15}},
        {2, {0, 1, 3, 4, 5, 7, 12, 13, 15}},
    };
    for (const tCase& c : cases)
    {
        float B[16];
        memcpy(B, A, sizeof(A));
        RemoveRowCol(B, n, skip, c.r);
        // The result keeps the stride of 4; it is not packed to 3.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_EQ(B[i * skip + j], c.expected[i * 3 + j]) << c.r << " " << i << " " << j;
    }
}

// Products: floats 3 and 7 of every row are never read (NaN there).
TEST(cPhysLdltTest, JacobianProductsUseSixColumns)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int p = 3, r = 4, skip = 4;
    std::vector<float> B(8 * p), C(8 * r), v(8), w(p);
    // A row is two triples, each followed by one unused float. A NaN there would spread into any
    // sum that reads it and fail the comparison.
    for (std::vector<float>* m : {&B, &C, &v})
        for (size_t k = 0; k < m->size(); k++)
            (*m)[k] = k % 4 == 3 ? nan : u(rng);
    for (float& x : w)
        x = u(rng);
    auto dot = [](const float* a, const float* b) {
        double s = 0.0;
        for (int k : {0, 1, 2, 4, 5, 6})
            s += static_cast<double>(a[k]) * b[k];
        return s;
    };

    float A0[p];
    // The plain form sets A = B v whatever A held, here uninitialised floats; the adding form
    // after it then doubles that result.
    Multiply0_p81(A0, B.data(), v.data(), p);
    for (int i = 0; i < p; i++)
        EXPECT_NEAR(A0[i], dot(&B[8 * i], v.data()), 1e-5);
    MultiplyAdd0_p81(A0, B.data(), v.data(), p);
    for (int i = 0; i < p; i++)
        EXPECT_NEAR(A0[i], 2.0 * dot(&B[8 * i], v.data()), 1e-5);

    float A1[8], A1add[8];
    // Starting from 7 shows three things: the plain form overwrites, the adding form gives s + 7,
    // and slots 3 and 7 are left alone by both.
    for (int k = 0; k < 8; k++)
        A1[k] = A1add[k] = 7.0f;
    // The transposed product: six sums over the rows of B, weighted by w.
    Multiply1_8q1(A1, B.data(), w.data(), p);
    MultiplyAdd1_8q1(A1add, B.data(), w.data(), p);
    EXPECT_EQ(A1[3], 7.0f);
    EXPECT_EQ(A1[7], 7.0f);
    for (int k : {0, 1, 2, 4, 5, 6})
    {
        double s = 0.0;
        for (int i = 0; i < p; i++)
            s += static_cast<double>(B[8 * i + k]) * w[i];
        EXPECT_NEAR(A1[k], s, 1e-5);
        EXPECT_NEAR(A1add[k], s + 7.0, 1e-5);
    }

    // Prefilled with 1, so the plain product must replace the ones and the adding product must end
    // 1 higher.
    std::vector<float> A2(p * skip, 1.0f);
    Multiply2_p8r(A2.data(), B.data(), C.data(), p, r, skip);
    std::vector<float> A2add(p * skip, 1.0f);
    MultiplyAdd2_p8r(A2add.data(), B.data(), C.data(), p, r, skip);
    for (int i = 0; i < p; i++)
        for (int j = 0; j < r; j++)
        {
            EXPECT_NEAR(A2[i * skip + j], dot(&B[8 * i], &C[8 * j]), 1e-5);
            EXPECT_NEAR(A2add[i * skip + j], 1.0 + dot(&B[8 * i], &C[8 * j]), 1e-5);
        }

    // The symmetric forms: each pair once, mirrored; Add on zeros is the plain form.
    std::vector<float> S(p * skip, 0.0f), Sadd(p * skip, 0.0f), full(p * skip);
    // B with itself makes the product symmetric, as these forms require.
    Multiply2_sym_p8p(S.data(), B.data(), B.data(), p, skip);
    MultiplyAdd2_sym_p8p(Sadd.data(), B.data(), B.data(), p, skip);
    Multiply2_p8r(full.data(), B.data(), B.data(), p, p, skip);
    EXPECT_EQ(S, Sadd);
    for (int i = 0; i < p; i++)
        for (int j = 0; j < p; j++)
            EXPECT_NEAR(S[i * skip + j], full[i * skip + j], 1e-6);
    // A second addition onto the same result must double it on both sides of the diagonal.
    MultiplyAdd2_sym_p8p(Sadd.data(), B.data(), B.data(), p, skip);
    for (int i = 0; i < p; i++)
        for (int j = 0; j < p; j++)
            EXPECT_NEAR(Sadd[i * skip + j], 2.0f * S[i * skip + j], 1e-5);
}

// Swapping two indices of a symmetric matrix held by its lower triangle,
// for every pair, by pointers and by copying.
TEST(cPhysLdltTest, SwapsKeepTheLowerTriangleOfThePermutedMatrix)
{
    const int n = 6, skip = PadStride(n);
    // The value names the pair, larger index first: (4, 2) and (2, 4) both give 42. With n below
    // 10 no two pairs share a value.
    auto value = [](int i, int j) { return static_cast<float>(10 * std::max(i, j) + std::min(i, j)); };
    for (int fast : {0, 1})
        for (int i1 = 0; i1 < n; i1++)
            for (int i2 = i1 + 1; i2 < n; i2++)
            {
                std::vector<float> store(n * skip, kJunk);
                std::vector<float*> rows(n);
                for (int i = 0; i < n; i++)
                {
                    rows[i] = store.data() + i * skip;
                    for (int j = 0; j <= i; j++)
                        rows[i][j] = value(i, j);
                }
                SwapRowsAndCols(rows.data(), n, i1, i2, skip, fast);
                std::vector<int> perm(n);
                std::iota(perm.begin(), perm.end(), 0);
                std::swap(perm[i1], perm[i2]);
                // Entry (i, j) must now be that of the permuted indices. After swapping 1 and 4,
                // position (4, 2) holds value(1, 2) = 21. Reading through rows makes the check fit
                // both ways of swapping.
                for (int i = 0; i < n; i++)
                    for (int j = 0; j <= i; j++)
                        EXPECT_EQ(rows[i][j], value(perm[i], perm[j]))
                            << fast << " " << i1 << " " << i2 << " at " << i << " " << j;
            }

    // SwapLCP: equal indices change nothing; findex may be null.
    float store[16];
    float* rows[4] = {store, store + 4, store + 8, store + 12};
    for (int k = 0; k < 16; k++)
        store[k] = static_cast<float>(k);
    // Tens name the array and units the index, so a misplaced entry shows where it came from.
    float x[4] = {0, 1, 2, 3}, b[4] = {10, 11, 12, 13}, w[4] = {20, 21, 22, 23}, lo[4] = {30, 31, 32, 33},
          hi[4] = {40, 41, 42, 43};
    int p[4] = {0, 1, 2, 3}, state[4] = {5, 6, 7, 8}, findex[4] = {-1, 0, 1, 2};
    SwapLCP(rows, x, b, w, lo, hi, p, state, findex, 4, 2, 2, 4, 1);
    EXPECT_EQ(rows[2], store + 8);
    EXPECT_EQ(store[9], 9.0f);
    EXPECT_EQ(x[2], 2.0f);
    // With the last argument 1 the row pointers trade places, so row 1 now starts at store + 12.
    SwapLCP(rows, x, b, w, lo, hi, p, state, nullptr, 4, 1, 3, 4, 1);
    EXPECT_EQ(rows[1], store + 12);
    EXPECT_EQ(rows[3], store + 4);
    for (const float* v : {x, b, w, lo, hi})
    {
        // Each array began as base + index, so after swapping 1 and 3 the same two differences
        // hold for all five.
        EXPECT_EQ(v[1] - v[0], 3.0f);
        EXPECT_EQ(v[3] - v[0], 1.0f);
    }
    EXPECT_EQ(p[1], 3);
    EXPECT_EQ(state[3], 6);
    // findex was not passed, so it still has its old entry.
    EXPECT_EQ(findex[1], 0);
    // The same pair is swapped again, this time by copying and with findex, whose entries 0 and 2
    // trade places.
    SwapLCP(rows, x, b, w, lo, hi, p, state, findex, 4, 1, 3, 4, 0);
    EXPECT_EQ(findex[1], 2);
    EXPECT_EQ(findex[3], 0);
}

} // namespace
