#pragma once
// cPhysicsObject: the game-facing physics object of an entity, as the
// human legs part drives it. The legs hand it the world velocity of the
// character's current animation every frame (Move), stop it when that
// velocity is negligible (UserStop), ask whether it stands on the ground
// and switch its flying movement on ladders. They also read two values of
// the object's state: its state flags (PHYS_STATE_IN_WATER while it is in
// water, PHYS_STATE_FLYING while it flies), and the height of the water
// surface written by the same water test.
//
//   cPhysicsObject* body = entity->GetPhysObj();
//   if (body && body->GetPhysManager())
//       body->Move(velocity);
//
// Stand-in: the object physics subsystem is not built yet. The base class
// holds the state named here and does nothing on the calls;
// cPhysicsObjectRecorder (physics_object_recorder.h) records every call and
// gives answers set by the caller, for the tests and the demo. The object
// physics subsystem replaces physics_object_stub.cpp, completes the class
// around these members and keeps them.
#include <cstdint>

#include "math/vector.h"
#include "physics/phys_obj.h"   // the state flag bits (PHYS_STATE_IN_WATER, PHYS_STATE_FLYING)

// The physics manager an object belongs to; opaque to the model parts,
// which only ask whether there is one.
class cPhysManager
{
public:
    virtual ~cPhysManager();
};

class cPhysicsObject
{
public:
    // No manager, state flags 0, water level 0.
    cPhysicsObject();
    virtual ~cPhysicsObject();
    cPhysicsObject(const cPhysicsObject&) = delete;
    cPhysicsObject& operator=(const cPhysicsObject&) = delete;

    // Moves the object with the world velocity (units per second).
    virtual void Move(const tVect3& velocity);
    // Stops the object's user-driven movement.
    virtual void UserStop();
    // Non-zero while the object counts as on the ground for the allowance n
    // (the legs pass 50 and 10). The stand-in base answers 1.
    virtual int OnGroundState(unsigned int n);
    // Flying movement on (1) or off (0).
    virtual void Fly(int on);

    // The manager the object belongs to; null when none (the legs then
    // leave the object alone).
    cPhysManager* GetPhysManager() const { return m_pPhysManager; }
    void SetPhysManager(cPhysManager* manager) { m_pPhysManager = manager; }

    // The implementation state the legs read.
    uint32_t GetStateFlags() const { return m_nStateFlags; }
    void SetStateFlags(uint32_t flags) { m_nStateFlags = flags; }
    float GetWaterLevel() const { return m_fWaterLevel; }
    void SetWaterLevel(float level) { m_fWaterLevel = level; }

protected:
    cPhysManager* m_pPhysManager;   // not owned
    uint32_t m_nStateFlags;
    float m_fWaterLevel;
};
