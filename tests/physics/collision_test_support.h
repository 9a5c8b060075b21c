#pragma once
// What the collision-model tests share: a generated one-room level loaded
// into a world, and probes that open the models' protected tests.
//
// The room's floor at y = 64 faces up (normal (0, 1, 0)), as the particle
// system's gravity along -y expects. Room: cells (1..3, 1..2, 1..3) of 64
// units, so x and z 64..256, y 64..192; its details (crate, clip brush,
// water, arch) lie in cells (1, 1, 1) and (1, 1, 3), away from the column
// x = 160, z = 160 the tests use.
#include <utility>

#include "physics/collision_complex.h"
#include "physics/collision_manager.h"
#include "world/bsp_tree.h"
#include "world_test_support.h"

class cCollisionWorldTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        const int load = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;
        ASSERT_EQ(m_world.Load(Write("room.bsp", Generate("room.bsp", "onebox")).c_str(), load, 0), 1) << LogText();
        cCMEllipsys::lastTestedNormal = tVect3(0, 0, 0);
    }
    void TearDown() override
    {
        cCMEllipsys::lastTestedNormal = tVect3(0, 0, 0);
        cWorldTest::TearDown();
    }
    // Where the bridge would put a model: both positions, as on its first pass.
    static void Place(cCollModel& m, const tVect3& at)
    {
        m.SetPos(at);
        m.SetPos(at);
    }
    cBspTree m_world;
};

static constexpr float kFloorY = 64.0f;
static const tVect3 kColumn(160.0f, kFloorY, 160.0f);

// The protected tests opened for the tests.
struct tProbeParticle : cCMParticle
{
    using cCMParticle::TestCollisions;
};
struct tProbeEllipsys : cCMEllipsys
{
    using cCMEllipsys::ComputeCollRad;
    using cCMEllipsys::PreTestCollision;
    using cCMEllipsys::TestCollisions;
};
