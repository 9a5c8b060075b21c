// cPhysPicker: carrying, dropping and throwing an object (phys_constraint.h).
#include <cmath>

#include "core/guard.h"
#include "math/matrix.h"
#include "physics/phys_constraint.h"
#include "physics/phys_list.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/physics_object.h"

namespace {

m3x3 PickerMatrix(const float (&a)[3][3])
{
    return m3x3(a[0][0], a[0][1], a[0][2], a[1][0], a[1][1], a[1][2], a[2][0], a[2][1], a[2][2]);
}

void PickerStore(const m3x3& m, float (&a)[3][3])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = m.m[r][c];
}

// The transpose of a rotation is its inverse, which is how Pick takes the hold frame out of the
// object's pose.
m3x3 PickerTranspose(const m3x3& m)
{
    return m3x3(m.m[0][0], m.m[1][0], m.m[2][0], m.m[0][1], m.m[1][1], m.m[2][1], m.m[0][2], m.m[1][2], m.m[2][2]);
}

} // namespace

// The angles are in degrees. Zero angles give the identity, and the third row is the forward
// direction Throw uses: (0, 90, 0) makes it (1, 0, 0). A held object is not moved here but at the
// next Use.
void cPhysPicker::SetUser(const tVect3& position, const tVect3& angles, const tVect3& allowedAngles)
{
    holdPoint = position;
    const float k = 0.017453292f;
    const float sx = std::sin(angles.x * k), cx = std::cos(angles.x * k);
    const float sy = std::sin(angles.y * k), cy = std::cos(angles.y * k);
    const float sz = std::sin(angles.z * k), cz = std::cos(angles.z * k);
    const m3x3 m(sz * sy * sx + cz * cy, sz * cx, sz * cy * sx - cz * sy,   //
                 cz * sy * sx - sz * cy, cz * cx, cz * cy * sx + sz * sy,   //
                 sy * cx, -sx, cy * cx);
    PickerStore(m, holdFrame);
    allowed = allowedAngles;
}

void cPhysPicker::SetUser(cPhysicsObject* who, cPhysicsObject* object, const tVect3& position, const tVect3& angles)
{
    GUARD_BEGIN("cPhysPicker::SetUser");
    // The hold has to be set first, since Pick measures the object against holdPoint and
    // holdFrame.
    SetUser(position, angles, tVect3(0, 0, 0));
    user = who;
    Pick(object);
    if (user && object && user->objList1 && user->objList1->impl)
        user->objList1->impl->AddObject2List(object);
    GUARD_END;
}

void cPhysPicker::Pick(cPhysicsObject* object)
{
    GUARD_BEGIN("cPhysPicker::Pick");
    picked = object;
    if (!object || !object->physObj)
        return;
    cPhysObj& b = *object->physObj;
    b.flags |= PHYS_CONSTRAINED;
    // Offset and rotation are stored relative to the hold frame, so Use can multiply them by a
    // later frame and the object follows it rigidly. With an unchanged frame it gets back the pose
    // it was picked in.
    const m3x3 mt = PickerTranspose(PickerMatrix(holdFrame));
    VectMul3x33(b.position - holdPoint, mt, heldOffset);
    m3x3 rel;
    MatMul3x3(b.orientation, mt, rel);
    PickerStore(rel, heldRotation);
    GUARD_END;
}

void cPhysPicker::ComputeConstraint()
{
    if (!picked || !picked->physObj)
        return;
    flagCopy = (picked->physObj->flags & PHYS_STATE_MET_OBJECT) ? 1 : 0;
    Use();
}

void cPhysPicker::Use()
{
    GUARD_BEGIN("cPhysPicker::Use");
    if (!picked || !picked->physObj)
        return;
    cPhysObj& b = *picked->physObj;
    const m3x3 m = PickerMatrix(holdFrame);
    tVect3 offset;
    VectMul3x33(heldOffset, m, offset);
    // The pose is written outright below, so these speeds do not bring the object to the hold;
    // they make it share its user's motion, or stand still without a user.
    b.linearSpeed = user && user->physObj ? user->physObj->linearSpeed : tVect3(0, 0, 0);
    b.angularSpeed = tVect3(0, 0, 0);
    picked->ForceActivate();
    // The weight is cancelled so the held object does not fall.
    if (b.weightForceId >= 0 && b.weightForceId < PHYS_MAX_PERM_FORCES)
        b.AddInstForce(-b.permForces[b.weightForceId].force, 0);
    MatMul3x3(PickerMatrix(heldRotation), m, b.orientation);
    b.position = holdPoint + offset;
    GUARD_END;
}

void cPhysPicker::Drop()
{
    GUARD_BEGIN("cPhysPicker::Drop");
    cPhysicsObject* o = picked;
    // Cleared before any return, so a second Drop finds nothing to release.
    picked = nullptr;
    if (!o || !o->physObj)
        return;
    if (user && user->objList1 && user->objList1->impl)
        user->objList1->impl->RemoveObjectFromList(o);
    cPhysManager* m = o->physManager;
    if (!m)
        return;
    cPhysObj& b = *o->physObj;
    b.flags &= ~PHYS_CONSTRAINED;
    // Another joint that binds the object keeps it constrained.
    for (int j = 0; m->joints && j < m->jointSlots; ++j)
    {
        const cJoint* joint = m->joints[j];
        // Picker joints do not count, so the hold being released cannot keep the object
        // constrained by itself.
        if (!joint || joint->type == PHYS_JOINT_PICKER || !joint->constraint)
            continue;
        if (joint->constraint->body1 == o || joint->constraint->body2 == o)
            b.flags |= PHYS_CONSTRAINED;
    }
    GUARD_END;
}

void cPhysPicker::Throw()
{
    GUARD_BEGIN("cPhysPicker::Throw");
    if (!picked)
        return;
    const tVect3 forward(holdFrame[2][0], holdFrame[2][1], holdFrame[2][2]);
    // The row has unit length, so the impulse is 30 whatever the angles. It has to come before
    // Drop, which clears picked.
    picked->AddImpulse(forward * 30.0f, tVect3(0, 0, 0));
    Drop();
    GUARD_END;
}

// Measures the direction from the hold point to the object in degrees, and leaves out untouched
// when nothing is held. For an offset of (3, 4, 0), h is 3 and out becomes about (-53.1, 90,
// 53.1). Straight above or below the hold h is 0, and y is set to 0.
int cPhysPicker::GetAllowedAngle(tVect3& out)
{
    if (!picked || !picked->physObj)
        return 0;
    const tVect3 d = picked->physObj->position - holdPoint;
    const float h2 = d.x * d.x + d.z * d.z;
    const float h = std::sqrt(h2);
    const float k = 57.295776f;
    out.x = -std::atan2(d.y, h) * k;
    out.y = h == 0.0f ? 0.0f : std::atan2(d.x, d.z) * k;
    out.z = std::atan2(d.x * d.y, h2) * k;
    return 0;
}
