#pragma once
// cRenderNULL: the renderer without a device. It draws nothing but keeps
// every table, handle, count and setting the rest of the engine reads, so
// world loading, models, effects, fonts, debug drawing and the precache all
// run headless (tests, servers, machines without graphics). The render
// interface makes it for every "r_api" other than 1.
//
//   render = snew<cRenderNULL>();          // installs the null shader, pass and texture factories
//   render->Init(nullptr, params);         // tables, fixed capabilities, Lua globals
//   render->BeginFrame(0);                 // 1; no frame is marked open
//   ...                                    // batches are counted and emptied
//   render->EndFrame(1);                   // Flip counts the frame
//
// Capabilities: no hardware transform and lighting, textures at most
// 256 x 256, square, powers of two, aspect ratio 1, post-processing, two
// texture stages that add or modulate, 32 MiB of texture memory.
#include "render/render.h"
#include "render/shader.h"
#include "render/shader_pass.h"
#include "render/texture.h"

// A buffer without device memory: kind, element count and the caller's
// data as source; its element size stays 0 (GetMemSize 0). Lock hands out
// a scratch block of the kind's element size times the count, made at the
// first lock and owned by the buffer, so a caller may write through it.
class cRenderBufferNULL : public cRenderBuffer
{
public:
    cRenderBufferNULL() : m_pScratch(nullptr), m_nScratchBytes(0) {}
    ~cRenderBufferNULL() override;

    void Init(_tRenderBufferType type, void* data, int count) override;
    // out = the scratch block plus start bytes; length bytes from there (0:
    // the rest) must lie inside it. 1 and the locked flag, else out null,
    // 0 and a channel-21 line.
    int Lock(void*& out, int start, int length) override;
    void Unlock() override;

    // Bytes of the scratch block a lock hands out.
    size_t GetScratchBytes() const;

private:
    unsigned char* m_pScratch;   // tracked; filled from the source at the first lock
    size_t m_nScratchBytes;
};

// A tank of five per-particle arrays: positions (12 bytes a particle),
// sizes (8), colours (4), rotations (4), texture rectangles (16).
class cRenderParticleTankNULL : public cRenderParticleTank
{
public:
    cRenderParticleTankNULL();
    ~cRenderParticleTankNULL() override;

    // n particles, n drawn, 4n vertices, 2n triangles, centre x 0; the arrays for n particles.
    void Init(int particles) override;
    // The stream's array and stride; 1 (another stream value leaves data as it is).
    int Lock(_tRenderParticleTankFlag stream, tRenderParticleTankLockData& data) override;
    void Unlock() override {}
    void SetCenter(tVect2& center) override;
    void SetDrawingParticleCount(int count) override { m_nDrawingParticles = count; }
    void Draw(int) override {}

private:
    void FreeStreams();
    unsigned char* m_pStreams[RENDER_PTANK_STREAMS];   // tracked
};

// Shaders compile as the base does and set no device state.
class cShaderNULL : public cShader
{
public:
    void SetStates() override {}
    void Compile() override { cShader::Compile(); }
    static cShader* InstanceShaderNULL();
};

class cShaderPassNULL : public cShaderPass
{
public:
    void SetStates() override {}
    void Compile() override {}
    static cShaderPass* InstanceShaderPassNULL();
};

// Textures load nothing and cannot be locked.
class cTextureNULL : public cTexture
{
public:
    void Load() override {}
    void Reload() override {}
    int Unlock() override { return 0; }
    using cTexture::Load;
    using cTexture::Lock;
    // 0; the outputs are not touched.
    virtual int Lock(tRect<int>& rect, unsigned char*& bits, int& pitch);
    static cTexture* InstanceTextureNULL();
};

class cRenderNULL : public cRender
{
public:
    // Installs the null shader, shader-pass and texture factories.
    cRenderNULL();
    ~cRenderNULL() override;

    // The four empty tables, the parameters, the fixed capabilities and
    // their Lua globals in the shader manager's state (when it exists); 1.
    int Init(HWND window, const tRenderParam& params) override;
    void Close() override {}
    // Empties the batch and counts the flush.
    void Flush() override;
    void DrawMesh(void*, int, int, const m4x4&, int, _tRenderVertexType, _tRenderPrimitive) override {}
    void DrawMesh(tVXBMesh*, int, unsigned short*, int, int, const m4x4&, const m4x4&, int, _tRenderPrimitive) override
    {
    }
    void DrawMesh(void*, int, unsigned short*, int, int, const m4x4&, int, _tRenderVertexType, _tRenderPrimitive) override
    {
    }
    // Only in a window (0 full screen): viewport (0, 0, w, h) of at least
    // 1 x 1, a depth handle 1 when asked, the window; entered in the table.
    int CreateTarget(int width, int height, HWND window, cRenderTarget& target, int withDepth) override;
    // A deleted target stays in the table.
    void DeleteTarget(cRenderTarget&) override {}
    void SetTarget(const cRenderTarget&, int) override {}
    void RestoreTarget(int) override {}
    // Neither the per-type lists nor the lights count change.
    void ApplyLights(int) override {}
    void DrawBuffer(int, int, const m4x4&, const m4x4&, int, int, _tRenderPrimitive) override {}
    void DrawBuffer(int, int, const m4x4&, int, int, _tRenderPrimitive) override {}
    void DrawComplexBuffer(int, const m4x4&) override {}
    void Clear(unsigned, float, unsigned, unsigned) override {}
    // 1; no frame is marked open (screenshots stay allowed).
    int BeginFrame() override { return 1; }
    void EndFrame() override {}
    // Counts the frame; 1.
    int Flip() override;
    void ApplyGamma() override {}

    // Three more operations that do nothing.
    virtual void TakeScreenShot(void (*callback)(void*), cRenderScreenShot* shot, void* context);
    virtual void SetViewPort(tRect<float>& rect, int flag);
    virtual void DrawComplexBuffer(int handle, const m4x4* matrices, m4x4& world);

    using cRender::BeginFrame;
    using cRender::CreateTarget;
    using cRender::DrawBuffer;
    using cRender::DrawComplexBuffer;
    using cRender::DrawMesh;
    using cRender::EndFrame;
    using cRender::SetTarget;
    using cRender::SetViewPort;
    using cRender::TakeScreenShot;

protected:
    void CreateBuffer(int slot, _tRenderBufferType type, void* data, int count) override;
    void CreateParticleTank(int slot, int particles) override;
    void SetView(const m4x4&) override {}
    void SetProj(const m4x4&) override {}
    using cRender::CreateBuffer;
    using cRender::CreateParticleTank;
};
