#pragma once
// PHYSICS::cPhysJointLinear, the slider: body 1 moves relative to body 2
// (or the world) only along one axis fixed in body 1; the relative
// orientation is held and body 1's centre stays on the line through body
// 2's reference point. The joint's limit block stops and drives the
// position along the axis as a linear row.
//
//   slider->SetBodies(carriage, nullptr);   // bodies placed first
//   slider->SetAxis(tVect3(1, 0, 0));       // the present pose is position 0
//   slider->SetLimitParam(PHYS_PARAM_HI_STOP, 0.5f);
//   float x = slider->GetPosition();
#include "math/vector.h"
#include "physics/rigid_joint.h"

namespace PHYSICS {

// Bytes of a slider's record.
constexpr int kPhysJointLinearRecordSize = 96;

class cPhysJointLinear : public cPhysJoint
{
public:
    // Type 2; axis and offset zero, held rotation the identity.
    cPhysJointLinear();

    // Axis = v normalised in body 1's frame; the present orientation and
    // offset are held from then on, and the present position is 0. Needs
    // body 1 (nothing but the axis's fourth float without it).
    void SetAxis(const tVect3& v);
    // Body 1's displacement along the axis since SetAxis; 0 without body 1.
    float GetPosition();

    // The base record, then the axis (x, y, z), the held rotation (w, x, y,
    // z) and the offset (x, y, z): 96 bytes; 96, or 0 when the stream
    // refused or ran short.
    int Save(cByteStream* stream) override;
    int Load(cByteStream* stream) override;
    // The offset is not scaled; nothing is drawn.
    void Scale(float) override {}
    void Draw() override {}

    // 5 unbounded rows (orientation, two across the axis), 6 with a motor or
    // at a stop. The stop test is skipped when both stops are infinite or
    // they are not strictly ordered.
    void GetInfo(tPhysJointInfo* info) override;
    void GetExtInfo(tPhysJointInfoExt* info) override;

    float axis1[4];
    float qrel[4];     // the held relative rotation (w, x, y, z)
    float offset[4];   // body 1's centre in body 2's frame; in the world without body 2
};

} // namespace PHYSICS
