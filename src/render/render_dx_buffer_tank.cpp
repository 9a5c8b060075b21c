// cRenderParticleTankDX: camera-facing particle quads rebuilt from five
// streams after a lock or a turn of the camera.
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "math/scalar.h"
#include "render/render.h"
#include "render/render_dx_buffer.h"

// One table serves every tank, and BuildQuads reads sines from it too, at a quarter-turn offset of
// 512 entries. Its size must stay a power of two, because indices are wrapped with a mask of size
// minus one.
float cRenderParticleTankDX::m_fCosTable[RENDER_DX_COS_TABLE];
int cRenderParticleTankDX::m_bCosTable = 0;

namespace {

// The count is in elements, not bytes. Zeroing by memset suits the plain number types used here;
// do not use it for a type with a constructor. A count of 0 still requests one byte.
template <class T>
T* ZeroBlock(size_t count)
{
    const size_t bytes = count * sizeof(T);
    void* block = cDebugSystem::SafeMalloc(bytes ? bytes : 1);
    memset(block, 0, bytes ? bytes : 1);
    return static_cast<T*>(block);
}

// Takes the pointer by reference so that the member itself becomes null and a second call does
// nothing.
template <class T>
void FreeBlock(T*& block)
{
    if (block)
        cDebugSystem::SafeFree(block);
    block = nullptr;
}

struct tQuadVertex   // the 24-byte colour vertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
// BuildQuads writes this struct straight into a locked device buffer, and Init reserves 96 bytes
// per particle, which is four of these vertices. Any padding or new field would break both.
static_assert(sizeof(tQuadVertex) == 24, "colour vertex");

}   // namespace

cRenderParticleTankDX::cRenderParticleTankDX(cRender* owner)
    : m_pOwner(owner),
      m_pPositions(nullptr),
      m_pSizes(nullptr),
      m_pColors(nullptr),
      m_pRotations(nullptr),
      m_pUVRects(nullptr),
      m_pVertices(nullptr),
      m_pIndices(nullptr),
      m_nVertexBuffer(-1),
      m_nIndexBuffer(-1),
      m_vBuildDir(0.0f, 0.0f, 0.0f),
      m_bDirty(1)
{
    // The flag is static, so later tanks skip the loop. It is set after the loop, once the table
    // holds its values.
    if (!m_bCosTable)
    {
        for (int i = 0; i < RENDER_DX_COS_TABLE; ++i)
            m_fCosTable[i] = FastCos(float(i) * 0.0030679617f);
        m_bCosTable = 1;
    }
}

cRenderParticleTankDX::~cRenderParticleTankDX()
{
    GUARD_BEGIN("cRenderParticleTankDX::~cRenderParticleTankDX");
    FreeBlock(m_pPositions);
    FreeBlock(m_pSizes);
    FreeBlock(m_pColors);
    FreeBlock(m_pRotations);
    FreeBlock(m_pUVRects);
    // The device buffers go before m_pVertices and m_pIndices are freed, because each buffer keeps
    // the array it was created from as its source pointer.
    if (m_pOwner && m_nVertexBuffer != -1)
        m_pOwner->DeleteBuffer(m_nVertexBuffer);
    if (m_pOwner && m_nIndexBuffer != -1)
        m_pOwner->DeleteBuffer(m_nIndexBuffer);
    FreeBlock(m_pVertices);
    FreeBlock(m_pIndices);
    GUARD_END;
}

void cRenderParticleTankDX::Init(int particles)
{
    GUARD_BEGIN("cRenderParticleTankDX::Init");
    if (particles < 0)
        particles = 0;
    // At 16384 particles the last quad starts at vertex 65532 and ends at 65535, the largest
    // 16-bit index. One more particle would wrap round to vertex 0.
    if (particles > RENDER_DX_MAX_TANK_PARTICLES)
        particles = RENDER_DX_MAX_TANK_PARTICLES;
    const size_t n = size_t(particles);
    m_nParticles = particles;
    m_nVertices = 4 * particles;
    m_nTriangles = 2 * particles;
    m_pPositions = ZeroBlock<tVect3>(n);
    m_pSizes = ZeroBlock<float>(2 * n);
    m_pColors = ZeroBlock<uint32_t>(n);
    m_pRotations = ZeroBlock<float>(n);
    m_pUVRects = ZeroBlock<float>(4 * n);
    m_pVertices = ZeroBlock<unsigned char>(96 * n);
    m_pIndices = ZeroBlock<unsigned short>(6 * n);
    // The index pattern never changes, so it is written once here and rebuilds touch vertices
    // alone. Particle 2 has base 8 and gets 8, 9, 10 and 9, 11, 10: two triangles sharing the edge
    // 9-10.
    for (size_t j = 0; j < n; ++j)
    {
        const unsigned short base = static_cast<unsigned short>(4 * j);
        unsigned short* out = m_pIndices + 6 * j;
        out[0] = base;
        out[1] = static_cast<unsigned short>(base + 1);
        out[2] = static_cast<unsigned short>(base + 2);
        out[3] = static_cast<unsigned short>(base + 1);
        out[4] = static_cast<unsigned short>(base + 3);
        out[5] = static_cast<unsigned short>(base + 2);
    }
    if (m_pOwner && particles)
    {
        m_nVertexBuffer = m_pOwner->CreateBuffer(RENDER_BUFFER_COLOR, m_pVertices, 4 * particles);
        m_nIndexBuffer = m_pOwner->CreateBuffer(RENDER_BUFFER_INDEX16, m_pIndices, 6 * particles);
        // A buffer the device could not make is worth nothing: draw from memory.
        cRenderBufferDX* vb = dynamic_cast<cRenderBufferDX*>(m_pOwner->GetBuffer(m_nVertexBuffer));
        cRenderBufferDX* ib = dynamic_cast<cRenderBufferDX*>(m_pOwner->GetBuffer(m_nIndexBuffer));
        // The two buffers are kept or dropped together. Draw relies on this: it tests the vertex
        // handle alone and then uses the index handle as well.
        if (!vb || !ib || !vb->IsReady() || !ib->IsReady())
        {
            if (m_nVertexBuffer != -1)
                m_pOwner->DeleteBuffer(m_nVertexBuffer);
            if (m_nIndexBuffer != -1)
                m_pOwner->DeleteBuffer(m_nIndexBuffer);
            m_nVertexBuffer = -1;
            m_nIndexBuffer = -1;
        }
    }
    GUARD_END;
}

int cRenderParticleTankDX::Lock(_tRenderParticleTankFlag stream, tRenderParticleTankLockData& data)
{
    GUARD_BEGIN("cRenderParticleTankDX::Lock");
    switch (stream)
    {
    case RENDER_PTANK_POSITION: data.data = m_pPositions; data.stride = 12; break;
    case RENDER_PTANK_SIZE: data.data = m_pSizes; data.stride = 8; break;
    case RENDER_PTANK_COLOR: data.data = m_pColors; data.stride = 4; break;
    case RENDER_PTANK_ROTATION: data.data = m_pRotations; data.stride = 4; break;
    case RENDER_PTANK_UVRECT: data.data = m_pUVRects; data.stride = 16; break;
    default:
        data.data = nullptr;
        data.stride = 0;
        return 0;
    }
    // Marked before the caller has written anything, which works because the rebuild waits for the
    // next Draw. Unlock does nothing, so data written through an old pointer after that Draw goes
    // unnoticed until another Lock.
    m_bDirty = 1;
    return 1;
    GUARD_END;
    return 0;
}

void cRenderParticleTankDX::SetDrawingParticleCount(int count)
{
    m_nDrawingParticles = count < 0 ? 0 : count > m_nParticles ? m_nParticles : count;
}

void cRenderParticleTankDX::Draw(int shader)
{
    GUARD_BEGIN("cRenderParticleTankDX::Draw");
    if (!m_pOwner)
        return;
    const m4x4& inv = m_pOwner->GetCamera().GetInvViewMatrix();
    const tVect3 forward(inv.m[2][0], inv.m[2][1], inv.m[2][2]);
    const float dx = forward.x - m_vBuildDir.x, dy = forward.y - m_vBuildDir.y, dz = forward.z - m_vBuildDir.z;
    // For unit axes, a squared distance of 0.01 is a turn of about 5.7 degrees. Smaller turns add
    // up, because the comparison is with the axis of the last rebuild and not with that of the
    // last frame.
    if (m_bDirty || dx * dx + dy * dy + dz * dz > 0.01f)
    {
        m_vBuildDir = forward;
        UpdateGeometry();
        m_bDirty = 0;
    }
    if (!m_nDrawingParticles)
        return;
    // The quads are already in world space, hence the identity matrix. With 100 particles to draw,
    // this asks for 200 triangles, from 400 vertices and 600 indices in the memory case.
    if (m_nVertexBuffer != -1)
        m_pOwner->DrawBuffer(m_nVertexBuffer, m_nIndexBuffer, i4x4, shader, 2 * m_nDrawingParticles,
                             RENDER_PRIMITIVE_TRIANGLELIST);
    else
        m_pOwner->DrawMesh(m_pVertices, 4 * m_nDrawingParticles, m_pIndices, 6 * m_nDrawingParticles,
                           2 * m_nDrawingParticles, i4x4, shader, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST);
    GUARD_END;
}

void cRenderParticleTankDX::UpdateGeometry()
{
    GUARD_BEGIN("cRenderParticleTankDX::UpdateGeometry");
    if (!m_pOwner || !m_nParticles)
        return;
    const m4x4& inv = m_pOwner->GetCamera().GetInvViewMatrix();
    // The first two rows of the inverse view matrix are the camera's right and up axes in world
    // space; Draw takes the forward axis from the third.
    const tVect3 right(inv.m[0][0], inv.m[0][1], inv.m[0][2]);
    const tVect3 up(inv.m[1][0], inv.m[1][1], inv.m[1][2]);
    cRenderBuffer* buffer = m_nVertexBuffer != -1 ? m_pOwner->GetBuffer(m_nVertexBuffer) : nullptr;
    void* out = nullptr;
    if (buffer && buffer->Lock(out, 0, buffer->GetMemSize()) && out)
    {
        BuildQuads(out, right, up);
        buffer->Unlock();
        return;
    }
    BuildQuads(m_pVertices, right, up);
    GUARD_END;
}

void cRenderParticleTankDX::BuildQuads(void* out, const tVect3& R, const tVect3& U) const
{
    tQuadVertex* v = static_cast<tQuadVertex*>(out);
    const float cx = m_vCenter.x, cy = m_vCenter.y;
    // Covers the full particle count rather than the drawing count, so the drawing count can be
    // raised later without a rebuild.
    for (int i = 0; i < m_nParticles; ++i, v += 4)
    {
        const tVect3& P = m_pPositions[i];
        const float* size = m_pSizes + 2 * i;
        const float* uv = m_pUVRects + 4 * i;
        const uint32_t c = m_pColors[i];
        // Truncation toward zero, then the mask keeps negative angles in the table.
        const int k = static_cast<int>(m_pRotations[i] * 325.9493f) & (RENDER_DX_COS_TABLE - 1);
        // A quarter turn ahead in a cosine table is the negated sine, so s is -sin of the angle.
        // The signs in the two rotated axes below depend on that.
        const float s = m_fCosTable[(k + 512) & (RENDER_DX_COS_TABLE - 1)];
        const float co = m_fCosTable[k];
        const float ax = co * R.x + s * U.x, ay = co * R.y + s * U.y, az = co * R.z + s * U.z;
        const float bx = co * U.x - s * R.x, by = co * U.y - s * R.y, bz = co * U.z - s * R.z;
        const float hw = size[0] * 0.5f, hh = size[1] * 0.5f;
        // The centre shifts the quad along its rotated axes while the particle position stays the
        // pivot. With size 4 by 2 and centre (1, 0), l is 1 and r is 3, so the quad reaches from
        // -1 to 3 across and from -1 to 1 in height.
        const float l = hw - cx, r = hw + cx, t = hh + cy, b = hh - cy;
        v[0] = {P.x - l * ax + t * bx, P.y - l * ay + t * by, P.z - l * az + t * bz, c, uv[0], uv[1]};
        v[1] = {P.x + r * ax + t * bx, P.y + r * ay + t * by, P.z + r * az + t * bz, c, uv[2], uv[1]};
        v[2] = {P.x - l * ax - b * bx, P.y - l * ay - b * by, P.z - l * az - b * bz, c, uv[0], uv[3]};
        v[3] = {P.x + r * ax - b * bx, P.y + r * ay - b * by, P.z + r * az - b * bz, c, uv[2], uv[3]};
    }
}
