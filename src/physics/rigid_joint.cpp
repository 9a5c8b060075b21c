/*
 * Implements what the joint kinds share: the links into the bodies' joint lists, one owned limit
 * block and the base record. The two nodes live inside the joint, and the lists only point at
 * them, so a joint must be unlinked before its memory goes. SetBodies overwrites the nodes' next
 * pointers, which is why RemoveReferences has to come before a second attachment.
 */
#include "physics/rigid_joint.h"

#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint_limit.h"
#include "physics/rigid_record.h"

namespace PHYSICS {

namespace {

// Pushes node at the head of body's joint list.
void LinkNode(cPhysObject* body, cPhysJointNode& node)
{
    node.next = body->firstJoint;
    body->firstJoint = &node;
}

// Unlinks the first node of joint from body's joint list.
void UnlinkJoint(cPhysObject* body, const cPhysJoint* joint)
{
    // link points at the pointer that leads to the current node, so removing the head needs no
    // special case.
    for (cPhysJointNode** link = &body->firstJoint; *link; link = &(*link)->next)
    {
        if ((*link)->joint == joint)
        {
            *link = (*link)->next;
            return;
        }
    }
}

} // namespace

cPhysJoint::cPhysJoint() : m_pLimit(nullptr), m_pFeedback(nullptr), m_nType(0)
{
    GUARD_BEGIN("PHYSICS::cPhysJoint::cPhysJoint");
    for (cPhysJointNode& node : m_node)
    {
        // Set once and kept when the joint is detached; UnlinkJoint recognises the joint's nodes
        // by it.
        node.joint = this;
        node.body = nullptr;
        node.next = nullptr;
    }
    m_pLimit = snew<cPhysJointLimit>();
    m_pLimit->SetParent(this);
    GUARD_END;
}

cPhysJoint::~cPhysJoint()
{
    GUARD_BEGIN("PHYSICS::cPhysJoint::~cPhysJoint");
    // Runs while the nodes still exist and writes to the lists of the attached bodies, so those
    // bodies must outlive the joint or be detached from it earlier.
    cPhysJoint::RemoveReferences();
    if (m_pLimit)
        quietsdelete(m_pLimit);
    GUARD_END;
}

void cPhysJoint::SetBodies(cPhysObject* body1, cPhysObject* body2)
{
    GUARD_BEGIN("PHYSICS::cPhysJoint::SetBodies");
    m_node[0].body = body1;
    m_node[1].body = body2;
    // The nodes cross over: body 1's list receives the node that names body 2, and the reverse
    // below.
    if (body1)
        LinkNode(body1, m_node[1]);
    else
        m_node[1].next = nullptr;
    if (body2)
        LinkNode(body2, m_node[0]);
    else
        m_node[0].next = nullptr;
    GUARD_END;
}

void cPhysJoint::RemoveReferences()
{
    GUARD_BEGIN("PHYSICS::cPhysJoint::RemoveReferences");
    // Each pass takes one node out of one list. With the same body at both ends, the two passes
    // remove both nodes from its list. The body pointers are needed here, so they are cleared only
    // afterwards.
    for (cPhysJointNode& node : m_node)
        if (node.body)
            UnlinkJoint(node.body, this);
    for (cPhysJointNode& node : m_node)
    {
        node.body = nullptr;
        node.next = nullptr;
    }
    GUARD_END;
}

cPhysJointNode& cPhysJoint::GetNode(int i)
{
    GUARD_BEGIN("PHYSICS::cPhysJoint::GetNode");
    ENG_ASSERT(i == 0 || i == 1);
    // Any index other than 1 selects node 0, so the access stays inside the array even if the
    // assertion lets it pass.
    return m_node[i == 1 ? 1 : 0];
    GUARD_END;
}

void cPhysJoint::SetLimitParam(int id, float value)
{
    GUARD_BEGIN("PHYSICS::cPhysJoint::SetLimitParam");
    if (m_pLimit)
        m_pLimit->SetParam(id, value);
    GUARD_END;
}

void cPhysJoint::GetLimitParam(int id, float& out)
{
    GUARD_BEGIN("PHYSICS::cPhysJoint::GetLimitParam");
    if (m_pLimit)
        out = m_pLimit->GetParam(id);
    GUARD_END;
}

int cPhysJoint::IsMotorized()
{
    return m_pLimit ? 1 : 0;
}

void cPhysJoint::GetLimit(int index, cPhysJointLimit*& out)
{
    out = index == 0 ? m_pLimit : nullptr;
}

int cPhysJoint::NoRowsWithoutBody1(tPhysJointInfo* info) const
{
    if (m_node[0].body)
        return 0;
    info->m = 0;
    info->nub = 0;
    return 1;
}

int cPhysJoint::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJoint::Save");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    cPhysicsBase::Save(stream);
    SaveLimitRecord(m_pLimit, stream);
    return RecordResult(stream, start, kPhysJointRecordSize);
    GUARD_END;
}

int cPhysJoint::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJoint::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    cPhysicsBase::Load(stream);
    LoadLimitRecord(m_pLimit, stream);
    return RecordResult(stream, start, kPhysJointRecordSize);
    GUARD_END;
}

} // namespace PHYSICS
