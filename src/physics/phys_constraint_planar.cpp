// A body kept in a plane through its position, and a pendulum rod to a
// world pivot.
#include "core/guard.h"
#include "math/matrix.h"
#include "physics/phys_constraint_kinds.h"
#include "physics/phys_obj.h"
#include "physics/physics_object.h"
#include "render/render.h"

// These constraints correct a body's state directly: ComputeConstraint finds the force along the
// constrained direction, and ApplyConstraint uses that stored force, then rewrites position and,
// for plane and pendulum, speed. Compute must therefore run before Apply in a step. The Init
// methods measure the plane's offset, the rod's length or half the joint's distance from where the
// bodies stand, so the bodies must be bound and placed first.
void cPlanar::SetBodies(cPhysicsObject* body)
{
    body1 = body;
    body2 = nullptr;
}

// Takes only the direction of p; its own d is ignored. A body at (0, 3, 0) with normal (0, 2, 0)
// gives normal (0, 1, 0) and d = 3.
void cPlanar::Init(const _tPlane& p)
{
    GUARD_BEGIN("cPlanar::Init");
    plane.normal = p.normal;
    // Must precede d: ApplyConstraint uses (n | x) - d as a distance, which holds only for a unit
    // normal.
    VectNor(plane.normal);
    plane.d = plane.normal | PhysPosition(body1);
    GUARD_END;
}

void cPlanar::ComputeConstraint()
{
    GUARD_BEGIN("cPlanar::ComputeConstraint");
    if (cPhysObj* o = PhysImpl(body1))
        removedForce = plane.normal * (plane.normal | o->force);
    GUARD_END;
}

void cPlanar::ApplyConstraint()
{
    GUARD_BEGIN("cPlanar::ApplyConstraint");
    cPhysObj* o = PhysImpl(body1);
    if (!o)
        return;
    const tVect3& n = plane.normal;
    o->force -= removedForce;
    o->position = o->position - n * ((n | o->position) - plane.d);
    o->linearSpeed = o->linearSpeed - n * (n | o->linearSpeed);
    GUARD_END;
}

void cPlanar::Draw()
{
    GUARD_BEGIN("cPlanar::Draw");
    cConstraint::Draw();
    if (render)
        render->DrawPlane(plane, 0xFFFFFFFFu, 100.0f);
    GUARD_END;
}

void cPendulum::Init(const tVect3& p, tVect3 a)
{
    GUARD_BEGIN("cPendulum::Init");
    pivot = p;
    anchor = a;
    body2 = nullptr;
    length = VectLen(PhysPosition(body1) - pivot);
    GUARD_END;
}

void cPendulum::ComputeConstraint()
{
    GUARD_BEGIN("cPendulum::ComputeConstraint");
    cPhysObj* o = PhysImpl(body1);
    if (!o)
        return;
    const tVect3 n = Unit(pivot - (o->position + PhysToWorld(body1, anchor)));
    // Cancels the force along the rod in either sense: n = (0, 1, 0) and force (0, -10, 0) give
    // (0, 10, 0).
    constraintForce = -n * (n | o->force);
    GUARD_END;
}

void cPendulum::ApplyConstraint()
{
    GUARD_BEGIN("cPendulum::ApplyConstraint");
    cPhysObj* o = PhysImpl(body1);
    if (!o)
        return;
    o->AddInstForce(constraintForce, anchor);
    // Cleared after the force is added, since the orientation is built from the rod below.
    o->torque = tVect3(0.0f, 0.0f, 0.0f);
    const tVect3 n = Unit(o->position - pivot);
    o->position = pivot - anchor + length * n;
    o->linearSpeed = o->linearSpeed - n * (n | o->linearSpeed);
    o->angularSpeed = tVect3(0.0f, 0.0f, 0.0f);
    // Local y points from the body to the pivot.
    const tVect3 up = -n;
    const tVect3 s = Unit(up ^ tVect3(1.0f, 0.0f, 0.0f));
    o->auxBasis.SetRow(0, up ^ s);
    o->auxBasis.SetRow(1, up);
    o->auxBasis.SetRow(2, s);
    GUARD_END;
}

void cPendulum::Draw()
{
    GUARD_BEGIN("cPendulum::Draw");
    cConstraint::Draw();
    if (render)
        render->DrawLine3D(anchor, pivot, 0xFF4466FFu);
    GUARD_END;
}

void cUniversalJoint::Init()
{
    GUARD_BEGIN("cUniversalJoint::Init");
    halfLength = VectLen(PhysPosition(body1) - PhysPosition(body2)) * 0.5f;
    GUARD_END;
}

void cUniversalJoint::ApplyConstraint()
{
    GUARD_BEGIN("cUniversalJoint::ApplyConstraint");
    cPhysObj* o1 = PhysImpl(body1);
    cPhysObj* o2 = PhysImpl(body2);
    if (!o1 || !o2)
        return;
    const tVect3 d = o1->position - o2->position;
    const tVect3 mid = (o1->position + o2->position) * 0.5f;
    const tVect3 n = Unit(d);
    // Both ends move equally about the midpoint: x = 2.4 and 0 with halfLength 1 become 2.2 and
    // 0.2.
    o1->position = mid + halfLength * n;
    o2->position = mid - halfLength * n;
    o1->auxBasis = o1->orientation;
    o2->auxBasis = o2->orientation;
    GUARD_END;
}
