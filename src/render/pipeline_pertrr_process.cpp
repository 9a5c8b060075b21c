// The "PertRR" pipeline's drawing: the wave, the masking drawing, the frame
// copy, pass 1 (meshes in front of the near plane straight from the device
// buffers, the others clipped on the CPU) and pass 2.
#include <d3dx8.h>

#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "render/pipeline_pertrr.h"
#include "render/render_camera.h"
#include "render/render_dx.h"
#include "render/render_dx_tables.h"
#include "render/render_pipeline_param.h"
#include "render/rsd_pertrr.h"
#include "render/shader_function.h"
#include "render/shader_manager.h"
#include "render/shader_texture.h"
#include "render/texture.h"
#include "render/texture_dx.h"
#include "render/texture_manager.h"

namespace {

// D3DRS_COLORWRITEENABLE values: alpha only, all four channels.
constexpr DWORD kWriteAlpha = 8;
constexpr DWORD kWriteAll = 15;

// Copies sizeof(out) bytes, the sixteen floats of a D3DXMATRIX, so m4x4 has to keep the same row
// order and size; nothing is transposed.
D3DXMATRIX ToDX(const m4x4& m)
{
    D3DXMATRIX out;
    memcpy(&out, m.m, sizeof(out));
    return out;
}

// a applied first, then b (D3DXMatrixMultiply).
D3DXMATRIX Product(const m4x4& a, const m4x4& b)
{
    D3DXMATRIX da = ToDX(a), db = ToDX(b), out;
    D3DXMatrixMultiply(&out, &da, &db);
    return out;
}

// One bit per bone, 32 to a word: bone 37 is bit 5 of word 1. The index is not checked here, so
// the mask has to be long enough for the highest bone a mesh names.
int BoneBit(const unsigned int* mask, int bone)
{
    return (mask[bone >> 5] >> (bone & 31)) & 1u;
}

// The texture a script texture currently selects; null when none.
cTextureDX* ScriptTextureDX(const cRenderPipelineScriptParam* script, int i)
{
    cShaderTexture* texture = script->GetTexture(i);
    if (!texture || !textureManager)
        return nullptr;
    const int index = texture->GetCurrentTexture();
    if (index < 0 || index == TEXTURE_NO_INDEX)
        return nullptr;
    // The cast also yields null for a null texture or one of another class, so callers have a
    // single failure value to test.
    return dynamic_cast<cTextureDX*>(textureManager->GetTexture(index));
}

// Null means the stage ends up with no texture bound; the passes hand the result straight to
// SetTexture.
IDirect3DBaseTexture8* ScriptTexture(const cRenderPipelineScriptParam* script, int i)
{
    cTextureDX* texture = ScriptTextureDX(script, i);
    return texture ? texture->GetDeviceTexture() : nullptr;
}

void StageAddressing(int stage, DWORD address)
{
    cRenderDX::SetTextureStageState(stage, RENDER_DX_TSS_ADDRESSU, address);
    cRenderDX::SetTextureStageState(stage, RENDER_DX_TSS_ADDRESSV, address);
    cRenderDX::SetTextureStageState(stage, RENDER_DX_TSS_ADDRESSW, address);
}

// Only the mip filter varies: D3DTEXF_NONE keeps sampling on the top level, D3DTEXF_POINT takes
// the nearest mip level.
void StageFilters(int stage, DWORD mip)
{
    cRenderDX::SetTextureStageState(stage, RENDER_DX_TSS_MIPFILTER, mip);
    cRenderDX::SetTextureStageState(stage, RENDER_DX_TSS_MINFILTER, D3DTEXF_LINEAR);
    cRenderDX::SetTextureStageState(stage, RENDER_DX_TSS_MAGFILTER, D3DTEXF_LINEAR);
}

// Stage 0 passes `source` through as colour and alpha (second arguments
// DIFFUSE).
void SelectArg1Stage0(DWORD source)
{
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_COLOROP, D3DTOP_SELECTARG1);
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_COLORARG1, source);
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_COLORARG2, D3DTA_DIFFUSE);
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_ALPHAOP, D3DTOP_SELECTARG1);
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_ALPHAARG1, source);
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// Stage 1 without texture, colour and alpha disabled.
void DisableStage1()
{
    cRenderDX::SetTexture(1, nullptr);
    cRenderDX::SetTextureStageState(1, RENDER_DX_TSS_COLOROP, D3DTOP_DISABLE);
    cRenderDX::SetTextureStageState(1, RENDER_DX_TSS_ALPHAOP, D3DTOP_DISABLE);
}

// Alpha test, fog, stencil and vertex blending off; lighting off; culling none.
void CommonStates()
{
    // FOGENABLE is not touched here, so a drawing that uses this has to set it itself: the mask,
    // the frame copy and pass 1 turn it off, pass 2 follows the renderer.
    cRenderDX::SetRenderState(RENDER_DX_RS_LIGHTING, FALSE);
    cRenderDX::SetRenderState(RENDER_DX_RS_CULLMODE, D3DCULL_NONE);
    cRenderDX::SetRenderState(RENDER_DX_RS_ALPHATESTENABLE, FALSE);
    cRenderDX::SetRenderState(RENDER_DX_RS_STENCILENABLE, FALSE);
    cRenderDX::SetRenderState(RENDER_DX_RS_VERTEXBLEND, D3DVBF_DISABLE);
}

// Z test with LESSEQUAL, no z writing.
void DepthTestOnly()
{
    // Neither the mask nor the two passes write depth, so they all test against the depth that was
    // there before the surface, and LESSEQUAL also accepts equal depth.
    cRenderDX::SetRenderState(RENDER_DX_RS_ZENABLE, D3DZB_TRUE);
    cRenderDX::SetRenderState(RENDER_DX_RS_ZFUNC, D3DCMP_LESSEQUAL);
    cRenderDX::SetRenderState(RENDER_DX_RS_ZWRITEENABLE, FALSE);
}

// A script blend state as a device blend; the default for a value the
// table does not have (script states are the script author's input).
DWORD Blend(const cRenderPipelineScriptParam* script, int i, unsigned fallback)
{
    // Held as unsigned, so a negative state turns into a huge value and takes the fallback as
    // well. The fallback itself is not checked and must be below RENDER_DX_BLENDS.
    const unsigned value = script->GetState(i);
    return g_DXBlend[value < RENDER_DX_BLENDS ? value : fallback];
}

}   // namespace

// m_bCopyPending carries state between calls and belongs to the pipeline, not to a stream: masking
// calls set it, the first ordinary call afterwards copies the frame and clears it. Streams drawn
// later share that copy, so surfaces drawn after it was taken do not appear in their background.
void cPertRRDX::Process(cRSD* data, const tShaderState*, const cRenderPipelineScriptParam* script,
                        const cRenderPipelineParam* param, const m4x4&)
{
    GUARD_BEGIN("cPertRRDX::Process");
    if (!m_bUsable || !cRenderDX::m_d3dd)
    {
        // The flag limits the message to one per pipeline; without it the log would grow with
        // every draw.
        if (!m_bUnusableLogged)
        {
            cDebugSystem::SendToLog(LOG_ERROR, "Pipeline: '%s' is unusable and draws nothing\n", GetName());
            m_bUnusableLogged = 1;
        }
        return;
    }
    cRSDPertRRDX* stream = dynamic_cast<cRSDPertRRDX*>(data);
    const m4x4* const* boneTMs =
        static_cast<const m4x4* const*>(render->GetPipelineValuePVOID(int(RENDER_PARAM_BONE_MATRICES)));
    const unsigned int* boneMask =
        static_cast<const unsigned int*>(render->GetPipelineValuePVOID(int(RENDER_PARAM_BONE_MASK)));
    // These counts and sizes are checked only here. The passes then index textures 0 to 2,
    // functions 0 to 24, states 0 and 1 and the 64-byte block without further tests. A null data
    // pointer is caught too, since the cast above leaves stream null.
    if (!stream || !script || script->GetNumTextures() < PERTRR_SCRIPT_TEXTURES ||
        script->GetNumFunctions() < PERTRR_SCRIPT_FUNCTIONS || script->GetNumStates() < PERTRR_SCRIPT_STATES ||
        !param || param->GetSize() < PERTRR_PARAM_BYTES || !boneTMs || !boneMask)
    {
        if (!m_bBadStreamLogged)
        {
            cDebugSystem::SendToLog(LOG_ERROR,
                                    "Pipeline: '%s' needs an RSDPertRRXBOX stream, its bones and the shader's "
                                    "values: nothing drawn\n",
                                    GetName());
            m_bBadStreamLogged = 1;
        }
        return;
    }
    // A stream without device data (not loaded, or a failed restore) is
    // reported by its own Draw.
    if (!stream->GetVertexBuffer() || !stream->GetIndexBuffer() || !stream->GetVertexCopy())
        return;

    // Has to come before the masking branch, so that the mask is drawn with the displaced shape.
    // The ordinary call later in the same frame finds the stamp set and keeps exactly these
    // vertices.
    Wave(stream, script);

    if (render->GetPipelineValueInt(int(RENDER_PARAM_MASKING)) == 1)
    {
        DeleteAlpha(boneTMs, boneMask, stream);
        m_bCopyPending = 1;
        return;
    }

    if (m_bCopyPending)
    {
        // The request counts as served even if the copy is refused; the screen texture then keeps
        // its former content until another masking drawing asks again.
        CopyFrame(script);
        m_bCopyPending = 0;
    }

    float f[PERTRR_SCRIPT_FUNCTIONS];
    // The values are read once into f, so both passes work with the same numbers; a missing
    // function counts as 0.
    for (int i = 0; i < PERTRR_SCRIPT_FUNCTIONS; ++i)
        f[i] = script->GetFunction(i) ? script->GetFunction(i)->GetValue() : 0.0f;

    DrawPass1(stream, boneTMs, boneMask, script, f);
    DrawPass2(stream, boneTMs, boneMask, script, param, f);
    // The passes of ordinary shaders never set a pixel shader: leave none.
    cRenderDX::SetPixelShader(0);
    GUARD_END;
}

// Computes displaced vertices from the untouched source into the CPU copy, then uploads the copy.
// Because it starts from the source each time, displacement does not add up over frames. The copy
// matters beyond the upload: pass 1 clips meshes from it.
void cPertRRDX::Wave(cRSDPertRRDX* stream, const cRenderPipelineScriptParam* script)
{
    const unsigned frame = render->GetCurrentFrame();
    // The stamp is kept per stream, so a stream drawn twice in a frame, for mask and picture, is
    // displaced once.
    if (stream->GetFrameStamp() == frame)
        return;
    float f[5];
    // f[0] to f[4] are script functions 20 to 24.
    for (int i = 0; i < 5; ++i)
    {
        const cShaderFunction* function = script->GetFunction(PERTRR_F_WAVELENGTH + i);
        f[i] = function ? function->GetValue() : 0.0f;
    }
    const float wavelength = f[0], phaseU = f[1], phaseV = f[2], displacement = f[3], normalX = f[4];
    if (displacement == 0.0f && normalX == 0.0f)
        return;
    stream->SetFrameStamp(frame);
    const float t = shaderManager ? shaderManager->GetAnimateTime() : 0.0f;
    // A wavelength of 0 has no wave.
    const float k = wavelength != 0.0f ? TWO_PI / wavelength : 0.0f;
    const tVXMesh* source = stream->GetVertices();
    tVXMesh* copy = stream->GetVertexCopy();
    const int n = stream->GetNumVertices();
    for (int i = 0; i < n; ++i)
    {
        const tVXMesh& v = source[i];
        // With wavelength 2, k is pi; at t = 0.5 and phase factors 0, s = sin(pi / 2) = 1, and a
        // displacement of 0.1 moves the vertex 0.1 along its normal. With wavelength 0, k and s
        // are 0 and the vertex is written back at rest.
        const float s = sinf(k * (t - phaseU * v.u - phaseV * v.v));
        // The whole vertex is copied first, so the members the wave does not change, such as the
        // texture coordinates, stay valid.
        copy[i] = v;
        copy[i].pos.x = v.pos.x + displacement * s * v.normal.x;
        copy[i].pos.y = v.pos.y + displacement * s * v.normal.y;
        copy[i].pos.z = v.pos.z + displacement * s * v.normal.z;
        // Only x is tilted, and the normal is not brought back to unit length.
        copy[i].normal.x = v.normal.x + normalX * s;
    }
    BYTE* locked = nullptr;
    // Offset and size 0 lock the whole buffer. The draws step through it by
    // RSD_PERTRR_VERTEX_BYTES, so that stride has to agree with tVXMesh, the type copied in.
    if (stream->GetVertexBuffer()->Lock(0, 0, &locked, 0) == D3D_OK && locked)
    {
        memcpy(locked, copy, size_t(n) * sizeof(tVXMesh));
        stream->GetVertexBuffer()->Unlock();
    }
}

// Uses the fixed-function pipeline: stage 0 outputs the texture factor, whose alpha is 0, and the
// colour write mask lets only that alpha through. View and projection are not set here and must
// already be on the device.
void cPertRRDX::DeleteAlpha(const m4x4* const* boneTMs, const unsigned int* boneMask, cRSDPertRRDX* stream)
{
    GUARD_BEGIN("cPertRRDX::DeleteAlpha");
    cRenderDX* dx = static_cast<cRenderDX*>(render);
    IDirect3DDevice8* device = cRenderDX::m_d3dd;
    // A pixel program still bound would replace the texture stages set up below.
    cRenderDX::SetPixelShader(0);
    cRenderDX::SetVertexShader(g_DXVertexShader[RENDER_VERTEX_MESH]);
    CommonStates();
    DepthTestOnly();
    // With blending off, the 0 replaces the target's alpha instead of being mixed with it.
    cRenderDX::SetRenderState(RENDER_DX_RS_ALPHABLENDENABLE, FALSE);
    cRenderDX::SetRenderState(RENDER_DX_RS_FOGENABLE, FALSE);
    cRenderDX::SetRenderState(RENDER_DX_RS_TEXTUREFACTOR, 0);
    // Has to be undone at the end of this method; otherwise later drawing would change nothing but
    // alpha.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, kWriteAlpha);

    cRenderDX::SetTexture(0, nullptr);
    SelectArg1Stage0(D3DTA_TFACTOR);
    DisableStage1();

    device->SetStreamSource(0, stream->GetVertexBuffer(), RSD_PERTRR_VERTEX_BYTES);
    device->SetIndices(stream->GetIndexBuffer(), 0);
    const tRSDPertRRMesh* meshes = stream->GetMeshes();
    const D3DPRIMITIVETYPE type = D3DPRIMITIVETYPE(stream->GetPrimitiveType());
    for (int i = 0; i < stream->GetNumMeshes(); ++i)
    {
        const tRSDPertRRMesh& mesh = meshes[i];
        // A mesh is skipped when its bone is hidden by the mask or has no matrix; the null test
        // must precede the dereference below.
        if (!BoneBit(boneMask, mesh.bone) || !boneTMs[mesh.bone])
            continue;
        const D3DXMATRIX world = ToDX(*boneTMs[mesh.bone]);
        // The vertices are stored in their bone's space, so the bone matrix serves as the world
        // matrix.
        device->SetTransform(D3DTS_WORLD, &world);
        dx->DrawIndexedPrimitive(type, mesh.firstVertex, mesh.vertexCount, mesh.firstIndex, mesh.primitiveCount);
    }
    device->SetRenderState(D3DRS_COLORWRITEENABLE, kWriteAll);
    GUARD_END;
}

// Works in two steps: the colour target is copied unscaled into script texture 1, then that
// texture is drawn as a quad into the smaller screen texture. GetRenderTarget,
// GetDepthStencilSurface and GetSurfaceLevel add references, so each exit has to release the
// surfaces obtained so far.
void cPertRRDX::CopyFrame(const cRenderPipelineScriptParam* script)
{
    IDirect3DDevice8* device = cRenderDX::m_d3dd;
    cTextureDX* texture = ScriptTextureDX(script, 1);
    IDirect3DBaseTexture8* base = texture ? texture->GetDeviceTexture() : nullptr;
    // Serves only to identify the texture in the log. A missing script texture gives -1, which
    // differs from the -2 for "none logged", so that case is reported too.
    const int index = script->GetTexture(1) ? script->GetTexture(1)->GetCurrentTexture() : -1;
    IDirect3DSurface8* colour = nullptr;
    IDirect3DSurface8* depth = nullptr;
    IDirect3DSurface8* frame = nullptr;
    IDirect3DSurface8* level = nullptr;
    if (device->GetRenderTarget(&colour) != D3D_OK)
        colour = nullptr;

    // The whole colour target must fit the frame texture: same size and format.
    D3DSURFACE_DESC from = {}, to = {};
    // A cube texture has no IDirect3DTexture8 interface, so it must be ruled out before the cast
    // below.
    const bool plain = base && !(texture->GetFlags() & TEXTURE_CUBE);
    // The tests run left to right, so frame can be set although a later one fails; the failure
    // branch therefore releases it if present. Descriptions not reached stay zero and are logged
    // as zeros.
    if (plain && colour && static_cast<IDirect3DTexture8*>(base)->GetSurfaceLevel(0, &frame) == D3D_OK && frame &&
        colour->GetDesc(&from) == D3D_OK && frame->GetDesc(&to) == D3D_OK && from.Width == to.Width &&
        from.Height == to.Height && from.Format == to.Format)
    {
        // Resetting the marker after a good copy lets a later mismatch of the same texture be
        // logged again.
        render->CopySurface(colour, frame);
        m_nCopyRefusedTexture = -2;
    }
    else
    {
        if (m_nCopyRefusedTexture != index)
            cDebugSystem::SendToLog(LOG_ERROR,
                                    "Pipeline: '%s' script texture 1 (%d) cannot take a copy of the colour target "
                                    "(%ux%u format %d into %ux%u format %d): frame copy skipped\n",
                                    GetName(), index, from.Width, from.Height, int(from.Format), to.Width, to.Height,
                                    int(to.Format));
        m_nCopyRefusedTexture = index;
        if (frame)
            frame->Release();
        if (colour)
            colour->Release();
        return;
    }
    // Only the surface reference goes; the texture itself stays in use through base as the source
    // of the downsampling.
    frame->Release();

    // The frame texture, downsampled into the screen texture.
    CommonStates();
    cRenderDX::SetRenderState(RENDER_DX_RS_ZENABLE, D3DZB_FALSE);
    cRenderDX::SetRenderState(RENDER_DX_RS_ZWRITEENABLE, FALSE);
    cRenderDX::SetRenderState(RENDER_DX_RS_ALPHABLENDENABLE, FALSE);
    cRenderDX::SetRenderState(RENDER_DX_RS_FOGENABLE, FALSE);
    cRenderDX::SetTexture(0, base);
    StageFilters(0, D3DTEXF_NONE);
    SelectArg1Stage0(D3DTA_TEXTURE);
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_TEXCOORDINDEX, 0);
    StageAddressing(0, D3DTADDRESS_CLAMP);
    DisableStage1();
    // A pixel program left by an earlier Process would replace the stages.
    cRenderDX::SetPixelShader(0);
    // Positions are already in target pixels, so no matrix takes part in this draw.
    cRenderDX::SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1);

    // Binding the screen texture below detaches the depth surface, so it is fetched first in order
    // to be put back. If there is none, null is restored.
    if (device->GetDepthStencilSurface(&depth) != D3D_OK)
        depth = nullptr;
    // If the level cannot be had, the target has not been changed yet, so target and viewport need
    // no restoring.
    if (m_pScreenTexture->GetSurfaceLevel(0, &level) == D3D_OK && level)
    {
        device->SetRenderTarget(level, nullptr);
        const float s = float(m_nScreenSize);
        // The far corners reach past 1, where CLAMP repeats the border texels. With S = 512, pixel
        // 510 gets u = 510 / 512 x 1.005 = 1.001 and so reads the last column.
        const float e = 1.005f;
        const float fan[4][6] = {
            {0.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f},
            {0.0f, s, 0.5f, 1.0f, 0.0f, e},
            {s, s, 0.5f, 1.0f, e, e},
            {s, 0.0f, 0.5f, 1.0f, e, 0.0f},
        };
        // Four corners make two triangles; a vertex is six floats: x, y, z, rhw, u, v.
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(fan[0]));
        device->SetRenderTarget(colour, depth);
        // Changing the target resets the device viewport: the renderer's again.
        const tRect<float>& rect = render->GetViewPort();
        D3DVIEWPORT8 viewport;
        // The edges are floats and are cut to whole pixels; width and height are cut from the
        // difference, not from the rounded edges.
        viewport.X = static_cast<DWORD>(static_cast<int>(rect.left));
        viewport.Y = static_cast<DWORD>(static_cast<int>(rect.top));
        viewport.Width = static_cast<DWORD>(static_cast<int>(rect.right - rect.left));
        viewport.Height = static_cast<DWORD>(static_cast<int>(rect.bottom - rect.top));
        viewport.MinZ = 0.0f;
        viewport.MaxZ = 1.0f;
        device->SetViewport(&viewport);
        level->Release();
    }
    if (depth)
        depth->Release();
    colour->Release();
}

// Sorts the meshes into two lists, then draws those in front of the near plane from the device
// buffers and the rest through the CPU clipper. It must run before DrawPass2, which relies on
// constants and buffer bindings left here.
void cPertRRDX::DrawPass1(cRSDPertRRDX* stream, const m4x4* const* boneTMs, const unsigned int* boneMask,
                          const cRenderPipelineScriptParam* script, const float* f)
{
    cRenderDX* dx = static_cast<cRenderDX*>(render);
    IDirect3DDevice8* device = cRenderDX::m_d3dd;
    // Fills c5 to c9. Functions 8 to 15 in c7 and c8 belong to pass 2, which does not load them
    // itself. The screen displacements turn from pixels into texture units: 0.0015625 is 1 / 640
    // and 0.0020833334 is 1 / 480, so 32 becomes 0.05 in f[4] and 48 becomes 0.1 in f[5].
    const float constants[5][4] = {
        {f[0], f[1], f[2], f[3]},
        {f[4] * 0.0015625f, f[5] * 0.0020833334f, f[6] * 0.0015625f, f[7] * 0.0020833334f},
        {f[8], f[9], f[10], f[11]},
        {f[12], f[13], f[14], f[15]},
        {0.5f, -0.5f, 0.5f, 0.5f},
    };
    device->SetVertexShaderConstant(5, constants, 5);

    CommonStates();
    DepthTestOnly();
    cRenderDX::SetRenderState(RENDER_DX_RS_ALPHABLENDENABLE, TRUE);
    // The blend is the reverse of the usual one: result = source x (1 - a) + screen x a, with a
    // the program's output alpha. At a = 0 the displaced picture replaces the screen, at a = 1 the
    // screen stays.
    cRenderDX::SetRenderState(RENDER_DX_RS_SRCBLEND, D3DBLEND_INVSRCALPHA);
    cRenderDX::SetRenderState(RENDER_DX_RS_DESTBLEND, D3DBLEND_SRCALPHA);
    cRenderDX::SetRenderState(RENDER_DX_RS_FOGENABLE, FALSE);
    cRenderDX::SetPixelShader(m_nPass1Pixel);
    cRenderDX::SetTexture(0, ScriptTexture(script, 0));
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_TEXCOORDINDEX, 0);
    StageAddressing(0, D3DTADDRESS_WRAP);
    StageFilters(0, D3DTEXF_POINT);
    cRenderDX::SetTextureStageState(1, RENDER_DX_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    cRenderDX::SetTextureStageState(1, RENDER_DX_TSS_TEXCOORDINDEX, 1);
    cRenderDX::SetTexture(2, m_pScreenTexture);
    cRenderDX::SetTextureStageState(2, RENDER_DX_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    cRenderDX::SetTextureStageState(2, RENDER_DX_TSS_TEXCOORDINDEX, 2);
    // Displaced coordinates can leave 0 to 1 near the screen's edge; clamping repeats the border
    // there, where wrapping would bring in the opposite side.
    StageAddressing(2, D3DTADDRESS_CLAMP);
    StageFilters(2, D3DTEXF_POINT);

    // Near split: a mesh whose bone bound reaches in front of the near
    // plane is clipped on the CPU, the others draw from the buffers.
    const int meshCount = stream->GetNumMeshes();
    // Both lists get room for all meshes, since all of them can fall into one. The old contents
    // can be dropped because the lists are refilled on each call.
    if (m_nListCapacity < meshCount)
    {
        sdelete_array(m_pDirect);
        sdelete_array(m_pClipped);
        m_pDirect = snew_array<int>(size_t(meshCount));
        m_pClipped = snew_array<int>(size_t(meshCount));
        m_nListCapacity = meshCount;
    }
    const tRSDPertRRMesh* meshes = stream->GetMeshes();
    const m4x4& view = render->GetCamera().GetViewMatrix();
    const float zNear = render->GetCamera().GetZNear();
    int direct = 0, clipped = 0;
    for (int i = 0; i < meshCount; ++i)
    {
        // A mesh without matrix or bound enters neither list, which is why the draw loops below
        // dereference the bone matrix without a test.
        const m4x4* bone = boneTMs[meshes[i].bone];
        const tAABB* bound = stream->GetBoneBound(meshes[i].bone);
        if (!bone || !bound)
            continue;
        m4x4 b;
        // Bone space to view space, so that the corners can be compared with the near distance.
        Mul4x4(*bone, view, b);
        bool nearer = false;
        for (int corner = 0; corner < 8 && !nearer; ++corner)
        {
            // The bits of corner choose max or min for x, y and z: corner 5 is max x, min y, max
            // z.
            const float x = corner & 1 ? bound->max.x : bound->min.x;
            const float y = corner & 2 ? bound->max.y : bound->min.y;
            const float z = corner & 4 ? bound->max.z : bound->min.z;
            // Only the view-space z is needed, hence column 2 alone. One corner below zNear is
            // enough: with zNear = 1, a box from z = 0.5 to 3 goes to the clipper. The bound is
            // the bone's, so all meshes of one bone take the same path.
            nearer = x * b.m[0][2] + y * b.m[1][2] + z * b.m[2][2] + b.m[3][2] < zNear;
        }
        if (nearer)
            m_pClipped[clipped++] = i;
        else
            m_pDirect[direct++] = i;
    }

    const m4x4& viewProj = dx->GetViewProjMatrix();
    const D3DPRIMITIVETYPE type = D3DPRIMITIVETYPE(stream->GetPrimitiveType());
    if (direct)
    {
        cRenderDX::SetVertexShader(m_nPass1Vertex);
        device->SetStreamSource(0, stream->GetVertexBuffer(), RSD_PERTRR_VERTEX_BYTES);
        device->SetIndices(stream->GetIndexBuffer(), 0);
        for (int k = 0; k < direct; ++k)
        {
            const tRSDPertRRMesh& mesh = meshes[m_pDirect[k]];
            if (!BoneBit(boneMask, mesh.bone))
                continue;
            const D3DXMATRIX t = Product(*boneTMs[mesh.bone], viewProj);
            // c0 to c3 receive the matrix rows as stored, not transposed; the vertex program has
            // to combine them in that way.
            device->SetVertexShaderConstant(0, &t, 4);
            dx->DrawIndexedPrimitive(type, mesh.firstVertex, mesh.vertexCount, mesh.firstIndex, mesh.primitiveCount);
        }
    }
    if (clipped)
    {
        // Clipped vertices arrive as tRSDClipVertex, another layout than the buffer's, and the
        // matrix goes to the clipper instead of c0 to c3, so this path needs its own vertex
        // program.
        cRenderDX::SetVertexShader(m_nPass1ClipVertex);
        for (int k = 0; k < clipped; ++k)
        {
            const int i = m_pClipped[k];
            const tRSDPertRRMesh& mesh = meshes[i];
            if (!BoneBit(boneMask, mesh.bone))
                continue;
            const D3DXMATRIX t = Product(*boneTMs[mesh.bone], viewProj);
            m4x4 transform;
            memcpy(transform.m, &t, sizeof(transform.m));
            int count = 0;
            const uint16_t* list = stream->GetMeshListIndices(i, &count);
            // Reads the CPU copy, because that holds the wave's displaced vertices. The result is
            // reached through static members, so it must be drawn before the next mesh is clipped.
            stream->ClipNearPlane(stream->GetVertexCopy(), mesh.firstVertex, mesh.vertexCount, list, count, transform);
            // Zero means nothing of the mesh is left after clipping. Otherwise the result is a
            // triangle list whatever the stream's primitive type, so 12 indices are 4 triangles.
            const int indices = cRSDPertRRDX::GetNumClipIndices();
            if (indices)
                dx->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(cRSDPertRRDX::GetNumClipVertices()),
                                           UINT(indices / 3), cRSDPertRRDX::GetClipIndices(),
                                           cRSDPertRRDX::GetClipVertices(), sizeof(tRSDClipVertex));
        }
    }
    // The UP draws unset the stream and the indices.
    device->SetStreamSource(0, stream->GetVertexBuffer(), RSD_PERTRR_VERTEX_BYTES);
    // DrawPass2 sets neither stream nor indices, so both have to be bound again here even when
    // nothing was clipped.
    device->SetIndices(stream->GetIndexBuffer(), 0);
}

// Draws all visible meshes from the device buffers, without CPU clipping. Two constant blocks are
// loaded per mesh, c0 to c4 and c9 to c13; c5 to c8 in between still hold what DrawPass1 put
// there.
void cPertRRDX::DrawPass2(cRSDPertRRDX* stream, const m4x4* const* boneTMs, const unsigned int* boneMask,
                          const cRenderPipelineScriptParam* script, const cRenderPipelineParam* param, const float* f)
{
    cRenderDX* dx = static_cast<cRenderDX*>(render);
    IDirect3DDevice8* device = cRenderDX::m_d3dd;
    CommonStates();
    DepthTestOnly();
    cRenderDX::SetRenderState(RENDER_DX_RS_ALPHABLENDENABLE, TRUE);
    cRenderDX::SetRenderState(RENDER_DX_RS_SRCBLEND, Blend(script, 0, 4u));
    cRenderDX::SetRenderState(RENDER_DX_RS_DESTBLEND, Blend(script, 1, 8u));
    if (render->FogEnabled())
    {
        cRenderDX::SetRenderState(RENDER_DX_RS_FOGENABLE, TRUE);
        cRenderDX::SetRenderState(RENDER_DX_RS_FOGCOLOR, render->GetFogColor());
    }
    else
        cRenderDX::SetRenderState(RENDER_DX_RS_FOGENABLE, FALSE);
    cRenderDX::SetVertexShader(m_nPass2Vertex);
    cRenderDX::SetPixelShader(m_nPass2Pixel);

    // Only the alpha offset is limited to the pixel program's range; the three colour factors go
    // in as the script gives them.
    const float colour[4] = {f[16], f[17], f[18], LimitAlphaOffset(f[19], m_fMaxPixelValue)};
    device->SetPixelShaderConstant(0, colour, 1);

    cRenderDX::SetTexture(0, ScriptTexture(script, 0));
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_TEXCOORDINDEX, 0);
    StageAddressing(0, D3DTADDRESS_WRAP);
    StageFilters(0, D3DTEXF_POINT);
    cRenderDX::SetTextureStageState(1, RENDER_DX_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    cRenderDX::SetTextureStageState(1, RENDER_DX_TSS_TEXCOORDINDEX, 1);
    cRenderDX::SetTexture(2, ScriptTexture(script, 2));
    cRenderDX::SetTextureStageState(2, RENDER_DX_TSS_TEXCOORDINDEX, 2);
    cRenderDX::SetTextureStageState(2, RENDER_DX_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // Unlike the screen texture in pass 1, the environment map wraps, so displaced coordinates
    // beyond its edge continue on the other side.
    StageAddressing(2, D3DTADDRESS_WRAP);
    StageFilters(2, D3DTEXF_POINT);

    const m4x4& reflection = param->GetValueM4x4(0);
    const m4x4& viewProj = dx->GetViewProjMatrix();
    const tVect3& camera = render->GetCameraPos();
    const float fogStart = render->GetFogStart(), fogEnd = render->GetFogEnd();
    // Equal fog start and end would divide by zero: no fog then.
    const float fogRange = fogStart - fogEnd;
    // Scale and offset of a linear fog factor, z x fog[0] + fog[1] = (z - end) / (start - end).
    // Start 100 and end 300 give -0.005 and 1.5: 1 at 100, 0.5 at 200, 0 at 300. The equal case
    // gives 0 and 1, a factor of 1 at any distance.
    const float fog[4] = {fogRange != 0.0f ? 1.0f / fogRange : 0.0f, fogRange != 0.0f ? -fogEnd / fogRange : 1.0f,
                          0.0f, 1.0f};
    const tRSDPertRRMesh* meshes = stream->GetMeshes();
    const D3DPRIMITIVETYPE type = D3DPRIMITIVETYPE(stream->GetPrimitiveType());
    for (int i = 0; i < stream->GetNumMeshes(); ++i)
    {
        const tRSDPertRRMesh& mesh = meshes[i];
        if (!BoneBit(boneMask, mesh.bone) || !boneTMs[mesh.bone])
            continue;
        const m4x4& bone = *boneTMs[mesh.bone];
        // The camera in the bone's space.
        const float d[3] = {camera.x - bone.m[3][0], camera.y - bone.m[3][1], camera.z - bone.m[3][2]};
        // Sent as c0 to c4: four rows of bone to clip space, then the camera position with 0.5 in
        // w.
        float first[5][4];
        const D3DXMATRIX t = Product(bone, viewProj);
        memcpy(first, &t, sizeof(t));
        // Multiplies by the transposed rotation, which equals its inverse only while the bone
        // matrix has no scale. For an unrotated bone at (10, 0, 0) and a camera at (13, 0, 4) the
        // result is (3, 0, 4).
        for (int r = 0; r < 3; ++r)
            first[4][r] = d[0] * bone.m[r][0] + d[1] * bone.m[r][1] + d[2] * bone.m[r][2];
        first[4][3] = 0.5f;
        device->SetVertexShaderConstant(0, first, 5);

        m4x4 env;
        Mul4x4(bone, reflection, env);
        // The mapped vector is a direction, so the bone's position must not shift it; only the
        // block's own translation stays. With the default block and an unrotated bone, (1, 0, 0)
        // maps to (1, 0.5, 0.5) wherever the bone stands.
        env.m[3][0] = reflection.m[3][0];
        env.m[3][1] = reflection.m[3][1];
        env.m[3][2] = reflection.m[3][2];
        float second[5][4];
        memcpy(second, env.m, sizeof(env.m));
        memcpy(second[4], fog, sizeof(fog));
        // Fills c9 to c13, the last being the fog terms. This overwrites the c9 of pass 1, which
        // is why DrawPass1 loads its constants anew on each call.
        device->SetVertexShaderConstant(9, second, 5);
        dx->DrawIndexedPrimitive(type, mesh.firstVertex, mesh.vertexCount, mesh.firstIndex, mesh.primitiveCount);
    }
}
