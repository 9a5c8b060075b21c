/*
 * Joins two bodies as a steered, sprung wheel: axis 1 in body 1 is the steering axis and axis 2 in
 * body 2 the axle. The setters read the current poses and store the anchors, the axes, the angle
 * between the axes and a pair of reference directions from which steering is measured. For a
 * solve, GetInfo tests the steering stops and counts rows; GetExtInfo then writes the suspension
 * row, two point rows, one row for the angle between the axes and the limit or motor rows. Both
 * bodies must be attached before set-up, and without both the joint yields no rows.
 */
#include <cmath>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "physics/rigid_joint_frame.h"
#include "physics/rigid_joint_hinge.h"
#include "physics/rigid_joint_limit.h"
#include "physics/rigid_matrix.h"
#include "physics/rigid_record.h"

namespace PHYSICS {

namespace {

constexpr float kPi = 3.1415927f;

} // namespace

// The second limit, for the axle, is allocated here and owned by this class; the steering limit
// m_pLimit is not created here.
cPhysJointCarWheel::cPhysJointCarWheel()
    : suspensionERP(0.0f), suspensionCFM(0.0f), c0(0.0f), s0(0.0f), ref1{1, 0, 0, 0}, ref2{0, 1, 0, 0},
      m_pLimit2(nullptr)
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::cPhysJointCarWheel");
    Set4(axis2, 0.0f, 1.0f, 0.0f);
    m_pLimit2 = snew<cPhysJointLimit>();
    m_pLimit2->SetParent(this);
    SetFlag(PHYS_JOINT_FLAG_4);
    m_nType = PHYS_JOINT_CARWHEEL;
    GUARD_END;
}

cPhysJointCarWheel::~cPhysJointCarWheel()
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::~cPhysJointCarWheel");
    // Releases just the axle limit, the one this class allocated.
    if (m_pLimit2)
        quietsdelete(m_pLimit2);
    GUARD_END;
}

void cPhysJointCarWheel::SetAnchor(const tVect3& p)
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::SetAnchor");
    SetAnchors(p.x, p.y, p.z, anchor1, anchor2);
    // Takes the references again, so steering is measured from the pose at this call; c0 and s0
    // stay as they were.
    ComputeVecAngles();
    GUARD_END;
}

void cPhysJointCarWheel::SetAxis(const tVect3&)
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::SetAxis");
    cDebugSystem::SendPrefixToLog("Error", __FILE__, __LINE__, "PHYSICS::cPhysJointCarWheel::SetAxis");
    cDebugSystem::SendToLogRaiseException(LOG_ERROR, "Car wheel joint axis should be set with SetAxis1 and SetAxis2\n");
    GUARD_END;
}

// Records the cosine (c0) and sine (s0) of the angle between the world axes, which row 3 later
// holds: perpendicular axes give 0 and 1. Both bodies are dereferenced unchecked, so the caller
// must have tested them, as StoreAxis does.
void cPhysJointCarWheel::TakeAxisAngle()
{
    float ax1[3], ax2[3], w[3];
    RotateToWorld(m_node[0].body->R, axis1, ax1);
    RotateToWorld(m_node[1].body->R, axis2, ax2);
    Cross3(ax1, ax2, w);
    s0 = std::sqrt(Dot3(w, w));
    c0 = Dot3(ax1, ax2);
}

void cPhysJointCarWheel::StoreAxis(int side, const tVect3& v)
{
    // The joint needs both bodies; without them set-up does nothing.
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1 || !body2)
        return;
    float d[3];
    NormalizeAxis(v.x, v.y, v.z, d);
    float* axis = side == 0 ? axis1 : axis2;
    RotateToBody((side == 0 ? body1 : body2)->R, d, axis);
    axis[3] = 0.0f;
    // Both calls read the axis stored just above, so they must come after it. As they also read
    // the other axis, the values are final once both axes have been set.
    TakeAxisAngle();
    ComputeVecAngles();
}

void cPhysJointCarWheel::SetAxis1(const tVect3& v)
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::SetAxis1");
    StoreAxis(0, v);
    GUARD_END;
}

void cPhysJointCarWheel::SetAxis2(const tVect3& v)
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::SetAxis2");
    StoreAxis(1, v);
    GUARD_END;
}

// Builds the zero direction for steering in body 1's frame: ref1 is the axle with its part along
// the steering axis removed, and ref2 is perpendicular to both ref1 and that axis.
// ComputeJointAngle reads the axle against this pair.
void cPhysJointCarWheel::ComputeVecAngles()
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::ComputeVecAngles");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1 || !body2)
        return;
    float ax1[3], ax2[3];
    RotateToWorld(body1->R, axis1, ax1);
    RotateToWorld(body2->R, axis2, ax2);
    const bool zero1 = ax1[0] == 0.0f && ax1[1] == 0.0f && ax1[2] == 0.0f;
    const bool zero2 = ax2[0] == 0.0f && ax2[1] == 0.0f && ax2[2] == 0.0f;
    const bool same = ax1[0] == ax2[0] && ax1[1] == ax2[1] && ax1[2] == ax2[2];
    // A zero axis or two identical ones leave no direction across the steering axis, so the
    // earlier references are kept.
    if (zero1 || zero2 || same)
        return;
    // The axle's direction across the steering axis, and its perpendicular.
    const float along = Dot3(ax1, ax2);
    float across[3], n[3], side[3];
    // With ax1 = (0, 1, 0) and ax2 = (0.6, 0.8, 0), along is 0.8 and across is (0.6, 0, 0), which
    // normalises to (1, 0, 0); side then becomes (0, 0, -1).
    for (int i = 0; i < 3; i++)
        across[i] = ax2[i] - along * ax1[i];
    NormalizeAxis(across[0], across[1], across[2], n);
    RotateToBody(body1->R, n, ref1);
    Cross3(ax1, n, side);
    RotateToBody(body1->R, side, ref2);
    ref1[3] = ref2[3] = 0.0f;
    GUARD_END;
}

float cPhysJointCarWheel::ComputeJointAngle()
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::ComputeJointAngle");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1 || !body2)
        return 0.0f;
    float ax2[3], a[3];
    RotateToWorld(body2->R, axis2, ax2);
    RotateToBody(body1->R, ax2, a);
    // The axle's part along the steering axis drops out, since both references are perpendicular
    // to it. An axle lying on ref1 gives 0 and one lying on ref2 gives -pi/2.
    return -std::atan2(Dot3(a, ref2), Dot3(a, ref1));
    GUARD_END;
}

void cPhysJointCarWheel::GetLimit(int index, cPhysJointLimit*& out)
{
    out = index == 0 ? m_pLimit : index == 1 ? m_pLimit2 : nullptr;
}

void cPhysJointCarWheel::SetLimitParam(int id, float value)
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::SetLimitParam");
    // Bits 8 to 15 of the id choose the limit: 0x102 sends parameter 2 to the axle limit. Ids
    // without a 1 there set the suspension or go to the steering limit.
    if (((id >> 8) & 0xFF) == 1)
    {
        if (m_pLimit2)
            m_pLimit2->SetParam(id & 0xFF, value);
    }
    else if (id == PHYS_PARAM_SUSPENSION_ERP)
        suspensionERP = value;
    else if (id == PHYS_PARAM_SUSPENSION_CFM)
        suspensionCFM = value;
    else if (m_pLimit)
        m_pLimit->SetParam(id, value);
    GUARD_END;
}

void cPhysJointCarWheel::GetInfo(tPhysJointInfo* info)
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::GetInfo");
    if (NoRowsWithoutBody1(info))
        return;
    if (!m_node[1].body)
    {
        info->m = info->nub = 0;
        return;
    }
    info->m = 4;
    info->nub = 4;
    if (m_pLimit)
    {
        const float lo = m_pLimit->GetParam(PHYS_PARAM_LO_STOP);
        const float hi = m_pLimit->GetParam(PHYS_PARAM_HI_STOP);
        int stop = 0;
        // The measured angle lies within -pi to pi, so the stops are tested only when at least one
        // is in that range and they are in order. Stops of -0.5 and 0.5 are tested; -4 and 4, or 1
        // and -1, leave the steering free.
        if ((lo >= -kPi || hi <= kPi) && lo <= hi)
            stop = m_pLimit->TestRotLimit(ComputeJointAngle());
        else
            m_pLimit->SetLimitState(PHYS_LIMIT_FREE);
        // A stop and a motor share one row, so being at a stop while powered still adds just one.
        if (stop || m_pLimit->IsPowered())
            info->m++;
    }
    if (m_pLimit2)
    {
        // The axle spins without stops, so it adds a row only for its motor.
        m_pLimit2->SetLimitState(PHYS_LIMIT_FREE);
        if (m_pLimit2->IsPowered())
            info->m++;
    }
    GUARD_END;
}

void cPhysJointCarWheel::GetExtInfo(tPhysJointInfoExt* info)
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::GetExtInfo");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (!body1 || !body2)
        return;
    const int s = info->rowskip;
    const float k = info->erp * info->fps;
    // The suspension row has its own correction rate; with suspensionERP at 0 it makes no position
    // correction.
    const float ks = suspensionERP * info->fps;
    float ax1[3], ax2[3], w[3], p[3], q[3], a1[3], a2[3];
    RotateToWorld(body1->R, axis1, ax1);
    RotateToWorld(body2->R, axis2, ax2);
    Cross3(ax1, ax2, w);
    const float sn = std::sqrt(Dot3(w, w));
    const float cs = Dot3(ax1, ax2);
    // Parallel axes have no cross product to normalise; a zero w leaves row 3 without effect on
    // either body and avoids dividing by zero.
    if (sn > 0.0f)
        for (float& e : w)
            e /= sn;
    else
        w[0] = w[1] = w[2] = 0.0f;
    PlaneSpace(ax1, p, q);

    // Rows 0-2: the anchor along the steering axis (the suspension) and across it.
    RotateToWorld(body1->R, anchor1, a1);
    RotateToWorld(body2->R, anchor2, a2);
    const float* dirs[3] = {ax1, p, q};
    float P1[3], P2[3];
    for (int i = 0; i < 3; i++)
    {
        P1[i] = a1[i] + body1->pos[i];
        P2[i] = a2[i] + body2->pos[i];
    }
    for (int r = 0; r < 3; r++)
    {
        const float* n = dirs[r];
        float t1[3], t2[3];
        Cross3(a1, n, t1);
        Cross3(a2, n, t2);
        for (int i = 0; i < 3; i++)
        {
            info->J1l[r * s + i] = n[i];
            info->J1a[r * s + i] = t1[i];
            info->J2l[r * s + i] = -n[i];
            info->J2a[r * s + i] = -t2[i];
        }
        // The target is the anchor gap along n times the rate. With suspensionERP 0.1 and fps 60,
        // an anchor 2 lying 0.05 further along the steering axis asks for 0.3.
        info->c[r] = (r == 0 ? ks : k) * (Dot3(n, P2) - Dot3(n, P1));
    }

    // Row 3: the angle between the axes.
    for (int i = 0; i < 3; i++)
    {
        info->J1a[3 * s + i] = w[i];
        info->J2a[3 * s + i] = -w[i];
    }
    // This is the sine of the current angle minus the stored one. Set up at 90 degrees (c0 = 0, s0
    // = 1) and now at 80, it is about -0.174, which drives the axes apart again.
    info->c[3] = k * (sn * c0 - cs * s0);

    int row = 4;
    // The axle's row follows directly on whatever the steering limit wrote, so row advances by the
    // count Add returns; the total has to match GetInfo's m.
    if (m_pLimit)
        row += m_pLimit->Add(info, row, ax1, 1);
    if (m_pLimit2)
        m_pLimit2->Add(info, row, ax2, 1);
    // Softness goes on row 0 alone, so the wheel gives along the steering axis and not across it.
    info->cfm[0] = suspensionCFM;
    GUARD_END;
}

int cPhysJointCarWheel::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::Save");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    // The hinge record comes first, then the suspension, angle, references and axle limit; Load
    // reads them in this same order. Storing the derived angle and references means Load need not
    // recompute them from body poses.
    cPhysJointHinge::Save(stream);
    stream->WriteFloat(suspensionERP);
    stream->WriteFloat(suspensionCFM);
    stream->WriteFloat(c0);
    stream->WriteFloat(s0);
    WriteFloats(stream, ref1, 3);
    WriteFloats(stream, ref2, 3);
    SaveLimitRecord(m_pLimit2, stream);
    return RecordResult(stream, start, kPhysJointCarWheelRecordSize);
    GUARD_END;
}

int cPhysJointCarWheel::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    cPhysJointHinge::Load(stream);
    suspensionERP = stream->ReadFloat(suspensionERP);
    suspensionCFM = stream->ReadFloat(suspensionCFM);
    c0 = stream->ReadFloat(c0);
    s0 = stream->ReadFloat(s0);
    ReadFloats(stream, ref1, 3);
    ReadFloats(stream, ref2, 3);
    LoadLimitRecord(m_pLimit2, stream);
    return RecordResult(stream, start, kPhysJointCarWheelRecordSize);
    GUARD_END;
}

void cPhysJointCarWheel::Draw()
{
    GUARD_BEGIN("PHYSICS::cPhysJointCarWheel::Draw");
    if (m_node[0].body && m_node[1].body)
        cPhysJointHinge::Draw();
    GUARD_END;
}

} // namespace PHYSICS
