#include <cfloat>
#include <cmath>

#include "math/constants.h"
#include "math/contact.h"
#include "math_test_util.h"
#include "test_contact_util.h"

namespace {

_tBox UnitBox(const tVect3& centre, const m3x3& axes = i3x3) { return Box(tVect3(1, 1, 1), centre, axes); }

int Collide(const _tBox& a, const _tBox& b, _tColision& col) { return BoxVsBox(a, b, nullVect, nullVect, col, 0); }

// Least overlap of the two boxes over all fifteen separating axes, in
// double; negative when some axis separates them.
double ReferenceOverlap(const _tBox& a, const _tBox& b)
{
    tVect3 axes[15];
    for (int i = 0; i < 3; i++)
    {
        axes[i] = a.axes.Row(i);
        axes[3 + i] = b.axes.Row(i);
        for (int j = 0; j < 3; j++)
            axes[6 + 3 * i + j] = Cross(a.axes.Row(i), b.axes.Row(j));
    }
    const tVect3 t = b.centre - a.centre;
    double least = 1e30;
    for (const tVect3& axis : axes)
    {
        const double len = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
        if (len < 1e-6)
            continue;
        auto dot = [&](const tVect3& v) { return (double(v.x) * axis.x + double(v.y) * axis.y + double(v.z) * axis.z) / len; };
        double reach = 0;
        for (int i = 0; i < 3; i++)
            reach += a.half[i] * std::fabs(dot(a.axes.Row(i))) + b.half[i] * std::fabs(dot(b.axes.Row(i)));
        least = std::fmin(least, reach - std::fabs(dot(t)));
    }
    return least;
}

} // namespace

TEST(BoxVsBox, FaceContactsGiveTheOtherBoxsDeepestVertex)
{
    struct
    {
        tVect3 centreB;
        tVect3 normal;
        float depth;
        tVect3 point;
    } cases[] = {
        // The zero entries of R take the minus sign.
        {{0, 1.8f, 0}, {0, 1, 0}, 0.2f, {1, 0.8f, 1}},
        {{1.7f, 0.3f, 0.2f}, {1, 0, 0}, 0.3f, {0.7f, 1.3f, 1.2f}},
        {{-1.7f, 0.3f, 0.2f}, {-1, 0, 0}, 0.3f, {-0.7f, -0.7f, -0.8f}},
        {{0.2f, 0.3f, -1.6f}, {0, 0, -1}, 0.4f, {-0.8f, -0.7f, -0.6f}},
    };
    for (const auto& c : cases)
    {
        _tColision col;
        ASSERT_EQ(Collide(UnitBox(nullVect), UnitBox(c.centreB), col), 1);
        EXPECT_TRUE(VectNear(col.normal, c.normal, 1e-6f));
        EXPECT_NEAR(col.depth, c.depth, 1e-5f);
        EXPECT_TRUE(VectNear(col.point, c.point, 1e-5f));
    }

    _tColision col;
    ASSERT_EQ(Collide(UnitBox(nullVect), UnitBox(tVect3(0, 2.2f, 0), Turn(xAxis, 45)), col), 1);
    EXPECT_TRUE(VectNear(col.normal, yAxis, 1e-6f));
    EXPECT_NEAR(col.depth, 0.2142f, 1e-4f);
    EXPECT_TRUE(VectNear(col.point, tVect3(1, 0.7858f, 0), 1e-4f));
}

TEST(BoxVsBox, AnyOverlapIsAContactTouchingIsNot)
{
    _tColision col;
    EXPECT_EQ(Collide(UnitBox(nullVect), UnitBox(tVect3(0, 2.0f, 0)), col), 0);
    EXPECT_EQ(col.depth, FLT_MAX);
    ASSERT_EQ(Collide(UnitBox(nullVect), UnitBox(tVect3(0, 1.995f, 0)), col), 1);
    EXPECT_NEAR(col.depth, 0.005f, 1e-5f);
    EXPECT_TRUE(VectNear(col.normal, yAxis, 1e-6f));
    EXPECT_EQ(Collide(UnitBox(nullVect), UnitBox(tVect3(3, 3, 3)), col), 0);
}

// Box A tilted by phi about z under an upright box B centred 1.8 above:
// A's face Y overlaps more than B's by 1.8 (1 - cos phi). A's face keeps the
// contact until B's beats it by more than 0.01.
TEST(BoxVsBox, FacesOfAWinWithinHysteresis)
{
    _tColision col;
    const _tBox b = UnitBox(tVect3(0, 1.8f, 0));
    const _tBox a1 = UnitBox(nullVect, Turn(zAxis, 4.27f));   // 0.005 more
    ASSERT_EQ(Collide(a1, b, col), 1);
    EXPECT_TRUE(VectNear(col.normal, a1.axes.Row(1), 1e-6f));

    const _tBox a2 = UnitBox(nullVect, Turn(zAxis, 8.55f));   // 0.02 more
    ASSERT_EQ(Collide(a2, b, col), 1);
    EXPECT_TRUE(VectNear(col.normal, yAxis, 1e-6f));
}

// Box A turned 45 degrees about z shows an edge along z on top; B turned 45
// degrees about x shows an edge along x below. They cross by 0.1.
TEST(BoxVsBox, CrossedEdgesGiveAnEdgeContact)
{
    const _tBox a = UnitBox(nullVect, Turn(zAxis, 45));
    const _tBox b = UnitBox(tVect3(0.2f, 2.0f * std::sqrt(2.0f) - 0.1f, 0.3f), Turn(xAxis, 45));
    _tColision col;
    ASSERT_EQ(Collide(a, b, col), 1);
    EXPECT_TRUE(VectNear(col.normal, yAxis, 1e-5f));
    EXPECT_NEAR(col.depth, 0.1f, 1e-4f);
    EXPECT_TRUE(VectNear(col.point, tVect3(0, std::sqrt(2.0f), 0.3f), 1e-4f));

    // Swapped, the normal still points from the first box to the second.
    ASSERT_EQ(Collide(b, a, col), 1);
    EXPECT_TRUE(VectNear(col.normal, yNegAxis, 1e-5f));
    EXPECT_NEAR(col.depth, 0.1f, 1e-4f);
    EXPECT_TRUE(VectNear(col.point, tVect3(0, std::sqrt(2.0f) - 0.1f, 0.3f), 1e-4f));
}

// Random pairs, half of them nearly parallel (where the edge axes are left
// out of the contact), against the separating-axis test over all fifteen
// axes: a contact exactly when the boxes overlap; the
// normal runs from A toward B and moving B by the depth along it separates
// the boxes.
TEST(BoxVsBox, RandomPairsMatchBruteForceSeparatingAxes)
{
    constexpr int kRounds = 20000;
    cMathRandom rnd(99);
    int contacts = 0, edgeContacts = 0, checked = 0;
    for (int round = 0; round < kRounds; round++)
    {
        const float scale = round % 3 == 0 ? 8.0f : 1.5f;
        _tBox a = Box(rnd.Vect(0.1f, scale), rnd.Vect(-2, 2), rnd.Rotation3());
        m3x3 axesB = rnd.Rotation3();
        if (round % 2)
            Mul3x3Plain(Turn(rnd.UnitVect(), rnd.Uniform(-8, 8)), a.axes, axesB);
        _tBox b = Box(rnd.Vect(0.1f, scale), a.centre + rnd.Vect(-1.5f * scale, 1.5f * scale), axesB);

        const double overlap = ReferenceOverlap(a, b);
        _tColision col;
        const int hit = Collide(a, b, col);
        if (std::fabs(overlap) < 1e-4 * scale)
            continue;   // too close to touching for float arithmetic
        checked++;
        ASSERT_EQ(hit, overlap > 0.0) << "round " << round << " overlap " << overlap;
        if (!hit)
            continue;
        contacts++;
        float along = 0;
        for (int i = 0; i < 3; i++)
            along = std::fmax(along, std::fmax(std::fabs(Dot(col.normal, a.axes.Row(i))), std::fabs(Dot(col.normal, b.axes.Row(i)))));
        edgeContacts += along < 0.9999f;
        EXPECT_NEAR(VectLen(col.normal), 1.0f, 1e-4f) << "round " << round;
        EXPECT_GE(Dot(col.normal, b.centre - a.centre), 0.0f) << "round " << round;
        EXPECT_GT(col.depth, 0.0f) << "round " << round;
        EXPECT_GE(col.depth, overlap - 1e-3 * scale) << "round " << round;
        b.centre += (col.depth + 1e-3f * scale) * col.normal;
        EXPECT_LT(ReferenceOverlap(a, b), 0.0) << "round " << round;
    }
    EXPECT_GT(contacts, checked / 5);
    EXPECT_GT(edgeContacts, contacts / 50);
    EXPECT_GT(checked, kRounds * 95 / 100);
}

TEST(BoxVsBox, ClosestParamsOfTwoLines)
{
    float s, t;
    // x axis from (-1, 0, 0) with length 2 against the line x = 0.5, y = 1 along z.
    ASSERT_EQ(SegmentClosestParams(s, t, tVect3(-1, 0, 0), tVect3(2, 0, 0), tVect3(0.5f, 1, -2), tVect3(0, 0, 4)), 1);
    EXPECT_FLOAT_EQ(s, 0.75f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // Skew lines in general position: the joining segment is perpendicular to both.
    const tVect3 p1(1, 2, 3), d1(0.3f, -1, 2), p2(-2, 0.5f, 1), d2(1, 1, -0.5f);
    ASSERT_EQ(SegmentClosestParams(s, t, p1, d1, p2, d2), 1);
    const tVect3 gap = (p2 + t * d2) - (p1 + s * d1);
    EXPECT_NEAR(Dot(gap, d1), 0.0f, 1e-5f);
    EXPECT_NEAR(Dot(gap, d2), 0.0f, 1e-5f);
    // Parallel lines have no single pair of closest points.
    EXPECT_EQ(SegmentClosestParams(s, t, p1, d1, p2, -2.0f * d1), 0);
}

TEST(BoxVsBox, EdgeNormalCheckLooksForAPairAlongTheNormal)
{
    const tVect3 n = Unit(tVect3(1, 1, 0));
    // 0.7071 along x and along y: every pair with one of them is above 0.7.
    EXPECT_EQ(EdgeNormalCheck(n, xAxis, zAxis, yAxis, zAxis), 0);
    EXPECT_EQ(EdgeNormalCheck(n, zAxis, xAxis, zAxis, yAxis), 0);
    // Nothing of B along n.
    EXPECT_EQ(EdgeNormalCheck(n, xAxis, yAxis, zAxis, zAxis), 1);
    EXPECT_EQ(EdgeNormalCheck(xAxis, xAxis, yAxis, Unit(tVect3(0.7f, 0.72f, 0)), zAxis), 1);
}
