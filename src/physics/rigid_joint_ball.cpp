/*
 * Holds two bodies together at a shared point and, for the universal joint, also keeps two
 * body-fixed axes at right angles. Set-up turns world points and directions into body-frame values
 * using the poses at that moment, so the bodies must be attached and placed first. For a solve,
 * GetInfo announces the row count, and GetExtInfo turns the stored values back to world space and
 * fills that many Jacobian rows and targets. The universal joint builds on the ball joint: its
 * rows, its record and its drawing start with the ball's.
 */
#include "physics/rigid_joint_ball.h"

#include "core/guard.h"
#include "io/byte_stream.h"
#include "math/aabb.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint_angmot.h"
#include "physics/rigid_joint_frame.h"
#include "physics/rigid_record.h"
#include "physics/rigid_vector.h"
#include "render/render.h"

namespace PHYSICS {

cPhysJointBS::cPhysJointBS() : anchor1{0, 0, 0, 0}, anchor2{0, 0, 0, 0}, m_pAngMot(nullptr)
{
    m_nType = PHYS_JOINT_BS;
}

void cPhysJointBS::SetAnchor(const tVect3& p)
{
    GUARD_BEGIN("PHYSICS::cPhysJointBS::SetAnchor");
    SetAnchors(p.x, p.y, p.z, anchor1, anchor2);
    GUARD_END;
}

void cPhysJointBS::GetAnchors(tVect3& a1, tVect3& a2)
{
    GUARD_BEGIN("PHYSICS::cPhysJointBS::GetAnchors");
    a1 = ToWorld(m_node[0].body, anchor1, true);
    a2 = ToWorld(m_node[1].body, anchor2, true);
    GUARD_END;
}

void cPhysJointBS::Scale(float s)
{
    // Without body 2, anchor2 is a world point, so scaling moves it relative to the world origin.
    for (int i = 0; i < 3; i++)
    {
        anchor1[i] *= s;
        anchor2[i] *= s;
    }
}

void cPhysJointBS::GetInfo(tPhysJointInfo* info)
{
    if (NoRowsWithoutBody1(info))
        return;
    // The three rows count as unbounded too, which fits ComputeExtInfo writing no lo or hi for
    // them.
    info->m = 3;
    info->nub = 3;
}

void cPhysJointBS::GetExtInfo(tPhysJointInfoExt* info)
{
    ComputeExtInfo(info);
}

// Row i demands that, along world axis i, the velocity of anchor 1 minus that of anchor 2 equals
// c[i]. A point at arm a moves at v + w x a, so the angular part of the row is the arm crossed
// with the axis. The linear blocks get only their diagonal entries, so the caller must hand them
// over zeroed.
void cPhysJointBS::ComputeExtInfo(tPhysJointInfoExt* info)
{
    GUARD_BEGIN("PHYSICS::cPhysJointBS::ComputeExtInfo");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1)
        return;
    const int s = info->rowskip;
    // erp is the share of the gap to close in one step and fps turns it into a speed: 0.2 at 60
    // steps per second gives k = 12, so a gap of 0.01 asks for 0.12.
    const float k = info->erp * info->fps;
    info->J1l[0] = info->J1l[s + 1] = info->J1l[2 * s + 2] = 1.0f;
    float a1[3];
    RotateToWorld(body1->R, anchor1, a1);
    float* J = info->J1a;
    J[0] = 0.0f, J[1] = a1[2], J[2] = -a1[1];
    J[s] = -a1[2], J[s + 1] = 0.0f, J[s + 2] = a1[0];
    J[2 * s] = a1[1], J[2 * s + 1] = -a1[0], J[2 * s + 2] = 0.0f;
    if (body2)
    {
        info->J2l[0] = info->J2l[s + 1] = info->J2l[2 * s + 2] = -1.0f;
        float a2[3];
        RotateToWorld(body2->R, anchor2, a2);
        J = info->J2a;
        J[0] = 0.0f, J[1] = -a2[2], J[2] = a2[1];
        J[s] = a2[2], J[s + 1] = 0.0f, J[s + 2] = -a2[0];
        J[2 * s] = -a2[1], J[2 * s + 1] = a2[0], J[2 * s + 2] = 0.0f;
        // The target points from anchor 1 to anchor 2, which makes the solver close the gap
        // instead of widening it.
        for (int j = 0; j < 3; j++)
            info->c[j] = k * (a2[j] + body2->pos[j] - a1[j] - body1->pos[j]);
    }
    else
    {
        for (int j = 0; j < 3; j++)
            info->c[j] = k * (anchor2[j] - a1[j] - body1->pos[j]);
    }
    GUARD_END;
}

int cPhysJointBS::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointBS::Save");
    if (!stream)
        return 0;
    // Taken before the base record is written, because the size constant covers the whole record
    // and not just the anchors appended here.
    const unsigned start = stream->GetPos();
    cPhysJoint::Save(stream);
    WriteFloats(stream, anchor1, 3);
    WriteFloats(stream, anchor2, 3);
    return RecordResult(stream, start, kPhysJointBSRecordSize);
    GUARD_END;
}

int cPhysJointBS::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointBS::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    // The order must mirror Save. The fourth floats are not in the record and keep their values.
    cPhysJoint::Load(stream);
    ReadFloats(stream, anchor1, 3);
    ReadFloats(stream, anchor2, 3);
    return RecordResult(stream, start, kPhysJointBSRecordSize);
    GUARD_END;
}

void cPhysJointBS::Draw()
{
    GUARD_BEGIN("PHYSICS::cPhysJointBS::Draw");
    if (!render)
        return;
    tVect3 a1, a2;
    GetAnchors(a1, a2);
    const cPhysObject* bodies[2] = {m_node[0].body, m_node[1].body};
    const tVect3 anchors[2] = {a1, a2};
    for (int i = 0; i < 2; i++)
    {
        if (bodies[i])
            render->DrawLine3D(anchors[i], tVect3(bodies[i]->pos[0], bodies[i]->pos[1], bodies[i]->pos[2]),
                               0xFFFFFFFFu);
        tAABB box(anchors[i], 0.02f);
        render->DrawAABB(box, 0xFF0000FFu);
    }
    render->DrawLine3D(a1, a2, 0xFFFF0000u);
    if (m_pAngMot)
    {
        // The pointer is kept as void* and cast without a check, so SetAngMot must have been given
        // a cPhysJointAngMot or null.
        const float at[3] = {a1.x, a1.y, a1.z};
        static_cast<cPhysJointAngMot*>(m_pAngMot)->Display(at);
    }
    GUARD_END;
}

cPhysJointUniversal::cPhysJointUniversal()
{
    m_nType = PHYS_JOINT_UNIVERSAL;
    Set4(axis1, 1.0f, 0.0f, 0.0f);
    Set4(axis2, 0.0f, 1.0f, 0.0f);
}

void cPhysJointUniversal::SetAxis1(const tVect3& v)
{
    GUARD_BEGIN("PHYSICS::cPhysJointUniversal::SetAxis1");
    // Uses body 1's rotation as it is now; from then on the axis turns with the body.
    if (const cPhysObject* body1 = m_node[0].body)
    {
        float d[3];
        NormalizeAxis(v.x, v.y, v.z, d);
        RotateToBody(body1->R, d, axis1);
    }
    axis1[3] = 0.0f;
    GUARD_END;
}

void cPhysJointUniversal::SetAxis2(const tVect3& v)
{
    GUARD_BEGIN("PHYSICS::cPhysJointUniversal::SetAxis2");
    if (const cPhysObject* body2 = m_node[1].body)
    {
        float d[3];
        NormalizeAxis(v.x, v.y, v.z, d);
        RotateToBody(body2->R, d, axis2);
    }
    axis2[3] = 0.0f;
    GUARD_END;
}

void cPhysJointUniversal::GetInfo(tPhysJointInfo* info)
{
    if (NoRowsWithoutBody1(info))
        return;
    info->m = 4;
    info->nub = 4;
}

void cPhysJointUniversal::GetExtInfo(tPhysJointInfoExt* info)
{
    GUARD_BEGIN("PHYSICS::cPhysJointUniversal::GetExtInfo");
    // Fills rows 0 to 2 first; the code below adds row 3.
    ComputeExtInfo(info);
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1)
        return;
    const tVect3 ax1 = ToWorld(body1, axis1, false);
    const tVect3 ax2 = ToWorld(body2, axis2, false);
    // Relative rotation about the cross product of the axes is what changes the angle between
    // them. The row is purely angular, so its linear entries are not touched. Parallel axes give a
    // zero product, for which NormalizeAxis supplies (1, 0, 0).
    const tVect3 cross = ax1 ^ ax2;
    float p[3];
    NormalizeAxis(cross.x, cross.y, cross.z, p);
    const int o = 3 * info->rowskip;
    for (int k = 0; k < 3; k++)
    {
        info->J1a[o + k] = p[k];
        if (body2)
            info->J2a[o + k] = -p[k];
    }
    // The dot product is zero at right angles. With a dot of 0.1, erp 0.2 and fps 60 the target is
    // -1.2, a relative spin about p that brings the dot back down.
    info->c[3] = -(ax1 | ax2) * info->erp * info->fps;
    GUARD_END;
}

int cPhysJointUniversal::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointUniversal::Save");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    // Nested records: the ball-and-socket part takes 80 bytes and the six axis floats the other
    // 24.
    cPhysJointBS::Save(stream);
    WriteFloats(stream, axis1, 3);
    WriteFloats(stream, axis2, 3);
    return RecordResult(stream, start, kPhysJointUniversalRecordSize);
    GUARD_END;
}

int cPhysJointUniversal::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointUniversal::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    cPhysJointBS::Load(stream);
    ReadFloats(stream, axis1, 3);
    ReadFloats(stream, axis2, 3);
    return RecordResult(stream, start, kPhysJointUniversalRecordSize);
    GUARD_END;
}

void cPhysJointUniversal::Draw()
{
    GUARD_BEGIN("PHYSICS::cPhysJointUniversal::Draw");
    // Called before the body check, so the ball drawing does not depend on both bodies being
    // present.
    cPhysJointBS::Draw();
    cPhysObject* body1 = m_node[0].body;
    cPhysObject* body2 = m_node[1].body;
    if (!render || !body1 || !body2)
        return;   // the parallelograms span both bodies
    tVect3 anchors[2];
    GetAnchors(anchors[0], anchors[1]);
    cPhysObject* bodies[2] = {body1, body2};
    const float* axes[2] = {axis1, axis2};
    const unsigned colours[2] = {0xFFFF0000u, 0xFF0000FFu};
    for (int i = 0; i < 2; i++)
    {
        const tVect3& dims = bodies[i]->GetDims();
        // Projects the body's dimensions onto the axis in the body's own frame: axis (0, 1, 0)
        // with dims (1, 2, 3) gives 2, so each line runs 2 to either side of its centre.
        const float reach = axes[i][0] * dims.x + axes[i][1] * dims.y + axes[i][2] * dims.z;
        const tVect3 H = ToWorld(bodies[i], axes[i], false) * reach;
        const tVect3& A = anchors[i];
        const tVect3 P(bodies[i]->pos[0], bodies[i]->pos[1], bodies[i]->pos[2]);
        render->DrawLine3D(A - H, A + H, colours[i]);
        render->DrawLine3D(P - H, P + H, colours[i]);
        render->DrawLine3D(P - H, A - H, colours[i]);
        render->DrawLine3D(P + H, A + H, colours[i]);
    }
    GUARD_END;
}

} // namespace PHYSICS
