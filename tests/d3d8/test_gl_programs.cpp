// Golden image 9: the screen-refraction programs. Pass 1 through a bone
// matrix reproduces the screen texture (a tilted normal map shifts it),
// then the mask drawing clears alpha only; pass 2 looks up the environment
// map and fogs; the clip-space path draws a triangle clipped at z = 0.
#include <cmath>
#include <cstring>

#include "render/pipeline_pertrr_programs.h"
#include "test_gl_support.h"

namespace {

constexpr float kPi = 3.14159265f;

// The screen picture: 8 x 8 blocks of 8 x 8 texels.
uint32_t Block(int bx, int by)
{
    return 0xFF000000u | static_cast<uint32_t>(40 + 28 * bx) << 16 | static_cast<uint32_t>(40 + 28 * by) << 8 |
           ((bx + by) % 2 ? 0xE0u : 0x30u);
}

std::vector<uint32_t> Screen()
{
    std::vector<uint32_t> texels(64 * 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            texels[y * 64 + x] = Block(x / 8, y / 8);
    return texels;
}

// A normal-map texel: (n + 1) / 2 per channel.
std::vector<uint32_t> NormalMap(uint32_t left, uint32_t right, uint32_t bottomLeft, uint32_t bottomRight)
{
    std::vector<uint32_t> texels(64);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            texels[y * 8 + x] = y < 4 ? (x < 4 ? left : right) : (x < 4 ? bottomLeft : bottomRight);
    return texels;
}

D3DMATRIX RotationX(float angle)
{
    D3DMATRIX m = Identity();
    m._22 = std::cos(angle), m._23 = std::sin(angle);
    m._32 = -std::sin(angle), m._33 = std::cos(angle);
    return m;
}

// A 36-byte clip-space vertex (declaration B).
struct tClipVertex
{
    float x, y, z, w, nx, ny, nz, u, v;
};

class cGlProgramTest : public cGlTest
{
protected:
    void TearDown() override
    {
        if (m_device)
        {
            m_device->SetVertexShader(D3DFVF_XYZ);
            m_device->SetPixelShader(0);
            for (DWORD h : m_vertexShaders)
                EXPECT_EQ(m_device->DeleteVertexShader(h), D3D_OK);
            for (DWORD h : m_pixelShaders)
                EXPECT_EQ(m_device->DeletePixelShader(h), D3D_OK);
            m_device->SetStreamSource(0, nullptr, 0);
            m_device->SetIndices(nullptr, 0);
        }
        for (IDirect3DVertexBuffer8* b : m_vb)
            b->Release();
        for (IDirect3DIndexBuffer8* b : m_ib)
            b->Release();
        cGlTest::TearDown();
    }

    DWORD VertexShader(const DWORD* declaration, const DWORD* function)
    {
        DWORD handle = 0;
        EXPECT_EQ(m_device->CreateVertexShader(declaration, function, &handle, 0), D3D_OK)
            << (s_messages.empty() ? "" : s_messages.back());
        m_vertexShaders.push_back(handle);
        return handle;
    }
    DWORD PixelShader(const DWORD* function)
    {
        DWORD handle = 0;
        EXPECT_EQ(m_device->CreatePixelShader(function, &handle), D3D_OK)
            << (s_messages.empty() ? "" : s_messages.back());
        m_pixelShaders.push_back(handle);
        return handle;
    }
    void Constant(DWORD reg, float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        ASSERT_EQ(m_device->SetVertexShaderConstant(reg, v, 1), D3D_OK);
    }
    void Rows(DWORD reg, const D3DMATRIX& m) { ASSERT_EQ(m_device->SetVertexShaderConstant(reg, &m, 4), D3D_OK); }
    void Sampling(DWORD stage, IDirect3DTexture8* texture, DWORD address)
    {
        m_device->SetTexture(stage, texture);
        m_device->SetTextureStageState(stage, D3DTSS_ADDRESSU, address);
        m_device->SetTextureStageState(stage, D3DTSS_ADDRESSV, address);
        m_device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        m_device->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        m_device->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    }
    // A quad (-1, -1)..(1, 1) at z = 0 in a vertex and an index buffer,
    // uv (0, 0) at the top left; normals per corner (top left, top right,
    // bottom left, bottom right).
    void Quad(const float normals[4][3])
    {
        const float corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
        tMeshVertex vertices[4];
        for (int i = 0; i < 4; i++)
            vertices[i] = {corners[i][0], corners[i][1], 0, normals[i][0], normals[i][1], normals[i][2],
                           corners[i][2], corners[i][3]};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        IDirect3DVertexBuffer8* vb = nullptr;
        IDirect3DIndexBuffer8* ib = nullptr;
        ASSERT_EQ(m_device->CreateVertexBuffer(sizeof(vertices), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb), D3D_OK);
        ASSERT_EQ(m_device->CreateIndexBuffer(sizeof(indices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib),
                  D3D_OK);
        BYTE* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        memcpy(data, vertices, sizeof(vertices));
        vb->Unlock();
        ib->Lock(0, 0, &data, 0);
        memcpy(data, indices, sizeof(indices));
        ib->Unlock();
        m_device->SetStreamSource(0, vb, 32);
        m_device->SetIndices(ib, 0);
        m_vb.push_back(vb);
        m_ib.push_back(ib);
    }
    // The quad of Quad() through the programs over a dark grey target.
    tImage DrawQuad(DWORD vs, DWORD ps)
    {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1, 0);
        Begin();
        m_device->SetVertexShader(vs);
        m_device->SetPixelShader(ps);
        EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
        End();
        return Capture();
    }
    // The pass-1 states of the pipeline: stage 0 the normal map (projected,
    // wrapped), stage 1 coordinates only, stage 2 the screen (clamped).
    void Pass1States(IDirect3DTexture8* normals, IDirect3DTexture8* screen)
    {
        Sampling(0, normals, D3DTADDRESS_WRAP);
        m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
        m_device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        m_device->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 2);
        Sampling(2, screen, D3DTADDRESS_CLAMP);
    }
    // Pixel of an object-space point under rows (D3D pixel centres on integers).
    static void Project(const D3DMATRIX& m, float x, float y, float z, int* px, int* py)
    {
        float cx = x * m._11 + y * m._21 + z * m._31 + m._41;
        float cy = x * m._12 + y * m._22 + z * m._32 + m._42;
        float cw = x * m._14 + y * m._24 + z * m._34 + m._44;
        *px = static_cast<int>(std::lround((cx / cw + 1) * 32));
        *py = static_cast<int>(std::lround((1 - cy / cw) * 32));
    }
    static bool InsideBlock(int p) { return p % 8 >= 2 && p % 8 <= 6; }

    std::vector<IDirect3DVertexBuffer8*> m_vb;
    std::vector<IDirect3DIndexBuffer8*> m_ib;
    std::vector<DWORD> m_vertexShaders, m_pixelShaders;
};

// The environment picture: 4 x 4 blocks of 16 x 16 texels, alpha 0x80.
uint32_t EnvBlock(int bx, int by)
{
    return 0x80000000u | static_cast<uint32_t>(20 + 60 * bx) << 16 | static_cast<uint32_t>(20 + 60 * by) << 8 |
           static_cast<uint32_t>(200 - 40 * bx);
}

uint32_t Pack(float r, float g, float b, float a)
{
    auto q = [](float v) { return static_cast<uint32_t>(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255)); };
    return q(a) << 24 | q(r) << 16 | q(g) << 8 | q(b);
}

float Channel(uint32_t c, int shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f; }

// Clips a triangle list at z = 0 of clip space as the pipeline's clipper
// does: a triangle with one vertex behind becomes two, one with two behind
// shrinks, new vertices lie on the edges, windings stay.
void ClipNearPlane(const tMeshVertex* in, int count, const uint16_t* indices, int indexCount, const D3DMATRIX& m,
                   std::vector<tClipVertex>* vertices, std::vector<uint16_t>* out)
{
    for (int i = 0; i < count; i++)
    {
        const tMeshVertex& p = in[i];
        vertices->push_back({p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41,
                             p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
                             p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43,
                             p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44, p.nx, p.ny, p.nz, p.u, p.v});
    }
    auto split = [vertices](uint16_t front, uint16_t behind) {
        tClipVertex a = (*vertices)[front], b = (*vertices)[behind];
        float t = a.z / (a.z - b.z);
        float* fa = &a.x;
        const float* fb = &b.x;
        for (int k = 0; k < 9; k++)
            fa[k] += t * (fb[k] - fa[k]);
        vertices->push_back(a);
        return static_cast<uint16_t>(vertices->size() - 1);
    };
    for (int t = 0; t + 2 < indexCount; t += 3)
    {
        const uint16_t v[3] = {indices[t], indices[t + 1], indices[t + 2]};
        bool behind[3];
        int n = 0;
        for (int k = 0; k < 3; k++)
            n += behind[k] = (*vertices)[v[k]].z <= 0;
        if (n == 3)
            continue;
        if (n == 0)
        {
            out->insert(out->end(), v, v + 3);
            continue;
        }
        // A: the one vertex that differs; B and C follow it.
        int a = 0;
        while (behind[a] != (n == 1))
            a++;
        const uint16_t A = v[a], B = v[(a + 1) % 3], C = v[(a + 2) % 3];
        if (n == 2)
        {
            uint16_t ab = split(A, B), ac = split(A, C);
            out->insert(out->end(), {A, ab, ac});
        }
        else
        {
            uint16_t ba = split(B, A), ca = split(C, A);
            out->insert(out->end(), {ba, B, C, C, ca, ba});
        }
    }
}

// Pass 1 through a bone matrix: where the normal map is flat the screen
// texture comes back at the same pixels; where it tilts (n.x = 1) the
// lookup moves by c6.x = a quarter of the screen. Then the mask drawing of
// the same mesh (COLORWRITEENABLE 8, TFACTOR 0) leaves RGB and zeroes alpha.
TEST_F(cGlProgramTest, Pass1ReproducesTheScreenAndTheMaskClearsAlphaOnly)
{
    IDirect3DTexture8* screen = MakeTexture(D3DFMT_A8R8G8B8, 64, 64, {Screen()});
    IDirect3DTexture8* normals =
        MakeTexture(D3DFMT_A8R8G8B8, 8, 8, {NormalMap(0xFF8080FF, 0xFFFF80FF, 0xFF8080FF, 0xFFFF80FF)});
    const float n[4][3] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    Quad(n);
    const DWORD vs = VertexShader(pertrr::kDeclarationMesh, pertrr::kPass1Vertex.data());
    const DWORD ps = PixelShader(pertrr::kPass1Pixel.data());
    const D3DMATRIX bone = Multiply(RotationX(0.7f), Translation(0, 0, 3));
    const D3DMATRIX projection = PerspectiveFov(kPi / 3, 1, 0.5f, 50);
    const D3DMATRIX rows = Multiply(bone, projection);
    Rows(0, rows);
    Constant(5, 1, 1, 0, 0);
    Constant(6, 0.25f, 0, 0, 1.0f / 480);
    Constant(9, 0.5f, -0.5f, 0.5f, 0.5f);
    Pass1States(normals, screen);
    const tImage pass1 = DrawQuad(vs, ps);

    // The mask: fixed function, the same mesh and transform.
    Begin();
    m_device->SetPixelShader(0);
    m_device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    const D3DMATRIX identity = Identity();
    m_device->SetTransform(D3DTS_WORLD, &bone);
    m_device->SetTransform(D3DTS_VIEW, &identity);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 8);
    for (DWORD stage = 0; stage < 3; stage++)
        m_device->SetTexture(stage, nullptr);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    ASSERT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    End();
    const tImage masked = Capture();

    int checked = 0;
    for (float u : {0.2f, 0.35f, 0.65f, 0.8f})
        for (float v : {0.15f, 0.4f, 0.6f, 0.85f})
        {
            int px, py;
            Project(rows, 2 * u - 1, 1 - 2 * v, 0, &px, &py);
            if (!InsideBlock(px) || !InsideBlock(py))
                continue;
            const int texel = std::min(px + (u > 0.5f ? 16 : 0), 63);
            const uint32_t expected = Block(texel / 8, py / 8);
            ExpectPixel(pass1, px, py, expected, 2, true);
            ExpectPixel(masked, px, py, expected & 0x00FFFFFFu, 2, true);
            checked++;
        }
    EXPECT_GE(checked, 6);
    ExpectPixel(masked, 1, 1, 0xFF202020, 0, true);
    ExpectPixel(masked, 32, 60, 0xFF202020, 0, true);
    ExpectGolden("program_pass1_mask", masked);
}

// Pass 2: per-vertex normals chosen so that d = e . n = 1/2 and the
// reflected vector is the same at every corner; the quadrants of the normal
// map move the lookup by c8 into the four environment blocks. Fog factor
// p.w c13.x + c13.y = 4 (-1/4) + 3/2 = 1/2.
TEST_F(cGlProgramTest, Pass2LooksUpTheEnvironmentAndFogs)
{
    std::vector<uint32_t> environment(64 * 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            environment[y * 64 + x] = EnvBlock(x / 16, y / 16);
    IDirect3DTexture8* env = MakeTexture(D3DFMT_A8R8G8B8, 64, 64, {environment});
    IDirect3DTexture8* normals =
        MakeTexture(D3DFMT_A8R8G8B8, 8, 8, {NormalMap(0xFF8080FF, 0xFFFF80FF, 0xFF80FFFF, 0xFFFFFFFF)});
    const float s18 = std::sqrt(18.0f), rz = 0.5f * s18 / 4;
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    float n[4][3];
    for (int i = 0; i < 4; i++)
    {
        n[i][0] = -corners[i][0] / s18;
        n[i][1] = -corners[i][1] / s18;
        n[i][2] = -4 / s18 + rz;
    }
    Quad(n);
    const DWORD vs = VertexShader(pertrr::kDeclarationMesh, pertrr::kPass2Vertex.data());
    const DWORD ps = PixelShader(pertrr::kPass2Pixel.data());
    const D3DMATRIX rows = Multiply(Translation(0, 0, 4), PerspectiveFov(kPi / 3, 1, 0.5f, 50));
    Rows(0, rows);
    Constant(4, 0, 0, -4, 0.5f);
    Constant(7, 1, 1, 0, 0);
    Constant(8, 0.25f, 0, 0, 0.25f);
    Constant(9, 0.5f, 0, 0, 0);
    Constant(10, 0, 0.5f, 0, 0);
    Constant(11, 0.5f, 0.25f, 0, 0);
    Constant(12, 0.3f, 0.4f, 0, 1);
    Constant(13, -0.25f, 1.5f, 0, 1);
    const float pixelConstant[4] = {1.0f, 0.5f, 1.0f, 0.25f};
    ASSERT_EQ(m_device->SetPixelShaderConstant(0, pixelConstant, 1), D3D_OK);
    Sampling(0, normals, D3DTADDRESS_WRAP);
    m_device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    m_device->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 2);
    Sampling(2, env, D3DTADDRESS_WRAP);
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    const tImage image = DrawQuad(vs, ps);

    // Reflection (0, 0, rz): r' = rz c11 + c12.
    const float alpha = 0.0625f * 0.75f + 0.25f + (2 * 128 / 255.0f - 1);
    const int probes[4][2] = {{24, 24}, {40, 24}, {24, 40}, {40, 40}};
    for (int q = 0; q < 4; q++)
    {
        const uint32_t texel = EnvBlock(2 + q % 2, 2 + q / 2);
        const float r = Channel(texel, 16), g = Channel(texel, 8) * 0.5f, b = Channel(texel, 0);
        ExpectPixel(image, probes[q][0], probes[q][1], Pack(0.5f * r, 0.5f * g, 0.5f * b + 0.5f, alpha), 2, true);
    }
    ExpectPixel(image, 4, 4, 0xFF202020, 0, true);
    ExpectGolden("program_pass2_fog", image);
}

// The clip-space program draws what the CPU clipper leaves of a floor
// triangle reaching behind the camera: the screen texture at the same
// pixels from the bottom edge up to the triangle's far edge.
TEST_F(cGlProgramTest, ClippedPathDrawsATriangleCrossingTheNearPlane)
{
    IDirect3DTexture8* screen = MakeTexture(D3DFMT_A8R8G8B8, 64, 64, {Screen()});
    IDirect3DTexture8* normals =
        MakeTexture(D3DFMT_A8R8G8B8, 8, 8, {NormalMap(0xFF8080FF, 0xFF8080FF, 0xFF8080FF, 0xFF8080FF)});
    const DWORD vs = VertexShader(pertrr::kDeclarationClipped, pertrr::kPass1ClippedVertex.data());
    const DWORD ps = PixelShader(pertrr::kPass1Pixel.data());
    const tMeshVertex triangle[3] = {{-1.5f, -0.5f, 3, 0, 1, 0, 0, 0},
                                     {1.5f, -0.5f, 3, 0, 1, 0, 1, 0},
                                     {0, -0.5f, -1, 0, 1, 0, 0.5f, 1}};
    const uint16_t indices[3] = {0, 1, 2};
    std::vector<tClipVertex> clipped;
    std::vector<uint16_t> clippedIndices;
    ClipNearPlane(triangle, 3, indices, 3, PerspectiveFov(kPi / 3, 1, 0.5f, 50), &clipped, &clippedIndices);
    ASSERT_EQ(clippedIndices.size(), 6u);
    Constant(5, 1, 1, 0, 0);
    Constant(6, 1.0f / 640, 0, 0, 1.0f / 480);
    Constant(9, 0.5f, -0.5f, 0.5f, 0.5f);
    Pass1States(normals, screen);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1, 0);
    Begin();
    m_device->SetVertexShader(vs);
    m_device->SetPixelShader(ps);
    ASSERT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(clipped.size()), 2,
                                               clippedIndices.data(), D3DFMT_INDEX16, clipped.data(),
                                               sizeof(tClipVertex)),
              D3D_OK);
    End();
    const tImage image = Capture();
    for (const auto& p : {std::make_pair(34, 60), std::make_pair(5, 53), std::make_pair(60, 50)})
        ExpectPixel(image, p.first, p.second, Block(p.first / 8, p.second / 8), 2, true);
    ExpectPixel(image, 34, 36, 0xFF202020, 0, true);
    ExpectPixel(image, 34, 10, 0xFF202020, 0, true);
    ExpectGolden("program_clipped", image);
}

}   // namespace
