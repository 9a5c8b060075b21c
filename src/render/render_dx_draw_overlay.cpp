// cRenderDX debug overlays: the wireframe of a draw and its vertex normals,
// drawn with the wire shader's passes. Nothing is drawn while the host has
// set no wire shader.
#include <cstring>

#include "core/guard.h"
#include "math/constants.h"
#include "math/matrix.h"
#include "render/render_dx.h"
#include "render/render_dx_buffer.h"
#include "render/render_dx_tables.h"
#include "render/shader.h"
#include "render/shader_manager.h"

namespace {

// The fixed index pair of a one-line list; DrawNormalLine always sends its two vertices in this
// order.
const unsigned short s_lineIndices[2] = {0, 1};

// Twelve bytes of position, four of colour and eight of texture coordinates make the 24.
// DrawNormalLine passes sizeof(tLineVertex) as the stride together with the RENDER_VERTEX_COLOR
// shader, so field order and sizes must keep matching that format.
struct tLineVertex   // the 24-byte colour vertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};

// Writes both world matrices straight to the device, for lines whose ends are already in world
// space. WORLD1 is included because two-matrix vertex blending reads it.
void SendIdentityWorlds(IDirect3DDevice8* device)
{
    D3DMATRIX m;
    memcpy(m.m, i4x4.m, sizeof(m.m));
    device->SetTransform(D3DTS_WORLD, &m);
    device->SetTransform(D3DTS_WORLD1, &m);
}

}   // namespace

// Draws indexed triangles from the caller's memory once per pass of the wire shader. The counters
// grow before the loop, so 12 triangles count as 12 even with two passes. vertexType picks both
// the shader and the stride and must be a valid index of both tables.
void cRenderDX::DrawTris(D3DPRIMITIVETYPE type, int vertexCount, int primitiveCount, const void* indices,
                         const void* vertices, _tRenderVertexType vertexType)
{
    GUARD_BEGIN("cRenderDX::DrawTris");
    // A handle of -1 means that no wire shader is set. Leaving before the fill mode changes means
    // there is no state to put back.
    cShader* wire = m_nWireShader == -1 ? nullptr : DrawShader(m_nWireShader, "cRenderDX::DrawTris");
    if (!wire || !m_d3dd)
        return;
    SetRenderState(RENDER_DX_RS_FILLMODE, D3DFILL_WIREFRAME);
    m_nSystemTrianglesCount += primitiveCount;
    m_nSystemVertexesCount += vertexCount;
    SetVertexShader(g_DXVertexShader[vertexType]);
    for (int i = 0; i < wire->GetNumPasses(); ++i)
    {
        wire->SetPass(i);
        DrawIndexedPrimitiveUP(type, 0, UINT(vertexCount), UINT(primitiveCount), indices, vertices,
                               g_RenderVertexTypeSize[vertexType]);
    }
    // The mode goes back to solid, not to a saved value, so solid is what later draws start from.
    SetRenderState(RENDER_DX_RS_FILLMODE, D3DFILL_SOLID);
    GUARD_END;
}

// The variant without indices takes the vertices in stored order. It is given no vertex count, so
// only the triangle counter grows.
void cRenderDX::DrawTris(D3DPRIMITIVETYPE type, int primitiveCount, const void* vertices,
                         _tRenderVertexType vertexType)
{
    GUARD_BEGIN("cRenderDX::DrawTris");
    cShader* wire = m_nWireShader == -1 ? nullptr : DrawShader(m_nWireShader, "cRenderDX::DrawTris");
    if (!wire || !m_d3dd)
        return;
    SetRenderState(RENDER_DX_RS_FILLMODE, D3DFILL_WIREFRAME);
    m_nSystemTrianglesCount += primitiveCount;
    SetVertexShader(g_DXVertexShader[vertexType]);
    for (int i = 0; i < wire->GetNumPasses(); ++i)
    {
        wire->SetPass(i);
        DrawPrimitiveUP(type, UINT(primitiveCount), vertices, g_RenderVertexTypeSize[vertexType]);
    }
    SetRenderState(RENDER_DX_RS_FILLMODE, D3DFILL_SOLID);
    GUARD_END;
}

// Draws the same wireframe from buffer objects. These triangles go to the Tnl counter, while the
// overloads that read caller memory use the System one.
void cRenderDX::DrawTrisBuffer(D3DPRIMITIVETYPE type, cRenderBufferDX* indexBuffer, cRenderBufferDX* vertexBuffer,
                               int primitiveCount)
{
    GUARD_BEGIN("cRenderDX::DrawTrisBuffer");
    cShader* wire = m_nWireShader == -1 ? nullptr : DrawShader(m_nWireShader, "cRenderDX::DrawTrisBuffer");
    if (!wire || !m_d3dd || !indexBuffer || !vertexBuffer)
        return;
    SetRenderState(RENDER_DX_RS_FILLMODE, D3DFILL_WIREFRAME);
    m_nTnlTrianglesCount += primitiveCount;
    m_d3dd->SetStreamSource(0, vertexBuffer->GetVertexBuffer(), UINT(vertexBuffer->GetElemSize()));
    m_d3dd->SetIndices(indexBuffer->GetIndexBuffer(), 0);
    SetVertexShader(vertexBuffer->GetVertexShader());
    for (int i = 0; i < wire->GetNumPasses(); ++i)
    {
        wire->SetPass(i);
        // The vertex range spans the whole buffer, because the caller does not say which vertices
        // the indices touch.
        DrawIndexedPrimitive(type, 0, UINT(vertexBuffer->GetSize()), 0, UINT(primitiveCount));
    }
    // Direct3D 8 holds a reference to a bound stream and index buffer; unbinding them drops it, so
    // this draw keeps neither alive.
    m_d3dd->SetStreamSource(0, nullptr, 0);
    m_d3dd->SetIndices(nullptr, 0);
    SetRenderState(RENDER_DX_RS_FILLMODE, D3DFILL_SOLID);
    GUARD_END;
}

// Draws a white line from p to p + n, so its length is that of n as passed in: p (1, 2, 3) with n
// (0, 1, 0) ends at (1, 3, 3). The statistics take it as two vertices and one triangle.
void cRenderDX::DrawNormalLine(cShader& wire, const tVect3& p, const tVect3& n)
{
    const tLineVertex line[2] = {{p.x, p.y, p.z, 0xFFFFFFFFu, 0.0f, 0.0f},
                                 {p.x + n.x, p.y + n.y, p.z + n.z, 0xFFFFFFFFu, 0.0f, 0.0f}};
    m_nSystemVertexesCount += 2;
    m_nSystemTrianglesCount += 1;
    SetVertexShader(g_DXVertexShader[RENDER_VERTEX_COLOR]);
    for (int i = 0; i < wire.GetNumPasses(); ++i)
    {
        wire.SetPass(i);
        DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 2, 1, s_lineIndices, line, sizeof(tLineVertex));
    }
}

// Reads the vertices back from m_pVertexMem, which must hold at least vertexCount of the current
// dynamic type. Positions go out as stored, so the world matrix already set on the device applies
// to them.
void cRenderDX::DrawNormalsDynamicBuffer(int vertexCount)
{
    GUARD_BEGIN("cRenderDX::DrawNormalsDynamicBuffer");
    if (m_nDynPrimitive == RENDER_PRIMITIVE_LINELIST || m_nDynVertexType < 0 || m_nDynVertexType >= RENDER_VERTEX_COUNT)
        return;
    // The type is range-checked first because it indexes this table. VC_NONE marks a vertex type
    // without a normal.
    const uint8_t* offsets = g_VertexComponentOffset[m_nDynVertexType];
    if (offsets[VC_NORMAL] == VC_NONE)
        return;
    cShader* wire = m_nWireShader == -1 ? nullptr : DrawShader(m_nWireShader, "cRenderDX::DrawNormalsDynamicBuffer");
    if (!wire || !m_d3dd)
        return;
    const UINT stride = g_RenderVertexTypeSize[m_nDynVertexType];
    for (int v = 0; v < vertexCount; ++v)
    {
        const unsigned char* vertex = m_pVertexMem + size_t(v) * stride;
        tVect3 p, n;
        memcpy(&p, vertex + offsets[VC_POSITION], sizeof(p));
        memcpy(&n, vertex + offsets[VC_NORMAL], sizeof(n));
        DrawNormalLine(*wire, p, n);
    }
    GUARD_END;
}

// Transforms each vertex on the CPU and draws its normal in world space. The identity world
// matrices and the disabled vertex blending are still set on return, so a later draw has to send
// its own.
void cRenderDX::DrawNormals(_tRenderVertexType type, const void* vertices, int count, const m4x4& world)
{
    GUARD_BEGIN("cRenderDX::DrawNormals");
    if (type < 0 || type >= RENDER_VERTEX_COUNT || !vertices)
        return;
    const uint8_t* offsets = g_VertexComponentOffset[type];
    if (offsets[VC_NORMAL] == VC_NONE)
        return;
    cShader* wire = m_nWireShader == -1 ? nullptr : DrawShader(m_nWireShader, "cRenderDX::DrawNormals");
    if (!wire || !m_d3dd)
        return;
    SetRenderState(RENDER_DX_RS_VERTEXBLEND, D3DVBF_DISABLE);
    SendIdentityWorlds(m_d3dd);
    // Only the upper 3x3 part is taken, since a direction must not pick up the translation. Scale
    // in the matrix remains and shows in the line's length.
    m3x3 rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation.m[r][c] = world.m[r][c];
    const UINT stride = g_RenderVertexTypeSize[type];
    for (int v = 0; v < count; ++v)
    {
        const unsigned char* vertex = static_cast<const unsigned char*>(vertices) + size_t(v) * stride;
        tVect3 p, n, wp, wn;
        memcpy(&p, vertex + offsets[VC_POSITION], sizeof(p));
        memcpy(&n, vertex + offsets[VC_NORMAL], sizeof(n));
        VectMul4x4(p, world, wp);
        VectMul3x33(n, rotation, wn);
        DrawNormalLine(*wire, wp, wn);
    }
    GUARD_END;
}

// The two-matrix variant repeats on the CPU what vertex blending does on the device: each vertex
// goes through both worlds, and the results are mixed by its weight.
void cRenderDX::DrawNormals(const tVXBMesh* vertices, int count, const m4x4& world0, const m4x4& world1)
{
    GUARD_BEGIN("cRenderDX::DrawNormals");
    cShader* wire = m_nWireShader == -1 ? nullptr : DrawShader(m_nWireShader, "cRenderDX::DrawNormals");
    if (!wire || !m_d3dd || !vertices)
        return;
    SetRenderState(RENDER_DX_RS_VERTEXBLEND, D3DVBF_DISABLE);
    SendIdentityWorlds(m_d3dd);
    m3x3 r0, r1;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            r0.m[r][c] = world0.m[r][c];
            r1.m[r][c] = world1.m[r][c];
        }
    for (int v = 0; v < count; ++v)
    {
        const tVXBMesh& x = vertices[v];
        const float w = x.weight;
        tVect3 p0, p1, n0, n1;
        VectMul4x4(x.pos, world0, p0);
        VectMul4x4(x.pos, world1, p1);
        VectMul3x33(x.normal, r0, n0);
        VectMul3x33(x.normal, r1, n1);
        // A weight of 1 gives world0 alone and 0 gives world1 alone. With w = 0.25, p0.x = 8 and
        // p1.x = 4 the result is 4 + 0.25 * 4 = 5. The mixed normal is not normalised again, so it
        // can come out shorter.
        const tVect3 p(p1.x + w * (p0.x - p1.x), p1.y + w * (p0.y - p1.y), p1.z + w * (p0.z - p1.z));
        const tVect3 n(n1.x + w * (n0.x - n1.x), n1.y + w * (n0.y - n1.y), n1.z + w * (n0.z - n1.z));
        DrawNormalLine(*wire, p, n);
    }
    GUARD_END;
}
