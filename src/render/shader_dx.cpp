// The Direct3D shader and pass: stage translation at compile time and the
// per-draw application of shader, pass and stage states through the
// renderer's state cache.
#include "render/shader_dx.h"

#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "render/render.h"
#include "render/render_dx.h"
#include "render/render_dx_tables.h"
#include "render/shader_function.h"
#include "render/shader_texture_deformation.h"
#include "render/texture_dx.h"
#include "render/texture_manager.h"

// Filters shared by all shaders. Stage records hold pointers to these variables, so a changed
// value takes effect the next time a stage is set, without compiling again.
DWORD cShaderDX::m_nTextureMinFilter = D3DTEXF_LINEAR;
DWORD cShaderDX::m_nTextureMagFilter = D3DTEXF_LINEAR;
DWORD cShaderDX::m_nTextureMipFilter = D3DTEXF_LINEAR;
// Used in place of the mip filter by stages flagged SHADER_STAGE_NOMIPMAP.
DWORD cShaderDX::m_nTextureNoMipFilter = D3DTEXF_NONE;

namespace {

// Table lookups with the script's values, which may be anything.
DWORD Operation(int op)
{
    // An operation outside the table disables the stage rather than reading past the array.
    return op >= 0 && op < RENDER_DX_OPERATIONS ? DWORD(g_DXOperation[op]) : DWORD(D3DTOP_DISABLE);
}

DWORD Blend(int factor)
{
    // A factor outside the table counts as one, so that side of the blend is used unscaled.
    return factor >= 0 && factor < RENDER_DX_BLENDS ? DWORD(g_DXBlend[factor]) : DWORD(D3DBLEND_ONE);
}

bool IsBump(int op)
{
    return op == SHADER_ENVBUMP || op == SHADER_LUMENVBUMP;
}

float FunctionValue(const cShaderFunction* function)
{
    // A slot without a function counts as 0, which spares the callers a test for empty material
    // and compare slots.
    return function ? function->GetValue() : 0.0f;
}

// A colour channel of 0..1 as a byte, truncated.
DWORD Channel(float value)
{
    // Written as a negated test so that a NaN also ends as 0; the conversion below therefore sees
    // only values between 0 and 1. For example, 0.5 gives 127.5 and is cut to 127.
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return DWORD(value * 255.0f);
}

DWORD FloatBits(float value)
{
    // Float states travel through a DWORD argument, so the bit pattern is copied and the number is
    // not converted: 1.0f becomes 0x3F800000.
    DWORD bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Coordinate index and record flags of a mapping source.
struct tMappingDX
{
    // Value for the texture coordinate index state: the low part names a coordinate set, and the
    // D3DTSS_TCI bits ask Direct3D to generate coordinates instead.
    DWORD nIndex;
    DWORD nFlags;
};

// Indexed by the mapping source of a stage, so the order of the rows matters. Sources 6 to 9
// behave like the default, coordinate set 0. The whole-camera flag has an effect only next to the
// camera flag: rows 4 and 5 therefore start from the identity matrix, while rows 12 and 13 use the
// full inverse view matrix.
const tMappingDX kMapping[14] = {
    {0, 0},                                                              // 0 default
    {1, 0},                                                              // 1 light map
    {D3DTSS_TCI_CAMERASPACENORMAL, 0},                                   // 2 env
    {D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, 0},                         // 3 planar env
    {D3DTSS_TCI_CAMERASPACEPOSITION | 4, SHADER_DX_STAGE_WHOLE_CAMERA},  // 4 camera position
    {D3DTSS_TCI_CAMERASPACEPOSITION, SHADER_DX_STAGE_WHOLE_CAMERA | SHADER_DX_STAGE_PROJECTED},   // 5 projective
    {0, 0},
    {0, 0},
    {0, 0},
    {0, 0},
    {D3DTSS_TCI_CAMERASPACENORMAL, SHADER_DX_STAGE_CAMERA},                  // 10 world env
    {D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, SHADER_DX_STAGE_CAMERA},        // 11 world planar env
    {D3DTSS_TCI_CAMERASPACEPOSITION | 4, SHADER_DX_STAGE_CAMERA | SHADER_DX_STAGE_WHOLE_CAMERA},   // 12 world position
    {D3DTSS_TCI_CAMERASPACEPOSITION,
     SHADER_DX_STAGE_CAMERA | SHADER_DX_STAGE_WHOLE_CAMERA | SHADER_DX_STAGE_PROJECTED},   // 13 world projective
};

void SetStage(int stage, eRenderDXStageState entry, DWORD value)
{
    cRenderDX::SetTextureStageState(stage, entry, value);
}

}   // namespace

// ---- cShaderDX --------------------------------------------------------------------------------

cShader* cShaderDX::InstanceShaderDX()
{
    GUARD_BEGIN("cShaderDX::InstanceShaderDX");
    return snew<cShaderDX>();
    GUARD_END;
}

// Applies what holds for the whole shader: light map, parameters and fog. It belongs before the
// SetStates of the passes, which may switch fog off or replace the fog colour for themselves.
void cShaderDX::SetStates()
{
    GUARD_BEGIN("cShaderDX::SetStates");
    const int slots = GetNumLightMapTextures();
    if (slots)
    {
        const int lightMap = GetNumLightMap();
        // A light map of -1 means there is none: bit 0 of the drawing group is cleared and the
        // slots keep their last contents.
        if (lightMap == -1)
            SetDrawingGroup(GetDrawingGroup() & ~1u);
        else
        {
            // Each slot is a pointer to a texture index, so writing through it puts the current
            // light map in place without touching the stages. Bit 0 of the drawing group is then
            // set.
            for (int i = 0; i < slots; ++i)
                *GetLightMapTexture(i) = lightMap;
            SetDrawingGroup(GetDrawingGroup() | 1u);
        }
    }
    ApplyParam();
    if (render && render->GetFog())
    {
        cRenderDX::SetRenderState(RENDER_DX_RS_FOGENABLE, TRUE);
        cRenderDX::SetRenderState(RENDER_DX_RS_FOGCOLOR, render->GetFogColor());
        cRenderDX::SetRenderStateFloat(RENDER_DX_RS_FOGSTART, render->GetFogStart());
        cRenderDX::SetRenderStateFloat(RENDER_DX_RS_FOGEND, render->GetFogEnd());
        // Fog is worked out per vertex, linearly between start and end; table fog is turned off so
        // that it does not take over.
        cRenderDX::SetRenderState(RENDER_DX_RS_FOGTABLEMODE, D3DFOG_NONE);
        cRenderDX::SetRenderState(RENDER_DX_RS_FOGVERTEXMODE, D3DFOG_LINEAR);
    }
    else
        cRenderDX::SetRenderState(RENDER_DX_RS_FOGENABLE, FALSE);
    // Direct3D ignores the texture stage operations while a pixel shader is set, so one left by an
    // earlier draw has to go before the passes set theirs.
    if (cRenderDX::GetCachedPixelShader() != 0)
        cRenderDX::SetPixelShader(0);
    GUARD_END;
}

// ---- cShaderPassDX: construction and compilation ------------------------------------------------

cShaderPassDX::cShaderPassDX() : m_pStageRecords(nullptr), m_nStageRecords(0), m_bBlendByGenAlpha(0), m_nDepthEnable(D3DZB_TRUE)
{
}

// The records are plain memory, so freeing the block is enough; their filter pointers refer to
// static variables and are not owned.
cShaderPassDX::~cShaderPassDX()
{
    GUARD_BEGIN("cShaderPassDX::~cShaderPassDX");
    quietsfree(m_pStageRecords);
    GUARD_END;
}

cShaderPass* cShaderPassDX::InstanceShaderPassDX()
{
    GUARD_BEGIN("cShaderPassDX::InstanceShaderPassDX");
    return snew<cShaderPassDX>();
    GUARD_END;
}

// Translates every stage into a record of ready Direct3D values, so that drawing only has to copy
// them into the state cache. It also finds out whether the colour generator's alpha alone controls
// blending, and which depth mode to use. Stages or a colour generator changed later are not seen
// until this runs again.
void cShaderPassDX::Compile()
{
    GUARD_BEGIN("cShaderPassDX::Compile");
    // Old records are freed and the counters cleared before the early return, so a pass that has
    // lost its stages ends with no records and not with outdated ones.
    quietsfree(m_pStageRecords);
    m_nStageRecords = 0;
    m_bBlendByGenAlpha = 0;
    const int count = GetNumStages();
    if (count <= 0)
        return;
    // The block is raw memory with no constructor run, so the loop first gives each record its
    // defaults and then changes them. A field added to the record needs a default there too.
    m_pStageRecords = static_cast<tShaderStageDX*>(cDebugSystem::SafeMalloc(sizeof(tShaderStageDX) * size_t(count)));
    m_nStageRecords = count;

    const cShaderColorGen* gen = GetColorGen();
    // Stays 1 as long as the final alpha comes from the colour generator and no texture
    // contributes to it.
    int candidate = 0;
    int alphaSources = 0;
    int previousOp = -1;
    for (int i = 0; i < count; ++i)
    {
        cShaderStage* stage = GetStage(i);
        tShaderStageDX& r = m_pStageRecords[i];
        r.nColorOp = D3DTOP_DISABLE;
        r.nColorArg1 = D3DTA_TEXTURE;
        r.nColorArg2 = D3DTA_DIFFUSE;
        r.nAlphaOp = D3DTOP_DISABLE;
        r.nAlphaArg1 = D3DTA_TEXTURE;
        r.nAlphaArg2 = D3DTA_DIFFUSE;
        r.nAddress = D3DTADDRESS_WRAP;
        r.nTexCoordIndex = 0;
        // The bump matrix starts as identity and is sent to the device only for stages with a bump
        // operation.
        r.fBumpMat[0] = 1.0f;
        r.fBumpMat[1] = 0.0f;
        r.fBumpMat[2] = 0.0f;
        r.fBumpMat[3] = 1.0f;
        r.fLumScale = 2.0f;
        r.fLumOffset = 0.0f;
        r.nFlags = stage->GetTextures() ? SHADER_DX_STAGE_TEXTURE : 0;

        const int op = stage->GetOperation();
        const bool textured = stage->GetTextures() != 0;
        const bool alphaSource = (stage->GetFlags() & SHADER_STAGE_ALPHASOURCE) != 0;
        // The first stage has no earlier result to combine with, so its own operation is not used:
        // it shows the texture, or the diffuse colour if there is none, and multiplies the two
        // when a colour generator exists. A bump stage is the exception and goes through the other
        // branch to keep its operation.
        if (i == 0 && !IsBump(op))
        {
            r.nColorOp = textured ? D3DTOP_SELECTARG1 : D3DTOP_SELECTARG2;
            r.nAlphaOp = alphaSource ? D3DTOP_SELECTARG1 : D3DTOP_SELECTARG2;
            if (gen)
            {
                const unsigned type = gen->GetType();
                if (textured)
                    r.nColorOp = D3DTOP_MODULATE;
                // Colour comes from the texture factor only when the type is exactly
                // SHADER_CUSTOM, whereas the alpha test below also accepts types that combine it
                // with other bits.
                if (type == SHADER_CUSTOM)
                    r.nColorArg2 = D3DTA_TFACTOR;
                if (type & SHADER_CUSTOM)
                    r.nAlphaArg2 = D3DTA_TFACTOR;
                // With an alpha source the texture's alpha is multiplied by the generator's.
                // Otherwise the generator's alpha passes through alone, which makes the pass a
                // candidate for switching blending off at full opacity.
                if (alphaSource)
                    r.nAlphaOp = D3DTOP_MODULATE;
                else if (type == SHADER_CUSTOM || type == SHADER_VERTEX_LIGHT)
                    candidate = 1;
            }
        }
        else
        {
            // Later stages combine their texture with the result so far. Alpha is handed on
            // unchanged unless the stage is an alpha source.
            r.nColorArg2 = D3DTA_CURRENT;
            r.nColorOp = Operation(op);
            r.nAlphaArg2 = D3DTA_CURRENT;
            r.nAlphaOp = D3DTOP_SELECTARG2;
            if (alphaSource)
            {
                // Texture alpha now takes part, so an opaque generator no longer proves the pixels
                // opaque.
                candidate = 0;
                r.nAlphaOp = gen ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
            }
            // A replace right after a bump stage takes its texture alone, whatever the table gives
            // for replace.
            if (op == SHADER_REPLACE && IsBump(previousOp))
                r.nColorOp = D3DTOP_SELECTARG1;
        }

        const int address = stage->GetAddressMode();
        r.nAddress = address >= 0 && address < RENDER_DX_ADDRESSES ? DWORD(g_DXAddress[address]) : DWORD(D3DTADDRESS_WRAP);
        const int source = stage->GetMappingSource();
        // A source outside the table keeps coordinate set 0 and adds no flags.
        if (source >= 0 && source < int(sizeof(kMapping) / sizeof(kMapping[0])))
        {
            r.nTexCoordIndex = kMapping[source].nIndex;
            r.nFlags |= kMapping[source].nFlags;
        }
        // Addresses are stored, not values, so the records follow later changes of the filter
        // settings.
        r.pMinFilter = &cShaderDX::m_nTextureMinFilter;
        r.pMagFilter = &cShaderDX::m_nTextureMagFilter;
        r.pMipFilter = (stage->GetFlags() & SHADER_STAGE_NOMIPMAP) ? &cShaderDX::m_nTextureNoMipFilter
                                                                    : &cShaderDX::m_nTextureMipFilter;
        // From the second alpha source on, alpha is combined with the stage's own operation. If
        // stages 0 and 2 are sources, stage 0 keeps the choice made above and stage 2 has it
        // overridden here.
        if (alphaSource && ++alphaSources >= 2)
            r.nAlphaOp = Operation(op);
        previousOp = op;
    }

    const cShaderBlend* blend = GetBlend();
    // With source alpha and inverse source alpha, an alpha of 1 gives source times 1 plus
    // destination times 0, the same as no blending. The flag lets SetBlendStates skip the blend in
    // that case; it needs at least one factor that uses source alpha.
    if (candidate && blend && (blend->GetType() & SHADER_BLEND))
    {
        const int src = blend->GetSrcBlend(), dst = blend->GetDstBlend();
        auto alphaFactor = [](int f) { return f == SHADER_SRCALPHA || f == SHADER_INVSRCALPHA; };
        m_bBlendByGenAlpha = alphaFactor(src) || alphaFactor(dst) ? 1 : 0;
    }
    // The depth mode is chosen once from the device's capabilities; SetStates still turns depth
    // off when the target has no depth buffer.
    m_nDepthEnable = render && render->GetCapability().bWBuffer ? D3DZB_USEW : D3DZB_TRUE;
    GUARD_END;
}

// ---- cShaderPassDX: per draw -------------------------------------------------------------------------

void cShaderPassDX::SetStates()
{
    GUARD_BEGIN("cShaderPassDX::SetStates");
    const unsigned flags = GetFlags();
    // Fog is switched back on explicitly because an earlier pass may have turned it off. With no
    // global fog neither branch runs and the value set by the shader stays.
    if (flags & SHADER_PASS_NOFOG)
        cRenderDX::SetRenderState(RENDER_DX_RS_FOGENABLE, FALSE);
    else if (render && render->GetFog())
        cRenderDX::SetRenderState(RENDER_DX_RS_FOGENABLE, TRUE);

    const int culling = GetCulling();
    // The low bit of the reverse-culling switch picks the table row, so a reversed view swaps the
    // culling of every pass without compiling again.
    const int row = cShader::m_bReverseCulling & 1;
    cRenderDX::SetRenderState(RENDER_DX_RS_CULLMODE,
                              culling >= 0 && culling < 3 ? DWORD(g_DXCull[row][culling]) : DWORD(D3DCULL_NONE));
    const int depth = GetDepthFunction();
    cRenderDX::SetRenderState(RENDER_DX_RS_ZFUNC, depth >= 0 && depth < RENDER_DX_DEPTH_FUNCTIONS
                                                      ? DWORD(g_DXDepthFunction[depth])
                                                      : DWORD(D3DCMP_LESSEQUAL));
    cRenderDX::SetRenderState(RENDER_DX_RS_ZWRITEENABLE, (flags & SHADER_PASS_NOZWRITE) ? FALSE : TRUE);
    // The depth test is enabled only when the current target has a depth buffer, so the same pass
    // also works on targets without one.
    const bool hasDepth = render && render->GetTarget().m_pDepth;
    cRenderDX::SetRenderState(RENDER_DX_RS_ZENABLE, hasDepth ? m_nDepthEnable : DWORD(D3DZB_FALSE));

    // Must come before SetBlendStates, which reads the diffuse alpha that this call may store in
    // the generator.
    SetColorGenStates();

    // A pass that was never compiled, or has no stages, counts as zero, and records beyond
    // RENDER_DX_STAGES are not set.
    int stages = m_pStageRecords ? m_nStageRecords : 0;
    if (stages > RENDER_DX_STAGES)
        stages = RENDER_DX_STAGES;
    for (int i = 0; i < stages; ++i)
        SetStageStates(i, m_pStageRecords[i]);
    // Direct3D stops at the first stage whose colour operation is disabled, so closing one stage
    // after the last is enough. With two records, stage 2 is closed and leftovers of an earlier
    // pass in stage 3 have no effect. If every stage is in use, there is none to close.
    if (render && stages < render->GetCapability().nMaxStages && stages < RENDER_DX_STAGES)
    {
        SetStage(stages, RENDER_DX_TSS_COLOROP, D3DTOP_DISABLE);
        SetStage(stages, RENDER_DX_TSS_ALPHAOP, D3DTOP_DISABLE);
        cRenderDX::SetTexture(stages, nullptr);
    }

    SetBlendStates();
    GUARD_END;
}

// Sets lighting, material or texture factor according to the generator's type. Values are fetched
// at each draw, so functions that change over time take effect here and not at compile time.
void cShaderPassDX::SetColorGenStates()
{
    GUARD_BEGIN("cShaderPassDX::SetColorGenStates");
    cShaderColorGen* gen = GetColorGen();
    if (!gen)
    {
        cRenderDX::SetRenderState(RENDER_DX_RS_LIGHTING, FALSE);
        cRenderDX::SetRenderState(RENDER_DX_RS_SPECULARENABLE, FALSE);
        return;
    }
    const unsigned type = gen->GetType();
    const bool user = gen->GetUserDiffuseState() == 1;
    // Alpha, red, green, blue.
    float diffuse[4];
    // The slots run alpha, red, green, blue. The material below wants red first and alpha last,
    // hence the order 1, 2, 3, 0.
    for (int i = 0; i < 4; ++i)
        diffuse[i] = user ? gen->GetDiffuseValue(i) : FunctionValue(gen->GetDiffuse(i));
    if (type & SHADER_VERTEX_LIGHT)
    {
        cRenderDX::SetRenderState(RENDER_DX_RS_LIGHTING, TRUE);
        D3DMATERIAL8 material;
        material.Diffuse = {diffuse[1], diffuse[2], diffuse[3], diffuse[0]};
        material.Ambient = material.Diffuse;
        material.Specular = {FunctionValue(gen->GetSpecular(0)), FunctionValue(gen->GetSpecular(1)),
                             FunctionValue(gen->GetSpecular(2)), 1.0f};
        material.Emissive = {FunctionValue(gen->GetEmissive(0)), FunctionValue(gen->GetEmissive(1)),
                             FunctionValue(gen->GetEmissive(2)), 1.0f};
        material.Power = FunctionValue(gen->GetShininess());
        // The material goes straight to the device and not through the state cache, so it is sent
        // at every call.
        if (cRenderDX::m_d3dd)
            cRenderDX::m_d3dd->SetMaterial(&material);
        const DWORD specular = material.Specular.r == 0.0f ? FALSE : DWORD(render ? render->GetParams().bSpecular : 0);
        cRenderDX::SetRenderState(RENDER_DX_RS_SPECULARENABLE, specular);
        // With vertex colours the ambient part is read from the vertex, while diffuse, specular
        // and emissive still come from the material.
        const bool vertexColour = (type & SHADER_VERTEX_COLOR) != 0;
        cRenderDX::SetRenderState(RENDER_DX_RS_COLORVERTEX, vertexColour ? TRUE : FALSE);
        cRenderDX::SetRenderState(RENDER_DX_RS_AMBIENTMATERIALSOURCE, vertexColour ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
        cRenderDX::SetRenderState(RENDER_DX_RS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
        cRenderDX::SetRenderState(RENDER_DX_RS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
        cRenderDX::SetRenderState(RENDER_DX_RS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    }
    else if (type == SHADER_VERTEX_COLOR)
    {
        cRenderDX::SetRenderState(RENDER_DX_RS_LIGHTING, FALSE);
        cRenderDX::SetRenderState(RENDER_DX_RS_SPECULARENABLE, FALSE);
        cRenderDX::SetRenderState(RENDER_DX_RS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    }
    else
    {
        cRenderDX::SetRenderState(RENDER_DX_RS_LIGHTING, FALSE);
        cRenderDX::SetRenderState(RENDER_DX_RS_SPECULARENABLE, FALSE);
        // Keeps the alpha just computed by a function, so that SetBlendStates can compare it with
        // 1. User values are stored there already.
        if (!user)
            gen->SetDiffuseValue(0, diffuse[0]);
        // Packed as alpha, red, green, blue from the highest byte down: alpha 1, red 0.5, green 0
        // and blue 1 give 0xFF7F00FF.
        const DWORD factor =
            Channel(diffuse[0]) << 24 | Channel(diffuse[1]) << 16 | Channel(diffuse[2]) << 8 | Channel(diffuse[3]);
        cRenderDX::SetRenderState(RENDER_DX_RS_TEXTUREFACTOR, factor);
    }
    GUARD_END;
}

// Sends one record to the device stage and adds what is known only while drawing: the current
// texture, the texture matrix and the present filter settings.
void cShaderPassDX::SetStageStates(int i, const tShaderStageDX& r)
{
    GUARD_BEGIN("cShaderPassDX::SetStageStates");
    SetStage(i, RENDER_DX_TSS_COLOROP, r.nColorOp);
    SetStage(i, RENDER_DX_TSS_COLORARG1, r.nColorArg1);
    SetStage(i, RENDER_DX_TSS_COLORARG2, r.nColorArg2);
    SetStage(i, RENDER_DX_TSS_ALPHAOP, r.nAlphaOp);
    SetStage(i, RENDER_DX_TSS_ALPHAARG1, r.nAlphaArg1);
    SetStage(i, RENDER_DX_TSS_ALPHAARG2, r.nAlphaArg2);
    // The bump values have a meaning only for these two operations, so other stages save six state
    // calls.
    if (r.nColorOp == D3DTOP_BUMPENVMAP || r.nColorOp == D3DTOP_BUMPENVMAPLUMINANCE)
    {
        SetStage(i, RENDER_DX_TSS_BUMPENVMAT00, FloatBits(r.fBumpMat[0]));
        SetStage(i, RENDER_DX_TSS_BUMPENVMAT01, FloatBits(r.fBumpMat[1]));
        SetStage(i, RENDER_DX_TSS_BUMPENVMAT10, FloatBits(r.fBumpMat[2]));
        SetStage(i, RENDER_DX_TSS_BUMPENVMAT11, FloatBits(r.fBumpMat[3]));
        SetStage(i, RENDER_DX_TSS_BUMPENVLSCALE, FloatBits(r.fLumScale));
        SetStage(i, RENDER_DX_TSS_BUMPENVLOFFSET, FloatBits(r.fLumOffset));
    }
    // Without a texture the matrix, address and filter states have no effect, so the old binding
    // is removed and the rest is skipped.
    if (!(r.nFlags & SHADER_DX_STAGE_TEXTURE))
    {
        cRenderDX::SetTexture(i, nullptr);
        return;
    }

    cShaderStage* stage = GetStage(i);
    const int index = stage->GetCurrentTexture();
    cTextureDX* texture = nullptr;
    // The index is checked against the list before the lookup, and the cast yields null for a
    // texture of another class, so both cases end in the branch without a texture.
    if (textureManager && index >= 0 && index < textureManager->GetTextureListSize())
        texture = dynamic_cast<cTextureDX*>(textureManager->GetTexture(index));
    if (!texture)
    {
        // A texture that failed to load or was deleted since: draw without it.
        cDebugSystem::SendToLog(CH_RENDER, "cShaderPassDX::SetStates: stage %d names no texture (%d)\n", i, index);
        cRenderDX::SetTexture(i, nullptr);
    }
    else
        cRenderDX::SetTexture(i, texture->GetDeviceTexture());

    m4x4 matrix = i4x4;
    // Generated coordinates are in camera space, and the inverse view matrix takes them to world
    // space. Normals and reflection vectors are directions, so only the 3 by 3 rotation part is
    // copied; positions need the translation as well.
    if ((r.nFlags & SHADER_DX_STAGE_CAMERA) && render)
    {
        const m4x4& toWorld = render->GetCamera().GetInvViewMatrix();
        if (r.nFlags & SHADER_DX_STAGE_WHOLE_CAMERA)
            matrix = toWorld;
        else
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col)
                    matrix.m[row][col] = toWorld.m[row][col];
    }
    // Every deformation works on the matrix left by the one before, starting from the camera part,
    // so their order changes the result.
    for (int d = 0; d < stage->GetNumTextureDeformation(); ++d)
        stage->GetTextureDeformation(d)->Apply(matrix);
    DWORD transformFlags = texture ? texture->GetTransformFlags() : DWORD(D3DTTFF_COUNT2);
    // Projected mapping overrides the texture's own flags: three coordinates are passed on and the
    // first two are divided by the third.
    if (r.nFlags & SHADER_DX_STAGE_PROJECTED)
        transformFlags = D3DTTFF_COUNT3 | D3DTTFF_PROJECTED;
    SetStage(i, RENDER_DX_TSS_TEXTURETRANSFORMFLAGS, transformFlags);
    if (cRenderDX::m_d3dd)
    {
        D3DMATRIX m;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                m.m[row][col] = matrix.m[row][col];
        cRenderDX::m_d3dd->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + i), &m);
    }
    SetStage(i, RENDER_DX_TSS_ADDRESSU, r.nAddress);
    SetStage(i, RENDER_DX_TSS_ADDRESSV, r.nAddress);
    SetStage(i, RENDER_DX_TSS_ADDRESSW, r.nAddress);
    // The pointers are followed here, at draw time, which is how a changed global filter reaches
    // passes compiled earlier.
    SetStage(i, RENDER_DX_TSS_MIPFILTER, *r.pMipFilter);
    SetStage(i, RENDER_DX_TSS_MINFILTER, *r.pMinFilter);
    SetStage(i, RENDER_DX_TSS_MAGFILTER, *r.pMagFilter);
    SetStage(i, RENDER_DX_TSS_TEXCOORDINDEX, r.nTexCoordIndex);
    GUARD_END;
}

// Sets blending and alpha testing for the pass. Each path writes both enable states, so nothing
// carries over from the pass drawn before.
void cShaderPassDX::SetBlendStates()
{
    GUARD_BEGIN("cShaderPassDX::SetBlendStates");
    const cShaderBlend* blend = GetBlend();
    const cShaderColorGen* gen = GetColorGen();
    // When the generator's alpha alone drives the blend and is exactly 1, blending is skipped.
    // This leaves before the alpha test as well, which is then off too.
    if (!blend || (m_bBlendByGenAlpha && gen && gen->GetDiffuseValue(0) == 1.0f))
    {
        cRenderDX::SetRenderState(RENDER_DX_RS_ALPHABLENDENABLE, FALSE);
        cRenderDX::SetRenderState(RENDER_DX_RS_ALPHATESTENABLE, FALSE);
        return;
    }
    const unsigned type = blend->GetType();
    if (type & SHADER_BLEND)
    {
        cRenderDX::SetRenderState(RENDER_DX_RS_ALPHABLENDENABLE, TRUE);
        cRenderDX::SetRenderState(RENDER_DX_RS_SRCBLEND, Blend(blend->GetSrcBlend()));
        cRenderDX::SetRenderState(RENDER_DX_RS_DESTBLEND, Blend(blend->GetDstBlend()));
        // A blend may bring its own fog colour, which replaces the one set by the shader for this
        // draw. Passes blended by the generator's alpha keep the shader's colour.
        if (!m_bBlendByGenAlpha && blend->GetFogColor() != SHADER_FOG_NOT_SET)
            cRenderDX::SetRenderState(RENDER_DX_RS_FOGCOLOR, blend->GetFogColor());
    }
    else
        cRenderDX::SetRenderState(RENDER_DX_RS_ALPHABLENDENABLE, FALSE);
    if (type & SHADER_ALPHATEST)
    {
        cRenderDX::SetRenderState(RENDER_DX_RS_ALPHATESTENABLE, TRUE);
        cRenderDX::SetRenderState(RENDER_DX_RS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        // The function's value is used without scaling by 255: 128 stays 128, while 0.5 becomes 0.
        // A NaN or negative value gives 0, and the upper limit keeps the conversion within the
        // range of a DWORD, outside which its result would be undefined.
        const float reference = FunctionValue(blend->GetAlphaCompare());
        // Truncated to an integer; out-of-range values are held at the ends.
        const DWORD ref = reference > 0.0f ? (reference < 4294967040.0f ? DWORD(reference) : 0xFFFFFF00u) : 0;
        cRenderDX::SetRenderState(RENDER_DX_RS_ALPHAREF, ref);
    }
    else
        cRenderDX::SetRenderState(RENDER_DX_RS_ALPHATESTENABLE, FALSE);
    GUARD_END;
}
