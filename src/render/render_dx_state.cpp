// The module-wide device state cache of the Direct3D backend: render
// states, texture-stage states of six stages, stage textures and the
// vertex and pixel shader. A value reaches the device only when it differs
// from the cached one. The device matrices, lights, material, viewport and
// render target are not cached.
#include <cstring>

#include "core/guard.h"

#include "render/render_dx.h"

// Maps an eRenderDXState to its Direct3D state, and the same index addresses s_renderStates: entry
// 4 is D3DRS_CULLMODE, cached in s_renderStates[4]. The order must therefore follow the enum;
// moving one line would send values to the wrong device state.
const D3DRENDERSTATETYPE g_DXCachedRenderStates[RENDER_DX_RENDER_STATES] = {
    D3DRS_ZENABLE,
    D3DRS_ZFUNC,
    D3DRS_ZWRITEENABLE,
    D3DRS_ZBIAS,
    D3DRS_CULLMODE,
    D3DRS_LIGHTING,
    D3DRS_SPECULARENABLE,
    D3DRS_DIFFUSEMATERIALSOURCE,
    D3DRS_TEXTUREFACTOR,
    D3DRS_ALPHABLENDENABLE,
    D3DRS_SRCBLEND,
    D3DRS_DESTBLEND,
    D3DRS_ALPHATESTENABLE,
    D3DRS_ALPHAREF,
    D3DRS_ALPHAFUNC,
    D3DRS_FOGENABLE,
    D3DRS_FOGCOLOR,
    D3DRS_FOGSTART,
    D3DRS_FOGEND,
    D3DRS_STENCILENABLE,
    D3DRS_STENCILFUNC,
    D3DRS_STENCILZFAIL,
    D3DRS_STENCILFAIL,
    D3DRS_STENCILREF,
    D3DRS_STENCILMASK,
    D3DRS_STENCILWRITEMASK,
    D3DRS_STENCILPASS,
    D3DRS_AMBIENT,
    D3DRS_VERTEXBLEND,
    D3DRS_FOGTABLEMODE,
    D3DRS_FOGVERTEXMODE,
    D3DRS_FILLMODE,
    D3DRS_SPECULARMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE,
    D3DRS_EMISSIVEMATERIALSOURCE,
    D3DRS_COLORVERTEX,
    D3DRS_DITHERENABLE,
    D3DRS_CLIPPING,
};

// Indexed by eRenderDXStageState, in step with the second dimension of s_stageStates; entry 2 is
// D3DTSS_ADDRESSU on whichever stage is given.
const D3DTEXTURESTAGESTATETYPE g_DXCachedStageStates[RENDER_DX_STAGE_STATES] = {
    D3DTSS_TEXTURETRANSFORMFLAGS,
    D3DTSS_TEXCOORDINDEX,
    D3DTSS_ADDRESSU,
    D3DTSS_ADDRESSV,
    D3DTSS_MIPFILTER,
    D3DTSS_MINFILTER,
    D3DTSS_MAGFILTER,
    D3DTSS_COLOROP,
    D3DTSS_COLORARG1,
    D3DTSS_COLORARG2,
    D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1,
    D3DTSS_ALPHAARG2,
    D3DTSS_BUMPENVMAT00,
    D3DTSS_BUMPENVMAT01,
    D3DTSS_BUMPENVMAT10,
    D3DTSS_BUMPENVMAT11,
    D3DTSS_BUMPENVLSCALE,
    D3DTSS_BUMPENVLOFFSET,
    D3DTSS_ADDRESSW,
    D3DTSS_COLORARG0,
    D3DTSS_ALPHAARG0,
    D3DTSS_RESULTARG,
};

namespace {

// The cached values; Init makes them unknown (ResetState) before any set.
DWORD s_renderStates[RENDER_DX_RENDER_STATES] = {};
DWORD s_stageStates[RENDER_DX_STAGES][RENDER_DX_STAGE_STATES] = {};
// Plain pointers compared by identity; the cache takes no reference of its own.
IDirect3DBaseTexture8* s_textures[RENDER_DX_STAGES] = {};
DWORD s_vertexShader = RENDER_DX_STATE_UNKNOWN;
DWORD s_pixelShader = RENDER_DX_STATE_UNKNOWN;
// Off only for measuring: every set reaches the device.
bool s_cacheOn = true;

// Must be tested before a stage indexes the arrays; the callers rely on short-circuit evaluation
// for that.
bool ValidStage(int stage)
{
    return stage >= 0 && stage < RENDER_DX_STAGES;
}

}   // namespace

// Drops entries out of range and values already cached. With the cache switched off the comparison
// is skipped, but the value is still recorded, so the cache is current when it is switched on
// again.
void cRenderDX::SetRenderState(eRenderDXState entry, DWORD value)
{
    GUARD_BEGIN("cRenderDX::SetRenderState");
    // The range tests come first because the cache lookup indexes with entry. Without a device the
    // call returns before the cache is written, so a value that was never sent is not remembered
    // as set.
    if (entry < 0 || entry >= RENDER_DX_RENDER_STATES || (s_cacheOn && s_renderStates[entry] == value) || !m_d3dd)
        return;
    s_renderStates[entry] = value;
    m_d3dd->SetRenderState(g_DXCachedRenderStates[entry], value);
    GUARD_END;
}

// Direct3D takes float states such as D3DRS_FOGSTART as the raw bits in a DWORD: 1.0f travels as
// 0x3F800000. A numeric cast would pass 1 instead.
void cRenderDX::SetRenderStateFloat(eRenderDXState entry, float value)
{
    GUARD_BEGIN("cRenderDX::SetRenderStateFloat");
    DWORD bits;
    memcpy(&bits, &value, sizeof(bits));
    SetRenderState(entry, bits);
    GUARD_END;
}

// The same filter as SetRenderState, kept per stage: a value cached for stage 0 does not hold back
// the same value for stage 1.
void cRenderDX::SetTextureStageState(int stage, eRenderDXStageState entry, DWORD value)
{
    GUARD_BEGIN("cRenderDX::SetTextureStageState");
    if (!ValidStage(stage) || entry < 0 || entry >= RENDER_DX_STAGE_STATES || (s_cacheOn && s_stageStates[stage][entry] == value) ||
        !m_d3dd)
        return;
    s_stageStates[stage][entry] = value;
    m_d3dd->SetTextureStageState(static_cast<DWORD>(stage), g_DXCachedStageStates[entry], value);
    GUARD_END;
}

void cRenderDX::SetTexture(int stage, IDirect3DBaseTexture8* texture)
{
    GUARD_BEGIN("cRenderDX::SetTexture");
    if (!ValidStage(stage) || (s_cacheOn && s_textures[stage] == texture) || !m_d3dd)
        return;
    s_textures[stage] = texture;
    m_d3dd->SetTexture(static_cast<DWORD>(stage), texture);
    GUARD_END;
}

// In Direct3D 8 the handle is either a vertex format code, like those in g_DXVertexShader, or a
// created shader; both share this one cached slot.
void cRenderDX::SetVertexShader(DWORD handle)
{
    GUARD_BEGIN("cRenderDX::SetVertexShader");
    if ((s_cacheOn && s_vertexShader == handle) || !m_d3dd)
        return;
    s_vertexShader = handle;
    m_d3dd->SetVertexShader(handle);
    GUARD_END;
}

// Handle 0 returns the device to fixed-function pixel processing and is cached like other handles.
void cRenderDX::SetPixelShader(DWORD handle)
{
    GUARD_BEGIN("cRenderDX::SetPixelShader");
    if ((s_cacheOn && s_pixelShader == handle) || !m_d3dd)
        return;
    s_pixelShader = handle;
    m_d3dd->SetPixelShader(handle);
    GUARD_END;
}

// Only forgets what was sent; nothing goes to the device. It is needed whenever the device's
// states may have changed without passing through the setters, since a stale match would suppress
// a needed call.
void cRenderDX::ResetState()
{
    GUARD_BEGIN("cRenderDX::ResetState");
    for (DWORD& value : s_renderStates)
        value = RENDER_DX_STATE_UNKNOWN;
    for (auto& stage : s_stageStates)
        for (DWORD& value : stage)
            value = RENDER_DX_STATE_UNKNOWN;
    // Textures have no unknown marker: null stands for an empty stage.
    for (IDirect3DBaseTexture8*& texture : s_textures)
        texture = nullptr;
    s_vertexShader = RENDER_DX_STATE_UNKNOWN;
    s_pixelShader = RENDER_DX_STATE_UNKNOWN;
    GUARD_END;
}

// Reports the last recorded value without asking the device; an entry out of range reads as
// unknown, just like a state not set since ResetState.
DWORD cRenderDX::GetCachedRenderState(eRenderDXState entry)
{
    return entry >= 0 && entry < RENDER_DX_RENDER_STATES ? s_renderStates[entry] : RENDER_DX_STATE_UNKNOWN;
}

DWORD cRenderDX::GetCachedStageState(int stage, eRenderDXStageState entry)
{
    return ValidStage(stage) && entry >= 0 && entry < RENDER_DX_STAGE_STATES ? s_stageStates[stage][entry]
                                                                             : RENDER_DX_STATE_UNKNOWN;
}

// Null means either an empty stage or a stage number out of range.
IDirect3DBaseTexture8* cRenderDX::GetCachedTexture(int stage)
{
    return ValidStage(stage) ? s_textures[stage] : nullptr;
}

DWORD cRenderDX::GetCachedVertexShader()
{
    return s_vertexShader;
}

DWORD cRenderDX::GetCachedPixelShader()
{
    return s_pixelShader;
}

void cRenderDX::SetStateCacheEnabled(int on)
{
    s_cacheOn = on != 0;
}

int cRenderDX::GetStateCacheEnabled()
{
    return s_cacheOn ? 1 : 0;
}
