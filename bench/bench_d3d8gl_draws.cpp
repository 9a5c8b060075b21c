// 10,000 draws of 100 small triangles with a state change every 10 draws:
// through the Direct3D 8 stand-in's OpenGL backend, and the same draws
// issued directly to OpenGL (the limit on this machine). Each run ends
// with glFinish, so the rendering itself is counted on both sides.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d8.h"
#include "platform/d3d8/gl/context.h"
#include "platform/d3d8/gl/gl_backend.h"
#include "platform/d3d8/sim_config.h"

namespace {

// Finds what the Direct3D layer adds to a small draw. Both benchmarks call Environment before they
// touch the driver, take the same vertices from Triangles, and set up buffers and fixed states
// ahead of the timed loop. ThroughStandIn then draws through a device, while DirectGl draws into a
// framebuffer object of its own. Any state changed on one side needs its equal on the other, or
// the comparison no longer holds.
constexpr int kDraws = 10000;
constexpr int kTriangles = 100;

// Both APIs are told this layout by hand: a stride of 24 bytes, with the colour at byte 12 after
// three floats. Moving a field means changing the vertex format code and the GL pointers too.
struct tVertex
{
    float x, y, z;
    DWORD colour;
    float u, v;
};

// 100 small triangles spread over a 64 x 64 target (camera space = clip space).
std::vector<tVertex> Triangles()
{
    std::vector<tVertex> v;
    for (int i = 0; i < kTriangles; i++)
    {
        // Ten columns by ten rows: triangle 37 starts at x = -0.9 + 7 * 0.18 = 0.36, y = -0.9 + 3
        // * 0.18 = -0.36. The last one ends at 0.82, so nothing is clipped.
        float x = -0.9f + 0.18f * (i % 10), y = -0.9f + 0.18f * (i / 10);
        // Alpha is fixed at 0x80 so that blending has an effect; the product wraps as unsigned and
        // its low 24 bits give a repeatable colour.
        DWORD c = 0x80000000u | static_cast<DWORD>(i * 2654435761u & 0xFFFFFF);
        v.push_back({x, y, 0.5f, c, 0, 0});
        v.push_back({x + 0.1f, y, 0.5f, c, 1, 0});
        v.push_back({x, y + 0.1f, 0.5f, c, 0, 1});
    }
    return v;
}

void Environment()
{
    // The final 0 keeps a value already present in the environment. Mesa reads these variables
    // while setting up its driver, so they must be in place before the first context.
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("LP_NUM_THREADS", "2", 0);
}

void ThroughStandIn(benchmark::State& state)
{
    Environment();
    sim::SetBackend("gl");
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = reinterpret_cast<HWND>(0x1000);
    pp.Windowed = TRUE;
    IDirect3DDevice8* device = nullptr;
    // The null test comes first so that CreateDevice is not called through a missing interface.
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, 0x84, &pp, &device) != D3D_OK)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    std::vector<tVertex> triangles = Triangles();
    IDirect3DVertexBuffer8* vb = nullptr;
    device->CreateVertexBuffer(static_cast<UINT>(triangles.size() * sizeof(tVertex)), D3DUSAGE_WRITEONLY, 0x142,
                               D3DPOOL_DEFAULT, &vb);
    BYTE* data;
    vb->Lock(0, 0, &data, 0);
    memcpy(data, triangles.data(), triangles.size() * sizeof(tVertex));
    vb->Unlock();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The second argument is by default the current colour, which at stage 0 is the vertex colour,
    // so the triangles need no texture.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetVertexShader(0x142);
    device->SetStreamSource(0, vb, sizeof(tVertex));
    for (auto _ : state)
    {
        device->BeginScene();
        for (int i = 0; i < kDraws; i++)
        {
            // Draws 0 to 9 are opaque, 10 to 19 blended, and so on. The last group, 999, is odd
            // and leaves blending on, so the next iteration's first call is a real change as well.
            if (i % 10 == 0)
                device->SetRenderState(D3DRS_ALPHABLENDENABLE, (i / 10) & 1);
            device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTriangles);
        }
        device->EndScene();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    // Unbound first, so the device no longer refers to the buffer when it is released.
    device->SetStreamSource(0, nullptr, 0);
    vb->Release();
    device->Release();
    d3d->Release();
}

void DirectGl(benchmark::State& state)
{
    Environment();
    if (!d3d8sim::gl::EnsureContext(nullptr))
    {
        state.SkipWithError("no OpenGL context");
        return;
    }
    GLuint texture, fbo, buffer;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, 64, 64);
    std::vector<tVertex> triangles = Triangles();
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangles.size() * sizeof(tVertex)), triangles.data(),
                 GL_STATIC_DRAW);
    // With a buffer bound, these pointers are byte offsets into it, so the binding and upload
    // above must come first.
    glVertexPointer(3, GL_FLOAT, sizeof(tVertex), nullptr);
    // GL_BGRA as the size matches a colour DWORD in little-endian memory, where blue is the lowest
    // byte.
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(tVertex), reinterpret_cast<const void*>(12));
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (auto _ : state)
    {
        for (int i = 0; i < kDraws; i++)
        {
            if (i % 10 == 0)
            {
                if ((i / 10) & 1)
                    glEnable(GL_BLEND);
                else
                    glDisable(GL_BLEND);
            }
            // GL counts vertices where DrawPrimitive counts triangles, hence 300 here for the same
            // 100 triangles.
            glDrawArrays(GL_TRIANGLES, 0, kTriangles * 3);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    // The arrays are switched off before their buffer is deleted, so no later draw in this context
    // fetches through them.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteBuffers(1, &buffer);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
}

BENCHMARK(ThroughStandIn)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectGl)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
