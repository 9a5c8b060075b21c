// The dynamic batch: shared settings, appending, the convenience draws and
// the pipeline parameter block.
#include <climits>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "render/render.h"

namespace {
// out[i] = in[i] + base in 16-bit arithmetic, eight indices at a time.
void RebaseIndices(const unsigned short* in, int count, unsigned short base, unsigned short* out)
{
    // Lanes are unsigned 16-bit, so the vector add wraps modulo 65536 exactly as the cast in the
    // scalar tail does.
    typedef unsigned short tEight __attribute__((vector_size(16)));
    const tEight add = {base, base, base, base, base, base, base, base};
    int i = 0;
    // With count 19 this runs twice and covers elements 0 to 15; the scalar loop then does 16, 17
    // and 18. A count of zero falls through both loops without touching in or out.
    for (; i + 8 <= count; i += 8)
    {
        tEight v;
        // Loaded and stored through memcpy because in and out can start at any index, not just on
        // a 16-byte boundary.
        memcpy(&v, in + i, sizeof(v));
        v += add;
        memcpy(out + i, &v, sizeof(v));
    }
    for (; i < count; ++i)
        out[i] = static_cast<unsigned short>(in[i] + base);
}
}   // namespace

// Resets the fill counters and nothing else: vertex type, primitive and flags stay as they were,
// and the old bytes remain in memory until later pushes overwrite them.
void cRender::EmptyBatch()
{
    m_nDynVertexCount = 0;
    m_nDynVertexBytes = 0;
    m_nDynIndexCount = 0;
    m_nDynIndexBytes = 0;
    m_nDynPrimitiveCount = 0;
}

void cRender::SetShader(int shader)
{
    GUARD_BEGIN("cRender::SetShader");
    if (shader == m_nShader)
        return;
    // The flush must come before the assignment, while the shader the batched elements were pushed
    // under is still the current one.
    Flush();
    m_nShader = shader;
    // With -1 stored, SetShader(5) followed by SetShader(5, 0) is seen as a change by the
    // two-argument overload and is not skipped.
    m_nShaderSubIndex = -1;
    GUARD_END;
}

void cRender::SetShader(int shader, int subIndex)
{
    GUARD_BEGIN("cRender::SetShader");
    if (shader == m_nShader && subIndex == m_nShaderSubIndex)
        return;
    Flush();
    m_nShader = shader;
    m_nShaderSubIndex = subIndex;
    GUARD_END;
}

// The float is unnamed and ignored; the call behaves exactly like the two-argument overload.
void cRender::SetShader(int shader, int subIndex, float)
{
    GUARD_BEGIN("cRender::SetShader");
    SetShader(shader, subIndex);
    GUARD_END;
}

void cRender::SetWorld0(const m4x4& world)
{
    GUARD_BEGIN("cRender::SetWorld0");
    // Six elements decide: the diagonal and the translation.
    if (world.m[0][0] == m_mWorld0.m[0][0] && world.m[1][1] == m_mWorld0.m[1][1] &&
        world.m[2][2] == m_mWorld0.m[2][2] && world.m[3][0] == m_mWorld0.m[3][0] &&
        world.m[3][1] == m_mWorld0.m[3][1] && world.m[3][2] == m_mWorld0.m[3][2])
        return;
    // Same order as for the shader: pending elements are flushed before the matrix they belong to
    // is replaced.
    Flush();
    m_mWorld0 = world;
    GUARD_END;
}

// Appends one piece of geometry to the shared batch. Indices arrive relative to the caller's own
// vertices and are shifted by the vertices already batched: pushing a quad of 4 vertices with
// indices 0 1 2 0 2 3 twice stores 0 1 2 0 2 3 4 5 6 4 6 7. Both source arrays are copied from,
// not modified.
void cRender::PushDynamicElements(void* vertices, int vertexCount, unsigned short* indices, int indexCount,
                                  _tRenderVertexType type, _tRenderPrimitive primitive, int primitiveCount, int flags)
{
    GUARD_BEGIN("cRender::PushDynamicElements");
    // The type is range-checked before it indexes g_RenderVertexTypeSize below. A null array is
    // accepted as long as its count is zero.
    if (type < 0 || type >= RENDER_VERTEX_COUNT || vertexCount < 0 || indexCount < 0 ||
        (vertexCount > 0 && !vertices) || (indexCount > 0 && !indices))
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::PushDynamicElements: bad push (type %d, %d vertices, %d indices)\n",
                                int(type), vertexCount, indexCount);
        return;
    }
    const int vertexSize = static_cast<int>(g_RenderVertexTypeSize[type]);
    // Dividing the capacity instead of multiplying the count keeps the test free of integer
    // overflow. A push refused here would not fit even an empty batch, so flushing could not help.
    if (vertexCount > RENDER_BATCH_VERTEX_BYTES / vertexSize || indexCount > RENDER_BATCH_INDICES)
    {
        cDebugSystem::SendToLog(CH_RENDER,
                                "cRender::PushDynamicElements: %d vertices of %d bytes and %d indices do not fit "
                                "the batch (%d bytes, %d indices)\n",
                                vertexCount, vertexSize, indexCount, RENDER_BATCH_VERTEX_BYTES, RENDER_BATCH_INDICES);
        return;
    }
    const int addedBytes = vertexCount * vertexSize;
    // One batch holds a single combination of vertex type, primitive and flags, so a change in any
    // of them ends it, as does running out of index or vertex space.
    if (type != m_nDynVertexType || primitive != m_nDynPrimitive || flags != m_nDynFlags ||
        m_nDynIndexBytes + 2 * indexCount > RENDER_BATCH_INDEX_BYTES ||
        m_nDynVertexBytes + addedBytes > RENDER_BATCH_VERTEX_BYTES)
    {
        // Flushed before the new type, primitive and flags are stored, because the batched data
        // still belongs to the old ones.
        Flush();
        if (m_nDynVertexBytes || m_nDynIndexCount || m_nDynPrimitiveCount)
        {
            // A backend that keeps its batch would have the push overrun it.
            cDebugSystem::SendToLog(CH_RENDER, "cRender::PushDynamicElements: the flush left the batch full; dropped\n");
            EmptyBatch();
        }
        m_nDynVertexType = type;
        m_nDynPrimitive = primitive;
        m_nDynFlags = flags;
    }
    // Skipped for an empty push, where vertices may be null.
    if (addedBytes)
        CrtMemcpy(m_pVertexMem + m_nDynVertexBytes, vertices, static_cast<size_t>(addedBytes));
    // Must run before m_nDynVertexCount is advanced: the base is the number of vertices batched
    // ahead of this push.
    RebaseIndices(indices, indexCount, static_cast<unsigned short>(m_nDynVertexCount), m_pIndexMem + m_nDynIndexCount);
    m_nDynVertexCount += vertexCount;
    m_nDynIndexCount += indexCount;
    m_nDynIndexBytes += 2 * indexCount;
    m_nDynVertexBytes += addedBytes;
    // The primitive count is the caller's figure; it is added as given and not compared with the
    // index count.
    m_nDynPrimitiveCount += primitiveCount;
    GUARD_END;
}

// Triangle-list form: 6 indices give 2 primitives, and the division drops an incomplete last
// triangle, so 7 also give 2.
void cRender::PushDynamicElements(void* vertices, int vertexCount, unsigned short* indices, int indexCount,
                                  _tRenderVertexType type, int flags)
{
    GUARD_BEGIN("cRender::PushDynamicElements");
    PushDynamicElements(vertices, vertexCount, indices, indexCount, type, RENDER_PRIMITIVE_TRIANGLELIST,
                        indexCount / 3, flags);
    GUARD_END;
}

// ---- convenience draws ------------------------------------------------------------------------

void cRender::DrawMesh(const m4x4& world, tVXMesh* vertices, int vertexCount, unsigned short* indices, int indexCount,
                       int shader)
{
    GUARD_BEGIN("cRender::DrawMesh");
    DrawMesh(vertices, vertexCount, indices, indexCount, indexCount / 3, world, shader, RENDER_VERTEX_MESH,
             RENDER_PRIMITIVE_TRIANGLELIST);
    GUARD_END;
}

void cRender::DrawMesh(void* vertices, int vertexCount, unsigned short* indices, int indexCount, const m4x4& world,
                       int shader, _tRenderVertexType type)
{
    GUARD_BEGIN("cRender::DrawMesh");
    DrawMesh(vertices, vertexCount, indices, indexCount, indexCount / 3, world, shader, type,
             RENDER_PRIMITIVE_TRIANGLELIST);
    GUARD_END;
}

// Two world matrices and no vertex type argument: the tVXBMesh pointer itself selects the overload
// that is called.
void cRender::DrawMesh(tVXBMesh* vertices, int vertexCount, unsigned short* indices, int indexCount,
                       const m4x4& world0, const m4x4& world1, int shader)
{
    GUARD_BEGIN("cRender::DrawMesh");
    DrawMesh(vertices, vertexCount, indices, indexCount, indexCount / 3, world0, world1, shader,
             RENDER_PRIMITIVE_TRIANGLELIST);
    GUARD_END;
}

void cRender::DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world, int shader)
{
    GUARD_BEGIN("cRender::DrawBuffer");
    // The index buffer is kept because its size gives the primitive count, 36 indices making 12
    // triangles; the vertex buffer is just checked for validity.
    cRenderBuffer* indices = CheckedBuffer(indexBuffer, "cRender::DrawBuffer");
    if (!indices || !CheckedBuffer(vertexBuffer, "cRender::DrawBuffer"))
        return;
    DrawBuffer(vertexBuffer, indexBuffer, world, shader, indices->GetSize() / 3, RENDER_PRIMITIVE_TRIANGLELIST);
    GUARD_END;
}

void cRender::DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world0, const m4x4& world1, int shader)
{
    GUARD_BEGIN("cRender::DrawBuffer");
    cRenderBuffer* indices = CheckedBuffer(indexBuffer, "cRender::DrawBuffer");
    if (!indices || !CheckedBuffer(vertexBuffer, "cRender::DrawBuffer"))
        return;
    DrawBuffer(vertexBuffer, indexBuffer, world0, world1, shader, indices->GetSize() / 3,
               RENDER_PRIMITIVE_TRIANGLELIST);
    GUARD_END;
}

// ---- pipeline parameters ---------------------------------------------------------------------------

void cRender::RequestPipelineParamSize(unsigned size)
{
    GUARD_BEGIN("cRender::RequestPipelineParamSize");
    // The block grows but does not shrink: after a request for 256 bytes, one for 64 returns here
    // and leaves the size at 256.
    if (m_nPipelineParamSize >= size)
        return;
    // Init takes an int, so a larger value would turn negative in the cast.
    if (size > static_cast<unsigned>(INT_MAX))
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::RequestPipelineParamSize: %u bytes refused\n", size);
        return;
    }
    m_pPipelineParam->Init(static_cast<int>(size));
    m_nPipelineParamSize = size;
    GUARD_END;
}

// A negative offset has to be caught before the cast, since -1 would become 4294967295. The upper
// end is not checked here.
unsigned char* cRender::GetPipelineMemZone(int offset)
{
    return offset < 0 ? nullptr : m_pPipelineParam->GetMemZone(static_cast<unsigned>(offset));
}
