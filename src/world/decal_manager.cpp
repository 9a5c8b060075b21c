// The decal manager: the ring of decal pieces on world surfaces, their
// chains, ageing, colours and drawing.
#include <cstring>

#include "core/debug_system.h"
#include "model/model_manager.h"
#include "render/render.h"
#include "render/shader_manager.h"
#include "world/bsp_tree.h"
#include "world/decal.h"
#include "world/decal_chain.h"
#include "world/decal_pieces.h"
#include "world/decal_split.h"
#include "world/material.h"

namespace
{
// Accepts null, which is what slots never used and a manager built without buffers hold.
inline void DecalFree(void* p)
{
    if (p)
        cDebugSystem::SafeFree(p);
}
}   // namespace

cDecalManager::cDecalManager()
    : m_fDefaultLife(2.0f), m_nCapacity(DECAL_RING_SLOTS), m_styles(16, 16), m_nCount(0), m_pDecals(nullptr),
      m_nHead(0), m_nTail(0), m_bEmpty(1), m_pBuffers(nullptr), m_nBuffers(0), m_nBufferTris(0), m_pBsp(nullptr),
      m_pMaterials(nullptr), m_bUpdateColor(0), m_bUseSurfaceColor(1), m_fTime(0.0f), m_loadedShaders(16, 16)
{
    GUARD_BEGIN("cDecalManager::cDecalManager");
    m_pDecals = static_cast<tDecal*>(cDebugSystem::SafeMalloc(sizeof(tDecal) * size_t(m_nCapacity)));
    // Zeroed memory gives every slot null arrays, but 0 is a valid surface and slot number, so the
    // links and the surface need -1 set separately.
    memset(static_cast<void*>(m_pDecals), 0, sizeof(tDecal) * size_t(m_nCapacity));
    for (int i = 0; i < m_nCapacity; ++i)
        m_pDecals[i].surface = m_pDecals[i].prev = m_pDecals[i].next = -1;
    m_nBuffers = ndbuffers > 0 ? ndbuffers : 0;
    // The indices are 16 bits wide: 65535 / 3 allows 21845 triangles, whose last index is 65534. A
    // count outside 1 to 21845 leaves the manager without buffers.
    m_nBufferTris = ndbuffertris > 0 && ndbuffertris <= 65535 / 3 ? ndbuffertris : 0;
    if (!m_nBufferTris)
        m_nBuffers = 0;
    if (m_nBuffers)
    {
        m_pBuffers = static_cast<tDecalBuffer*>(cDebugSystem::SafeMalloc(sizeof(tDecalBuffer) * size_t(m_nBuffers)));
        const int n = 3 * m_nBufferTris;
        for (int i = 0; i < m_nBuffers; ++i)
        {
            tDecalBuffer& b = m_pBuffers[i];
            b.shader = -1;
            b.owner = nullptr;
            b.lastUse = 0.0f;
            b.numVerts = 0;
            b.verts = static_cast<tVXMesh*>(cDebugSystem::SafeMalloc(sizeof(tVXMesh) * size_t(n)));
            memset(static_cast<void*>(b.verts), 0, sizeof(tVXMesh) * size_t(n));
            b.indices = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(sizeof(uint16_t) * size_t(n)));
            // The triangles share no vertices, so the index list is a plain count that stays valid
            // when AddDecalInBuffer shifts the vertices.
            for (int k = 0; k < n; ++k)
                b.indices[k] = uint16_t(k);
            // Device buffers are made when the buffer is first handed out.
            b.vertexBuffer = b.indexBuffer = -1;
        }
    }
    GUARD_END;
}

cDecalManager::~cDecalManager()
{
    GUARD_BEGIN("cDecalManager::~cDecalManager");
    // Has to come first: it walks the ring and reaches the surfaces through m_pBsp, so a world
    // that is still set must still exist here.
    Reset();
    DecalFree(m_pDecals);
    m_pDecals = nullptr;
    if (shaderManager)
        for (int i = 0; i < m_loadedShaders.GetCount(); ++i)
            shaderManager->DeleteShader(m_loadedShaders[i]);
    m_loadedShaders.Reset();
    for (int i = 0; i < m_styles.GetCount(); ++i)
        if (m_styles[i])
            sdelete(m_styles[i]);
    m_styles.Reset();
    for (int i = 0; i < m_nBuffers; ++i)
    {
        tDecalBuffer& b = m_pBuffers[i];
        DecalFree(b.verts);
        DecalFree(b.indices);
        if (render)
        {
            if (b.vertexBuffer != -1)
                render->DeleteBuffer(b.vertexBuffer);
            if (b.indexBuffer != -1)
                render->DeleteBuffer(b.indexBuffer);
        }
    }
    DecalFree(m_pBuffers);
    m_pBuffers = nullptr;
    GUARD_END;
}

void InitDecalManager(cBspTree* world, cMaterialManager* materials)
{
    GUARD_BEGIN("InitDecalManager");
    // The constructor reads ndbuffers and ndbuffertris, so SetNumberOfBuffers and
    // SetNumberOfBufferTris take effect only when called before this.
    decalManager = snew<cDecalManager>();
    decalManager->SetBsp(world);
    decalManager->SetMaterials(materials);
    GUARD_END;
}

void CloseDecalManager()
{
    GUARD_BEGIN("CloseDecalManager");
    // The destructor gives back shaders and render buffers only while shaderManager and render are
    // set, so this belongs before their shutdown.
    quietsdelete(decalManager);
    GUARD_END;
}

// Length of the span from tail up to, but not including, head; slots freed inside it by DelDecal
// are counted too. Head 3 and tail 998 give (3 - 998 + 1000) % 1000 = 5: slots 998, 999, 0, 1 and
// 2. Head equals tail both when the ring is empty and when it is full, and m_bEmpty tells the two
// apart.
int cDecalManager::Occupied() const
{
    if (m_bEmpty)
        return 0;
    const int n = (m_nHead - m_nTail + m_nCapacity) % m_nCapacity;
    return n ? n : m_nCapacity;
}

// ---- storing and deleting ------------------------------------------------------------------------

int cDecalManager::AddDecalData(int leaf, int surface, int style, int shader, tVXColor* verts, int numVerts,
                                uint16_t* indices, int numIndices, const tVect3& point)
{
    GUARD_BEGIN("cDecalManager::AddDecalData");
    if (!m_pBsp || surface < 0 || surface >= m_pBsp->m_nSurfs || style < 0 || style >= m_styles.GetCount() ||
        !m_styles[style])
        return 0;
    const float life = m_styles[style]->fLife;
    // The slot nearest to expiry among the finite decals at the tail end
    // (a later one wins a tie), else the tail.
    int found = m_nTail;
    if (!m_bEmpty)
    {
        // The search result matters only when a finite decal meets a full ring. A life above 1000
        // seconds is not picked, and the walk ends at the first staying decal because the finite
        // ones lie together at the tail.
        float best = 1000.0f;
        for (int k = 0, n = Occupied(), i = m_nTail; k < n; ++k, i = (i + 1) % m_nCapacity)
        {
            const float l = m_pDecals[i].life;
            if (l < 0.0f)
                break;
            if (l <= best)
            {
                best = l;
                found = i;
                if (l == 0.0f)
                    break;
            }
        }
    }
    const int full = !m_bEmpty && m_nHead == m_nTail;
    int slot;
    if (life != -1.0f)
    {
        // Finite decals sit at the tail end, newest first.
        if (full)
        {
            // The new decal takes over the freed slot in place, so head and tail stay and the ring
            // remains full. With no finite decal to replace, the slot is the tail, the oldest
            // staying decal.
            DelDecal(found);
            slot = found;
        }
        else
        {
            // The tail steps backwards to make room: from 0 it goes to 999. Adding the capacity
            // first keeps the remainder from going negative.
            m_nTail = (m_nTail + m_nCapacity - 1) % m_nCapacity;
            slot = m_nTail;
        }
    }
    else
    {
        if (full)
        {
            // In a full ring head and tail are the same slot, so freeing the tail frees exactly
            // the slot the head is about to use. With both at 5, slot 5 is freed and refilled, and
            // both end at 6.
            DelDecal(m_nTail);
            m_nTail = (m_nTail + 1) % m_nCapacity;
            if (m_nTail == m_nHead)
                m_bEmpty = 1;
        }
        slot = m_nHead;
        m_nHead = (m_nHead + 1) % m_nCapacity;
    }
    ++m_nCount;
    m_bEmpty = 0;
    // Appended to the end of the surface's chain.
    tDecal& d = m_pDecals[slot];
    tSurfaceBsp& surf = m_pBsp->m_pSurfs[surface];
    // The slot must be out of its old chain by now, since appending resets its links; DelDecal has
    // seen to that for a reused slot.
    DecalChainAppend(m_pDecals, m_nCapacity, surf.decalHead, slot);
    d.style = style;
    d.leaf = leaf;
    d.surface = surface;
    d.shader = shader;
    d.numVerts = numVerts;
    d.verts = verts;
    d.numIndices = numIndices;
    d.indices = indices;
    d.point = point;
    d.life = life;
    // Past 90 per cent the oldest staying decal starts to fade.
    if (m_nCount * 10 >= m_nCapacity * 9)
        for (int k = 0, n = Occupied(), i = m_nTail; k < n; ++k, i = (i + 1) % m_nCapacity)
            if (m_pDecals[i].life < 0.0f)
            {
                // A life of 0 or more puts the decal into the run that Update ages. It is the
                // first staying decal from the tail, so that run stays unbroken.
                m_pDecals[i].life = m_fDefaultLife;
                break;
            }
    return 1;
    GUARD_END;
}

void cDecalManager::DelDecal(int slot)
{
    GUARD_BEGIN("cDecalManager::DelDecal");
    if (m_bEmpty || slot < 0 || slot >= m_nCapacity)
        return;
    // Only the slot's contents go. Moving the tail or reusing the slot is up to the caller, so a
    // free slot can remain between tail and head, and walks over the ring have to check the
    // surface.
    tDecal& d = m_pDecals[slot];
    // A free slot (surface -1) has nothing to free and is counted already.
    if (d.surface < 0)
        return;
    DecalFree(d.verts);
    DecalFree(d.indices);
    d.verts = nullptr;
    d.indices = nullptr;
    d.numVerts = d.numIndices = 0;
    // The surface number is needed to find the chain's head, so it is cleared only after the
    // unlink. Without a world the head is null and only the neighbours' links are mended.
    int16_t* head = m_pBsp && d.surface < m_pBsp->m_nSurfs ? &m_pBsp->m_pSurfs[d.surface].decalHead : nullptr;
    DecalChainUnlink(m_pDecals, head, slot);
    d.surface = -1;
    --m_nCount;
    GUARD_END;
}

void cDecalManager::Reset()
{
    GUARD_BEGIN("cDecalManager::Reset");
    if (!m_bEmpty)
    {
        for (int k = 0, n = Occupied(), i = m_nTail; k < n; ++k, i = (i + 1) % m_nCapacity)
            DelDecal(i);
        // Set only after the loop, because DelDecal refuses to work on a ring marked empty.
        m_bEmpty = 1;
        // Back to the start: no stale slot stays between tail and head.
        m_nHead = m_nTail = 0;
        m_nCount = 0;
    }
    if (modelManager)
        modelManager->ClearDecals();
    GUARD_END;
}

// ---- ageing, colours, drawing ------------------------------------------------------------------------

void cDecalManager::Update(float seconds)
{
    GUARD_BEGIN("cDecalManager::Update");
    // The clock runs even with an empty ring, because the decal buffers stamp their last use with
    // it.
    m_fTime += seconds;
    if (m_bEmpty)
        return;
    // The slot count is taken once, before any removal; the tail advances along with i, so
    // removing the tail decal does not upset the walk.
    for (int k = 0, n = Occupied(), i = m_nTail; k < n && !m_bEmpty; ++k, i = (i + 1) % m_nCapacity)
    {
        tDecal& d = m_pDecals[i];
        // The finite decals lie together at the tail, so the first staying one ends the ageing.
        if (d.life < 0.0f)
            break;
        d.life -= seconds;
        if (d.life <= 0.0f)
        {
            // Held at 0, because a negative life would mark the decal as staying. A spent decal
            // with a live one nearer the tail waits here until the tail reaches it.
            d.life = 0.0f;
            if (i == m_nTail)
            {
                DelDecal(i);
                m_nTail = (m_nTail + 1) % m_nCapacity;
                if (m_nTail == m_nHead)
                    m_bEmpty = 1;
            }
            continue;
        }
        const tDecalStyle* style = GetStyle(d.style);
        // A staying decal retired early still has -1 as its style's life, so its fade is measured
        // against the default 2 seconds.
        const float full = style && style->fLife != -1.0f ? style->fLife : m_fDefaultLife;
        // With a style life of 5 and 2.5 seconds left this gives 127.5, stored as alpha 127. The
        // test avoids dividing by zero, and the clamp keeps the value within one byte.
        float a = full > 0.0f ? d.life / full * 255.0f : 255.0f;
        a = a < 0.0f ? 0.0f : (a > 255.0f ? 255.0f : a);
        const uint32_t alpha = uint32_t(a) << 24;
        for (int v = 0; v < d.numVerts; ++v)
            d.verts[v].color = (d.verts[v].color & 0x00FFFFFFu) | alpha;
    }
    // A request made while the ring is empty stays pending until an Update that finds decals.
    if (m_bUpdateColor && !m_bEmpty)
    {
        ForceUpdateLight();
        m_bUpdateColor = 0;
    }
    GUARD_END;
}

void cDecalManager::GetSurfaceColor(int surface, const tVect3& p, uint32_t& colour)
{
    GUARD_BEGIN("cDecalManager::GetSurfaceColor");
    // White is set before the early return, so the caller gets a usable colour in every case.
    colour = 0xFFFFFFFFu;
    if (!m_bUseSurfaceColor || !m_pBsp)
        return;
    unsigned int c = 0;
    m_pBsp->GetSurfaceColor(surface, p, c);
    colour = c | 0xFF000000u;
    GUARD_END;
}

void cDecalManager::Recolour(int slot)
{
    tDecal& d = m_pDecals[slot];
    // One sample at the aimed point colours all vertices, so a piece has no light gradient across
    // it.
    uint32_t c;
    GetSurfaceColor(d.surface, d.point, c);
    for (int v = 0; v < d.numVerts; ++v)
        d.verts[v].color = c;
}

void cDecalManager::UpdateLightOnSrf(int surface)
{
    GUARD_BEGIN("cDecalManager::UpdateLightOnSrf");
    if (!m_pBsp || surface < 0 || surface >= m_pBsp->m_nSurfs)
        return;
    int i = m_pBsp->m_pSurfs[surface].decalHead;
    // A head of -1 ends the walk at once, and the guard stops it after one ring's worth of steps
    // should the links form a loop.
    for (int guard = 0; i >= 0 && i < m_nCapacity && guard < m_nCapacity; ++guard, i = m_pDecals[i].next)
        Recolour(i);
    GUARD_END;
}

void cDecalManager::ForceUpdateLight()
{
    GUARD_BEGIN("cDecalManager::ForceUpdateLight");
    for (int k = 0, n = Occupied(), i = m_nTail; k < n; ++k, i = (i + 1) % m_nCapacity)
        if (m_pDecals[i].surface >= 0)
            Recolour(i);
    GUARD_END;
}

void cDecalManager::UpdatePosRotOnSrf(int first, const tVect3& offset, const m3x3& rotation, int flags)
{
    GUARD_BEGIN("cDecalManager::UpdatePosRotOnSrf");
    // The argument is a ring slot, not a surface. Decals earlier in the same chain are not moved.
    int i = first;
    for (int guard = 0; i >= 0 && i < m_nCapacity && guard < m_nCapacity; ++guard, i = m_pDecals[i].next)
    {
        tDecal& d = m_pDecals[i];
        for (int v = 0; v < d.numVerts; ++v)
        {
            tVect3 p = d.verts[v].pos;
            // The rotation is about the origin of the vertex coordinates and comes before the
            // offset, so with flags 3 the offset itself is not rotated.
            if (flags & 2)
                VectMul3x33(d.verts[v].pos, rotation, p);
            if (flags & 1)
                p += offset;
            d.verts[v].pos = p;
        }
    }
    GUARD_END;
}

void cDecalManager::Draw()
{
    GUARD_BEGIN("cDecalManager::Draw");
    if (m_bEmpty || !render)
        return;
    // Goes by the ring, not by the chains, so DelDecal's free slots turn up here and are skipped.
    for (int k = 0, n = Occupied(), i = m_nTail; k < n; ++k, i = (i + 1) % m_nCapacity)
        if (m_pDecals[i].surface >= 0)
            DecalPush(m_pDecals[i], RENDER_VERTEX_COLOR, 1);
    GUARD_END;
}

void cDecalManager::DrawSurface(int surface)
{
    GUARD_BEGIN("cDecalManager::DrawSurface");
    if (!render || !m_pBsp || surface < 0 || surface >= m_pBsp->m_nSurfs)
        return;
    // No check for free slots is needed, as DelDecal unlinks a slot when it frees it.
    int i = m_pBsp->m_pSurfs[surface].decalHead;
    for (int guard = 0; i >= 0 && i < m_nCapacity && guard < m_nCapacity; ++guard, i = m_pDecals[i].next)
        DecalPush(m_pDecals[i], RENDER_VERTEX_COLOR, 1);
    GUARD_END;
}

void cDecalManager::Info()
{
    GUARD_BEGIN("cDecalManager::Info");
    int live = 0;
    for (int k = 0, n = Occupied(), i = m_nTail; k < n; ++k, i = (i + 1) % m_nCapacity)
        live += m_pDecals[i].surface >= 0;
    (void)live;
    GUARD_END;
}

// ---- adding a decal ----------------------------------------------------------------------------------

int cDecalManager::AddDecal(int leaf, int surface, const tVect3& point, const tVect3& normal, int style, float scale,
                            float degrees)
{
    GUARD_BEGIN("cDecalManager::AddDecal");
    if (!m_pBsp || !m_pMaterials || leaf < 0 || leaf >= m_pBsp->m_nLeafs || surface < 0 ||
        surface >= m_pBsp->m_nSurfs)
        return 0;
    // An unknown style is not refused: it becomes -1 and the material decides what to answer.
    // GetStyle then checks that answer, and a number outside the list ends the request.
    if (style < -1 || style >= m_styles.GetCount())
        style = -1;
    int material = -1;
    cMaterialBase* hit = DecalMaterialOf(m_pMaterials, m_pBsp->m_pSurfs[surface].shader, material);
    if (!hit)
        return 0;
    const int use = hit->GetDecal(style);
    const tDecalStyle* s = GetStyle(use);
    if (!s)
        return 0;
    const float half = DecalHalfSize(*s, scale);
    const float turn = DecalRotation(*s, degrees);
    if (s->nShader < 0 || half == 0.0f)
        return 0;
    uint32_t colour;
    GetSurfaceColor(surface, point, colour);
    colour |= 0xFF000000u;

    int count = 0;
    tSplitRectPoly pieces[DECAL_SPLIT_PIECES];
    tVXColor verts[DECAL_SPLIT_PIECES * DECAL_SPLIT_PIECE_VERTS];
    // All pieces share one vertex array; each records its first vertex and its vertex count in it.
    SplitRectEx(m_pBsp, leaf, surface, point, normal, s->nShader, tRect<float>(s->ua, s->va, s->ub, s->vb), half,
                turn, colour, count, pieces, verts);
    int first[DECAL_SPLIT_PIECES] = {}, counts[DECAL_SPLIT_PIECES] = {};
    for (int i = 0; i < count; ++i)
    {
        first[i] = pieces[i].first;
        counts[i] = pieces[i].count;
    }
    // Runs while the pieces still lie in the shared array, since the loop below gives each its own
    // copy and would miss later changes.
    DecalWeld(verts, first, counts, count);

    int stored = 0;
    for (int i = 0; i < count; ++i)
    {
        const tSplitRectPoly& p = pieces[i];
        int pieceMaterial = -1;
        // Pieces that landed on a surface of another material are dropped, so the result can be
        // smaller than the number of pieces cut.
        if (p.surface < 0 || p.surface >= m_pBsp->m_nSurfs ||
            !DecalMaterialOf(m_pMaterials, m_pBsp->m_pSurfs[p.surface].shader, pieceMaterial) ||
            pieceMaterial != material)
            continue;
        tVXColor* v = static_cast<tVXColor*>(DecalCopy(verts + p.first, p.count, sizeof(tVXColor)));
        uint16_t* ind = DecalFan(p.count);
        // A convex piece of n vertices makes a fan of n - 2 triangles: 5 vertices need 9 indices.
        // The style stored is the one the material chose, so its life and fade apply.
        if (AddDecalData(leaf, p.surface, use, s->nShader, v, p.count, ind, 3 * (p.count - 2), point))
            ++stored;
        else
        {
            // A refused piece leaves both arrays with the caller, so they are released here.
            DecalFree(v);
            DecalFree(ind);
        }
    }
    return stored;
    GUARD_END;
}
