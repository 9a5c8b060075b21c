/*
 * Turns up to three axes into constraint rows that stop or drive the relative rotation of two
 * bodies. Set-up stores each axis in its own frame; in Euler mode it also stores two reference
 * directions, so the bodies must be attached and placed first. Each step GetInfo measures the
 * Euler angles, tests them against the stops and counts rows, then GetExtInfo rebuilds the world
 * axes and has the limit blocks fill those rows. Both walk the axes in the same order and skip
 * missing blocks.
 */
#include "physics/rigid_joint_angmot.h"

#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "physics/rigid_joint_frame.h"
#include "physics/rigid_joint_limit.h"
#include "physics/rigid_record.h"
#include "render/render.h"

namespace PHYSICS {

cPhysJointAngMot::cPhysJointAngMot()
    : mode(PHYS_ANGMOT_USER), numAxes(0), axisFrame{0, 0, 0}, angles{0, 0, 0}, ref1{0, 0, 0, 0}, ref2{0, 0, 0, 0},
      axes{}, m_pAxisLimit{nullptr, nullptr, nullptr}
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::cPhysJointAngMot");
    for (cPhysJointLimit*& limit : m_pAxisLimit)
    {
        // These three blocks come on top of the one the base constructor has already made.
        limit = snew<cPhysJointLimit>();
        limit->SetParent(this);
    }
    SetFlag(PHYS_JOINT_FLAG_4);
    m_nType = PHYS_JOINT_ANGMOT;
    GUARD_END;
}

cPhysJointAngMot::~cPhysJointAngMot()
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::~cPhysJointAngMot");
    // Only the axis blocks are freed here; the base destructor then detaches the joint and deletes
    // its own block.
    for (cPhysJointLimit*& limit : m_pAxisLimit)
        if (limit)
            quietsdelete(limit);
    GUARD_END;
}

void cPhysJointAngMot::SetMode(int newMode)
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::SetMode");
    // Leaving Euler mode keeps the count at 3 until SetNumAxes changes it.
    mode = newMode;
    if (mode == PHYS_ANGMOT_EULER)
    {
        numAxes = 3;
        SetEulerReferenceVectors();
    }
    GUARD_END;
}

void cPhysJointAngMot::SetNumAxes(int n)
{
    if (mode == PHYS_ANGMOT_EULER)
        numAxes = 3;
    else
        numAxes = n < 0 ? 0 : n > 3 ? 3 : n;
}

void cPhysJointAngMot::SetAxis(int index, int frame, float x, float y, float z)
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::SetAxis");
    index = index < 0 ? 0 : index > 2 ? 2 : index;
    axisFrame[index] = frame;
    float* a = axes[index];
    const float v[3] = {x, y, z};
    const cPhysObject* body = frame >= 1 ? m_node[frame == 1 ? 0 : 1].body : nullptr;
    if (body)
        RotateToBody(body->R, v, a);
    else
        a[0] = x, a[1] = y, a[2] = z;
    const float raw[3] = {a[0], a[1], a[2]};
    // Only the direction counts: (0, 3, 4) is stored as (0, 0.6, 0.8), and a zero vector becomes
    // (1, 0, 0).
    NormalizeAxis(raw[0], raw[1], raw[2], a);
    a[3] = 0.0f;
    if (mode == PHYS_ANGMOT_EULER)
        SetEulerReferenceVectors();
    GUARD_END;
}

void cPhysJointAngMot::SetEulerReferenceVectors()
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::SetEulerReferenceVectors");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    // With a body missing, the references keep their earlier values.
    if (!body1 || !body2)
        return;
    float t[3];
    // Each reference is an axis of one body carried through world space into the other body's
    // frame. It then turns with that other body, so the angle between it and the live axis shows
    // how far the bodies have turned since set-up.
    RotateToWorld(body2->R, axes[2], t);
    RotateToBody(body1->R, t, ref1);
    RotateToWorld(body1->R, axes[0], t);
    RotateToBody(body2->R, t, ref2);
    ref1[3] = ref2[3] = 0.0f;
    GUARD_END;
}

void cPhysJointAngMot::ComputeGlobalAxis(float ax[3][4])
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::ComputeGlobalAxis");
    const cPhysObject* body1 = m_node[0].body;
    const cPhysObject* body2 = m_node[1].body;
    if (mode == PHYS_ANGMOT_EULER)
    {
        // axisFrame is not consulted in this mode: axis 0 is read in body 1's frame and axis 2 in
        // body 2's, so SetAxis must have been given frames 1 and 2 for them. The stored axis 1 is
        // not used.
        ToWorld(body1, axes[0], ax[0]);
        ToWorld(body2, axes[2], ax[2]);
        float c[3];
        Cross3(ax[2], ax[0], c);
        // With axis 0 along x and axis 2 along z, axis 1 is z cross x = y. When axes 0 and 2 are
        // parallel the product is zero and NormalizeAxis falls back to (1, 0, 0).
        NormalizeAxis(c[0], c[1], c[2], ax[1]);
        return;
    }
    for (int i = 0; i < numAxes && i < 3; i++)
    {
        const cPhysObject* body = axisFrame[i] == 1 ? body1 : axisFrame[i] == 2 ? body2 : nullptr;
        ToWorld(body, axes[i], ax[i]);
    }
    GUARD_END;
}

void cPhysJointAngMot::ComputeEulerAngles(float ax[3][4])
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::ComputeEulerAngles");
    float r1[3], r2[3], t[3];
    ToWorld(m_node[0].body, ref1, r1);
    ToWorld(m_node[1].body, ref2, r2);
    Cross3(ax[0], r1, t);
    // At the set-up pose r1 equals axis 2, so the first argument is 0, the second 1 and the angle
    // 0.
    angles[0] = -std::atan2(Dot3(ax[2], t), Dot3(ax[2], r1));
    Cross3(ax[0], ax[1], t);
    // For axes x, y, z, turning body 2 by +30 degrees about y moves axis 2 to (0.5, 0, 0.866). The
    // arguments are then 0.5 and 0.866, and the angle is -30 degrees.
    angles[1] = -std::atan2(Dot3(ax[2], ax[0]), Dot3(ax[2], t));
    Cross3(ax[1], ax[2], t);
    angles[2] = -std::atan2(Dot3(r2, ax[1]), Dot3(r2, t));
    GUARD_END;
}

void cPhysJointAngMot::GetAxis(tVect3 out[3])
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::GetAxis");
    float ax[3][4] = {};
    int used = numAxes < 0 ? 0 : numAxes > 3 ? 3 : numAxes;
    if (mode == PHYS_ANGMOT_EULER && !m_node[1].body)
        used = 0;   // the Euler frame needs both bodies
    if (used > 0)
        ComputeGlobalAxis(ax);
    for (int i = 0; i < 3; i++)
        out[i] = i < used ? tVect3(ax[i][0], ax[i][1], ax[i][2]) : tVect3(0.0f, 0.0f, 0.0f);
    GUARD_END;
}

void cPhysJointAngMot::GetLimit(int index, cPhysJointLimit*& out)
{
    out = index >= 0 && index < 3 ? m_pAxisLimit[index] : nullptr;
}

void cPhysJointAngMot::SetLimitParam(int id, float value)
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::SetLimitParam");
    // Id 0x105 sets parameter 5 of axis 1.
    const int axis = id < 0 ? 0 : id >= 0x300 ? 2 : id >> 8;
    if (m_pAxisLimit[axis])
        m_pAxisLimit[axis]->SetParam(id & 0xFF, value);
    GUARD_END;
}

int cPhysJointAngMot::IsMotorized()
{
    return m_pAxisLimit[0] || m_pAxisLimit[1] || m_pAxisLimit[2] ? 1 : 0;
}

void cPhysJointAngMot::GetInfo(tPhysJointInfo* info)
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::GetInfo");
    if (NoRowsWithoutBody1(info))
        return;
    info->m = 0;
    info->nub = 0;
    if (mode == PHYS_ANGMOT_EULER)
    {
        if (!m_node[1].body)
            return;
        float ax[3][4];
        ComputeGlobalAxis(ax);
        ComputeEulerAngles(ax);
    }
    for (int i = 0; i < numAxes && i < 3; i++)
    {
        cPhysJointLimit* limit = m_pAxisLimit[i];
        // The stop test comes first because || would skip it for a powered axis if the order were
        // swapped. An axis that is both at a stop and powered still counts as one row.
        if (limit && (limit->TestRotLimit(angles[i]) || limit->IsPowered()))
            info->m++;
    }
    GUARD_END;
}

void cPhysJointAngMot::GetExtInfo(tPhysJointInfoExt* info)
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::GetExtInfo");
    // These are the cases in which GetInfo announced no rows.
    if (!m_node[0].body || (mode == PHYS_ANGMOT_EULER && !m_node[1].body))
        return;
    float ax[3][4] = {};
    ComputeGlobalAxis(ax);
    float d[3][3];
    if (mode == PHYS_ANGMOT_EULER)
    {
        // Euler axes 0 and 2 need not be perpendicular, so the row for each is taken perpendicular
        // to the other two axes. Turning about those two then leaves that row's velocity
        // unchanged. With axes x, y, z the products give x and z again.
        Cross3(ax[1], ax[2], d[0]);
        memcpy(d[1], ax[1], sizeof(d[1]));
        Cross3(ax[0], ax[1], d[2]);
    }
    else
        for (int i = 0; i < 3; i++)
            memcpy(d[i], ax[i], sizeof(d[i]));
    int row = 0;
    for (int i = 0; i < numAxes && i < 3; i++)
        if (m_pAxisLimit[i])
            row += m_pAxisLimit[i]->Add(info, row, d[i], 1);
    GUARD_END;
}

int cPhysJointAngMot::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::Save");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    cPhysJoint::Save(stream);
    stream->WriteInt(mode);
    stream->WriteInt(numAxes);
    for (int32_t frame : axisFrame)
        stream->WriteInt(frame);
    WriteFloats(stream, angles, 3);
    WriteFloats(stream, ref1, 3);
    WriteFloats(stream, ref2, 3);
    for (const float* a : axes)
        WriteFloats(stream, a, 3);
    for (cPhysJointLimit* limit : m_pAxisLimit)
        SaveLimitRecord(limit, stream);
    // The 280 bytes are 56 for the base joint, 20 for mode, count and frames, 72 for angles,
    // references and axes, and 3 * 44 for the limit blocks. The fourth floats are not stored.
    return RecordResult(stream, start, kPhysJointAngMotRecordSize);
    GUARD_END;
}

int cPhysJointAngMot::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    cPhysJoint::Load(stream);
    mode = stream->ReadInt(mode);
    numAxes = stream->ReadInt(numAxes);   // every loop over the axes stops at 3
    for (int32_t& frame : axisFrame)
        frame = stream->ReadInt(frame);
    ReadFloats(stream, angles, 3);
    ReadFloats(stream, ref1, 3);
    ReadFloats(stream, ref2, 3);
    for (float* a : axes)
        ReadFloats(stream, a, 3);
    for (cPhysJointLimit* limit : m_pAxisLimit)
        LoadLimitRecord(limit, stream);
    return RecordResult(stream, start, kPhysJointAngMotRecordSize);
    GUARD_END;
}

void cPhysJointAngMot::Draw()
{
    GUARD_BEGIN("PHYSICS::cPhysJointAngMot::Draw");
    const cPhysObject* body2 = m_node[1].body;
    if (!render || !body2)
        return;
    tVect3 ax[3];
    // Body 2 is present here, so GetAxis does not blank the axes in Euler mode.
    GetAxis(ax);
    const tVect3 from(body2->pos[0], body2->pos[1], body2->pos[2]);
    const unsigned colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int i = 0; i < numAxes && i < 3; i++)
        render->DrawDart(from, ax[i], colours[i], 0.5f);
    GUARD_END;
}

} // namespace PHYSICS
