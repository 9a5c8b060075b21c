// The physics bridge (phys_bridge.h).
#include "physics/phys_bridge.h"

#include <cmath>

#include "core/guard.h"
#include "core/memory.h"
#include "physics/coll_man.h"
#include "physics/collision_complex.h"
#include "physics/collision_manager.h"
#include "physics/particle_link.h"
#include "physics/particle_manager.h"
#include "physics/phys_complex.h"
#include "physics/rigid_world.h"

cPhysBridge* g_pPhysBridge = nullptr;

namespace {

// There is one bridge: its clocks are the module's.
float g_fPhysWorldAccount = 0.0f;
// Both accounts outlive a bridge object: the constructor does not clear them, so a new bridge
// carries on from the old remainder unless PhysBridgeResetClocks is called.
float g_fPhysParticleAccount = 0.0f;

// A collision model at its particle model: the old values become previous.
void PhysBridgeFollowModel(cCollModel* c, cPhysBase* p)
{
    c->SetPos(p->GetPosition());
    c->SetRot(p->GetOrientation());
}

// A ray along its link: from the first model to the second.
void PhysBridgeFollowLink(cCollModel* c, cPhysBaseLink* l)
{
    // A link with a missing end leaves its ray where it was.
    if (!l->GetFirst() || !l->GetSecond())
        return;
    // SetPos must come first: it turns the old position into the previous one, and would overwrite
    // the first end if SetLastPos had already stored it.
    c->SetPos(l->GetSecond()->GetPosition());
    c->SetLastPos(l->GetFirst()->GetPosition());
}

} // namespace

void PhysBridgeResetClocks()
{
    g_fPhysWorldAccount = 0.0f;
    g_fPhysParticleAccount = 0.0f;
}

// Builds the rigid-body side only and publishes it through the globals, which Update reads. Until
// Create makes the two particle managers, the AddModel overloads that build an entry return null
// or -1 and Update skips the particle steps.
cPhysBridge::cPhysBridge()
    : m_pWorld(nullptr), m_pCollMan(nullptr), m_pPhysMan(nullptr), m_pCollManager(nullptr), m_entries(16, 16),
      m_bCollModelsInit(0), m_nWorldSteps(0), m_nParticleSteps(0)
{
    GUARD_BEGIN("cPhysBridge::cPhysBridge");
    m_pWorld = snew<PHYSICS::cPhysWorld>();
    g_pPhysWorld = m_pWorld;
    m_pCollMan = snew<COLLISION_BRUTE::cCollMan>();
    g_pPhysCollMan = m_pCollMan;
    m_pWorld->SetCollisionTester(COLLISION_BRUTE::cCollMan::Test);
    m_pWorld->InitContactList();
    GUARD_END;
}

cPhysBridge::~cPhysBridge()
{
    GUARD_BEGIN("cPhysBridge::~cPhysBridge");
    // Clean runs while both managers still exist, because RemoveModel takes the models out through
    // them.
    Clean();
    if (m_pPhysMan)
    {
        // The member is cleared before Destroy, so nothing reached during the teardown can find
        // the manager through this bridge.
        cPhysMan* man = m_pPhysMan;
        m_pPhysMan = nullptr;
        man->Destroy(1);
    }
    quietsdelete(m_pCollManager);
    // The geometries still listed may name bodies of the world: they go first.
    if (g_pPhysCollMan == m_pCollMan)
        g_pPhysCollMan = nullptr;
    sdelete(m_pCollMan);
    if (g_pPhysWorld == m_pWorld)
        g_pPhysWorld = nullptr;
    sdelete(m_pWorld);
    m_entries.Reset();
    GUARD_END;
}

// A repeated call keeps the managers already made, and with them their models.
void cPhysBridge::Create()
{
    GUARD_BEGIN("cPhysBridge::Create");
    if (!m_pPhysMan)
        m_pPhysMan = snew<cPhysMan>();
    if (!m_pCollManager)
        m_pCollManager = snew<cCollManager>();
    CheckCollError();
    GUARD_END;
}

// Resetting the code after the dump makes each error show once; otherwise the next add or remove
// would report it again.
void cPhysBridge::CheckCollError()
{
    if (!m_pCollManager)
        return;
    if (const unsigned code = m_pCollManager->GetLastError())
    {
        m_pCollManager->DumpError(int(code));
        m_pCollManager->ResetLastError();
    }
}

float cPhysBridge::GetAccount() const
{
    return g_fPhysWorldAccount;
}

float cPhysBridge::GetParticleAccount() const
{
    return g_fPhysParticleAccount;
}

void cPhysBridge::Update(float dt)
{
    GUARD_BEGIN("cPhysBridge::Update");
    // A NaN would stay in the account and fail the loop test from then on, so no step would run
    // again; an infinite dt would never be used up.
    if (!std::isfinite(dt))
        return;
    if (g_pPhysWorld)
    {
        g_fPhysWorldAccount += dt;
        float taken = 0.0f;
        // Steps run ahead of the time owed, so the account ends below zero. From 0, a dt of 2.5
        // steps runs three and leaves -0.5; a further 0.4 leaves -0.1 and runs none. Since the
        // test is <=, a dt of 0 on cleared clocks still runs one step.
        while (taken <= g_fPhysWorldAccount)
        {
            g_pPhysWorld->Update(PHYS_WORLD_STEP);
            taken += PHYS_WORLD_STEP;
            ++m_nWorldSteps;
        }
        g_fPhysWorldAccount -= taken;
    }
    // The particle clock gains time only while there are entries, so the first model added does
    // not set off a burst of overdue steps.
    if (m_entries.GetCount() > 0 && m_pPhysMan && m_pCollManager)
    {
        g_fPhysParticleAccount += dt;
        float taken = 0.0f;
        while (taken <= g_fPhysParticleAccount)
        {
            ParticleStep();
            taken += PHYS_PARTICLE_STEP;
        }
        g_fPhysParticleAccount -= taken;
    }
    GUARD_END;
}

// The order matters: the collision models follow the bodies after Integrate and ApplyConstraints,
// so the collision manager works with this step's places, and its records reach the bodies before
// SolveCollisions. Update has checked that both managers exist.
void cPhysBridge::ParticleStep()
{
    GUARD_BEGIN("cPhysBridge::ParticleStep");
    m_pPhysMan->CountActors();
    m_pPhysMan->ComputeForces();
    m_pPhysMan->ComputeConstraints();
    m_pPhysMan->Integrate(PHYS_PARTICLE_STEP);
    m_pPhysMan->ApplyConstraints();
    UpdateCollModels();
    m_pCollManager->Update();
    UpdatePhysModels();
    m_pPhysMan->SolveCollisions();
    ++m_nParticleSteps;
    GUARD_END;
}

// ---------------------------------------------------------------- pairing

int cPhysBridge::GetModelIdx(const _tPhysicsModel* entry) const
{
    for (int i = 0; i < m_entries.GetCount(); i++)
        if (m_entries[i] == entry)
            return i;
    return -1;
}

// Links the two models to each other when both are there; an entry with one half is listed
// unlinked. The list then owns the entry, which RemoveModel frees with sdelete, so it must come
// from snew and be added once: duplicates are not looked for.
int cPhysBridge::AddModel(_tPhysicsModel* entry)
{
    GUARD_BEGIN("cPhysBridge::AddModel");
    if (!entry)
        return -1;
    if (entry->physModel && entry->collModel)
    {
        entry->collModel->SetPhysModel(entry->physModel);
        entry->physModel->m_pCollModel = entry->collModel;
    }
    return m_entries.Add(&entry);
    GUARD_END;
}

_tPhysicsModel* cPhysBridge::AddModel(tPhysModelTypes types, tCMType cmType)
{
    GUARD_BEGIN("cPhysBridge::AddModel");
    if (!m_pPhysMan || !m_pCollManager)
        return nullptr;
    const int i = m_pPhysMan->AddModel(unsigned(types));
    // A manager that returns a negative index leaves that half null, and the entry is still listed
    // and returned, so callers must check both halves.
    cPhysBase* p = i >= 0 ? m_pPhysMan->GetModel(unsigned(i)) : nullptr;
    const int j = m_pCollManager->AddModel(cmType);
    CheckCollError();
    cCollModel* c = j >= 0 ? m_pCollManager->GetModel(unsigned(j)) : nullptr;
    CheckCollError();
    _tPhysicsModel* entry = snew<_tPhysicsModel>();
    *entry = {p, c, nullptr};
    AddModel(entry);
    return entry;
    GUARD_END;
}

int cPhysBridge::AddModel(cPhysBase* physModel, cCollModel* collModel)
{
    GUARD_BEGIN("cPhysBridge::AddModel");
    if (!m_pPhysMan || !m_pCollManager)
        return -1;
    m_pPhysMan->AddModel(physModel);
    // The collision half is optional; without it the body is stepped but gets no records from
    // UpdatePhysModels.
    if (collModel)
        m_pCollManager->AddModel(collModel);
    CheckCollError();
    _tPhysicsModel* entry = snew<_tPhysicsModel>();
    *entry = {physModel, collModel, nullptr};
    return AddModel(entry);
    GUARD_END;
}

void cPhysBridge::RemoveModel(_tPhysicsModel* entry, int del)
{
    GUARD_BEGIN("cPhysBridge::RemoveModel");
    const int i = GetModelIdx(entry);
    // An entry the bridge does not hold is not the bridge's to free.
    if (!entry || i < 0)
        return;
    // The entry leaves the list before its models go, so no search of the list can meet a
    // half-removed pair. del is passed on to both managers.
    m_entries.RemoveFast(i);
    if (entry->physModel && m_pPhysMan)
    {
        const int at = m_pPhysMan->FindObj(entry->physModel);
        if (at >= 0)
            m_pPhysMan->RemoveModel(unsigned(at), del);
    }
    if (entry->collModel && m_pCollManager)
    {
        m_pCollManager->RemoveModel(entry->collModel, del);
        CheckCollError();
    }
    entry->physModel = nullptr;
    entry->collModel = nullptr;
    sdelete(entry);
    GUARD_END;
}

// Only the first match is removed. The return is needed, because the call has freed the entry and
// changed the list being walked.
void cPhysBridge::RemoveModel(cCollModel* collModel, int del)
{
    for (int i = 0; i < m_entries.GetCount(); i++)
        if (m_entries[i]->collModel == collModel)
            return RemoveModel(m_entries[i], del);
}

void cPhysBridge::RemoveModel(cPhysBase* physModel, int del)
{
    for (int i = 0; i < m_entries.GetCount(); i++)
        if (m_entries[i]->physModel == physModel)
            return RemoveModel(m_entries[i], del);
}

void cPhysBridge::Clean()
{
    GUARD_BEGIN("cPhysBridge::Clean");
    // Going from the end takes out the last entry each time, so those still to come keep their
    // indices.
    for (int i = m_entries.GetCount() - 1; i >= 0; i--)
        RemoveModel(m_entries[i], 1);
    m_entries.Reset();
    GUARD_END;
}

// Null means either that no entry holds the model or that its entry has no body.
cPhysBase* cPhysBridge::GetAttachedModel(const cCollModel* collModel) const
{
    for (int i = 0; i < m_entries.GetCount(); i++)
        if (m_entries[i]->collModel == collModel)
            return m_entries[i]->physModel;
    return nullptr;
}

cCollModel* cPhysBridge::GetAttachedModel(const cPhysBase* physModel) const
{
    for (int i = 0; i < m_entries.GetCount(); i++)
        if (m_entries[i]->physModel == physModel)
            return m_entries[i]->collModel;
    return nullptr;
}

// ---------------------------------------------------------------- collision transfer

void cPhysBridge::UpdateCollModel(cCollModel* model)
{
    // Until the first sweep is done, each model is placed twice. With a model at 0 and its body at
    // 5, one pass gives previous 0 and current 5, a false movement; the second makes both 5.
    const int passes = m_bCollModelsInit ? 1 : 2;
    for (int k = 0; k < passes; k++)
    {
        // Types are bit masks, so they are tested with & and not compared.
        if (model->GetType() & CM_TYPE_RAY)
        {
            if (cPhysBaseLink* link = model->GetPhysLink())
                PhysBridgeFollowLink(model, link);
        }
        else if (cPhysBase* p = model->GetPhysModel())
            PhysBridgeFollowModel(model, p);
    }
}

void cPhysBridge::UpdateCollModels()
{
    GUARD_BEGIN("cPhysBridge::UpdateCollModels");
    for (int i = 0; i < m_entries.GetCount(); i++)
    {
        cCollModel* c = m_entries[i]->collModel;
        if (!c)
            continue;
        UpdateCollModel(c);
        if (cCMComplex* cx = (c->GetType() & CM_TYPE_COMPLEX) ? dynamic_cast<cCMComplex*>(c) : nullptr)
        {
            // The parts have models and links of their own, so they are placed one by one after
            // the whole. The qualified calls pick the part list's functions from the cCollManager
            // base.
            cx->ComputeNumActors();
            for (unsigned k = 0; k < cx->cCollManager::GetNumModels(); k++)
                if (cCollModel* part = cx->cCollManager::GetModel(k))
                    UpdateCollModel(part);
        }
    }
    // Set after the loop, so that each model and part met in the first sweep gets both passes.
    m_bCollModelsInit = 1;
    GUARD_END;
}

void cPhysBridge::UpdatePhysModel(cPhysBase* model)
{
    cCollModel* c = model->m_pCollModel;
    if (!c)
        return;
    // Records are appended, so the caller must reset the body's collision index first or the last
    // step's records would stay.
    for (int i = 0; i < c->GetNumColls(); i++)
    {
        const tCollInfo record = c->GetCollision(i);
        model->m_collisions.Add(&record);
    }
}

// A link keeps no records itself: they are appended to its second body. Null links and links
// without a model or second body are skipped here, so callers need not test for them.
void cPhysBridge::UpdatePhysModel(cPhysBaseLink* link)
{
    if (!link || !link->m_pCollModel || !link->GetSecond())
        return;
    cCollModel* c = link->m_pCollModel;
    for (int i = 0; i < c->GetNumColls(); i++)
    {
        const tCollInfo record = c->GetCollision(i);
        link->GetSecond()->m_collisions.Add(&record);
    }
}

void cPhysBridge::UpdatePhysModels()
{
    GUARD_BEGIN("cPhysBridge::UpdatePhysModels");
    for (unsigned k = 0; k < m_pCollManager->GetNumColls(); k++)
    {
        // GetCollided gives an index into the manager's models, not a model.
        cCollModel* c = m_pCollManager->GetModel(unsigned(m_pCollManager->GetCollided(k)));
        if (!c)
            continue;
        // A ray lies on a link: its collisions go where a link's go.
        if (c->GetType() & CM_TYPE_RAY)
        {
            UpdatePhysModel(c->GetPhysLink());
            continue;
        }
        cPhysBase* p = c->GetPhysModel();
        if (!p)
            continue;
        p->ResetCollisionIndex();
        UpdatePhysModel(p);
        cPhysComplex* body = (p->m_nType & PHYS_MODEL_COMPLEX) ? dynamic_cast<cPhysComplex*>(p) : nullptr;
        if (!body)
            continue;
        // All parts are cleared, not just those that collided, or a part without a collision in
        // this step would keep its old records.
        for (unsigned i = 0; i < body->GetNumActObj(); i++)
            if (cPhysBase* part = body->GetModel(i))
                part->ResetCollisionIndex();
        cCMComplex* cx = dynamic_cast<cCMComplex*>(c);
        if (!cx)
            continue;
        for (unsigned n = 0; n < cx->cCollManager::GetNumColls(); n++)
        {
            // The same index lookup one level down, in the complex's own list of parts.
            cCollModel* sub = cx->cCollManager::GetModel(unsigned(cx->cCollManager::GetCollided(n)));
            if (!sub)
                continue;
            if (sub->GetType() & CM_TYPE_RAY)
                UpdatePhysModel(sub->GetPhysLink());
            else if (cPhysBase* part = sub->GetPhysModel())
            {
                part->ResetCollisionIndex();
                UpdatePhysModel(part);
            }
        }
    }
    GUARD_END;
}
