// The null backend: the renderer, buffer, particle tank, shader, pass and
// texture that draw nothing.
#include "render/render_null.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "render/shader_manager.h"

namespace {
// Bytes per particle in each stream, indexed by stream number. Init sizes the blocks with it and
// Lock reports it as the stride, so both must use the same table.
const uint32_t kStreamStride[RENDER_PTANK_STREAMS] = {12, 8, 4, 4, 16};
}   // namespace

// ---- buffer ----------------------------------------------------------------------------------

cRenderBufferNULL::~cRenderBufferNULL()
{
    GUARD_BEGIN("cRenderBufferNULL::~cRenderBufferNULL");
    quietsfree(m_pScratch);
    GUARD_END;
}

// Only records its arguments: nothing is copied or allocated until the first Lock, so data must
// stay readable until then.
void cRenderBufferNULL::Init(_tRenderBufferType type, void* data, int count)
{
    GUARD_BEGIN("cRenderBufferNULL::Init");
    m_nType = type;
    m_pSource = data;
    m_nSize = count;
    GUARD_END;
}

size_t cRenderBufferNULL::GetScratchBytes() const
{
    // The type is checked before it indexes the size table. A result of 0 makes Lock refuse every
    // request, because no start lies below it.
    if (m_nSize <= 0 || m_nType < 0 || m_nType >= RENDER_BUFFER_COUNT)
        return 0;
    return static_cast<size_t>(m_nSize) * g_RenderBufferSize[m_nType];
}

int cRenderBufferNULL::Lock(void*& out, int start, int length)
{
    GUARD_BEGIN("cRenderBufferNULL::Lock");
    out = nullptr;
    const size_t bytes = GetScratchBytes();
    // The sum is formed in size_t so that two large ints cannot overflow. For a buffer of 400
    // bytes, start 396 with length 4 passes, while start 400 fails even with length 0.
    if (start < 0 || length < 0 || static_cast<size_t>(start) >= bytes ||
        static_cast<size_t>(start) + static_cast<size_t>(length) > bytes)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderBufferNULL::Lock: bytes %d to %d outside the buffer of %zu\n", start,
                                start + length, bytes);
        return 0;
    }
    // The whole buffer is filled on the first successful Lock, whatever range was asked for. Later
    // locks return the same block, so what a caller wrote is still there and changes to the source
    // are no longer seen.
    if (!m_pScratch)
    {
        m_pScratch = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(bytes));
        m_nScratchBytes = bytes;
        if (m_pSource)
            CrtMemcpy(m_pScratch, m_pSource, bytes);
        else
            memset(m_pScratch, 0, bytes);
    }
    out = m_pScratch + start;
    m_bLocked = 1;
    return 1;
    GUARD_END;
}

void cRenderBufferNULL::Unlock()
{
    // The scratch block is kept; it is freed in the destructor.
    m_bLocked = 0;
}

// ---- particle tank ---------------------------------------------------------------------------

cRenderParticleTankNULL::cRenderParticleTankNULL() : m_pStreams{} {}

cRenderParticleTankNULL::~cRenderParticleTankNULL()
{
    GUARD_BEGIN("cRenderParticleTankNULL::~cRenderParticleTankNULL");
    FreeStreams();
    GUARD_END;
}

void cRenderParticleTankNULL::FreeStreams()
{
    // Also runs at the start of the first Init, when the constructor has left the pointers null.
    for (unsigned char*& stream : m_pStreams)
        quietsfree(stream);
}

void cRenderParticleTankNULL::Init(int particles)
{
    GUARD_BEGIN("cRenderParticleTankNULL::Init");
    FreeStreams();
    if (particles < 0)
        particles = 0;
    m_nParticles = m_nDrawingParticles = particles;
    // Four vertices and two triangles per particle: 10 particles give 40 and 20, and streams of
    // 120, 80, 40, 40 and 160 bytes.
    m_nVertices = 4 * particles;
    m_nTriangles = 2 * particles;
    m_vCenter.x = 0.0f;
    for (int s = 0; s < RENDER_PTANK_STREAMS; ++s)
    {
        const size_t bytes = static_cast<size_t>(particles) * kStreamStride[s];
        // At least one byte is requested, so a tank of zero particles still has a block for each
        // stream.
        m_pStreams[s] = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(bytes ? bytes : 1));
        memset(m_pStreams[s], 0, bytes ? bytes : 1);
    }
    GUARD_END;
}

int cRenderParticleTankNULL::Lock(_tRenderParticleTankFlag stream, tRenderParticleTankLockData& data)
{
    if (stream < 0 || stream >= RENDER_PTANK_STREAMS)
        return 1;
    // The caller gets the tank's own memory, valid until the next Init or the tank's destruction.
    // With stream 4 the stride is 16, so particle 3 starts at byte 48.
    data.data = m_pStreams[stream];
    data.stride = kStreamStride[stream];
    return 1;
}

void cRenderParticleTankNULL::SetCenter(tVect2& center)
{
    m_vCenter = center;
}

// ---- shader, pass, texture -------------------------------------------------------------------

cShader* cShaderNULL::InstanceShaderNULL()
{
    return snew<cShaderNULL>();
}

cShaderPass* cShaderPassNULL::InstanceShaderPassNULL()
{
    return snew<cShaderPassNULL>();
}

int cTextureNULL::Lock(tRect<int>&, unsigned char*&, int&)
{
    // Reports failure and leaves the output arguments untouched, so a caller must test the result
    // before using them.
    return 0;
}

cTexture* cTextureNULL::InstanceTextureNULL()
{
    return snew<cTextureNULL>();
}

// ---- renderer --------------------------------------------------------------------------------

cRenderNULL::cRenderNULL()
{
    // These pointers are shared by the whole program and take effect on construction, before Init.
    // The destructor does not put back earlier values, so they stay until something else assigns
    // them.
    cShader::m_pInstanceFunction = cShaderNULL::InstanceShaderNULL;
    cShaderPass::m_pInstanceFunction = cShaderPassNULL::InstanceShaderPassNULL;
    cTexture::m_pInstanceFunction = cTextureNULL::InstanceTextureNULL;
}

cRenderNULL::~cRenderNULL() {}

int cRenderNULL::Init(HWND window, const tRenderParam& params)
{
    GUARD_BEGIN("cRenderNULL::Init");
    CreateTables();
    SetParams(params);
    m_hWnd = window;
    // Starts from a fresh structure, so nothing from an earlier Init survives in the fields not
    // set below.
    m_caps = tRenderCapability();
    m_caps.bTnl = 0;
    m_caps.nTextureMaxWidth = m_caps.nTextureMaxHeight = 256;
    m_caps.nTextureMaxAspectRatio = 1;
    m_caps.bTexturePowOfTwo = m_caps.bSquareTexture = 1;
    m_caps.bPostProcessing = 1;
    m_caps.bStageOperation[SHADER_ADD] = m_caps.bStageOperation[SHADER_MODULATE] = 1;
    m_caps.nMaxStages = 2;
    m_caps.nTextureMemory = 0x2000000;
    // Must follow the assignments above, since it exports the capabilities; it is skipped when
    // there is no shader manager or no Lua state.
    if (shaderManager && shaderManager->GetLuaState())
        ExportRenderCapability(shaderManager->GetLuaState());
    return 1;
    GUARD_END;
}

void cRenderNULL::Flush()
{
    EmptyBatch();
    ++m_nFlushes;
}

int cRenderNULL::CreateTarget(int width, int height, HWND window, cRenderTarget& target, int withDepth)
{
    GUARD_BEGIN("cRenderNULL::CreateTarget");
    // Extra targets are refused unless the parameters say windowed, and the target is then left
    // unchanged.
    if (!m_params.bWindowed)
        return 0;
    // Sizes below 1 are raised to 1, so a request for 0 by -5 gives a target of 1 by 1.
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    target.m_rect = tRect<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    target.m_nWidth = width;
    target.m_nHeight = height;
    target.m_nKind = 1;
    // The value 1 only marks that depth was asked for. It points at no object and must never be
    // dereferenced or released.
    target.m_pDepth = withDepth ? reinterpret_cast<void*>(static_cast<uintptr_t>(1)) : nullptr;
    target.m_pColor = nullptr;
    target.m_pSwapChain = nullptr;
    target.m_hWnd = window;
    // Registered last, once all its fields are filled in.
    AddTarget(target);
    return 1;
    GUARD_END;
}

int cRenderNULL::Flip()
{
    ++m_nCurrentFrame;
    return 1;
}

// The callback is not called, so a caller must not wait for it.
void cRenderNULL::TakeScreenShot(void (*)(void*), cRenderScreenShot*, void*) {}
void cRenderNULL::SetViewPort(tRect<float>&, int) {}
void cRenderNULL::DrawComplexBuffer(int, const m4x4*, m4x4&) {}

void cRenderNULL::CreateBuffer(int slot, _tRenderBufferType type, void* data, int count)
{
    GUARD_BEGIN("cRenderNULL::CreateBuffer");
    cRenderBufferNULL* buffer = snew<cRenderBufferNULL>();
    // No try block is needed as in CreateParticleTank, because this Init allocates nothing.
    buffer->Init(type, data, count);
    StoreBuffer(slot, buffer);
    GUARD_END;
}

void cRenderNULL::CreateParticleTank(int slot, int particles)
{
    GUARD_BEGIN("cRenderNULL::CreateParticleTank");
    cRenderParticleTankNULL* tank = snew<cRenderParticleTankNULL>();
    try
    {
        // Init allocates the streams and may throw before the tank is stored in its slot. Deleting
        // it here also frees the streams already made, through its destructor.
        tank->Init(particles);
    }
    catch (...)
    {
        sdelete(tank);
        throw;
    }
    StoreParticleTank(slot, tank);
    GUARD_END;
}
