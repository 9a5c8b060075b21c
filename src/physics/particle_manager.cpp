#include "physics/particle_manager.h"

#include "core/guard.h"
#include "core/memory.h"
#include "physics/particle_base.h"
#include "physics/particle_link.h"

cPhysMan::cPhysMan() : m_models(16, 16), m_links(16, 16) {}

cPhysMan::~cPhysMan()
{
    GUARD_BEGIN("cPhysMan::~cPhysMan");
    for (int i = m_models.GetCount() - 1; i >= 0; i--)
        sdelete(m_models[i]);
    for (int i = m_links.GetCount() - 1; i >= 0; i--)
        sdelete(m_links[i]);
    m_models.Reset();
    m_links.Reset();
    GUARD_END;
}

int cPhysMan::AddModel(cPhysBase* model)
{
    GUARD_BEGIN("cPhysMan::AddModel");
    if (!model)
        return -1;
    model->m_pOwner = this;
    return m_models.Add(&model);
    GUARD_END;
}

int cPhysMan::AddLink(cPhysBaseLink* link)
{
    GUARD_BEGIN("cPhysMan::AddLink");
    if (!link)
        return -1;
    link->m_pOwner = this;
    return m_links.Add(&link);
    GUARD_END;
}

cPhysBase* cPhysMan::GetModel(unsigned int i)
{
    return i < unsigned(m_models.GetCount()) ? m_models[int(i)] : nullptr;
}

cPhysBaseLink* cPhysMan::GetLink(unsigned int i)
{
    return i < unsigned(m_links.GetCount()) ? m_links[int(i)] : nullptr;
}

int cPhysMan::FindObj(const cPhysBase* model) const
{
    for (int i = 0; i < m_models.GetCount(); i++)
        if (m_models[i] == model)
            return i;
    return -1;
}
