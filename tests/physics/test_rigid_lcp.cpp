// The bounded LCP solver against brute-force enumeration, its edge cases,
// and the exact group step.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "log_fixture.h"
#include "physics/rigid_stride.h"
#include "physics_test_support.h"
#include "physics_test_world.h"

using namespace PHYSICS;
using namespace physics_test;

namespace {


class cRigidLcpTest : public cLogTest
{
};

// Find x within lo and hi so that w = A x - b is 0 where x is strictly between its bounds, at
// least 0 at lo and at most 0 at hi. The first nub rows are unbounded. A findex entry of 0 or more
// marks a friction row, whose hi is then a coefficient on that row's force; an empty findex means
// no friction.
struct tProblem
{
    int n = 0, nub = 0;
    std::vector<double> A;   // dense n x n
    std::vector<double> b, lo, hi;
    std::vector<int> findex;
};

struct tAnswer
{
    std::vector<float> x, w;
};

// The solver gets its own float copies, so pr stays as it was and the answer can be checked
// against it afterwards.
tAnswer Solve(cTestWorld& world, const tProblem& pr)
{
    const int n = pr.n, skip = PadStride(n);
    std::vector<float> A(static_cast<size_t>(n) * skip, 0.0f), b(n), lo(n), hi(n);
    for (int i = 0; i < n; i++)
    {
        // Only the lower triangle is handed over; the entries above it and the padding stay 0.
        for (int j = 0; j <= i; j++)
            A[i * skip + j] = static_cast<float>(pr.A[i * n + j]);
        b[i] = static_cast<float>(pr.b[i]);
        lo[i] = static_cast<float>(pr.lo[i]);
        hi[i] = static_cast<float>(pr.hi[i]);
    }
    std::vector<int> findex = pr.findex;
    // The 99s make an entry the solver forgot to write stand out as a wrong answer.
    tAnswer out{std::vector<float>(n, 99.0f), std::vector<float>(n, 99.0f)};
    world.SolveLCP(n, A.data(), out.x.data(), b.data(), out.w.data(), pr.nub, lo.data(), hi.data(),
                   findex.empty() ? nullptr : findex.data());
    return out;
}

// Every row at its lower bound, its upper bound or free (w = 0): the one
// assignment whose solution is consistent. lo and hi as given (no friction).
std::vector<double> BruteForce(const tProblem& pr)
{
    const int n = pr.n;
    int total = 1;
    // Three states per row give 3^n assignments, 729 for the largest n used here, 6.
    for (int i = 0; i < n; i++)
        total *= 3;
    for (int code = 0; code < total; code++)
    {
        std::vector<int> st(n);   // 0 free, 1 low, 2 high
        bool possible = true;
        // The base-3 digits of code are the row states, row 0 first. With three rows, code 5 reads
        // 2, 1, 0: row 0 high, row 1 low, row 2 free.
        for (int i = 0, c = code; i < n; i++, c /= 3)
        {
            st[i] = c % 3;
            // No row can rest on an infinite bound.
            if ((st[i] == 1 && std::isinf(pr.lo[i])) || (st[i] == 2 && std::isinf(pr.hi[i])))
                possible = false;
        }
        if (!possible)
            continue;
        std::vector<double> x(n, 0.0);
        std::vector<int> freeRows;
        for (int i = 0; i < n; i++)
        {
            if (st[i] == 1)
                x[i] = pr.lo[i];
            else if (st[i] == 2)
                x[i] = pr.hi[i];
            else
                freeRows.push_back(i);
        }
        const int f = static_cast<int>(freeRows.size());
        if (f > 0)
        {
            // The free rows must have w = 0. The share of the rows held at their bounds moves to
            // the right-hand side, which leaves an ordinary f x f system.
            std::vector<double> M(f * f), r(f);
            for (int a = 0; a < f; a++)
            {
                r[a] = pr.b[freeRows[a]];
                for (int i = 0; i < n; i++)
                    if (st[i] != 0)
                        r[a] -= pr.A[freeRows[a] * n + i] * x[i];
                for (int c = 0; c < f; c++)
                    M[a * f + c] = pr.A[freeRows[a] * n + freeRows[c]];
            }
            const std::vector<double> y = ReferenceSolve(M, r, f);
            for (int a = 0; a < f; a++)
                x[freeRows[a]] = y[a];
        }
        // A free row must land within its bounds, a row at lo needs w >= 0 and one at hi w <= 0.
        // For A = 1, b = -1, lo = 0 the low state gives x = 0, w = 1 and passes.
        bool ok = true;
        for (int i = 0; i < n && ok; i++)
        {
            double w = -pr.b[i];
            for (int j = 0; j < n; j++)
                w += pr.A[i * n + j] * x[j];
            if (st[i] == 0)
                ok = x[i] >= pr.lo[i] - 1e-9 && x[i] <= pr.hi[i] + 1e-9;
            else if (st[i] == 1)
                ok = w >= -1e-9;
            else
                ok = w <= 1e-9;
        }
        // With a positive definite A the solution x is unique, so the first consistent assignment
        // can be returned.
        if (ok)
            return x;
    }
    // Empty when nothing fits; callers assert the size before indexing.
    return {};
}

// x meets the bounds and w = A x - b its complementarity, within tol.
void ExpectComplementary(const tProblem& pr, const std::vector<double>& lo, const std::vector<double>& hi,
                         const tAnswer& got, double tol)
{
    // lo and hi are passed apart from pr so that the bounds in force can be stated openly. w is
    // recomputed in double from the returned x, so the solver's own w is tested too.
    for (int i = 0; i < pr.n; i++)
    {
        double w = -pr.b[i];
        for (int j = 0; j < pr.n; j++)
            w += pr.A[i * pr.n + j] * got.x[j];
        EXPECT_NEAR(got.w[i], w, tol) << i;
        EXPECT_GE(got.x[i], lo[i] - tol) << i;
        EXPECT_LE(got.x[i], hi[i] + tol) << i;
        if (lo[i] == hi[i])
            continue;   // held: any residual
        // At a bound only the sign of w is fixed; strictly inside, w must vanish.
        if (std::fabs(got.x[i] - lo[i]) <= tol)
            EXPECT_GE(w, -tol) << i;
        else if (std::fabs(got.x[i] - hi[i]) <= tol)
            EXPECT_LE(w, tol) << i;
        else
            EXPECT_NEAR(w, 0.0, tol) << i;
    }
}

// A random problem: float-exact matrix entries, leading nub unbounded rows,
// the rest unbounded, lower-bounded or boxed.
tProblem Random(std::mt19937& rng, int n, int nub)
{
    tProblem pr;
    pr.n = n;
    pr.nub = nub;
    pr.A = RandomSpd(rng, n);
    // Rounded to float here, so the conversion in Solve loses nothing and both solvers work on the
    // same matrix.
    for (double& v : pr.A)
        v = static_cast<float>(v);
    std::uniform_real_distribution<double> u(-2.0, 2.0), bound(0.05, 1.0);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int i = 0; i < n; i++)
    {
        pr.b.push_back(static_cast<float>(u(rng)));
        // Kind 0 is unbounded, 1 has a lower bound of 0, and 2 and 3 are boxed, so about half of
        // the later rows get a box. Its ends are at least 0.05 from 0 on either side.
        const int k = i < nub ? 0 : kind(rng);
        double lo = -kInf, hi = kInf;
        if (k == 1)
            lo = 0.0;
        else if (k >= 2)
            lo = -static_cast<float>(bound(rng)), hi = static_cast<float>(bound(rng));
        pr.lo.push_back(lo);
        pr.hi.push_back(hi);
    }
    return pr;
}

TEST_F(cRigidLcpTest, MatchesBruteForceOnRandomBoxedProblems)
{
    cTestWorld world;
    std::mt19937 rng(77);
    for (int n = 1; n <= 6; n++)
    {
        for (int trial = 0; trial < 40; trial++)
        {
            SCOPED_TRACE(testing::Message() << "n " << n << " trial " << trial);
            // Every third trial announces between 0 and n leading unbounded rows; the others pass
            // 0, so an unbounded row must also work when it is not announced.
            const int nub = trial % 3 == 0 ? static_cast<int>(rng() % (n + 1)) : 0;
            const tProblem pr = Random(rng, n, nub);
            const std::vector<double> want = BruteForce(pr);
            ASSERT_EQ(static_cast<int>(want.size()), n);
            const tAnswer got = Solve(world, pr);
            for (int i = 0; i < n; i++)
                EXPECT_NEAR(got.x[i], want[i], 1e-4 * (1.0 + std::fabs(want[i]))) << i;
            ExpectComplementary(pr, pr.lo, pr.hi, got, 1e-4);
        }
    }
}

TEST_F(cRigidLcpTest, EdgeCases)
{
    cTestWorld world;
    // nub = n: an ordinary solve with w = 0.
    std::mt19937 rng(5);
    tProblem full = Random(rng, 5, 5);
    const tAnswer solved = Solve(world, full);
    const std::vector<double> exact = ReferenceSolve(full.A, full.b, 5);
    for (int i = 0; i < 5; i++)
    {
        EXPECT_NEAR(solved.x[i], exact[i], 1e-4);
        // Exactly 0, not merely near it: w of an unbounded row is set, not computed.
        EXPECT_EQ(solved.w[i], 0.0f);
    }

    // One row at its lower bound, and one pushed off it.
    struct
    {
        double b;
        float x, w;
    } single[] = {{-1.0, 0.0f, 1.0f}, {2.0, 2.0f, 0.0f}};
    // With A = 1 and lo = 0, b = -1 holds x at 0 with w = 0 + 1 = 1, while b = 2 gives x = 2 and w
    // = 0. These small values are exact in float, so the comparison is too.
    for (const auto& k : single)
    {
        tProblem pr;
        pr.n = 1;
        pr.A = {1.0};
        pr.b = {k.b};
        pr.lo = {0.0};
        pr.hi = {kInf};
        const tAnswer got = Solve(world, pr);
        EXPECT_EQ(got.x[0], k.x);
        EXPECT_EQ(got.w[0], k.w);
    }
}

TEST_F(cRigidLcpTest, FrictionRowsFollowTheirNormalForce)
{
    cTestWorld world;
    // Rows 0-1 normal (lower-bounded) and coupled; rows 2-3 friction rows of
    // row 0 and row 1 with coefficient 0.5, coupled with each other only.
    tProblem pr;
    pr.n = 4;
    // The zero blocks keep friction from acting back on the normal rows. The normal forces can
    // thus be solved first and turned into fixed friction bounds for the brute force.
    pr.A = {3.0, 1.0, 0.0, 0.0, 1.0, 2.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.5, 0.0, 0.0, 0.5, 1.0};
    pr.lo = {0.0, 0.0, -kInf, -kInf};
    pr.hi = {kInf, kInf, 0.5, 0.5};
    pr.findex = {-1, -1, 0, 1};
    struct
    {
        double b0, b1, b2, b3;
    } cases[] = {{3.0, 2.0, 5.0, -4.0}, {3.0, -4.0, 0.2, 3.0}, {-1.0, -1.0, 1.0, 1.0}};
    // The first case gives normal forces 0.8 and 0.6, so friction limits 0.4 and 0.3. The second
    // gives 1 and 0, limits 0.5 and 0. In the third both normals are 0 and so is all friction.
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.b1);
        pr.b = {k.b0, k.b1, k.b2, k.b3};
        const tAnswer got = Solve(world, pr);
        // The friction bounds the brute force uses: from the normal forces.
        tProblem normal;
        normal.n = 2;
        normal.A = {3.0, 1.0, 1.0, 2.0};
        normal.b = {k.b0, k.b1};
        normal.lo = {0.0, 0.0};
        normal.hi = {kInf, kInf};
        const std::vector<double> xn = BruteForce(normal);
        tProblem all = pr;
        for (int r = 2; r < 4; r++)
        {
            all.hi[r] = 0.5 * std::fabs(xn[r - 2]);
            all.lo[r] = -all.hi[r];
        }
        // The bounds are now plain numbers, so the problem no longer refers to other rows.
        all.findex.clear();
        const std::vector<double> want = BruteForce(all);
        ASSERT_EQ(want.size(), 4u);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(got.x[i], want[i], 1e-4) << i;
        ExpectComplementary(all, all.lo, all.hi, got, 1e-4);
    }
    // A normal force of 0 holds its friction row at 0.
    pr.b = {-1.0, 1.0, 5.0, 5.0};
    // Row 0 is held at 0 and row 1 gives 0.5, so row 2 has no room to move however hard b pushes,
    // while row 3 may go up to 0.25.
    const tAnswer got = Solve(world, pr);
    EXPECT_EQ(got.x[0], 0.0f);
    EXPECT_EQ(got.x[2], 0.0f);
    EXPECT_GT(got.x[3], 0.0f);
}

} // namespace
