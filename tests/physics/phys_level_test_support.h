#pragma once
// Physics objects in a generated level: the one-room map with its terrain
// (cells of 64 units: the room spans 64 .. 256 on x and z and 64 .. 192 on
// y, its floor at y = 64 under gravity along -y; the first cell holds a
// crate brush, the clip brush 68 .. 84, 64 .. 112, 108 .. 124 and an arch;
// the water cell is 64 .. 128, 64 .. 128, 192 .. 256), the physics statics
// reset around each test, and entities that carry physics objects.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/memory.h"
#include "phys_manager_test_support.h"
#include "physics/phys_bridge.h"
#include "physics/phys_manager.h"
#include "physics/phys_world_params.h"
#include "physics/phys_world_tests.h"
#include "physics/physics_object.h"
#include "world_test_support.h"

namespace phys_level_test {

// The room's floor height and a free spot on it (away from the first
// cell's details and the water cell).
constexpr float kFloorY = 64.0f;
const tVect3 kOpenSpot(160.0f, kFloorY, 160.0f);
// Inside the water cell, over its floor.
const tVect3 kWaterSpot(96.0f, kFloorY, 224.0f);
// The terrain's samples per side.
constexpr int kTerrainSize = 17;

// An entity that only carries a physics object.
class cPhysEntity : public cObjEntity
{
public:
    explicit cPhysEntity(cPhysicsObject* o)
    {
        SetPhysObj(o);
        o->SetEntity(this);
    }
    // The tests' managers (and the objects they lend) go before the
    // fixture's entities: the entity forgets its object instead of
    // unlinking it from the dead entity.
    ~cPhysEntity() override { m_pPhysObj = nullptr; }
    void Destroy() override {}
};

class cPhysLevelTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        m_params = world;
        world = tWorld{};
        PhysWorldInit(0);
        m_speeds = cPhysicsObject::speed;
        cPhysicsObject::speed = PHYS_DEFAULT_SPEEDS;
        ResetManagers();
        m_dump = g_nPhysDebugDump;
        tWorldGenOptions options;
        options.terrain = kTerrainSize;
        ASSERT_EQ(WorldGenBuild(m_bsp, "onebox", nullptr, options), 1);
        g_bsp = &m_bsp;
    }
    void TearDown() override
    {
        m_entities.clear();
        ResetManagers();
        g_nPhysDebugDump = m_dump;
        cPhysicsObject::speed = m_speeds;
        world = m_params;
        g_bsp = nullptr;
        cWorldTest::TearDown();
    }
    static void ResetManagers() { phys_manager_test::ResetManagerStatics(); }

    // An entity for the object, kept by the fixture.
    cObjEntity* Carry(cPhysicsObject* o)
    {
        m_entities.push_back(std::make_unique<cPhysEntity>(o));
        return m_entities.back().get();
    }
    // Between the cases of one test: the entities leave the world and go
    // (their manager, and with it their objects, went first).
    void DropEntities()
    {
        for (auto& e : m_entities)
            m_bsp.ClearEntity(e.get());
        m_entities.clear();
    }
    // A box of mass m and half size h at p, with its entity, in the
    // manager and active.
    cPhysicsObject* AddBox(cPhysManager& m, const tVect3& p, float h = 0.5f, float mass = 10.0f)
    {
        cPhysicsObject* o = snew<cPhysicsObject>(mass, h, h, h, 0);
        o->SetPosition(p);
        o->TestAllColisions();
        Carry(o);
        EXPECT_EQ(m.AddObject(o, h, h, h), 1);
        m.AddObject2ForceActivate(o);
        m.ActivateObjects();
        return o;
    }
    // Moves an object and its box in the manager (as its integration would).
    static void Place(cPhysManager& m, cPhysicsObject* o, const tVect3& p)
    {
        o->physObj->position = p;
        const int slot = o->physObj->objIndex;
        if (tGeometricObject* g = m.geomObjects[slot])
            static_cast<_tBox*>(g->shape)->centre = p;
    }
    // The entity's bound from its object and its links in the world.
    void Link(cPhysicsObject* o, const tVect3& half)
    {
        o->entity->SetAABB(tAABB(o->physObj->position - half, o->physObj->position + half));
        m_bsp.UpdateEntity(o->entity);
    }

    cBspTree m_bsp;
    std::vector<std::unique_ptr<cPhysEntity>> m_entities;

private:
    tWorld m_params;
    tSpeeds m_speeds;
    int m_dump = 0;
};

// An axis-aligned box at c with half extents h.
inline _tBox LevelBox(const tVect3& c, const tVect3& h)
{
    _tBox b;
    MakeBox(h.x, h.y, h.z, b);
    b.centre = c;
    TransformBox(b);
    return b;
}

} // namespace phys_level_test
