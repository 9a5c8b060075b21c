// Draws and clears: FVF decoding, vertex arrays from buffers or the
// caller's memory, CPU vertex blending, the pretransformed (XYZRHW) path,
// indexed and non-indexed calls.
#include <algorithm>
#include <cstring>

#include "platform/d3d8/call_log.h"
#include "platform/d3d8/gl/gl_backend.h"

namespace d3d8sim {
namespace gl {

namespace {

// Turns a draw or clear snapshot into GL calls, resending state only where the dirty bits or
// m_cache show a change. A draw binds its target, applies state, resolves the texture stages,
// readies a program and then points GL at the vertices before the call. Pretransformed and
// weight-blended vertices are worked on the CPU and read from client memory; the others come
// straight from a buffer object or the caller's memory. Both ways rely on the byte offsets decoded
// from the FVF. A clear overrides GL's write masks, so it marks them dirty for the next draw.
GLenum Mode(D3DPRIMITIVETYPE type)
{
    static const GLenum modes[] = {GL_POINTS,    GL_POINTS,         GL_LINES,       GL_LINE_STRIP,
                                   GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
    // Direct3D numbers its primitive types from 1 (points) to 6 (fan), so entry 0 only fills the
    // slot and a larger value never indexes past the table.
    return type <= 6 ? modes[type] : GL_POINTS;
}

// Copied with memcpy because a vertex inside a byte stream need not be aligned for float access.
inline void Load3(const uint8_t* p, float v[3]) { memcpy(v, p, 12); }
inline void Store3(uint8_t* p, const float v[3]) { memcpy(p, v, 12); }

// Row vector times a matrix (w = 1 for points, 0 for directions).
void Transform(const float v[3], const D3DMATRIX& m, float w, float out[3])
{
    // Row 3 of the matrix holds the translation, so w = 0 leaves it out for directions.
    for (int c = 0; c < 3; c++)
        out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + w * m.m[3][c];
}

}   // namespace

// Walks the FVF bits in the order Direct3D stores the components, moving a running byte offset
// along. Position, normal and one texture set (0x112) give normal at 12, tex[0] at 24 and size 32.
tFvfLayout DecodeFvf(DWORD fvf)
{
    tFvfLayout l;
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    int offset = 12;
    if (position == D3DFVF_XYZRHW)
    {
        l.pretransformed = true;
        offset = 16;
    }
    else if (position >= 0x6 && position <= 0xE)
    {
        // The position codes go up in steps of two per weight: 0x6 gives 1 weight and a 16-byte
        // position block, 0xE gives 5 weights and 32 bytes.
        l.weights = static_cast<int>((position - 4) / 2);
        offset = 12 + 4 * l.weights;
    }
    if (fvf & D3DFVF_NORMAL)
    {
        l.normal = offset;
        offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE)
    {
        l.diffuse = offset;
        offset += 4;
    }
    // The count is a four-bit field that can say up to 15; the limit of 8 keeps the loop inside
    // tex[8].
    l.texSets = static_cast<int>(std::min<DWORD>(8, (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT));
    for (int i = 0; i < l.texSets; i++)
    {
        l.tex[i] = offset;
        offset += 8;
    }
    l.size = static_cast<uint32_t>(offset);
    return l;
}

void cGlBackend::SetArrays(const tDrawSnapshot& draw, const tFvfLayout& layout, const tStageSetup setup[kMaxStages],
                           const uint8_t* base, GLuint buffer, const float* positions)
{
    // Packs which coordinate set each unit reads into four bits per unit: 0 is a disabled unit, 1
    // an enabled one without a set, and set n is n + 2. Unit 0 on set 0 and unit 1 on set 1 give
    // 0x32.
    uint64_t units = 0;
    for (int i = 0; i < m_units; i++)
        if (setup[i].enabled)
            units |= static_cast<uint64_t>(setup[i].coordSet + 2) << (i * 4);
    tCache& c = m_cache;
    if (!c.fixedArrays)
    {
        // Back from a vertex program: its generic arrays go off.
        DisableAttributes();
        c.fixedArrays = true;
        // No real buffer is expected to have this name, so the comparison below fails and every
        // pointer is sent again.
        c.arrayBuffer = 0xFFFFFFFF;
    }
    if (c.arrayBuffer == buffer && c.arrayBase == base && c.arrayPositions == positions &&
        c.arrayStride == draw.stride && c.fvf == draw.fvf && c.arrayUnits == units)
        return;
    c.arrayBuffer = buffer;
    c.arrayBase = base;
    c.arrayPositions = positions;
    c.arrayStride = draw.stride;
    c.arrayUnits = units;
    const GLsizei stride = static_cast<GLsizei>(draw.stride);
    if (positions)
    {
        // GL takes the buffer bound at the time of each pointer call as that array's source, so
        // the client-memory positions need buffer 0 here, before the binding for the other
        // attributes.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexPointer(4, GL_FLOAT, 0, positions);
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    if (!positions)
        glVertexPointer(3, GL_FLOAT, stride, base);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (layout.normal >= 0)
    {
        glNormalPointer(GL_FLOAT, stride, ArrayAt(base, layout.normal));
        glEnableClientState(GL_NORMAL_ARRAY);
    }
    else
    {
        // Lighting without normals: normal (0, 0, 0).
        glDisableClientState(GL_NORMAL_ARRAY);
        glNormal3f(0, 0, 0);
    }
    if (layout.diffuse >= 0)
    {
        // Little-endian D3DCOLOR bytes are B, G, R, A.
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, ArrayAt(base, layout.diffuse));
        glEnableClientState(GL_COLOR_ARRAY);
    }
    else
    {
        glDisableClientState(GL_COLOR_ARRAY);
        // With the colour array off GL uses the current colour, so vertices without a diffuse
        // component count as opaque white.
        glColor4f(1, 1, 1, 1);
    }
    for (int i = 0; i < m_units; i++)
    {
        // The texture coordinate pointer and its enable act on the client-active unit, so it has
        // to be selected before either call.
        glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        int set = setup[i].enabled ? setup[i].coordSet : -1;
        if (set >= 0)
        {
            glTexCoordPointer(2, GL_FLOAT, stride, ArrayAt(base, layout.tex[set]));
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        else
        {
            // A missing set reads (0, 0, 0, 1).
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glMultiTexCoord4f(GL_TEXTURE0 + static_cast<GLenum>(i), 0, 0, 0, 1);
        }
    }
    glClientActiveTexture(GL_TEXTURE0);
}

// Draws one snapshot with the device state it points to. The order matters: the old cache values
// are compared first, the state is applied, and only then are the cache fields overwritten.
void cGlBackend::Draw(const tDrawSnapshot& draw)
{
    tDeviceState& s = *draw.state;
    // An FVF of 0 means that the vertices go through a vertex program and have no fixed layout to
    // decode.
    const cShader* vertexProgram = draw.fvf == 0 ? s.vertexProgram : nullptr;
    if (draw.fvf == 0 && (!vertexProgram || vertexProgram->Function().empty()))
    {
        static bool said = false;
        if (!said)
            CallLog().Message("D3D8: OpenGL: vertex shaders without a function are not drawn\n");
        said = true;
        return;
    }
    const cShader* pixelProgram = s.pixelProgram;
    const tFvfLayout layout = vertexProgram ? tFvfLayout() : DecodeFvf(draw.fvf);
    const bool pretransformed = layout.pretransformed;
    const bool blended = !pretransformed && !vertexProgram && s.renderStates[D3DRS_VERTEXBLEND] == D3DVBF_1WEIGHTS &&
                         layout.weights >= 1;
    // A pixel program reads the stages it names, whatever their operations.
    const int stageCount =
        pixelProgram ? HighestBit(pixelProgram->Program().coordinatesRead) + 1 : draw.stageCount;

    BindTarget(s.renderTarget, s.depthStencil);
    // Without a valid cache nothing is known about what GL holds, so all state counts as changed.
    uint32_t dirty = m_cache.valid ? s.dirty : DIRTY_ALL;
    // These properties are not device states and so set no dirty bits, yet transforms, lighting
    // and fog depend on them. Following a screen-space draw with a world-space one must resend the
    // matrices even if the application changed none.
    const bool pathChanged = pretransformed != m_cache.pretransformed || blended != m_cache.blended ||
                             draw.fvf != m_cache.fvf || (vertexProgram != nullptr) != m_cache.vertexProgram;
    if (pathChanged)
        dirty |= DIRTY_VIEW | DIRTY_PROJECTION | DIRTY_WORLD | DIRTY_VIEWPORT | DIRTY_LIGHTING | DIRTY_FOG;
    // The factor spreads the first stage's bit over eight neighbouring bits, one for each texture
    // stage.
    if (stageCount != m_cache.stageCount || layout.texSets != m_cache.fvfTexSets)
        dirty |= DIRTY_STAGE0 * 0xFFu;
    if (dirty & (DIRTY_VIEW | DIRTY_PROJECTION | DIRTY_WORLD | DIRTY_VIEWPORT | DIRTY_TARGET))
        ApplyTransforms(s, pretransformed, blended, s.renderTarget->Width(), s.renderTarget->Height());
    if (dirty & DIRTY_RASTER)
        ApplyRaster(s);
    if (dirty & DIRTY_BLEND)
        ApplyBlend(s);
    if (dirty & (DIRTY_DEPTH | DIRTY_TARGET))
        ApplyDepth(s);
    if (dirty & DIRTY_FOG)
        ApplyFog(s, !pretransformed, vertexProgram != nullptr);
    if (dirty & (DIRTY_LIGHTING | DIRTY_VIEW))
        ApplyLighting(s, layout, !pretransformed && !vertexProgram);
    tStageSetup setup[kMaxStages];
    // Resolved on every draw, even with clean stage bits, because the vertex arrays and the
    // program need the setup too.
    ResolveStages(s, layout, stageCount, m_units, setup);
    if (dirty & (DIRTY_STAGE0 * 0xFFu))
    {
        ApplyStages(s, setup);
        if (!pixelProgram)
            ReportStages(s, stageCount);
    }
    const bool programReady = ApplyProgram(draw, vertexProgram, pixelProgram, pretransformed, stageCount, setup,
                                           (dirty & DIRTY_SHADERS) != 0);
    // Cleared even when the program is not ready: the state above has already gone to GL, and the
    // cache fields below describe it.
    s.dirty = 0;
    m_cache.valid = true;
    m_cache.pretransformed = pretransformed;
    m_cache.blended = blended;
    m_cache.vertexProgram = vertexProgram != nullptr;
    m_cache.stageCount = stageCount;
    m_cache.fvfTexSets = layout.texSets;
    if (!programReady)
        return;

    const bool indexed = draw.indexData != nullptr;
    const GLenum mode = Mode(draw.type);
    const GLsizei count = static_cast<GLsizei>(draw.elementCount);
    // Indices: from the index buffer's GL copy or the caller's memory.
    const void* indices = draw.indexData;
    if (indexed)
    {
        // Without a GL copy of the index buffer, name 0 is bound so that GL reads indices as a
        // client-memory pointer. With one, the pointer becomes a byte offset: data at 0x1000 and
        // indices at 0x1040 give 64.
        tGlResource* ib = draw.indexBuffer ? static_cast<tGlResource*>(draw.indexBuffer->m_pBackendData) : nullptr;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib ? ib->name : 0);
        if (ib)
            indices = reinterpret_cast<const void*>(
                reinterpret_cast<uintptr_t>(draw.indexData) - reinterpret_cast<uintptr_t>(draw.indexBuffer->Data()));
    }

    if (pretransformed || blended)
    {
        // Vertices worked on the CPU: those the draw reaches, from the first.
        const UINT first = indexed ? draw.minVertex : draw.firstVertex;
        // The index range is inclusive: minVertex 10 and maxVertex 13 make 4 vertices to work on.
        const UINT vertices = indexed ? draw.maxVertex - draw.minVertex + 1 : draw.elementCount;
        const uint8_t* source = draw.vertexData + static_cast<size_t>(first) * draw.stride;
        const uint8_t* base = source;
        const float* positions = nullptr;
        if (pretransformed)
        {
            // (x, y, z, 1) / rhw: GL's divide by w gives back the screen
            // position and keeps texture coordinates perspective-correct.
            m_positions.resize(static_cast<size_t>(vertices) * 4);
            for (UINT v = 0; v < vertices; v++)
            {
                float p[4];
                memcpy(p, source + static_cast<size_t>(v) * draw.stride, 16);
                // An rhw of 0.5 gives w = 2, so x = 100 is stored as 200 and the divide returns
                // 100. An rhw of 0 has no reciprocal and takes w = 1, leaving the position as it
                // is.
                float w = p[3] != 0.0f ? 1.0f / p[3] : 1.0f;
                float* out = &m_positions[static_cast<size_t>(v) * 4];
                out[0] = p[0] * w, out[1] = p[1] * w, out[2] = p[2] * w, out[3] = w;
            }
            positions = m_positions.data();
        }
        else
        {
            // P = w (P WORLD) + (1 - w) (P WORLD1); normals by the 3 x 3 parts.
            m_scratch.assign(source, source + static_cast<size_t>(vertices) * draw.stride);
            for (UINT v = 0; v < vertices; v++)
            {
                uint8_t* vertex = m_scratch.data() + static_cast<size_t>(v) * draw.stride;
                float p[3], weight, a[3], b[3];
                Load3(vertex, p);
                memcpy(&weight, vertex + layout.weightOffset, 4);
                Transform(p, s.world, 1.0f, a);
                Transform(p, s.world1, 1.0f, b);
                // A weight of 0.25 with world results 4 and 8 gives 0.25 * 4 + 0.75 * 8 = 7.
                for (int k = 0; k < 3; k++)
                    p[k] = weight * a[k] + (1.0f - weight) * b[k];
                Store3(vertex, p);
                if (layout.normal >= 0)
                {
                    Load3(vertex + layout.normal, p);
                    Transform(p, s.world, 0.0f, a);
                    Transform(p, s.world1, 0.0f, b);
                    for (int k = 0; k < 3; k++)
                        p[k] = weight * a[k] + (1.0f - weight) * b[k];
                    Store3(vertex + layout.normal, p);
                }
            }
            base = m_scratch.data();
        }
        // Buffer 0, because both the positions and the blended vertices live in client memory,
        // even if the draw came from a vertex buffer.
        SetArrays(draw, layout, setup, base, 0, positions);
        m_cache.fvf = draw.fvf;
        // The arrays begin at vertex first, but the indices still count from the original start.
        // The negative base vertex corrects this: with first = 10, index 10 reads element 0.
        if (indexed)
            glDrawRangeElementsBaseVertex(mode, draw.minVertex, draw.maxVertex, count, GL_UNSIGNED_SHORT, indices,
                                          -static_cast<GLint>(first));
        else
            glDrawArrays(mode, 0, count);
        // The arrays point into scratch memory that the next draw rewrites.
        m_cache.arrayBase = nullptr;
    }
    else
    {
        // With a GL copy of the vertex buffer, the address becomes an offset from the start of its
        // data, as for the indices.
        tGlResource* vb = draw.vertexBuffer ? static_cast<tGlResource*>(draw.vertexBuffer->m_pBackendData) : nullptr;
        const uint8_t* base = draw.vertexData;
        if (vb)
            base = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(draw.vertexData) -
                                                    reinterpret_cast<uintptr_t>(draw.vertexBuffer->Data()));
        if (vertexProgram)
            SetAttributes(draw, *static_cast<const tGlShader*>(vertexProgram->m_pBackendData), base, vb ? vb->name : 0);
        else
            SetArrays(draw, layout, setup, base, vb ? vb->name : 0, nullptr);
        m_cache.fvf = draw.fvf;
        if (indexed)
            glDrawRangeElements(mode, draw.minVertex, draw.maxVertex, count, GL_UNSIGNED_SHORT, indices);
        else
            glDrawArrays(mode, static_cast<GLint>(draw.firstVertex), count);
        if (!vb)
            m_cache.arrayBase = nullptr;   // the caller's memory may be reused for other data
    }
    // Dropped draws return before this point, so they do not mark the target as newer in GL than
    // its CPU copy.
    MarkDrawn(s.renderTarget);
}

// Clears the chosen planes inside the snapshot's rectangle. It binds the target itself, as no draw
// need have come before it.
void cGlBackend::Clear(const tClearSnapshot& clear)
{
    tDeviceState& s = *clear.state;
    BindTarget(s.renderTarget, s.depthStencil);
    // The viewport's rectangle; write masks do not apply to clears.
    Enable(GL_SCISSOR_TEST, true);
    // x1 and y1 are exclusive, and y0 needs no flip because row 0 of a render target is the image
    // top.
    glScissor(static_cast<GLint>(clear.x0), static_cast<GLint>(clear.y0), static_cast<GLsizei>(clear.x1 - clear.x0),
              static_cast<GLsizei>(clear.y1 - clear.y0));
    GLbitfield bits = 0;
    if (clear.flags & D3DCLEAR_TARGET)
    {
        // glClear obeys the write masks, so each requested plane has its mask opened first.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The colour is packed as A, R, G, B from the top byte: 0x80FF4000 clears to red 1.0,
        // green 0.25, blue 0 and alpha 0.5, roughly.
        glClearColor(static_cast<float>((clear.colour >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((clear.colour >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(clear.colour & 0xFF) / 255.0f, static_cast<float>(clear.colour >> 24) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (clear.flags & D3DCLEAR_ZBUFFER)
    {
        glDepthMask(GL_TRUE);
        glClearDepth(clear.z);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (clear.flags & D3DCLEAR_STENCIL)
    {
        glStencilMask(0xFFFFFFFFu);
        glClearStencil(static_cast<GLint>(clear.stencil));
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(bits);
    // Switched off again so that later draws are not cut to this rectangle.
    Enable(GL_SCISSOR_TEST, false);
    // The masks go back to the device's states at the next draw.
    s.dirty |= DIRTY_RASTER | DIRTY_DEPTH;
    if (clear.flags & D3DCLEAR_TARGET)
        MarkDrawn(s.renderTarget);
}

}   // namespace gl
}   // namespace d3d8sim
