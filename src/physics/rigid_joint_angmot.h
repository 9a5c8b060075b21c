#pragma once
// PHYSICS::cPhysJointAngMot, the angular motor: no positional constraint;
// it drives and stops the relative rotation of two bodies about up to three
// axes, each with a limit block of its own.
//
// User mode: up to three axes, each fixed in the world (frame 0), in body 1
// (frame 1) or in body 2 (frame 2); the stops compare the stored angles,
// which this mode does not compute.
// Euler mode: axis 0 fixed in body 1, axis 2 in body 2, axis 1 across
// both; the three Euler angles are measured every step from the pose of the
// last set-up call, and the stops apply to them. Needs both bodies.
//
//   motor->SetBodies(a, b);                     // bodies placed first
//   motor->SetNumAxes(1);
//   motor->SetAxis(0, 1, 0.0f, 1.0f, 0.0f);    // axis 0, fixed in body 1
//   motor->SetLimitParam(PHYS_PARAM_VEL, 1.0f); // 0x1nn: axis 1, 0x2nn: axis 2
//   motor->SetLimitParam(PHYS_PARAM_FMAX, 10.0f);
#include <cstdint>

#include "math/vector.h"
#include "physics/rigid_joint.h"

namespace PHYSICS {

// Bytes of an angular motor's record.
constexpr int kPhysJointAngMotRecordSize = 280;

// Modes of the angular motor.
enum
{
    PHYS_ANGMOT_EULER = 0,
    PHYS_ANGMOT_USER = 1,   // any non-zero value
};

class cPhysJointAngMot : public cPhysJoint
{
public:
    // Type 6, flag 4; user mode without axes; three axis blocks; axes,
    // angles and references zero.
    cPhysJointAngMot();
    ~cPhysJointAngMot() override;

    // Euler mode (0) sets three axes and takes the references from the
    // present pose.
    void SetMode(int mode);
    int GetMode() const { return mode; }
    // 3 in Euler mode, else n clamped to 0..3.
    void SetNumAxes(int n);
    int GetNumAxes() const { return numAxes; }
    // Axis index (clamped to 0..2) in frame (<= 0 world, 1 body 1, other
    // body 2) along (x, y, z), stored normalised; an absent body's frame is
    // the world's. In Euler mode the references follow.
    void SetAxis(int index, int frame, float x, float y, float z);
    // The world axes in use; zero vectors in the other slots.
    void GetAxis(tVect3 axes[3]);
    int GetAxisRelativeState(int i) const { return axisFrame[i < 0 ? 0 : i > 2 ? 2 : i]; }
    // Euler mode: the present pose becomes angles (0, 0, 0). Needs both bodies.
    void SetEulerReferenceVectors();
    // The axes in world coordinates (rows of four floats; the fourth is not
    // written). Euler mode: axis 0, axis 1 across both, axis 2.
    void ComputeGlobalAxis(float ax[3][4]);
    // The three Euler angles from the world axes of ComputeGlobalAxis.
    void ComputeEulerAngles(float ax[3][4]);
    float GetAngle(int i) const { return angles[i < 0 ? 0 : i > 2 ? 2 : i]; }

    // 0 to 2: that axis's block; any other index null.
    void GetLimit(int index, cPhysJointLimit*& out) override;
    // Axis id >> 8 (0 for a negative id, 2 from 0x300 on), parameter id & 0xFF.
    void SetLimitParam(int id, float value) override;
    int IsMotorized() override;

    // The base record, mode, axis count, frames, angles, both references,
    // the three axes and the three axis blocks: 280 bytes. Load stores mode
    // and count as read. 280, or 0 when the stream refused or ran short.
    int Save(cByteStream* stream) override;
    int Load(cByteStream* stream) override;
    // A dart of 0.5 along each axis in use from body 2's position (nothing
    // without body 2).
    void Draw() override;
    // Drawn with a ball-and-socket joint at its anchor: draws nothing.
    virtual void Display(const float*) {}

    // Unbounded rows none; one row per axis at a stop or powered. Euler mode
    // measures the angles first (no rows without body 2).
    void GetInfo(tPhysJointInfo* info) override;
    void GetExtInfo(tPhysJointInfoExt* info) override;

    int32_t mode;
    int32_t numAxes;
    int32_t axisFrame[3];
    float angles[3];
    float ref1[4];       // Euler mode: axis 2 at set-up, in body 1's frame
    float ref2[4];       // Euler mode: axis 0 at set-up, in body 2's frame
    float axes[3][4];    // each in the frame axisFrame names
    cPhysJointLimit* m_pAxisLimit[3];   // owned
};

} // namespace PHYSICS
