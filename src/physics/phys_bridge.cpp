// The physics bridge's stand-in (phys_bridge.h): the rigid-body world and
// its geometry manager; no particle system yet.
#include "physics/phys_bridge.h"

#include "core/guard.h"
#include "core/memory.h"
#include "physics/coll_man.h"
#include "physics/rigid_world.h"

cPhysBridge* g_pPhysBridge = nullptr;

cPhysBridge::cPhysBridge() : m_pWorld(nullptr), m_pCollMan(nullptr), m_fAccount(0.0f), m_nWorldSteps(0)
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
    // The geometries still listed may name bodies of the world: they go first.
    if (g_pPhysCollMan == m_pCollMan)
        g_pPhysCollMan = nullptr;
    sdelete(m_pCollMan);
    if (g_pPhysWorld == m_pWorld)
        g_pPhysWorld = nullptr;
    sdelete(m_pWorld);
    GUARD_END;
}

void cPhysBridge::Create()
{}

void cPhysBridge::Update(float dt)
{
    GUARD_BEGIN("cPhysBridge::Update");
    if (!g_pPhysWorld)
        return;
    m_fAccount += dt;
    float taken = 0.0f;
    while (taken <= m_fAccount)
    {
        g_pPhysWorld->Update(PHYS_WORLD_STEP);
        taken += PHYS_WORLD_STEP;
        ++m_nWorldSteps;
    }
    m_fAccount -= taken;
    GUARD_END;
}
