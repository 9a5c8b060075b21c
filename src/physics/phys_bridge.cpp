// The physics bridge's stand-in (phys_bridge.h): the rigid-body world and
// its geometry manager; no particle system yet.
#include "physics/phys_bridge.h"

#include "core/guard.h"
#include "core/memory.h"
#include "physics/rigid_world.h"

// The geometry manager joins the bridge where its header exists.
#if __has_include("physics/coll_man.h")
#include "physics/coll_man.h"
#define PHYS_BRIDGE_HAS_COLL_MAN 1
#else
#define PHYS_BRIDGE_HAS_COLL_MAN 0
#endif

cPhysBridge* g_pPhysBridge = nullptr;

cPhysBridge::cPhysBridge() : m_pWorld(nullptr), m_pCollMan(nullptr), m_fAccount(0.0f), m_nWorldSteps(0)
{
    GUARD_BEGIN("cPhysBridge::cPhysBridge");
    m_pWorld = snew<PHYSICS::cPhysWorld>();
    g_pPhysWorld = m_pWorld;
#if PHYS_BRIDGE_HAS_COLL_MAN
    m_pCollMan = snew<COLLISION_BRUTE::cCollMan>();
    g_pPhysCollMan = m_pCollMan;
    m_pWorld->SetCollisionTester(COLLISION_BRUTE::cCollMan::Test);
#endif
    m_pWorld->InitContactList();
    GUARD_END;
}

cPhysBridge::~cPhysBridge()
{
    GUARD_BEGIN("cPhysBridge::~cPhysBridge");
    if (g_pPhysWorld == m_pWorld)
        g_pPhysWorld = nullptr;
    sdelete(m_pWorld);
#if PHYS_BRIDGE_HAS_COLL_MAN
    if (g_pPhysCollMan == m_pCollMan)
        g_pPhysCollMan = nullptr;
    sdelete(m_pCollMan);
#endif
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
