// cRenderDX drawing: the batch flush, geometry in the caller's memory,
// device buffers, the shader-primitive draws and the hardware lights.
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "math/constants.h"
#include "render/render_dx.h"
#include "render/render_dx_buffer.h"
#include "render/render_dx_tables.h"
#include "render/shader.h"
#include "render/shader_manager.h"

namespace {

// The matrix is copied as it stands, without transposing, so m4x4 must keep Direct3D's layout of
// row vectors with the translation in the fourth row.
void SendMatrix(IDirect3DDevice8* device, D3DTRANSFORMSTATETYPE which, const m4x4& m)
{
    D3DMATRIX out;
    static_assert(sizeof(out.m) == sizeof(m.m), "4 x 4 floats");
    memcpy(out.m, m.m, sizeof(out.m));
    device->SetTransform(which, &out);
}

// Sets all three matrices for each draw, so nothing is left over from the draw before. Callers
// pass identity for a matrix they do not use.
void SendMatrices(IDirect3DDevice8* device, const m4x4& view, const m4x4& world0, const m4x4& world1)
{
    SendMatrix(device, D3DTS_VIEW, view);
    SendMatrix(device, D3DTS_WORLD, world0);
    SendMatrix(device, D3DTS_WORLD1, world1);
}

// Guards the tables indexed by vertex type: sizes, component offsets and device vertex formats. An
// enum can hold a value outside its list, so both ends are checked.
bool KnownType(_tRenderVertexType type)
{
    return type >= 0 && type < RENDER_VERTEX_COUNT;
}

}   // namespace

// ---- shared steps ---------------------------------------------------------------------------------

cShader* cRenderDX::DrawShader(int shader, const char* operation)
{
    // -1 means that no shader was asked for, so it returns null without a log line; callers then
    // draw nothing.
    if (shader == -1)
        return nullptr;
    // The range is checked before the manager is asked. The lookup also comes before the list of
    // logged numbers, so a number that was missing once is found as soon as its shader exists.
    cShader* found = shaderManager && shader >= 0 && shader < shaderManager->GetNumShaderList()
                         ? shaderManager->GetShader(shader)
                         : nullptr;
    if (found)
        return found;
    if (!m_pLoggedShaders)
        m_pLoggedShaders = snew<cList<int>>(4, 4);
    // Each missing number is logged once, under the first operation that asked for it. Without the
    // list, a bad number would fill the log on every frame.
    for (int i = 0; i < m_pLoggedShaders->GetCount(); ++i)
        if ((*m_pLoggedShaders)[i] == shader)
            return nullptr;
    m_pLoggedShaders->Add(&shader);
    cDebugSystem::SendToLog(CH_RENDER, "%s: no shader %d, nothing drawn\n", operation, shader);
    return nullptr;
}

// The block belongs to the renderer and is reused by the next caller, so its contents last only
// until then. Growing does not carry the old contents over, and a pointer from an earlier call is
// invalid afterwards.
unsigned char* cRenderDX::DeformationScratch(size_t bytes)
{
    if (bytes <= m_nDeformationBytes && m_pDeformation)
        return m_pDeformation;
    // Grows to the largest mesh seen, so normal frames allocate nothing.
    if (bytes < RENDER_DX_DEFORMATION_BYTES)
        bytes = RENDER_DX_DEFORMATION_BYTES;
    unsigned char* grown = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(bytes));
    quietsfree(m_pDeformation);
    m_pDeformation = grown;
    m_nDeformationBytes = bytes;
    return m_pDeformation;
}

// Passes Deform the address of each component inside the interleaved vertices, with null for
// normals or texture coordinates the type lacks. Only positions and normals have an output, so dst
// must already hold the other components; callers copy the vertices first or deform in place. The
// type must be a known one, since it indexes the tables unchecked.
void cRenderDX::DeformVertices(cShader& shader, const void* src, void* dst, _tRenderVertexType type, int count)
{
    const uint8_t* offsets = g_VertexComponentOffset[type];
    const unsigned char* in = static_cast<const unsigned char*>(src);
    unsigned char* out = static_cast<unsigned char*>(dst);
    const void* normals = offsets[VC_NORMAL] != VC_NONE ? in + offsets[VC_NORMAL] : nullptr;
    const void* uvs = offsets[VC_UV] != VC_NONE ? in + offsets[VC_UV] : nullptr;
    void* outNormals = offsets[VC_NORMAL] != VC_NONE ? out + offsets[VC_NORMAL] : nullptr;
    shader.Deform(in + offsets[VC_POSITION], normals, uvs, out + offsets[VC_POSITION], outNormals,
                  int(g_RenderVertexTypeSize[type]), count);
}

// ---- the batch ------------------------------------------------------------------------------------

void cRenderDX::Flush()
{
    GUARD_BEGIN("cRenderDX::Flush");
    // The shader is looked up only when there is something to draw, so flushing an empty batch
    // never logs a missing shader.
    cShader* shader = m_nDynPrimitiveCount > 0 && m_d3dd ? DrawShader(m_nShader, "cRenderDX::Flush") : nullptr;
    if (!shader || !KnownType(m_nDynVertexType))
    {
        // The batch is emptied even when it cannot be drawn. Otherwise its vertices would stay and
        // be mixed with the next ones added.
        EmptyBatch();
        return;
    }
    SendMatrices(m_d3dd, m_nDynFlags & RENDER_FLAG_VIEW ? m_mDeviceView : i4x4,
                 m_nDynFlags & RENDER_FLAG_WORLD ? m_mWorld0 : i4x4, m_nDynFlags & RENDER_FLAG_WORLD1 ? m_mWorld0 : i4x4);
    // Set on each flush because a two-matrix draw may have left blending on, and nothing resets it
    // after such a draw.
    SetRenderState(RENDER_DX_RS_VERTEXBLEND, D3DVBF_DISABLE);
    shader->SetLightMap(m_nShaderSubIndex);
    shader->SetStates();
    // Deforming in place is fine here because the batch is thrown away below. It happens once,
    // before the passes, so that they all draw the same positions.
    if (shader->GetVertexDeformation())
        DeformVertices(*shader, m_pVertexMem, m_pVertexMem, m_nDynVertexType, m_nDynVertexCount);
    // Counted once per flush whatever the number of passes; DrawIndexedPrimitiveUP keeps the
    // per-pass figure in m_nSystemRenderedTrianglesCount.
    m_nSystemTrianglesCount += m_nDynPrimitiveCount;
    m_nSystemVertexesCount += m_nDynVertexCount;
    SetVertexShader(g_DXVertexShader[m_nDynVertexType]);
    const UINT stride = g_RenderVertexTypeSize[m_nDynVertexType];
    const D3DPRIMITIVETYPE type = static_cast<D3DPRIMITIVETYPE>(m_nDynPrimitive);
    for (int i = 0; i < shader->GetNumPasses(); ++i)
    {
        shader->SetPass(i);
        DrawIndexedPrimitiveUP(type, 0, UINT(m_nDynVertexCount), UINT(m_nDynPrimitiveCount), m_pIndexMem,
                               m_pVertexMem, stride);
    }
    // The overlays read the batch memory and its counts, so they must come before EmptyBatch. They
    // show the deformed vertices.
    if (m_bShowTris)
        DrawTris(type, m_nDynVertexCount, m_nDynPrimitiveCount, m_pIndexMem, m_pVertexMem, m_nDynVertexType);
    if (m_bShowNormals)
        DrawNormalsDynamicBuffer(m_nDynVertexCount);
    EmptyBatch();
    ++m_nFlushes;
    GUARD_END;
}

// ---- geometry in the caller's memory ------------------------------------------------------------------

void cRenderDX::DrawMemory(void* vertices, int vertexCount, const unsigned short* indices, int primitiveCount,
                           const m4x4& world0, const m4x4* world1, int shader, _tRenderVertexType type,
                           _tRenderPrimitive primitive, const char* operation)
{
    // The shared body of the three DrawMesh forms. Null indices select an unindexed draw and null
    // world1 a single-matrix draw. Empty input returns silently; an unknown vertex type is logged,
    // since it would index past the tables.
    if (!m_d3dd || !vertices || vertexCount <= 0 || primitiveCount <= 0)
        return;
    if (!KnownType(type))
    {
        cDebugSystem::SendToLog(CH_RENDER, "%s: unknown vertex type %d\n", operation, int(type));
        return;
    }
    cShader* s = DrawShader(shader, operation);
    if (!s)
        return;
    SendMatrices(m_d3dd, m_mDeviceView, world0, world1 ? *world1 : i4x4);
    // D3DVBF_1WEIGHTS blends two matrices with the one weight stored in each vertex: a weight of
    // 0.25 takes a quarter of world0 and three quarters of world1.
    SetRenderState(RENDER_DX_RS_VERTEXBLEND, world1 ? D3DVBF_1WEIGHTS : D3DVBF_DISABLE);
    s->SetStates();
    const UINT stride = g_RenderVertexTypeSize[type];
    const void* drawn = vertices;
    if (s->GetVertexDeformation())
    {
        // A copy is deformed: the caller's vertices stay as they are.
        const size_t bytes = size_t(vertexCount) * stride;
        // The whole vertices are copied first, because Deform fills in just positions and normals;
        // colours and texture coordinates come from the copy.
        unsigned char* scratch = DeformationScratch(bytes);
        memcpy(scratch, vertices, bytes);
        DeformVertices(*s, scratch, scratch, type, vertexCount);
        drawn = scratch;
    }
    m_nSystemTrianglesCount += primitiveCount;
    // Vertices are added to the statistics for indexed draws alone; an unindexed draw adds its
    // primitives and nothing else.
    if (indices)
        m_nSystemVertexesCount += vertexCount;
    SetVertexShader(g_DXVertexShader[type]);
    // A plain cast, so the values of _tRenderPrimitive must stay equal to those of
    // D3DPRIMITIVETYPE.
    const D3DPRIMITIVETYPE dtype = static_cast<D3DPRIMITIVETYPE>(primitive);
    for (int i = 0; i < s->GetNumPasses(); ++i)
    {
        s->SetPass(i);
        if (indices)
            DrawIndexedPrimitiveUP(dtype, 0, UINT(vertexCount), UINT(primitiveCount), indices, drawn, stride);
        else
            DrawPrimitiveUP(dtype, UINT(primitiveCount), drawn, stride);
    }
    // Both overlays use the vertices that were drawn, so with a deforming shader they follow the
    // scratch copy and not the caller's mesh.
    if (m_bShowTris)
    {
        if (indices)
            DrawTris(dtype, vertexCount, primitiveCount, indices, drawn, type);
        else
            DrawTris(dtype, primitiveCount, drawn, type);
    }
    if (m_bShowNormals)
    {
        // The cast to tVXBMesh holds because world1 is passed only by the DrawMesh form that takes
        // that vertex type. A new caller with two matrices must keep to this.
        if (world1)
            DrawNormals(static_cast<const tVXBMesh*>(drawn), vertexCount, world0, *world1);
        else
            DrawNormals(type, drawn, vertexCount, world0);
    }
}

void cRenderDX::DrawMesh(void* vertices, int vertexCount, unsigned short* indices, int indexCount,
                         int primitiveCount, const m4x4& world, int shader, _tRenderVertexType type,
                         _tRenderPrimitive primitive)
{
    GUARD_BEGIN("DrawMesh");
    // Refused here because DrawMemory would take null indices as a request for an unindexed draw
    // and read the vertices in plain order.
    if (!indices)
        return;
    DrawMemory(vertices, vertexCount, indices, primitiveCount, world, nullptr, shader, type, primitive,
               "cRenderDX::DrawMesh");
    GUARD_END;
}

// The unindexed form: passing null indices on purpose makes DrawMemory use DrawPrimitiveUP.
void cRenderDX::DrawMesh(void* vertices, int vertexCount, int primitiveCount, const m4x4& world, int shader,
                         _tRenderVertexType type, _tRenderPrimitive primitive)
{
    GUARD_BEGIN("DrawMesh");
    DrawMemory(vertices, vertexCount, nullptr, primitiveCount, world, nullptr, shader, type, primitive,
               "cRenderDX::DrawMesh");
    GUARD_END;
}

// The two-matrix form. The vertex type is fixed to RENDER_VERTEX_BMESH, which carries the blend
// weight, so the caller does not choose one.
void cRenderDX::DrawMesh(tVXBMesh* vertices, int vertexCount, unsigned short* indices, int indexCount,
                         int primitiveCount, const m4x4& world0, const m4x4& world1, int shader,
                         _tRenderPrimitive primitive)
{
    GUARD_BEGIN("DrawMesh");
    if (!indices)
        return;
    DrawMemory(vertices, vertexCount, indices, primitiveCount, world0, &world1, shader, RENDER_VERTEX_BMESH,
               primitive, "cRenderDX::DrawMesh");
    GUARD_END;
}

// ---- device buffers -----------------------------------------------------------------------------------

cRenderBufferDX* cRenderDX::DrawableBuffer(int handle, const char* operation)
{
    // The cast gives null for a missing buffer or one of another class, so both end in the same
    // log line as a buffer without device memory. Unlike missing shaders, this is logged on every
    // attempt.
    cRenderBufferDX* buffer = dynamic_cast<cRenderBufferDX*>(GetBuffer(handle));
    if (!buffer || !buffer->IsReady())
    {
        cDebugSystem::SendToLog(CH_RENDER, "%s: buffer %d has no device memory, nothing drawn\n", operation, handle);
        return nullptr;
    }
    return buffer;
}

void cRenderDX::DrawBufferWith(int vertexBuffer, int indexBuffer, const m4x4& world0, const m4x4* world1, int shader,
                               int primitiveCount, _tRenderPrimitive primitive, const char* operation)
{
    if (!m_d3dd || primitiveCount <= 0)
        return;
    cShader* s = DrawShader(shader, operation);
    if (!s)
        return;
    cRenderBufferDX* vb = DrawableBuffer(vertexBuffer, operation);
    // The index buffer is looked up only if the vertex buffer was usable, so one failed draw logs
    // one buffer and not two.
    cRenderBufferDX* ib = vb ? DrawableBuffer(indexBuffer, operation) : nullptr;
    // IsReady accepts either kind of buffer, so swapped handles pass DrawableBuffer. This check on
    // the kind stops them before a null buffer is bound.
    if (!vb || !ib || !vb->GetVertexBuffer() || !ib->GetIndexBuffer())
        return;
    SendMatrices(m_d3dd, m_mDeviceView, world0, world1 ? *world1 : i4x4);
    SetRenderState(RENDER_DX_RS_VERTEXBLEND, world1 ? D3DVBF_1WEIGHTS : D3DVBF_DISABLE);
    s->SetStates();
    const int frame = static_cast<int>(m_nCurrentFrame);
    const float param = s->GetState().fParam;
    // Translates the buffer kind into a vertex type. A result of RENDER_VERTEX_COUNT or more has
    // no entry in the vertex tables, so deformation and the normals overlay are skipped for it.
    const uint32_t vertexType = g_RenderBuffer2Vertex[vb->GetType()];
    // Deforms at most once per frame while the parameter stays the same. A buffer drawn twice in
    // frame 7 with parameter 0.5 is rewritten the first time and reused the second; a draw with
    // 0.8 in that frame rewrites it again. Two-matrix draws are never deformed here.
    if (!world1 && s->GetVertexDeformation() && vb->GetSource() && vertexType < RENDER_VERTEX_COUNT &&
        (vb->GetLastDeformFrame() != frame || vb->GetLastDeformParam() != param))
    {
        void* out = nullptr;
        if (vb->Lock(out, 0, vb->GetMemSize()) && out)
        {
            // The copy supplies the components Deform does not write. Deform then reads from the
            // source and not from the locked memory, because the device buffer is write-only and
            // would otherwise deform last frame's result again.
            memcpy(out, vb->GetSource(), size_t(vb->GetMemSize()));
            DeformVertices(*s, vb->GetSource(), out, static_cast<_tRenderVertexType>(vertexType), vb->GetSize());
            // Recorded only after a successful lock, so a failed one is tried again on the next
            // draw.
            vb->SetLastDeformFrame(frame);
            vb->SetLastDeformParam(param);
            vb->Unlock();
        }
    }
    m_nTnlTrianglesCount += primitiveCount;
    const D3DPRIMITIVETYPE type = static_cast<D3DPRIMITIVETYPE>(primitive);
    m_d3dd->SetStreamSource(0, vb->GetVertexBuffer(), UINT(vb->GetElemSize()));
    m_d3dd->SetIndices(ib->GetIndexBuffer(), 0);
    // For a buffer, the vertex format comes from the buffer itself and not from the
    // g_DXVertexShader table used for memory draws.
    SetVertexShader(vb->GetVertexShader());
    for (int i = 0; i < s->GetNumPasses(); ++i)
    {
        s->SetPass(i);
        DrawIndexedPrimitive(type, 0, UINT(vb->GetSize()), 0, UINT(primitiveCount));
    }
    // Direct3D 8 holds a reference to a bound buffer. Unbinding after the last pass lets a later
    // delete really free it.
    m_d3dd->SetStreamSource(0, nullptr, 0);
    m_d3dd->SetIndices(nullptr, 0);
    if (m_bShowTris)
        DrawTrisBuffer(type, ib, vb, primitiveCount);
    // Reads the source in system memory, since the device buffer cannot be read back. With a
    // deforming shader the overlay therefore shows the undeformed normals.
    if (m_bShowNormals && !world1 && vertexType < RENDER_VERTEX_COUNT && vb->GetSource())
        DrawNormals(static_cast<_tRenderVertexType>(vertexType), vb->GetSource(), vb->GetSize(), world0);
}

void cRenderDX::DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world, int shader, int primitiveCount,
                           _tRenderPrimitive primitive)
{
    GUARD_BEGIN("DrawBuffer");
    DrawBufferWith(vertexBuffer, indexBuffer, world, nullptr, shader, primitiveCount, primitive,
                   "cRenderDX::DrawBuffer");
    GUARD_END;
}

void cRenderDX::DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world0, const m4x4& world1, int shader,
                           int primitiveCount, _tRenderPrimitive primitive)
{
    GUARD_BEGIN("DrawBuffer");
    DrawBufferWith(vertexBuffer, indexBuffer, world0, &world1, shader, primitiveCount, primitive,
                   "cRenderDX::DrawBuffer");
    GUARD_END;
}

// ---- passes only --------------------------------------------------------------------------------------

void cRenderDX::DrawShaderPrimitive(D3DPRIMITIVETYPE type, int vertexCount, int primitiveCount, void* indices,
                                    void* vertices, _tRenderVertexType vertexType, cShader& shader)
{
    // Runs the shader's passes and nothing more. The matrices, vertex blending, SetStates and any
    // deformation are up to the caller, and without them the draw uses whatever the device was
    // last given. Indices and vertices are passed on unchecked, so both must be valid.
    GUARD_BEGIN("cRenderDX::DrawShaderPrimitive");
    if (!m_d3dd || !KnownType(vertexType))
        return;
    m_nSystemTrianglesCount += primitiveCount;
    m_nSystemVertexesCount += vertexCount;
    SetVertexShader(g_DXVertexShader[vertexType]);
    for (int i = 0; i < shader.GetNumPasses(); ++i)
    {
        shader.SetPass(i);
        DrawIndexedPrimitiveUP(type, 0, UINT(vertexCount), UINT(primitiveCount), indices, vertices,
                               g_RenderVertexTypeSize[vertexType]);
    }
    GUARD_END;
}

void cRenderDX::DrawShaderPrimitive(D3DPRIMITIVETYPE type, int primitiveCount, void* vertices,
                                    _tRenderVertexType vertexType, cShader& shader)
{
    GUARD_BEGIN("cRenderDX::DrawShaderPrimitive");
    // The same contract as the indexed form, but vertices are taken in order and the vertex
    // statistic is left alone.
    if (!m_d3dd || !KnownType(vertexType))
        return;
    m_nSystemTrianglesCount += primitiveCount;
    SetVertexShader(g_DXVertexShader[vertexType]);
    for (int i = 0; i < shader.GetNumPasses(); ++i)
    {
        shader.SetPass(i);
        DrawPrimitiveUP(type, UINT(primitiveCount), vertices, g_RenderVertexTypeSize[vertexType]);
    }
    GUARD_END;
}

void cRenderDX::DrawShaderPrimitiveBuffer(D3DPRIMITIVETYPE type, cRenderBufferDX* indexBuffer,
                                          cRenderBufferDX* vertexBuffer, int primitiveCount, cShader& shader)
{
    GUARD_BEGIN("cRenderDX::DrawShaderPrimitiveBuffer");
    // Here a missing or wrong-kind buffer is skipped without a log line, unlike in DrawBufferWith.
    if (!m_d3dd || !indexBuffer || !vertexBuffer || !vertexBuffer->GetVertexBuffer() || !indexBuffer->GetIndexBuffer())
        return;
    m_nTnlTrianglesCount += primitiveCount;
    m_d3dd->SetStreamSource(0, vertexBuffer->GetVertexBuffer(), UINT(vertexBuffer->GetElemSize()));
    m_d3dd->SetIndices(indexBuffer->GetIndexBuffer(), 0);
    SetVertexShader(vertexBuffer->GetVertexShader());
    // The bindings stay in place across the passes, so SetPass must not change stream 0 or the
    // indices.
    for (int i = 0; i < shader.GetNumPasses(); ++i)
    {
        shader.SetPass(i);
        DrawIndexedPrimitive(type, 0, UINT(vertexBuffer->GetSize()), 0, UINT(primitiveCount));
    }
    m_d3dd->SetStreamSource(0, nullptr, 0);
    m_d3dd->SetIndices(nullptr, 0);
    GUARD_END;
}

// ---- lights ---------------------------------------------------------------------------------------------

void cRenderDX::ApplyLights(int count)
{
    GUARD_BEGIN("cRenderDX::ApplyLights");
    // The renderer has four lights.
    count = count < 0 ? 0 : count > 4 ? 4 : count;
    if (count > 0)
        cRender::ApplyLights(count);
    m_nLightsCount = count;
    // Sent even with no lights, so an unlit scene still gets its ambient colour.
    SetRenderState(RENDER_DX_RS_AMBIENT, m_nAmbient);
    if (!m_d3dd)
        return;
    for (int i = 0; i < count; ++i)
    {
        const tRenderLight& l = m_lights[i];
        D3DLIGHT8 light = {};
        // Direct3D numbers its light types from 1 (point, spot, directional) while l.type starts
        // at 0, so 0 becomes a point light and 2 a directional one.
        light.Type = static_cast<D3DLIGHTTYPE>(l.type + 1);
        light.Diffuse = {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a};
        light.Specular = {l.specular.r, l.specular.g, l.specular.b, l.specular.a};
        light.Ambient = {l.ambient.r, l.ambient.g, l.ambient.b, l.ambient.a};
        light.Position = {l.position.x, l.position.y, l.position.z};
        light.Direction = {l.direction.x, l.direction.y, l.direction.z};
        light.Range = l.range;
        light.Falloff = l.falloff;
        light.Attenuation0 = l.attenuation0;
        light.Attenuation1 = l.attenuation1;
        light.Attenuation2 = l.attenuation2;
        light.Theta = l.theta;
        light.Phi = l.phi;
        m_d3dd->SetLight(DWORD(i), &light);
        m_d3dd->LightEnable(DWORD(i), TRUE);
    }
    // The device keeps lights enabled until told otherwise. After four lights, a call with 2 must
    // switch off slots 2 and 3, or they would go on lighting the scene.
    for (int i = count; i < 4; ++i)
        m_d3dd->LightEnable(DWORD(i), FALSE);
    GUARD_END;
}
