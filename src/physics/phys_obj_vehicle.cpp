#include "physics/phys_obj_vehicle.h"

#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_obj_impulse.h"
#include "physics/phys_obj_mover.h"

namespace {

// Speed kept by a sliding edge contact: linear, angular.
constexpr float EDGE_LINEAR_KEEP = 0.7f;
constexpr float EDGE_ANGULAR_KEEP = 0.8f;
// Speed kept on a contact while the hull lies on its side or roof.
constexpr float OVERTURNED_KEEP = 0.987f;
// Below this dot product of the normal with the hull's up axis it is overturned.
constexpr float OVERTURNED_UP_DOT = 0.2f;

} // namespace

tVect3 cPhysObjVehicle::HorizontalArm() const
{
    const tVect3 h(contactArm.x, 0.0f, contactArm.z);
    const float len = VectLen(h);
    return len != 0.0f ? h / len : nullVect;
}

void cPhysObjVehicle::SolveColisionWithPlane(_tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysObjVehicle::SolveColisionWithPlane");
    const tVect3 n = col.normal;
    GetOutOfColisionWithPlane(col, nullVect);
    if (n.y > PHYS_FLOOR_NORMAL_Y)
    {
        levelFromGround = 0;
        touchedPlane = 1;
    }
    contactArm = col.point - position;
    Truncate5(contactArm, 5);
    const tVect3 r = contactArm;
    ApplyPenalty(n, 0);

    const tVect3 vrel = linearSpeed + (angularSpeed ^ r) - surfaceSpeed;
    const float vn = vrel | n;
    if (vn >= 0.0f)
        return;
    m3x3 invK;
    if (invMass == 0.0f ||
        !phys_impulse::InvertCollisionMatrix(phys_impulse::CollisionMatrix(invMass, r, invInertiaWorld), invK))
        return;
    // Restitution counts fully against a wall hit side-on, not under the hull.
    const float side = std::fabs(HorizontalArm() | n);
    const tVect3 dv = (-(1.0f + restitution * side) * vn) * n;
    tVect3 j;
    VectMul3x33(dv, invK, j);
    ApplyColisionImpulse(j, 0, r, 1);

    const tVect3 vt = vrel - vn * n;
    const float slide = VectLen(vt);
    if (slide <= 0.001f || frictionCoef <= 0.0f)
    {
        linearSpeed -= (linearSpeed | n) * n;
        ApplyPenalty(n, 1);
        return;
    }
    tVect3 f;
    int stopped;
    ComputeFrictionImpulse(j, dt, f, vt / slide, vt, stopped);
    ApplyColisionImpulse(f, 1, r, 1);
    if (col.edgeContact == 1)
    {
        linearSpeed *= EDGE_LINEAR_KEEP;
        angularSpeed *= EDGE_ANGULAR_KEEP;
    }
    else if (col.edgeContact == 0)
    {
        const tVect3 up(auxBasis.m[1][0], auxBasis.m[1][1], auxBasis.m[1][2]);
        if ((n | up) < OVERTURNED_UP_DOT)
            linearSpeed *= OVERTURNED_KEEP;
    }
    GUARD_END;
}

void cPhysObjVehicle::ComputeFrictionImpulse(const tVect3& normalImpulse_, float step, tVect3& out, const tVect3& t,
                                             const tVect3& vt, int& stopped)
{
    GUARD_BEGIN("cPhysObjVehicle::ComputeFrictionImpulse");
    float mu = frictionCoef;
    if (VectLenSquared(vt) < 1.0f)
        mu *= staticFrictionFactor;
    mu *= std::fabs(Unit(normalImpulse_) | HorizontalArm());
    FrictionImpulseWithCoef(mu, normalImpulse_, step, out, t, vt, stopped);
    GUARD_END;
}
