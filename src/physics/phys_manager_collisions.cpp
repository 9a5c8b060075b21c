// cPhysManager: the collision tests and solving of a step and the saved
// block (phys_manager.h). Inert for now: nothing is tested or solved, and
// nothing is saved or loaded (0 answered); a derived manager may supply
// the collisions of its step.
#include "physics/phys_manager.h"

void cPhysManager::TestColisions()
{
    stepCounter = 0;
}

void cPhysManager::SolveColisions()
{}

int cPhysManager::TestColision(cPhysicsObject*, cPhysicsObject*, int&)
{
    return 0;
}

int cPhysManager::StillTestColision(cPhysicsObject*, cPhysicsObject*)
{
    return 0;
}

int cPhysManager::StillSolveColision(cPhysicsObject*, cPhysicsObject*)
{
    return 0;
}

void cPhysManager::AddPhysManagerColisionData(cPhysicsObject*, cPhysicsObject*, _tColision&, int)
{}

void cPhysManager::TestIfTakeDamage(cPhysicsObject*, cPhysicsObject*, tVect3&, tPhysManagerColisionData&)
{}

int cPhysManager::Load(cByteStream*)
{
    return 0;
}

int cPhysManager::Load(FILE*)
{
    return 0;
}

int cPhysManager::Save(cByteStream*)
{
    return 0;
}

int cPhysManager::Save(FILE*)
{
    return 0;
}

int cPhysManager::Load(cByteStream&, cPhysicsObject*&)
{
    return 0;
}

int cPhysManager::Save(cByteStream&, cPhysicsObject*)
{
    return 0;
}
