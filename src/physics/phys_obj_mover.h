#pragma once
// cPhysMover: a body that translates and never turns, behind movers, players
// and elevators. Its role is decided afresh at every collision:
//   player    flag PHYS_STATE_PLAYER and invMass != 0
//   elevator  invMass == 0 (a moving platform: pushes others as a plane
//             moving at its linearSpeed, is never changed by them)
//   mover     otherwise
// Players stick to floors and ride what carries them, push each other only
// along the contact normal and carry light pushable objects along.
//
//   cPhysMover player(80.0f, tVect3(0, 1, 0));
//   player.flags |= PHYS_STATE_PLAYER;
//   player.Update(0.01f);                       // forces, then Integrate
//   player.SolveColisions(nullptr, col, nullVect);
#include "physics/phys_obj.h"

class cPhysMover : public cPhysObj
{
public:
    // A mass of 0 makes an elevator. Each form runs Init.
    cPhysMover();
    explicit cPhysMover(float mass);
    cPhysMover(float mass, const tVect3& position);
    cPhysMover(float mass, const tVect3& position, const tVect3& linearSpeed);

    // The weight (zero for an elevator), the reserved and a third zero
    // permanent force, each added once and replaced on later runs; objType 2.
    void Init() override;
    // The resultant force only: no torque, the frozen flag not consulted.
    void ComputeForcesAndTorques() override;
    // Linear motion only; lastPosition and lastLinearSpeed are taken before
    // the move. Orientation and angularSpeed never change.
    void Integrate(float dt) override;
    // Drag 61.3 * airFriction * invMass * dt of the speed per step, only
    // while airborne (levelFromGround 1000) and movable.
    void ApplyLinearAirFriction() override;
    // Rescales the weight by m * old invMass; 0 makes an elevator (zero
    // weight, on the ground). mass is left as it was.
    void SetMass(float m) override;
    // Elevators with PHYS_STATE_KEEP_SPEEDS stop below a squared speed of
    // 0.01; others only on something, below 0.25.
    int TestStop() override;
    // As cPhysObj, but always reports to ApplyAbsoluteImpulse, with kind.
    void ApplyColisionImpulse(const tVect3& impulse, int asForce, const tVect3& arm, int kind) override;
    // Impacts of kind 0 (bodies) count three times towards damage.
    void ApplyAbsoluteImpulse(float* magnitude, int asForce, int kind) override;

    // Role dispatch; other null for the world.
    void SolveColisions(cPhysObj* other, _tColision& col, const tVect3& surfaceSpeed) override;
    // The player rule with PHYS_STATE_PLAYER, else the mover rule.
    void SolveColisionWithPlane(_tColision& col, const tVect3& surfaceSpeed) override;
    // Floors lift the mover straight up (x and z stay); walls, steep slopes
    // and ceilings set PHYS_STATE_HIT_WALL and push along the normal.
    void GetOutOfColisionWithPlane(_tColision& col, tVect3 surfaceSpeed) override;
    // Sets PHYS_STATE_HIT_WALL against a steep normal or a player's side,
    // then the cPhysObj separation.
    void GetOutOfColisionWithBody(_tColision& col, cPhysObj* other, int& thisBlocked, int& otherBlocked) override;

    // ---- the rules (phys_obj_mover_rules.cpp) -------------------------------
    // Sticks to floors: the predicted speed along the normal is cancelled
    // (unless rising with PHYS_STATE_IN_WATER) and the slide is removed at
    // the next integration.
    virtual void SolvePlayerVSPlane(_tColision& col, const tVect3& surfaceSpeed);
    // Normal speeds equalised or cancelled; held by friction when stacked.
    virtual void SolvePlayerVSPlayer(_tColision& col, cPhysObj* other);
    // A plane moving at the elevator's speed; the elevator is not changed.
    virtual void SolvePlayerVSElevator(_tColision& col, cPhysObj* elevator);
    // An impulse along the normal, the player keeping a fifth of its approach.
    virtual void SolvePlayerVSMover(_tColision& col, cPhysObj* mover);
    // Carries a light pushable object at its speed, else pushes it.
    virtual void SolvePlayerVSObject(_tColision& col, cPhysObj* object);
    // Impulse and Coulomb friction that cannot reverse the slide.
    virtual void SolveMoverVSPlane(_tColision& col, const tVect3& surfaceSpeed);
    virtual void SolveMoverVsMover(_tColision& col, cPhysObj* other);
    virtual void SolveMoverVsElevator(_tColision& col, cPhysObj* elevator);
    virtual void SolveMoverVSObject(_tColision& col, cPhysObj* object);
    // out = the impulse that removes the tangential speed (mu and the normal
    // impulse are not used).
    virtual void ComputePlayerFriction(const tVect3& tangentialSpeed, const tVect3& normalImpulse, float mu,
                                       tVect3& out);

private:
    // Wakes both; unless they separate, an impulse j that cancels the
    // approach u = ownShare x this speed - the other's along the normal,
    // applied at once to both; 0 when they separate.
    int PushAlongNormal(const _tColision& col, cPhysObj* other, float ownShare, tVect3& u, tVect3& j);
};
