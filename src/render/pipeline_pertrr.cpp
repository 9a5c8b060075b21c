// The "PertRR" pipeline: construction (programs, screen texture, device
// range), destruction and the class defaults. Process is in
// pipeline_pertrr_process.cpp.
#include "render/pipeline_pertrr.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "render/pipeline_pertrr_programs.h"
#include "render/render_dx.h"
#include "render/render_pipeline_param.h"
#include "render/shader.h"
#include "render/shader_function_manager.h"

namespace {

// Bits of cPertRRDX::m_nMade.
enum : unsigned
{
    // A bit is set once the matching create call has returned D3D_OK, and the destructor deletes
    // by these bits rather than by handle value.
    MADE_PASS1_PIXEL = 1u << 0,
    MADE_PASS1_VERTEX = 1u << 1,
    MADE_PASS1_CLIP_VERTEX = 1u << 2,
    MADE_PASS2_VERTEX = 1u << 3,
    MADE_PASS2_PIXEL = 1u << 4,
};

const float kDefaultFunctions[PERTRR_SCRIPT_FUNCTIONS] = {
    1.0f, 1.0f, 0.0f, 0.0f,     // pass-1 normal-map uv scale, offset
    1.0f, 0.0f, 0.0f, 1.0f,     // screen displacement
    1.0f, 1.0f, 0.0f, 0.0f,     // pass-2 normal-map uv scale, offset
    1.0f, 0.0f, 0.0f, 1.0f,     // environment displacement
    1.0f, 1.0f, 1.0f,           // environment colour factors
    -0.33f,                     // alpha offset
    2.0f, 0.6f, 0.6f,           // wavelength, phase factors
    0.1f, 0.05f,                // displacement, change of the normal's x
};

}   // namespace

// Construction does not report failure to the caller: the object always comes into being, and
// m_bUsable tells whether it can draw. It starts at 1 and Fail clears it.
cPertRRDX::cPertRRDX()
    : m_nPass1Pixel(0),
      m_nPass1Vertex(0),
      m_nPass1ClipVertex(0),
      m_nPass2Vertex(0),
      m_nPass2Pixel(0),
      m_bCopyPending(0),
      m_pScreenTexture(nullptr),
      m_fMaxPixelValue(1.0f),
      m_nScreenSize(0),
      m_nMade(0),
      m_bUsable(1),
      m_bUnusableLogged(0),
      m_nCopyRefusedTexture(-2),
      m_bBadStreamLogged(0),
      m_pDirect(nullptr),
      m_pClipped(nullptr),
      m_nListCapacity(0)
{
    GUARD_BEGIN("cPertRRDX::cPertRRDX");
    static const char* const kTypes[] = {"RSDPertRRXBOX"};
    SetSupportedStreamDataTypes(kTypes, 1);

    if (render)
    {
        render->RequestPipelineParamSize(RENDER_PARAM_STREAM_BYTES);
        render->SetPipelineValue(int(RENDER_PARAM_MASKING), 1);
    }

    // dynamic_cast of a null pointer gives null, so this one test covers a missing renderer as
    // well as one that is not Direct3D.
    cRenderDX* dx = dynamic_cast<cRenderDX*>(render);
    if (!dx || !cRenderDX::m_d3dd)
    {
        // The pipeline's programs exist only on a Direct3D device.
        cDebugSystem::SendToLog(LOG_ERROR, "Pipeline: '%s' needs the Direct3D device\n", GetName());
        // Returning here leaves m_nMade at 0 and the texture null, a state the destructor handles
        // without touching the device.
        Fail();
        return;
    }

    // A failed program does not end construction. The remaining ones are still tried, so the log
    // names every program that failed in one run.
    if (dx->CreatePixelShader(pertrr::kPass1Pixel.data(), &m_nPass1Pixel) == D3D_OK)
        m_nMade |= MADE_PASS1_PIXEL;
    else
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Pipeline: '%s' failed to create pixel shader\n", GetName());
        Fail();
    }
    if (dx->CreateVertexShader(pertrr::kDeclarationMesh, pertrr::kPass1Vertex.data(), &m_nPass1Vertex, 0) == D3D_OK)
        m_nMade |= MADE_PASS1_VERTEX;
    else
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Pipeline: '%s' failed to create vertex shaider\n", GetName());
        Fail();
    }
    // Clipped geometry has its own vertex declaration; the other two vertex programs share
    // kDeclarationMesh. A program and its declaration must be changed together.
    if (dx->CreateVertexShader(pertrr::kDeclarationClipped, pertrr::kPass1ClippedVertex.data(), &m_nPass1ClipVertex,
                               0) == D3D_OK)
        m_nMade |= MADE_PASS1_CLIP_VERTEX;
    else
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Pipeline: '%s' failed to create vertex shaider\n", GetName());
        Fail();
    }
    if (dx->CreateVertexShader(pertrr::kDeclarationMesh, pertrr::kPass2Vertex.data(), &m_nPass2Vertex, 0) == D3D_OK)
        m_nMade |= MADE_PASS2_VERTEX;
    else
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Pipeline: '%s' failed to create  vertex shader\n", GetName());
        Fail();
    }
    if (dx->CreatePixelShader(pertrr::kPass2Pixel.data(), &m_nPass2Pixel) == D3D_OK)
        m_nMade |= MADE_PASS2_PIXEL;
    else
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Pipeline: '%s' failed to create pixel shaider\n", GetName());
        Fail();
    }

    // The texture is square, with the largest power of two that fits the viewport height as its
    // side: a viewport 480 high gives 256 x 256.
    m_nScreenSize = ScreenTextureSize(static_cast<int>(dx->GetViewPort().bottom - dx->GetViewPort().top));
    // The wrapper logs a failure with the sizes asked.
    if (dx->CreateTexture(UINT(m_nScreenSize), UINT(m_nScreenSize), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                          D3DPOOL_DEFAULT, &m_pScreenTexture) != D3D_OK)
    {
        // Cleared so that the destructor does not release a texture that was not made.
        m_pScreenTexture = nullptr;
        Fail();
    }

    D3DCAPS8 caps = {};
    // If the query fails or reports less than 1, the default of 1.0 from the initialiser stays, so
    // m_fMaxPixelValue is at least 1.
    if (cRenderDX::m_d3dd->GetDeviceCaps(&caps) == D3D_OK && caps.MaxPixelShaderValue >= 1.0f)
        m_fMaxPixelValue = caps.MaxPixelShaderValue;
    m_bCopyPending = 0;
    GUARD_END;
}

cPertRRDX::~cPertRRDX()
{
    GUARD_BEGIN("cPertRRDX::~cPertRRDX");
    cRenderDX* dx = dynamic_cast<cRenderDX*>(render);
    // Deleting programs goes through the device, so it is skipped when the renderer or the device
    // is already gone.
    if (dx && cRenderDX::m_d3dd)
    {
        if (m_nMade & MADE_PASS1_PIXEL)
            dx->DeletePixelShader(m_nPass1Pixel);
        if (m_nMade & MADE_PASS2_PIXEL)
            dx->DeletePixelShader(m_nPass2Pixel);
        if (m_nMade & MADE_PASS1_VERTEX)
            dx->DeleteVertexShader(m_nPass1Vertex);
        if (m_nMade & MADE_PASS1_CLIP_VERTEX)
            dx->DeleteVertexShader(m_nPass1ClipVertex);
        if (m_nMade & MADE_PASS2_VERTEX)
            dx->DeleteVertexShader(m_nPass2Vertex);
    }
    // The order matters: stages whose cache entry is this texture are set to null before Release.
    // Otherwise the cache could keep a pointer to a freed texture and compare equal to a later one
    // at the same address.
    if (m_pScreenTexture)
    {
        // The cache may still name it for a stage.
        for (int stage = 0; stage < RENDER_DX_STAGES; ++stage)
            if (cRenderDX::GetCachedTexture(stage) == m_pScreenTexture)
                cRenderDX::SetTexture(stage, nullptr);
        m_pScreenTexture->Release();
        m_pScreenTexture = nullptr;
    }
    sdelete_array(m_pDirect);
    sdelete_array(m_pClipped);
    GUARD_END;
}

// Clears the flag and nothing more; resources already made stay until the destructor.
void cPertRRDX::Fail()
{
    m_bUsable = 0;
}

const char* cPertRRDX::GetName() const
{
    return m_Replicator.GetName();
}

// Walks down the powers of two from 65536 and takes the first that fits: 600 gives 512, 1024 gives
// 1024, 70000 gives 65536. Heights below 2, zero and negative ones included, come back unchanged.
int cPertRRDX::ScreenTextureSize(int height)
{
    if (height < 2)
        return height;
    for (int size = 65536; size >= 2; size >>= 1)
        if (size <= height)
            return size;
    return height;
}

// Keeps the offset within what the pixel shader can represent. A positive value is just capped at
// maxValue. For zero or a negative value, 1 - a must fit as well, which is the tighter bound.
float cPertRRDX::LimitAlphaOffset(float a, float maxValue)
{
    if (a > 0.0f)
        return a < maxValue ? a : maxValue;
    if (a < -maxValue)
        a = -maxValue;
    // With maxValue 8, -0.33 passes unchanged, while -9 is first raised to -8 and then, since 1 +
    // 8 exceeds 8, to -7. With maxValue 1 the default -0.33 becomes 0.
    if (1.0f - a > maxValue)
        a = 1.0f - maxValue;
    return a;
}

void cPertRRDX::SetDefaultScriptStates(cRenderPipelineScriptParam* script) const
{
    GUARD_BEGIN("cPertRRDX::SetDefaultScriptStates");
    script->SetState(0, 4u);
    script->SetState(1, 8u);
    GUARD_END;
}

void cPertRRDX::SetDefaultScriptFunctions(cRenderPipelineScriptParam* script) const
{
    GUARD_BEGIN("cPertRRDX::SetDefaultScriptFunctions");
    cShaderFunctionManager* manager = cShader::GetFunctionManager();
    // Without a function manager the script keeps the functions it had.
    if (!manager)
        return;
    // Each default becomes a one-value CONSTANT function in the slot of the same index, so the
    // order of kDefaultFunctions is the slot order. The second bound covers a script with fewer
    // slots, which takes just the leading values.
    for (int i = 0; i < PERTRR_SCRIPT_FUNCTIONS && i < script->GetNumFunctions(); ++i)
        script->SetFunction(i, manager->CreateFunction("CONSTANT", &kDefaultFunctions[i], 1));
    GUARD_END;
}

void cPertRRDX::SetDefaultPipelineParam(cRenderPipelineParam* param) const
{
    GUARD_BEGIN("cPertRRDX::SetDefaultPipelineParam");
    // Scales by 0.5 and shifts by 0.5, turning the range -1 to 1 into 0 to 1: -1 becomes 0, 0
    // becomes 0.5 and 1 stays 1. The shift sits in the last row, which suits row vectors
    // multiplied from the left.
    const m4x4 reflection(0.5f, 0.0f, 0.0f, 0.0f,
                          0.0f, 0.5f, 0.0f, 0.0f,
                          0.0f, 0.0f, 0.5f, 0.0f,
                          0.5f, 0.5f, 0.5f, 1.0f);
    param->SetValue(0u, reflection);
    GUARD_END;
}

void* cPertRRDX::InstanceFunction()
{
    GUARD_BEGIN("cPertRRDX::InstanceFunction");
    // The cast to the base comes before the conversion to void*, because whoever receives the
    // pointer has to cast it back to exactly the type it was converted from. Returning the derived
    // pointer directly could give a different address.
    return static_cast<cRenderPipeline*>(snew<cPertRRDX>());
    GUARD_END;
}

void cPertRRDX::RegisterLuaInterface(const lua_State*) {}
