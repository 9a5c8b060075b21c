#pragma once
// cObjEntity and cObjManager: what the model code needs of the game
// entities. An entity owns a model instance (the model knows it as its
// owner, cModel::GetOwner), carries a bound box, an angle vector, a 16-bit
// flags word and an optional physics object, belongs to an object manager
// once added, and is reference counted: counted entity pointers
// (cSafePtr<cObjEntity>) hold references, and the entity destroys itself
// when the last one goes.
//
// Stand-in: the entity subsystem is not built yet. These classes hold the
// members named here with the base behaviour the model code relies on; the
// entity subsystem replaces entity_stub.cpp, completes the classes around
// these members and keeps them. Until then models are handed to entities
// directly (SetModel with a model; the entity does not own it) and the
// manager only keeps a table of its entities.
#include <cstdint>

#include "core/class.h"
#include "core/list.h"
#include "math/aabb.h"
#include "math/vector.h"

class cModel;
class cObjManager;
class cPhysicsObject;

// Flag bits of the entity's flags word that the model code reads.
enum : uint16_t
{
    ENTITY_FLAG_BODY_MACHINE = 0x2000,   // a client's model parts get plain body state machines
};

class cObjEntity : public cClass
{
public:
    // Reference count 1, no model, manager or physics object, object index
    // -1, flags 0, angle and box zero.
    cObjEntity();
    // The model is not the stand-in's: it is only forgotten (its owner
    // cleared); the entity leaves its manager's table.
    ~cObjEntity() override;
    cObjEntity(const cObjEntity&) = delete;
    cObjEntity& operator=(const cObjEntity&) = delete;

    // ---- virtual operations ------------------------------------------------------------------
    // Deletes the entity (tracked). The entity must have been made by snew.
    virtual void Destroy();
    // The entity's type name, for messages: "base_entity".
    virtual const char* GetEntityType() const;
    // Sets the angle (degrees); a model is turned with it (cBoneStatic::SetRot).
    virtual void SetAngle(const tVect3& angles);
    // Ladder state for the legs: the base entity is never on a ladder (0),
    // ignores SetOnLadder and answers 0.0 for the time.
    virtual int IsOnLadder();
    virtual void SetOnLadder(int on);
    virtual float GetLadderTime();
    // Called on the model's owner when a ragdoll leaves physics: the base
    // entity takes its position (and with property 8 its angle) from its
    // physics object; the stand-in has none and does nothing.
    virtual void CheckPhysics();

    // ---- references --------------------------------------------------------------------------
    void InternalAddRef() { ++m_nRef; }
    // One reference less; at 0 the entity destroys itself (Destroy). A
    // count below 0 logs "InternalRelease: Negative reference count %d on
    // entity '%s' (idx=%d)\n" on the runtime channel and destroys nothing.
    void InternalRelease();
    int GetRef() const { return m_nRef; }

    // ---- model, box, angle, flags --------------------------------------------------------------
    cModel* GetModel() const { return m_pModel; }
    // Stand-in form: the entity takes the model (not owned), becomes its
    // owner (cModel::SetOwner) and takes its box (cModel::GetAABB). Null
    // forgets the model (its owner is cleared).
    void SetModel(cModel* model);
    const tAABB& GetAABB() const { return m_box; }
    void SetAABB(const tAABB& box) { m_box = box; }
    const tVect3& GetAngle() const { return m_vAngle; }
    uint16_t GetFlags() const { return m_wFlags; }
    uint16_t SetFlags(uint16_t bits) { return m_wFlags = static_cast<uint16_t>(m_wFlags | bits); }
    void ClearFlags(uint16_t bits) { m_wFlags = static_cast<uint16_t>(m_wFlags & ~bits); }
    // 1 when every bit is set.
    int TestFlags(uint16_t bits) const { return (m_wFlags & bits) == bits ? 1 : 0; }
    // The entity's physics object (cPhysicsObject, physics/physics_object.h);
    // null when it has none. The stand-in does not own it: the host (a test,
    // the demo) sets it and keeps it alive while the entity uses it.
    cPhysicsObject* GetPhysObj() const { return m_pPhysObj; }
    void SetPhysObj(cPhysicsObject* object) { m_pPhysObj = object; }

    // ---- manager -------------------------------------------------------------------------------
    cObjManager* GetObjMgr() const { return m_pManager; }
    // Index in the manager's table, -1 until added.
    int GetObjIdx() const { return m_nObjIdx; }

protected:
    friend class cObjManager;

    cObjManager* m_pManager;
    int m_nRef;
    uint16_t m_wFlags;
    tAABB m_box;
    cModel* m_pModel;
    tVect3 m_vAngle;
    cPhysicsObject* m_pPhysObj;   // owned by the entity subsystem; not owned by the stand-in
    int m_nObjIdx;
};

// The table of a game's entities: the plain manager and the network
// server simulate the game (IsServer 1), the network client only shows it.
class cObjManager
{
public:
    cObjManager();
    // The entities stay; they only leave the table.
    virtual ~cObjManager();
    cObjManager(const cObjManager&) = delete;
    cObjManager& operator=(const cObjManager&) = delete;

    // 0 for the plain manager and the server, 1 for the network client.
    virtual int IsClient();
    // 1 for the plain manager and the server, 0 for the network client.
    int IsServer() { return IsClient() ? 0 : 1; }

    // Puts the entity into the first free slot (no reference is taken):
    // its manager becomes this one and its object index the slot; the
    // index, or -1 for null or an entity of another manager.
    int AddEntity(cObjEntity* entity);
    // Empties the entity's slot (its manager and index are cleared).
    void RemoveEntity(cObjEntity* entity);
    // Slots in use or emptied, and the entity of a slot (null when empty
    // or out of range).
    int GetCount() const { return m_entities.GetCount(); }
    cObjEntity* GetEntity(int index) const;

private:
    cList<cObjEntity*> m_entities;
};
