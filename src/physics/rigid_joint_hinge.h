#pragma once
// PHYSICS::cPhysJointHinge: a ball-and-socket joint that also keeps an axis
// of body 1 aligned with an axis of body 2 (or a world axis), leaving only
// the rotation about it. The angle is measured from the relative pose the
// bodies had at the last SetAnchor or SetAxis; the joint's limit block
// stops and drives it.
//
// PHYSICS::cPhysJointCarWheel holds a wheel (body 2) on a chassis (body 1):
// axis 1, fixed in the chassis, steers and carries the suspension (the
// anchor may move along it, softly); axis 2, fixed in the wheel, is the
// axle with a motor of its own. Both bodies are required.
//
//   hinge->SetBodies(door, nullptr);          // bodies placed first
//   hinge->SetAnchor(tVect3(0, 1, 0));
//   hinge->SetAxis(tVect3(0, 1, 0));
//   hinge->SetLimitParam(PHYS_PARAM_LO_STOP, -1.0f);
//
//   wheel->SetBodies(chassis, tyre);
//   wheel->SetAnchor(tyreCentre);
//   wheel->SetAxis1(up);                       // then the axle
//   wheel->SetAxis2(left);
//   wheel->SetLimitParam(0x100 | PHYS_PARAM_VEL, spin);   // 0x1nn: the axle's block
#include "math/vector.h"
#include "physics/rigid_joint_ball.h"

namespace PHYSICS {

// Bytes of the two kinds' records.
constexpr int kPhysJointHingeRecordSize = 120;
constexpr int kPhysJointCarWheelRecordSize = 204;

// Car-wheel parameter ids beyond those of a limit block.
enum
{
    PHYS_PARAM_SUSPENSION_ERP = 8,
    PHYS_PARAM_SUSPENSION_CFM = 9,
    PHYS_PARAM_AXIS2 = 0x100,   // or-ed with a limit id: the axle's block
};

class cPhysJointHinge : public cPhysJointBS
{
public:
    // Type 4; both axes (1, 0, 0), angle reference the identity, the limit
    // block drawn in style 1.
    cPhysJointHinge();

    // The ball-and-socket anchor, then the present pose becomes angle 0.
    void SetAnchor(const tVect3& p) override;
    // Axis 1 = v normalised in body 1's frame, axis 2 in body 2's (the raw
    // v without body 2); the present pose becomes angle 0.
    virtual void SetAxis(const tVect3& v);
    // Takes the bodies' present relative orientation as angle 0.
    virtual void ComputeInitRelRot();
    // The rotation angle in radians, within [-pi, pi): positive when body
    // 1 turned about the axis relative to body 2. 0 without body 1.
    virtual float GetAngle();
    // The world axis of body 1; zero without body 1.
    void GetAxis(tVect3& out);

    // The ball-and-socket record, then axis 1, axis 2 (x, y, z) and the
    // angle reference (w, x, y, z): 120 bytes. Load keeps the stored
    // reference. 120, or 0 when the stream refused or ran short.
    int Save(cByteStream* stream) override;
    int Load(cByteStream* stream) override;
    // The ball-and-socket drawing, the axis at each anchor and a small box.
    void Draw() override;

    // 5 unbounded rows (the point and two rows keeping the axes aligned),
    // 6 with a motor or at a stop. The stop test runs only when a stop lies
    // within [-pi, pi] and the stops are ordered.
    void GetInfo(tPhysJointInfo* info) override;
    void GetExtInfo(tPhysJointInfoExt* info) override;

    float axis1[4];
    float axis2[4];
    float qrel[4];   // the relative rotation of angle 0 (w, x, y, z)
};

class cPhysJointCarWheel : public cPhysJointHinge
{
public:
    // Type 7, flag 4; axis 1 (1, 0, 0), axis 2 (0, 1, 0), a stiff
    // suspension (ERP and CFM 0), an axle block of its own.
    cPhysJointCarWheel();
    ~cPhysJointCarWheel() override;

    // Both anchors at the world point p, then the steering reference.
    void SetAnchor(const tVect3& p) override;
    // Refused: the axes are set with SetAxis1 and SetAxis2. Logs the error
    // and throws; nothing changes.
    void SetAxis(const tVect3& v) override;
    // The steering axis v, fixed in body 1; the present angle between the
    // axes is held from then on, and the present steering is angle 0.
    virtual void SetAxis1(const tVect3& v);
    // The axle v, fixed in body 2; as SetAxis1 otherwise.
    virtual void SetAxis2(const tVect3& v);
    // The steering reference vectors from the present poses.
    void ComputeVecAngles();
    // The steering angle (radians): positive when body 1 turned about axis 1
    // relative to the wheel. 0 without both bodies.
    float ComputeJointAngle();
    float GetAngle() override { return ComputeJointAngle(); }

    // 0: the steering block (the joint's own), 1: the axle's, else null.
    void GetLimit(int index, cPhysJointLimit*& out) override;
    // 0x1nn: the axle block's parameter nn; 8, 9: the suspension ERP and
    // CFM (unchecked); any other id: the steering block.
    void SetLimitParam(int id, float value) override;

    // The hinge record, the suspension ERP and CFM, the held cosine and
    // sine, both steering references (x, y, z) and the axle block: 204 bytes.
    int Save(cByteStream* stream) override;
    int Load(cByteStream* stream) override;
    // The hinge drawing (nothing without body 2).
    void Draw() override;

    // 4 unbounded rows (suspension along axis 1, the anchor across it, the
    // angle between the axes), one more for steering at a stop or powered,
    // one more for a powered axle. None without both bodies.
    void GetInfo(tPhysJointInfo* info) override;
    void GetExtInfo(tPhysJointInfoExt* info) override;

    float suspensionERP;
    float suspensionCFM;
    float c0;        // cosine and sine of the angle between the axes to hold
    float s0;
    float ref1[4];   // steering references in body 1's frame
    float ref2[4];
    cPhysJointLimit* m_pLimit2;   // the axle's block; owned

private:
    // The held angle between the axes from the present poses.
    void TakeAxisAngle();
    // Axis 1 (side 0) or 2 = v in that body's frame, then the held angle
    // and the steering references; nothing without both bodies.
    void StoreAxis(int side, const tVect3& v);
};

} // namespace PHYSICS
