#pragma once
// What the collision geometry tests share: placements the tests own, shapes
// placed on them, collider calls into plain records, and a scene fixture
// with the rigid-body world and the geometry manager wired as the physics
// bridge wires them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "log_fixture.h"
#include "physics/coll_complex.h"
#include "physics/coll_man.h"
#include "physics/coll_shapes.h"
#include "physics/rigid_body.h"
#include "physics/rigid_world.h"
#include "physics_test_world.h"
#include "world/bsp_tree.h"

namespace coll_test {

using namespace COLLISION_BRUTE;
using PHYSICS::tPhysContactGeomParam;

// A position and a rotation (world = R local, rows of four floats).
struct tPlacement
{
    float pos[4] = {0, 0, 0, 0};
    float rot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

    tPlacement() = default;
    explicit tPlacement(const tVect3& p, const tVect3& axis = tVect3(0, 0, 1), float angle = 0.0f) { Set(p, axis, angle); }
    // At p, turned by angle (radians) about the unit axis.
    void Set(const tVect3& p, const tVect3& axis = tVect3(0, 0, 1), float angle = 0.0f)
    {
        pos[0] = p.x, pos[1] = p.y, pos[2] = p.z, pos[3] = 0;
        const tVect3 u = Unit(axis);
        const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
        const float m[3][3] = {{t * u.x * u.x + c, t * u.x * u.y - s * u.z, t * u.x * u.z + s * u.y},
                               {t * u.x * u.y + s * u.z, t * u.y * u.y + c, t * u.y * u.z - s * u.x},
                               {t * u.x * u.z - s * u.y, t * u.y * u.z + s * u.x, t * u.z * u.z + c}};
        for (int i = 0; i < 3; i++)
        {
            for (int j = 0; j < 3; j++)
                rot[4 * i + j] = m[i][j];
            rot[4 * i + 3] = 0;
        }
    }
    // Then turned further by angle about axis (world axes).
    void Turn(const tVect3& axis, float angle)
    {
        tPlacement r(nullVect, axis, angle);
        float out[12] = {};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                out[4 * i + j] = r.rot[4 * i] * rot[j] + r.rot[4 * i + 1] * rot[4 + j] + r.rot[4 * i + 2] * rot[8 + j];
        memcpy(rot, out, sizeof rot);
    }
};

inline void Place(cCollGeom& g, tPlacement& p)
{
    g.SetPos(p.pos);
    g.SetRot(p.rot);
}

// The records a collider wrote (the result's count).
struct tContacts
{
    int result = 0;
    unsigned count = 0;
    tPhysContactGeomParam rec[8] = {};
    tVect3 Pos(int i) const { return tVect3(rec[i].pos[0], rec[i].pos[1], rec[i].pos[2]); }
    tVect3 Normal(int i) const { return tVect3(rec[i].normal[0], rec[i].normal[1], rec[i].normal[2]); }
};

inline tContacts Collide(tCollider fn, cCollGeom& a, cCollGeom& b, unsigned maxc = 3)
{
    tContacts c;
    unsigned flags = 0xABCDE00u | maxc;
    c.result = fn(&a, &b, c.rec, sizeof(tPhysContactGeomParam), flags);
    c.count = flags & 0xFF;
    EXPECT_EQ(flags & ~0xFFu, 0xABCDE00u) << "the upper bits of the flags stay";
    return c;
}

inline bool Near(const tVect3& a, const tVect3& b, float eps = 1e-4f)
{
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

// The rigid-body world and the geometry manager in their globals, with the
// manager's tester and the contact pool, as the physics bridge sets them up.
class cCollSceneTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        g_bsp = nullptr;
        g_pPhysWorld = &m_world;
        g_pPhysCollMan = &m_man;
        m_world.SetCollisionTester(cCollMan::Test);
        m_world.InitContactList();
    }
    void TearDown() override
    {
        m_man.Clean();
        m_world.Clear();
        g_pPhysWorld = nullptr;
        g_pPhysCollMan = nullptr;
        g_bsp = nullptr;
        cLogTest::TearDown();
    }
    // A body of that mass and sides at p with a box geometry bound to it.
    PHYSICS::cPhysObject* AddBoxBody(const tVect3& sides, const tVect3& p, unsigned collWith, float mass = 1.0f)
    {
        PHYSICS::cPhysObject* body = physics_test::AddBox(m_world, mass, sides, p);
        auto* g = static_cast<cCollBox*>(m_man.CreateCollBox());
        g->SetDims(sides);
        Bind(*g, body, collWith);
        return body;
    }
    void Bind(cCollGeom& g, PHYSICS::cPhysObject* body, unsigned collWith)
    {
        g.SetPos(body->pos);
        g.SetRot(body->R);
        g.SetPhysModel(body);
        g.SetCollCategory(1u << 4);
        g.SetCollWith(collWith | (1u << 4));
    }
    // The pool entries the last step's tester filled.
    std::vector<tPhysContactGeomParam> Contacts()
    {
        std::vector<tPhysContactGeomParam> out;
        for (int i = 0; i < m_world.numContacts; i++)
            out.push_back(m_world.contactPool[i]->contact);
        return out;
    }

    PHYSICS::cPhysWorld m_world;
    cCollMan m_man;
};

} // namespace coll_test
