#include "physics/phys_obj_vehicle.h"

#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_vehicle.h"

namespace {

// Speed kept by a sliding edge contact: linear, angular.
constexpr float EDGE_LINEAR_KEEP = 0.7f;
constexpr float EDGE_ANGULAR_KEEP = 0.8f;
// Speed kept on a contact while the hull lies on its side or roof.
constexpr float OVERTURNED_KEEP = cPhysObjVehicle::kOverturnedKeep;
// Below this dot product of the normal with the hull's up axis it is overturned.
constexpr float OVERTURNED_UP_DOT = cPhysObjVehicle::kOverturnedUpDot;

} // namespace

tVect3 cPhysObjVehicle::HorizontalArm() const
{
    const tVect3 h(contactArm.x, 0.0f, contactArm.z);
    const float len = VectLen(h);
    return len != 0.0f ? h / len : nullVect;
}

int cPhysObjVehicle::OnItsWheels() const
{
    GUARD_BEGIN("cPhysObjVehicle::OnItsWheels");
    for (unsigned i = 0; vehicle && vehicle->wheels && i < vehicle->nWheels; ++i)
    {
        const uint8_t f = vehicle->wheels[i]->flags;
        if ((f & WHEEL_INTACT) && (f & WHEEL_ON_GROUND))
            return 1;
    }
    return 0;
    GUARD_END;
    return 0;
}

float cPhysObjVehicle::PlaneRestitution(const tVect3& n)
{
    // Fully against a wall hit side-on, not at all under the hull.
    return restitution * std::fabs(HorizontalArm() | n);
}

void cPhysObjVehicle::SolveColisionWithPlane(_tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysObjVehicle::SolveColisionWithPlane");
    const tVect3 n = col.normal;
    if (!SolvePlaneContact(col, surfaceSpeed, 1.0f))
        return;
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
    // Against the ground under it the hull leaves the grip to its wheels,
    // and takes friction only as far as its contact lies out to the side.
    // Lying on its roof or its side on the ground no wheel carries it: the
    // hull slides on it as any body does. (Taken by the part of the hull
    // that touched, a car asleep on its roof, lying flatter than one kept
    // awake, which rocks from edge to edge, slid off as if on ice once
    // shoved.)
    const tVect3 n = Unit(normalImpulse_);
    const tVect3 up(auxBasis.m[1][0], auxBasis.m[1][1], auxBasis.m[1][2]);
    if (!PhysIsFloor(n) || (n | up) >= OVERTURNED_UP_DOT)
        mu *= std::fabs(n | HorizontalArm());
    FrictionImpulseWithCoef(mu, normalImpulse_, step, out, t, vt, stopped);
    GUARD_END;
}
