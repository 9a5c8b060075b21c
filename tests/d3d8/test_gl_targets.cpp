// Golden images 1, 2 and 11: clears and viewports, orientation, half pixel
// and culling, render targets and copies.
#include "test_gl_support.h"

namespace {

class cGlTargetTest : public cGlTest
{
};

// 1. Colour and depth clears stay inside the viewport; write masks do not apply.
TEST_F(cGlTargetTest, ClearIsLimitedToTheViewportAndIgnoresMasks)
{
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204080, 1.0f, 0), D3D_OK);
    D3DVIEWPORT8 vp = {16, 8, 32, 40, 0, 1};
    ASSERT_EQ(m_device->SetViewport(&vp), D3D_OK);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFE0C000, 0.5f, 0), D3D_OK);
    // A quad at depth 0.75 over everything: hidden where the depth was cleared to 0.5.
    vp = {0, 0, kSize, kSize, 0, 1};
    m_device->SetViewport(&vp);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    Begin();
    ScreenQuad(0, 0, kSize, kSize, 0xFF10A010, 0.75f);
    End();
    tImage image = Capture();
    ExpectPixel(image, 16, 8, 0xFFE0C000);    // viewport corner: cleared colour, quad behind
    ExpectPixel(image, 47, 47, 0xFFE0C000);
    ExpectPixel(image, 15, 8, 0xFF10A010);    // outside: depth 1, the quad is in front
    ExpectPixel(image, 48, 48, 0xFF10A010);
    ExpectGolden("clear_viewport", image);
}

// 2. Screen rectangles cover exactly their pixels; winding and culling;
// depth 0 near, 1 far.
TEST_F(cGlTargetTest, OrientationHalfPixelAndCulling)
{
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Begin();
    ScreenQuad(8, 8, 24, 16, 0xFFFFFFFF);
    // Clockwise and counter-clockwise triangles (on screen, y down) under
    // each cull mode: row 0 CULL_NONE, row 1 CULL_CW, row 2 CULL_CCW.
    const DWORD modes[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    for (int row = 0; row < 3; row++)
    {
        m_device->SetRenderState(D3DRS_CULLMODE, modes[row]);
        float y = 22.0f + row * 12.0f;
        const tScreenVertex cw[3] = {{2.5f, y, 0.5f, 1, 0xFFFF0000, 0, 0},
                                     {12.5f, y, 0.5f, 1, 0xFFFF0000, 0, 0},
                                     {2.5f, y + 10, 0.5f, 1, 0xFFFF0000, 0, 0}};
        const tScreenVertex ccw[3] = {{20.5f, y, 0.5f, 1, 0xFF00FF00, 0, 0},
                                      {20.5f, y + 10, 0.5f, 1, 0xFF00FF00, 0, 0},
                                      {30.5f, y, 0.5f, 1, 0xFF00FF00, 0, 0}};
        m_device->SetVertexShader(0x144);
        m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(tScreenVertex));
        m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(tScreenVertex));
    }
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Near wins whatever the order: red at depth 0.2 drawn after green at 0.6 and before blue at 0.9.
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    ScreenQuad(40.5f, 22.5f, 60.5f, 42.5f, 0xFF00FF00, 0.6f);
    ScreenQuad(44.5f, 26.5f, 56.5f, 38.5f, 0xFFFF0000, 0.2f);
    ScreenQuad(36.5f, 18.5f, 62.5f, 46.5f, 0xFF0000FF, 0.9f);
    End();
    tImage image = Capture();
    // Exactly pixels 8..23 x 8..15.
    ExpectPixel(image, 8, 8, 0xFFFFFFFF);
    ExpectPixel(image, 23, 15, 0xFFFFFFFF);
    ExpectPixel(image, 7, 8, 0xFF000000);
    ExpectPixel(image, 24, 8, 0xFF000000);
    ExpectPixel(image, 8, 7, 0xFF000000);
    ExpectPixel(image, 8, 16, 0xFF000000);
    // Culling: none shows both, CW hides the clockwise one, CCW the other.
    ExpectPixel(image, 4, 24, 0xFFFF0000);
    ExpectPixel(image, 22, 24, 0xFF00FF00);
    ExpectPixel(image, 4, 36, 0xFF000000);
    ExpectPixel(image, 22, 36, 0xFF00FF00);
    ExpectPixel(image, 4, 48, 0xFFFF0000);
    ExpectPixel(image, 22, 48, 0xFF000000);
    ExpectPixel(image, 50, 32, 0xFFFF0000);   // near
    ExpectPixel(image, 42, 24, 0xFF00FF00);
    ExpectPixel(image, 38, 20, 0xFF0000FF);
    ExpectGolden("orientation_culling", image);
}

}   // namespace

namespace {

// 11. Rendering into a texture and sampling it (no flip), CopyRects from
// the back buffer into a texture, and the front buffer's row order.
TEST_F(cGlTargetTest, RenderToTextureCopiesAndFrontBuffer)
{
    IDirect3DTexture8* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
              D3D_OK);
    m_textures.push_back(target);
    IDirect3DSurface8* back = nullptr;
    IDirect3DSurface8* depth = nullptr;
    IDirect3DSurface8* level = nullptr;
    m_device->GetRenderTarget(&back);
    m_device->GetDepthStencilSurface(&depth);
    target->GetSurfaceLevel(0, &level);

    // The texture: green on top, red below.
    ASSERT_EQ(m_device->SetRenderTarget(level, nullptr), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0);
    Begin();
    ScreenQuad(0, 0, 32, 16, 0xFF00FF00);
    End();
    ASSERT_EQ(m_device->SetRenderTarget(back, depth), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000040, 1, 0);
    Begin();
    m_device->SetTexture(0, target);
    ScreenQuad(0, 0, 32, 32, 0xFFFFFFFF);
    End();

    // The back buffer copied into a texture and shown at half size.
    IDirect3DTexture8* copy = nullptr;
    ASSERT_EQ(m_device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &copy), D3D_OK);
    m_textures.push_back(copy);
    IDirect3DSurface8* copyLevel = nullptr;
    copy->GetSurfaceLevel(0, &copyLevel);
    ASSERT_EQ(m_device->CopyRects(back, nullptr, 0, copyLevel, nullptr), D3D_OK);
    Begin();
    m_device->SetTexture(0, copy);
    ScreenQuad(32, 32, 64, 64, 0xFFFFFFFF);
    m_device->SetTexture(0, nullptr);
    End();
    tImage image = Capture();
    ExpectPixel(image, 16, 8, 0xFF00FF00);    // the texture's top stays on top
    ExpectPixel(image, 16, 24, 0xFFFF0000);
    ExpectPixel(image, 41, 37, 0xFF00FF00);   // copy at half size: back buffer (18, 10)
    ExpectPixel(image, 41, 45, 0xFFFF0000);   // (18, 26)
    ExpectPixel(image, 56, 40, 0xFF000040);   // (48, 16)
    // The copy's CPU side, read through a lock, matches what was drawn.
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copyLevel->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t texel;
    memcpy(&texel, static_cast<uint8_t*>(locked.pBits) + 24 * locked.Pitch + 16 * 4, 4);
    copyLevel->UnlockRect();
    EXPECT_EQ(texel, 0xFFFF0000u);

    // The front buffer keeps the rows in order.
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface8* front = nullptr;
    ASSERT_EQ(m_device->CreateImageSurface(1024, 768, D3DFMT_A8R8G8B8, &front), D3D_OK);
    ASSERT_EQ(m_device->GetFrontBuffer(front), D3D_OK);
    ASSERT_EQ(front->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t top, bottom, outside;
    memcpy(&top, static_cast<uint8_t*>(locked.pBits) + 8 * locked.Pitch + 16 * 4, 4);
    memcpy(&bottom, static_cast<uint8_t*>(locked.pBits) + 24 * locked.Pitch + 16 * 4, 4);
    memcpy(&outside, static_cast<uint8_t*>(locked.pBits) + 100 * locked.Pitch + 100 * 4, 4);
    front->UnlockRect();
    EXPECT_EQ(top, 0xFF00FF00u);
    EXPECT_EQ(bottom, 0xFFFF0000u);
    EXPECT_EQ(outside, 0xFF000000u);
    for (IDirect3DSurface8* s : {back, depth, level, copyLevel, front})
        s->Release();
    ExpectGolden("targets_copies", image);
}

}   // namespace
