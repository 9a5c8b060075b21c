/*
 * Adds two alignment rows to the three point rows of a ball-and-socket joint, leaving only
 * rotation about one axis, plus an optional sixth row for a stop or motor. The setters store the
 * axes in body frames and record the relative orientation that counts as angle 0; GetAngle
 * measures against it. GetInfo has to run before GetExtInfo: it reserves the rows and leaves the
 * limit state that the limit block reads when it fills row 5.
 */
#include "physics/rigid_joint_hinge.h"

#include <cmath>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "math/aabb.h"
#include "physics/rigid_joint_frame.h"
#include "physics/rigid_joint_limit.h"
#include "physics/rigid_matrix.h"
#include "physics/rigid_record.h"
#include "physics/rigid_rotation.h"
#include "render/render.h"

namespace PHYSICS {

namespace {

constexpr float kHingePi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

} // namespace

cPhysJointHinge::cPhysJointHinge() : axis1{1, 0, 0, 0}, axis2{1, 0, 0, 0}, qrel{1, 0, 0, 0}
{
    m_nType = PHYS_JOINT_HINGE;
    if (m_pLimit)
        m_pLimit->DrawStyle(1);
}

void cPhysJointHinge::SetAnchor(const tVect3& p)
{
    GUARD_BEGIN("PHYSICS::cPhysJointHinge::SetAnchor");
    cPhysJointBS::SetAnchor(p);
    // The anchor plays no part in the angle, yet the zero pose is taken again, so bodies moved
    // since SetAxis lose their earlier reference.
    ComputeInitRelRot();
    GUARD_END;
}

void cPhysJointHinge::SetAxis(const tVect3& v)
{
    GUARD_BEGIN("PHYSICS::cPhysJointHinge::SetAxis");
    SetAxes(v.x, v.y, v.z, axis1, axis2);
    ComputeInitRelRot();
    GUARD_END;
}

void cPhysJointHinge::ComputeInitRelRot()
{
    GUARD_BEGIN("PHYSICS::cPhysJointHinge::ComputeInitRelRot");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1)
        return;
    float c1[4];
    QuatConjugate(body1->q, c1);
    // qrel = conj(q1) * q2, body 2's orientation seen from body 1. The static world counts as the
    // identity, which leaves conj(q1).
    if (body2)
        QuatMultiply(c1, body2->q, qrel);
    else
        for (int i = 0; i < 4; i++)
            qrel[i] = c1[i];
    GUARD_END;
}

float cPhysJointHinge::GetAngle()
{
    GUARD_BEGIN("PHYSICS::cPhysJointHinge::GetAngle");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1)
        return 0.0f;
    float c1[4], c0[4], t[4], r[4];
    QuatConjugate(body1->q, c1);
    QuatConjugate(qrel, c0);
    if (body2)
    {
        QuatMultiply(c1, body2->q, t);
        QuatMultiply(t, c0, r);
    }
    else
        QuatMultiply(c1, c0, r);
    const float s = std::sqrt(r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    // r and -r are the same rotation, and this choice of sign gives both the same theta. Body 1
    // turned by 0.5 about the axis gives r[0] = 0.969 and a vector part of -0.247 along it, so cw
    // = -0.969 and theta = 5.783, which wraps to -0.5 and is returned as 0.5.
    const float cw = Dot3(r + 1, axis1) >= 0.0f ? r[0] : -r[0];
    float theta = 2.0f * std::atan2(s, cw);
    if (theta > kHingePi)
        theta -= kTwoPi;
    return -theta;
    GUARD_END;
}

void cPhysJointHinge::GetAxis(tVect3& out)
{
    const cPhysObject* body1 = m_node[0].body;
    out = body1 ? ToWorld(body1, axis1, false) : tVect3(0.0f, 0.0f, 0.0f);
}

void cPhysJointHinge::GetInfo(tPhysJointInfo* info)
{
    GUARD_BEGIN("PHYSICS::cPhysJointHinge::GetInfo");
    if (NoRowsWithoutBody1(info))
        return;
    info->nub = 5;
    info->m = 5;
    if (!m_pLimit)
        return;
    if (m_pLimit->IsPowered())
        info->m = 6;
    const float lo = m_pLimit->GetParam(PHYS_PARAM_LO_STOP);
    const float hi = m_pLimit->GetParam(PHYS_PARAM_HI_STOP);
    // Stops beyond a half turn cannot be told from the angle, which wraps.
    if ((lo >= -kHingePi || hi <= kHingePi) && lo <= hi)
    {
        // Also stores the state and error for Add. A stop and a motor share one extra row, so m
        // stays 6 when both apply.
        if (m_pLimit->TestRotLimit(GetAngle()))
            info->m = 6;
    }
    else
        m_pLimit->SetLimitState(PHYS_LIMIT_FREE);
    GUARD_END;
}

void cPhysJointHinge::GetExtInfo(tPhysJointInfoExt* info)
{
    GUARD_BEGIN("PHYSICS::cPhysJointHinge::GetExtInfo");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1)
        return;
    ComputeExtInfo(info);
    const int s = info->rowskip;
    // Turns an error into a correcting velocity: with erp 0.2 and fps 60, k is 12, and axes 0.1
    // radian apart close at about 1.2 radians per second.
    const float k = info->erp * info->fps;
    float ax1[3], ax2[3], p[3], q[3], b[3];
    RotateToWorld(body1->R, axis1, ax1);
    PlaneSpace(ax1, p, q);
    for (int i = 0; i < 3; i++)
    {
        info->J1a[3 * s + i] = p[i];
        info->J1a[4 * s + i] = q[i];
        if (body2)
        {
            info->J2a[3 * s + i] = -p[i];
            info->J2a[4 * s + i] = -q[i];
        }
    }
    // Without body 2 the stored axis is used as it is: a longer vector
    // corrects faster.
    ToWorld(body2, axis2, ax2);
    // Points along the rotation that carries ax1 onto ax2, its length the sine of their angle for
    // unit axes.
    Cross3(ax1, ax2, b);
    info->c[3] = k * Dot3(b, p);
    info->c[4] = k * Dot3(b, q);
    if (m_pLimit)
        m_pLimit->Add(info, 5, ax1, 1);
    GUARD_END;
}

int cPhysJointHinge::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointHinge::Save");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    cPhysJointBS::Save(stream);
    // These ten floats take 40 of the 120 bytes, after the base record's 80. Load has to read in
    // the same order.
    WriteFloats(stream, axis1, 3);
    WriteFloats(stream, axis2, 3);
    WriteFloats(stream, qrel, 4);
    return RecordResult(stream, start, kPhysJointHingeRecordSize);
    GUARD_END;
}

int cPhysJointHinge::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointHinge::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    cPhysJointBS::Load(stream);
    ReadFloats(stream, axis1, 3);
    ReadFloats(stream, axis2, 3);
    ReadFloats(stream, qrel, 4);
    return RecordResult(stream, start, kPhysJointHingeRecordSize);
    GUARD_END;
}

void cPhysJointHinge::Draw()
{
    GUARD_BEGIN("PHYSICS::cPhysJointHinge::Draw");
    cPhysJointBS::Draw();
    if (!render)
        return;
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    const tVect3 a1 = ToWorld(body1, anchor1, true);
    const tVect3 ax1 = ToWorld(body1, axis1, false) * 0.1f;
    render->DrawLine3D(a1 - ax1, a1 + ax1, 0xFF0000FFu);
    if (body2)
    {
        const tVect3 a2 = ToWorld(body2, anchor2, true);
        const tVect3 ax2 = ToWorld(body2, axis2, false) * 0.1f;
        render->DrawLine3D(a2 - ax2, a2 + ax2, 0xFF0000FFu);
    }
    tAABB box(a1, 0.01f);
    render->DrawAABB(box, 0xFF0000FFu);
    GUARD_END;
}

} // namespace PHYSICS
