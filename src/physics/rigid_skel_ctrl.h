#pragma once
// PHYSICS::cPhysSkelCtrl: the bodies and joints of one physics-driven
// skeleton, kept in a world of their own (no contact pool, no collision
// tester) while the skeleton is inactive. The skeleton loads them from its
// model data, moves them into g_pPhysWorld on activation (RemoveObject /
// AddObject, RemoveJoint / AddJoint, then SetBodies on each joint) and back
// on deactivation. The container neither makes nor deletes its objects:
// the owner deletes its joints before the container.
//
//   PHYSICS::cPhysSkelCtrl* ctrl = PHYSICS::CreatePhysSkelCtrl();
//   ctrl->Clear();                 // before a reload
//   static_cast<cPhysicsBaseClass*>(ctrl)->Load(&stream);
//   for (cPhysObject* b = ctrl->GetFirstBody(); b; b = b->GetNext()) ...
#include <cstdint>

#include "physics/physics_base_class.h"
#include "physics/rigid_world.h"

namespace PHYSICS {

class cPhysSkelCtrl : public cPhysicsBaseClass, public cPhysWorld
{
public:
    cPhysSkelCtrl() : m_nReserved(0) {}
    ~cPhysSkelCtrl() override {}

    // The world block of the container's bodies and joints (either base's
    // Load and Save lands here).
    int Load(cByteStream* stream) override { return cPhysWorld::Load(stream); }
    int Save(cByteStream* stream) override { return cPhysWorld::Save(stream); }
    void Draw() override {}

    uint32_t m_nReserved;   // no operation reads it
};

// A new empty container from the tracked allocator (which throws when
// memory runs out).
cPhysSkelCtrl* CreatePhysSkelCtrl();

} // namespace PHYSICS
