#pragma once
// The shaped bodies of ordinary physics objects. They differ from cPhysObj
// in their mass properties, in the parts of the motion they integrate and in
// their rest test:
//   cPhysParalelipiped  box, dimensions = full sides (2, 2, 2); the cPhysObj
//                       collision response
//   cPhysCilinder       cylinder, dimensions (1, 2); never turns, has no
//                       inertia, slides with a stopping-time friction
//   cPhysSphere         sphere, radius in dimensions.x (1); rolls
// Cylinders and spheres discard pendingSpeed, so rolling bands do not carry
// them. A mass of 0 makes the body immovable.
//
//   cPhysSphere ball(10.0f, 0.5f, tVect3(0, 0.5f, 0));
//   ball.Update(0.01f);
//   ball.SolveColisions(nullptr, floorContact, nullVect);
#include "physics/phys_obj.h"

class cPhysParalelipiped : public cPhysObj
{
public:
    cPhysParalelipiped();
    explicit cPhysParalelipiped(float mass);
    cPhysParalelipiped(float mass, float x, float y, float z);
    cPhysParalelipiped(float mass, float x, float y, float z, const tVect3& position);

    // Solid-cuboid inertia (zero when immovable, mass then 0), the weight and
    // the reserved force replaced on later runs; objType 4.
    void Init() override;
    // Both totals; the frozen flag is not consulted.
    void ComputeForcesAndTorques() override;
    void Integrate(float dt) override;
};

class cPhysCilinder : public cPhysObj
{
public:
    cPhysCilinder();
    explicit cPhysCilinder(float mass);
    cPhysCilinder(float mass, float first, float second);
    cPhysCilinder(float mass, float first, float second, const tVect3& position);

    // The weight (an immovable one keeps its first), the reserved force
    // added once; objType 5. Inertia is left as it is.
    void Init() override;
    // The resultant force only.
    void ComputeForcesAndTorques() override;
    // Linear motion with air drag; no rotation; pendingSpeed discarded.
    void Integrate(float dt) override;
    // 1 when neither active nor meeting objects, slow on the ground, or slow
    // resting on something; never while awake in the air.
    int TestStop() override;

    // ---- collision rules (phys_obj_shape_rules.cpp) -------------------------
    // Movers count as planes moving at their speed; other bodies exchange a
    // linear impulse with it.
    void SolveColisions(cPhysObj* other, _tColision& col, const tVect3& surfaceSpeed) override;
    // Restitution impulse and, on floors, friction that stops a slow slide
    // within the step.
    void SolveColisionWithPlane(_tColision& col, const tVect3& surfaceSpeed) override;
};

class cPhysSphere : public cPhysObj
{
public:
    cPhysSphere();
    explicit cPhysSphere(float mass);
    cPhysSphere(float mass, float radius);
    cPhysSphere(float mass, float radius, const tVect3& position);

    // Solid-ball inertia, the weight as the cylinder, the reserved force
    // replaced on later runs; objType 6.
    void Init() override;
    void ComputeForcesAndTorques() override;
    // Linear and angular motion with air drag; pendingSpeed discarded.
    void Integrate(float dt) override;
    // 1 when neither active nor meeting objects, or slow, barely turning and
    // supported (never while in the air).
    int TestStop() override;

    // ---- collision rules (phys_obj_shape_rules.cpp) -------------------------
    // Movers count as moving planes, other spheres take a restitution impulse,
    // anything else answers the contact itself.
    void SolveColisions(cPhysObj* other, _tColision& col, const tVect3& surfaceSpeed) override;
    // Rolls (normal impulse only) or slides with friction at the contact
    // point that spins it up towards rolling.
    void SolveColisionWithPlane(_tColision& col, const tVect3& surfaceSpeed) override;
    // Damps only the spin about the normal: the rolling spin stays, so a
    // rolling sphere keeps rolling and the friction's stop lands on rolling.
    void ApplyPenalty(const tVect3& normal, int transfer) override;
};
