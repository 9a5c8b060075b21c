// Golden images 7 and 8: generated texture coordinates and texture
// matrices; the skinned mesh blended on the CPU.
#include <cmath>
#include <cstring>

#include "test_gl_support.h"

namespace {

class cGlCoordTest : public cGlTest
{
protected:
    // Camera space centred: x -32..32, y -32 (top) .. 32, z 0..100.
    void CentredCamera()
    {
        D3DMATRIX identity = Identity(), projection = Ortho(-32, 32, 32, -32, 0, 100);
        m_device->SetTransform(D3DTS_VIEW, &identity);
        m_device->SetTransform(D3DTS_WORLD, &identity);
        m_device->SetTransform(D3DTS_PROJECTION, &projection);
    }
    IDirect3DCubeTexture8* FaceColours(const uint32_t colours[6])
    {
        IDirect3DCubeTexture8* cube = nullptr;
        EXPECT_EQ(m_device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
        for (DWORD face = 0; face < 6; face++)
        {
            D3DLOCKED_RECT locked;
            cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0);
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++)
                    memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &colours[face], 4);
            cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
        }
        m_textures.push_back(cube);
        return cube;
    }
};

const uint32_t kFaces[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};

// 7. COUNT2 translation (row 2), CAMERASPACENORMAL on a sphere, and
// CAMERASPACEPOSITION with COUNT3 | PROJECTED as a projector.
TEST_F(cGlCoordTest, GeneratedCoordinatesAndTextureMatrices)
{
    CentredCamera();
    IDirect3DTexture8* halves = MakeTexture(D3DFMT_A8R8G8B8, 2, 1, {{0xFFFF0000, 0xFF0000FF}});
    IDirect3DTexture8* quarters = MakeTexture(D3DFMT_A8R8G8B8, 2, 2, {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}});
    IDirect3DCubeTexture8* cube = FaceColours(kFaces);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    Begin();
    // Top left: u shifted by half through the texture matrix's row 2.
    D3DMATRIX shift = Identity();
    shift._31 = 0.5f;
    m_device->SetTransform(D3DTS_TEXTURE0, &shift);
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    m_device->SetTexture(0, halves);
    tColourVertex q[4] = {{-32, -32, 50, 0xFFFFFFFF, 0.01f, 0.5f},
                          {0, -32, 50, 0xFFFFFFFF, 1.01f, 0.5f},
                          {-32, 0, 50, 0xFFFFFFFF, 0.01f, 0.5f},
                          {0, 0, 50, 0xFFFFFFFF, 1.01f, 0.5f}};
    m_device->SetVertexShader(0x142);
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(tColourVertex));

    // Top right: a sphere coloured by its camera-space normal through a cube map.
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    D3DMATRIX identity = Identity();
    m_device->SetTransform(D3DTS_TEXTURE0, &identity);
    m_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    m_device->SetTexture(0, cube);
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    const int rings = 12, segments = 16;
    const float radius = 14, cx = 16, cy = -16, cz = 50;
    std::vector<tMeshVertex> sphere;
    std::vector<uint16_t> indices;
    for (int r = 0; r <= rings; r++)
        for (int s = 0; s <= segments; s++)
        {
            float theta = 3.14159265f * r / rings, phi = 2 * 3.14159265f * s / segments;
            float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta), nz = std::sin(theta) * std::sin(phi);
            sphere.push_back({cx + radius * nx, cy + radius * ny, cz + radius * nz, nx, ny, nz, 0, 0});
        }
    for (int r = 0; r < rings; r++)
        for (int s = 0; s < segments; s++)
        {
            uint16_t a = static_cast<uint16_t>(r * (segments + 1) + s), b = static_cast<uint16_t>(a + segments + 1);
            for (uint16_t i : {a, b, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 1), b,
                               static_cast<uint16_t>(b + 1)})
                indices.push_back(i);
        }
    m_device->SetVertexShader(0x112);
    ASSERT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(sphere.size()),
                                               static_cast<UINT>(indices.size() / 3), indices.data(), D3DFMT_INDEX16,
                                               sphere.data(), sizeof(tMeshVertex)),
              D3D_OK);
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);

    // Bottom: a projector. u = 0.5 + x / 64, v = y / 32 at depth 50:
    // (x, y, z) times the matrix gives (u z, v z, z), divided by the third.
    D3DMATRIX projector = {};
    projector._11 = 50.0f / 64;
    projector._22 = 50.0f / 32;
    projector._31 = 0.5f;
    projector._33 = 1;
    m_device->SetTransform(D3DTS_TEXTURE0, &projector);
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
    m_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    m_device->SetTexture(0, quarters);
    tColourVertex p[4] = {{-32, 0, 50, 0xFFFFFFFF, 0, 0},
                          {32, 0, 50, 0xFFFFFFFF, 0, 0},
                          {-32, 32, 50, 0xFFFFFFFF, 0, 0},
                          {32, 32, 50, 0xFFFFFFFF, 0, 0}};
    m_device->SetVertexShader(0x142);
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, p, sizeof(tColourVertex));
    End();
    tImage image = Capture();
    ExpectPixel(image, 8, 16, 0xFF0000FF);    // left half reads the right texel
    ExpectPixel(image, 24, 16, 0xFFFF0000);   // right half wraps to the left one
    ExpectPixel(image, 48, 16, kFaces[5]);    // sphere centre faces the camera: -Z
    ExpectPixel(image, 36, 16, kFaces[1]);    // left rim: -X
    ExpectPixel(image, 48, 5, kFaces[3]);     // this camera has -y at the top: -Y
    ExpectPixel(image, 16, 40, 0xFFFF0000);   // projector texel (0, 0)
    ExpectPixel(image, 48, 56, 0xFFFFFFFF);   // texel (1, 1)
    ExpectGolden("texgen_matrices", image);
}

// 8. BMESH vertices bent between WORLD and WORLD1 by weights 1, 0.5 and 0,
// against hand-computed positions; a 0x111C mesh drawn unblended.
TEST_F(cGlCoordTest, SkinnedMeshBlendsOnTheCpu)
{
    D3DMATRIX identity = Identity(), projection = Ortho(0, kSize, kSize, 0, 0, 100);
    D3DMATRIX world = Translation(10, 0, 0), world1 = Translation(0, 20, 0);
    m_device->SetTransform(D3DTS_VIEW, &identity);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    m_device->SetTransform(D3DTS_WORLD, &world);
    m_device->SetTransform(D3DTS_WORLD1, &world1);
    m_device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    Begin();
    // Rows at y 4, 12, 20, 28 with weights 1, 1, 0.5, 0: blended to
    // (x + 10, 4), (x + 10, 12), (x + 5, 30), (x, 48).
    const float ys[4] = {4, 12, 20, 28}, weights[4] = {1, 1, 0.5f, 0};
    std::vector<tBMeshVertex> strip;
    for (int r = 0; r < 4; r++)
        for (float x : {4.0f, 20.0f})
            strip.push_back({x, ys[r], 50, weights[r], 0, 0, -1, 0, 0});
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(static_cast<UINT>(strip.size() * sizeof(tBMeshVertex)), D3DUSAGE_WRITEONLY,
                                           0x116, D3DPOOL_DEFAULT, &vb),
              D3D_OK);
    BYTE* data;
    vb->Lock(0, 0, &data, 0);
    memcpy(data, strip.data(), strip.size() * sizeof(tBMeshVertex));
    vb->Unlock();
    m_device->SetVertexShader(0x116);
    m_device->SetStreamSource(0, vb, sizeof(tBMeshVertex));
    ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 6), D3D_OK);
    m_device->SetStreamSource(0, nullptr, 0);
    vb->Release();

    // 0x111C with blending off: weights and indices are skipped by offset.
    struct tBone4
    {
        float x, y, z, w[3];
        uint8_t indices[4];
        float nx, ny, nz, u, v;
    };
    m_device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    D3DMATRIX right = Translation(36, 0, 0);
    m_device->SetTransform(D3DTS_WORLD, &right);
    const tBone4 quad[4] = {{4, 4, 50, {0.9f, 0.9f, 0.9f}, {1, 2, 3, 4}, 0, 0, -1, 0, 0},
                            {20, 4, 50, {0.9f, 0.9f, 0.9f}, {1, 2, 3, 4}, 0, 0, -1, 0, 0},
                            {4, 20, 50, {0.9f, 0.9f, 0.9f}, {1, 2, 3, 4}, 0, 0, -1, 0, 0},
                            {20, 20, 50, {0.9f, 0.9f, 0.9f}, {1, 2, 3, 4}, 0, 0, -1, 0, 0}};
    m_device->SetVertexShader(0x111C);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(tBone4)), D3D_OK);
    End();
    tImage image = Capture();
    ExpectPixel(image, 20, 8, 0xFFFFFFFF);    // first segment spans x 14..30
    ExpectPixel(image, 12, 8, 0xFF000000);
    ExpectPixel(image, 10, 46, 0xFFFFFFFF);   // last segment ends at x 4..20, y 48
    ExpectPixel(image, 27, 46, 0xFF000000);
    ExpectPixel(image, 45, 10, 0xFFFFFFFF);   // 0x111C quad at x 40..56
    ExpectPixel(image, 58, 10, 0xFF000000);
    ExpectGolden("skinned", image);
}

}   // namespace
