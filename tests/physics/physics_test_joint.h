#pragma once
// A joint kind for the tests only: one unbounded row whose angular
// Jacobian is the limit block's axis; it exposes the protected interface.
#include <cstdint>
#include <limits>

#include "physics/rigid_joint.h"
#include "physics/rigid_joint_limit.h"

namespace physics_test {

class cTestJoint : public PHYSICS::cPhysJoint
{
public:
    cTestJoint() { m_nType = 99; }

    void GetInfo(tPhysJointInfo* info) override
    {
        if (NoRowsWithoutBody1(info))
            return;
        info->m = 1;
        info->nub = 1;
    }
    void GetExtInfo(tPhysJointInfoExt* info) override { info->J1a[0] = 1.0f; }

    using PHYSICS::cPhysJoint::GetExtInfo;
    using PHYSICS::cPhysJoint::GetInfo;
    using PHYSICS::cPhysJoint::SetAnchors;
    using PHYSICS::cPhysJoint::SetAxes;
    PHYSICS::cPhysJointLimit* Limit() { return m_pLimit; }
};

constexpr float kMark = 77.0f;   // what body 2's rows hold before the joint writes

// The row arrays of one joint as the world hands them over (rowskip 8).
struct tJointRows
{
    float J1[6 * 8], J2[6 * 8];
    float c[6], cfm[6], lo[6], hi[6];
    int32_t findex[6];
    PHYSICS::cPhysJoint::tPhysJointInfoExt ext;

    tJointRows(float erp = 0.2f, float fps = 1.0f / 0.03f)
    {
        for (float& v : J1)
            v = 0.0f;
        for (float& v : J2)
            v = kMark;
        for (int i = 0; i < 6; i++)
            c[i] = 0.0f, cfm[i] = 0.001f, lo[i] = -std::numeric_limits<float>::infinity(),
            hi[i] = std::numeric_limits<float>::infinity(), findex[i] = -1;
        ext = {fps, erp, J1, J1 + 4, J2, J2 + 4, 8, c, cfm, lo, hi, findex};
    }
    // For a joint with body 2: the world hands over zero blocks.
    void ZeroJ2()
    {
        for (float& v : J2)
            v = 0.0f;
    }
    const float* L1(int row) const { return J1 + 8 * row; }
    const float* A1(int row) const { return J1 + 8 * row + 4; }
    const float* L2(int row) const { return J2 + 8 * row; }
    const float* A2(int row) const { return J2 + 8 * row + 4; }
};

} // namespace physics_test
