#include <cmath>

#include "math/constants.h"
#include "math/contact.h"
#include "math_test_util.h"
#include "test_contact_util.h"

namespace {

struct tExpected
{
    tVect3 centre;
    int hit;
    tVect3 normal;
    float depth;
    tVect3 point;
};

void ExpectContact(int hit, const _tColision& col, const tExpected& e)
{
    EXPECT_EQ(hit, e.hit);
    if (e.hit)
    {
        EXPECT_TRUE(VectNear(col.normal, e.normal, 1e-4f));
        EXPECT_TRUE(VectNear(col.point, e.point, 1e-4f));
    }
    EXPECT_NEAR(col.depth, e.depth, 1e-4f);
}

} // namespace

TEST(SphereVsSphere, DepthAlongTheLineOfCentres)
{
    _tColision col;
    _tSphere a{{0, 0, 0}, 1}, b{{1.9999f, 0, 0}, 1};
    EXPECT_EQ(SphereVsSphere(a, b, col), 0);   // 0.0001 deep is not enough

    b.centre = tVect3(0, 0, -1.5f);
    ASSERT_EQ(SphereVsSphere(a, b, col), 1);
    EXPECT_NEAR(col.depth, 0.5f, 1e-6f);
    EXPECT_TRUE(VectNear(col.normal, zNegAxis, 0));
    EXPECT_TRUE(VectNear(col.point, tVect3(0, 0, -0.5f), 1e-6f));

    b.centre = tVect3(3, 0, 0);
    EXPECT_EQ(SphereVsSphere(a, b, col), 0);
}

// A small sphere inside a big one counts only as far as it pokes out.
TEST(SphereVsSphere, SphereInsideReachesOutThroughTheSurface)
{
    _tColision col;
    _tSphere big{{0, 0, 0}, 5}, small{{3, 0, 0}, 1};
    EXPECT_EQ(SphereVsSphere(big, small, col), 0);
    EXPECT_NEAR(col.depth, -1.0f, 1e-6f);
    small.centre.x = 4.5f;
    ASSERT_EQ(SphereVsSphere(big, small, col), 1);
    EXPECT_NEAR(col.depth, 0.5f, 1e-6f);
    EXPECT_TRUE(VectNear(col.normal, xAxis, 0));

    // Coincident centres still give a unit normal.
    _tSphere a{{1, 2, 3}, 1}, b{{1, 2, 3}, 2};
    ASSERT_EQ(SphereVsSphere(a, b, col), 1);
    EXPECT_TRUE(VectNear(col.normal, yAxis, 0));
    EXPECT_NEAR(col.depth, 1.0f, 1e-6f);
}

TEST(SphereVsBox, RegionsOfAnAxisAlignedBox)
{
    const float d = 1.0f - std::sqrt(0.18f);   // edge case depth
    const float e = 1.0f - std::sqrt(0.12f);   // corner case depth
    const float k = 1.0f - std::sqrt(0.82f);   // off-diagonal edge depth
    const tExpected cases[] = {
        // face
        {{1.5f, 0, 0}, 1, {-1, 0, 0}, 0.5f, {0.5f, 0, 0}},
        {{0.3f, -1.8f, 0.2f}, 1, {0, 1, 0}, 0.2f, {0.3f, -0.8f, 0.2f}},
        // inside: the nearest face, x first on ties
        {{0, 0, 0}, 1, {-1, 0, 0}, 2, {-1, 0, 0}},
        {{0.1f, 0.2f, -0.7f}, 1, {0, 0, 1}, 1.3f, {0.1f, 0.2f, 0.3f}},
        // edge and corner
        {{1.3f, 1.3f, 0}, 1, {-0.70710677f, -0.70710677f, 0}, d, {0.5929f, 0.5929f, 0}},
        {{1.2f, 1.2f, 1.2f}, 1, Unit(tVect3(-1, -1, -1)), e, {0.6226f, 0.6226f, 0.6226f}},
        // off the diagonal the normal runs from the edge to the centre
        {{1.9f, 1.1f, 0.5f}, 1, Unit(tVect3(-0.9f, -0.1f, 0)), k, tVect3(1.9f, 1.1f, 0.5f) - Unit(tVect3(0.9f, 0.1f, 0))},
        // apart
        {{3, 0, 0}, 0, {}, -1, {}},
        {{1.8f, 1.8f, 0}, 0, {}, -1, {}},
    };
    _tBox box;
    MakeBox(1, 1, 1, box);
    for (const tExpected& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.centre.x << ", " << c.centre.y << ", " << c.centre.z);
        _tColision col;
        const _tSphere s{c.centre, 1};
        ExpectContact(SphereVsBox(s, box, col, 0), col, c);
    }
}

// Turned and moved boxes give the same contact turned and moved with them;
// outside the box the sphere moved back by the depth just touches it.
TEST(SphereVsBox, RotatedBoxesGiveTheTurnedContact)
{
    cMathRandom rnd(5);
    _tBox aligned;
    int contacts = 0;
    for (int round = 0; round < 2000; round++)
    {
        MakeBox(rnd.Uniform(0.2f, 2), rnd.Uniform(0.2f, 2), rnd.Uniform(0.2f, 2), aligned);
        const _tSphere local{rnd.Vect(-3, 3), rnd.Uniform(0.1f, 1.5f)};
        _tBox turned = aligned;
        turned.centre = rnd.Vect(-10, 10);
        turned.axes = rnd.Rotation3();
        _tSphere world = local;
        BoxToWorld(local.centre, turned.centre, &turned.axes, world.centre);

        _tColision expected, col;
        const int hit = SphereVsBox(local, aligned, expected, 0);
        ASSERT_EQ(SphereVsBox(world, turned, col, 1), hit) << "round " << round;
        EXPECT_TRUE(turned.corners[0] == turned.centre + turned.half.x * turned.axes.Row(0) +
                                             turned.half.y * turned.axes.Row(1) + turned.half.z * turned.axes.Row(2));
        EXPECT_NEAR(col.depth, expected.depth, 1e-4f) << "round " << round;
        if (!hit)
            continue;
        contacts++;
        tVect3 normal, point;
        VectToWorld(expected.normal, &turned.axes, normal);
        BoxToWorld(expected.point, turned.centre, &turned.axes, point);
        EXPECT_TRUE(VectNear(col.normal, normal, 1e-4f)) << "round " << round;
        EXPECT_TRUE(VectNear(col.point, point, 1e-4f)) << "round " << round;
        // The point is the sphere's deepest point, inside a box larger than the depth.
        EXPECT_NEAR(VectLen(col.point - world.centre), world.radius, 1e-4f) << "round " << round;
        if (DistToBox(world.centre, turned) > 0)
        {
            if (col.depth < std::fmin(std::fmin(turned.half.x, turned.half.y), turned.half.z))
            {
                EXPECT_LT(DistToBox(col.point, turned), 1e-4f) << "round " << round;
            }
            EXPECT_NEAR(DistToBox(world.centre - col.depth * col.normal, turned), world.radius, 1e-3f)
                << "round " << round;
        }
    }
    EXPECT_GT(contacts, 200);
}

TEST(SphereVsCylinder, RegionsOfAnUprightCylinder)
{
    const float d = 1.0f - std::sqrt(0.18f);
    const tExpected cases[] = {
        // above, below, beside
        {{0, 1.5f, 0}, 1, {0, -1, 0}, 0.5f, {0, 0.5f, 0}},
        {{0.4f, -1.7f, -0.2f}, 1, {0, 1, 0}, 0.3f, {0.4f, -0.7f, -0.2f}},
        {{1.5f, 0, 0}, 1, {-1, 0, 0}, 0.5f, {0.5f, 0, 0}},
        {{0, 0.4f, -1.8f}, 1, {0, 0, 1}, 0.2f, {0, 0.4f, -0.8f}},
        // inside: top first, then bottom or side when strictly smaller
        {{0.2f, 0.3f, 0}, 1, {0, -1, 0}, 1.7f, {0.2f, -0.7f, 0}},
        {{0.2f, -0.3f, 0}, 1, {0, 1, 0}, 1.7f, {0.2f, 0.7f, 0}},
        {{0, 0, 0}, 1, {0, -1, 0}, 2, {0, -1, 0}},
        // rims: from the centre toward the nearest rim point
        {{1.3f, 1.3f, 0}, 1, {-0.70710677f, -0.70710677f, 0}, d, {0.5929f, 0.5929f, 0}},
        {{0, -1.3f, -1.3f}, 1, {0, 0.70710677f, 0.70710677f}, d, {0, -0.5929f, -0.5929f}},
        // apart
        {{3, 0, 0}, 0, {}, -1, {}},
        {{1.8f, 1.8f, 0}, 0, {}, -1, {}},
    };
    _tCylinder cyl;
    MakeCylinder(1, 1, cyl);
    for (const tExpected& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.centre.x << ", " << c.centre.y << ", " << c.centre.z);
        _tColision col;
        const _tSphere s{c.centre, 1};
        ExpectContact(SphereVsCylinder(s, cyl, col), col, c);
    }

    // A small sphere deep in a tall cylinder leaves through the side.
    MakeCylinder(1, 3, cyl);
    _tColision col;
    ASSERT_EQ(SphereVsCylinder(_tSphere{{0.5f, 0, 0}, 0.2f}, cyl, col), 1);
    EXPECT_TRUE(VectNear(col.normal, tVect3(-1, 0, 0), 1e-6f));
    EXPECT_NEAR(col.depth, 0.7f, 1e-6f);
    EXPECT_TRUE(VectNear(col.point, tVect3(0.3f, 0, 0), 1e-6f));
}

// Outside the cylinder, moving the sphere back by the depth along the
// normal leaves it just touching; the point is the sphere's deepest one.
TEST(SphereVsCylinder, RandomSpheresTouchAfterMovingBack)
{
    cMathRandom rnd(8);
    int contacts = 0;
    for (int round = 0; round < 2000; round++)
    {
        _tCylinder cyl;
        MakeCylinder(rnd.Uniform(0.2f, 2), rnd.Uniform(0.2f, 2), cyl);
        cyl.centre = rnd.Vect(-5, 5);
        const _tSphere s{cyl.centre + rnd.Vect(-3, 3), rnd.Uniform(0.1f, 1.5f)};
        _tColision col;
        const int hit = SphereVsCylinder(s, cyl, col);
        const float dist = DistToCylinder(s.centre, cyl);
        const float reach = s.radius - dist;
        if (dist > 0 && std::fabs(reach - CONTACT_MIN_DEPTH) > 1e-5f)
        {
            ASSERT_EQ(hit, reach > CONTACT_MIN_DEPTH) << "round " << round;
        }
        if (!hit)
            continue;
        contacts++;
        EXPECT_NEAR(VectLen(col.normal), 1.0f, 1e-5f);
        EXPECT_NEAR(VectLen(col.point - s.centre), s.radius, 1e-4f);
        if (dist > 0 && col.depth < std::fmin(cyl.radius, cyl.halfHeight))
        {
            EXPECT_LT(DistToCylinder(col.point, cyl), 1e-4f) << "round " << round;
        }
        if (dist > 0)
        {
            EXPECT_NEAR(DistToCylinder(s.centre - col.depth * col.normal, cyl), s.radius, 1e-3f) << "round " << round;
        }
    }
    EXPECT_GT(contacts, 200);
}
