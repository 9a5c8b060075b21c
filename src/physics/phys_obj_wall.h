#pragma once
// The two immovable special objects. Forces and mass changes do not affect
// them; they always count as on the ground.
//   cPhysWall         a kinematic obstacle: moves only at the speeds it is
//                     given and pushes other bodies as a plane moving at its
//                     linearSpeed
//   cPhysRollingBand  a conveyor: never moves, gives a body resting on it
//                     (levelFromGround 100 or less) a pendingSpeed of
//                     bandSpeed along its linearSpeed
// Walls and bands leave each other alone.
//
//   cPhysRollingBand band;
//   band.SetLinearSpeed(tVect3(2, 0, 0));     // bandSpeed 2
//   band.SolveColisions(box, col, nullVect);  // box->pendingSpeed (2, 0, 0)
#include "physics/phys_obj.h"

// What walls and bands share.
class cPhysFixedObj : public cPhysObj
{
public:
    // Immovable, on the ground, a new zero permanent force at every run
    // (earlier ones stay: the fourth record fills the list, and a later run
    // logs the full-list warning).
    void Init() override;
    void ComputeForcesAndTorques() override {}
    void ResetLevelFromGround() override { levelFromGround = 0; }
    int GetLevelFromGround() override { return 0; }
    void SetLevelFromGround(int) override {}
    void SetMass(float) override {}
    // Only clears PHYS_STATE_ACTIVE: the speeds it was given stay.
    void DeactivateObject(int) override { flags &= ~PHYS_STATE_ACTIVE; }

protected:
    cPhysFixedObj() = default;
};

class cPhysWall : public cPhysFixedObj
{
public:
    // objType PHYS_OBJ_WALL until the facade's Build says otherwise.
    cPhysWall();

    // Moves at its speeds: no forces, no limits.
    void Integrate(float dt) override;
    // Pushes a body that is not a wall or band out and lets it answer as
    // against a plane moving at the wall's speed.
    void SolveColisions(cPhysObj* other, _tColision& col, const tVect3& surfaceSpeed) override;
    // 1 when (nearly) still.
    int TestStop() override;
};

class cPhysRollingBand : public cPhysFixedObj
{
public:
    // objType PHYS_OBJ_ROLLING_BAND until the facade's Build says otherwise.
    cPhysRollingBand();

    void Init() override;
    void Integrate(float) override {}
    // bandSpeed = |v|; linearSpeed = v although the band never moves.
    using cPhysObj::SetLinearSpeed;
    void SetLinearSpeed(const tVect3& v) override;
    // Registers the contact on the other body and sets its pendingSpeed; the
    // band neither separates nor stops it.
    void SolveColisions(cPhysObj* other, _tColision& col, const tVect3& surfaceSpeed) override;
    // 1 when it meets no object.
    int TestStop() override { return (flags & PHYS_STATE_MET_OBJECT) ? 0 : 1; }

    float bandSpeed;    // carrying speed
};
