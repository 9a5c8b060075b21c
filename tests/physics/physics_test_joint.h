#pragma once
// A joint kind for the tests only: one unbounded row whose angular
// Jacobian is the limit block's axis; it exposes the protected interface.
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

} // namespace physics_test
