// Aiming at a moving target.
#include <gtest/gtest.h>

#include <cmath>

#include "phys_facade_test_support.h"

using namespace phys_facade_test;

// These tests check the launch velocity HitMovingTarget finds for a projectile of given speed:
// first against known answers, then by confirming that projectile and target meet. The launch must
// match the target's velocity across the sight line, and the remaining speed goes along it. In the
// crossing case 1 of the speed 2 goes across, leaving sqrt(4 - 1) = 1.732 along. When the across
// part alone exceeds the speed, the result is 1 and the output keeps its old value, here 7, 7, 7.
TEST(HitMovingTarget, CasesOfTheAimingSolution)
{
    const struct
    {
        const char* name;
        tVect3 target, origin, velocity;
        float speed;
        int result;
        tVect3 out;
    } cases[] = {
        {"crossing", {10, 0, 0}, {0, 0, 0}, {0, 0, 1}, 2.0f, 0, {std::sqrt(3.0f), 0, 1}},
        {"behind, the second root", {10, 0, 10}, {0, 0, 0}, {0, 0, -1}, 2.0f, 0, {1.8228757f, 0, 0.8228757f}},
        {"standing", {0, 0, 5}, {0, 0, 1}, {0, 0, 0}, 3.0f, 0, {0, 0, 3}},
        {"along the line of sight", {0, 4, 0}, {0, 0, 0}, {0, 2, 0}, 1.5f, 0, {0, 1.5f, 0}},
        {"off the origin", {11, 2, 3}, {1, 2, 3}, {0, 0, 1}, 2.0f, 0, {std::sqrt(3.0f), 0, 1}},
        // Crossing faster than the launch speed, square across the sight line:
        // no real launch speed across exists.
        {"too fast across", {10, 0, 0}, {0, 0, 0}, {0, 0, 3}, 1.0f, 1, {7, 7, 7}},
        {"running away", {10, 0, 0}, {0, 0, 0}, {10, 0, 1}, 0.5f, 1, {7, 7, 7}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        tVect3 out(7, 7, 7);
        EXPECT_EQ(HitMovingTarget(c.target, c.origin, c.velocity, c.speed, out), c.result);
        ExpectVect(out, c.out, 1e-5f);
        if (c.result == 0)
        {
            EXPECT_NEAR(VectLen(out), c.speed, 1e-5f);
        }
    }
}

TEST(HitMovingTarget, TheSolutionMeetsTheTarget)
{
    const tVect3 target(8, 1, -3), velocity(0.5f, 0, 1.2f);
    const float speed = 4.0f;
    tVect3 out;
    ASSERT_EQ(HitMovingTarget(target, tVect3(0, 1, 0), velocity, speed, out), 0);
    // Some time t brings both to one point.
    const tVect3 d = target - tVect3(0, 1, 0);
    const tVect3 rel = out - velocity;
    // Meeting means t * rel = d, so t is the projection of d on rel. Here it is about 2.29, and
    // the comparison below fails if rel is not parallel to d.
    const float t = Dot(d, rel) / VectLenSquared(rel);
    ExpectVect(t * out, d + t * velocity, 1e-3f);
}
