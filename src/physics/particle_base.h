#pragma once
// cPhysBase: the particle model. A point with a position and a previous
// position (their difference is the motion of the last Verlet step), type
// bits naming its kind, the collisions the bridge hands it, an integration
// mode and an optional anchor that pulls it. Every model of a particle
// system derives from it; the base itself never moves.
//
//   cPhysMov* p = snew<cPhysMov>();     // a point mass (particle_mov.h)
//   p->SetPosition(tVect3(0, 2, 0));
//   p->ComputeForces();
//   p->Integrate(0.01f);                 // Verlet by default
//
// Records written by MemSave are little-endian and field by field; MemLoad
// reads them back and answers 0 when the stream ran short (the fields it
// could not read keep their values).
#include <cstdint>

#include "core/list.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "physics/collision_info.h"
#include "physics/physics_base_class.h"

class cByteStream;
class cCollModel;
class cPhysMan;

// Type bits of the particle-model kinds; each constructor adds its own.
enum tPhysModelTypes : uint32_t
{
    PHYS_MODEL_BASE = 0x1,
    PHYS_MODEL_COMPLEX = 0x2,
    PHYS_MODEL_MOV = 0x4,
    PHYS_MODEL_MODEL = 0x8,
    PHYS_MODEL_CLOTH = 0x20,
};

// Integration modes.
enum
{
    PHYS_INTEGRATE_EULER = 0,
    PHYS_INTEGRATE_VERLET = 1,
};

class cPhysBase : public cPhysicsBaseClass
{
public:
    // A force and the point it acts at (the point only enters torques), 24
    // bytes. Nested: the object physics has a force record of its own name.
    struct tPhysForce
    {
        tVect3 force;
        tVect3 point;
    };

    cPhysBase();
    ~cPhysBase() override;
    cPhysBase(const cPhysBase&) = delete;
    cPhysBase& operator=(const cPhysBase&) = delete;

    // MemLoad / MemSave; 1 (0 when the stream ran short or refused a write).
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;
    // A white box 0.02 across round the position.
    void Draw() override;

    // Sums the forces of this step (nothing in the base).
    virtual void ComputeForces();
    // The anchor's pull (AddImpulse of 6 x (anchor - position)), then the
    // step of the integration mode: 0 Euler, 1 Verlet, other values nothing.
    virtual void Integrate(float dt);
    // Moves the model out of the collisions it holds (nothing in the base).
    virtual void SolveCollisions();
    virtual void EulerIntegrate(float dt);
    virtual void VerletIntegrate(float dt);
    // Nothing in the base (it never moves).
    virtual void SetPosition(const tVect3& pos);
    // The type bits and the position, 16 bytes; nothing for a null stream
    // (1). MemLoad replaces both.
    virtual int MemSave(cByteStream* stream);
    virtual int MemLoad(cByteStream* stream);
    virtual void ModifyInstForce(unsigned int i, const tPhysForce* force);
    virtual void ModifyPermForce(unsigned int i, const tPhysForce* force);
    virtual void SetOrientation(const m3x3& m);
    // Nothing, in every kind.
    virtual void SetVelocity(const tVect3& v);
    virtual void SetAngularSpeed(const tVect3& w);
    virtual void SetMass(float m);
    virtual tVect3 GetPosition();
    // The identity for kinds without an orientation.
    virtual m3x3 GetOrientation();
    virtual tVect3 GetSpeed();
    virtual tVect3 GetAngularSpeed();
    virtual float GetMass();
    // Empties the collision list (its storage stays).
    virtual void ResetCollisionIndex();
    virtual void Dump();
    // Index of the force in the step's list; -1 here (no force list).
    virtual int AddInstForce(const tPhysForce* force);
    // Verlet kinds: the next step moves by 0.01 x (x, y, z).
    virtual void AddImpulse(float x, float y, float z);
    // The caller keeps the anchor alive while it is set; null removes it.
    virtual void SetAnchor(tVect3* anchor);

    tVect3 m_vPos;
    tVect3 m_vPrevPos;
    cPhysMan* m_pOwner;            // the manager holding the model, null outside one
    int m_bActive;                 // leaves the manager's active list with the model
    int m_nWeightForce;            // index of the weight in the permanent forces, -1 none
    uint32_t m_nType;              // tPhysModelTypes bits
    cCollModel* m_pCollModel;      // paired by the bridge, null when unpaired
    cList<tCollInfo> m_collisions; // filled by the bridge for this step
    int m_nIntegration;            // PHYS_INTEGRATE_*
    uint32_t m_nDrawFlags;         // 0x10000: a compound model draws its links
    tVect3* m_pAnchor;             // caller's point the model is pulled to, null none
};
static_assert(sizeof(cPhysBase::tPhysForce) == 24, "a force record is six floats");

// Record helpers shared by the particle models and links: a vector or a
// run of floats written field by field, and read back keeping what the
// stream could not supply.
void PhysWriteVect(cByteStream* stream, const tVect3& v);
void PhysReadVect(cByteStream* stream, tVect3& v);
