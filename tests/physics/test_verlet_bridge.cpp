// The physics bridge made by the physics manager, in a generated room: the
// fixed-step clocks, a point mass falling onto the floor through the
// collision transfer, pairing and removal, and the transfer's odd cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "math/constants.h"
#include "physics/coll_man.h"
#include "physics/particle_link.h"
#include "physics/particle_manager.h"
#include "physics/particle_mov.h"
#include "physics/phys_bridge.h"
#include "physics/phys_manager.h"
#include "physics/phys_world_params.h"
#include "physics/rigid_world.h"
#include "verlet_test_support.h"

namespace {

class cVerletBridgeTest : public cVerletWorldTest
{
protected:
    void SetUp() override
    {
        cVerletWorldTest::SetUp();
        Reset();
        m_manager = snew<cPhysManager>();
        m_bridge = g_pPhysBridge;
    }
    void TearDown() override
    {
        sdelete(m_manager);
        Reset();
        cVerletWorldTest::TearDown();
    }
    static void Reset()
    {
        if (g_pPhysBridge)
        {
            cPhysBridge* bridge = g_pPhysBridge;
            g_pPhysBridge = nullptr;
            sdelete(bridge);
        }
        cPhysManager::countManIndex = -1;
        PhysBridgeResetClocks();
    }
    // A point mass paired with a particle collision model at p.
    _tPhysicsModel* AddMass(const tVect3& p)
    {
        _tPhysicsModel* e = m_bridge->AddModel(tPhysModelTypes(PHYS_MODEL_MOV | PHYS_MODEL_BASE), CM_TYPE_PARTICLE);
        e->physModel->SetPosition(p);
        e->physModel->m_vPrevPos = p;
        e->collModel->SetBsp(&m_world);
        e->collModel->SetFlag(CM_ACTIVE);
        return e;
    }

    cPhysManager* m_manager = nullptr;
    cPhysBridge* m_bridge = nullptr;
};

TEST_F(cVerletBridgeTest, ClocksPayInAdvance)
{
    ASSERT_TRUE(m_bridge);
    ASSERT_TRUE(m_bridge->GetPhysMan());
    ASSERT_TRUE(m_bridge->GetCollMan());
    // No pairing: the particle clock does not run; the world's does.
    m_bridge->Update(0.02f);
    EXPECT_EQ(m_bridge->GetWorldSteps(), 1);
    EXPECT_EQ(m_bridge->GetParticleSteps(), 0);
    EXPECT_EQ(m_bridge->GetParticleAccount(), 0.0f);

    PhysBridgeResetClocks();
    AddMass(kColumn + tVect3(0, 1, 0));
    const int worldBefore = m_bridge->GetWorldSteps();
    // dt = 0 from 0 still takes one step of each kind.
    m_manager->Update(0.0f);
    EXPECT_EQ(m_bridge->GetWorldSteps() - worldBefore, 1);
    EXPECT_EQ(m_bridge->GetParticleSteps(), 1);
    EXPECT_NEAR(m_bridge->GetAccount(), -0.03f, 1e-6f);
    EXPECT_NEAR(m_bridge->GetParticleAccount(), -0.01f, 1e-6f);
    // Owed time covers a short frame: no step.
    m_bridge->Update(0.005f);
    EXPECT_EQ(m_bridge->GetParticleSteps(), 1);
    EXPECT_NEAR(m_bridge->GetParticleAccount(), -0.005f, 1e-6f);

    PhysBridgeResetClocks();
    const int w = m_bridge->GetWorldSteps(), p = m_bridge->GetParticleSteps();
    m_bridge->Update(0.05f);
    EXPECT_EQ(m_bridge->GetWorldSteps() - w, 2);
    EXPECT_EQ(m_bridge->GetParticleSteps() - p, 6);   // five float steps of 0.01 do not pass 0.05
    EXPECT_NEAR(m_bridge->GetAccount(), -0.01f, 1e-6f);
    EXPECT_NEAR(m_bridge->GetParticleAccount(), -0.01f, 1e-6f);
    // A time that is not finite is no frame.
    m_bridge->Update(NAN);
    m_bridge->Update(INFINITY);
    EXPECT_NEAR(m_bridge->GetParticleAccount(), -0.01f, 1e-6f);
}

TEST_F(cVerletBridgeTest, FirstPassPlacesBothPositions)
{
    // Paired before the first step: its first pass sets both positions.
    _tPhysicsModel* early = AddMass(kColumn + tVect3(0, 5, 0));
    m_bridge->Update(0.0f);
    EXPECT_EQ(memcmp(&early->collModel->m_vLastPos, &early->collModel->m_vPos, sizeof(tVect3)), 0);
    // Paired later: its previous values are those of its construction.
    _tPhysicsModel* late = AddMass(kColumn + tVect3(1, 5, 0));
    m_bridge->Update(0.01f);
    EXPECT_EQ(VectLen(late->collModel->GetLastPos()), 0.0f);
    EXPECT_NEAR(late->collModel->GetPos().y, late->physModel->GetPosition().y, 1e-6f);
}

TEST_F(cVerletBridgeTest, PointMassFallsAndRestsOnTheFloor)
{
    _tPhysicsModel* e = AddMass(kColumn + tVect3(0, 1, 0));
    cPhysBase* mass = e->physModel;
    EXPECT_EQ(mass->m_pCollModel, e->collModel);
    EXPECT_EQ(e->collModel->GetPhysModel(), mass);
    EXPECT_EQ(m_bridge->GetAttachedModel(mass), e->collModel);
    EXPECT_EQ(m_bridge->GetAttachedModel(e->collModel), mass);
    for (int i = 0; i < 120; i++)
        m_manager->Update(1.0f / 60.0f);
    // The collision model followed, and the floor's records came back.
    EXPECT_FALSE(mass->m_collisions.IsEmpty());
    EXPECT_NEAR(mass->GetPosition().y, kFloorY + e->collModel->GetCollRadius(), 0.01f);
    EXPECT_NEAR(e->collModel->GetPos().y, mass->GetPosition().y, 0.05f);
    const tVect3 rest = mass->GetPosition();
    for (int i = 0; i < 60; i++)
        m_manager->Update(1.0f / 60.0f);
    EXPECT_LT(VectLen(mass->GetPosition() - rest), 1e-3f);

    // Removal with delete frees both models and the entry.
    m_bridge->RemoveModel(e, 1);
    EXPECT_EQ(m_bridge->GetNumModels(), 0);
    EXPECT_EQ(m_bridge->GetPhysMan()->GetModel(0), nullptr);
    EXPECT_EQ(m_bridge->GetCollMan()->GetModel(0), nullptr);
    m_bridge->GetCollMan()->ResetLastError();

    // Any manager's destructor takes the bridge, the world and the geometry manager.
    sdelete(m_manager);
    m_manager = nullptr;
    EXPECT_EQ(g_pPhysBridge, nullptr);
    EXPECT_EQ(g_pPhysWorld, nullptr);
    EXPECT_EQ(g_pPhysCollMan, nullptr);
}

TEST_F(cVerletBridgeTest, PairingRemovalAndTheTransfersOddCases)
{
    _tPhysicsModel* a = AddMass(kColumn + tVect3(0, 5, 0));
    _tPhysicsModel* b = AddMass(kColumn + tVect3(1, 5, 0));
    _tPhysicsModel* c = AddMass(kColumn + tVect3(2, 5, 0));
    EXPECT_EQ(m_bridge->GetModelIdx(c), 2);
    // Removing an entry that is not the last moves the last into its index.
    m_bridge->RemoveModel(a->collModel, 1);
    EXPECT_EQ(m_bridge->GetModelIdx(c), 0);
    EXPECT_EQ(m_bridge->GetModelIdx(b), 1);
    // Removing by a model no entry holds, or an entry the bridge does not hold, does nothing.
    cPhysMov stray;
    m_bridge->RemoveModel(&stray, 1);
    _tPhysicsModel foreign = {b->physModel, b->collModel, nullptr};
    m_bridge->RemoveModel(&foreign, 1);
    EXPECT_EQ(m_bridge->GetNumModels(), 2);
    EXPECT_EQ(m_bridge->GetPhysMan()->FindObj(b->physModel), 1);
    cObjEntity* entity = reinterpret_cast<cObjEntity*>(&stray);   // stored, never read
    m_bridge->SetEntity(b, entity);
    EXPECT_EQ(b->entity, entity);
    EXPECT_EQ(m_bridge->AddModel(static_cast<_tPhysicsModel*>(nullptr)), -1);

    // A factory that makes nothing leaves a collision model without a
    // particle model: both updates pass it by.
    _tPhysicsModel* lone = m_bridge->AddModel(tPhysModelTypes(0x10), CM_TYPE_PARTICLE);
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->physModel, nullptr);
    lone->collModel->SetBsp(&m_world);
    lone->collModel->SetFlag(CM_ACTIVE);
    lone->collModel->SetPos(kColumn + tVect3(3, 0.05f, 0));
    lone->collModel->SetPos(kColumn + tVect3(3, 0.05f, 0));

    // A ray on a link crossing the floor: its collisions go to the link's
    // second model, never read as a particle model's.
    cPhysMan* pm = m_bridge->GetPhysMan();
    const int li = pm->AddLink(unsigned(PHYS_LINK_BASE));
    cPhysBaseLink* link = pm->GetLink(unsigned(li));
    link->SetModels(c->physModel, b->physModel);
    const int ri = m_bridge->GetCollMan()->AddModel(CM_TYPE_RAY);
    cCollModel* ray = m_bridge->GetCollMan()->GetModel(unsigned(ri));
    ray->SetBsp(&m_world);
    ray->SetFlag(CM_ACTIVE);
    ray->SetPhysModel(link);
    link->m_pCollModel = ray;
    _tPhysicsModel* rayEntry = snew<_tPhysicsModel>();
    *rayEntry = {nullptr, ray, nullptr};
    m_bridge->AddModel(rayEntry);
    // Place the second model on the floor: the ray, which sits on it, hits.
    b->physModel->SetPosition(kColumn + tVect3(1, 0.05f, 0));
    b->physModel->m_vPrevPos = b->physModel->GetPosition();
    m_bridge->Update(0.0f);
    EXPECT_FALSE(b->physModel->m_collisions.IsEmpty());
    // The mass up in the air holds none; its records stay until a report or a reset.
    EXPECT_TRUE(c->physModel->m_collisions.IsEmpty());
    const tCollInfo old = {tVect3(0, 0, 0), tVect3(0, 1, 0)};
    c->physModel->m_collisions.Add(&old);
    m_bridge->Update(0.01f);
    EXPECT_EQ(c->physModel->m_collisions.GetCount(), 1);
    pm->ResetCollState();
    EXPECT_TRUE(c->physModel->m_collisions.IsEmpty());

    // Removal by entry frees the ray with it.
    link->m_pCollModel = nullptr;
    m_bridge->RemoveModel(rayEntry, 1);
    EXPECT_EQ(m_bridge->GetNumModels(), 3);
    m_bridge->Clean();
    EXPECT_EQ(m_bridge->GetNumModels(), 0);
    m_bridge->Clean();   // an empty bridge: nothing
}

} // namespace
