/*
 * Lets body 1 slide along one axis relative to body 2 or the world, holding everything else with
 * three rotation rows and two position rows. SetAxis records the relative orientation and offset
 * of the present pose; GetPosition and the error terms are measured against these, so the bodies
 * have to be in place before it is called. GetInfo counts the rows and sets the limit state, and
 * GetExtInfo, which has to follow it, fills them and passes row 5 to the limit block.
 */
#include "physics/rigid_joint_slider.h"

#include <limits>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "physics/rigid_joint_frame.h"
#include "physics/rigid_joint_limit.h"
#include "physics/rigid_matrix.h"
#include "physics/rigid_record.h"
#include "physics/rigid_rotation.h"

namespace PHYSICS {

cPhysJointLinear::cPhysJointLinear() : axis1{0, 0, 0, 0}, qrel{1, 0, 0, 0}, offset{0, 0, 0, 0}
{
    m_nType = PHYS_JOINT_LINEAR;
}

void cPhysJointLinear::SetAxis(const tVect3& v)
{
    GUARD_BEGIN("PHYSICS::cPhysJointLinear::SetAxis");
    // No second axis is stored: the orientation rows already hold body 2 in step with body 1, so
    // one axis in body 1's frame is enough.
    SetAxes(v.x, v.y, v.z, axis1, nullptr);
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1)
        return;
    float c1[4];
    QuatConjugate(body1->q, c1);
    if (body2)
    {
        QuatMultiply(c1, body2->q, qrel);
        const float d[3] = {body1->pos[0] - body2->pos[0], body1->pos[1] - body2->pos[1],
                            body1->pos[2] - body2->pos[2]};
        // Kept in body 2's frame so that the reference point travels and turns with body 2. With
        // body 2 unrotated at (1, 0, 0) and body 1 at (4, 0, 0), the offset is (3, 0, 0); body 1
        // moved to x = 4.5 then gives position 0.5 along an x axis.
        RotateToBody(body2->R, d, offset);
    }
    else
    {
        for (int i = 0; i < 4; i++)
            qrel[i] = c1[i];
        for (int i = 0; i < 3; i++)
            offset[i] = body1->pos[i];
    }
    offset[3] = 0.0f;
    GUARD_END;
}

float cPhysJointLinear::GetPosition()
{
    GUARD_BEGIN("PHYSICS::cPhysJointLinear::GetPosition");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1)
        return 0.0f;
    float ax1[3], d[3];
    RotateToWorld(body1->R, axis1, ax1);
    if (body2)
    {
        float o[3];
        RotateToWorld(body2->R, offset, o);
        for (int i = 0; i < 3; i++)
            d[i] = body1->pos[i] - o[i] - body2->pos[i];
    }
    else
        for (int i = 0; i < 3; i++)
            d[i] = body1->pos[i] - offset[i];
    // The projection drops any sideways drift, which rows 3 and 4 correct.
    return Dot3(ax1, d);
    GUARD_END;
}

void cPhysJointLinear::GetInfo(tPhysJointInfo* info)
{
    GUARD_BEGIN("PHYSICS::cPhysJointLinear::GetInfo");
    if (NoRowsWithoutBody1(info))
        return;
    info->nub = 5;
    info->m = 5;
    if (!m_pLimit)
        return;
    if (m_pLimit->IsPowered())
        info->m = 6;
    // Cleared first, since a state left from an earlier step would make Add write a stop row even
    // when the test below is skipped.
    m_pLimit->SetLimitState(PHYS_LIMIT_FREE);
    const float inf = std::numeric_limits<float>::infinity();
    const float lo = m_pLimit->GetParam(PHYS_PARAM_LO_STOP);
    const float hi = m_pLimit->GetParam(PHYS_PARAM_HI_STOP);
    if ((lo > -inf || hi < inf) && lo < hi)
    {
        const float x = GetPosition();
        if (x <= lo)
        {
            m_pLimit->SetLimitState(PHYS_LIMIT_LOW);
            m_pLimit->SetLimitError(x - lo);
            info->m = 6;
        }
        else if (x >= hi)
        {
            m_pLimit->SetLimitState(PHYS_LIMIT_HIGH);
            // The error is the signed overshoot: x = 0.53 with a high stop of 0.5 stores 0.03, and
            // Add turns it into a velocity back along the axis.
            m_pLimit->SetLimitError(x - hi);
            info->m = 6;
        }
    }
    GUARD_END;
}

void cPhysJointLinear::GetExtInfo(tPhysJointInfoExt* info)
{
    GUARD_BEGIN("PHYSICS::cPhysJointLinear::GetExtInfo");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1)
        return;
    const int s = info->rowskip;
    const float k = info->erp * info->fps;

    // Rows 0-2: equal orientation.
    for (int i = 0; i < 3; i++)
    {
        // One world axis per row, on the diagonal of the angular block: with a rowskip of 8 the
        // entries are 0, 9 and 18.
        info->J1a[i * s + i] = 1.0f;
        if (body2)
            info->J2a[i * s + i] = -1.0f;
    }

    // Rows 3 and 4: body 1's centre across the axis. The angular terms are
    // split evenly between the bodies, so the rows stay right when both turn.
    float ax1[3], p[3], q[3];
    RotateToWorld(body1->R, axis1, ax1);
    PlaneSpace(ax1, p, q);
    float c[3] = {0.0f, 0.0f, 0.0f};
    // c runs from body 1's centre to body 2's. It is used again for the position error, so it must
    // not be changed in between.
    if (body2)
        for (int i = 0; i < 3; i++)
            c[i] = body2->pos[i] - body1->pos[i];
    float cp[3], cq[3];
    Cross3(c, p, cp);
    Cross3(c, q, cq);
    for (int i = 0; i < 3; i++)
    {
        info->J1l[3 * s + i] = p[i];
        info->J1l[4 * s + i] = q[i];
        if (body2)
        {
            info->J1a[3 * s + i] = 0.5f * cp[i];
            info->J1a[4 * s + i] = 0.5f * cq[i];
            info->J2l[3 * s + i] = -p[i];
            info->J2l[4 * s + i] = -q[i];
            info->J2a[3 * s + i] = 0.5f * cp[i];
            info->J2a[4 * s + i] = 0.5f * cq[i];
        }
    }

    // Rotation error.
    float c1[4], cr[4], t[4], e[4];
    QuatConjugate(body1->q, c1);
    QuatConjugate(qrel, cr);
    if (body2)
    {
        QuatMultiply(c1, body2->q, t);
        QuatMultiply(t, cr, e);
    }
    else
        QuatMultiply(c1, cr, e);
    // e and -e are the same rotation. A non-negative e[0] selects the turn of at most half a
    // circle; otherwise a small error could be corrected the long way round.
    if (e[0] < 0.0f)
        e[1] = -e[1], e[2] = -e[2], e[3] = -e[3];
    float u[3];
    // e is expressed in body 1's frame, while rows 0 to 2 use world axes.
    RotateToWorld(body1->R, e + 1, u);
    // The vector part has length sin(a/2), so doubling it gives about the angle a when the error
    // is small: for a = 0.1 it is 0.09996.
    for (int i = 0; i < 3; i++)
        info->c[i] = 2.0f * k * u[i];

    // Position error across the axis.
    float d[3];
    if (body2)
    {
        float o[3];
        RotateToWorld(body2->R, offset, o);
        // d runs from body 1's centre to the held reference point. Only its parts along p and q
        // are corrected, so travel along the axis is not resisted.
        for (int i = 0; i < 3; i++)
            d[i] = c[i] + o[i];
    }
    else
        for (int i = 0; i < 3; i++)
            d[i] = offset[i] - body1->pos[i];
    info->c[3] = k * Dot3(p, d);
    info->c[4] = k * Dot3(q, d);

    // The final 0 selects a linear row, so the stops and motor act as forces along the axis.
    if (m_pLimit)
        m_pLimit->Add(info, 5, ax1, 0);
    GUARD_END;
}

int cPhysJointLinear::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointLinear::Save");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    cPhysJoint::Save(stream);
    WriteFloats(stream, axis1, 3);
    WriteFloats(stream, qrel, 4);
    WriteFloats(stream, offset, 3);
    return RecordResult(stream, start, kPhysJointLinearRecordSize);
    GUARD_END;
}

int cPhysJointLinear::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointLinear::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    cPhysJoint::Load(stream);
    // The held rotation and offset come from the record and not from the bodies' present poses, so
    // position 0 stays where it was when saved.
    ReadFloats(stream, axis1, 3);
    ReadFloats(stream, qrel, 4);
    ReadFloats(stream, offset, 3);
    return RecordResult(stream, start, kPhysJointLinearRecordSize);
    GUARD_END;
}

} // namespace PHYSICS
