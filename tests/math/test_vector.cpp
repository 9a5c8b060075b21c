/*
 * Pins the vector operators, normalization and octant numbering, then the scalar helpers for
 * truncation, rounding and fast approximations. Small integer inputs let the operator results be
 * compared exactly, while normalized and approximated values get a tolerance.
 */
#include "math/vector.h"
#include "math/scalar.h"

#include <gtest/gtest.h>

TEST(Vector, OperatorsFollowTheirDefinitions)
{
    const tVect3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_TRUE((a + b) == tVect3(5, -3, 9));
    EXPECT_TRUE((a - b) == tVect3(-3, 7, -3));
    EXPECT_TRUE(-a == tVect3(-1, -2, -3));
    EXPECT_TRUE(2.0f * a == a * 2.0f);
    EXPECT_TRUE(a * b == tVect3(4, -10, 18));
    // The | operator is the dot product: 4 - 10 + 18 = 12.
    EXPECT_FLOAT_EQ(a | b, 12.0f);
    EXPECT_FLOAT_EQ(Dot(a, b), 12.0f);
    // The ^ operator is the cross product; its x is 2 * 6 - 3 * (-5) = 27.
    EXPECT_TRUE((a ^ b) == tVect3(27, 6, -13));
    EXPECT_TRUE(Cross(a, b) == (a ^ b));
    EXPECT_TRUE((tVect3(2, 4, 8) / 2.0f) == tVect3(1, 2, 4));
    tVect3 c = a;
    c *= b;
    EXPECT_TRUE(c == tVect3(4, -10, 18));
    c /= b;
    EXPECT_TRUE(c == a);
    c += b;
    c -= b;
    EXPECT_TRUE(c == a);
    EXPECT_EQ(a != b, 1);
    EXPECT_FLOAT_EQ(VectLenSquared(tVect2(3, 4)), 25.0f);
    EXPECT_FLOAT_EQ(VectLen(tVect3(2, 3, 6)), 7.0f);
    EXPECT_FLOAT_EQ(tVect2(1, 2) | tVect2(3, 4), 11.0f);
}

TEST(Vector, NormalizationLeavesZeroVectorsAlone)
{
    tVect3 z(0, 0, 0);
    // The return value tells whether the vector was normalized: 0 for zero length, 1 otherwise.
    EXPECT_EQ(VectNor(z), 0);
    EXPECT_TRUE(z == tVect3(0, 0, 0));
    EXPECT_TRUE(Unit(z) == tVect3(0, 0, 0));
    tVect2 z2(0, 0);
    EXPECT_EQ(VectNor(z2), 0);

    tVect3 v(0, 3, 4);
    EXPECT_EQ(VectNor(v), 1);
    EXPECT_NEAR(v.y, 0.6f, 1e-6f);
    EXPECT_NEAR(v.z, 0.8f, 1e-6f);
    EXPECT_NEAR(VectLen(Unit(tVect3(-7, 1, 2))), 1.0f, 1e-6f);
}

TEST(Vector, OctantIgnoresNegativeZero)
{
    // Each negative component sets a bit: 1 for x, 2 for y, 4 for z. Negative zero carries a sign
    // bit but is not below zero, so only z counts here.
    EXPECT_EQ(VectOct(tVect3(-0.0f, 1, -2)), 4);
    EXPECT_EQ(VectOct(tVect3(-1, -1, -1)), 7);
    EXPECT_EQ(VectOct(tVect3(-1, 0, 1)), 1);
    EXPECT_EQ(VectOct(tVect3(0, -1e-30f, 0)), 2);
}

TEST(Scalar, TruncateCutsTowardZero)
{
    float f = 1.23456f;
    Truncate(f, 2);
    EXPECT_FLOAT_EQ(f, 1.23f);
    f = -1.239f;
    // The argument is changed in place and also returned. Rounding down would have given -1.24.
    EXPECT_FLOAT_EQ(Truncate(f, 2), -1.23f);
    EXPECT_FLOAT_EQ(f, -1.23f);
    f = 7.9f;
    EXPECT_FLOAT_EQ(Truncate(f, 0), 7.0f);
    // Too large for the integer cut: already integral, kept.
    f = 3.0e9f;
    EXPECT_FLOAT_EQ(Truncate(f, 2), 3.0e9f);
    // TDot cuts the dot product to five decimals, again toward zero for negative results.
    EXPECT_FLOAT_EQ(TDot(tVect3(0.1234567f, 0, 0), tVect3(1, 0, 0)), 0.12345f);
    EXPECT_FLOAT_EQ(TDot(tVect3(-0.1234567f, 0, 0), tVect3(1, 0, 0)), -0.12345f);
}

TEST(Scalar, FastFunctions)
{
    EXPECT_EQ(f2i(2.5f), 2);     // ties to even, not truncation
    EXPECT_EQ(f2i(3.5f), 4);
    EXPECT_EQ(f2i(2.7f), 3);
    EXPECT_EQ(f2i(-2.7f), -3);
    EXPECT_FLOAT_EQ(FastAbs(-3.25f), 3.25f);
    EXPECT_NEAR(FastSin(0.5f), std::sin(0.5), 1e-6);
    EXPECT_NEAR(FastCos(0.5f), std::cos(0.5), 1e-6);
    EXPECT_NEAR(FastTan(0.5f), std::tan(0.5), 1e-6);
    // Multiplying by the true root turns the error into a relative one, so a single tolerance fits
    // inputs from 0.01 to 12345.
    for (float s : {0.01f, 0.25f, 1.0f, 2.0f, 3.0f, 100.0f, 12345.0f})
        EXPECT_NEAR(InverseSqrt(s) * std::sqrt(s), 1.0f, 1e-5f) << s;
}
