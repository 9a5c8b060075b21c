// A damped spring between an anchor point on body 1 and one on body 2 (or a
// world point).
#include "core/guard.h"
#include "physics/phys_constraint_kinds.h"
#include "physics/phys_obj.h"
#include "physics/physics_object.h"
#include "render/render.h"

namespace {

// The world point of the spring's end on body (anchor itself for the world).
tVect3 EndPoint(cPhysicsObject* body, const tVect3& anchor)
{
    return PhysPosition(body) + PhysToWorld(body, anchor);
}

} // namespace

void cSpring::Init(float k, float c, const tVect3& a1, const tVect3& a2)
{
    GUARD_BEGIN("cSpring::Init");
    anchor1 = a1;
    anchor2 = a2;
    stiffness = k;
    damping = c;
    // An unbound spring (a car's) has no length to measure.
    restLength = body1 ? VectLen(PhysPosition(body1) + a1 - (PhysPosition(body2) + a2)) : 0.0f;
    GUARD_END;
}

void cSpring::ComputeConstraint()
{
    GUARD_BEGIN("cSpring::ComputeConstraint");
    cPhysObj* o1 = PhysImpl(body1);
    if (!o1)
        return;
    cPhysObj* o2 = PhysImpl(body2);
    o1->auxBasis = o1->orientation;
    if (o2)
        o2->auxBasis = o2->orientation;
    const tVect3 r1 = PhysToWorld(body1, anchor1);
    const tVect3 r2 = PhysToWorld(body2, anchor2);
    const tVect3 d = o1->position + r1 - (o2 ? o2->position + r2 : anchor2);
    const tVect3 u1 = o1->linearSpeed + (o1->angularSpeed ^ r1);
    const tVect3 u2 = o2 ? o2->linearSpeed + (o2->angularSpeed ^ r2) : tVect3(0.0f, 0.0f, 0.0f);
    const float len = VectLen(d);
    if (len > 0.0f)
    {
        const tVect3 n = d / len;
        constraintForce = stiffness * (len - restLength) * n + damping * (n | (u1 - u2)) * n;
    }
    else
        constraintForce = tVect3(0.0f, 0.0f, 0.0f);   // coinciding anchors: no direction, no force
    body1->ForceActivate();
    if (body2)
        body2->ForceActivate();
    GUARD_END;
}

void cSpring::ApplyConstraint()
{
    GUARD_BEGIN("cSpring::ApplyConstraint");
    if (!body1)
        return;
    body1->AddInstForce(-constraintForce, PhysToWorld(body1, anchor1));
    if (body2)
        body2->AddInstForce(constraintForce, PhysToWorld(body2, anchor2));
    GUARD_END;
}

void cSpring::Draw()
{
    GUARD_BEGIN("cSpring::Draw");
    cConstraint::Draw();
    if (render && body1)
        render->DrawLine3D(EndPoint(body1, anchor1), EndPoint(body2, anchor2), 0xFF4466FFu);
    GUARD_END;
}
