// The Direct3D renderer's pictures on the stand-in's OpenGL backend (Mesa
// llvmpipe, headless): clears limited to the viewport, presented frames
// and the front-buffer capture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "render/render_dx.h"
#include "render/render_screenshot.h"
#include "gl_render_fixture.h"
#include "render_interface_support.h"

namespace {

unsigned g_nInner = 0;

// Red everywhere, the colour in the viewport (100, 50) - (300, 200).
void DrawViewportFrame(void*)
{
    render->BeginFrame(0xFFFF0000u);
    tRect<float> inner(100.0f, 50.0f, 300.0f, 200.0f);
    render->SetViewPort(inner, 0);
    render->Clear(D3DCLEAR_TARGET, 1.0f, g_nInner, 0);
    render->RestoreTarget(0);
    render->EndFrame(1);
}

using cRenderDXGlTest = cRenderDXGlFixture;

}   // namespace

TEST_F(cRenderDXGlTest, CapturedFramesShowTheClearsOfTheirViewports)
{
    ASSERT_NO_FATAL_FAILURE(CreateGlRender());
    cRender::RegisterScreenShotCallBack(DrawViewportFrame);
    for (unsigned colour : {0xFF00FF00u, 0xFF2040C0u})
    {
        g_nInner = colour;
        cRenderScreenShot shot;
        render->TakeScreenShot(&shot, nullptr);
        // The window's picture, not the whole display around it.
        ASSERT_EQ(shot.GetWidth(), 320);
        ASSERT_EQ(shot.GetHeight(), 240);
        const unsigned* p = shot.GetData();
        auto at = [&](int x, int y) { return p[size_t(y) * 320 + size_t(x)]; };
        EXPECT_EQ(at(0, 0), 0xFFFF0000u);
        EXPECT_EQ(at(319, 239), 0xFFFF0000u);
        EXPECT_EQ(at(100, 50), colour);
        EXPECT_EQ(at(299, 199), colour);
        EXPECT_EQ(at(300, 200), 0xFFFF0000u);
        EXPECT_EQ(at(99, 120), 0xFFFF0000u);
        // Every pixel of the window is one of the two colours.
        int inner = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
            {
                const unsigned v = at(x, y);
                ASSERT_TRUE(v == colour || v == 0xFFFF0000u) << x << "," << y;
                inner += v == colour;
            }
        EXPECT_EQ(inner, 200 * 150);
    }
}
