// The colliders of the rigid-body geometries: the edge cases of the box,
// sphere and capsule tests, the box pair test against sampling of random
// pairs, and the exact segment-box closest points against dense sampling.
#include <algorithm>
#include <random>

#include "coll_test_support.h"

namespace coll_colliders_test {

using namespace coll_test;

const tVect3 kUp(0, 1, 0);

struct cGround : cCollPlane
{
    cGround() { SetParam(0, 1, 0, 0); }
};

TEST(CollBoxPlane, CubeOnTheGroundSunkAndOnACorner)
{
    cGround ground;
    cCollBox box;
    box.SetDims(tVect3(1, 1, 1));
    tPlacement at;
    Place(box, at);
    struct tCase
    {
        const char* name;
        float y;
        bool corner;
        unsigned maxc;
        unsigned count;
        float depth;
    } cases[] = {
        {"resting", 0.5f, false, 3, 3, 0.0f},
        {"sunk by 0.1", 0.4f, false, 3, 3, 0.1f},
        {"sunk, maximum 2", 0.4f, false, 2, 2, 0.1f},
        {"sunk, maximum 1", 0.4f, false, 1, 1, 0.1f},
        {"above", 0.51f, false, 3, 0, 0.0f},
        {"on a corner", 0.8f, true, 3, 1, 0.0f},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        at.Set(tVect3(2, c.y, -1));
        if (c.corner)
        {
            // The diagonal (1, 1, 1) turned onto -y: a corner points down.
            at.Turn(tVect3(1, 0, -1), std::acos(1.0f / std::sqrt(3.0f)));
            at.pos[1] = std::sqrt(3.0f) * 0.5f - 0.01f;
        }
        const tContacts r = Collide(cCollBox::TestBoxPlane, box, ground, c.maxc);
        ASSERT_EQ(r.result, c.count ? 1 : 0);
        if (!c.count)
            continue;
        ASSERT_EQ(r.count, c.count);
        for (unsigned i = 0; i < r.count; i++)
        {
            EXPECT_TRUE(Near(r.Normal(i), kUp));
            EXPECT_NEAR(r.rec[i].depth, c.corner ? 0.01f : c.depth, 1e-5f);
            EXPECT_NEAR(r.Pos(i).y, c.corner ? -0.01f : c.y - 0.5f, 1e-5f);
        }
        if (!c.corner && r.count == 3)
        {
            // Three distinct corners of the bottom face: the deepest, then along x, then along z.
            EXPECT_TRUE(Near(r.Pos(0), tVect3(2.5f, c.y - 0.5f, -0.5f)));
            EXPECT_TRUE(Near(r.Pos(1), tVect3(1.5f, c.y - 0.5f, -0.5f)));
            EXPECT_TRUE(Near(r.Pos(2), tVect3(2.5f, c.y - 0.5f, -1.5f)));
        }
    }
}

TEST(CollBoxBox, FacesEdgesAndTouching)
{
    cCollBox a, b;
    a.SetDims(tVect3(1, 1, 1));
    b.SetDims(tVect3(1, 1, 1));
    tPlacement pa, pb;
    Place(a, pa);
    Place(b, pb);

    // 0.9 apart: box 1's y face, four corners clipped, culled to three.
    pb.Set(tVect3(0, 0.9f, 0));
    tContacts r = Collide(cCollBox::TestBoxBox, a, b);
    ASSERT_EQ(r.result, 3);
    ASSERT_EQ(r.count, 3u);
    for (int i = 0; i < 3; i++)
    {
        EXPECT_TRUE(Near(r.Normal(i), tVect3(0, -1, 0))) << "from box 2 towards box 1";
        EXPECT_NEAR(r.rec[i].depth, 0.1f, 1e-5f);
        EXPECT_NEAR(std::fabs(r.Pos(i).x), 0.5f, 1e-5f);
        EXPECT_NEAR(std::fabs(r.Pos(i).z), 0.5f, 1e-5f);
    }
    r = Collide(cCollBox::TestBoxBox, a, b, 8);
    EXPECT_EQ(r.count, 4u) << "room for all four";

    // Touching at 0 on the best axis: contacts of depth 0.
    pb.Set(tVect3(1.0f, 0.2f, 0.1f));
    r = Collide(cCollBox::TestBoxBox, a, b);
    ASSERT_GE(r.result, 1);
    for (unsigned i = 0; i < r.count; i++)
    {
        EXPECT_FLOAT_EQ(r.rec[i].depth, 0.0f);
        EXPECT_TRUE(Near(r.Normal(i), tVect3(-1, 0, 0)));
    }

    // Two edges crossing: one point between them, normal along their cross product.
    pa.Set(nullVect, tVect3(0, 0, 1), 0.78539816f);
    pb.Set(tVect3(0, 1.4f, 0), tVect3(1, 0, 0), 0.78539816f);
    r = Collide(cCollBox::TestBoxBox, a, b);
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.count, 1u);
    EXPECT_TRUE(Near(r.Normal(0), tVect3(0, -1, 0), 1e-4f));
    EXPECT_NEAR(r.rec[0].depth, std::sqrt(2.0f) - 1.4f, 1e-4f);
    EXPECT_TRUE(Near(r.Pos(0), tVect3(0, 0.7f, 0), 1e-3f));

    // The same edges apart, the pair turned so that the bounds overlap:
    // only the edge axis separates them.
    tVect3 tilt(1, 0, 1);
    pa.Set(nullVect, tVect3(0, 0, 1), 0.78539816f);
    pb.Set(tVect3(0, 1.45f, 0), tVect3(1, 0, 0), 0.78539816f);
    pa.Turn(tilt, 0.6f);
    pb.Turn(tilt, 0.6f);
    tPlacement turned(nullVect, tilt, 0.6f);
    const tVect3 c(turned.rot[1] * 1.45f, turned.rot[5] * 1.45f, turned.rot[9] * 1.45f);
    pb.pos[0] = c.x, pb.pos[1] = c.y, pb.pos[2] = c.z;
    a.RemoveFlag(COLL_GEOM_BOUND_VALID);
    b.RemoveFlag(COLL_GEOM_BOUND_VALID);
    const tAABB ba = a.GetBound(), bb = b.GetBound();
    for (int k = 0; k < 3; k++)
        ASSERT_TRUE(ba.max[k] > bb.min[k] && ba.min[k] < bb.max[k]) << "bounds overlap on axis " << k;
    EXPECT_EQ(Collide(cCollBox::TestBoxBox, a, b).result, 0);
}

// Points of box b inside box a, by a grid over b.
bool SampledOverlap(const cCollBox& a, const cCollBox& b)
{
    const int n = 10;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++)
            for (int k = 0; k <= n; k++)
            {
                const tVect3 l((float(i) / n - 0.5f) * b.GetDims().x, (float(j) / n - 0.5f) * b.GetDims().y,
                               (float(k) / n - 0.5f) * b.GetDims().z);
                const tVect3 w = b.Position() + b.Axis(0) * l.x + b.Axis(1) * l.y + b.Axis(2) * l.z;
                bool inside = true;
                for (int m = 0; m < 3 && inside; m++)
                    inside = std::fabs(Dot(w - a.Position(), a.Axis(m))) < a.GetDims()[m] * 0.5f - 1e-4f;
                if (inside)
                    return true;
            }
    return false;
}

// Distance from p to the box (0 inside).
float BoxDistance(const cCollBox& box, const tVect3& p)
{
    float d2 = 0;
    for (int m = 0; m < 3; m++)
    {
        const float t = std::fabs(Dot(p - box.Position(), box.Axis(m))) - box.GetDims()[m] * 0.5f;
        if (t > 0)
            d2 += t * t;
    }
    return std::sqrt(d2);
}

TEST(CollBoxBox, RandomPairsAgreeWithSampling)
{
    std::mt19937 rng(143);
    std::uniform_real_distribution<float> u(-1, 1), side(0.3f, 2.0f), ang(0, 6.2831853f);
    cCollBox a, b;
    tPlacement pa, pb;
    Place(a, pa);
    Place(b, pb);
    int overlapping = 0, contacts = 0;
    for (int n = 0; n < 1500; n++)
    {
        a.SetDims(tVect3(side(rng), side(rng), side(rng)));
        b.SetDims(tVect3(side(rng), side(rng), side(rng)));
        pa.Set(tVect3(u(rng), u(rng), u(rng)), tVect3(u(rng), u(rng), u(rng) + 2.0f), ang(rng));
        pb.Set(tVect3(u(rng), u(rng), u(rng)) * 1.5f, tVect3(u(rng) + 2.0f, u(rng), u(rng)), ang(rng));
        const tContacts r = Collide(cCollBox::TestBoxBox, a, b);
        const bool overlap = SampledOverlap(a, b);
        overlapping += overlap;
        if (overlap)
        {
            ASSERT_GE(r.result, 1) << n;
        }
        if (!r.result)
            continue;
        ++contacts;
        ASSERT_GE(r.count, 1u);
        ASSERT_LE(r.count, 3u);
        for (unsigned i = 0; i < r.count; i++)
        {
            EXPECT_GE(r.rec[i].depth, 0.0f);
            EXPECT_NEAR(VectLen(r.Normal(i)), 1.0f, 1e-4f);
            // Every point lies within its depth of both boxes.
            EXPECT_LE(BoxDistance(a, r.Pos(i)), r.rec[i].depth + 2e-3f) << n;
            EXPECT_LE(BoxDistance(b, r.Pos(i)), r.rec[i].depth + 2e-3f) << n;
            // The normal points from box 2 towards box 1.
            EXPECT_GE(Dot(r.Normal(i), a.Position() - b.Position()), -1e-3f) << n;
        }
    }
    EXPECT_GT(overlapping, 300);
    EXPECT_GE(contacts, overlapping);
}

TEST(CollRound, SphereAndCapsuleCases)
{
    cGround ground;
    cCollSphere s1, s2;
    cCollBox box;
    cCollCylinder c1, c2;
    tPlacement p1, p2, pb, pc1, pc2;
    Place(s1, p1);
    Place(s2, p2);
    Place(box, pb);
    Place(c1, pc1);
    Place(c2, pc2);
    s1.SetRadius(1);
    s2.SetRadius(0.5f);

    // Sphere on the ground: 0.5 deep, then just touching.
    p1.Set(tVect3(3, 0.5f, 1));
    tContacts r = Collide(cCollSphere::TestSpherePlane, s1, ground);
    ASSERT_EQ(r.result, 1);
    EXPECT_TRUE(Near(r.Pos(0), tVect3(3, -0.5f, 1)));
    EXPECT_TRUE(Near(r.Normal(0), kUp));
    EXPECT_FLOAT_EQ(r.rec[0].depth, 0.5f);
    p1.Set(tVect3(3, 1, 1));
    r = Collide(cCollSphere::TestSpherePlane, s1, ground);
    ASSERT_EQ(r.result, 1);
    EXPECT_FLOAT_EQ(r.rec[0].depth, 0.0f);

    // Concentric spheres.
    p1.Set(tVect3(1, 2, 3));
    p2.Set(tVect3(1, 2, 3));
    r = Collide(cCollSphere::TestSphereSphere, s1, s2);
    ASSERT_EQ(r.result, 1);
    EXPECT_TRUE(Near(r.Normal(0), tVect3(1, 0, 0)));
    EXPECT_FLOAT_EQ(r.rec[0].depth, 1.5f);
    EXPECT_TRUE(Near(r.Pos(0), tVect3(1, 2, 3)));
    // Apart along x: normal from sphere 2 towards sphere 1, pos between the surfaces.
    p2.Set(tVect3(2.2f, 2, 3));
    r = Collide(cCollSphere::TestSphereSphere, s1, s2);
    ASSERT_EQ(r.result, 1);
    EXPECT_TRUE(Near(r.Normal(0), tVect3(-1, 0, 0)));
    EXPECT_NEAR(r.rec[0].depth, 0.3f, 1e-5f);
    EXPECT_TRUE(Near(r.Pos(0), tVect3(1.85f, 2, 3), 1e-5f));

    // A sphere whose centre is inside a box: the nearest face plus the radius, normal into the box.
    box.SetDims(tVect3(2, 2, 2));
    pb.Set(tVect3(0, 0, 0));
    p1.Set(tVect3(0.2f, 0.7f, 0.1f));
    r = Collide(cCollSphere::TestSphereBox, s1, box);
    ASSERT_EQ(r.result, 1);
    EXPECT_NEAR(r.rec[0].depth, 0.3f + 1.0f, 1e-5f);
    EXPECT_TRUE(Near(r.Normal(0), tVect3(0, -1, 0)));
    // Outside beside the +x face: normal from the sphere towards the box.
    p1.Set(tVect3(1.6f, 0.2f, 0));
    r = Collide(cCollSphere::TestSphereBox, s1, box);
    ASSERT_EQ(r.result, 1);
    EXPECT_TRUE(Near(r.Normal(0), tVect3(-1, 0, 0)));
    EXPECT_NEAR(r.rec[0].depth, 0.4f, 1e-5f);
    EXPECT_TRUE(Near(r.Pos(0), tVect3(1, 0.2f, 0)));

    // A capsule lying on the ground: both ends, 2 contacts.
    c1.SetRadius(0.5f);
    c1.SetLength(2);
    c1.SetAxis(0);
    pc1.Set(tVect3(0, 0.4f, 0));
    r = Collide(cCollCylinder::TestCylPlane, c1, ground);
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.count, 2u);
    for (int i = 0; i < 2; i++)
    {
        EXPECT_NEAR(r.rec[i].depth, 0.1f, 1e-5f);
        EXPECT_NEAR(std::fabs(r.Pos(i).x), 1.0f, 1e-5f);
    }
    EXPECT_EQ(Collide(cCollCylinder::TestCylPlane, c1, ground, 1).count, 1u);
    // Standing with the lower end centre more than r below the ground: nothing.
    c1.SetAxis(1);
    pc1.Set(tVect3(0, 1.0f - 0.51f, 0));
    EXPECT_EQ(Collide(cCollCylinder::TestCylPlane, c1, ground).result, 0);
    // Length 0 acts as a sphere.
    c1.SetLength(0);
    pc1.Set(tVect3(0, 0.3f, 0));
    r = Collide(cCollCylinder::TestCylPlane, c1, ground);
    ASSERT_EQ(r.result, 1);
    EXPECT_NEAR(r.rec[0].depth, 0.2f, 1e-5f);

    // Parallel capsules side by side: the two ends of the overlap.
    c1.SetLength(2), c2.SetLength(2);
    c1.SetAxis(0), c2.SetAxis(0);
    c2.SetRadius(0.5f);
    pc1.Set(tVect3(0, 0, 0));
    pc2.Set(tVect3(0.5f, 0.9f, 0));
    r = Collide(cCollCylinder::TestCylCyl, c1, c2);
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.count, 2u);
    EXPECT_NEAR(r.Pos(0).x, -0.5f, 1e-5f);
    EXPECT_NEAR(r.Pos(1).x, 1.0f, 1e-5f);
    EXPECT_TRUE(Near(r.Normal(0), tVect3(0, -1, 0))) << "from capsule 2 towards capsule 1";
    // Parallel end to end, their end spheres overlapping: one contact
    // between the facing ends (no overlap along the axis is not a miss).
    c2.SetAxis(0);
    pc2.Set(tVect3(2.5f, 0.3f, 0));
    r = Collide(cCollCylinder::TestCylCyl, c1, c2);
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.count, 1u);
    EXPECT_NEAR(r.rec[0].depth, 1.0f - std::sqrt(0.5f * 0.5f + 0.3f * 0.3f), 1e-5f);
    EXPECT_LT(r.Normal(0).x, 0.0f) << "from capsule 2 towards capsule 1";
    pc2.Set(tVect3(-2.5f, 0.3f, 0));
    EXPECT_EQ(Collide(cCollCylinder::TestCylCyl, c1, c2).result, 1);
    pc2.Set(tVect3(3.1f, 0.3f, 0));
    EXPECT_EQ(Collide(cCollCylinder::TestCylCyl, c1, c2).result, 0);
    // Crossed: one contact at the closest points of the axes.
    c2.SetAxis(2);
    pc2.Set(tVect3(0.3f, 0.8f, 0.2f));
    r = Collide(cCollCylinder::TestCylCyl, c1, c2);
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.count, 1u);
    EXPECT_NEAR(r.rec[0].depth, 0.2f, 1e-5f);
    EXPECT_TRUE(Near(r.Pos(0), tVect3(0.3f, 0.4f, 0), 1e-5f));
    // Capsule against sphere and box: normals from the capsule towards the other.
    p2.Set(tVect3(0.5f, -0.8f, 0));
    r = Collide(cCollCylinder::TestCylSph, c1, s2);
    ASSERT_EQ(r.result, 1);
    EXPECT_TRUE(Near(r.Normal(0), tVect3(0, -1, 0)));
    EXPECT_NEAR(r.rec[0].depth, 0.2f, 1e-5f);
    box.SetDims(tVect3(1, 1, 1));
    pb.Set(tVect3(0.2f, -0.9f, 0));
    r = Collide(cCollCylinder::TestCylBox, c1, box);
    ASSERT_EQ(r.result, 1);
    EXPECT_TRUE(Near(r.Normal(0), tVect3(0, -1, 0)));
    EXPECT_NEAR(r.rec[0].depth, 0.1f, 1e-5f);
    // The segment inside the box: depth r, normal (-1, 0, 0).
    pb.Set(tVect3(0.2f, 0.1f, 0));
    r = Collide(cCollCylinder::TestCylBox, c1, box);
    ASSERT_EQ(r.result, 1);
    EXPECT_TRUE(Near(r.Normal(0), tVect3(-1, 0, 0)));
    EXPECT_FLOAT_EQ(r.rec[0].depth, 0.5f);
}

TEST(CollRound, SegmentBoxClosestPointsAgreeWithDenseSampling)
{
    std::mt19937 rng(144);
    std::uniform_real_distribution<float> u(-2, 2), side(0.2f, 2.0f), ang(0, 6.2831853f);
    for (int n = 0; n < 400; n++)
    {
        tPlacement p(tVect3(u(rng), u(rng), u(rng)) * 0.3f, tVect3(u(rng), u(rng) + 3, u(rng)), ang(rng));
        const tVect3 axes[3] = {tVect3(p.rot[0], p.rot[4], p.rot[8]), tVect3(p.rot[1], p.rot[5], p.rot[9]),
                                tVect3(p.rot[2], p.rot[6], p.rot[10])};
        const tVect3 centre(p.pos[0], p.pos[1], p.pos[2]);
        const tVect3 sides(side(rng), side(rng), side(rng));
        const tVect3 e1(u(rng), u(rng), u(rng)), e2(u(rng), u(rng), u(rng));
        tVect3 ls, bs;
        ClosestSegmentBoxPoints(e1, e2, centre, axes, sides, ls, bs);
        // The box point is the box's nearest to ls; the distance is the least over the segment.
        float best = 1e9f;
        for (int k = 0; k <= 4000; k++)
        {
            const tVect3 s = e1 + (e2 - e1) * (float(k) / 4000);
            float d2 = 0;
            for (int m = 0; m < 3; m++)
            {
                const float t = std::fabs(Dot(s - centre, axes[m])) - sides[m] * 0.5f;
                if (t > 0)
                    d2 += t * t;
            }
            best = std::min(best, std::sqrt(d2));
        }
        const float got = VectLen(ls - bs);
        EXPECT_NEAR(got, best, 2e-3f + 1e-3f * VectLen(e2 - e1)) << n;
        EXPECT_LE(got, best + 1e-4f) << n;
        for (int m = 0; m < 3; m++)
            EXPECT_LE(std::fabs(Dot(bs - centre, axes[m])), sides[m] * 0.5f + 1e-4f) << n;
    }
}
} // namespace coll_colliders_test

namespace coll_colliders_test {

TEST(CollRound, CapsulePairsAgreeWithSampledAxisDistances)
{
    std::mt19937 rng(144);
    std::uniform_real_distribution<float> u(-1, 1), len(0.1f, 3.0f), rad(0.05f, 0.6f);
    cCollCylinder a, b;
    tPlacement pa, pb;
    Place(a, pa);
    Place(b, pb);
    int hits = 0;
    for (int n = 0; n < 3000; n++)
    {
        a.SetLength(len(rng)), b.SetLength(len(rng));
        a.SetRadius(rad(rng)), b.SetRadius(rad(rng));
        a.SetAxis(int(rng() % 3)), b.SetAxis(int(rng() % 3));
        pa.Set(tVect3(u(rng), u(rng), u(rng)), tVect3(u(rng), u(rng), u(rng) + 0.01f), 3 * u(rng));
        pb.Set(tVect3(u(rng), u(rng), u(rng)), tVect3(u(rng), u(rng), u(rng) + 0.01f), 3 * u(rng));
        if (n % 5 == 0)
        {
            // Parallel, often end to end.
            memcpy(pb.rot, pa.rot, sizeof pa.rot);
            b.SetAxis(0);
            a.SetAxis(0);
        }
        tVect3 a1, a2;
        a.GetAxis(a1);
        b.GetAxis(a2);
        float best = 1e9f;
        for (int i = 0; i <= 120; i++)
            for (int j = 0; j <= 120; j++)
            {
                const tVect3 p = a.Position() + a1 * (a.GetLength() * (float(i) / 120 - 0.5f));
                const tVect3 q = b.Position() + a2 * (b.GetLength() * (float(j) / 120 - 0.5f));
                best = std::min(best, VectLen(p - q));
            }
        const float reach = a.GetRadius() + b.GetRadius();
        const tContacts r = Collide(cCollCylinder::TestCylCyl, a, b);
        if (best < reach - 0.03f)
        {
            ASSERT_EQ(r.result, 1) << n;
        }
        if (best > reach + 0.001f)
        {
            ASSERT_EQ(r.result, 0) << n;
        }
        if (!r.result)
            continue;
        ++hits;
        for (unsigned i = 0; i < r.count; i++)
            EXPECT_LE(r.rec[i].depth, reach - best + 0.03f) << n;
    }
    EXPECT_GT(hits, 500);
}
} // namespace coll_colliders_test
