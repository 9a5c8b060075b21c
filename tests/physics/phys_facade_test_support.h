#pragma once
// Helpers of the physics object tests: world parameters, the shared speed
// table and the log reset around each test, and a manager that only carries
// an index (its operations are the inert ones).
#include <gtest/gtest.h>

#include "phys_obj_test_support.h"
#include "physics/physics_object.h"

namespace phys_facade_test {

class cFacadeTest : public phys_obj_test::cPhysWorldLogTest
{
protected:
    void SetUp() override
    {
        phys_obj_test::cPhysWorldLogTest::SetUp();
        m_speeds = cPhysicsObject::speed;
        cPhysicsObject::speed = PHYS_DEFAULT_SPEEDS;
    }
    void TearDown() override
    {
        cPhysicsObject::speed = m_speeds;
        phys_obj_test::cPhysWorldLogTest::TearDown();
    }

private:
    tSpeeds m_speeds;
};

// A manager of index n.
class cIndexedManager : public cPhysManager
{
public:
    explicit cIndexedManager(int n) { manIndex = n; }
};

// Puts o in slot i of manager n without a manager object.
inline void Place(cPhysicsObject& o, int i, int n)
{
    o.physObj->objIndex = i;
    o.physObj->managerId = n;
}

inline void ExpectVect(const tVect3& got, const tVect3& want, float tol = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

} // namespace phys_facade_test
