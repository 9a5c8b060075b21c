// Box contacts of physics objects against a generated level: the axis and
// oriented box tests with their flags, the merging of contacts on one plane.
#include <gtest/gtest.h>

#include "phys_level_test_support.h"
#include "physics/phys_world_tests.h"
#include "world/ray_hit_info.h"

namespace {

using namespace phys_level_test;

class cPhysBoxContacts : public cPhysLevelTest
{
protected:
    int AA(const tVect3& c, const tVect3& h, unsigned flags)
    {
        _tBox box = LevelBox(c, h);
        n = -1;
        return AABoxOnBsp(&m_bsp, &box, n, contacts, flags);
    }
    int BA(const tVect3& c, const tVect3& h, unsigned flags, const tVect3& dir = tVect3(0, 0, 0))
    {
        _tBox box = LevelBox(c, h);
        n = raw = -1;
        return BABoxOnBsp(&m_bsp, &box, dir, n, contacts, raw, points, flags);
    }
    int n = 0, raw = 0;
    _tColision contacts[PHYS_BOX_MAX_CONTACTS] = {};
    tVect3 points[PHYS_BOX_MAX_CONTACTS];
};

TEST_F(cPhysBoxContacts, AxisRaysAgainstFloorAndCeiling)
{
    const float x = kOpenSpot.x, z = kOpenSpot.z;
    const struct
    {
        float y, h;
        unsigned flags;
        int result, count;
        float depth;
        int merged;
    } cases[] = {
        {kFloorY + 0.4f, 0.5f, 0, 1, 1, 0.1f, 1},       // within h1: depth h1 - distance
        {kFloorY + 0.5f, 0.5f, 0, 1, 1, 0.0f, 1},       // just touching: depth 0, the floor's normal
        {kFloorY + 0.52f, 0.5f, 0, 0, 0, 0, 0},         // beyond h1, inside the ray: hit, no contact
        {kFloorY + 0.6f, 0.5f, 0, 0, 0, 0, 0},          // beyond 1.1 h1: no hit
        {kFloorY + 0.2f, 0.5f, 0x8, 1, 1, 0.3f, 5},     // the upper box's four corners join the floor contact
        {kFloorY + 0.2f, 0.5f, 0, 1, 1, 0.3f, 1},
    };
    for (const auto& c : cases)
    {
        g_pLastCollInfo = nullptr;
        EXPECT_EQ(AA(tVect3(x, c.y, z), tVect3(c.h, c.h, c.h), c.flags), c.result) << c.y;
        ASSERT_EQ(n, c.count) << c.y;
        if (!c.count)
            continue;
        EXPECT_NEAR(contacts[0].normal.y, 1.0f, 1e-6f);
        EXPECT_NEAR(contacts[0].depth, c.depth, 1e-4f);
        EXPECT_EQ(contacts[0].nPoints, c.merged);
        ASSERT_NE(g_pLastCollInfo, nullptr);
        EXPECT_EQ(GetLastCollInfo(), g_pLastCollInfo);
        EXPECT_NEAR(g_pLastCollInfo->point.y, kFloorY, 1e-4f);
    }
    // The floor contact lies on the floor under the centre.
    ASSERT_EQ(AA(tVect3(x, kFloorY + 0.4f, z), tVect3(0.5f, 0.5f, 0.5f), 0), 1);
    EXPECT_NEAR(contacts[0].point.x, x, 1e-4f);
    EXPECT_NEAR(contacts[0].point.y, kFloorY, 1e-4f);

    // Pressed 0.5 into the ceiling (y 192): depth cut to 0.1, point the hit.
    ASSERT_EQ(AA(tVect3(x, 191.5f, z), tVect3(1, 1, 1), 0), 1);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(contacts[0].normal.y, -1.0f, 1e-6f);
    EXPECT_NEAR(contacts[0].depth, 0.1f, 1e-6f);
    EXPECT_NEAR(contacts[0].point.y, 192.0f, 1e-4f);
    // A floor and a wall corner: two contacts that stay apart.
    ASSERT_EQ(AA(tVect3(255.6f, kFloorY + 0.4f, z), tVect3(0.5f, 0.5f, 0.5f), 0), 1);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(contacts[0].normal.x, -1.0f, 1e-6f);
    EXPECT_NEAR(contacts[0].depth, 0.1f, 1e-4f);
    EXPECT_NEAR(contacts[1].normal.y, 1.0f, 1e-6f);
}

TEST_F(cPhysBoxContacts, OutsideEveryLeafAnswersTwo)
{
    const int before = cBspTree::users[cBspTree::user].queries[BSP_QUERY_HIT_CACHE];
    EXPECT_EQ(AA(tVect3(kOpenSpot.x, 30.0f, kOpenSpot.z), tVect3(0.5f, 0.5f, 0.5f), 0), 2);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(BA(tVect3(kOpenSpot.x, 30.0f, kOpenSpot.z), tVect3(0.5f, 0.5f, 0.5f), 0x10), 2);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(raw, 0);
    EXPECT_EQ(cBspTree::users[cBspTree::user].queries[BSP_QUERY_HIT_CACHE], before) << "no ray cast";
}

TEST_F(cPhysBoxContacts, CornerAndFaceRays)
{
    const tVect3 h(0.5f, 0.5f, 0.5f);
    const tVect3 resting(kOpenSpot.x, kFloorY + 0.45f, kOpenSpot.z);   // lower corners 0.05 under
    // Eight corner rays: the four lower corners, each its own contact.
    ASSERT_EQ(BA(resting, h, 0), 1);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(raw, -1) << "the raw count is written only when merging";
    for (int k = 0; k < n; ++k)
    {
        EXPECT_NEAR(contacts[k].depth, 0.05f, 1e-4f);
        EXPECT_NEAR(contacts[k].point.y, kFloorY - 0.05f, 1e-4f);
        EXPECT_NEAR(contacts[k].normal.y, 1.0f, 1e-6f);
    }
    // Merged: one contact at the mean of the corners, count byte 4; the raw
    // points are the corners.
    ASSERT_EQ(BA(resting, h, 0x10), 1);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(raw, 4);
    EXPECT_EQ(contacts[0].nPoints, 4);
    EXPECT_NEAR(contacts[0].point.x, resting.x, 1e-4f);
    EXPECT_NEAR(contacts[0].point.z, resting.z, 1e-4f);
    EXPECT_NEAR(points[0].y, kFloorY - 0.05f, 1e-4f);
    EXPECT_NEAR(std::fabs(points[0].x - resting.x), 0.5f, 1e-4f);
    // Fourteen rays: the -A1 face ray adds the fifth.
    ASSERT_EQ(BA(resting, h, 0x40), 1);
    EXPECT_EQ(n, 5);
    // Depths above the cap: 0.1 at the hit point with 0x40, 1.0 without.
    const tVect3 deep(kOpenSpot.x, kFloorY + 0.3f, kOpenSpot.z);
    ASSERT_EQ(BA(deep, h, 0x40), 1);
    ASSERT_EQ(n, 5);
    EXPECT_NEAR(contacts[0].depth, 0.1f, 1e-6f);
    EXPECT_NEAR(contacts[0].point.y, kFloorY, 1e-4f);
    ASSERT_EQ(BA(deep, h, 0), 1);
    EXPECT_NEAR(contacts[0].depth, 0.2f, 1e-4f);
    // A direction skips the corners behind it.
    EXPECT_EQ(BA(resting, h, 0, tVect3(0, 1, 0)), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(BA(resting, h, 0, tVect3(0, -1, 0)), 1);
    EXPECT_EQ(n, 4);
    // Depths below 0.001 are dropped; the rays still hit.
    EXPECT_EQ(BA(tVect3(kOpenSpot.x, kFloorY + 0.4995f, kOpenSpot.z), h, 0x10), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(raw, 0);
}

TEST_F(cPhysBoxContacts, LongFaceRaysAndAPreparedCache)
{
    // 1.2 from the wall at x = 256: only the lengthened +A0 ray reaches it,
    // (h1^2 + h2^2) / h0 + h0 + 0.1 = 1.6.
    const tVect3 nearWall(256.0f - 1.2f, kFloorY + 2.0f, kOpenSpot.z);
    const tVect3 h(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(BA(nearWall, h, 0x40), 0);
    ASSERT_EQ(BA(nearWall, h, 0x60), 1);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(contacts[0].normal.x, -1.0f, 1e-6f);
    EXPECT_NEAR(contacts[0].point.x, 256.0f, 1e-4f);
    EXPECT_NEAR(contacts[0].depth, 0.1f, 1e-6f);
    EXPECT_EQ(BA(tVect3(256.0f - 1.7f, kFloorY + 2.0f, kOpenSpot.z), h, 0x60), 0);

    // 0x100: the caller's cache stays (no leaf check, no new cache).
    const tVect3 resting(kOpenSpot.x, kFloorY + 0.45f, kOpenSpot.z);
    m_bsp.SetHitCache(tAABB(resting, 1.0f), 0x107ABD);
    const int before = cBspTree::users[cBspTree::user].queries[BSP_QUERY_SET_HIT_CACHE];
    ASSERT_EQ(BA(resting, h, 0x110), 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(contacts[0].nPoints, 4);
    EXPECT_EQ(cBspTree::users[cBspTree::user].queries[BSP_QUERY_SET_HIT_CACHE], before);
    ASSERT_EQ(BA(resting, h, 0x10), 1);
    EXPECT_EQ(cBspTree::users[cBspTree::user].queries[BSP_QUERY_SET_HIT_CACHE], before + 1);
}

_tColision MergeCase(const tVect3& point, const tVect3& normal, float depth)
{
    _tColision c{};
    c.point = point;
    c.normal = Unit(normal);
    c.depth = depth;
    c.nPoints = 1;
    return c;
}

TEST(PhysMergeColisions, Thresholds)
{
    const float apart = std::sqrt(1.0f - 0.98f * 0.98f);
    const struct
    {
        tVect3 point, normal;
        int joined;
    } cases[] = {
        {tVect3(3, 0, 0), tVect3(0, 1, 0), 1},                      // same plane
        {tVect3(0, 5, 0), tVect3(0, 1, 0), 1},                      // far in front: one-sided test
        {tVect3(0, -0.009f, 0), tVect3(0, 1, 0), 1},                // just behind
        {tVect3(0, -0.011f, 0), tVect3(0, 1, 0), 0},                // too far behind
        {tVect3(1, 0, 0), tVect3(apart * 1.05f, 0.98f, 0), 0},      // normals at dot below 0.98
        {tVect3(1, 0, 0), tVect3(apart * 0.9f, 0.98f, 0), 1},       // and just above
    };
    for (const auto& c : cases)
    {
        _tColision list[2] = {MergeCase(tVect3(0, 0, 0), tVect3(0, 1, 0), 0.2f), MergeCase(c.point, c.normal, 0.4f)};
        int count = 2;
        MergeColisions(count, list);
        EXPECT_EQ(count, c.joined ? 1 : 2) << c.point.y;
        EXPECT_EQ(list[0].nPoints, c.joined ? 2 : 1);
        EXPECT_NEAR(list[0].depth, c.joined ? 0.4f : 0.2f, 1e-6f);
        if (c.joined)
        {
            EXPECT_NEAR(list[0].point.x, 0.5f * c.point.x, 1e-6f);
        }
    }
}

TEST(PhysMergeColisions, TheLastContactFillsTheHoleHoweverDeep)
{
    _tColision list[4] = {MergeCase(tVect3(0, 0, 0), tVect3(0, 1, 0), 0.1f),
                          MergeCase(tVect3(5, 0, 0), tVect3(1, 0, 0), 0.2f),
                          MergeCase(tVect3(2, 0, 0), tVect3(0, 1, 0), 0.3f),
                          MergeCase(tVect3(0, 0, 9), tVect3(0, 0, 1), 2.0f)};
    int count = 4;
    MergeColisions(count, list);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[0].nPoints, 2);
    EXPECT_NEAR(list[0].point.x, 1.0f, 1e-6f);
    EXPECT_NEAR(list[0].depth, 0.3f, 1e-6f);
    EXPECT_NEAR(list[1].normal.x, 1.0f, 1e-6f);
    EXPECT_NEAR(list[2].normal.z, 1.0f, 1e-6f) << "the deep last contact moved into the hole";
    EXPECT_NEAR(list[2].depth, 2.0f, 1e-6f);
}

TEST(PhysMergeColisions, BoundOfABox)
{
    _tBox b = LevelBox(tVect3(1, 2, 3), tVect3(0.5f, 1.0f, 2.0f));
    const tAABB r = BoxToAABB(b);
    EXPECT_TRUE(r.min == tVect3(0.5f, 1.0f, 1.0f));
    EXPECT_TRUE(r.max == tVect3(1.5f, 3.0f, 5.0f));
}

}
