// The ball joints: a body hung at a fixed distance from a point with a swing
// range, and the composite with a ball body and two rods.
#include "physics/phys_constraint_ball.h"

#include <cmath>

#include "core/guard.h"
#include "math/angles.h"
#include "math/constants.h"
#include "math/matrix.h"
#include "math/scalar.h"
#include "physics/phys_constraint_kinds.h"
#include "physics/phys_obj.h"
#include "physics/physics_object.h"
#include "render/render.h"

namespace {

const m3x3 kIdentity(1, 0, 0, 0, 1, 0, 0, 0, 1);

// The rotation a body's offsets are turned by (the identity for the world).
const m3x3& BodyBasis(cPhysicsObject* body)
{
    cPhysObj* o = PhysImpl(body);
    return o ? o->auxBasis : kIdentity;
}

// The inverse from the determinant and the cofactors; the identity for a
// singular matrix.
m3x3 Inverse(const m3x3& m)
{
    const float det = MatDet3x3(m);
    if (det == 0.0f)
        return kIdentity;
    m3x3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    return out;
}

} // namespace

void cBallAndSocket2::SetJointParameters(const tVect3& offset, float minA, float maxA)
{
    GUARD_BEGIN("cBallAndSocket2::SetJointParameters");
    if (!body2)
        return;
    VectMul3x33(offset, Inverse(BodyBasis(body1)), anchor);
    anchorWorld = PhysToWorld(body1, anchor);
    const tVect3 joint = PhysPosition(body1) + anchorWorld;
    armLength = VectLen(PhysPosition(body2) - joint);
    minAngle = minA;
    maxAngle = maxA;
    refDir = PhysPosition(body2) - joint;
    GUARD_END;
}

void cBallAndSocket2::SetReferenceDirection(const tVect3& dir)
{
    refDir = Unit(dir);
}

void cBallAndSocket2::ComputeConstraint()
{
    GUARD_BEGIN("cBallAndSocket2::ComputeConstraint");
    cPhysObj* o2 = PhysImpl(body2);
    if (!o2)
        return;
    anchorWorld = PhysToWorld(body1, anchor);
    arm = PhysPosition(body1) + anchorWorld - o2->position;
    const tVect3 n = Unit(arm);
    constraintForce = n * (n | o2->force);
    body2->AddInstForce(-constraintForce);
    o2->torque = tVect3(0.0f, 0.0f, 0.0f);
    GUARD_END;
}

float cBallAndSocket2::MeasureAngle(const tVect3& n, const tVect3& g) const
{
    // About the world y axis; where the arm, the reference and the axis are
    // coplanar, about body 1's z, y and x axes, then the world z and x axes.
    const m3x3& r1 = BodyBasis(body1);
    const tVect3 axes[] = {tVect3(0, 1, 0), r1.Row(2), r1.Row(1), r1.Row(0),
                           tVect3(0, 0, 1), tVect3(0, 1, 0), tVect3(1, 0, 0)};
    float a = -1.0f;
    for (const tVect3& axis : axes)
        if ((a = AngleAroundAxis(n, g, axis)) != -1.0f)
            break;
    return a;
}

void cBallAndSocket2::ApplyConstraint()
{
    GUARD_BEGIN("cBallAndSocket2::ApplyConstraint");
    cPhysObj* o2 = PhysImpl(body2);
    if (!o2)
        return;
    if ((o2->flags & PHYS_STATE_MET_OBJECT) && o2->savedState)
        o2->position = o2->savedState->position;
    anchorWorld = PhysToWorld(body1, anchor);
    const tVect3 joint = PhysPosition(body1) + anchorWorld;
    const tVect3 n = Unit(o2->position - joint);
    o2->linearSpeed = o2->linearSpeed - n * (n | o2->linearSpeed);
    o2->angularSpeed = tVect3(0.0f, 0.0f, 0.0f);
    o2->position = joint + armLength * n;
    arm = o2->position - joint;

    const tVect3 g = Unit(PhysToWorld(body1, refDir));
    angle = MeasureAngle(n, g);
    if (angle < minAngle || angle > maxAngle)
    {
        const float limit = angle < minAngle ? minAngle : maxAngle;
        const tVect3 k = Unit(g ^ n);
        if (k != tVect3(0.0f, 0.0f, 0.0f))
        {
            // Turned about the line through the joint point along k until
            // the angle from the reference is the limit.
            const tVect3 across = k ^ g;   // unit, in the plane of g and n, on n's side
            const float rad = limit * DEG2RAD;
            o2->position = joint + VectLen(arm) * (FastCos(rad) * g + FastSin(rad) * across);
            arm = o2->position - joint;
        }
        o2->linearSpeed = o2->linearSpeed - 1.1f * o2->linearSpeed;
    }

    // Body 2's z axis along the arm.
    const m3x3& r1 = BodyBasis(body1);
    tVect3 x = r1.Row(2) ^ n;
    if ((x | o2->auxBasis.Row(0)) < 0.0f)
        x = -x;
    m3x3 frame = r1;
    if (VectLen(x) > 1e-6f)
    {
        x = Unit(x);
        frame.SetRow(0, x);
        frame.SetRow(1, Unit(n ^ x));
        frame.SetRow(2, n);
    }
    const m3x3 orientation = o2->orientation;
    MatMul3x3(orientation, frame, o2->auxBasis);
    GUARD_END;
}

void cBallAndSocket2::Draw()
{
    GUARD_BEGIN("cBallAndSocket2::Draw");
    cConstraint::Draw();
    if (!render || !body2)
        return;
    render->DrawLine3D(PhysPosition(body1), anchorWorld, 0xFF4466FFu);
    render->DrawLine3D(PhysPosition(body2), anchorWorld, 0xFF4466FFu);
    GUARD_END;
}

// ---- the composite ----------------------------------------------------------

cBallAndSocket::cBallAndSocket()
{
    GUARD_BEGIN("cBallAndSocket::cBallAndSocket");
    ball = new cPhysicsObject(PhysObjType(6), 0);
    links = new cJoint*[2];
    links[0] = new cJoint(PHYS_JOINT_ROD);
    links[1] = new cJoint(PHYS_JOINT_ROD);
    GUARD_END;
}

cBallAndSocket::~cBallAndSocket()
{
    delete ball;
    if (links)
    {
        delete links[0];
        delete links[1];
        delete[] links;
    }
}

void cBallAndSocket::SetJointPosition(const tVect3& point)
{
    GUARD_BEGIN("cBallAndSocket::SetJointPosition");
    ball->physObj->position = point;
    ballOffset1 = point - PhysPosition(body1);
    ballOffset2 = point - PhysPosition(body2);
    links[0]->SetBodies(body1, ball);
    links[1]->SetBodies(body2, ball);
    links[0]->constraint->Init();
    links[1]->constraint->Init();
    GUARD_END;
}

void cBallAndSocket::SetFrameMode(int mode, const tVect3& dir1, const tVect3& dir2)
{
    frameMode = mode;
    frameDir1 = dir1;
    frameDir2 = dir2;
}

void cBallAndSocket::ComputeConstraint()
{
    GUARD_BEGIN("cBallAndSocket::ComputeConstraint");
    ball->physObj->ComputeForcesAndTorques();
    links[0]->constraint->ComputeConstraint();
    links[1]->constraint->ComputeConstraint();
    const tVect3 at = ball->physObj->position;
    ballOffset1 = at - PhysPosition(body1);
    ballOffset2 = at - PhysPosition(body2);
    GUARD_END;
}

namespace {

// Rows x, y, z with y from the ball to the body.
void TurnTowardsBall(cPhysicsObject* body, const tVect3& ballAt)
{
    cPhysObj* o = PhysImpl(body);
    if (!o)
        return;
    const tVect3 y = Unit(o->position - ballAt);
    const tVect3 z = Unit(y ^ tVect3(1.0f, 0.0f, 0.0f));
    o->orientation.SetRow(0, Unit(y ^ z));
    o->orientation.SetRow(1, y);
    o->orientation.SetRow(2, z);
}

} // namespace

void cBallAndSocket::ApplyConstraint()
{
    GUARD_BEGIN("cBallAndSocket::ApplyConstraint");
    ball->physObj->Integrate(0.02f);   // the ball belongs to no manager
    links[0]->constraint->ApplyConstraint();
    links[1]->constraint->ApplyConstraint();
    const tVect3 at = ball->physObj->position;
    if (frameMode == 1 || frameMode == 3)
        TurnTowardsBall(body1, at);
    if (frameMode == 2 || frameMode == 3)
        TurnTowardsBall(body2, at);
    GUARD_END;
}

void cBallAndSocket::Draw()
{
    GUARD_BEGIN("cBallAndSocket::Draw");
    cConstraint::Draw();
    if (!render)
        return;
    const tVect3 at = ball->physObj->position;
    render->DrawLine3D(PhysPosition(body1), at, 0xFF4466FFu);
    render->DrawLine3D(PhysPosition(body2), at, 0xFF4466FFu);
    GUARD_END;
}
