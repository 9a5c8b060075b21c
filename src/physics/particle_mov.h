#pragma once
// cPhysMov: the point mass. A mass, a velocity, permanent forces (entry 0
// is its weight, taken from the world gravity when it is made) and forces
// that act for one step, a Verlet step (the default) and an Euler step, and
// the collision response that puts the point onto each contact plane.
//
// The Verlet step uses the force sum as an acceleration: a heavier point
// mass, whose weight is larger, falls faster. Motion is damped to 0.99999
// per step in free flight and to 0.2 while the model holds a collision.
#include "physics/particle_base.h"

class cPhysMov : public cPhysBase
{
public:
    cPhysMov();
    ~cPhysMov() override;

    void Draw() override;
    // Force sum := permanent forces + this step's forces; empties the latter.
    void ComputeForces() override;
    // For each collision record in order: position -= n (position - P).n.
    void SolveCollisions() override;
    // velocity += F dt / mass, then position += velocity dt.
    void EulerIntegrate(float dt) override;
    // position += k (position - previous) + dt^2 F; previous := old position.
    void VerletIntegrate(float dt) override;
    // The previous position stays.
    void SetPosition(const tVect3& pos) override;
    // The base record, velocity, mass, force sum, three zeros, then every
    // permanent force (24 bytes each, no count). The step's forces are not
    // written (they act once). MemLoad reads as many permanent force
    // records as the list holds.
    int MemSave(cByteStream* stream) override;
    int MemLoad(cByteStream* stream) override;
    // Replace record i when i is below the list's length.
    void ModifyInstForce(unsigned int i, const tPhysForce* force) override;
    void ModifyPermForce(unsigned int i, const tPhysForce* force) override;
    // Mass := m and the weight rescaled to m times the unit weight. A mass
    // that is not positive and finite is refused (the Euler step divides by
    // it, and the next rescale would divide by it).
    void SetMass(float m) override;
    tVect3 GetSpeed() override;
    float GetMass() override;
    int AddInstForce(const tPhysForce* force) override;
    // Verlet mode only: previous := position - 0.01 (x, y, z), replacing the
    // motion the model had.
    void AddImpulse(float x, float y, float z) override;
    virtual void SetSpeed(float x, float y, float z);

    float m_fMass;
    tVect3 m_vVelocity;          // Euler step only
    tVect3 m_vForceSum;
    float m_fSpare[3];           // carried by the record, always 0
    cList<tPhysForce> m_instForces;
    cList<tPhysForce> m_permForces;
};
