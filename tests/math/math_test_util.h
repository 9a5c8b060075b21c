// Shared helpers of the math tests: seeded random shapes and tolerant compares.
#pragma once

#include <random>

#include <gtest/gtest.h>

#include "math/box.h"
#include "math/matrix.h"
#include "math/vector.h"

// One generator feeds all the methods, so a test's shapes depend on the seed and on the order of
// calls. Adding a draw in the middle changes the shapes after it.
class cMathRandom
{
public:
    explicit cMathRandom(unsigned seed) : m_gen(seed) {}

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_gen); }
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_gen); }
    tVect3 Vect(float lo, float hi) { return tVect3(Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)); }

    // Draws points in a cube and keeps those inside the unit ball, since scaling the corner points
    // too would favour the diagonals. Lengths up to 0.1 are dropped so that the division does not
    // magnify rounding errors. About half the draws are kept, so the loop ends quickly.
    tVect3 UnitVect()
    {
        for (;;)
        {
            tVect3 v = Vect(-1, 1);
            const float len = VectLen(v);
            if (len > 0.1f && len <= 1.0f)
                return v / len;
        }
    }

    // A random proper rotation (row-vector form).
    m4x4 Rotation()
    {
        m4x4 r;
        RotationAroundAxis(UnitVect(), Uniform(-180, 180), r);
        return r;
    }

    // Keeps the first three rows of a 4x4 rotation, so it uses up the same random draws as
    // Rotation.
    m3x3 Rotation3()
    {
        const m4x4 r = Rotation();
        m3x3 m;
        for (int i = 0; i < 3; i++)
            m.SetRow(i, r.Row(i));
        return m;
    }

private:
    std::mt19937 m_gen;
};

// The tolerance applies to each component, not to the distance, and is inclusive. Because the test
// asks for "<=", a NAN component fails.
inline ::testing::AssertionResult VectNear(const tVect3& a, const tVect3& b, float tol)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// The list decides how many rows are compared, so a 4x4 matrix can be checked by its first three
// rows alone. It stops at the first mismatch and adds that row's index to the message.
template <class M>
::testing::AssertionResult RowsNear(const M& m, std::initializer_list<tVect3> rows, float tol)
{
    int i = 0;
    for (const tVect3& r : rows)
    {
        auto res = VectNear(m.Row(i), r, tol);
        if (!res)
            return res << " in row " << i;
        i++;
    }
    return ::testing::AssertionSuccess();
}
