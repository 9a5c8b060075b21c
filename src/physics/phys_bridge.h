#pragma once
// cPhysBridge: owns the rigid-body world (g_pPhysWorld) and its geometry
// manager (g_pPhysCollMan) and steps the world for the physics managers.
// The first cPhysManager::Init makes the one bridge; the destructor of any
// manager deletes it, and with it the world and the geometry manager.
//
//   if (!g_pPhysBridge) { g_pPhysBridge = snew<cPhysBridge>(); g_pPhysBridge->Create(); }
//   g_pPhysBridge->Update(dt);    // the world in 0.03-s steps, paid in advance
//
// Stand-in: the particle system the bridge will also own and step is not
// built yet; Create does nothing. The particle side replaces phys_bridge.cpp
// and keeps this interface.

class cPhysHumanSoft;   // the soft human body (type 9); defined with the particle side

namespace PHYSICS {
class cPhysWorld;
}
namespace COLLISION_BRUTE {
class cCollMan;
}

// The fixed step of the rigid-body world.
constexpr float PHYS_WORLD_STEP = 0.03f;

class cPhysBridge
{
public:
    // Makes the world and its geometry manager, publishes both, installs
    // the geometry manager's tester and builds the world's contact pool.
    cPhysBridge();
    // Deletes the world and the geometry manager it made; the globals
    // become null when they still name them.
    virtual ~cPhysBridge();
    cPhysBridge(const cPhysBridge&) = delete;
    cPhysBridge& operator=(const cPhysBridge&) = delete;

    // Builds the particle system (nothing yet).
    virtual void Create();
    // Adds dt to the world's account and runs Update(0.03) while the steps
    // taken do not exceed it; the account then lies in (-0.03, 0]: time is
    // paid in advance. Without a world nothing happens.
    virtual void Update(float dt);

    // Seconds of world time still owed to the world (0 or below).
    float GetAccount() const { return m_fAccount; }
    // World steps taken since the bridge was made.
    int GetWorldSteps() const { return m_nWorldSteps; }

private:
    PHYSICS::cPhysWorld* m_pWorld;
    COLLISION_BRUTE::cCollMan* m_pCollMan;
    float m_fAccount;
    int m_nWorldSteps;
};

// The one bridge; null when none exists.
extern cPhysBridge* g_pPhysBridge;
