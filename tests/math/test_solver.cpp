/*
 * Exercises the matrix class through its solver: hand-worked 2x2 systems pin the exact elimination
 * steps, failing inputs must return 0, and random systems are compared with an independent
 * inverse. Solve takes the right-hand sides as an extra last column, while SolveWithB takes them
 * as a separate matrix. Both reduce their inputs in place, so a test that needs the original
 * coefficients keeps its own copy. Fill and Elements convert between row-major lists and matrices.
 */
#include "math/solver.h"

#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>

#include "core/guard.h"
#include "log_fixture.h"

namespace {

// Values go in row by row: with 3 columns, k = 4 lands in row 1, column 1. A wrong count ends only
// this helper, not the calling test.
void Fill(cGenericMatrix& m, std::initializer_list<float> values)
{
    ASSERT_EQ(static_cast<int>(values.size()), m.Rows() * m.Columns());
    int k = 0;
    for (float v : values)
    {
        m.Row(k / m.Columns())[k % m.Columns()] = v;
        k++;
    }
}

// Reads all elements through the first row's pointer, which works only because rows lie back to
// back. The first test checks that layout.
std::vector<float> Elements(const cGenericMatrix& m)
{
    return std::vector<float>(m.Row(0), m.Row(0) + m.Rows() * m.Columns());
}

// Inverse by Gauss-Jordan elimination with partial pivoting, in double.
std::vector<double> ReferenceInverse(const std::vector<double>& a, int n)
{
    // The input is copied because elimination destroys it; inv starts as the identity and receives
    // the same row operations. The input must be invertible, as a zero pivot is not checked for.
    std::vector<double> m(a), inv(n * n, 0.0);
    for (int i = 0; i < n; i++)
        inv[i * n + i] = 1.0;
    for (int c = 0; c < n; c++)
    {
        int p = c;
        for (int r = c + 1; r < n; r++)
            if (std::fabs(m[r * n + c]) > std::fabs(m[p * n + c]))
                p = r;
        for (int k = 0; k < n; k++)
        {
            std::swap(m[c * n + k], m[p * n + k]);
            std::swap(inv[c * n + k], inv[p * n + k]);
        }
        // The pivot is saved first, since the loop overwrites its own element at k = c and later
        // columns would otherwise be divided by 1.
        const double d = m[c * n + c];
        for (int k = 0; k < n; k++)
        {
            m[c * n + k] /= d;
            inv[c * n + k] /= d;
        }
        for (int r = 0; r < n; r++)
        {
            if (r == c)
                continue;
            // Saved for the same reason: at k = c this element becomes 0 while the remaining
            // columns still need the factor.
            const double f = m[r * n + c];
            for (int k = 0; k < n; k++)
            {
                m[r * n + k] -= f * m[c * n + k];
                inv[r * n + k] -= f * inv[c * n + k];
            }
        }
    }
    return inv;
}

} // namespace

TEST(Solver, NewMatrixIsZeroedAndSquareVariantIsSquare)
{
    cGenericMatrix m(2, 3);
    EXPECT_EQ(m.Rows(), 2);
    EXPECT_EQ(m.Columns(), 3);
    // Row 1 starts 3 floats after row 0, so there is no padding between rows.
    EXPECT_EQ(m.Row(1), m.Row(0) + 3);
    EXPECT_EQ(Elements(m), std::vector<float>(6, 0.0f));

    cGenericSquareMatrix s(4);
    EXPECT_EQ(s.Rows(), 4);
    EXPECT_EQ(s.Columns(), 4);
    EXPECT_EQ(Elements(s), std::vector<float>(16, 0.0f));
}

class SolverErrors : public cLogTest
{
};

TEST_F(SolverErrors, NegativeSizeIsAnEngineError)
{
    EXPECT_THROW(cGenericMatrix(-1, 3), cBackTraceException);
    const std::string log = LogText();
    EXPECT_NE(log.find("Invalid matrix size -1 x 3\n"), std::string::npos);
    EXPECT_NE(log.find("cGenericMatrix::cGenericMatrix"), std::string::npos);
}

TEST(Solver, TwoByTwoThroughBothForms)
{
    cGenericMatrix a(2, 3), x(1, 2);
    Fill(a, {2, 1, 5, 1, 3, 10});
    // The first row becomes {-1, -0.5, -2.5} and the second {0, 2.5, 7.5}. Back substitution gives
    // 7.5 / 2.5 = 3, then (-2.5 + 0.5 * 3) / -1 = 1.
    ASSERT_EQ(cGenericMatrix::Solve(a, x), 1);
    EXPECT_FLOAT_EQ(x.Row(0)[0], 1.0f);
    EXPECT_FLOAT_EQ(x.Row(0)[1], 3.0f);

    cGenericSquareMatrix sq(2);
    cGenericMatrix b(2, 1), y(1, 2);
    Fill(sq, {2, 1, 1, 3});
    Fill(b, {5, 10});
    ASSERT_EQ(cGenericMatrix::SolveWithB(sq, b, y), 1);
    EXPECT_FLOAT_EQ(y.Row(0)[0], 1.0f);
    EXPECT_FLOAT_EQ(y.Row(0)[1], 3.0f);
    // The right-hand sides followed the row operations: the pivot row was
    // scaled by -1/2 before being added to the second row.
    EXPECT_EQ(Elements(sq), std::vector<float>({-1, -0.5f, 0, 2.5f}));
    EXPECT_EQ(Elements(b), std::vector<float>({-2.5f, 7.5f}));
}

TEST(Solver, ZeroBelowThePivotLeavesThePivotRowUnscaled)
{
    cGenericMatrix a(2, 3), x(1, 2);
    Fill(a, {1, 1, 3, 0, 2, 4});
    ASSERT_EQ(cGenericMatrix::Solve(a, x), 1);
    // The exact comparison shows that no scaling took place; 2 * 2 = 4 and 1 + 2 = 3 confirm the
    // solution.
    EXPECT_EQ(Elements(a), std::vector<float>({1, 1, 3, 0, 2, 4}));
    EXPECT_FLOAT_EQ(x.Row(0)[0], 1.0f);
    EXPECT_FLOAT_EQ(x.Row(0)[1], 2.0f);
}

TEST(Solver, TriangularizeNeedsAtLeastAsManyColumnsAsRows)
{
    cGenericSquareMatrix sq(2);
    Fill(sq, {2, 1, 4, 3});
    cGenericMatrix::Triangularize(sq);
    // The pivot row is scaled by -4 / 2 = -2 to {-4, -2}, and adding it to {4, 3} leaves {0, 1}.
    EXPECT_EQ(Elements(sq), std::vector<float>({-4, -2, 0, 1}));

    cGenericMatrix tall(3, 2);
    Fill(tall, {1, 2, 3, 4, 5, 6});
    cGenericMatrix::Triangularize(tall);
    EXPECT_EQ(Elements(tall), std::vector<float>({1, 2, 3, 4, 5, 6}));
}

// Without row exchanges a zero pivot cannot be eliminated around: the
// solver says so instead of dividing by zero, and x keeps its values.
TEST(Solver, ZeroPivotIsReportedAndLeavesXAlone)
{
    cGenericMatrix a(2, 3), x(1, 2);
    // This system does have the solution (1, 1), but reaching it would take a row exchange.
    Fill(a, {0, 1, 1, 1, 1, 2});
    // Recognisable values make any write to x visible; the second half of the test relies on them
    // still being there.
    Fill(x, {7, 8});
    EXPECT_EQ(cGenericMatrix::Solve(a, x), 0);
    EXPECT_EQ(Elements(x), std::vector<float>({7, 8}));

    cGenericSquareMatrix sq(2);
    cGenericMatrix b(2, 1);
    Fill(sq, {1, 2, 2, 4});   // singular: the second pivot becomes 0
    Fill(b, {1, 1});
    EXPECT_EQ(cGenericMatrix::SolveWithB(sq, b, x), 0);
    EXPECT_EQ(Elements(x), std::vector<float>({7, 8}));
}

// Shapes that do not fit leave every matrix untouched.
TEST(Solver, MismatchedShapesDoNothing)
{
    cGenericMatrix a(2, 3), x3(1, 3);
    Fill(a, {2, 1, 5, 1, 3, 10});
    EXPECT_EQ(cGenericMatrix::Solve(a, x3), 0);
    EXPECT_EQ(Elements(a), std::vector<float>({2, 1, 5, 1, 3, 10}));
    EXPECT_EQ(Elements(x3), std::vector<float>(3, 0.0f));

    // A square matrix is no augmented system, a wider one has more unknowns than x.
    cGenericSquareMatrix sq(2);
    cGenericMatrix wide(2, 4), x2(1, 2);
    Fill(sq, {2, 1, 1, 3});
    EXPECT_EQ(cGenericMatrix::Solve(sq, x2), 0);
    EXPECT_EQ(cGenericMatrix::Solve(wide, x2), 0);
    EXPECT_EQ(Elements(sq), std::vector<float>({2, 1, 1, 3}));

    // SolveWithB wants a square A and a right-hand side for every row.
    cGenericMatrix shortB(1, 1), b(2, 1);
    EXPECT_EQ(cGenericMatrix::SolveWithB(sq, shortB, x2), 0);
    // Here A is 2 x 3, so it is refused although b has a value for both rows.
    EXPECT_EQ(cGenericMatrix::SolveWithB(a, b, x2), 0);
    cGenericMatrix::TriangularizeWithB(sq, shortB);
    EXPECT_EQ(Elements(sq), std::vector<float>({2, 1, 1, 3}));
}

// Random diagonally dominant systems of 1 to 10 unknowns against the
// product of a reference inverse with the right-hand sides.
TEST(Solver, RandomSystemsMatchReferenceInverse)
{
    // The fixed seed repeats the same systems on every run, so a reported round can be reproduced.
    std::mt19937 gen(1234);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int round = 0; round < 200; round++)
    {
        // Sizes cycle from 1 to 10, giving each size 20 rounds.
        const int n = 1 + round % 10;
        std::vector<double> m(n * n), rhs(n);
        cGenericMatrix aug(n, n + 1), sq(n, n), b(n, 1), x(1, n), y(1, n);
        for (int i = 0; i < n; i++)
        {
            for (int j = 0; j < n; j++)
            {
                float v = value(gen);
                // Pushes the diagonal away from zero without changing its sign: with n = 4, -0.3
                // becomes -4.3. Its magnitude is then at least n, while the others in the row sum
                // to at most n - 1, so elimination without row exchanges meets no zero pivot.
                if (i == j)
                    v += (v < 0 ? -1.0f : 1.0f) * n;
                m[i * n + j] = v;
                aug.Row(i)[j] = sq.Row(i)[j] = v;
            }
            const float r = 10.0f * value(gen);
            rhs[i] = r;
            aug.Row(i)[n] = b.Row(i)[0] = r;
        }
        ASSERT_EQ(cGenericMatrix::Solve(aug, x), 1) << "round " << round;
        ASSERT_EQ(cGenericMatrix::SolveWithB(sq, b, y), 1) << "round " << round;
        // Uses the double copy m, because aug and sq have been reduced by the two solves.
        const std::vector<double> inv = ReferenceInverse(m, n);
        for (int i = 0; i < n; i++)
        {
            double expected = 0.0;
            for (int j = 0; j < n; j++)
                expected += inv[i * n + j] * rhs[j];
            // The tolerance is absolute near zero and relative for large values: 1e-4 at 0, 1.1e-3
            // at 10.
            EXPECT_NEAR(x.Row(0)[i], expected, 1e-4 * (1.0 + std::fabs(expected))) << "round " << round;
            EXPECT_NEAR(y.Row(0)[i], expected, 1e-4 * (1.0 + std::fabs(expected))) << "round " << round;
        }
    }
}
