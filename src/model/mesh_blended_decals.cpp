// cMeshBlendedDecals: the ring of decal triangles of a skinned mesh, the
// probe into the skinned source, the flood fill over its triangles and the
// per-triangle copies with their links.
#include "model/mesh_blended_decals.h"

#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "core/static_array.h"
#include "math/constants.h"
#include "model/mesh_decal_cut.h"
#include "model/mesh_renderer_soft.h"
#include "model/model_util.h"
#include "world/decal.h"

// Puts a decal on an animated mesh by working in two poses: the hit is searched on the skinned
// triangles, while the square and the copied triangles are made in bind pose, so the ring's
// renderer can skin them like the source. CreateDecalMesh runs on the source and must come first,
// since it sizes the buffers and gives the ring its bone table. AddDecal hands candidate triangles
// to SplitOnTri, which tests them and works out texture coordinates, and AddDecalSplit writes them
// at m_nDecalCursor. Decals share that cursor, so once it has wrapped, new copies overwrite the
// oldest.
cModelReplicator cMeshBlendedDecals::m_replModel("MeshBlendedDecals", cMeshBlendedDecals::CreateModel,
                                                 &cMeshBlended::m_replModel);

namespace {

// A vertex without a link follows mesh bone 0 alone.
const tVertLink kNoLink = {1.0f, 0, MESH_NO_BONE};

// The visited bits of the flood fill: one per triangle of a list of at most
// 65535 indices.
constexpr unsigned kFloodBits = 65535 / 3;

}   // namespace

// ---- making the ring -----------------------------------------------------------------------------------

cMesh* cMeshBlended::CreateDecalMesh(int, int shader)
{
    GUARD_BEGIN("cMeshBlended::CreateDecalMesh");
    cMeshBlendedDecals* decals = CreateInstance<cMeshBlendedDecals>(cMeshBlendedDecals::m_replModel);
    if (!decals)
        return nullptr;
    // From here on a failure must not leak the half-built ring: the handler destroys it and passes
    // the exception on to the caller.
    try
    {
        decals->m_pSourceMesh = this;
        decals->m_nShaderIndex = static_cast<uint16_t>(shader);
        decals->m_nBoneCount = m_nBoneCount;
        decals->m_nVertCount = MESH_DECAL_VERTICES;
        const size_t vertexBytes = size_t(MESH_DECAL_VERTICES) * decals->GetVertSize();
        decals->m_pVertBuffer = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(vertexBytes));
        memset(decals->m_pVertBuffer, 0, vertexBytes);
        decals->m_pVertLinks =
            static_cast<tVertLink*>(cDebugSystem::SafeMalloc(MESH_DECAL_VERTICES * sizeof(tVertLink)));
        // A zero link has weight 0.0 and bone1 0, so the vertices of an unwritten slot all follow
        // mesh bone 0 and stay on one point, whatever the pose.
        memset(static_cast<void*>(decals->m_pVertLinks), 0, MESH_DECAL_VERTICES * sizeof(tVertLink));
        if (m_nBoneCount)
        {
            decals->m_pBoneBounds = static_cast<tAABB*>(cDebugSystem::SafeMalloc(m_nBoneCount * sizeof(tAABB)));
            memset(static_cast<void*>(decals->m_pBoneBounds), 0, m_nBoneCount * sizeof(tAABB));
            // Links are copied from the source unchanged, with its mesh bone numbers, so the ring
            // needs the same table from mesh bone to skeleton index.
            decals->m_pBoneLUT = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(m_nBoneCount * sizeof(uint16_t)));
            for (unsigned k = 0; k < m_nBoneCount; ++k)
                decals->m_pBoneLUT[k] = static_cast<uint16_t>(GetBone(static_cast<uint16_t>(k)));
        }
        decals->CreateTriList(MESH_DECAL_TRIANGLES);
        // Slots never share a vertex, so the index array stays fixed and a decal changes vertices
        // and links only. Slot 5, for example, is drawn from vertices 15, 16 and 17.
        for (unsigned i = 0; i < MESH_DECAL_VERTICES; ++i)
            decals->m_pIndBuffer[i] = static_cast<uint16_t>(i);
        decals->m_pDecalSource =
            static_cast<uint16_t*>(cDebugSystem::SafeMalloc(MESH_DECAL_TRIANGLES * sizeof(uint16_t)));
        for (unsigned s = 0; s < MESH_DECAL_TRIANGLES; ++s)
            decals->m_pDecalSource[s] = 0xFFFF;
        decals->m_nDecalCursor = 0;
        decals->m_nUsedIndCount = 0;
        decals->InitBoneLUT();
        cMeshRenderer* renderer = CreateInstance<cMeshRenderer>(cMRSW_Blended::m_replModel);
        if (renderer)
        {
            // The renderer is attached before Create runs, so if Create throws, the ring that gets
            // destroyed already holds it. Without a renderer instance the ring is still returned.
            decals->m_pMeshRenderer = renderer;
            renderer->Create(decals);
        }
    }
    catch (...)
    {
        decals->Destroy();
        throw;
    }
    return decals;
    GUARD_END;
}

// ---- cMeshBlendedDecals ----------------------------------------------------------------------------------

void* cMeshBlendedDecals::CreateModel()
{
    return ModelCreate<cMeshBlendedDecals>();
}

cMeshBlendedDecals::cMeshBlendedDecals() : m_pDecalSource(nullptr) {}

cMeshBlendedDecals::~cMeshBlendedDecals()
{
    GUARD_BEGIN("cMeshBlendedDecals::~cMeshBlendedDecals");
    quietsfree(m_pDecalSource);
    GUARD_END;
}

void cMeshBlendedDecals::Destroy()
{
    GUARD_BEGIN("cMeshBlendedDecals::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cMeshBlendedDecals::GetReplicator() const
{
    return m_replModel;
}

void cMeshBlendedDecals::Draw(int shader, tMeshBones bones)
{
    GUARD_BEGIN("cMeshBlendedDecals::Draw");
    cMesh::Draw(shader, bones);
    GUARD_END;
}

int cMeshBlendedDecals::AddDecal(const tVect3& pos, const tVect3& normal, int style, tMeshBones bones, int)
{
    GUARD_BEGIN("cMeshBlendedDecals::AddDecal");
    const tDecalStyle* s = MeshDecalStyle(style);
    if (!s || !m_pDecalSource || !m_pSourceMesh || !m_pSourceMesh->IsKindOf(cMeshBlended::m_replModel))
        return 0;
    cMeshBlended* source = static_cast<cMeshBlended*>(m_pSourceMesh);
    const uint16_t* indices = source->GetIndBuffer();
    const tVertLink* links = source->GetVertLinkBuffer();
    // A source without a link buffer still yields valid links, because each of its vertices then
    // gets kNoLink.
    const auto linkOf = [links](uint16_t v) { return links ? links[v] : kNoLink; };

    // The probe, carried from the first bone's space into the skinned one.
    const int rootIndex = source->GetBone(0);
    const m4x4 m = MeshDecalBoneTM(bones && rootIndex != MESH_NO_BONE ? bones[rootIndex] : nullptr);
    m4x4 r = m;
    // The normal is a direction, so it goes through the matrix without its translation row;
    // otherwise the bone's position would be added to it.
    r.SetRow(3, nullVect);
    tVect3 p, d;
    VectMul4x4(pos, m, p);
    VectMul4x4(normal, r, d);
    d *= 0.01f;
    // A normal of length 1 under an unscaled bone gives a probe 0.02 long, from 0.01 outside the
    // surface to 0.01 inside. A surface further than that from pos is not hit.
    const tVect3 start = p + d, end = p - d;

    // The first triangle whose front the probe crosses.
    int found = 0, hitTriangle = 0;
    uint16_t corners[3] = {0, 0, 0};
    tVect3 skinned[3], hit;
    // Returning true goes on to the next triangle and false ends the walk, so the first hit in
    // index order wins, not the one nearest to the start. FacingCorners supplies the corner order
    // that the later steps reuse.
    source->ForEachTriangle([&](uint16_t g, int t, const uint16_t* i) {
        uint16_t c[3];
        if (!FacingCorners(source->GetPrimGroupRenderType(g), t, i, c))
            return true;
        const tVect3 w[3] = {source->GetVertPos(bones, c[0]), source->GetVertPos(bones, c[1]),
                             source->GetVertPos(bones, c[2])};
        if (!RayHitTriangle(start, end, w[0], w[1], w[2], &hit, nullptr))
            return true;
        found = 1;
        hitTriangle = t;
        for (int k = 0; k < 3; ++k)
            corners[k] = c[k], skinned[k] = w[k];
        return false;
    });
    if (!found)
        return 0;

    // The hit point and the triangle's normal in bind pose.
    const tVect3 bind[3] = {source->GetVertPos(corners[0]), source->GetVertPos(corners[1]),
                            source->GetVertPos(corners[2])};
    tVect3 origin;
    // The hit lies on the posed triangle but the square is built in bind pose, so the point is
    // carried over between the two versions of the same triangle. If that fails, the caller's pos
    // serves as the origin.
    if (!ModelMorphPoint(skinned, bind, hit, origin))
        origin = pos;
    // Corners (0,0,0), (1,0,0) and (0,1,0) give (-1,0,0) x (0,-1,0) = (0,0,1), so
    // counter-clockwise corners yield a normal towards the viewer. A zero-area triangle keeps the
    // zero vector, as the division is skipped.
    tVect3 n = Cross(bind[0] - bind[1], bind[0] - bind[2]);
    const float length = VectLen(n);
    if (length != 0.0f)
        n /= length;
    tVXMesh quad[4];
    MakeDecal(quad, *s, MeshDecalFrame(n, m, origin), n);
    // The first decal that hits fixes the shader of a ring made without one. Later styles leave it
    // alone, because the ring has a single shader index.
    if (m_nShaderIndex == MESH_NO_SHADER)
        m_nShaderIndex = static_cast<uint16_t>(s->nShader);

    // With a single triangle list, the triangle number from the probe is also its place in the
    // index array, at 3 * t. With several groups or strips that does not hold, and the walk
    // further down is used.
    if (source->GetPrimGroupCount() == 1 && source->GetPrimGroupRenderType(0) == RENDER_PRIMITIVE_TRIANGLELIST)
    {
        // Flood fill over the triangles sharing an edge (in the opposite
        // direction) with a copied one, from the hit triangle.
        const unsigned triangles = unsigned(source->GetPrimGroupTriCount(0));
        // 65535 indices make at most 21845 triangles, which take 2731 bytes. Triangle 10 is bit 2
        // of byte 1.
        uint8_t visited[(kFloodBits + 7) / 8] = {};
        const auto mark = [&visited](unsigned t) { visited[t >> 3] = uint8_t(visited[t >> 3] | (1u << (t & 7))); };
        const auto seen = [&visited](unsigned t) { return (visited[t >> 3] >> (t & 7)) & 1u; };
        cStaticArray<uint16_t, MESH_DECAL_FLOOD> stack;
        stack.Push(static_cast<uint16_t>(hitTriangle));
        // Triangles are marked when pushed, not when popped, so one reached from two neighbours is
        // copied only once and the loop must end.
        mark(unsigned(hitTriangle));
        while (!stack.IsEmpty())
        {
            const uint16_t t = stack.Pop();
            const uint16_t* tri = indices + 3 * size_t(t);
            const tVect3 pts[3] = {source->GetVertPos(tri[0]), source->GetVertPos(tri[1]),
                                   source->GetVertPos(tri[2])};
            const tVertLink triLinks[3] = {linkOf(tri[0]), linkOf(tri[1]), linkOf(tri[2])};
            // A triangle that fails the square's tests is not copied and does not spread the fill
            // either, which keeps the search near the square.
            if (!SplitOnTri(pts, tri, triLinks, quad, t))
                continue;
            cStaticArray<uint16_t, MESH_DECAL_FLOOD> neighbours;
            for (unsigned j = 0; j < triangles && neighbours.GetCount() < MESH_DECAL_FLOOD; ++j)
            {
                if (j == t)
                    continue;
                const uint16_t* o = indices + 3 * size_t(j);
                bool shares = false;
                for (int e = 0; e < 3 && !shares; ++e)
                {
                    const uint16_t a = tri[e], b = tri[(e + 1) % 3];
                    // Neighbours with the same winding run along their common edge in opposite
                    // directions: triangle (0,1,2) has 1 to 2 and triangle (2,1,3) has 2 to 1.
                    // Indices are compared, not positions, so triangles that meet along duplicated
                    // vertices do not count as neighbours.
                    for (int f = 0; f < 3 && !shares; ++f)
                        shares = o[f] == b && o[(f + 1) % 3] == a;
                }
                if (shares)
                    neighbours.Add(static_cast<uint16_t>(j));
            }
            // The limit keeps the stack within its fixed size. A neighbour left out here stays
            // unmarked, so another triangle can still push it later.
            for (unsigned k = 0; k < neighbours.GetCount() && stack.GetCount() < MESH_DECAL_FLOOD; ++k)
                if (!seen(neighbours[k]))
                {
                    mark(neighbours[k]);
                    stack.Push(neighbours[k]);
                }
        }
        return 1;
    }

    // Every triangle of every group, in the corner order of the probe.
    source->ForEachTriangle([&](uint16_t g, int t, const uint16_t* i) {
        uint16_t c[3];
        if (!FacingCorners(source->GetPrimGroupRenderType(g), t, i, c))
            return true;
        const tVect3 pts[3] = {source->GetVertPos(c[0]), source->GetVertPos(c[1]), source->GetVertPos(c[2])};
        const tVertLink triLinks[3] = {linkOf(c[0]), linkOf(c[1]), linkOf(c[2])};
        SplitOnTri(pts, c, triLinks, quad, static_cast<uint16_t>(t));
        return true;
    });
    return 1;
    GUARD_END;
}

int cMeshBlendedDecals::SplitOnTri(const tVect3 pts[3], const uint16_t* indices, const tVertLink links[3],
                                   const tVXMesh quad[4], uint16_t triangle)
{
    GUARD_BEGIN("cMeshBlendedDecals::SplitOnTri");
    // The cut works on a copy, because the caller passes the same quad for every triangle of the
    // decal.
    tVXMesh q[4] = {quad[0], quad[1], quad[2], quad[3]};
    tVXMesh clipped[MODEL_CLIP_MAX];
    unsigned short count = 0;
    tVect3 n;
    // Only the verdict of the cut is used. The whole source triangle is stored rather than the
    // clipped polygon, since links exist for its three corners but not for points made by
    // clipping.
    if (!MeshDecalCut(pts, q, n, count, clipped))
        return 0;

    // The copies: the source corners, the square's normal, texture
    // coordinates from where each corner lies along the square's sides.
    const tVect3 side3 = q[3].pos - q[2].pos, side1 = q[1].pos - q[2].pos;
    const float len3 = Dot(side3, side3), len1 = Dot(side1, side1);
    const auto clamp01 = [](float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); };
    tVXMesh verts[3];
    for (int k = 0; k < 3; ++k)
    {
        const tVect3 rel = pts[k] - q[2].pos;
        // Dividing by the squared side length gives the fraction along the side: with side3
        // (2,0,0) and rel (1,0,5) it is 2 / 4 = 0.5. Corners beyond the square are clamped to 0 or
        // 1, and a side of no length gives 0.
        const float su = len3 != 0.0f ? clamp01(Dot(rel, side3) / len3) : 0.0f;
        const float sv = len1 != 0.0f ? clamp01(Dot(rel, side1) / len1) : 0.0f;
        verts[k].pos = pts[k];
        verts[k].normal = q[k].normal;
        verts[k].u = q[2].u + (q[0].u - q[2].u) * su;
        verts[k].v = q[2].v + (q[0].v - q[2].v) * sv;
    }
    AddDecalSplit(verts, 1, pts, indices, links, triangle);
    return 1;
    GUARD_END;
}

void cMeshBlendedDecals::AddDecalSplit(const tVXMesh* verts, uint16_t n, const tVect3 pts[3], const uint16_t*,
                                       const tVertLink links[3], uint16_t triangle)
{
    GUARD_BEGIN("cMeshBlendedDecals::AddDecalSplit");
    if (std::fabs(Dot(pts[0], Cross(pts[1], pts[2]))) < 1e-7f)
        return;
    const uint32_t slot = m_nDecalCursor;
    const uint32_t indices = GetIndCount();
    // The vertex size must match because whole tVXMesh records are copied into the buffer. The
    // test for fewer than 3 indices also keeps the unsigned indices - 3 below from wrapping.
    if (!m_pDecalSource || !m_pVertBuffer || !m_pVertLinks || GetVertSize() != sizeof(tVXMesh) || indices < 3 ||
        3 * slot + 3 > m_nVertCount || slot >= indices / 3)
        return;
    // For a triangle list the largest value is 3 * 21844 = 65532, so it cannot be mistaken for the
    // unused mark 0xFFFF.
    m_pDecalSource[slot] = static_cast<uint16_t>(3 * triangle);
    // This is triangle n of a fan around verts[0]; with n = 1, as SplitOnTri passes it, the
    // corners are 0, 1 and 2.
    const tVXMesh* from[3] = {&verts[0], &verts[n], &verts[n + 1]};
    for (int k = 0; k < 3; ++k)
    {
        tVXMesh v = *from[k];
        // Without the lift the copy would lie exactly in the plane of its source triangle and the
        // two would compete in the depth test.
        v.pos += 0.001f * v.normal;
        memcpy(m_pVertBuffer + size_t(3 * slot + k) * sizeof(tVXMesh), &v, sizeof(v));
        m_pVertLinks[3 * slot + k] = links[k];
    }
    // With 6144 indices the last slot is 2047, as 3 * 2047 = 6141, and the next write goes to slot
    // 0.
    if (3 * slot == indices - 3)
        m_nDecalCursor = 0;
    else
    {
        m_nDecalCursor = static_cast<uint16_t>(slot + 1);
        if (m_nDecalCursor > m_nUsedIndCount)
            m_nUsedIndCount = m_nDecalCursor;
    }
    GUARD_END;
}
