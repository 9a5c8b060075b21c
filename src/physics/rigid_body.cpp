/*
 * Keeps the motion state of one rigid body: it gathers forces and torques, and steps position and
 * rotation from the current speeds. Forces are only summed here; MoveAndRotate does not read them,
 * so speeds must be updated before it is called. The rotation is held twice, as the quaternion q
 * and the matrix R, and each setter renews both. GetPosition and GetOrientation serve cached
 * copies, which two flag bits mark as current, so code that writes pos or R directly must clear
 * the matching bit.
 */
#include "physics/rigid_body.h"

#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "physics/rigid_matrix.h"
#include "physics/rigid_rotation.h"
#include "physics/rigid_vector.h"

namespace PHYSICS {

namespace {

inline void Add3(float* acc, const float* v)
{
    acc[0] += v[0];
    acc[1] += v[1];
    acc[2] += v[2];
}

// acc += a x b.
inline void AddCross(float* acc, const float* a, const float* b)
{
    acc[0] += a[1] * b[2] - a[2] * b[1];
    acc[1] += a[2] * b[0] - a[0] * b[2];
    acc[2] += a[0] * b[1] - a[1] * b[0];
}

inline void Set4(float* v, float x, float y, float z, float w)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

} // namespace

cPhysObject::cPhysObject() : type(PHYS_BODY_PLAIN), firstJoint(nullptr), idleCount(0), invMass(0.0f)
{
    Set4(pos, 0.0f, 0.0f, 0.0f, 0.0f);
    Set4(lvel, 0.0f, 0.0f, 0.0f, 0.0f);
    Set4(avel, 0.0f, 0.0f, 0.0f, 0.0f);
    Set4(force, 0.0f, 0.0f, 0.0f, 0.0f);
    Set4(torque, 0.0f, 0.0f, 0.0f, 0.0f);
    memset(R, 0, sizeof(R));
    // R has four floats per row, so 0, 5 and 10 are its diagonal. This identity has to agree with
    // q below, whose first element is the scalar part.
    R[0] = R[5] = R[10] = 1.0f;
    Set4(q, 1.0f, 0.0f, 0.0f, 0.0f);
    memset(invI, 0, sizeof(invI));
    mass.SetZero();
    cachedPos = tVect3(0.0f, 0.0f, 0.0f);
    cachedRot = m3x3(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

cPhysObject::~cPhysObject() {}

void cPhysObject::AddForce(const float* f)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::AddForce");
    Add3(force, f);
    GUARD_END;
}

void cPhysObject::AddForceRel(const float* f)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::AddForceRel");
    float F[3];
    RotateToWorld(R, f, F);
    Add3(force, F);
    GUARD_END;
}

// Force and point are both in world axes. The arm runs from pos to the point: an arm of (1, 0, 0)
// and a force of (0, 2, 0) add (0, 0, 2) to the torque.
void cPhysObject::AddForceAtPos(const float* f, const float* p)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::AddForceAtPos");
    const float arm[3] = {p[0] - pos[0], p[1] - pos[1], p[2] - pos[2]};
    Add3(force, f);
    AddCross(torque, arm, f);
    GUARD_END;
}

void cPhysObject::AddForceRelAtPos(const float* f, const float* p)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::AddForceRelAtPos");
    float F[3];
    // Only the force is in body axes and needs turning; the point is already in world space.
    RotateToWorld(R, f, F);
    const float arm[3] = {p[0] - pos[0], p[1] - pos[1], p[2] - pos[2]};
    Add3(force, F);
    AddCross(torque, arm, F);
    GUARD_END;
}

void cPhysObject::AddForceAtPosRel(const float* f, const float* p)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::AddForceAtPosRel");
    float arm[3];
    // Here p is an offset from pos in body axes, so it is turned but pos is not subtracted.
    RotateToWorld(R, p, arm);
    Add3(force, f);
    AddCross(torque, arm, f);
    GUARD_END;
}

void cPhysObject::AddForceRelAtPosRel(const float* f, const float* p)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::AddForceRelAtPosRel");
    float F[3], arm[3];
    RotateToWorld(R, f, F);
    RotateToWorld(R, p, arm);
    Add3(force, F);
    AddCross(torque, arm, F);
    GUARD_END;
}

void cPhysObject::AddTorque(const float* t)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::AddTorque");
    Add3(torque, t);
    GUARD_END;
}

void cPhysObject::AddTorqueRel(const float* t)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::AddTorqueRel");
    float T[3];
    RotateToWorld(R, t, T);
    Add3(torque, T);
    GUARD_END;
}

void cPhysObject::SetLinearSpeed(const tVect3& v)
{
    Set4(lvel, v.x, v.y, v.z, 0.0f);
}

void cPhysObject::SetAngularSpeed(const tVect3& w)
{
    Set4(avel, w.x, w.y, w.z, 0.0f);
}

void cPhysObject::SetPosition(const tVect3& p)
{
    Set4(pos, p.x, p.y, p.z, 0.0f);
    flags &= ~PHYS_BODY_POS_VALID;
}

// The reference returned is to the cache, so what it shows changes at the first call after a move.
const tVect3& cPhysObject::GetPosition()
{
    if (!(flags & PHYS_BODY_POS_VALID))
    {
        cachedPos = tVect3(pos[0], pos[1], pos[2]);
        flags |= PHYS_BODY_POS_VALID;
    }
    return cachedPos;
}

const m3x3& cPhysObject::GetOrientation()
{
    if (!(flags & PHYS_BODY_ROT_VALID))
    {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                cachedRot.m[i][j] = R[j * 4 + i];
        flags |= PHYS_BODY_ROT_VALID;
    }
    return cachedRot;
}

void cPhysObject::SetOrientation(const m3x3& m)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::SetOrientation");
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
            R[i * 4 + j] = m.m[j][i];
        R[i * 4 + 3] = 0.0f;
    }
    // MoveAndRotate turns q and rebuilds R from it, so without this the next step would throw the
    // new orientation away.
    RotationToQuat(R, q);
    flags &= ~PHYS_BODY_ROT_VALID;
    GUARD_END;
}

void cPhysObject::SetRotation(const float (&quat)[4])
{
    GUARD_BEGIN("PHYSICS::cPhysObject::SetRotation");
    Set4(q, quat[0], quat[1], quat[2], quat[3]);
    QuatToRotation(q, R);
    flags &= ~PHYS_BODY_ROT_VALID;
    GUARD_END;
}

void cPhysObject::SetMass(const cPhysMass& m)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::SetMass");
    mass = m;
    if (mass.mass > 0.0001f)
        invMass = 1.0f / mass.mass;
    // An inertia that cannot be inverted gets the identity as its inverse, so the body still
    // answers to torque.
    if (!InvertMatrix(mass.I, invI, 3))
    {
        memset(invI, 0, sizeof(invI));
        invI[0] = invI[5] = invI[10] = 1.0f;
    }
    GUARD_END;
}

int cPhysObject::SetMass(float m)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::SetMass");
    // A mass that AdjustMass refuses leaves invMass alone, and the division below is not reached.
    if (!mass.AdjustMass(m))
        return 0;
    invMass = 1.0f / m;
    return 1;
    GUARD_END;
}

void cPhysObject::MoveAndRotate(float h)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::MoveAndRotate");
    pos[0] += h * lvel[0];
    pos[1] += h * lvel[1];
    pos[2] += h * lvel[2];

    // dq/dt = 1/2 (0, w) * q, one explicit step from the old values.
    const float wx = avel[0], wy = avel[1], wz = avel[2];
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    const float hh = h * 0.5f;
    float n[4] = {w + hh * (-wx * x - wy * y - wz * z), x + hh * (wx * w + wy * z - wz * y),
                  y + hh * (wz * x - wx * z + wy * w), z + hh * (wx * y - wy * x + wz * w)};
    // The explicit step lengthens the quaternion, so it is scaled back to unit length. From q =
    // (1, 0, 0, 0) with avel (0, 0, 2) and h = 0.1, n is (1, 0, 0, 0.1), len2 is 1.01 and q
    // becomes about (0.995, 0, 0, 0.0995). A length near zero has no direction to keep and falls
    // back to no rotation.
    const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + n[3] * n[3];
    if (len2 > 0.00001f)
    {
        const float inv = 1.0f / std::sqrt(len2);
        Set4(q, n[0] * inv, n[1] * inv, n[2] * inv, n[3] * inv);
    }
    else
        Set4(q, 1.0f, 0.0f, 0.0f, 0.0f);
    QuatToRotation(q, R);
    flags &= ~(PHYS_BODY_POS_VALID | PHYS_BODY_ROT_VALID);
    GUARD_END;
}

void cPhysObject::Activate()
{
    flags &= ~PHYS_BODY_DISABLED;
    idleCount = 0;
}

void cPhysObject::Deactivate()
{
    // Speeds and gathered forces are kept, and only the flag changes; Activate clears it and
    // starts the idle count afresh.
    flags |= PHYS_BODY_DISABLED;
}

} // namespace PHYSICS
