/*
 * Treats a group of child models as one model: the model part holds the flags, the world and the
 * box round the children, the manager part holds the children. A test rebuilds that box, prepares
 * the world's hit cache over it and only then tests the children. Saving and loading take the
 * model part first, then the manager part.
 */
#include "physics/collision_complex.h"

#include <cmath>

#include "core/guard.h"
#include "world/bsp_tree.h"

cCMComplex::cCMComplex()
{
    // Assigned, not or-ed in, so the base's 1 is dropped and the type value is exactly 2.
    m_nType = CM_TYPE_COMPLEX;
    m_nFlags |= CM_HITCACHE;
}

cCMComplex::~cCMComplex()
{
    GUARD_BEGIN("cCMComplex::~cCMComplex");
    // The children go before the model part.
    cCollManager::Clean();
    GUARD_END;
}

int cCMComplex::Save(cByteStream* stream)
{
    GUARD_BEGIN("cCMComplex::Save");
    const int own = cCollModel::Save(stream);
    const int children = cCollManager::Save(stream);
    return own == 1 && children == 1 ? 1 : 0;
    GUARD_END;
}

int cCMComplex::Load(cByteStream* stream)
{
    GUARD_BEGIN("cCMComplex::Load");
    if (cCollModel::Load(stream) != 1)
        return 0;
    return cCollManager::Load(stream);
    GUARD_END;
}

void cCMComplex::GetAABB(tAABB& box)
{
    GUARD_BEGIN("cCMComplex::GetAABB");
    if (!(m_nFlags & CM_BOUNDVALID))
    {
        // Starts inverted so the first child's box replaces every limit: one child spanning x 1 to
        // 2 ends as 0.95 to 2.05.
        tAABB all(tVect3(9999999.0f, 9999999.0f, 9999999.0f), tVect3(-9999999.0f, -9999999.0f, -9999999.0f));
        for (int i = 0; i < m_models.GetCount(); i++)
        {
            cCollModel* child = m_models[i];
            if (!child)
                continue;
            child->RemoveFlag(CM_BOUNDVALID);
            tAABB b;
            child->GetAABB(b);
            all.min = tVect3(std::fmin(all.min.x, b.min.x), std::fmin(all.min.y, b.min.y), std::fmin(all.min.z, b.min.z));
            all.max = tVect3(std::fmax(all.max.x, b.max.x), std::fmax(all.max.y, b.max.y), std::fmax(all.max.z, b.max.z));
        }
        all.min -= tVect3(0.05f, 0.05f, 0.05f);
        all.max += tVect3(0.05f, 0.05f, 0.05f);
        m_bound = all;
        m_nFlags |= CM_BOUNDVALID;
    }
    box = m_bound;
    GUARD_END;
}

void cCMComplex::Draw()
{
    GUARD_BEGIN("cCMComplex::Draw");
    for (int i = 0; i < m_models.GetCount(); i++)
        if (m_models[i])
            m_models[i]->Draw();
    GUARD_END;
}

// The flag is needed on both sides: here it makes the test prepare the cache, in the children it
// sends their rays through it.
void cCMComplex::SetBound(const tAABB&)
{
    for (int i = 0; i < m_models.GetCount(); i++)
        if (m_models[i])
            m_models[i]->SetFlag(CM_HITCACHE);
    m_nFlags |= CM_HITCACHE;
}

void cCMComplex::DumpModel() {}

void cCMComplex::SetBsp(cBspTree* world)
{
    GUARD_BEGIN("cCMComplex::SetBsp");
    // The model part goes first because it raises on null, before the manager part could store it.
    cCollModel::SetBsp(world);
    cCollManager::SetBsp(world);
    GUARD_END;
}

int cCMComplex::TestCollisions()
{
    GUARD_BEGIN("cCMComplex::TestCollisions");
    if (m_nFlags & CM_HITCACHE)
    {
        // Clearing the bit forces GetAABB to rebuild m_bound, which the cache is then prepared
        // over.
        m_nFlags &= ~CM_BOUNDVALID;
        tAABB box;
        GetAABB(box);
        // The children cast through their own world's cache: prepare that
        // world's (the global world when the complex has none of its own).
        cBspTree* world = m_pBsp ? m_pBsp : g_bsp;
        if (world)
            world->SetHitCache(m_bound, COLL_RAY_FLAGS);
    }
    cCollManager::Update();
    return 1;
    GUARD_END;
}
