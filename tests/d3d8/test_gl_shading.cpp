// Golden images 3 to 6: texture stages, alpha test and blending, fog, lighting.
#include <cmath>
#include <cstring>

#include "test_gl_support.h"

namespace {

class cGlShadingTest : public cGlTest
{
protected:
    // Camera space in pixels: x 0..64 right, y 0..64 down, z 0..100 to depth 0..1.
    void PixelCamera()
    {
        D3DMATRIX identity = Identity(), projection = Ortho(0, kSize, kSize, 0, 0, 100);
        m_device->SetTransform(D3DTS_VIEW, &identity);
        m_device->SetTransform(D3DTS_WORLD, &identity);
        m_device->SetTransform(D3DTS_PROJECTION, &projection);
    }
    template <class V>
    void Quad(float x0, float y0, float x1, float y1, float z, V vertex, DWORD fvf)
    {
        V q[4] = {vertex, vertex, vertex, vertex};
        const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
        for (int i = 0; i < 4; i++)
            q[i].x = xs[i], q[i].y = ys[i], q[i].z = z;
        m_device->SetVertexShader(fvf);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
    }
    void Stage(DWORD stage, DWORD colourOp, DWORD arg1, DWORD arg2, DWORD alphaOp, DWORD alphaArg1, DWORD alphaArg2)
    {
        m_device->SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
        m_device->SetTextureStageState(stage, D3DTSS_COLORARG1, arg1);
        m_device->SetTextureStageState(stage, D3DTSS_COLORARG2, arg2);
        m_device->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
        m_device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
        m_device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
    }
};

// 3. A BSP vertex: checker times light map (set 1) with MODULATE2X; a
// TFACTOR selection; DISABLE ends the cascade.
TEST_F(cGlShadingTest, TwoStagesTextureFactorAndCascadeEnd)
{
    std::vector<uint32_t> checker(64), light(16), black(16, 0xFF000000);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            checker[y * 8 + x] = (x + y) % 2 ? 0xFF404040 : 0xFFC08060;
    const uint32_t greys[4] = {0xFF404040, 0xFF808080, 0xFFC0C0C0, 0xFFFFFFFF};
    for (int i = 0; i < 16; i++)
        light[i] = greys[(i + i / 4) % 4];
    IDirect3DTexture8* checkerTexture = MakeTexture(D3DFMT_A8R8G8B8, 8, 8, {checker});
    IDirect3DTexture8* lightTexture = MakeTexture(D3DFMT_X8R8G8B8, 4, 4, {light});
    IDirect3DTexture8* blackTexture = MakeTexture(D3DFMT_R5G6B5, 4, 4, {black});
    PixelCamera();
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    Begin();
    // Top half: texture coordinates land between texels at pixel centres.
    const float h = 0.5f / 64, hv = 0.5f / 32;
    tBspVertex v = {0, 0, 0, 0, 0, -1, 0, 0, 0, 0};
    tBspVertex q[4] = {v, v, v, v};
    const float xs[4] = {0, 64, 0, 64}, ys[4] = {0, 0, 32, 32}, us[4] = {h, 1 + h, h, 1 + h},
                vs[4] = {hv, hv, 1 + hv, 1 + hv};
    for (int i = 0; i < 4; i++)
    {
        q[i].x = xs[i], q[i].y = ys[i], q[i].z = 50;
        q[i].u0 = q[i].u1 = us[i];
        q[i].v0 = q[i].v1 = vs[i];
    }
    m_device->SetTexture(0, checkerTexture);
    m_device->SetTexture(1, lightTexture);
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Stage(1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
    m_device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    m_device->SetVertexShader(0x212);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(tBspVertex)), D3D_OK);

    // Bottom left: the texture factor selected, no texture read.
    m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF3366CC);
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    for (int i = 0; i < 4; i++)
        q[i].x = xs[i] / 2, q[i].y = 32 + ys[i];
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(tBspVertex));

    // Bottom right: stage 1 disabled, so stage 2's black texture is never read.
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    m_device->SetTexture(2, blackTexture);
    Stage(2, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
    for (int i = 0; i < 4; i++)
        q[i].x = 32 + xs[i] / 2;
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(tBspVertex));
    End();
    tImage image = Capture();
    // Checker texel (0, 0) 0xC08060 times light texel (0, 0) 0x40 times 2.
    auto modulate2x = [](uint32_t c, uint32_t l) {
        uint32_t out = 0xFF000000;
        for (int shift = 0; shift < 24; shift += 8)
        {
            float v = 2.0f * ((c >> shift) & 0xFF) / 255.0f * ((l >> shift) & 0xFF) / 255.0f;
            out |= static_cast<uint32_t>(std::lround(std::min(1.0f, v) * 255)) << shift;
        }
        return out;
    };
    ExpectPixel(image, 2, 2, modulate2x(0xC08060, 0x404040), 2);
    ExpectPixel(image, 20, 2, modulate2x(0xC08060, greys[1]), 2);   // checker (2, 0), light (1, 0)
    ExpectPixel(image, 10, 40, 0xFF3366CC, 1);
    ExpectPixel(image, 33, 34, 0xFFC08060, 1);   // checker texel (0, 0) unmodulated
    ExpectPixel(image, 36, 34, 0xFF404040, 1);   // texel (1, 0)
    ExpectGolden("two_stages", image);
}

// 4. Alpha test at 128, blending over a background, alpha-only writes.
TEST_F(cGlShadingTest, AlphaTestBlendingAndAlphaOnlyWrites)
{
    std::vector<uint32_t> gradient(16 * 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            gradient[y * 16 + x] = static_cast<uint32_t>(x * 16 + 8) << 24 | 0xFFFFFF;
    IDirect3DTexture8* texture = MakeTexture(D3DFMT_A8R8G8B8, 16, 16, {gradient});
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
    Begin();
    m_device->SetTexture(0, texture);
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    m_device->SetRenderState(D3DRS_ALPHAREF, 128);
    ScreenQuad(0, 0, 16, 64, 0xFFFFFFFF, 0.5f, 0, 0, 1, 1);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);

    m_device->SetTexture(0, nullptr);
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    ScreenQuad(24, 0, 40, 64, 0x80FF0000);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 8);
    ScreenQuad(48, 0, 64, 64, 0x40FFFFFF);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    End();
    tImage image = Capture();
    ExpectPixel(image, 7, 10, 0xFF0000FF);    // alpha 120: refused
    ExpectPixel(image, 8, 10, 0xFFFFFFFF);    // alpha 136: passes
    ExpectPixel(image, 30, 10, 0xFF80007F, 1);
    ExpectPixel(image, 56, 10, 0x400000FF, 1, true);   // colour kept, alpha written
    ExpectGolden("alpha_blend", image);
}

// 5. Linear vertex fog by camera depth; a band with fog off between two fogged ones.
TEST_F(cGlShadingTest, LinearFogByCameraDepth)
{
    PixelCamera();
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    m_device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    m_device->SetRenderState(D3DRS_FOGSTART, Bits(10.0f));
    m_device->SetRenderState(D3DRS_FOGEND, Bits(50.0f));
    m_device->SetRenderState(D3DRS_FOGCOLOR, 0xFF808080);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    Begin();
    const tColourVertex red = {0, 0, 0, 0xFFFF0000, 0, 0};
    Quad(0, 0, 64, 16, 10.0f, red, 0x142);
    Quad(0, 16, 64, 32, 30.0f, red, 0x142);
    m_device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    Quad(0, 32, 64, 48, 40.0f, red, 0x142);
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    Quad(0, 48, 64, 64, 45.0f, red, 0x142);
    End();
    tImage image = Capture();
    ExpectPixel(image, 32, 8, 0xFFFF0000, 2);     // at the start: no fog
    ExpectPixel(image, 32, 24, 0xFFC04040, 3);    // half way: 0.5 red + 0.5 grey
    ExpectPixel(image, 32, 40, 0xFFFF0000, 2);    // fog off
    ExpectPixel(image, 32, 56, 0xFF907070, 3);    // 1/8 red + 7/8 grey
    ExpectGolden("fog", image);
}

// 6. Directional and point lights, material, the vertex colour as the
// ambient source, specular on and off, and the fallback without DIFFUSE.
TEST_F(cGlShadingTest, LightsMaterialsAndColourSources)
{
    PixelCamera();
    m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_device->SetRenderState(D3DRS_AMBIENT, 0x00202020);
    D3DMATERIAL8 material = {};
    material.Diffuse = {0.8f, 0.4f, 0.2f, 1.0f};
    material.Ambient = {1, 1, 1, 1};
    material.Specular = {1, 1, 1, 1};
    material.Power = 8;
    m_device->SetMaterial(&material);
    D3DLIGHT8 sun = {};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = {1, 1, 1, 1};
    sun.Specular = {1, 1, 1, 1};
    sun.Direction = {0.8660254f, 0, 0.5f};   // 60 degrees off the view axis: N.L = 0.5
    m_device->SetLight(0, &sun);
    m_device->LightEnable(0, TRUE);
    D3DLIGHT8 lamp = {};
    lamp.Type = D3DLIGHT_POINT;
    lamp.Diffuse = {0, 1, 0, 1};
    lamp.Position = {48, 16, 40};
    lamp.Range = 100;
    lamp.Attenuation0 = 1;
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    Begin();
    // Top left: no vertex colour, so the material's diffuse colour serves.
    const tMeshVertex facing = {0, 0, 0, 0, 0, -1, 0, 0};
    Quad(0, 0, 32, 32, 50, facing, 0x112);
    // Top right: a point light alone.
    m_device->LightEnable(0, FALSE);
    m_device->SetLight(1, &lamp);
    m_device->LightEnable(1, TRUE);
    Quad(32, 0, 64, 32, 50, facing, 0x112);
    m_device->LightEnable(1, FALSE);
    m_device->LightEnable(0, TRUE);
    // Bottom left: the vertex colour (green) is the ambient term.
    m_device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
    m_device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    const tTMeshVertex green = {0, 0, 0, 0, 0, -1, 0xFF00FF00, 0, 0};
    Quad(0, 32, 32, 64, 50, green, 0x152);
    m_device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    m_device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    // Bottom right: a light along the view axis, specular on (left) and off (right).
    sun.Direction = {0, 0, 1};
    m_device->SetLight(0, &sun);
    m_device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    Quad(32, 32, 48, 64, 50, facing, 0x112);
    m_device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    Quad(48, 32, 64, 64, 50, facing, 0x112);
    End();
    tImage image = Capture();
    // 0.1255 ambient + 0.5 x (0.8, 0.4, 0.2).
    ExpectPixel(image, 16, 16, 0xFF865339, 2);
    // green x 0.1255 + 0.5 x material.
    ExpectPixel(image, 16, 48, 0xFF66531A, 2);
    // Specular only adds: the lit-on side is brighter than the unlit one.
    EXPECT_GT(image.At(40, 48) & 0xFF, image.At(56, 48) & 0xFF);
    ExpectPixel(image, 56, 48, 0xFFEC8653, 2);   // 0.1255 + (0.8, 0.4, 0.2)
    ExpectGolden("lighting", image);
}

}   // namespace
