/*
 * Checks how a camera turns angles, deltas and moves into axes and positions, against vectors
 * worked out by hand. Rotations and moves first change the user's side of the camera; an Apply
 * call then carries that state over to the axes and position the renderer reads. The walk, fly and
 * free styles are set against each other because they treat roll and forward motion differently.
 * Comparisons allow a small tolerance, as the expected values are rounded sines and cosines.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/constants.h"
#include "render/camera.h"

namespace {

::testing::AssertionResult Near(const tVect3& a, const tVect3& b, float tol = 1e-4f)
{
    // The bound is inclusive, so a tolerance of 0 asks for equality; a NaN component fails every
    // comparison.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

TEST(Camera, PitchIsWrappedByWholeTurnsThenClamped)
{
    struct
    {
        // Worked: 200 wraps to -160 and clamps to -90, 540 wraps to 180 and clamps to 90. 180
        // itself is not wrapped to -180, or it would end at -90.
        float pitch, expected;
    } cases[] = {{100, 90}, {-100, -90}, {200, -90}, {-200, 90}, {400, 40}, {-400, -40}, {540, 90}, {180, 90}, {45, 45}};
    for (const auto& c : cases)
    {
        cCamera camera;
        tVect3 angles(c.pitch, 10.0f, 30.0f);
        camera.FlyRotation(angles);
        camera.FlyApply();
        tVect3 stored;
        camera.FlyGetRotation(stored);
        EXPECT_EQ(stored.x, c.expected) << c.pitch;
        EXPECT_EQ(stored.z, 30.0f);   // fly keeps the roll
        tVect3 placed;
        camera.GetRotation(placed);
        // At a pitch of 90 or -90 yaw and roll turn about the same line and cannot be told apart,
        // so the tolerance there is a whole turn.
        EXPECT_TRUE(Near(placed, tVect3(c.expected, 10.0f, 30.0f), c.expected == 90 || c.expected == -90 ? 360 : 2e-3f))
            << c.pitch;
    }
}

TEST(Camera, WalkDropsTheRollFlyKeepsIt)
{
    cCamera camera;
    tVect3 delta(0, 0, 30);
    camera.Rotate(delta);
    camera.WalkApply();
    EXPECT_EQ(camera.GetAngles().z, 0.0f);
    EXPECT_TRUE(Near(camera.GetXAxis(), xAxis));
    // WalkApply has zeroed the stored roll, so this second delta gives 30, not 60.
    camera.Rotate(delta);
    camera.FlyApply();
    EXPECT_EQ(camera.GetAngles().z, 30.0f);
    EXPECT_TRUE(Near(camera.GetXAxis(), tVect3(0.8660254f, 0.5f, 0)));
}

TEST(Camera, MovesOfAPitchedCamera)
{
    const float h = 0.70710678f;
    struct
    {
        int style;   // 0 free, 1 walk, 2 fly, 3 horizontal fly
        float pitch;
        tVect3 move, expected;
    } cases[] = {
        {0, 45, tVect3(0, 0, 1), tVect3(0, -h, h)},   // pitched down 45 degrees
        {1, 45, tVect3(0, 0, 1), tVect3(0, 0, 1)},
        {1, 45, tVect3(1, 2, 0), tVect3(1, 2, 0)},
        {2, 45, tVect3(0, 0, 1), tVect3(0, -h, h)},
        {3, 45, tVect3(0, 0, 1), tVect3(0, 0, 1)},
        {3, 90, tVect3(0, 0, 1), tVect3(0, 0, 0)},   // straight down: no forward motion
        {3, 90, tVect3(1, 0, 0), tVect3(1, 0, 0)},
        {0, 90, tVect3(0, 1, 0), tVect3(0, 0, 1)},   // the y axis of a camera looking down points forward
    };
    for (const auto& c : cases)
    {
        cCamera camera;
        // Looking along the pitched direction (exactly straight down for 90).
        const float rad = c.pitch * 3.14159265f / 180.0f;
        // The cosine of a rounded 90 degrees is not exactly 0, so straight down is written out.
        camera.SetRotation(c.pitch == 90 ? tVect3(0, -1, 0) : tVect3(0, -std::sin(rad), std::cos(rad)), 0.0f);
        tVect3 move = c.move;
        camera.m_bFlyHorizontal = c.style == 3;
        if (c.style == 0)
            camera.FreeMove(move);
        else if (c.style == 1)
            camera.WalkMove(move);
        else
            camera.FlyMove(move);
        EXPECT_TRUE(Near(camera.GetFreePosition(), c.expected)) << c.style << " " << c.pitch;
        EXPECT_TRUE(Near(camera.GetPosition(), nullVect, 0));   // the render camera waits for an Apply
    }
}

TEST(Camera, FreeApplyTurnsByTheLastDeltaEachTime)
{
    cCamera camera;
    tVect3 delta(0, 10, 0);
    camera.Rotate(delta);
    tVect3 p(1, 2, 3);
    camera.FreePosition(p);
    // The delta is not used up by an apply: two calls turn 10 degrees each, 20 in all.
    camera.FreeApply();
    camera.FreeApply();
    const float a = 20.0f * 3.14159265f / 180.0f;
    EXPECT_TRUE(Near(camera.GetZAxis(), tVect3(std::sin(a), 0, std::cos(a))));
    EXPECT_TRUE(Near(camera.GetYAxis(), yAxis));
    EXPECT_TRUE(Near(camera.GetPosition(), p));
    // A pitch delta turns about the (turned) x axis.
    tVect3 pitch(90, 0, 0);
    camera.Rotate(pitch);
    camera.FreeApply();
    EXPECT_TRUE(Near(camera.GetZAxis(), tVect3(0, -1, 0)));
    // Copies carry the user camera's own fields.
    cCamera copy = camera;
    // The angles sum what Rotate was given, so yaw reads 10 although the axes have turned by 20.
    EXPECT_TRUE(Near(copy.GetAngles(), tVect3(90, 10, 0)));
    EXPECT_TRUE(Near(copy.GetZAxis(), tVect3(0, -1, 0)));
}

TEST(Camera, RaysThroughTheScreen)
{
    cCamera camera;
    tVect2 centre(0.5f, 0.5f), right(1.0f, 0.5f);
    tVect3 dir;
    camera.GetRay(centre, dir);
    EXPECT_TRUE(Near(dir, zAxis));
    camera.GetRay(right, dir);
    // The right edge lies 45 degrees off the axis, a default horizontal field of 90 degrees, and
    // the ray has unit length.
    EXPECT_TRUE(Near(dir, tVect3(0.70710678f, 0, 0.70710678f)));

    tVect3 angles(20, 40, 0), pos(3, 4, 5);
    camera.FlyRotation(angles);
    camera.FreePosition(pos);
    camera.FlyApply();
    camera.GetRay(centre, dir);
    EXPECT_TRUE(Near(dir, camera.GetZAxis()));
}

}   // namespace
