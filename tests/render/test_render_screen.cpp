/*
 * Checks the renderer's screen arithmetic: clipping lines and polygons, building the gamma ramp,
 * converting between pixels and camera or world space, and sizing viewports. Each test first sets
 * the state an operation reads, such as the clipping rectangle, the target or the camera, and then
 * calls the operation, so the order of those calls matters. The clip functions work in place on
 * the caller's points. Expected results come from worked tables, from the formula repeated in the
 * test, or from a round trip that must return to its starting point.
 */
#include <cmath>
#include <random>

#include "math/constants.h"
#include "render_test_support.h"

namespace {

::testing::AssertionResult Near2(const tVect2& a, const tVect2& b, float tol = 1e-3f)
{
    // The tolerance applies to each axis separately and includes its limit. A NaN coordinate fails
    // the comparison and so counts as different.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ") vs (" << b.x << ", " << b.y << ")";
}

TEST_F(cRenderTest, LinesClipToTheRectangle)
{
    tRect<float> clip(0, 0, 640, 480);
    render->SetClippingRect(&clip);
    struct
    {
        tVect2 a, b;
        int kept;
        // The expected ends are compared only when kept is 1; rejected rows merely repeat their
        // input. A line lying on the right or bottom edge is dropped, yet a line cut by the right
        // edge ends exactly on it, at x = 640.
        tVect2 ca, cb;
    } cases[] = {
        {tVect2(-10, 100), tVect2(10, 100), 1, tVect2(0, 100), tVect2(10, 100)},
        {tVect2(700, 10), tVect2(800, 20), 0, tVect2(700, 10), tVect2(800, 20)},
        {tVect2(300, 200), tVect2(100, 50), 1, tVect2(100, 50), tVect2(300, 200)},   // inside: back in x order
        {tVect2(100, 100), tVect2(700, 100), 1, tVect2(100, 100), tVect2(640, 100)},
        {tVect2(640, 100), tVect2(640, 200), 0, tVect2(640, 100), tVect2(640, 200)},  // on the right edge: outside
        {tVect2(10, 480), tVect2(300, 480), 0, tVect2(10, 480), tVect2(300, 480)},    // on the bottom edge
        {tVect2(50, -100), tVect2(50.0005f, 900), 1, tVect2(50, 0), tVect2(50.0005f, 480)},   // vertical: x stays
        {tVect2(-100, -100), tVect2(100, 100), 1, tVect2(0, 0), tVect2(100, 100)},
        {tVect2(-10, 500), tVect2(10, 700), 0, tVect2(-10, 500), tVect2(10, 700)},
    };
    for (const auto& c : cases)
    {
        // ClipLine2D overwrites its arguments and may swap them, so it works on copies and the row
        // stays intact for the messages.
        tVect2 a = c.a, b = c.b;
        EXPECT_EQ(m_pRender->ClipLine2D(a, b), c.kept) << c.a.x << "," << c.a.y;
        if (c.kept)
        {
            EXPECT_TRUE(Near2(a, c.ca)) << c.a.x << "," << c.a.y;
            EXPECT_TRUE(Near2(b, c.cb)) << c.a.x << "," << c.a.y;
        }
    }
    // Reset: the whole viewport, clipping on.
    tRect<float> small(10, 10, 20, 20);
    // A small rectangle goes in first; otherwise the reset to the whole viewport could pass
    // without doing anything.
    render->SetClippingRect(&small);
    render->SetClippingRect(nullptr);
    EXPECT_EQ(render->GetClippingRect().right, 640.0f);
    EXPECT_EQ(render->GetClippingRect().bottom, 480.0f);
}

TEST_F(cRenderTest, PolygonsClipToTheRectangle)
{
    tRect<float> clip(0, 0, 100, 100);
    render->SetClippingRect(&clip);
    // A triangle with one corner left of the rectangle becomes a quadrilateral.
    tVect2 tri[3 + 4] = {tVect2(-20, 50), tVect2(50, 10), tVect2(50, 90)};
    // The count goes in as the input size and comes back as the result size. The array has room
    // for four more points, one per edge of the rectangle. Here the corner at x = -20 gives way to
    // two points on x = 0, at y of about 38.6 and 61.4, so 3 - 1 + 2 = 4.
    int count = 3;
    m_pRender->ClipPoly(tri, count);
    ASSERT_EQ(count, 4);
    for (int i = 0; i < count; ++i)
        EXPECT_GE(tri[i].x, 0.0f);
    // Points on the right and bottom edges are inside.
    tVect2 edge[4 + 4] = {tVect2(50, 50), tVect2(100, 50), tVect2(100, 100), tVect2(50, 100)};
    count = 4;
    m_pRender->ClipPoly(edge, count);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(Near2(edge[2], tVect2(100, 100)));
    // Eight points (an octagon over every edge): each edge adds one, count + 4 in all.
    tVect2 octagon[8 + 4];
    for (int i = 0; i < 8; ++i)
    {
        const float a = 6.2831853f * i / 8;
        // Radius 70 around (50, 50) puts four corners outside, such as (120, 50), and four just
        // inside, near (99.5, 99.5). Each outer corner is replaced by two edge points: 4 + 8 = 12.
        octagon[i] = tVect2(50 + 70 * std::cos(a), 50 + 70 * std::sin(a));
    }
    count = 8;
    m_pRender->ClipPoly(octagon, count);
    EXPECT_EQ(count, 12);
    for (int i = 0; i < count; ++i)
    {
        EXPECT_GE(octagon[i].x, -1e-3f);
        EXPECT_LE(octagon[i].x, 100 + 1e-3f);
        EXPECT_GE(octagon[i].y, -1e-3f);
        EXPECT_LE(octagon[i].y, 100 + 1e-3f);
    }
    // A saw-toothed (concave) outline crossing the top edge twelve times would
    // need more than count + 4 points: refused rather than written past the array.
    tVect2 saw[14 + 4];
    for (int i = 0; i < 12; ++i)
        saw[i] = tVect2(10.0f + 10 * i, i % 2 ? 10.0f : -10.0f);
    saw[12] = tVect2(120, 50);
    saw[13] = tVect2(10, 50);
    // Wide enough for the corner at x = 120, so that only the top edge cuts the outline.
    tRect<float> wide(0, 0, 200, 100);
    render->SetClippingRect(&wide);
    count = 14;
    // Six teeth lie above the edge and are dropped, which leaves 8 points, and 12 crossings are
    // added. That makes 20, but the array holds 14 + 4 = 18.
    m_pRender->ClipPoly(saw, count);
    EXPECT_EQ(count, 0);
    EXPECT_NE(LogText().find("cRender::ClipPoly: 14 points clipped to 20 do not fit"), std::string::npos);
    render->SetClippingRect(&clip);
    // Wholly outside: nothing left.
    tVect2 away[3 + 4] = {tVect2(200, 200), tVect2(300, 200), tVect2(250, 300)};
    count = 3;
    m_pRender->ClipPoly(away, count);
    EXPECT_EQ(count, 0);
}

TEST_F(cRenderTest, GammaScalesAndTheRamp)
{
    struct
    {
        // Inputs run from 0 to 100 with 50 as neutral. Values beyond the ends act like the nearest
        // end: -5 gives the same as 0, and 150 the same as 100.
        int input;
        float gamma, contrast;
    } cases[] = {{0, 2.0f, -1.0f}, {50, 1.0f, 1.0f}, {100, 1.0f / 6, 6.0f}, {-5, 2.0f, -1.0f}, {150, 1.0f / 6, 6.0f},
                 {25, 1.0f / 0.75f, 0.0f}, {75, 0.5f, 2.0f}};
    for (const auto& c : cases)
    {
        render->SetGamma(c.input);
        render->SetContrast(c.input);
        m_pRender->ApplyGamma();
        // A mid-grey entry follows gamma and contrast: v = (C ((x^G - 0.5) 2) + 1) / 2.
        const float x = 128.0f / 256.0f;
        // For input 75 the power is 0.5^0.5 = 0.707, and contrast 2 spreads it around the middle
        // to about 0.914. For input 25 contrast 0 flattens the entry to exactly 0.5.
        float v = (c.contrast * ((std::pow(x, c.gamma) - 0.5f) * 2.0f) + 1.0f) * 0.5f;
        // Input 100 reaches about 2.85, which would not fit a 16-bit entry once scaled, so the
        // clamp comes before the scaling.
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        EXPECT_NEAR(m_pRender->m_ramp.green[128], v * 65535.0f, 2.0f) << c.input;
    }
    struct
    {
        int input;
        // Brightness is an offset that fits (input - 50) / 100. It is limited at 200 rather than
        // 100, so 250 gives 1.5 as well.
        float brightness;
    } bright[] = {{0, -0.5f}, {50, 0.0f}, {200, 1.5f}, {250, 1.5f}, {-3, -0.5f}};
    // Neutral gamma and contrast leave the entry at 64 / 256 = 0.25, so only brightness moves it:
    // input 0 gives -0.25, clamped to 0.
    render->SetGamma(50);
    render->SetContrast(50);
    for (const auto& b : bright)
    {
        render->SetBrightness(b.input);
        m_pRender->ApplyGamma();
        float v = 64.0f / 256.0f + b.brightness;
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        EXPECT_EQ(m_pRender->m_ramp.blue[64], uint16_t(v * 65535.0f)) << b.input;
    }
    // Neutral settings give the identity ramp.
    render->SetGammaDefaults();
    m_pRender->ApplyGamma();
    for (int i = 0; i < 256; ++i)
    {
        // The divisor is 256, not 255, so the last entry is 65279 and the identity ramp never
        // reaches 65535.
        const uint16_t identity = uint16_t(float(i) / 256.0f * 65535.0f);
        EXPECT_EQ(m_pRender->m_ramp.red[i], identity) << i;
        EXPECT_EQ(m_pRender->m_ramp.blue[i], identity) << i;
    }
}

TEST_F(cRenderTest, ScreenToCameraAndBackForBothProjections)
{
    cRenderTarget target;
    target.m_rect = tRect<float>(0, 0, 800, 600);
    render->SetTarget(&target, 0);
    cRenderCamera camera;
    camera.SetProjection(75.0f, 0.75f, 1.2f, 0.5f, 500.0f);
    camera.SetPosRot(tVect3(3, 4, 5), tVect3(10, 0, 40), 20.0f);
    // The fixed seed makes a failing run repeatable.
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> sx(0, 800), sy(0, 600), depth(1, 200);
    for (int projection = 0; projection < 2; ++projection)
    {
        if (projection)
            camera.SetParallel(40.0f, 30.0f);
        render->SetCamera(camera);
        for (int n = 0; n < 200; ++n)
        {
            const tVect3 screen(sx(gen), sy(gen), depth(gen));
            tVect3 inCamera;
            render->Transform2dTo3dCameraSpace(screen, inCamera);
            // The z of a screen point is its depth in camera space and passes through unchanged;
            // the way back needs it.
            EXPECT_EQ(inCamera.z, screen.z);
            tVect2 back;
            render->Transform3dTo2dCameraSpace(inCamera, back);
            EXPECT_TRUE(Near2(back, tVect2(screen.x, screen.y), 2e-3f)) << projection;
            tVect3 world;
            render->Transform2dTo3dWorldSpace(screen, world);
            render->Transform3dTo2dWorldSpace(world, back);
            // The world round trip also goes through the camera's position and rotation both ways,
            // so it is allowed ten times the error.
            EXPECT_TRUE(Near2(back, tVect2(screen.x, screen.y), 2e-2f)) << projection;
        }
    }
    // The viewport centre is straight ahead; the picking ray there is the z axis.
    camera.SetProjectionType(RENDER_CAMERA_PERSPECTIVE);
    render->SetCamera(camera);
    float x, y;
    render->Transform3dTo2dCameraSpace(tVect3(0, 0, 7), x, y);
    // Half of 800 by 600. A point on the z axis lands here at any depth; 7 is just one of them.
    EXPECT_FLOAT_EQ(x, 400.0f);
    EXPECT_FLOAT_EQ(y, 300.0f);
    tVect3 centre;
    render->Transform2dTo3dCameraSpace(400.0f, 300.0f, centre);
    EXPECT_TRUE(VectNear(centre, tVect3(0, 0, 1.0f)));   // depth z near + 0.5
    tVect3 ray;
    render->GetRayWorldSpace(400.0f, 300.0f, ray);
    EXPECT_TRUE(VectNear(ray, camera.GetZAxis()));
    EXPECT_FLOAT_EQ(render->GetAspect(), 0.75f);
}

TEST_F(cRenderTest, Viewports)
{
    cRenderTarget target;
    target.m_rect = tRect<float>(0, 0, 1024, 768);
    target.m_nWidth = 1024;
    target.m_nHeight = 768;
    render->SetTarget(&target, 0);
    tRect<int> part(10, 20, 310, 220);
    render->SetViewportRect(&part);
    // The width is the difference of the edges, 310 - 10, not the right edge.
    EXPECT_EQ(render->GetWidth(), 300.0f);
    render->SetViewPort(640.7f, 480.2f, 1);
    tRect<int> truncated;
    render->GetViewportRect(truncated);
    // Fractions are cut off, not rounded: 640.7 becomes 640.
    EXPECT_EQ(truncated.right, 640);
    EXPECT_EQ(truncated.bottom, 480);
    render->SetViewportRect(nullptr);
    // A null rectangle brings back the whole target.
    EXPECT_EQ(render->GetViewPort().right, 1024.0f);
    EXPECT_EQ(render->GetTargetHeight(), 768.0f);
}

}   // namespace
