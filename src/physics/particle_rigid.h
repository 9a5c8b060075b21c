#pragma once
// cPhysModel: a point mass with an orientation. It sums the torque of its
// forces about its position, turns the torque into angular speed through
// its angular matrix and, in the Euler step, turns its orientation by the
// angular speed (a length in degrees about its direction; the step length
// does not enter the angle). The Verlet step (the default) leaves the
// orientation alone. The angular matrix is all zero unless a record set it.
#include "physics/particle_mov.h"

class cPhysModel : public cPhysMov
{
public:
    cPhysModel();
    ~cPhysModel() override;

    void Draw() override;
    // The point mass's sums, and torque := sum of (position - point) x force
    // over the permanent then the step forces.
    void ComputeForces() override;
    // The point mass's Euler step; angular speed += dt (torque x angular
    // matrix); orientation := orientation x R(angular speed). Not
    // re-orthonormalised.
    void EulerIntegrate(float dt) override;
    // The point mass's record, then orientation, angular matrix, angular
    // speed and torque (24 floats).
    int MemSave(cByteStream* stream) override;
    int MemLoad(cByteStream* stream) override;
    void SetOrientation(const m3x3& m) override;
    void SetAngularSpeed(const tVect3& w) override;
    // The point mass's SetMass, then ComputeInertia.
    void SetMass(float m) override;
    m3x3 GetOrientation() override;
    tVect3 GetAngularSpeed() override;
    // Rescales the angular matrix from the mass it was made for to the
    // current mass, so it stays mass times its unit-mass value.
    virtual void ComputeInertia();

    m3x3 m_mOrient;
    m3x3 m_mAngular;
    tVect3 m_vAngSpeed;   // degrees about its direction per Euler step
    tVect3 m_vTorque;
    float m_fInertiaMass; // the mass the angular matrix is scaled for
};
