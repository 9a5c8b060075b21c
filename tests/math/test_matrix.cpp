/*
 * Checks the matrix products, rotation builders and inverse, and the angle helpers, against
 * hand-worked numbers and against slower references built here from the standard sine and cosine.
 * Vectors are rows multiplied from the left, so in a product the left matrix acts first and a
 * translation sits in the last row. Most products assume an affine last column, while MulFull4x4
 * and InvMat also handle a general one. Random cases use fixed seeds, and a tolerance of 0 asks
 * for equal values. One test swaps a shared function pointer and has to put it back.
 */
#include "math/angles.h"
#include "math/constants.h"
#include "math/matrix.h"
#include "math/scalar.h"
#include "math_test_util.h"

#include <cmath>

namespace {

// Each row is the image of one axis. At 90 degrees Rx takes y to z, Ry takes z to x and Rz takes x
// to y.
m4x4 Rx(float a) { const float s = std::sin(a), c = std::cos(a); return m4x4(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1); }
m4x4 Ry(float a) { const float s = std::sin(a), c = std::cos(a); return m4x4(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1); }
m4x4 Rz(float a) { const float s = std::sin(a), c = std::cos(a); return m4x4(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

// The full 4x4 product, for checking general (non-affine) inverses.
m4x4 FullProduct(const m4x4& a, const m4x4& b)
{
    m4x4 r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
        {
            // Summing in double keeps the checker's own rounding well below the tolerances used on
            // the inverses.
            double s = 0;
            for (int k = 0; k < 4; k++)
                s += double(a.m[i][k]) * b.m[k][j];
            r.m[i][j] = float(s);
        }
    return r;
}

::testing::AssertionResult MatNear(const m4x4& a, const m4x4& b, float tol)
{
    // The test is written as not (difference <= tol) so that a NaN fails; difference > tol would
    // let it pass.
    for (int k = 0; k < 16; k++)
        if (!(std::fabs(a.Elem(k) - b.Elem(k)) <= tol))
            return ::testing::AssertionFailure() << "element " << k << ": " << a.Elem(k) << " vs " << b.Elem(k);
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(Matrix, ConstantsAreReadyBeforeAnyCode)
{
    EXPECT_TRUE(MatNear(i4x4, m4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 0));
    EXPECT_TRUE(RowsNear(i3x3, {xAxis, yAxis, zAxis}, 0));
    EXPECT_TRUE(RowsNear(o3x3, {nullVect, nullVect, nullVect}, 0));
    EXPECT_TRUE(MatNear(o4x4, m4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0));
    // The negative axes follow the positive ones in the same order, so index i + 3 is the opposite
    // of index i.
    const tVect3 expected[6] = {xAxis, yAxis, zAxis, xNegAxis, yNegAxis, zNegAxis};
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(axisVect[i] == expected[i]) << i;
    EXPECT_TRUE(zNegAxis == tVect3(0, 0, -1));
    EXPECT_EQ(nullQuat.x, 0.0f);
    EXPECT_EQ(nullQuat.w, 1.0f);
}

TEST(Matrix, ProductsFollowTheRowVectorConvention)
{
    const m3x3 a(1, 2, 3, 4, 5, 6, 7, 8, 10);
    const m3x3 b(0, 1, 0, -1, 0, 0, 0, 0, 2);
    m3x3 ab;
    Mul3x31(a, b, ab);
    // First row by hand: 1 * (0, 1, 0) + 2 * (-1, 0, 0) + 3 * (0, 0, 2) = (-2, 1, 6).
    EXPECT_TRUE(RowsNear(ab, {tVect3(-2, 1, 6), tVect3(-5, 4, 12), tVect3(-8, 7, 20)}, 0));
    m3x3 second;
    MatMul3x3(a, b, second);
    EXPECT_TRUE(RowsNear(second, {ab.Row(0), ab.Row(1), ab.Row(2)}, 0));
    EXPECT_EQ(MatDet3x3(a), -3.0f);
    EXPECT_EQ(MatDet3x3(b), 2.0f);
    EXPECT_EQ(MatDet3x3(m3x3(1, 2, 3, 2, 4, 6, 0, 1, 1)), 0.0f);
    tVect3 v;
    VectMul3x33(tVect3(1, 1, 1), a, v);
    EXPECT_TRUE(v == tVect3(12, 15, 19));
    // The output may be an input.
    m3x3 c = a;
    // Writing straight into c would spoil the first row: its second element needs the old 1, but
    // would find the new -2 there.
    Mul3x31(c, b, c);
    EXPECT_TRUE(RowsNear(c, {ab.Row(0), ab.Row(1), ab.Row(2)}, 0));

    // The exported pointers can be replaced and restored.
    auto saved = VectMul3x33;
    // The pointer is shared by the whole program, so it must be restored before the test ends. The
    // check in between is an EXPECT, which carries on after a failure; an ASSERT would return with
    // the replacement still installed.
    VectMul3x33 = [](const tVect3&, const m3x3&, tVect3& out) -> tVect3& { return out = nullVect; };
    VectMul3x33(tVect3(1, 1, 1), a, v);
    EXPECT_TRUE(v == nullVect);
    VectMul3x33 = saved;

    m4x4 t(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1);
    // VectMul4x4 treats the vector as a point and adds the last row, while VectRot4x4 treats it as
    // a direction and leaves the translation out.
    EXPECT_TRUE(VectMul4x4(tVect3(1, 2, 3), t, v) == tVect3(11, 22, 33));
    EXPECT_TRUE(VectRot4x4(tVect3(1, 2, 3), t, v) == tVect3(1, 2, 3));

    // a applied first, then b.
    const m4x4 rot = Rz(0.5f);
    const m4x4 ar = t * rot;
    tVect3 step, direct;
    VectMul4x4(tVect3(1, 2, 3), t, step);
    VectMul4x4(step, rot, step);
    EXPECT_TRUE(VectNear(VectMul4x4(tVect3(1, 2, 3), ar, direct), step, 1e-4f));

    // Elements 3, 7, 11 and 15 are forced whatever the inputs hold.
    t.m[0][3] = 5;
    // Were this 7 used as the weight of the translation, x would come out as 10 + 7 * 10 = 80
    // instead of 20.
    t.m[3][3] = 7;
    m4x4 p;
    Mul4x4(t, t, p);
    EXPECT_EQ(p.Elem(3), 0.0f);
    EXPECT_EQ(p.Elem(7), 0.0f);
    EXPECT_EQ(p.Elem(11), 0.0f);
    EXPECT_EQ(p.Elem(15), 1.0f);
    EXPECT_TRUE(p.Translation() == tVect3(20, 40, 60));
    MulRot4x4(t, rot, p);
    EXPECT_TRUE(p.Translation() == nullVect);
    EXPECT_TRUE(MatNear(p, rot, 0));
}

TEST(Matrix, RotationBuildersMatchTheirProducts)
{
    cMathRandom rnd(3);
    for (int n = 0; n < 100; n++)
    {
        const float x = rnd.Uniform(-3.2f, 3.2f), y = rnd.Uniform(-3.2f, 3.2f), z = rnd.Uniform(-3.2f, 3.2f);
        const float sx = FastSin(x), cx = FastCos(x), sy = FastSin(y), cy = FastCos(y), sz = FastSin(z), cz = FastCos(z);
        const m4x4 xy = Rx(x) * Ry(y);
        EXPECT_TRUE(MatNear(m4x4(sx, cx, sy, cy), xy, 1e-6f));
        const m3x3 m3(sx, cx, sy, cy);
        EXPECT_TRUE(RowsNear(m3, {xy.Row(0), xy.Row(1), xy.Row(2)}, 1e-6f));
        // Four floats alone mean x first, then y; the ROT_YX tag selects the reverse order, and
        // the sines and cosines are then passed y first.
        EXPECT_TRUE(MatNear(m4x4(ROT_YX, sy, cy, sx, cx), Ry(y) * Rx(x), 1e-6f));
        const m4x4 yxz = Ry(y) * Rx(x) * Rz(z);
        // The six-value form takes its pairs in the order y, x, z, which is also the order in
        // which the turns are applied.
        EXPECT_TRUE(MatNear(m4x4(sy, cy, sx, cx, sz, cz), yxz, 1e-6f));
        m3x3 f;
        EXPECT_EQ(&f.FromSinCos(sy, cy, sx, cx, sz, cz), &f);
        EXPECT_TRUE(RowsNear(f, {yxz.Row(0), yxz.Row(1), yxz.Row(2)}, 1e-6f));
        EXPECT_NEAR(MatDet3x3(f), 1.0f, 1e-5f);
    }
    // The listed rows for Rx * Ry.
    const float sx = 0.6f, cx = 0.8f, sy = 0.28f, cy = 0.96f;
    EXPECT_TRUE(RowsNear(m3x3(sx, cx, sy, cy),
                         {tVect3(cy, 0, -sy), tVect3(sx * sy, cx, sx * cy), tVect3(cx * sy, -sx, cx * cy)}, 0));
}

TEST(Matrix, RotationAroundAxis)
{
    m4x4 r;
    RotationAroundAxis(tVect3(0, 1, 0), 90, r);
    EXPECT_TRUE(RowsNear(r, {tVect3(0, 0, -1), tVect3(0, 1, 0), tVect3(1, 0, 0), nullVect}, 1e-6f));
    // The length of the axis must not matter, only its direction.
    RotationAroundAxis(tVect3(0, 2, 0), 90, r);
    EXPECT_TRUE(RowsNear(r, {tVect3(0, 0, -1), tVect3(0, 1, 0), tVect3(1, 0, 0), nullVect}, 1e-6f));
    RotationAroundAxis(tVect3(0, 0, 1), 90, r);
    EXPECT_TRUE(RowsNear(r, {tVect3(0, 1, 0), tVect3(-1, 0, 0), tVect3(0, 0, 1)}, 1e-6f));
    // With cosine 0.5, the diagonal is 0.5 + 0.5 / 3 = 2/3, and the other elements are 1/6 plus or
    // minus 1/2.
    RotationAroundAxis(tVect3(1, 1, 1), 60, r);
    EXPECT_TRUE(RowsNear(r, {tVect3(2.f / 3, 2.f / 3, -1.f / 3), tVect3(-1.f / 3, 2.f / 3, 2.f / 3),
                             tVect3(2.f / 3, -1.f / 3, 2.f / 3)}, 1e-6f));
    // An axis without direction yields the identity instead of a division by zero length.
    RotationAroundAxis(nullVect, 45, r);
    EXPECT_TRUE(MatNear(r, i4x4, 0));

    // Against the axis-angle formula on random vectors.
    cMathRandom rnd(5);
    for (int n = 0; n < 200; n++)
    {
        const tVect3 k = rnd.UnitVect();
        const float deg = rnd.Uniform(-360, 360);
        RotationAroundAxis(k * rnd.Uniform(0.1f, 5), deg, r);
        EXPECT_EQ(r.Elem(3), 0.0f);
        EXPECT_EQ(r.Elem(15), 1.0f);
        EXPECT_TRUE(r.Translation() == nullVect);
        const tVect3 v = rnd.Vect(-2, 2);
        const float a = deg * DEG2RAD;
        // The formula needs the unit vector k, while the call above gets k at a random length.
        const tVect3 expected = v * std::cos(a) + Cross(k, v) * std::sin(a) + k * (Dot(k, v) * (1 - std::cos(a)));
        tVect3 got;
        EXPECT_TRUE(VectNear(VectMul4x4(v, r, got), expected, 1e-5f)) << n;
    }
}

TEST(Matrix, FullProductKeepsEveryColumn)
{
    // (v A) B = v (A B) for homogeneous rows, projections included; on
    // affine matrices it is the affine product.
    const m4x4 a(1, 2, 0, 0.5f, 0, 1, 3, 0, 2, 0, 1, -1, 4, 5, 6, 2);
    const m4x4 b(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 1.005f, 1, 0, 0, -0.505f, 0);
    const float v[4] = {1, -2, 3, 1};
    auto rowTimes = [](const float* row, const m4x4& m, float* out) {
        for (int j = 0; j < 4; j++)
            out[j] = row[0] * m.m[0][j] + row[1] * m.m[1][j] + row[2] * m.m[2][j] + row[3] * m.m[3][j];
    };
    // Here va is (11, 5, 3, -0.5) and vab ends in w = 3. Mul4x4 would force the last column and
    // leave w at 1, losing the projection.
    float va[4], vab[4], direct[4];
    rowTimes(v, a, va);
    rowTimes(va, b, vab);
    m4x4 ab;
    MulFull4x4(a, b, ab);
    rowTimes(v, ab, direct);
    for (int j = 0; j < 4; j++)
        EXPECT_NEAR(direct[j], vab[j], 1e-4f) << j;

    m4x4 same = a;
    MulFull4x4(same, b, same);   // out may be an input
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(same.Elem(k), ab.Elem(k));

    const m4x4 r(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1);
    const m4x4 t(2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1);
    m4x4 full, affine;
    MulFull4x4(r, t, full);
    Mul4x4(r, t, affine);
    // Both last columns are 0, 0, 0, 1 and the entries are small whole numbers, so the two
    // products agree without rounding.
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(full.Elem(k), affine.Elem(k)) << k;
}

TEST(Matrix, InverseOfRandomMatrices)
{
    cMathRandom rnd(7);
    for (int n = 0; n < 500; n++)
    {
        // Even rounds add 4 to the diagonal: it is then at least 3, while the other three entries
        // of a row add up to at most 3, which keeps the matrix away from singular.
        m4x4 m;
        if (n % 2)
        {
            // Rotation, scale and translation, as the engine builds them.
            m = rnd.Rotation();
            for (int i = 0; i < 3; i++)
                m.SetRow(i, m.Row(i) * rnd.Uniform(0.2f, 5));
            m.SetRow(3, rnd.Vect(-100, 100));
        }
        else
        {
            // A general, well-conditioned 4x4 matrix (projective column too).
            for (int k = 0; k < 16; k++)
                m.Elem(k) = rnd.Uniform(-1, 1) + ((k % 5) == 0 ? 4.0f : 0.0f);
        }
        const m4x4 inv = InvMat(m);
        EXPECT_TRUE(MatNear(FullProduct(inv, m), i4x4, 2e-5f)) << n;
        // The tolerance is looser this way round because translations up to 100 meet inverse rows
        // up to 1 / 0.2 = 5 long, so terms of several hundred have to cancel.
        EXPECT_TRUE(MatNear(FullProduct(m, inv), i4x4, 2e-4f)) << n;
    }
    // Singular: two equal rows.
    const m4x4 singular(1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 1, 0, 5, 6, 7, 1);
    // A matrix without an inverse gives the identity, so the result alone does not tell a caller
    // that inversion failed.
    EXPECT_TRUE(MatNear(InvMat(singular), i4x4, 0));
    EXPECT_TRUE(MatNear(InvMat(o4x4), i4x4, 0));
}

TEST(Angles, AngLerpTakesTheShorterWay)
{
    // From 350 to 10 the difference of -340 becomes +20, and half of it gives 360. A difference of
    // exactly 180, as in z, is kept as it is.
    EXPECT_FLOAT_EQ(AngLerp(tVect3(350, 10, 0), tVect3(10, 350, 180), 0.5f).x, 360.0f);
    EXPECT_FLOAT_EQ(AngLerp(tVect3(350, 10, 0), tVect3(10, 350, 180), 0.5f).y, 0.0f);
    EXPECT_FLOAT_EQ(AngLerp(tVect3(350, 10, 0), tVect3(10, 350, 180), 0.5f).z, 90.0f);
    // In y the difference of 190 becomes -170, so even at 1 the result is -260, the same direction
    // as 100 but not the same number.
    EXPECT_TRUE(AngLerp(tVect3(0, -90, 30), tVect3(180, 100, 40), 1) == tVect3(180, -260, 40));   // not wrapped
}

TEST(Angles, AngleAroundAxis)
{
    EXPECT_FLOAT_EQ(AngleAroundAxis(xAxis, yAxis, zAxis), 90.0f);
    // A negative triple product above -1 still gives the plain angle.
    EXPECT_FLOAT_EQ(AngleAroundAxis(xAxis, yAxis, zNegAxis), 90.0f);
    // The value -1 stands for no angle, as real results run from 0 to 180. It comes back when the
    // axis lies in the plane of the two vectors, and for equal vectors too, where 0 might be
    // expected.
    EXPECT_EQ(AngleAroundAxis(xAxis, yAxis, xAxis), -1.0f);
    EXPECT_EQ(AngleAroundAxis(tVect3(1, 2, 3), tVect3(1, 2, 3), zAxis), -1.0f);
    EXPECT_NEAR(AngleAroundAxis(tVect3(2, 0, 0), tVect3(-1, 1, 0), zAxis), 135.0f, 1e-4f);
    EXPECT_EQ(AngleAroundAxis(nullVect, yAxis, zAxis), -1.0f);
}
