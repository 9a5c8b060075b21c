// PertRR stream data: the clip scratch shared by every loaded stream and
// the clipping of a submesh against the near plane in clip space.
#include "core/guard.h"
#include "core/memory.h"
#include "render/rsd_pertrr.h"

namespace {

// One set for the whole class: sized by Load for the largest submesh of
// the loaded streams, freed with the last of them.
struct tClipScratch
{
    tRSDClipVertex* vertices = nullptr;
    uint8_t* behind = nullptr;   // one bit per clip vertex
    uint16_t* indices = nullptr;
    int vertexCapacity = 0;
    int indexCapacity = 0;
    int vertexCount = 0;
    int indexCount = 0;
    int loaded = 0;
};

tClipScratch s_clip;

constexpr int kMaxClipVertices = 65536;   // clip indices are 16-bit

void FreeScratch()
{
    sdelete_array(s_clip.vertices);
    sdelete_array(s_clip.behind);
    sdelete_array(s_clip.indices);
    s_clip.vertices = nullptr;
    s_clip.behind = nullptr;
    s_clip.indices = nullptr;
    s_clip.vertexCapacity = s_clip.indexCapacity = 0;
    s_clip.vertexCount = s_clip.indexCount = 0;
}

// The point on the edge from p (in front) to q (behind) where z is 0; every
// value moves by the same fraction.
inline void Cut(const tRSDClipVertex& p, const tRSDClipVertex& q, tRSDClipVertex& out)
{
    const float t = p.z / (p.z - q.z);
    out.x = p.x + t * (q.x - p.x);
    out.y = p.y + t * (q.y - p.y);
    out.z = 0.0f;
    out.w = p.w + t * (q.w - p.w);
    out.nx = p.nx + t * (q.nx - p.nx);
    out.ny = p.ny + t * (q.ny - p.ny);
    out.nz = p.nz + t * (q.nz - p.nz);
    out.u = p.u + t * (q.u - p.u);
    out.v = p.v + t * (q.v - p.v);
}

}   // namespace

const tRSDClipVertex* cRSDPertRRDX::GetClipVertices() { return s_clip.vertices; }
int cRSDPertRRDX::GetNumClipVertices() { return s_clip.vertexCount; }
const uint16_t* cRSDPertRRDX::GetClipIndices() { return s_clip.indices; }
int cRSDPertRRDX::GetNumClipIndices() { return s_clip.indexCount; }
const uint8_t* cRSDPertRRDX::GetClipBehind() { return s_clip.behind; }
int cRSDPertRRDX::GetClipVertexCapacity() { return s_clip.vertexCapacity; }
int cRSDPertRRDX::GetClipIndexCapacity() { return s_clip.indexCapacity; }
int cRSDPertRRDX::GetNumLoaded() { return s_clip.loaded; }

void cRSDPertRRDX::ReserveClipScratch()
{
    GUARD_BEGIN("cRSDPertRRDX::ReserveClipScratch");
    // A triangle with one vertex behind becomes two triangles and two new
    // vertices: V + 2 T vertices and 2 x the list indices at most.
    int vertices = 0, indices = 0;
    for (int m = 0; m < m_nNumMeshes; ++m)
    {
        const tRSDPertRRMesh& mesh = m_pMeshes[m];
        const int list = m_bStriped ? mesh.listIndexCount : mesh.indexCount;
        if (mesh.vertexCount + 2 * (list / 3) > vertices)
            vertices = mesh.vertexCount + 2 * (list / 3);
        if (2 * list > indices)
            indices = 2 * list;
    }
    if (s_clip.loaded == 0 || s_clip.vertexCapacity < vertices || s_clip.indexCapacity < indices)
    {
        if (s_clip.loaded > 0)
        {
            vertices = vertices > s_clip.vertexCapacity ? vertices : s_clip.vertexCapacity;
            indices = indices > s_clip.indexCapacity ? indices : s_clip.indexCapacity;
        }
        FreeScratch();
        s_clip.vertices = snew_array<tRSDClipVertex>(static_cast<size_t>(vertices));
        s_clip.behind = snew_array<uint8_t>(static_cast<size_t>(vertices + 7) / 8);
        s_clip.indices = snew_array<uint16_t>(static_cast<size_t>(indices));
        s_clip.vertexCapacity = vertices;
        s_clip.indexCapacity = indices;
    }
    if (!m_bLoaded)
        ++s_clip.loaded;
    m_bLoaded = 1;
    GUARD_END;
}

void cRSDPertRRDX::LeaveClipScratch()
{
    GUARD_BEGIN("cRSDPertRRDX::LeaveClipScratch");
    m_bLoaded = 0;
    if (s_clip.loaded > 0 && --s_clip.loaded == 0)
        FreeScratch();
    GUARD_END;
}

void cRSDPertRRDX::ClipNearPlane(const tVXMesh* vertices, int firstVertex, int vertexCount, const uint16_t* indices,
                                 int indexCount, const m4x4& matrix)
{
    GUARD_BEGIN("cRSDPertRRDX::ClipNearPlane");
    s_clip.vertexCount = 0;
    s_clip.indexCount = 0;
    const int triangles = indexCount / 3;
    if (!s_clip.vertices || !vertices || vertexCount < 0 || indexCount < 0 || (indexCount && !indices) ||
        vertexCount + 2 * triangles > s_clip.vertexCapacity || 2 * 3 * triangles > s_clip.indexCapacity)
        return;

    // The vertices in clip space, each marked when it lies behind z = 0.
    tRSDClipVertex* out = s_clip.vertices;
    uint8_t* behind = s_clip.behind;
    for (int b = 0; b < (vertexCount + 7) / 8; ++b)
        behind[b] = 0;
    const float(*m)[4] = matrix.m;
    const tVXMesh* source = vertices + firstVertex;
    for (int v = 0; v < vertexCount; ++v)
    {
        const tVect3& p = source[v].pos;
        tRSDClipVertex& c = out[v];
        c.x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
        c.y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
        c.z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
        c.w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
        c.nx = source[v].normal.x;
        c.ny = source[v].normal.y;
        c.nz = source[v].normal.z;
        c.u = source[v].u;
        c.v = source[v].v;
        if (c.z <= 0.0f)
            behind[v >> 3] = static_cast<uint8_t>(behind[v >> 3] | (1u << (v & 7)));
    }

    int vertexTotal = vertexCount;
    int indexTotal = 0;
    uint16_t* list = s_clip.indices;
    const unsigned count = static_cast<unsigned>(vertexCount);
    for (int t = 0; t < triangles; ++t)
    {
        unsigned k[3];
        int back[3];
        for (int f = 0; f < 3; ++f)
        {
            k[f] = static_cast<unsigned>(indices[3 * t + f]) - static_cast<unsigned>(firstVertex);
            back[f] = 0;
        }
        if (k[0] >= count || k[1] >= count || k[2] >= count)
            continue;   // not of this submesh
        for (int f = 0; f < 3; ++f)
            back[f] = (behind[k[f] >> 3] >> (k[f] & 7)) & 1;
        const int n = back[0] + back[1] + back[2];
        if ((n == 1 || n == 2) && vertexTotal + 2 > kMaxClipVertices)
            continue;   // new vertices would not fit 16-bit indices
        if (n == 0)
        {
            list[indexTotal++] = static_cast<uint16_t>(k[0]);
            list[indexTotal++] = static_cast<uint16_t>(k[1]);
            list[indexTotal++] = static_cast<uint16_t>(k[2]);
        }
        else if (n == 2)
        {
            // A is the one in front; B and C follow it in the triangle's order.
            const int a = !back[0] ? 0 : !back[1] ? 1 : 2;
            const unsigned A = k[a], B = k[(a + 1) % 3], C = k[(a + 2) % 3];
            Cut(out[A], out[B], out[vertexTotal]);
            Cut(out[A], out[C], out[vertexTotal + 1]);
            list[indexTotal++] = static_cast<uint16_t>(A);
            list[indexTotal++] = static_cast<uint16_t>(vertexTotal);
            list[indexTotal++] = static_cast<uint16_t>(vertexTotal + 1);
            vertexTotal += 2;
        }
        else if (n == 1)
        {
            // A is the one behind; B and C follow it.
            const int a = back[0] ? 0 : back[1] ? 1 : 2;
            const unsigned A = k[a], B = k[(a + 1) % 3], C = k[(a + 2) % 3];
            const unsigned BA = static_cast<unsigned>(vertexTotal), CA = BA + 1;
            Cut(out[B], out[A], out[BA]);
            Cut(out[C], out[A], out[CA]);
            list[indexTotal++] = static_cast<uint16_t>(BA);
            list[indexTotal++] = static_cast<uint16_t>(B);
            list[indexTotal++] = static_cast<uint16_t>(C);
            list[indexTotal++] = static_cast<uint16_t>(C);
            list[indexTotal++] = static_cast<uint16_t>(CA);
            list[indexTotal++] = static_cast<uint16_t>(BA);
            vertexTotal += 2;
        }
    }
    s_clip.vertexCount = vertexTotal;
    s_clip.indexCount = indexTotal;
    GUARD_END;
}
