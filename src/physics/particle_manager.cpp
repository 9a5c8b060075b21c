/*
 * Holds the models and links of one particle system and runs each step phase over them. Additions
 * go into a full list, which serves lookup and deletion, and into an active list, which the phases
 * walk. The loops are bounded by cached counts instead of list lengths, so CountActors has to run
 * between a removal and the next phase. The manager deletes what it still holds when it is cleaned
 * or destroyed.
 */
#include "physics/particle_manager.h"

#include "core/guard.h"
#include "core/memory.h"
#include "physics/particle_base.h"
#include "physics/particle_link.h"
#include "physics/particle_mov.h"
#include "physics/particle_rigid.h"
#include "physics/phys_complex.h"

cPhysMan::cPhysMan()
    : m_models(16, 16), m_activeModels(16, 16), m_links(16, 16), m_activeLinks(16, 16), m_nModels(0), m_nActModels(0),
      m_nLinks(0), m_nActLinks(0)
{
}

cPhysMan::~cPhysMan()
{
    GUARD_BEGIN("cPhysMan::~cPhysMan");
    Clean();
    GUARD_END;
}

int cPhysMan::Save(cByteStream* stream)
{
    GUARD_BEGIN("cPhysMan::Save");
    MemSave(stream);
    return 1;
    GUARD_END;
}

int cPhysMan::Load(cByteStream* stream)
{
    GUARD_BEGIN("cPhysMan::Load");
    MemLoad(stream);
    return 1;
    GUARD_END;
}

void cPhysMan::Destroy(int clean)
{
    GUARD_BEGIN("cPhysMan::Destroy");
    if (clean)
        Clean();
    // The destructor runs Clean too, so passing 0 does not keep the models and links alive. No
    // member may be touched after the delete.
    cPhysMan* self = this;
    sdelete(self);
    GUARD_END;
}

void cPhysMan::Clean()
{
    GUARD_BEGIN("cPhysMan::Clean");
    DropFrom(0, 0);
    GUARD_END;
}

void cPhysMan::DropFrom(int firstModel, int firstLink)
{
    // Going from the end, the hole is always the last slot, so no entry is moved and the lower
    // indices stay valid. With 5 models and firstModel 3, entries 4 and 3 go and 0 to 2 stay in
    // place. The i >= 0 test covers a negative start.
    for (int i = m_models.GetCount() - 1; i >= firstModel && i >= 0; i--)
        RemoveModel(unsigned(i), 1);
    for (int i = m_links.GetCount() - 1; i >= firstLink && i >= 0; i--)
        RemoveLink(unsigned(i), 1);
    // Without this the phases would still run to the old counts, past the end of the shortened
    // lists.
    CountActors();
}

int cPhysMan::AddModel(unsigned int types)
{
    // Type bits that make nothing give a null model, which the overload turns into -1.
    return AddModel(PhysCreateModel(types));
}

int cPhysMan::AddModel(cPhysBase* model)
{
    GUARD_BEGIN("cPhysMan::AddModel");
    if (!model)
        return -1;
    model->m_pOwner = this;
    m_activeModels.Add(&model);
    // The returned index is a position in m_models, not in the active list. There is no test for
    // duplicates: a model must be added once only, or each phase would run it twice.
    const int i = m_models.Add(&model);
    CountActors();
    return i;
    GUARD_END;
}

int cPhysMan::AddLink(unsigned int type)
{
    return AddLink(PhysCreateLinks(type));
}

int cPhysMan::AddLink(cPhysBaseLink* link)
{
    GUARD_BEGIN("cPhysMan::AddLink");
    if (!link)
        return -1;
    link->m_pOwner = this;
    m_activeLinks.Add(&link);
    const int i = m_links.Add(&link);
    CountActors();
    return i;
    GUARD_END;
}

// With del 0 the model survives without an owner, and deleting it becomes the caller's job.
void cPhysMan::RemoveModel(unsigned int i, int del)
{
    GUARD_BEGIN("cPhysMan::RemoveModel");
    if (i >= unsigned(m_models.GetCount()))
        return;
    cPhysBase* m = m_models[int(i)];
    if (m)
    {
        m->m_pOwner = nullptr;
        if (m->m_bActive)
        {
            // The active list is searched by pointer because its order can differ from that of
            // m_models, so i cannot be used here.
            const int a = FindActObj(m);
            if (a >= 0)
                m_activeModels.RemoveFast(a);
        }
        if (del)
        {
            // The slot is cleared before the delete, so GetModel(i) gives null while the
            // destructor runs.
            m_models[int(i)] = nullptr;
            sdelete(m);
        }
    }
    // This runs for a null slot as well, which drops the empty entry. Removing index 1 from A B C
    // D leaves A D C.
    m_models.RemoveFast(int(i));
    GUARD_END;
}

void cPhysMan::RemoveModel(cPhysBase* model, int del)
{
    const int i = FindObj(model);
    if (i >= 0)
        RemoveModel(unsigned(i), del);
}

void cPhysMan::RemoveLink(unsigned int i, int del)
{
    GUARD_BEGIN("cPhysMan::RemoveLink");
    if (i >= unsigned(m_links.GetCount()) || !m_links[int(i)])
        return;
    cPhysBaseLink* l = m_links[int(i)];
    l->m_pOwner = nullptr;
    // The index is used without a search because both link lists keep the same order: AddLink
    // appends to both, and removal fills the same hole in both. Code that changes one list alone
    // would break this.
    if (int(i) < m_activeLinks.GetCount())
        m_activeLinks.RemoveFast(int(i));
    if (del)
    {
        m_links[int(i)] = nullptr;
        sdelete(l);
    }
    m_links.RemoveFast(int(i));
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

int cPhysMan::FindActObj(const cPhysBase* model) const
{
    for (int i = 0; i < m_activeModels.GetCount(); i++)
        if (m_activeModels[i] == model)
            return i;
    return -1;
}

void cPhysMan::CountActors()
{
    CountModels();
    CountActObj();
    CountLinks();
    CountActLnk();
}

void cPhysMan::ComputeForces()
{
    GUARD_BEGIN("cPhysMan::ComputeForces");
    // The bound is read again on each pass, so a model added during the phase is run in it too.
    // Active entries are used without a null test.
    for (unsigned i = 0; i < m_nActModels; i++)
        m_activeModels[int(i)]->ComputeForces();
    GUARD_END;
}

void cPhysMan::ComputeConstraints()
{
    GUARD_BEGIN("cPhysMan::ComputeConstraints");
    for (unsigned i = 0; i < m_nActLinks; i++)
        m_activeLinks[int(i)]->ComputeConstraint();
    GUARD_END;
}

void cPhysMan::Integrate(float dt)
{
    GUARD_BEGIN("cPhysMan::Integrate");
    for (unsigned i = 0; i < m_nActModels; i++)
        m_activeModels[int(i)]->Integrate(dt);
    GUARD_END;
}

void cPhysMan::ApplyConstraints()
{
    GUARD_BEGIN("cPhysMan::ApplyConstraints");
    for (unsigned i = 0; i < m_nActLinks; i++)
        m_activeLinks[int(i)]->ApplyConstraint();
    GUARD_END;
}

void cPhysMan::SolveCollisions()
{
    GUARD_BEGIN("cPhysMan::SolveCollisions");
    for (unsigned i = 0; i < m_nActModels; i++)
        m_activeModels[int(i)]->SolveCollisions();
    GUARD_END;
}

void cPhysMan::Update(float dt)
{
    GUARD_BEGIN("cPhysMan::Update");
    // Picks up removals made since the last count, before the loops below rely on it.
    CountActors();
    ComputeForces();
    Integrate(dt);
    GUARD_END;
}

void cPhysMan::ResetCollState()
{
    // The list length is tested beside the count because a removal can leave the count too high.
    // Inactive models are reset too, as this walks m_models.
    for (unsigned i = 0; i < m_nModels && int(i) < m_models.GetCount(); i++)
        if (m_models[int(i)])
            m_models[int(i)]->ResetCollisionIndex();
}

cPhysBase* PhysCreateModel(unsigned int types)
{
    GUARD_BEGIN("PhysCreateModel");
    cPhysBase* made = nullptr;
    // Each new model displaces the one before, so the order of the tests decides and not the size
    // of the bit. For types 6 the 4 bit makes a cPhysMov, then the 2 bit deletes it and a
    // cPhysComplex is returned.
    auto replace = [&made](cPhysBase* next) {
        sdelete(made);
        made = next;
    };
    if (types & PHYS_MODEL_BASE)
        replace(snew<cPhysBase>());
    if (types & PHYS_MODEL_MOV)
        replace(snew<cPhysMov>());
    if (types & PHYS_MODEL_MODEL)
        replace(snew<cPhysModel>());
    if (types & PHYS_MODEL_COMPLEX)
        replace(snew<cPhysComplex>());
    if (types & PHYS_MODEL_CLOTH)
        replace(snew<cPhysCloth>());
    return made;
    GUARD_END;
}
