// The renderer base: construction, the virtual defaults, fog, lights,
// camera, frames and the capability export.
#include "render/render.h"

#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "io/lua_layer.h"
#include "math/constants.h"

// Provides the state and fallback behaviour that drawing backends derive from: overridable
// operations do nothing or report failure, while fog, lights, camera and frame handling work on
// the shared fields. Construction allocates the batch memory and the pipeline block but leaves the
// handle tables null, so a backend has to make them during Init. Calls that alter fog flush the
// batch before touching the fields, so queued primitives are drawn under the old state. The
// overloads of BeginFrame and EndFrame that take an argument wrap the virtual ones without
// arguments, which carry the device work.
cRender* render = nullptr;

// The constructor leaves these capacities and growth steps alone, so values assigned before the
// tables are made take effect.
int cRender::m_nMangedBuffersSize = 512;
int cRender::m_nMangedPTanksSize = 128;
int cRender::m_nMangedZBuffersSize = 1;
int cRender::m_nMangedTargetsSize = 1;
int cRender::m_nMangedBuffersGrow = 512;
int cRender::m_nMangedPTanksGrow = 128;
int cRender::m_nMangedZBuffersGrow = 16;
int cRender::m_nMangedTargetsGrow = 16;
// Read by the constructor to size the pipeline block. Being static, a size recorded by
// RequestPipelineParamSize carries over to the next renderer.
unsigned cRender::m_nPipelineParamSize = 128;
int cRender::m_nLineShader = -1;
int cRender::m_nWireShader = -1;
int cRender::m_nTriangleShader = -1;
float cRender::m_fViewScaleX = 1.0f;
float cRender::m_fViewScaleY = 1.0f;
int cRender::m_nViewOffsetX = 0;
int cRender::m_nViewOffsetY = 0;
int cRender::m_bShowTris = 0;
int cRender::m_bShowNormals = 0;
int cRender::m_bShowMeshes = 0;
int cRender::m_nSystemTrianglesCount = 0;
int cRender::m_nTnlTrianglesCount = 0;
int cRender::m_nSystemRenderedTrianglesCount = 0;
int cRender::m_nTnlRenderedTrianglesCount = 0;
int cRender::m_nFlushes = 0;
int cRender::m_nSystemVertexesCount = 0;
int cRender::m_nTnlVertexesCount = 0;
int cRender::m_nSystemRenderedVertexesCount = 0;
int cRender::m_nTnlRenderedVertexesCount = 0;
void (*cRender::m_ScreenShotDrawCallBack)(void*) = nullptr;

cRender::cRender()
    : m_params(),
      m_caps(),
      m_hWnd(nullptr),
      m_mWorld0(i4x4),
      m_pVertexMem(nullptr),
      m_pIndexMem(nullptr),
      m_nDynVertexCount(0),
      m_nDynVertexBytes(0),
      m_nDynIndexCount(0),
      m_nDynIndexBytes(0),
      m_nDynPrimitiveCount(0),
      m_nShaderSubIndex(-1),
      m_nShader(-1),
      m_nDynVertexType(RENDER_VERTEX_BSP),
      m_nDynPrimitive(RENDER_PRIMITIVE_TRIANGLELIST),
      m_nDynFlags(RENDER_FLAG_VIEW),
      m_pTargets(nullptr),
      m_pZBuffers(nullptr),
      m_nZBufferCount(0),
      m_bFog(0),
      m_nFogColor(0xFFFFFF),
      m_fFogStart(0.0f),
      m_fFogEnd(300.0f),
      m_lights(),
      m_nLightsCount(0),
      m_nAmbient(0),
      m_nLightsPerType(),
      m_nLightIndices(),
      m_pBuffers(nullptr),
      m_nBuffersCount(0),
      m_pParticleTanks(nullptr),
      m_nParticleTanksCount(0),
      m_mDeviceProj(i4x4),
      m_mDeviceView(i4x4),
      m_pPipelineParam(nullptr),
      m_bFrameBegin(0),
      m_nCurrentFrame(0),
      m_rClip(0.0f, 0.0f, 640.0f, 480.0f),
      m_bClipping(1),
      m_bTrueStripClipping(0),
      m_nScreenWidth(640),
      m_nScreenHeight(480)
{
    GUARD_BEGIN("cRender::cRender");
    // The gamma, contrast and brightness arrays are missing from the initialiser list; this call
    // gives them their first values.
    SetGammaDefaults();
    // The counters and view settings are static and outlive a renderer, so without this reset a
    // newly made one would continue from the totals of the last.
    m_nSystemTrianglesCount = m_nTnlTrianglesCount = 0;
    m_nSystemRenderedTrianglesCount = m_nTnlRenderedTrianglesCount = 0;
    m_nSystemVertexesCount = m_nTnlVertexesCount = 0;
    m_nSystemRenderedVertexesCount = m_nTnlRenderedVertexesCount = 0;
    m_nFlushes = 0;
    m_nViewOffsetX = m_nViewOffsetY = 0;
    m_fViewScaleX = m_fViewScaleY = 1.0f;
    // Both batch blocks have a fixed size and are never grown here: 31680 vertex bytes, and 20480
    // index bytes, which hold 10240 16-bit indices.
    m_pVertexMem = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(RENDER_BATCH_VERTEX_BYTES));
    m_pIndexMem = static_cast<unsigned short*>(cDebugSystem::SafeMalloc(RENDER_BATCH_INDEX_BYTES));
    m_pPipelineParam = snew<cRenderPipelineParam>();
    m_pPipelineParam->Init(static_cast<int>(m_nPipelineParamSize));
    GUARD_END;
}

cRender::~cRender()
{
    GUARD_BEGIN("cRender::~cRender");
    quietsdelete(m_pPipelineParam);
    quietsfree(m_pVertexMem);
    quietsfree(m_pIndexMem);
    // The derived destructor has already run at this point, so backend overrides can no longer be
    // reached. Z-buffer surfaces are not released here; a backend must do that before its own
    // destructor ends.
    DestroyTables();
    GUARD_END;
}

// ---- virtual defaults ------------------------------------------------------------------

int cRender::Init(HWND window, const tRenderParam& params) { return 0; }
void cRender::Close() {}

void cRender::SetParams(const tRenderParam& params)
{
    m_params = params;
}

void cRender::Flush() {}
void cRender::DrawMesh(void*, int, int, const m4x4&, int, _tRenderVertexType, _tRenderPrimitive) {}
void cRender::DrawMesh(tVXBMesh*, int, unsigned short*, int, int, const m4x4&, const m4x4&, int, _tRenderPrimitive) {}
void cRender::DrawMesh(void*, int, unsigned short*, int, int, const m4x4&, int, _tRenderVertexType, _tRenderPrimitive) {}
void cRender::ExecutePipeline(int, cRSD*, const m4x4&) {}
int cRender::CreateTarget(int, int, HWND, cRenderTarget&, int) { return 0; }
void cRender::DeleteTarget(cRenderTarget&) {}
void cRender::SetTarget(const cRenderTarget&, int) {}
void cRender::RestoreTarget(int) {}
void cRender::SetCameraAndTarget(const cRenderCamera&, const cRenderTarget&, int) {}
void cRender::SetCameraAndRestoreTarget(const cRenderCamera&, int) {}
void cRender::CreateZBuffer(int, int, int, _tRenderPixelFormat) {}
void cRender::SetViewPort(const tRect<float>&, int) {}
void cRender::CreateBuffer(int, _tRenderBufferType, void*, int) {}
int cRender::LoadBuffer(int, cFile*) { return 0; }
void cRender::DrawBuffer(int, int, const m4x4&, const m4x4&, int, int, _tRenderPrimitive) {}
void cRender::DrawBuffer(int, int, const m4x4&, int, int, _tRenderPrimitive) {}
void cRender::DrawComplexBuffer(int, const m4x4*, const m4x4&) {}
void cRender::DrawComplexBuffer(int, const m4x4&) {}
void cRender::CreateParticleTank(int, int) {}
void cRender::TakeScreenShot(cRenderScreenShot*, void*) {}
void cRender::Clear(unsigned, float, unsigned, unsigned) {}
int cRender::BeginFrame() { return 0; }
void cRender::EndFrame() {}
void cRender::CopySurface(void*, void*) {}
int cRender::Flip() { return 0; }
void cRender::ApplyGamma() {}

const tRect<float>& cRender::GetMotionBlurMappingRect()
{
    // Static because the function returns a reference, which must stay valid after the call.
    static const tRect<float> none(0.0f, 0.0f, 0.0f, 0.0f);
    return none;
}

float cRender::GetRatio()
{
    // Computed in float so that nothing is truncated: 640 x 480 gives 1920 / 1920 = 1, and 1920 x
    // 1080 gives 4320 / 5760 = 0.75. The width must not be 0.
    return static_cast<float>(m_nScreenHeight) * 4.0f / (static_cast<float>(m_nScreenWidth) * 3.0f);
}

void cRender::SetTrueStripClipping(int) {}
int cRender::GarbageCollection(int) { return 0; }
int cRender::RenderSuspend() { return 1; }
void cRender::RenderRestore() {}
void cRender::ReleaseZBuffer(void*) {}
void cRender::SetView(const m4x4&) {}
void cRender::SetProj(const m4x4&) {}
void cRender::SnapShoot() {}

// ---- fog ---------------------------------------------------------------------------------

void cRender::EnableFog(unsigned colour, float start, float end)
{
    GUARD_BEGIN("cRender::EnableFog");
    // Has to run before the assignments below, since a backend's Flush may read the fog fields
    // while drawing what is queued.
    if (!m_bFog || colour != m_nFogColor)
        Flush();
    m_fFogStart = start;
    m_bFog = 1;
    m_nFogColor = colour;
    m_fFogEnd = end;
    GUARD_END;
}

void cRender::DisableFog()
{
    GUARD_BEGIN("cRender::DisableFog");
    // The batch was filled with fog on, so it is drawn before the flag falls; with fog already off
    // there is nothing to separate.
    if (m_bFog)
        Flush();
    m_bFog = 0;
    GUARD_END;
}

// ---- lights --------------------------------------------------------------------------------

void cRender::ApplyLights(int count)
{
    GUARD_BEGIN("cRender::ApplyLights");
    // At most the four lights there are; a light of an unknown type is left out.
    if (count > 4)
        count = 4;
    // Only the counts are cleared. Old entries stay in m_nLightIndices, so readers must stop at
    // the count of the type.
    for (uint16_t& n : m_nLightsPerType)
        n = 0;
    // A zero or negative count skips the loop and leaves every type with no lights.
    for (int i = 0; i < count; ++i)
    {
        const int type = m_lights[i].type;
        // The type indexes both arrays below, so it must be checked before use.
        if (type < 0 || type >= RENDER_LIGHT_TYPES)
        {
            cDebugSystem::SendToLog(CH_RENDER, "cRender::ApplyLights: light %d has unknown type %d\n", i, type);
            continue;
        }
        // Appends the light's index to the list of its type, keeping slot order. Types 0, 2, 0, 1
        // in slots 0 to 3 give the lists {0, 2}, {3} and {1}. With count held to 4, a row of four
        // entries cannot overflow.
        m_nLightIndices[type][m_nLightsPerType[type]++] = static_cast<uint16_t>(i);
    }
    GUARD_END;
}

void cRender::SetLight(int index, tRenderLight& light)
{
    GUARD_BEGIN("cRender::SetLight");
    if (index < 0 || index >= 4)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::SetLight: no light %d\n", index);
        return;
    }
    // The per-type lists are not updated here; a changed type shows in them only after the next
    // ApplyLights.
    m_lights[index] = light;
    GUARD_END;
}

const tRenderLight& cRender::GetLight(int index) const
{
    // Gives a bad index something valid to refer to; its type is 0, which is also a real type, so
    // callers cannot detect the failure from it.
    static const tRenderLight none = {};
    if (index < 0 || index >= 4)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::GetLight: no light %d\n", index);
        return none;
    }
    return m_lights[index];
}

void cRender::SetAmbient(const tColor& colour)
{
    // Clamped first, so a channel above 1 cannot spill into its neighbour
    // (NaN counts as 0).
    auto channel = [](float v) -> unsigned {
        const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        // The cast truncates: 0.5 gives 127.5 and so 127, and only a full 1.0 reaches 255.
        return static_cast<unsigned>(clamped * 255.0f);
    };
    // The channels are unsigned, so shifting alpha into the top bit is well defined. Alpha 1, red
    // 0.5, green 0 and blue 2 pack to 0xFF7F00FF.
    m_nAmbient = channel(colour.a) << 24 | channel(colour.r) << 16 | channel(colour.g) << 8 | channel(colour.b);
}

// ---- camera, frames, capabilities -------------------------------------------------------------

void cRender::SetCamera(const cRenderCamera& camera)
{
    GUARD_BEGIN("cRender::SetCamera");
    // m_camera still holds the previous camera while the two matrices are set, so a flush
    // triggered by either call sees the old one.
    SetView(camera.GetViewMatrix());
    SetProj(camera.GetProjMatrix());
    m_camera = camera;
    GUARD_END;
}

int cRender::BeginFrame(unsigned colour)
{
    GUARD_BEGIN("cRender::BeginFrame");
    // Clearing comes first and does not depend on the result of BeginFrame, so the target is
    // cleared even when the frame fails to begin.
    Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH, 1.0f, colour, 0);
    // Without an argument this picks the virtual overload, so it does not recurse.
    return BeginFrame();
    GUARD_END;
}

int cRender::EndFrame(int flip)
{
    GUARD_BEGIN("cRender::EndFrame");
    EndFrame();
    // Without a flip the result is 1 whatever the backend did; with one, it is Flip's own result,
    // 0 in the base.
    return flip ? Flip() : 1;
    GUARD_END;
}

void cRender::ExportRenderCapability(lua_State* state)
{
    GUARD_BEGIN("cRender::ExportRenderCapability");
    if (!state)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::ExportRenderCapability: no Lua state\n");
        return;
    }
    // Built on each call, so the values are those in m_caps at that moment; a backend must fill
    // the capabilities before exporting.
    const struct
    {
        const char* name;
        int32_t value;
    } globals[] = {
        {"bCapsCubeMap", m_caps.bCubeMap},
        {"bCapsMipCubeMap", m_caps.bMipCubeMap},
        {"bCapsTexturePowOfTwo", m_caps.bTexturePowOfTwo},
        {"bCapsSquareTexture", m_caps.bSquareTexture},
        {"bCapsTnl", m_caps.bTnl},
        {"bCapsWBuffer", m_caps.bWBuffer},
        {"bCapsEnvBumpMap", m_caps.bEnvBumpMap},
        {"bCapsLumEnvBumpMap", m_caps.bLumEnvBumpMap},
        {"nCapsTextureMaxWidth", m_caps.nTextureMaxWidth},
        {"nCapsTextureMaxHeight", m_caps.nTextureMaxHeight},
        {"nCapsTextureMaxAspectRatio", m_caps.nTextureMaxAspectRatio},
        {"nCapsMaxStages", m_caps.nMaxStages},
        {"nCapsTextureMemory", m_caps.nTextureMemory},
        {"bCapsProjectiveTextures", m_caps.bProjectiveTextures},
        {"bCapsCompressedTextures", m_caps.bCompressedTextures},
        {"bCapsPostProcessing", m_caps.bPostProcessing},
    };
    for (const auto& global : globals)
    {
        // Flags are published as numbers too, and Lua treats 0 as true, so scripts must compare
        // them with 0 rather than test them directly.
        lua_pushnumber(state, global.value);
        // Pops the value just pushed, so the Lua stack is back at its old height after each pass.
        lua_setglobal(state, global.name);
    }
    GUARD_END;
}
