// Inert bodies of the physics manager (phys_manager.h): nothing is done,
// zero or null is answered, until the manager itself is built.
#include "physics/phys_manager.h"

// Static, so one value serves all managers; none of the bodies below changes it.
int32_t cPhysManager::countManIndex = -1;

cPhysManager::cPhysManager() {}

// Keeps the two limits in the object; AddObject and AddJoint below do not compare anything with
// them.
cPhysManager::cPhysManager(int objectCount, int jointCount) : maxObjects(objectCount), maxJoints(jointCount) {}

cPhysManager::~cPhysManager() {}

// The vector comes by non-const reference but is not written, and the same 0 is returned for each
// object, so the result does not tell two objects apart.
int cPhysManager::AddObject(cPhysicsObject*, tVect3&)
{
    return 0;
}

int cPhysManager::AddObject(cPhysicsObject*, PhysObjType)
{
    return 0;
}

int cPhysManager::AddObject(cPhysicsObject*, float, float, float)
{
    return 0;
}

int cPhysManager::AddObject(cPhysicsObject*, tGeometricObject*)
{
    return 0;
}

int cPhysManager::AddObject(cPhysicsObject*, int)
{
    return 0;
}

int cPhysManager::AddSoftHuman(cPhysicsObject*)
{
    return 0;
}

// Null for every index, so a caller has to test the result before using it.
cPhysicsObject* cPhysManager::GetObjectA(int)
{
    return nullptr;
}

int cPhysManager::GetFirstEmptySlot()
{
    return 0;
}

// The pointer is not kept, so ownership of the object stays where it was before the call.
void cPhysManager::AddExternalObject(cPhysicsObject*)
{}

void cPhysManager::BackUpExternalData(cPhysicsObject*)
{}

void cPhysManager::AddExternalObject2List(cPhysicsObject*)
{}

void cPhysManager::RemoveExternalObjects()
{}

void cPhysManager::RemoveExternalObject(int)
{}

void cPhysManager::RemoveExternalObjectFromExternObjectList(int)
{}

void cPhysManager::MoveExternData(int, int)
{}

void cPhysManager::RestoreDataFromExternData(cPhysicsObject*, int)
{}

void cPhysManager::ClearExternData(int)
{}

void cPhysManager::AddObject2ActivateByPlayer(int)
{}

void cPhysManager::AddObject2ActivateByPlayer(cPhysicsObject*)
{}

void cPhysManager::AddActiveObject2List(int, int)
{}

void cPhysManager::AddActiveObject2List(cPhysicsObject*, int)
{}

void cPhysManager::RemoveObjectFromActiveList(cPhysicsObject*, int)
{}

void cPhysManager::RemoveObjectFromObject2ActivateByPlayerList(int, int)
{}

void cPhysManager::RemoveObjectFromObject2ActivateByPlayerList(cPhysicsObject*, int)
{}

void cPhysManager::ActivateBodiesInContactIfNeeded()
{}

void cPhysManager::ActivateBodiesInContact(cPhysicsObject*)
{}

void cPhysManager::Flush(cPhysicsObject*)
{}

void cPhysManager::Flush()
{}

// Ignores the time step and calls none of the step methods below (TestColisions, SolveColisions,
// Integrate), so no body moves through it.
int cPhysManager::Update(float)
{
    return 0;
}

void cPhysManager::TestColisions()
{}

void cPhysManager::SolveColisions()
{}

void cPhysManager::ComputeForcesAndTorques()
{}

void cPhysManager::Integrate(float)
{}

void cPhysManager::ActivateObjects()
{}

void cPhysManager::Prepare2DeactivateObjects()
{}

void cPhysManager::DeactivateObjects()
{}

void cPhysManager::ComputeConstraints()
{}

void cPhysManager::VerifyGeomObject(int)
{}

// The empty braces value-initialise the box; nothing in it is taken from the object.
_tBox cPhysManager::GetBBox(cPhysicsObject*)
{
    return _tBox{};
}

void cPhysManager::RemoveObject(cPhysicsObject*, int, int)
{}

int cPhysManager::GetFirstEmptyJoint()
{
    return 0;
}

int cPhysManager::AddJoint(cJoint*)
{
    return 0;
}

void cPhysManager::RemoveJoint(cJoint*, int)
{}

void cPhysManager::SetColModel(int, cBspModel*)
{}

void cPhysManager::BuildGeometricObject(PhysObjType)
{}

// The int passed by reference keeps the value the caller gave it, so a caller that reads it
// afterwards must have set it first.
int cPhysManager::TestColision(cPhysicsObject*, cPhysicsObject*, int&)
{
    return 0;
}

void cPhysManager::ApplyConstraints()
{}

void cPhysManager::SetState()
{}

void cPhysManager::Init()
{}

void cPhysManager::ActivateAllObjects()
{}

void cPhysManager::ActivateUserObjects()
{}

void cPhysManager::Clean()
{}

void cPhysManager::Destroy()
{}

// Frees nothing, and the same holds for the other Delete methods here: whatever the index stands
// for lives on after the call.
void cPhysManager::DeletePhysicsObject(int)
{}

void cPhysManager::DeleteJoint(int)
{}

void cPhysManager::DeleteGeometricObject(int)
{}

void cPhysManager::DeleteObjectsToActivateByPlayerVector()
{}

void cPhysManager::DeleteActiveObjectsVector()
{}

void cPhysManager::InitManagerColisionData()
{}

int cPhysManager::StillTestColision(cPhysicsObject*, cPhysicsObject*)
{
    return 0;
}

int cPhysManager::StillSolveColision(cPhysicsObject*, cPhysicsObject*)
{
    return 0;
}

void cPhysManager::SetObjectDeltaTime(float)
{}

void cPhysManager::ResetActiveObjectsFlags(int)
{}

void cPhysManager::ResetActiveObjectsIndexes(int)
{}

void cPhysManager::ResetObjects()
{}

void cPhysManager::ResetExternData()
{}

void cPhysManager::MoveObj(int, int)
{}

// The stream is not read, so its position stays put and a caller that reads on gets the same
// bytes.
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

// Writes nothing to the file and neither flushes nor closes it; the handle stays the caller's.
int cPhysManager::Save(FILE*)
{
    return 0;
}

void cPhysManager::AddObject2Activate(cPhysicsObject*)
{}

void cPhysManager::AddObject2ForceActivate(cPhysicsObject*)
{}

void cPhysManager::AddObject2Deactivate(cPhysicsObject*)
{}

// The collision record comes by non-const reference and is handed back unchanged.
void cPhysManager::AddPhysManagerColisionData(cPhysicsObject*, cPhysicsObject*, _tColision&, int)
{}

void cPhysManager::UpdateContacts(cPhysicsObject*)
{}

void cPhysManager::UpdateBodiesInContact(cPhysicsObject*)
{}

// phys_manager_speeds.cpp defines this same signature, as it does both ApplyUserSpeeds forms and
// UnApplyUserSpeeds, so a program can link one set of these bodies, not both. Here the direction
// comes back unprojected.
void cPhysManager::AdjustMoveDir(cPhysicsObject&, tVect3&)
{}

void cPhysManager::RemoveSoftHuman(cPhysicsObject*)
{}

void cPhysManager::RemoveObjectFromLists(cPhysicsObject*)
{}

void cPhysManager::ApplyUserSpeeds(int)
{}

void cPhysManager::ApplyUserSpeeds()
{}

void cPhysManager::UnApplyUserSpeeds()
{}

int cPhysManager::CheckObject(cPhysicsObject*)
{
    return 0;
}

void cPhysManager::TestIfTakeDamage(cPhysicsObject*, cPhysicsObject*, tVect3&, tPhysManagerColisionData&)
{}

cJoint* cPhysManager::GetJoint(int)
{
    return nullptr;
}

// Nothing is allocated for any type, so the caller has nothing to release.
tGeometricObject* cPhysManager::ConstructGeometricObject(PhysObjType)
{
    return nullptr;
}

void cPhysManager::SetObjEntity(int, cObjEntity*) {}

void cPhysManager::SetObjEntity(cPhysicsObject*, cObjEntity*) {}

// The object pointer passed by reference is not assigned: it holds after the call what it held
// before, so it has to be initialised by the caller.
int cPhysManager::Load(cByteStream&, cPhysicsObject*&)
{
    return 0;
}

int cPhysManager::Save(cByteStream&, cPhysicsObject*)
{
    return 0;
}
