#pragma once
// cPhysBridge: the one object that advances the physics of a frame. It owns
// the rigid-body world (g_pPhysWorld) and its geometry manager
// (g_pPhysCollMan), the particle-system manager and the collision manager
// of the particle side, and pairs particle models with collision models.
// The first cPhysManager::Init makes the one bridge; the destructor of any
// manager deletes it, and with it everything it owns.
//
//   if (!g_pPhysBridge) { g_pPhysBridge = snew<cPhysBridge>(); g_pPhysBridge->Create(); }
//   _tPhysicsModel* e = g_pPhysBridge->AddModel(PHYS_MODEL_MOV, CM_TYPE_PARTICLE);
//   g_pPhysBridge->GetCollModel(e)->SetBsp(g_bsp);
//   g_pPhysBridge->Update(dt);    // world in 0.03-s steps, particles in 0.01-s steps
//
// Time is paid in advance: each accumulator gains dt and then pays for
// steps while the steps taken do not exceed it, so it ends in [-step, 0).
// The two accumulators are module-wide (there is one bridge); the particle
// one only runs while the bridge holds a pairing. A particle step: the
// manager's CountActors, ComputeForces, ComputeConstraints, Integrate(0.01)
// and ApplyConstraints; every paired collision model moved to its particle
// model; the collision manager's tests; the collisions found copied to the
// particle models; the manager's SolveCollisions.
//
// Removal moves the last pairing into the hole: indices are not stable.
#include "core/list.h"
#include "physics/collision_model.h"
#include "physics/particle_base.h"

class cPhysHumanSoft;   // the soft human body (type 9), phys_human_soft.h
class cCollManager;
class cObjEntity;
class cPhysMan;

namespace PHYSICS {
class cPhysWorld;
}
namespace COLLISION_BRUTE {
class cCollMan;
}

// The fixed steps of the rigid-body world and of the particle system.
constexpr float PHYS_WORLD_STEP = 0.03f;
constexpr float PHYS_PARTICLE_STEP = 0.01f;

// One pairing: a particle model, its collision model, and an entity that
// only the caller reads. Either model may be null.
struct _tPhysicsModel
{
    cPhysBase* physModel;
    cCollModel* collModel;
    cObjEntity* entity;
};

class cPhysBridge
{
public:
    // Makes the world and its geometry manager, publishes both, installs
    // the geometry manager's tester and builds the world's contact pool.
    cPhysBridge();
    // Clean, then the particle-system manager, the collision manager, the
    // geometry manager and the world go; the globals become null when they
    // still name them.
    virtual ~cPhysBridge();
    cPhysBridge(const cPhysBridge&) = delete;
    cPhysBridge& operator=(const cPhysBridge&) = delete;

    // Makes the particle-system manager and the collision manager (those
    // already made are kept).
    virtual void Create();
    // One frame (see above). A dt that is not finite is ignored: it would
    // stop the clocks for good or never end the loop.
    virtual void Update(float dt);

    // Index of the entry, -1 when the bridge does not hold it.
    virtual int GetModelIdx(const _tPhysicsModel* entry) const;
    // Adds both to their managers and pairs them; the entry's index.
    virtual int AddModel(cPhysBase* physModel, cCollModel* collModel);
    // Makes both models by kind and pairs them (a kind that makes nothing
    // leaves its pointer null); the new entry.
    virtual _tPhysicsModel* AddModel(tPhysModelTypes types, tCMType cmType);
    // Pairs the entry's models when both are there and appends it; its
    // index, -1 for null.
    virtual int AddModel(_tPhysicsModel* entry);
    // Takes a held entry out, removes its models from both managers
    // (deleting them with del) and frees it. Null or an entry the bridge
    // does not hold: nothing.
    virtual void RemoveModel(_tPhysicsModel* entry, int del);
    // The first entry holding the model; nothing when none does.
    virtual void RemoveModel(cCollModel* collModel, int del);
    virtual void RemoveModel(cPhysBase* physModel, int del);
    // Every entry removed with delete, last first.
    virtual void Clean();
    // The other model of the first entry holding this one, or null.
    virtual cPhysBase* GetAttachedModel(const cCollModel* collModel) const;
    virtual cCollModel* GetAttachedModel(const cPhysBase* physModel) const;

    // Replace a manager pointer (the old one is neither deleted nor told).
    void SetCollMan(cCollManager* m) { m_pCollManager = m; }
    void SetPhysMan(cPhysMan* m) { m_pPhysMan = m; }
    cCollManager* GetCollMan() const { return m_pCollManager; }
    cPhysMan* GetPhysMan() const { return m_pPhysMan; }
    void SetEntity(_tPhysicsModel* entry, cObjEntity* e)
    {
        if (entry)
            entry->entity = e;
    }
    cCollModel* GetCollModel(const _tPhysicsModel* entry) const { return entry ? entry->collModel : nullptr; }
    cPhysBase* GetPhysModel(const _tPhysicsModel* entry) const { return entry ? entry->physModel : nullptr; }
    int GetNumModels() const { return m_entries.GetCount(); }
    _tPhysicsModel* GetEntry(int i) const { return i >= 0 && i < m_entries.GetCount() ? m_entries[i] : nullptr; }

    // Seconds of world (particle) time paid in advance: 0 or below.
    float GetAccount() const;
    float GetParticleAccount() const;
    // World and particle steps taken since the bridge was made.
    int GetWorldSteps() const { return m_nWorldSteps; }
    int GetParticleSteps() const { return m_nParticleSteps; }

protected:
    // Every paired collision model (and the parts of a compound one) takes
    // its particle model's position and orientation; a ray takes its link's
    // segment. Until the first pass ends both positions are set at once.
    virtual void UpdateCollModels();
    // The collisions of the models the collision manager listed go to
    // their particle models (the parts of a compound one included).
    virtual void UpdatePhysModels();
    virtual void UpdateCollModel(cCollModel* model);
    // A ray's collisions go to the second model of its link.
    virtual void UpdatePhysModel(cPhysBaseLink* link);
    // The attached collision model's records are appended to the model's.
    virtual void UpdatePhysModel(cPhysBase* model);
    // One 0.01-s step of the particle side.
    void ParticleStep();
    // The collision manager's error code logged and cleared.
    void CheckCollError();

private:
    PHYSICS::cPhysWorld* m_pWorld;
    COLLISION_BRUTE::cCollMan* m_pCollMan;
    cPhysMan* m_pPhysMan;
    cCollManager* m_pCollManager;
    cList<_tPhysicsModel*> m_entries;
    int m_bCollModelsInit;
    int m_nWorldSteps;
    int m_nParticleSteps;
};

// The one bridge; null when none exists.
extern cPhysBridge* g_pPhysBridge;

// Both module-wide accumulators back to 0 (a host starting over, and tests).
void PhysBridgeResetClocks();
