// Stand-in bodies of the physics object contract (physics_object.h) until
// the object physics is built: state kept, calls ignored. The object
// physics replaces this file and keeps the declarations.
#include "physics/physics_object.h"

cPhysManager::~cPhysManager() {}

cPhysicsObject::cPhysicsObject() : m_pPhysManager(nullptr), m_nStateFlags(0), m_fWaterLevel(0.0f) {}

cPhysicsObject::~cPhysicsObject() {}

void cPhysicsObject::Move(const tVect3&) {}

void cPhysicsObject::UserStop() {}

int cPhysicsObject::OnGroundState(unsigned int)
{
    return 1;
}

void cPhysicsObject::Fly(int) {}
