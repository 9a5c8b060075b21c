// 10,000 draws of a 128-triangle mesh alternating between the two passes of
// the screen-refraction pipeline (vertex and pixel programs, new constants
// every draw), beside the same draws with fixed-function states (two state
// sets, a new world matrix every draw). Each run ends with glFinish.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d8.h"
#include "platform/d3d8/gl/gl_backend.h"
#include "platform/d3d8/sim_config.h"
#include "render/pipeline_pertrr_programs.h"

namespace {

// Compares the cost of switching programs and constants on every draw with that of switching
// fixed-function states. tScene holds what both sides share: Make creates the device, a grid mesh
// and three textures and sets the common states, and the destructor takes them down, even after a
// Make that returned false. Programs and FixedFunction add their own shaders or transforms, then
// pick a pass from the parity of the draw number and a fresh matrix from Rows. Setup and teardown
// stay outside the timed loops.
constexpr int kDraws = 10000;
constexpr int kGrid = 8;   // 8 x 8 quads

// Eight floats, 32 bytes. That size is written as a plain 32 in the buffer sizes, the copy and the
// stream stride, so a new field has to be carried into each of them as well as into the vertex
// declarations.
struct tVertex
{
    float x, y, z, nx, ny, nz, u, v;
};

// Owns one reference to each interface it holds. Make is meant to run once per object: it
// overwrites the pointers without releasing earlier ones.
struct tScene
{
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    IDirect3DTexture8* textures[3] = {};   // normal map, screen, environment
    UINT vertices = 0, triangles = 0;

    // Returns false before any buffer or texture exists when no device can be made; the caller
    // must then skip its run, as the device pointer is not usable.
    bool Make()
    {
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        setenv("LP_NUM_THREADS", "2", 0);
        sim::SetBackend("gl");
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = reinterpret_cast<HWND>(0x1000);
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, 0x84, &pp, &device) != D3D_OK)
            return false;
        std::vector<tVertex> mesh;
        std::vector<uint16_t> indices;
        // Nine points per side make 81 vertices, well within 16-bit indices. The y coordinate
        // falls as v rises, so v = 0 is the top edge at y = 1.
        for (int y = 0; y <= kGrid; y++)
            for (int x = 0; x <= kGrid; x++)
            {
                float u = static_cast<float>(x) / kGrid, v = static_cast<float>(y) / kGrid;
                mesh.push_back({2 * u - 1, 1 - 2 * v, 0, 0, 0, -1, u, v});
            }
        for (int y = 0; y < kGrid; y++)
            for (int x = 0; x < kGrid; x++)
            {
                // The corners are a and b on one row with c and d below them. For x = 2, y = 1
                // they are 11, 12, 20 and 21, giving the triangles 11 12 20 and 20 12 21, which
                // share the diagonal from b to c.
                uint16_t a = static_cast<uint16_t>(y * (kGrid + 1) + x), b = static_cast<uint16_t>(a + 1),
                         c = static_cast<uint16_t>(a + kGrid + 1), d = static_cast<uint16_t>(c + 1);
                indices.insert(indices.end(), {a, b, c, c, b, d});
            }
        vertices = static_cast<UINT>(mesh.size());
        triangles = static_cast<UINT>(indices.size() / 3);
        BYTE* data = nullptr;
        device->CreateVertexBuffer(vertices * 32, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb);
        vb->Lock(0, 0, &data, 0);
        memcpy(data, mesh.data(), vertices * 32);
        vb->Unlock();
        device->CreateIndexBuffer(static_cast<UINT>(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                  D3DPOOL_MANAGED, &ib);
        ib->Lock(0, 0, &data, 0);
        memcpy(data, indices.data(), indices.size() * 2);
        ib->Unlock();
        const UINT sizes[3] = {8, 64, 64};
        for (int t = 0; t < 3; t++)
        {
            device->CreateTexture(sizes[t], sizes[t], 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t]);
            D3DLOCKED_RECT locked;
            textures[t]->LockRect(0, &locked, nullptr, 0);
            for (UINT y = 0; y < sizes[t]; y++)
                for (UINT x = 0; x < sizes[t]; x++)
                {
                    // Texture 0 is one constant texel, while the others hold gradients. The factor
                    // 4 fits their 64-texel size: the last column gives 63 * 4 = 252, which still
                    // fits its 8 bits.
                    uint32_t texel = t == 0 ? 0xFF8080FFu : 0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | 0x80u;
                    memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &texel, 4);
                }
            textures[t]->UnlockRect(0);
        }
        device->SetStreamSource(0, vb, 32);
        device->SetIndices(ib, 0);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // With depth writes off no draw alters the depth buffer, so earlier draws cannot hide
        // later ones and the pixel work stays comparable across the run.
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_FOGCOLOR, 0xFF4060A0);
        for (DWORD stage = 0; stage < 3; stage++)
        {
            device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
            device->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
            // The mesh carries a single coordinate set, so all three stages are pointed at set 0.
            device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
        }
        device->SetTexture(0, textures[0]);
        // Stage 1 starts empty. Programs leaves it so, while FixedFunction binds a texture there
        // in its loop.
        device->SetTexture(1, nullptr);
        return true;
    }
    ~tScene()
    {
        // Bindings are cleared before the releases so that the device gives up its own references
        // first. The null tests here and below cover a Make that stopped early.
        if (device)
        {
            device->SetStreamSource(0, nullptr, 0);
            device->SetIndices(nullptr, 0);
            for (DWORD stage = 0; stage < 3; stage++)
                device->SetTexture(stage, nullptr);
        }
        for (IDirect3DTexture8* t : textures)
            if (t)
                t->Release();
        if (vb)
            vb->Release();
        if (ib)
            ib->Release();
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
    }
    // The mesh's matrix for draw i: turning, inside a perspective view.
    static D3DMATRIX Rows(int i)
    {
        // A thousandth of a radian per draw: every draw of a run gets a different matrix, and the
        // last, at 9.999 radians, has turned about 1.6 times.
        const float a = 0.001f * static_cast<float>(i), c = std::cos(a), s = std::sin(a);
        D3DMATRIX m = {};
        // Rotation about z, then z = 3, then a 60-degree perspective (near 0.5, far 50).
        const float f = 1.7320508f, q = 50.0f / 49.5f;
        m._11 = c * f, m._12 = s * f, m._21 = -s * f, m._22 = c * f;
        m._33 = q, m._34 = 1;
        // The shift to z = 3 passes through the projection: the depth term is 3q - 0.5q, about
        // 2.525, and w is 3. The flat mesh therefore lands at depth 2.525 / 3, about 0.84, inside
        // the 0 to 1 range.
        m._43 = 3 * q - 0.5f * q, m._44 = 3;
        return m;
    }
};

void Programs(benchmark::State& state)
{
    tScene scene;
    if (!scene.Make())
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    IDirect3DDevice8* device = scene.device;
    // Index 0 is the first pass and 1 the second in both arrays, so one pass number selects a
    // matching pair.
    DWORD vs[2] = {}, ps[2] = {};
    device->CreateVertexShader(pertrr::kDeclarationMesh, pertrr::kPass1Vertex.data(), &vs[0], 0);
    device->CreateVertexShader(pertrr::kDeclarationMesh, pertrr::kPass2Vertex.data(), &vs[1], 0);
    device->CreatePixelShader(pertrr::kPass1Pixel.data(), &ps[0]);
    device->CreatePixelShader(pertrr::kPass2Pixel.data(), &ps[1]);
    const float pass1[5][4] = {{1, 1, 0, 0}, {1.0f / 640, 0, 0, 1.0f / 480}, {1, 1, 0, 0}, {1, 0, 0, 1},
                               {0.5f, -0.5f, 0.5f, 0.5f}};
    const float pass2[10][4] = {{0, 0, -3, 0.5f}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 1},
                                {0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 1},
                                {-0.25f, 1.5f, 0, 1}};
    const float colour[4] = {1, 1, 1, -0.33f};
    // Both passes read c9: pass 1's screen mapping wins.
    device->SetVertexShaderConstant(4, pass2, 10);
    // The call before filled c4 to c13; this one replaces c5 to c9, so their order matters. c7 and
    // c8 are equal in both tables and pass 2 has zeros in c5 and c6, which is why a single upload
    // can serve both passes.
    device->SetVertexShaderConstant(5, pass1, 5);
    device->SetPixelShaderConstant(0, colour, 1);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
    for (auto _ : state)
    {
        device->BeginScene();
        for (int i = 0; i < kDraws; i++)
        {
            const int pass = i & 1;
            const D3DMATRIX rows = tScene::Rows(i);
            device->SetVertexShader(vs[pass]);
            device->SetPixelShader(ps[pass]);
            // One register per row fills c0 to c3, just below the constants set before the loop,
            // so those last for the whole run.
            device->SetVertexShaderConstant(0, &rows, 4);
            // The pass number doubles as the flag: fog is off for pass 0 and on for pass 1.
            device->SetRenderState(D3DRS_FOGENABLE, pass);
            device->SetTexture(2, scene.textures[1 + pass]);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, scene.vertices, 0, scene.triangles);
        }
        device->EndScene();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    // A plain vertex format and no pixel program are selected first, so none of the handles
    // deleted below is still current.
    device->SetVertexShader(D3DFVF_XYZ);
    device->SetPixelShader(0);
    for (int k = 0; k < 2; k++)
    {
        device->DeleteVertexShader(vs[k]);
        device->DeletePixelShader(ps[k]);
    }
}

void FixedFunction(benchmark::State& state)
{
    tScene scene;
    if (!scene.Make())
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    IDirect3DDevice8* device = scene.device;
    const D3DMATRIX identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    // View and projection stay at identity because Rows already contains both; its matrix goes in
    // as the world transform, and the product is the same.
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    // Two state sets standing for the two passes: three textured stages.
    const DWORD ops[2][3] = {{D3DTOP_SELECTARG1, D3DTOP_MODULATE, D3DTOP_MODULATE2X},
                             {D3DTOP_SELECTARG1, D3DTOP_ADD, D3DTOP_MODULATE}};
    for (auto _ : state)
    {
        device->BeginScene();
        for (int i = 0; i < kDraws; i++)
        {
            const int pass = i & 1;
            const D3DMATRIX rows = tScene::Rows(i);
            device->SetTransform(D3DTS_WORLD, &rows);
            // Stage 0 has the same operation in both sets, so its call repeats a value; stages 1
            // and 2 change on every draw.
            for (DWORD stage = 0; stage < 3; stage++)
                device->SetTextureStageState(stage, D3DTSS_COLOROP, ops[pass][stage]);
            device->SetRenderState(D3DRS_FOGENABLE, pass);
            device->SetTexture(1, scene.textures[1]);
            // Pass 0 puts textures[1] on stages 1 and 2 alike, pass 1 puts textures[2] here. Stage
            // 2 thus changes on each draw while stage 1 is set again to what it had.
            device->SetTexture(2, scene.textures[1 + pass]);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, scene.vertices, 0, scene.triangles);
        }
        device->EndScene();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

BENCHMARK(Programs)->Unit(benchmark::kMillisecond);
BENCHMARK(FixedFunction)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
