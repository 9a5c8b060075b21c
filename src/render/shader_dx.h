#pragma once
// cShaderDX and cShaderPassDX: the Direct3D form of compiled shaders. The
// Direct3D renderer installs their factories, so every shader and pass the
// shader manager makes is one of these. A pass translates its stages once
// (Compile) into device stage records; per draw the shader sets the
// shader-wide states (SetStates) and each pass its own before its draw
// call. Every render state, stage state and stage texture goes through the
// renderer's state cache, so only changed values reach the device.
//
//   shader->SetStates();                  // light-map variant, parameters, fog
//   for (int i = 0; i < shader->GetNumPasses(); ++i)
//   {
//       shader->SetPass(i);               // cShaderPassDX::SetStates
//       ... one draw call ...
//   }
//
// The texture filters are global: the stage records hold the addresses of
// the filter statics, so a new "r_texfilter" reaches every compiled pass.
#include <d3d8.h>

#include "render/shader.h"
#include "render/shader_pass.h"

class cShaderDX : public cShader
{
public:
    cShaderDX() = default;
    ~cShaderDX() override = default;
    // Two shaders would own one pass list.
    cShaderDX(const cShaderDX&) = delete;
    cShaderDX& operator=(const cShaderDX&) = delete;

    // The light-map variant (slots filled with the shader's light map and
    // drawing group bit 0, or bit 0 cleared without one), the parameter
    // functions when a parameter changed, the renderer's fog, and no pixel
    // shader. Per draw: no allocation, no log.
    void SetStates() override;

    // A new cShaderDX (tracked allocation).
    static cShader* InstanceShaderDX();

    static DWORD m_nTextureMinFilter;     // D3DTEXTUREFILTERTYPE; LINEAR at start ("r_texfilter")
    static DWORD m_nTextureMagFilter;
    static DWORD m_nTextureMipFilter;
    static DWORD m_nTextureNoMipFilter;   // NONE, never changed: stages without mip maps
};

// Flags of a device stage record.
enum
{
    SHADER_DX_STAGE_TEXTURE = 0x1,      // the stage binds a texture
    SHADER_DX_STAGE_CAMERA = 0x2,       // coordinates back to world space by the camera matrix
    SHADER_DX_STAGE_WHOLE_CAMERA = 0x4, // the whole camera matrix, not only its rotation
    SHADER_DX_STAGE_PROJECTED = 0x8,    // projected texture coordinates
};

// One texture stage as the device takes it.
struct tShaderStageDX
{
    DWORD nColorOp, nColorArg1, nColorArg2;
    DWORD nAlphaOp, nAlphaArg1, nAlphaArg2;
    DWORD nAddress;          // D3DTEXTUREADDRESS for U, V and W
    DWORD nTexCoordIndex;    // D3DTSS_TEXCOORDINDEX value
    float fBumpMat[4];       // 00, 01, 10, 11
    float fLumScale, fLumOffset;
    const DWORD* pMinFilter;   // the filter statics of cShaderDX
    const DWORD* pMagFilter;
    const DWORD* pMipFilter;
    DWORD nFlags;            // SHADER_DX_STAGE_*
};

class cShaderPassDX : public cShaderPass
{
public:
    // No stage records, blend by generator alpha 0, depth enable D3DZB_TRUE.
    cShaderPassDX();
    // Frees the stage records.
    ~cShaderPassDX() override;
    cShaderPassDX(const cShaderPassDX&) = delete;
    cShaderPassDX& operator=(const cShaderPassDX&) = delete;

    // Fog, culling (mirrored while cShader::m_bReverseCulling), depth, the
    // colour generator, every stage with its texture and texture matrix,
    // the first unused stage disabled, blending and the alpha test.
    void SetStates() override;
    // One device record per stage (none without stages); compiling again
    // replaces them.
    void Compile() override;

    // Record i; null without records or for an index outside them.
    const tShaderStageDX* GetStageRecord(int i) const
    {
        return m_pStageRecords && i >= 0 && i < m_nStageRecords ? &m_pStageRecords[i] : nullptr;
    }
    int GetBlendByGenAlpha() const { return m_bBlendByGenAlpha; }
    DWORD GetDepthEnable() const { return m_nDepthEnable; }

    // A new cShaderPassDX (tracked allocation).
    static cShaderPass* InstanceShaderPassDX();

private:
    void SetColorGenStates();
    void SetStageStates(int i, const tShaderStageDX& record);
    void SetBlendStates();

    tShaderStageDX* m_pStageRecords;   // owned (tracked allocation), one per stage
    int m_nStageRecords;
    int m_bBlendByGenAlpha;
    DWORD m_nDepthEnable;
};
