#pragma once
// Worlds for the tests: the protected step exposed, box bodies, a scripted
// collision tester and the scene state as the bodies' saved records.
#include <functional>
#include <vector>

#include "io/byte_stream.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint_ball.h"
#include "physics/rigid_joint_contact.h"
#include "physics/rigid_world.h"

namespace physics_test {

class cTestWorld : public PHYSICS::cPhysWorld
{
public:
    using PHYSICS::cPhysWorld::ClearContactList;
    using PHYSICS::cPhysWorld::InternalStep;
    using PHYSICS::cPhysWorld::ProcessGroupFast;
    using PHYSICS::cPhysWorld::FormGroups;
    using PHYSICS::cPhysWorld::ProcessGroup;
    using PHYSICS::cPhysWorld::SolveLCP;
};

// A solid box of the given mass and sides at pos, added to the world.
inline PHYSICS::cPhysObject* AddBox(PHYSICS::cPhysWorld& world, float mass, const tVect3& sides, const tVect3& pos)
{
    PHYSICS::cPhysObject* body = world.CreatePhysBody(2, 1);
    PHYSICS::cPhysMass m;
    m.SetBox(1.0f, sides);
    m.AdjustMass(mass);
    body->SetMass(m);
    body->SetPosition(pos);
    body->GetDims() = sides * 0.5f;
    return body;
}

// A ball joint between a and b (null: the world) at the world point p.
inline PHYSICS::cPhysJointBS* AddBall(PHYSICS::cPhysWorld& world, PHYSICS::cPhysObject* a, PHYSICS::cPhysObject* b,
                                      const tVect3& p)
{
    auto* joint = static_cast<PHYSICS::cPhysJointBS*>(world.CreatePhysJoint(PHYSICS::PHYS_JOINT_BS, 1));
    joint->SetBodies(a, b);
    joint->SetAnchor(p);
    return joint;
}

// The collision tester of the tests: a function set by the test writes the
// contacts (the pool's entries are handed to it as geometry records).
struct tScriptedTester
{
    static std::function<int(PHYSICS::cPhysJointContact** pool, int capacity)>& Script()
    {
        static std::function<int(PHYSICS::cPhysJointContact**, int)> s_script;
        return s_script;
    }
    static void Test(PHYSICS::cPhysJointContact** pool, int& count, int capacity)
    {
        count = Script() ? Script()(pool, capacity) : 0;
    }
};

// Writes one contact into a pool entry.
inline void PutContact(PHYSICS::cPhysJointContact* entry, const tVect3& pos, const tVect3& normal, float depth,
                       PHYSICS::cPhysObject* b1, PHYSICS::cPhysObject* b2)
{
    PHYSICS::tPhysContactGeomParam& g = entry->contact;
    g.pos[0] = pos.x, g.pos[1] = pos.y, g.pos[2] = pos.z, g.pos[3] = 0.0f;
    g.normal[0] = normal.x, g.normal[1] = normal.y, g.normal[2] = normal.z, g.normal[3] = 0.0f;
    g.depth = depth;
    g.body1 = b1;
    g.body2 = b2;
}

// The bodies' saved records, concatenated in list order.
inline std::vector<unsigned char> BodyState(PHYSICS::cPhysWorld& world)
{
    cByteStream stream;
    for (PHYSICS::cPhysObject* body = world.GetFirstBody(); body; body = body->GetNext())
        body->PHYSICS::cPhysObject::Save(&stream);
    return std::vector<unsigned char>(stream.GetBuf(), stream.GetBuf() + stream.GetSize());
}

} // namespace physics_test
