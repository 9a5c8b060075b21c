#pragma once
// PHYSICS::cPhysJointBS, the ball-and-socket joint: one point of body 1 held
// on one point of body 2 (or on a fixed world point without body 2), all
// rotations free. PHYSICS::cPhysJointUniversal adds a row that keeps an
// axis fixed in body 1 perpendicular to an axis fixed in body 2.
//
//   joint->SetBodies(a, b);              // bodies placed first
//   joint->SetAnchor(tVect3(0, 1, 0));   // the world point, stored in both body frames
//   universal->SetAxis1(xAxis);
//   universal->SetAxis2(yAxis);
#include "math/vector.h"
#include "physics/rigid_joint.h"

namespace PHYSICS {

// Bytes of the two kinds' records.
constexpr int kPhysJointBSRecordSize = 80;
constexpr int kPhysJointUniversalRecordSize = 104;

class cPhysJointBS : public cPhysJoint
{
public:
    // Type 3, both anchors 0, no angular motor.
    cPhysJointBS();

    // The world point p stored in both body frames as they are now (anchor 2
    // is p itself without body 2; nothing but the fourth floats without body 1).
    virtual void SetAnchor(const tVect3& p);
    // The anchors in world coordinates (a stored anchor itself for an absent
    // body); they coincide while the joint holds.
    virtual void GetAnchors(tVect3& a1, tVect3& a2);
    // A cPhysJointAngMot drawn with this one (its Display at anchor 1); not owned.
    void SetAngMot(void* motor) { m_pAngMot = motor; }
    void* GetAngMot() const { return m_pAngMot; }
    // Multiplies both anchors by s.
    void Scale(float s) override;

    // The base record, then anchor 1 and anchor 2 (x, y, z): 80 bytes. Save
    // returns 80, Load 80, or 0 when the stream refused or ran short.
    int Save(cByteStream* stream) override;
    int Load(cByteStream* stream) override;
    // Lines from the anchors to the bodies, small boxes at the anchors and
    // the gap between the anchors in red.
    void Draw() override;

    // The three point rows 0 to 2 (the hinge and universal joints share them).
    void ComputeExtInfo(tPhysJointInfoExt* info);

    void GetInfo(tPhysJointInfo* info) override;
    void GetExtInfo(tPhysJointInfoExt* info) override;

    float anchor1[4];
    float anchor2[4];

protected:
    void* m_pAngMot;
};

class cPhysJointUniversal : public cPhysJointBS
{
public:
    // Type 5; axis 1 (1, 0, 0) and axis 2 (0, 1, 0).
    cPhysJointUniversal();

    // Axis 1 = v normalised into body 1's frame (kept without body 1).
    virtual void SetAxis1(const tVect3& v);
    // Axis 2 = v normalised into body 2's frame; without body 2 axis 2 keeps
    // its value and is read as a world axis.
    virtual void SetAxis2(const tVect3& v);

    // The ball-and-socket record, then axis 1 and axis 2: 104 bytes.
    int Save(cByteStream* stream) override;
    int Load(cByteStream* stream) override;
    // The ball-and-socket drawing and a parallelogram per axis; needs both bodies.
    void Draw() override;

    void GetInfo(tPhysJointInfo* info) override;
    void GetExtInfo(tPhysJointInfoExt* info) override;

    float axis1[4];
    float axis2[4];
};

} // namespace PHYSICS
