// Decals on brush models.
#include "world/bsp_model_decals.h"

#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "render/render.h"
#include "world/bsp_model.h"
#include "world/decal.h"
#include "world/decal_chain.h"
#include "world/decal_clip.h"
#include "world/decal_pieces.h"
#include "world/decal_split.h"
#include "world/material.h"

namespace
{
inline void BspModelDecalFree(void* p)
{
    if (p)
        cDebugSystem::SafeFree(p);
}
}   // namespace

// Head and tail are equal both when the ring is empty and when it is full; m_bEmpty tells the two
// apart.
cBspModelDecals::cBspModelDecals(cBspModel* model)
    : m_fDefaultLife(2.0f), m_nCount(0), m_nCapacity(BSP_MODEL_DECAL_SLOTS), m_pDecals(nullptr), m_nHead(0),
      m_nTail(0), m_bEmpty(1), m_pModel(model)
{
    GUARD_BEGIN("cBspModelDecals::cBspModelDecals");
    m_pDecals = static_cast<tModelDecal*>(cDebugSystem::SafeMalloc(sizeof(tModelDecal) * size_t(m_nCapacity)));
    memset(static_cast<void*>(m_pDecals), 0, sizeof(tModelDecal) * size_t(m_nCapacity));
    // 0 is a valid slot number, so the zeroed links must be set to -1 to mean no neighbour.
    for (int i = 0; i < m_nCapacity; ++i)
        m_pDecals[i].prev = m_pDecals[i].next = -1;
    GUARD_END;
}

// DelDecal writes to the decalHead of each decal's side, so the model's parts must still exist
// when this runs.
cBspModelDecals::~cBspModelDecals()
{
    GUARD_BEGIN("cBspModelDecals::~cBspModelDecals");
    while (!m_bEmpty)
        DelDecal();
    BspModelDecalFree(m_pDecals);
    m_pDecals = nullptr;
    GUARD_END;
}

int cBspModelDecals::AddDecalData(tModelSide* side, int style, int shader, tVXMesh* verts, int numVerts,
                                  uint16_t* indices, int numIndices, const tVect3& point)
{
    GUARD_BEGIN("cBspModelDecals::AddDecalData");
    // This returns before anything changes, so the caller can still free its arrays.
    if (!side)
        return 0;
    // When the ring is full, the head slot is also the tail slot. It must be released before
    // reuse, or its arrays would leak and its old chain would keep pointing at it.
    if (!m_bEmpty && m_nHead == m_nTail)
        DelDecal();
    const int slot = m_nHead;
    m_nHead = (m_nHead + 1) % m_nCapacity;
    tModelDecal& d = m_pDecals[slot];
    DecalChainAppend(m_pDecals, m_nCapacity, side->decalHead, slot);
    d.style = style;
    d.side = side;
    d.shader = shader;
    d.numVerts = numVerts;
    d.verts = verts;
    d.numIndices = numIndices;
    d.indices = indices;
    d.point = point;
    d.life = -1.0f;
    ++m_nCount;
    m_bEmpty = 0;
    // The count already includes the new decal: with 80 slots the test first holds at 72, since
    // 720 >= 720. Each further add gives a life to one more decal, searching from the tail, which
    // keeps the lives in the ring order that Update depends on.
    if (m_nCount * 10 >= m_nCapacity * 9)
        for (int k = 0, i = m_nTail; k < m_nCount; ++k, i = (i + 1) % m_nCapacity)
            if (m_pDecals[i].life < 0.0f)
            {
                m_pDecals[i].life = m_fDefaultLife;
                break;
            }
    return 1;
    GUARD_END;
}

void cBspModelDecals::DelDecal()
{
    GUARD_BEGIN("cBspModelDecals::DelDecal");
    if (m_bEmpty)
        return;
    tModelDecal& d = m_pDecals[m_nTail];
    BspModelDecalFree(d.verts);
    BspModelDecalFree(d.indices);
    d.verts = nullptr;
    d.indices = nullptr;
    d.numVerts = d.numIndices = 0;
    // The chain head is reached through d.side, so the unlink has to come before side is cleared.
    DecalChainUnlink(m_pDecals, d.side ? &d.side->decalHead : nullptr, m_nTail);
    d.side = nullptr;
    m_nTail = (m_nTail + 1) % m_nCapacity;
    // Here the tail has caught up with the head, so equality means empty; in AddDecalData the head
    // catches up with the tail, which means full.
    if (m_nTail == m_nHead)
        m_bEmpty = 1;
    --m_nCount;
    GUARD_END;
}

void cBspModelDecals::Update(float seconds)
{
    GUARD_BEGIN("cBspModelDecals::Update");
    // Staying decals only get a life in ring order, so the one that runs
    // out is always the tail.
    for (int k = 0, n = m_nCount, i = m_nTail; k < n && !m_bEmpty; ++k, i = (i + 1) % m_nCapacity)
    {
        tModelDecal& d = m_pDecals[i];
        if (d.life < 0.0f)
            break;
        d.life -= seconds;
        // A life of 2 aged by 0.5 a call survives three calls and is deleted on the fourth, when
        // it reaches exactly 0.
        if (d.life > 0.0f)
            continue;
        // One that is not the tail (never, when lives come in ring order) waits at 0.
        d.life = 0.0f;
        if (i == m_nTail)
            DelDecal();
    }
    GUARD_END;
}

void cBspModelDecals::Draw()
{
    GUARD_BEGIN("cBspModelDecals::Draw");
    if (m_bEmpty || !render || !m_pModel)
        return;
    // The vertices stay in model space, so one matrix serves every piece, and GetTM first applies
    // any pending move.
    render->SetWorld0(m_pModel->GetTM());
    for (int k = 0, i = m_nTail; k < m_nCount; ++k, i = (i + 1) % m_nCapacity)
        DecalPush(m_pDecals[i], RENDER_VERTEX_MESH, 3);
    GUARD_END;
}

void cBspModelDecals::Info()
{
    GUARD_BEGIN("cBspModelDecals::Info");
    int live = 0;
    for (int k = 0, i = m_nTail; k < m_nCount; ++k, i = (i + 1) % m_nCapacity)
        live += m_pDecals[i].side != nullptr;
    (void)live;
    GUARD_END;
}

int BspModelDecalClip(const tVXMesh* in, int n, const tVect3& normal, float d, tVXMesh* out)
{
    if (n <= 2)
        return 0;
    tVXMesh all[2 * BSP_MODEL_DECAL_VERTS];
    // dot(n, p) <= d is the same half space as dot(-n, p) >= -d, hence both signs are flipped. The
    // scratch array is twice the output limit; a longer result is cut to BSP_MODEL_DECAL_VERTS
    // below, which out must have room for.
    int m = DecalClipToPlane(in, n, -normal, -d, all, 2 * BSP_MODEL_DECAL_VERTS);
    if (m < 0)
        return 0;
    if (m > BSP_MODEL_DECAL_VERTS)
        m = BSP_MODEL_DECAL_VERTS;
    memcpy(static_cast<void*>(out), all, sizeof(tVXMesh) * size_t(m));
    return m;
}

void cBspModelDecals::SplitRect(const tVect3& point, const tVect3& normal, int shader, const tRect<float>& rect,
                                float s, float degrees, uint32_t colour, int& count, tModelSplitRectData* pieces,
                                tVXMesh* vertices)
{
    GUARD_BEGIN("cBspModelDecals::SplitRect");
    (void)shader, (void)colour;
    count = 0;
    if (!m_pModel)
        return;
    tVect3 pos[4];
    float u[4], v[4];
    DecalCorners(point, normal, rect, s, degrees, pos, u, v);
    for (int p = 0; p < m_pModel->m_nParts; ++p)
    {
        tBspModelPart& part = m_pModel->m_pParts[p];
        for (int k = 0; k < part.numSides; ++k)
        {
            tModelSide& side = part.sides[k];
            const tVect3& n = side.plane.normal;
            // A dot product of 0.65 is an angle of about 49 degrees. The second test is the
            // point's signed distance in front of the plane: with s = 8, a point 3 in front passes
            // and one 8 in front does not.
            if (Dot(n, normal) < kBspModelDecalMinDot || Dot(n, point) - side.plane.d >= s)
                continue;
            tVXMesh work[2][BSP_MODEL_DECAL_VERTS];
            for (int c = 0; c < 4; ++c)
            {
                // Each corner drops onto the polygon's plane along the polygon's own normal: with
                // n = (0, 0, 1) and d = 10, a corner at z = 12 moves to z = 10. It keeps its u and
                // v, so the texture stretches on tilted polygons.
                work[0][c].pos = pos[c] - (Dot(n, pos[c]) - side.plane.d) * n;
                work[0][c].normal = n;
                work[0][c].u = u[c];
                work[0][c].v = v[c];
            }
            int m = 4, cur = 0;
            // The part is convex, so the planes of its other sides bound this polygon, and
            // clipping by each in turn trims the square to its outline. The two work buffers swap
            // roles after every cut, and cur names the latest result.
            for (int o = 0; o < part.numSides && m >= 3; ++o)
            {
                if (o == k)
                    continue;
                m = BspModelDecalClip(work[cur], m, part.sides[o].plane.normal, part.sides[o].plane.d, work[cur ^ 1]);
                cur ^= 1;
            }
            if (m < 3)
                continue;
            // Each piece owns a fixed block of 32 vertices whatever its count, so piece 3 starts
            // at vertex 96.
            const int first = count * BSP_MODEL_DECAL_VERTS;
            for (int c = 0; c < m; ++c)
            {
                vertices[first + c] = work[cur][c];
                // The lift comes after clipping and keeps the piece from lying in the same plane
                // as the polygon it covers.
                vertices[first + c].pos += kDecalSplitLift * n;
            }
            pieces[count++] = tModelSplitRectData{&side, first, m};
            if (count >= BSP_MODEL_DECAL_PIECES)
                return;
        }
    }
    GUARD_END;
}

int cBspModelDecals::AddDecal(const tVect3& point, tVect3& normal, int style, float scale)
{
    GUARD_BEGIN("cBspModelDecals::AddDecal");
    if (!decalManager || !decalManager->GetMaterials() || !m_pModel)
        return 0;
    const cMaterialManager* materials = decalManager->GetMaterials();
    const int styles = decalManager->GetStyles().GetCount();
    if (style < -1 || style >= styles)
        style = -1;
    VectNor(normal);
    // The first polygon's material picks the style for the whole decal, so without that polygon or
    // its shader nothing can be placed.
    if (m_pModel->m_nParts < 1 || !m_pModel->m_pParts || m_pModel->m_pParts[0].numSides < 1 ||
        m_pModel->m_pParts[0].sides[0].shader == -1)
        return 0;
    int material = -1;
    cMaterialBase* first = DecalMaterialOf(materials, m_pModel->m_pParts[0].sides[0].shader, material);
    if (!first)
        return 0;
    const int use = first->GetDecal(style);
    const tDecalStyle* s = decalManager->GetStyle(use);
    if (!s)
        return 0;
    const float half = DecalHalfSize(*s, scale);
    const float turn = DecalRotation(*s, 0.0f);

    int count = 0;
    tModelSplitRectData pieces[BSP_MODEL_DECAL_PIECES];
    tVXMesh verts[BSP_MODEL_DECAL_PIECES * BSP_MODEL_DECAL_VERTS];
    SplitRect(point, normal, s->nBrushShader, tRect<float>(s->ua, s->va, s->ub, s->vb), half, turn, 0xFFFFFFFFu,
              count, pieces, verts);
    int firsts[BSP_MODEL_DECAL_PIECES] = {}, counts[BSP_MODEL_DECAL_PIECES] = {};
    for (int i = 0; i < count; ++i)
    {
        firsts[i] = pieces[i].first;
        counts[i] = pieces[i].count;
    }
    // Welding runs on the shared vertex array before the pieces are copied out, so pieces that the
    // material test below drops have still taken part in it.
    DecalWeld(verts, firsts, counts, count);

    int stored = 0;
    for (int i = 0; i < count; ++i)
    {
        const tModelSplitRectData& p = pieces[i];
        int index = -1;
        cMaterialBase* m = DecalMaterialOf(materials, p.side->shader, index);
        if (!m || m->GetDecal(-1) != use)
            continue;
        tVXMesh* v = static_cast<tVXMesh*>(DecalCopy(verts + p.first, p.count, sizeof(tVXMesh)));
        uint16_t* ind = DecalFan(p.count);
        // A fan of n vertices has n - 2 triangles: 5 vertices give 3 triangles and 9 indices.
        // SplitRect never returns a piece with fewer than 3 vertices, so the count stays positive.
        if (AddDecalData(p.side, use, s->nBrushShader, v, p.count, ind, 3 * (p.count - 2), point))
            ++stored;
        else
        {
            // A refused piece was not taken over by the ring, so both copies are still owned here.
            BspModelDecalFree(v);
            BspModelDecalFree(ind);
        }
    }
    return stored;
    GUARD_END;
}
