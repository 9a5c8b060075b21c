#pragma once
// PHYSICS::cPhysJointLimit: the two stops and the motor of one joint axis
// (angular or linear), its current limit state, and the extra constraint
// row a stop or a motor adds. Every joint owns one; some kinds own more.
//
//   limit->SetParam(PHYS_PARAM_LO_STOP, -0.5f);     // keep lo <= hi at each call
//   limit->SetParam(PHYS_PARAM_HI_STOP, 0.5f);
//   // in the joint's GetInfo:    if (limit->TestRotLimit(angle) || motorized) m++;
//   // in the joint's GetExtInfo: limit->Add(info, row, worldAxis, 1);
#include <cstdint>

#include "physics/rigid_joint.h"

class cByteStream;

namespace PHYSICS {

class cPhysJoint;

// Parameter ids of GetParam / SetParam; the kinds with more blocks route
// 0x100 + id to the second and 0x200 + id to the third.
enum
{
    PHYS_PARAM_LO_STOP = 0,        // accepted only when <= the high stop
    PHYS_PARAM_HI_STOP = 1,        // accepted only when >= the low stop
    PHYS_PARAM_VEL = 2,            // motor target velocity
    PHYS_PARAM_FMAX = 3,           // largest motor force, >= 0; the motor is on above 0
    PHYS_PARAM_FUDGE_FACTOR = 4,   // share of the force driving away from a stop, 0 to 1
    PHYS_PARAM_BOUNCE = 5,
    PHYS_PARAM_STOP_ERP = 6,
    PHYS_PARAM_STOP_CFM = 7,
};

// Limit states.
enum
{
    PHYS_LIMIT_FREE = 0,   // within the stops
    PHYS_LIMIT_LOW = 1,    // at or below the low stop
    PHYS_LIMIT_HIGH = 2,   // at or above the high stop
};

// Bytes of a limit block's record.
constexpr int kPhysLimitRecordSize = 44;

class cPhysJointLimit
{
public:
    // No motor, stops at -infinity and +infinity, motor factor 1, stop ERP
    // 0.2 and stop CFM 0.001 (the world's own), no bounce, state 0, error 0,
    // draw style 0, no parent.
    cPhysJointLimit();

    // 0 for an unknown id.
    float GetParam(int id) const;
    // Values the table above refuses, and unknown ids, are ignored.
    void SetParam(int id, float value);

    int GetLimitState() const { return m_nLimitState; }
    void SetLimitState(int state) { m_nLimitState = state; }
    float GetLimitError() const { return m_fLimitError; }
    void SetLimitError(float error) { m_fLimitError = error; }
    void SetParent(cPhysJoint* joint) { m_pParent = joint; }
    cPhysJoint* GetParent() const { return m_pParent; }
    void DrawStyle(int style) { m_nDrawStyle = style; }
    int GetDrawStyle() const { return m_nDrawStyle; }
    // 1 when the motor is on (maximum force above 0).
    int IsPowered() const { return m_fMaxForce > 0.0f; }

    // Sets the limit state for the present angle or position: 1 at or below
    // the low stop, 2 at or above the high stop (with the error value minus
    // that stop), returning 1; else state 0 (error kept) and 0.
    int TestRotLimit(float value);

    // Writes row `row` of info for the world direction axis (three floats),
    // angular when rotational is non-zero, else linear; a motor resting on a
    // stop pushes the parent joint's bodies apart directly. 1 when a row was
    // written, 0 when neither a stop nor the motor needs one.
    int Add(cPhysJoint::tPhysJointInfoExt* info, int row, const float* axis, int rotational);

    // motor velocity, maximum force, low stop, high stop, motor factor, stop
    // ERP, stop CFM, bounce, limit error, limit state, draw style: 44 bytes.
    // Save returns 44, or 0 when a write was refused; Load returns 44, or 0
    // when the stream ran short (missing fields keep their values).
    int Save(cByteStream* stream);
    int Load(cByteStream* stream);

    void Draw(const float*, const float*, float) {}

protected:
    float m_fMotorVel;
    float m_fMaxForce;
    float m_fLowStop;
    float m_fHighStop;
    float m_fStopMotorFactor;
    float m_fStopERP;
    float m_fStopCFM;
    float m_fBounce;
    int32_t m_nLimitState;
    float m_fLimitError;
    int32_t m_nDrawStyle;
    cPhysJoint* m_pParent;   // in memory only
};

// A joint's record keeps a limit block's 44 bytes also where the joint has
// no block: the defaults are written, and what is read is dropped.
int SaveLimitRecord(cPhysJointLimit* limit, cByteStream* stream);
int LoadLimitRecord(cPhysJointLimit* limit, cByteStream* stream);

} // namespace PHYSICS
