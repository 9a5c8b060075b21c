#pragma once
// PHYSICS::cPhysJoint: the abstract constraint between one or two rigid
// bodies (body 2 absent: the static world). Each world step asks a joint
// for its number of constraint rows (GetInfo) and then for their contents
// (GetExtInfo): Jacobians for both bodies, right-hand side, constraint-force
// mixing, force bounds and friction index.
//
// Attachment: node 0 names body 1 and sits in body 2's joint list, node 1
// names body 2 and sits in body 1's, so walking a body's list gives each
// joint with the body at its other end.
//
//   joint->SetBodies(a, b);             // bodies attached and placed first
//   ... the kind's SetAnchor / SetAxis store points and axes in body frames ...
//   joint->SetLimitParam(PHYS_PARAM_HI_STOP, 0.5f);
//   joint->RemoveReferences();          // before re-attaching or deleting
#include <cstdint>

#include "physics/rigid_base.h"

namespace PHYSICS {

class cPhysJoint;
class cPhysJointLimit;
class cPhysObject;

// One entry of a body's joint list.
class cPhysJointNode
{
public:
    cPhysJoint* joint;
    cPhysObject* body;      // the joint's other body as seen from the list's owner; null for none
    cPhysJointNode* next;
};

// Forces and torques a joint applied in the last step, filled by the world
// for a joint whose feedback record is set; the caller owns it. The fourth
// float of each vector is not written.
class cPhysJointFeedback
{
public:
    float f1[4];   // force on body 1
    float t1[4];   // torque on body 1
    float f2[4];   // force on body 2
    float t2[4];   // torque on body 2
};

// Joint type ids.
enum
{
    PHYS_JOINT_CONTACT = 1,
    PHYS_JOINT_LINEAR = 2,      // slider
    PHYS_JOINT_BS = 3,          // ball and socket
    PHYS_JOINT_HINGE = 4,
    PHYS_JOINT_UNIVERSAL = 5,
    PHYS_JOINT_ANGMOT = 6,      // angular motor
    PHYS_JOINT_CARWHEEL = 7,
};

// Joint flag bits (cPhysicsBase::flags).
enum : uint32_t
{
    PHYS_JOINT_REVERSE = 2,     // bodies reversed: a contact negates its normal
    PHYS_JOINT_FLAG_4 = 4,      // set by the angular motor and the car wheel
};

// Bytes of the base part of a joint's record.
constexpr int kPhysJointRecordSize = 56;

// A joint's unit direction from (x, y, z): the dominant component (ties go
// to x, then y) becomes +-1 / sqrt(1 + u^2 + w^2), the others u and w (their
// ratios to it) times that; the zero vector gives (1, 0, 0). Writes v[0..2].
void NormalizeAxis(float x, float y, float z, float* v);

class cPhysJoint : public cPhysicsBase
{
    friend class cPhysWorld;

public:
    // Row counts of one step: m rows (0 to 6), nub of them unbounded.
    struct tPhysJointInfo
    {
        int32_t m;
        int32_t nub;
    };

    // Row contents. The world gives zero Jacobians, c 0, cfm its CFM, lo
    // -infinity, hi +infinity and findex -1; a joint writes only what
    // differs. Row i of a Jacobian block starts at i * rowskip; the body-2
    // blocks are written only when body 2 is present. Row i drives
    // J1l V1 + J1a w1 + J2l V2 + J2a w2 towards c[i], its force within
    // [lo[i], hi[i]] (scaled by the force of row findex[i] when >= 0).
    struct tPhysJointInfoExt
    {
        float fps;   // 1 / step length
        float erp;   // the world's error reduction
        float* J1l;
        float* J1a;
        float* J2l;
        float* J2a;
        int32_t rowskip;
        float* c;
        float* cfm;
        float* lo;
        float* hi;
        int32_t* findex;
    };

    // Unattached, flags 0, a limit block of its own, no feedback, type 0.
    cPhysJoint();
    // Detaches the joint, then deletes the limit block.
    ~cPhysJoint() override;
    cPhysJoint(const cPhysJoint&) = delete;
    cPhysJoint& operator=(const cPhysJoint&) = delete;

    // The base record (12 bytes) and the limit block's (44). Save returns
    // 56, or 0 when a write was refused; Load returns 56, or 0 when the
    // stream ran short. Attachment is not part of the record.
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;

    virtual int GetType() const { return m_nType; }
    // Attaches the joint (either body may be null). It does not detach
    // first: call RemoveReferences before attaching again.
    virtual void SetBodies(cPhysObject* body1, cPhysObject* body2);
    // Unlinks the joint's nodes from both bodies' lists.
    virtual void RemoveReferences();
    // Forwarded to the limit block (nothing without one).
    virtual void SetLimitParam(int id, float value);
    // out = the limit block's parameter; out unchanged without a block.
    virtual void GetLimitParam(int id, float& out);
    // 1 when the joint has a limit block.
    virtual int IsMotorized();
    // out = the limit block for index 0, null for any other index.
    virtual void GetLimit(int index, cPhysJointLimit*& out);

    cPhysJoint* GetNext() const { return static_cast<cPhysJoint*>(next); }
    // Node 0 or 1 (asserted).
    cPhysJointNode& GetNode(int i);
    cPhysObject* GetBody1() const { return m_node[0].body; }
    cPhysObject* GetBody2() const { return m_node[1].body; }
    void SetFeedback(cPhysJointFeedback* feedback) { m_pFeedback = feedback; }
    cPhysJointFeedback* GetFeedback() const { return m_pFeedback; }

protected:
    // Once per step, before any GetExtInfo of the step.
    virtual void GetInfo(tPhysJointInfo* info) = 0;
    // Rows 0 to m - 1 of that step's GetInfo; called again in every solver
    // iteration, so every entry the joint depends on is written each time.
    virtual void GetExtInfo(tPhysJointInfoExt* info) = 0;
    // Store the world axis (x, y, z) in the frames of both bodies: axis1 in
    // body 1's, normalised; axis2 (may be null) in body 2's, or the raw
    // (x, y, z) without body 2. Without body 1 only the fourth floats are set.
    virtual void SetAxes(float x, float y, float z, float* axis1, float* axis2);
    // Store the world point (x, y, z) relative to both bodies: anchor2 is the
    // point itself without body 2. Without body 1 only the fourth floats are set.
    virtual void SetAnchors(float x, float y, float z, float* anchor1, float* anchor2);

    // The rule every kind's GetInfo starts with: without body 1 the joint
    // has no rows. Returns 1 (m and nub 0) when body 1 is absent, else 0.
    int NoRowsWithoutBody1(tPhysJointInfo* info) const;

    cPhysJointNode m_node[2];
    cPhysJointLimit* m_pLimit;
    cPhysJointFeedback* m_pFeedback;   // not owned
    int32_t m_nType;
};

} // namespace PHYSICS
