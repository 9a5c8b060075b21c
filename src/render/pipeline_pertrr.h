#pragma once
// cPertRRDX ("PertRR"): the render pipeline of surfaces drawn over what is
// already on the screen, on the Direct3D backend. It draws stream data of
// class "RSDPertRRXBOX" (rsd_pertrr.h) in two passes:
//   pass 1  the picture behind the surface: a downsampled copy of the frame
//           (the S x S screen texture), displaced per pixel by a normal map;
//   pass 2  an environment map along the view vector reflected at the
//           vertex normal, displaced by the same normal map, weighted by a
//           view-angle term and fogged.
// A masking drawing, asked for through the renderer's shared block
// (RENDER_PARAM_MASKING = 1), only writes alpha 0 where the surface is
// visible, so that the next frame copy carries the surface's mask. A sine
// wave over the texture coordinates can move the vertices along their
// normals. The five programs are pipeline_pertrr_programs.h's; meshes that
// reach in front of the camera's near plane are clipped on the CPU for
// pass 1.
//
// Per frame with post-processing on, the world draws the PertRR models
// twice: first with the masking request at 1 (mask only, a frame copy is
// then pending), then at 0: the first Process copies the frame once into
// script texture 1 and the screen texture, and every Process draws both
// passes.
//
// Script values of a shader naming "PertRR":
//   textures  0 normal map (rgb = (normal + 1) / 2), 1 frame texture (a
//             texture the whole colour target can be copied into: same size
//             and format), 2 environment map
//   states    0, 1 source and destination blend of pass 2 (_tRenderBlend)
//   functions 0-3 pass-1 normal-map uv scale and offset; 4-7 screen
//             displacement per normal (u per x and y, v per x and y, in
//             640 x 480 pixels); 8-11 pass-2 normal-map uv scale and offset;
//             12-15 environment displacement; 16-18 environment colour
//             factors; 19 alpha offset; 20 wavelength; 21, 22 wave phase
//             factors along u, v; 23 displacement along the normal; 24
//             change of the normal's x (the wave runs while 23 or 24 is not 0)
//   block     64 bytes: the m4x4 mapping the reflected vector to
//             environment-map coordinates
//
// A pipeline whose programs or screen texture could not be made (or that
// was made without a Direct3D device) is unusable: Process draws nothing
// and says so once.
#include <d3d8.h>

#include "math/matrix.h"
#include "render/render_pipeline.h"

class cRSDPertRRDX;

enum
{
    PERTRR_PARAM_BYTES = 64,        // the per-shader block: one m4x4
    PERTRR_SCRIPT_TEXTURES = 3,
    PERTRR_SCRIPT_STATES = 2,
    PERTRR_SCRIPT_FUNCTIONS = 25,
};

// Script function indices.
enum ePertRRFunction
{
    PERTRR_F_PASS1_UV = 0,        // 0..3 scale u, v, offset u, v
    PERTRR_F_SCREEN = 4,          // 4..7 screen displacement
    PERTRR_F_PASS2_UV = 8,        // 8..11
    PERTRR_F_ENV = 12,            // 12..15 environment displacement
    PERTRR_F_COLOR = 16,          // 16..18 environment colour factors
    PERTRR_F_ALPHA = 19,          // alpha offset
    PERTRR_F_WAVELENGTH = 20,
    PERTRR_F_PHASE_U = 21,
    PERTRR_F_PHASE_V = 22,
    PERTRR_F_DISPLACEMENT = 23,
    PERTRR_F_NORMAL_X = 24,
};

class cPertRRDX : public cRenderPipeline
{
public:
    // Asks the renderer's shared block for RENDER_PARAM_STREAM_BYTES and
    // sets the masking request to 1, makes the five programs and the S x S
    // screen texture (failures logged on channel 0) and reads M from the
    // device. Anything missing leaves the pipeline unusable.
    cPertRRDX();
    // Deletes the programs and releases the screen texture.
    ~cPertRRDX() override;

    const char* GetName() const override;
    // Draws a cRSDPertRRDX (the state and the matrix are not read): the
    // wave, then the masking drawing or the frame copy, pass 1 and pass 2.
    // Bone matrices and mask come from the renderer's shared block.
    void Process(cRSD* data, const tShaderState* state, const cRenderPipelineScriptParam* script,
                 const cRenderPipelineParam* param, const m4x4& world) override;
    int GetParamSize() const override { return PERTRR_PARAM_BYTES; }
    int GetNumMinScriptTextures() const override { return PERTRR_SCRIPT_TEXTURES; }
    int GetNumMaxScriptTextures() const override { return PERTRR_SCRIPT_TEXTURES; }
    int GetNumScriptStates() const override { return PERTRR_SCRIPT_STATES; }
    int GetNumScriptFunctions() const override { return PERTRR_SCRIPT_FUNCTIONS; }
    // States 4 and 8; 25 CONSTANT functions (the defaults of the list
    // above); the block: 0.5 x identity, translation (0.5, 0.5, 0.5).
    void SetDefaultScriptStates(cRenderPipelineScriptParam* script) const override;
    void SetDefaultScriptFunctions(cRenderPipelineScriptParam* script) const override;
    void SetDefaultPipelineParam(cRenderPipelineParam* param) const override;

    // The masking drawing: alpha 0 (colour untouched) wherever a mesh whose
    // bone bit is set passes the depth test.
    void DeleteAlpha(const m4x4* const* boneTMs, const unsigned int* boneMask, cRSDPertRRDX* stream);

    // 1 when the programs and the screen texture exist.
    int IsUsable() const { return m_bUsable; }
    int GetScreenTextureSize() const { return m_nScreenSize; }
    IDirect3DTexture8* GetScreenTexture() const { return m_pScreenTexture; }
    float GetMaxPixelShaderValue() const { return m_fMaxPixelValue; }
    int GetCopyPending() const { return m_bCopyPending; }

    // The screen texture's edge for a viewport height: the largest power of
    // two from 65536 down to 2 not above it; a height below 2 unchanged.
    static int ScreenTextureSize(int height);
    // Pass 2's alpha offset f19 within what a pixel program of range M can
    // hold, 1 - a included: a > 0 becomes min(a, M); a <= 0 becomes
    // max(a, -M), and 1 - M when 1 - a still exceeds M.
    static float LimitAlphaOffset(float a, float maxValue);

    static const char* GetClassNameA() { return "PertRR"; }
    static void* InstanceFunction();
    // Publishes nothing.
    static void RegisterLuaInterface(const lua_State* state);

    static cRenderPipelineReplicator m_Replicator;

private:
    // Step by step, as Process runs them.
    void Wave(cRSDPertRRDX* stream, const cRenderPipelineScriptParam* script);
    void CopyFrame(const cRenderPipelineScriptParam* script);
    void DrawPass1(cRSDPertRRDX* stream, const m4x4* const* boneTMs, const unsigned int* boneMask,
                   const cRenderPipelineScriptParam* script, const float* f);
    void DrawPass2(cRSDPertRRDX* stream, const m4x4* const* boneTMs, const unsigned int* boneMask,
                   const cRenderPipelineScriptParam* script, const cRenderPipelineParam* param, const float* f);
    // Marks the pipeline unusable after a failed creation.
    void Fail();

    DWORD m_nPass1Pixel;
    DWORD m_nPass1Vertex;
    DWORD m_nPass1ClipVertex;
    DWORD m_nPass2Vertex;
    DWORD m_nPass2Pixel;
    int m_bCopyPending;
    IDirect3DTexture8* m_pScreenTexture;
    float m_fMaxPixelValue;
    int m_nScreenSize;

    // Which programs exist (a handle of 0 may be valid).
    unsigned m_nMade;
    int m_bUsable;
    int m_bUnusableLogged;        // Process said once that it draws nothing
    int m_nCopyRefusedTexture;    // the script texture whose copy mismatch was logged; -2: none
    int m_bBadStreamLogged;
    // Per-Process work lists of mesh indices (grown, never shrunk).
    int* m_pDirect;
    int* m_pClipped;
    int m_nListCapacity;
};
