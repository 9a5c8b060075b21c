#pragma once
// Compound particle models: cPhysComplex is one model of its outer manager
// and at the same time a particle-system manager of its parts; each phase
// on it runs the same phase over its parts. One part, the centre, stands
// for its position. After its parts have met the world six times (model
// steps with collision records), a 5-second stop timer runs down and
// TestStop answers 1. cPhysCloth builds a grid of point masses joined by
// rigid links.
//
//   cPhysComplex* body = static_cast<cPhysComplex*>(PhysCreateModel(PHYS_MODEL_COMPLEX));
//   body->cPhysMan::AddModel(PHYS_MODEL_MOV | PHYS_MODEL_BASE);
//   body->SetCenterIndex(0);
//   outer.AddModel(body);
//
// Record: the base record (type bits and position), the parts' "PhysManager"
// block, u32 index of the centre among the parts (0xFFFFFFFF for none).
#include <cstdint>

#include "physics/particle_base.h"
#include "physics/particle_manager.h"

class cPhysComplex : public cPhysBase, public cPhysMan
{
public:
    // Type bits 2, Verlet, countdown 6, timer 5 s, no centre.
    cPhysComplex();
    // The parts go with the manager side.
    ~cPhysComplex() override;

    // MemLoad / MemSave; 1 (a load error raises).
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;
    // With draw flag 0x10000 the parts' links, then the parts.
    void Draw() override;
    // Parts: CountActors, ComputeForces, ComputeConstraints.
    void ComputeForces() override;
    // Parts: Integrate, ApplyConstraints; then the collision countdown and
    // the stop timer.
    void Integrate(float dt) override;
    void SolveCollisions() override;
    int MemSave(cByteStream* stream) override;
    // After the record every part starts at rest where it was read.
    int MemLoad(cByteStream* stream) override;
    // The same call on every part (active or not).
    void ModifyInstForce(unsigned int i, const tPhysForce* force) override;
    void ModifyPermForce(unsigned int i, const tPhysForce* force) override;
    // The centre's position; without a centre the compound's own position.
    tVect3 GetPosition() override;
    void Dump() override;

    void SetCenterModel(cPhysBase* m) { m_pCenter = m; }
    // The part at that index; null past the parts.
    void SetCenterIndex(unsigned int i) { SetCenterModel(GetModel(i)); }
    cPhysBase* GetCenterModel() const { return m_pCenter; }
    // Every part within the radius of the centre gets the impulse scaled by
    // radius^2 - distance^2; the number of parts.
    int CompImpulse(const tVect3& centre, const tVect3& impulse, float radius);
    // 1 once the stop timer ran out.
    int TestStop() const { return m_fStopTimer <= 0.0f ? 1 : 0; }

    cPhysBase* m_pCenter;
    uint16_t m_nCountdown;   // collision events still needed before the timer runs
    float m_fStopTimer;      // seconds
};

class cPhysCloth : public cPhysComplex
{
public:
    // Type bits 0x22.
    cPhysCloth();
    // The parts' links only.
    void Draw() override;
    // 25 point masses at (i, j, 0) for i, j in 0..4 (part 5i + j), an empty
    // cloth as part 25, and 24 rigid links of length 1: the first row's
    // neighbours and every part to the one of the next row.
    virtual void Create();
};
