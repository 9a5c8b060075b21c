// Mass descriptions and the small matrix helpers beside them.
#include <cmath>
#include <cstring>
#include <random>

#include "physics/rigid_mass.h"
#include "physics/rigid_matrix.h"
#include "physics/rigid_stride.h"
#include "physics_test_support.h"

using namespace PHYSICS;

namespace {

void ExpectDiagonal(const cPhysMass& m, float a, float b, float c)
{
    const float expected[12] = {a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0};
    for (int k = 0; k < 12; k++)
        EXPECT_NEAR(m.I[k], expected[k], 1e-5f * (1.0f + std::fabs(expected[k]))) << k;
}

// A random symmetric positive definite n x n matrix in the padded layout
// (lower and upper triangle filled).
std::vector<float> RandomSpd(std::mt19937& rng, int n)
{
    const std::vector<double> dense = physics_test::RandomSpd(rng, n);
    const int skip = PadStride(n);
    std::vector<float> A(static_cast<size_t>(n * skip), 0.0f);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            A[i * skip + j] = static_cast<float>(dense[i * n + j]);
    return A;
}

TEST(cPhysMassTest, ShapeValues)
{
    cPhysMass m;
    m.SetBox(1.0f, tVect3(1, 2, 3));
    EXPECT_FLOAT_EQ(m.mass, 6.0f);
    ExpectDiagonal(m, 6.5f, 5.0f, 2.5f);
    EXPECT_EQ(m.IsValid(), 1);

    m.SetSphere(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(m.mass, 4.1887903f);
    ExpectDiagonal(m, 1.6755161f, 1.6755161f, 1.6755161f);

    m.SetCylinder(1.0f, 2, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(m.mass, 10.471976f);
    const float Ia = 6.2831854f * (1.0f / 3.0f + 0.25f) + 4.1887903f * 2.4f;
    ExpectDiagonal(m, Ia, Ia, 3.1415927f + 1.6755161f);
    m.SetCylinder(1.0f, 0, 1.0f, 2.0f);
    ExpectDiagonal(m, 3.1415927f + 1.6755161f, Ia, Ia);

    EXPECT_FLOAT_EQ(ComputeBoxVolume(2, 3, 4), 24.0f);
    EXPECT_FLOAT_EQ(ComputeSphereVolume(2.0f), 4.1887903f * 8.0f);
    EXPECT_FLOAT_EQ(ComputeCylinderVolume(1.0f, 2.0f), 4.1887903f + 6.2831854f);
}

TEST(cPhysMassTest, FreshDescriptionIsPlainlyUnset)
{
    cPhysMass m;
    EXPECT_EQ(m.mass, -1.0f);
    uint32_t bits;
    memcpy(&bits, &m.I[7], 4);
    EXPECT_EQ(bits, 0xFFFFFFFFu);
    memcpy(&bits, &m.center[3], 4);
    EXPECT_EQ(bits, 0xFFFFFFFFu);
    EXPECT_EQ(m.IsValid(), 0);

    m.SetZero();
    EXPECT_EQ(m.IsValid(), 0);   // mass 0
    // Positive definite about the reference point but not about the centre
    // of mass: a unit tensor with the centre 5 away.
    m.SetParams(1.0f, tVect3(5, 0, 0), 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(m.IsValid(), 0);
    m.SetParams(1.0f, tVect3(0.1f, 0, 0), 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(m.IsValid(), 1);
    m.SetParams(1.0f, tVect3(0, 0, 0), 1, 1, 1, 2, 0, 0);   // off-diagonal too large
    EXPECT_EQ(m.IsValid(), 0);
}

TEST(cPhysMassTest, AdjustmentsMoveTurnAndScale)
{
    cPhysMass m;
    m.SetBox(1.0f, tVect3(1, 2, 3));
    cPhysMass same = m;
    same.AdjustCenter(tVect3(0, 0, 0));
    EXPECT_EQ(memcmp(same.I, m.I, sizeof(m.I)), 0);

    // Parallel axes: moving mass 6 by (0, 0, 2) adds 6 * 4 about x and y.
    cPhysMass moved = m;
    moved.AdjustCenter(tVect3(0, 0, 2));
    ExpectDiagonal(moved, 6.5f + 24.0f, 5.0f + 24.0f, 2.5f);
    EXPECT_EQ(moved.center[2], 2.0f);
    EXPECT_EQ(moved.IsValid(), 1);
    // Off the axes the products of inertia appear, symmetric: the centre at
    // (1, 0, 1) adds 6 * (|c|^2 E - c ct).
    moved.AdjustCenter(tVect3(1, 0, -1));
    const float expected[12] = {12.5f, 0, -6, 0, 0, 17, 0, 0, -6, 0, 8.5f, 0};
    for (int k = 0; k < 11; k++)
        EXPECT_NEAR(moved.I[k], expected[k], 1e-4f) << k;
    EXPECT_EQ(moved.I[2], moved.I[8]);

    // A quarter turn about z swaps the x and y moments and turns the centre.
    cPhysMass turned = m;
    turned.center[0] = 1.0f;
    turned.center[1] = turned.center[2] = 0.0f;
    const float R[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    turned.AdjustRot(R);
    ExpectDiagonal(turned, 5.0f, 6.5f, 2.5f);
    physics_test::ExpectNear3(turned.center, 0.0f, 1.0f, 0.0f);

    EXPECT_EQ(m.AdjustMass(3.0f), 1);
    ExpectDiagonal(m, 3.25f, 2.5f, 1.25f);
    EXPECT_EQ(m.mass, 3.0f);
}

TEST(cPhysMassTest, InvertMatrixAndDefiniteness)
{
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    float inv[12];
    memset(inv, 0x7F, sizeof(inv));
    EXPECT_EQ(InvertMatrix(identity, inv, 3), 1);
    EXPECT_EQ(memcmp(inv, identity, sizeof(inv)), 0);   // padding cleared too

    const float zeroDiagonal[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    float untouched[12];
    memset(untouched, 0x11, sizeof(untouched));
    EXPECT_EQ(InvertMatrix(zeroDiagonal, untouched, 3), 0);
    for (float v : untouched)
    {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        EXPECT_EQ(bits, 0x11111111u);
    }
    EXPECT_EQ(IsPositiveDefinite(zeroDiagonal, 3), 0);
    EXPECT_EQ(IsPositiveDefinite(identity, 3), 1);

    // Random matrices of the padded sizes: A * inverse(A) = I, and only the
    // lower triangle is read.
    std::mt19937 rng(3);
    for (int n : {1, 2, 3, 5, 6})
    {
        const int skip = PadStride(n);
        std::vector<float> A = RandomSpd(rng, n), lower = A;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < skip; j++)
                lower[i * skip + j] = 1e30f;
        std::vector<float> Ainv(A.size());
        ASSERT_EQ(InvertMatrix(lower.data(), Ainv.data(), n), 1);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
            {
                double s = 0.0;
                for (int k = 0; k < n; k++)
                    s += static_cast<double>(A[i * skip + k]) * Ainv[k * skip + j];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-4) << n << " " << i << " " << j;
            }
    }
}

TEST(cPhysMassTest, PlaneSpaceGivesAnOrthonormalPair)
{
    float p[3], q[3];
    const float z[3] = {0, 0, 1};
    PlaneSpace(z, p, q);
    physics_test::ExpectNear3(p, 0, -1, 0);
    physics_test::ExpectNear3(q, 1, 0, 0);

    std::mt19937 rng(11);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 50; i++)
    {
        float n[3] = {normal(rng), normal(rng), normal(rng)};
        if (i % 2)
            n[2] *= 4.0f;   // both branches: |n.z| above and below 0.7071
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& v : n)
            v /= len;
        PlaneSpace(n, p, q);
        auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        EXPECT_NEAR(dot(p, p), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(q, q), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(n, p), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(n, q), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(p, q), 0.0f, 1e-5f);
        // Right-handed: n x p = q.
        EXPECT_NEAR(n[0] * p[1] - n[1] * p[0], q[2], 1e-5f);
    }
}

} // namespace
