#pragma once
// The fixture of the particle-system tests in a generated room: the room
// is the global world (g_bsp), the object physics' parameters are the
// defaults (gravity -9.81, which point masses take when made) and the
// bridge's module-wide clocks start at 0; the previous parameters and
// clocks of 0 are back after.
#include "collision_test_support.h"
#include "physics/phys_bridge.h"
#include "physics/phys_world_params.h"

class cVerletWorldTest : public cCollisionWorldTest
{
protected:
    void SetUp() override
    {
        cCollisionWorldTest::SetUp();
        g_bsp = &m_world;
        m_savedParams = world;
        world = tWorld{};
        PhysWorldInit(0);
        PhysBridgeResetClocks();
    }
    void TearDown() override
    {
        PhysBridgeResetClocks();
        world = m_savedParams;
        cCollisionWorldTest::TearDown();
    }

private:
    tWorld m_savedParams;
};
