#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_box_support.h"
#include "physics/phys_obj.h"
#include "physics/phys_obj_impulse.h"

namespace {

// Slides slower than this (m/s, over the next step) need no friction.
constexpr float RESTING_STILL = 1e-5f;

} // namespace

int cPhysObj::RestsOn(const _tColision& col, float overlap) const
{
    return objType == PHYS_OBJ_BOX && overlap <= PHYS_RESTING_OVERLAP && col.nPoints >= 3 ? 1 : 0;
}

void cPhysObj::SolveRestingContact(_tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysObj::SolveRestingContact");
    flags |= PHYS_STATE_COLLIDED;
    const tVect3 n = col.normal;
    GetOutOfColisionWithPlane(col, nullVect);
    if (n.y > PHYS_GROUND_NORMAL_Y)
    {
        levelFromGround = 0;
        touchedPlane = 1;
    }
    // The box bears on the patch under its centre (or on the edge it would
    // tip over): the patch's pressure carries the turn a single point would
    // give. Its friction acts level with the centre, so a sliding box does
    // not roll over its leading edge either.
    const tVect3 under = SupportPointUnder(col, position, n);
    contactArm = under - position;
    Truncate5(contactArm, 5);
    const tVect3 r = contactArm;
    const tVect3 arm = r - (r | n) * n;
    ApplyPenalty(n, 0);
    const float vn = (linearSpeed + (angularSpeed ^ r) - surfaceSpeed) | n;
    m3x3 invK;
    if (vn >= 0.0f || invMass == 0.0f ||
        !phys_impulse::InvertCollisionMatrix(phys_impulse::CollisionMatrix(invMass, r, invInertiaWorld), invK))
        return;
    tVect3 j;
    VectMul3x33(-vn * n, invK, j);
    ApplyColisionImpulse(j, 0, r, 1);
    if (frictionCoef <= 0.0f)
        return;

    // The slide where it acts at the end of the next step: its speed now and
    // what the forces already known for that step add, the friction of this
    // step's other contacts among them. The friction acts over that step,
    // as against a plane, and stops it there when it can.
    ComputeTotalResultantOfPermanentForces();
    ComputeTotalResultantOfInstantaneousForces();
    ComputeTotalMomentumOfPermanentForces(nullVect);
    ComputeTotalMomentumOfInstantaneousForces(nullVect);
    tVect3 turn;
    VectMul3x33(permTorque + instTorque, invInertiaWorld, turn);
    const tVect3 pull = invMass * (permForce + instForce) + (turn ^ arm);
    tVect3 slide = linearSpeed + (angularSpeed ^ arm) - surfaceSpeed + dt * pull;
    slide -= (slide | n) * n;
    const float len = VectLen(slide);
    if (len <= RESTING_STILL)
        return;
    const tVect3 t = slide / len;
    tVect3 kt;
    VectMul3x33(t, phys_impulse::CollisionMatrix(invMass, arm, invInertiaWorld), kt);
    const float give = kt | t;   // slide speed per unit impulse along t
    if (give <= 0.0f)
        return;
    const float stop = len / give;
    const float most = frictionCoef * VectLen(j);
    ApplyColisionImpulse(-(stop < most ? stop : most) * t, 1, arm, 1);
    GUARD_END;
}
