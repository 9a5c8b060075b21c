// cPhysicsObject: construction, Init and the operations that forward to the
// body.
#include "physics/physics_object.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "physics/phys_host_units.h"
#include "physics/phys_list.h"
#include "physics/phys_obj_mover.h"
#include "physics/phys_obj_shapes.h"
#include "physics/phys_obj_vehicle.h"
#include "physics/phys_obj_wall.h"

tSpeeds cPhysicsObject::speed = PHYS_DEFAULT_SPEEDS;
// Indexed by object type in SetColisionSolvePriority. With these starting values a type's priority
// is its own number, so type 4 gets 4.
int32_t cPhysicsObject::colPriority[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
int32_t cPhysicsObject::initedSpeeds = 0;

namespace {

// Applied to the forces given to the Add functions and to the mass in SetMass, so the ratio of
// force to mass stays what the host asked for.
constexpr float kForceScale = PHYS_HOST_FORCE_SCALE;

}

// Only records the body and its type. It has to run before Init, which reaches through physObj
// without a check.
void cPhysicsObject::Construct(cPhysObj* body, PhysObjType type)
{
    physObj = body;
    objType = type;
}

cPhysicsObject::cPhysicsObject()
{
    GUARD_BEGIN("cPhysicsObject::cPhysicsObject");
    Construct(snew<cPhysParalelipiped>(), PhysObjType(PHYS_OBJ_BOX));
    Init();
    SetGeometricType(PhysObjType(PHYS_OBJ_BOX));
    // Comes after Init, which sets the priority to 0; the other constructors keep the same order.
    SetColisionSolvePriority();
    GUARD_END;
}

// The int is not read and only selects this overload. No geometric type is set for a mover, in
// line with types 2 and 3 in the constructor that takes a type.
cPhysicsObject::cPhysicsObject(float mass, int)
{
    GUARD_BEGIN("cPhysicsObject::cPhysicsObject");
    Construct(snew<cPhysMover>(mass), PhysObjType(PHYS_OBJ_MOVER));
    Init();
    SetColisionSolvePriority();
    GUARD_END;
}

cPhysicsObject::cPhysicsObject(PhysObjType type, int player)
{
    GUARD_BEGIN("cPhysicsObject::cPhysicsObject");
    // Refused before anything is allocated: the object would have no body.
    switch (static_cast<int>(type))
    {
    case 0: Construct(snew<cPhysWall>(), type); break;
    case 1: Construct(snew<cPhysRollingBand>(), type); break;
    case 2:
    case 3: Construct(snew<cPhysMover>(), type); break;
    case 4: Construct(snew<cPhysParalelipiped>(), type); break;
    case 5: Construct(snew<cPhysCilinder>(), type); break;
    case 6: Construct(snew<cPhysSphere>(), type); break;
    case 10: Construct(snew<cPhysObjVehicle>(), type); break;
    default: ENGINE_ERROR(CH_PHYS, "[PHYS] ERROR cannot build a physics object of type %d\n", static_cast<int>(type));
    }
    // Needs the body and objType that Construct has just stored, since MakePlayer checks the type
    // and writes to the body's flags.
    if (type == 3)
        MakePlayer(player);
    Init();
    // Walls, rolling bands and vehicles (0, 1 and 10) are given the box shape, while 4, 5 and 6
    // keep their own type. The movers, 2 and 3, are left out.
    if (type != 2 && type != 3)
        SetGeometricType(type <= 1 || type == 10 ? PhysObjType(PHYS_OBJ_BOX) : type);
    SetColisionSolvePriority();
    GUARD_END;
}

cPhysicsObject::cPhysicsObject(float mass, float radius, int)
{
    GUARD_BEGIN("cPhysicsObject::cPhysicsObject");
    // Mass 0 asks for an immovable object: the body becomes a wall and objType says so, yet the
    // geometric type set below is still the sphere. The cylinder and box constructors choose in
    // the same way.
    if (mass != 0.0f)
        Construct(snew<cPhysSphere>(mass, radius), PhysObjType(PHYS_OBJ_SPHERE));
    else
        Construct(snew<cPhysWall>(), PhysObjType(PHYS_OBJ_WALL));
    Init();
    // Written after Init, which zeroes the dimensions; y and z stay 0 for a sphere. ModifyBBox
    // then receives the finished vector.
    dimensions.x = radius;
    SetGeometricType(PhysObjType(PHYS_OBJ_SPHERE));
    ModifyBBox(dimensions);
    SetColisionSolvePriority();
    GUARD_END;
}

cPhysicsObject::cPhysicsObject(float mass, float radius, float height, int)
{
    GUARD_BEGIN("cPhysicsObject::cPhysicsObject");
    if (mass != 0.0f)
        Construct(snew<cPhysCilinder>(mass, radius, height), PhysObjType(PHYS_OBJ_CYLINDER));
    else
        Construct(snew<cPhysWall>(), PhysObjType(PHYS_OBJ_WALL));
    Init();
    // A cylinder keeps its radius in x and its height in y, with z left at the 0 from Init.
    dimensions.x = radius;
    dimensions.y = height;
    SetGeometricType(PhysObjType(PHYS_OBJ_CYLINDER));
    ModifyBBox(dimensions);
    SetColisionSolvePriority();
    GUARD_END;
}

cPhysicsObject::cPhysicsObject(float mass, float x, float y, float z, int)
{
    GUARD_BEGIN("cPhysicsObject::cPhysicsObject");
    if (mass != 0.0f)
        Construct(snew<cPhysParalelipiped>(mass, x, y, z), PhysObjType(PHYS_OBJ_BOX));
    else
        Construct(snew<cPhysWall>(), PhysObjType(PHYS_OBJ_WALL));
    Init();
    dimensions = tVect3(x, y, z);
    SetGeometricType(PhysObjType(PHYS_OBJ_BOX));
    ModifyBBox(dimensions);
    SetColisionSolvePriority();
    GUARD_END;
}

cPhysicsObject::~cPhysicsObject()
{
    GUARD_BEGIN("cPhysicsObject::~cPhysicsObject");
    // The manager is not owned, so only the pointer is dropped. The body, both lists and the point
    // array belong to this object and are freed below.
    physManager = nullptr;
    if (physObj)
        sdelete(physObj);
    physObj = nullptr;
    if (objList1)
        sdelete(objList1);
    if (objList2)
        sdelete(objList2);
    objList1 = objList2 = nullptr;
    // Released through SafeFree and not sdelete, so the array must come from the allocator that
    // matches it.
    if (points)
        cDebugSystem::SafeFree(points);
    points = nullptr;
    GUARD_END;
}

void cPhysicsObject::SetColisionSolvePriority()
{
    const int t = static_cast<int>(objType);
    // A type outside 0 to 10 gets priority 0 and never indexes past the table.
    colisionSolvePriority = t >= 0 && t <= 10 ? colPriority[t] : 0;
}

void cPhysicsObject::Init()
{
    GUARD_BEGIN("cPhysicsObject::Init");
    // Init returns the object to its defaults, including the dimensions, priority, callback and
    // manager. Whatever a caller wants to keep must be set again afterwards; the new lists also
    // need another SetPhysManager call.
    stepsOffGround = 0;
    speedFactor = 1.0f;
    colisionSolvePriority = 0;
    // Init again replaces the lists (and below the point array).
    if (objList1)
        sdelete(objList1);
    if (objList2)
        sdelete(objList2);
    objList1 = snew<cPhysList>(32, 0);
    objList2 = snew<cPhysList>(32, 0);
    solveFlags = PHYS_COL_ALL;
    testFlags = PHYS_COL_NONE;
    ignoreFlags = PHYS_COL_NONE;
    // Points into the body itself, so it is valid only while this physObj lives and must be
    // renewed if the body is replaced.
    positionPtr = &physObj->position;
    physObj->Build(objType);
    dimensions = nullVect;
    volume = 0.0f;
    physManager = nullptr;
    entity = nullptr;
    callbackData = nullptr;
    callback = nullptr;
    callbackFlags = 1;
    moveType = 0;
    InitSpeeds();
    InitMovement();
    InitColPriority();
    ForceStop();
    SetState();
    moveVector = nullVect;
    GUARD_END;
}

void cPhysicsObject::InitSpeeds()
{
    curForwardSpeed = curBackwardSpeed = curStrafeLeftSpeed = curStrafeRightSpeed = 0.0f;
    userVelocity = nullVect;
    crouch = 1.0f;
}

void cPhysicsObject::Freeze()
{
    // Sets the bit and nothing else. ComputeForcesAndTorques and Integrate look at it and pass the
    // body over; its speeds are not cleared here.
    physObj->flags |= PHYS_STATE_FROZEN;
}

void cPhysicsObject::Unfreeze()
{
    physObj->flags &= ~PHYS_STATE_FROZEN;
}

int cPhysicsObject::OnGroundState(unsigned int n)
{
    // The limit is inclusive: with stepsOffGround at 3, n = 3 answers 1 and n = 2 answers 0.
    return stepsOffGround <= n ? 1 : 0;
}

// ---------------------------------------------------------------- forces

namespace {

// The host's pushes since the body's last step, apart from what its
// contacts queue and what the physics adds itself (vehicles, joints,
// water): the resting answers take them as going on.
void NoteHostForces(cPhysManager* m, cPhysObj& b, int before)
{
    if (m && m->ForcesFromWithin())
        return;
    // Reads back the entries queued since before, so the sum holds what the body actually stored,
    // already scaled. If the body queued nothing, neither the sum nor the frame changes.
    for (int i = before; i < b.nInstForces; ++i)
        b.hostPush += b.instForces[i].force;
    // Without a manager the push is still summed above, but there is no host frame to stamp it
    // with.
    if (b.nInstForces > before && m)
    {
        b.pushFrame = m->HostFrame();
        m->NoteHostPush(b, before);
    }
}

}

void cPhysicsObject::AddInstForceLocal(const tVect3& f)
{
    // The count must be taken before the force is queued, because NoteHostForces treats the
    // entries from this index on as the new ones. The other one-step force functions follow the
    // same pattern.
    const int before = physObj->nInstForces;
    physObj->AddInstForceLocal(kForceScale * f);
    NoteHostForces(physManager, *physObj, before);
    ForceActivate();
}

void cPhysicsObject::AddInstForceLocal(const tVect3& f, const tVect3& p)
{
    const int before = physObj->nInstForces;
    // Only the force is scaled; the point p is passed on as given.
    physObj->AddInstForceLocal(kForceScale * f, p);
    NoteHostForces(physManager, *physObj, before);
    ForceActivate();
}

void cPhysicsObject::AddInstForce(const tVect3& f, int activate)
{
    const int before = physObj->nInstForces;
    physObj->AddInstForce(kForceScale * f, activate);
    NoteHostForces(physManager, *physObj, before);
    // With activate 0 the force is queued and noted, but ForceActivate is not called from here.
    if (activate)
        ForceActivate();
}

void cPhysicsObject::AddInstForce(const tVect3& f)
{
    // The limit is in host units, before scaling: a push of length 0.01 is dropped without waking
    // the body. The overload with an activate argument has no such limit.
    if (VectLen(f) < 0.02f)
        return;
    const int before = physObj->nInstForces;
    physObj->AddInstForce(kForceScale * f);
    NoteHostForces(physManager, *physObj, before);
    ForceActivate();
}

void cPhysicsObject::AddInstForce(const tVect3& f, const tVect3& p, int activate)
{
    const int before = physObj->nInstForces;
    physObj->AddInstForce(kForceScale * f, p, activate);
    NoteHostForces(physManager, *physObj, before);
    if (activate)
        ForceActivate();
}

void cPhysicsObject::AddInstForce(const tVect3& f, const tVect3& p)
{
    const int before = physObj->nInstForces;
    physObj->AddInstForce(kForceScale * f, p);
    NoteHostForces(physManager, *physObj, before);
    ForceActivate();
}

int cPhysicsObject::AddPermForceLocal(const tVect3& f)
{
    // A permanent force is not passed to NoteHostForces, so it does not count as a host push. The
    // id returned is the one ModifyPermForce expects.
    const int id = physObj->AddPermForceLocal(kForceScale * f);
    ForceActivate();
    return id;
}

int cPhysicsObject::AddPermForceLocal(const tVect3& f, const tVect3& p)
{
    const int id = physObj->AddPermForceLocal(kForceScale * f, p);
    ForceActivate();
    return id;
}

int cPhysicsObject::AddPermForce(const tVect3& f)
{
    const int id = physObj->AddPermForce(kForceScale * f);
    ForceActivate();
    return id;
}

int cPhysicsObject::AddPermForce(const tVect3& f, const tVect3& p)
{
    const int id = physObj->AddPermForce(kForceScale * f, p);
    ForceActivate();
    return id;
}

void cPhysicsObject::ModifyPermForce(int id, const tVect3& f, const tVect3& p)
{
    physObj->ModifyPermForce(id, f, p);
    ForceActivate();
}

void cPhysicsObject::ModifyPermForce(int id, const tVect3& f)
{
    physObj->ModifyPermForce(id, f);
    ForceActivate();
}

tVect3 cPhysicsObject::GetForce(int i)
{
    // An index outside the table gives the null vector and does not read past permForces.
    return i >= 0 && i < PHYS_MAX_PERM_FORCES ? physObj->permForces[i].force : nullVect;
}

void cPhysicsObject::AddUserPerForce(tPhysUserForce fn, void* data)
{
    // Unlike the AddPermForce functions, this one makes no ForceActivate call.
    physObj->AddUserPerForce(fn, data);
}

// ---------------------------------------------------------------- switches

void cPhysicsObject::TestAllColisions() { testFlags = PHYS_COL_ALL; }
// The single switches name one kind of collision in the word, while the All forms assign the whole
// word and so discard earlier single settings. Call the All form first when combining them.
void cPhysicsObject::TestBspColisions() { SetSwitch(testFlags, PHYS_COL_BSP, 1); }
void cPhysicsObject::TestObjColisions() { SetSwitch(testFlags, PHYS_COL_OBJ, 1); }
void cPhysicsObject::TestMovColisions() { SetSwitch(testFlags, PHYS_COL_MOV, 1); }
void cPhysicsObject::DontTestAllColisions() { testFlags = PHYS_COL_NONE; }
void cPhysicsObject::DontTestBspColisions() { SetSwitch(testFlags, PHYS_COL_BSP, 0); }
void cPhysicsObject::DontTestObjColisions() { SetSwitch(testFlags, PHYS_COL_OBJ, 0); }
void cPhysicsObject::DontTestMovColisions() { SetSwitch(testFlags, PHYS_COL_MOV, 0); }
void cPhysicsObject::SolveAllColisions() { solveFlags = PHYS_COL_ALL; }
void cPhysicsObject::DontSolveAllColisions() { solveFlags = PHYS_COL_NONE; }
void cPhysicsObject::IgnoreAllColisions() { ignoreFlags = PHYS_COL_ALL; }
void cPhysicsObject::IgnoreBspColisions() { SetSwitch(ignoreFlags, PHYS_COL_BSP, 1); }
void cPhysicsObject::IgnoreObjColisions() { SetSwitch(ignoreFlags, PHYS_COL_OBJ, 1); }
void cPhysicsObject::IgnoreMovColisions() { SetSwitch(ignoreFlags, PHYS_COL_MOV, 1); }
void cPhysicsObject::DontIgnoreAllColisions() { ignoreFlags = PHYS_COL_NONE; }
void cPhysicsObject::DontIgnoreBspColisions() { SetSwitch(ignoreFlags, PHYS_COL_BSP, 0); }
void cPhysicsObject::DontIgnoreObjColisions() { SetSwitch(ignoreFlags, PHYS_COL_OBJ, 0); }
void cPhysicsObject::DontIgnoreMovColisions() { SetSwitch(ignoreFlags, PHYS_COL_MOV, 0); }

int cPhysicsObject::TestStop()
{
    // A bit beyond PHYS_COL_ALL in solveFlags answers 1 at once, without asking the body.
    if (solveFlags & ~PHYS_COL_ALL)
        return 1;
    return physObj->TestStop();
}

// ---------------------------------------------------------------- plain forwards

void cPhysicsObject::SetLinearSpeed(float x, float y, float z) { SetLinearSpeed(tVect3(x, y, z)); }

void cPhysicsObject::SetLinearSpeed(const tVect3& v)
{
    physObj->SetLinearSpeed(v);
    // Keeps the requested speed and the host frame of the request apart from the body's running
    // speed, which later steps change. Without a manager the frame is 0.
    physObj->heldSpeed = v;
    physObj->heldFrame = physManager ? physManager->HostFrame() : 0;
    ForceActivate();
}

void cPhysicsObject::SetAngularSpeed(float x, float y, float z) { SetAngularSpeed(tVect3(x, y, z)); }

void cPhysicsObject::SetAngularSpeed(const tVect3& w)
{
    physObj->SetAngularSpeed(w);
    ForceActivate();
}

void cPhysicsObject::SetPosition(float x, float y, float z) { SetPosition(tVect3(x, y, z)); }
void cPhysicsObject::SetOrientation(float x, float y, float z) { SetOrientation(tVect3(x, y, z)); }
void cPhysicsObject::AddImpulse(float x, float y, float z, const tVect3& arm) { AddImpulse(tVect3(x, y, z), arm); }

void cPhysicsObject::SetDimensions(float x, float y, float z)
{
    SetDimensions(tVect3(x, y, z));
    ForceActivate();
}

void cPhysicsObject::SetMass(float m)
{
    // The mass is scaled like the forces. At a scale of 0.1, mass 50 and force 100 become 5 and
    // 10, and the acceleration is 2 either way.
    physObj->SetMass(kForceScale * m);
    ForceActivate();
}

void cPhysicsObject::Update(float dt) { physObj->Update(dt); }

void cPhysicsObject::ComputeForcesAndTorques()
{
    // A frozen body is skipped here and in Integrate; both checks are needed, or forces would be
    // gathered or motion applied while it is frozen.
    if (!(physObj->flags & PHYS_STATE_FROZEN))
        physObj->ComputeForcesAndTorques();
}

void cPhysicsObject::Integrate(float dt)
{
    if (!(physObj->flags & PHYS_STATE_FROZEN))
        physObj->Integrate(dt);
    // Cleared for frozen bodies too. Otherwise pushes would pile up during the freeze and act all
    // at once after Unfreeze.
    physObj->nInstForces = 0;
}

void cPhysicsObject::Return2PrevPosition() { physObj->Return2PrevState(); }
void cPhysicsObject::ResetLevelFromGround() { physObj->ResetLevelFromGround(); }
int cPhysicsObject::IsCrushed() { return physObj->IsCrushed(); }
void cPhysicsObject::TakeNoDamage() { physObj->TakeNoDamage(); }
void cPhysicsObject::TakeDamage() { physObj->TakeDamage(); }
int cPhysicsObject::IsOnGround() { return physObj->IsOnGround(); }
int cPhysicsObject::FalledOnGround() { return physObj->FalledOnGround(); }
void cPhysicsObject::SetFrictionCoef(float c) { physObj->frictionCoef = c; }
// Writes the same field as SetFrictionCoef, so whichever is called last wins.
void cPhysicsObject::SetBodyFrictionCoef(float c) { physObj->frictionCoef = c; }
void cPhysicsObject::SetWaterFrictionCoef(float c) { physObj->waterFrictionCoef = c; }
float cPhysicsObject::GetWaterFrictionCoef() { return physObj->waterFrictionCoef; }
void cPhysicsObject::SetArchimedicCoefficient(const float& c) { physObj->archimedicCoef = c; }
int cPhysicsObject::IsPlayer() { return (physObj->flags & PHYS_STATE_PLAYER) ? 1 : 0; }
int cPhysicsObject::ReachedDestination() { return (physObj->flags & PHYS_STATE_DESTINATION_REACHED) ? 1 : 0; }
int cPhysicsObject::GetIndex() { return physObj->objIndex; }
// Returns the body's damage value, not the impulseReceived vector that ComputeTotalImpulseReceived
// fills.
float cPhysicsObject::GetReceivedImpulse() { return physObj->damage; }
void cPhysicsObject::ResetReceivedImpulse() { physObj->damage = 0.0f; }
int cPhysicsObject::GetColisionSolvePriority() { return colisionSolvePriority; }
int cPhysicsObject::GetMoveType() { return moveType; }
void cPhysicsObject::SetGeometricType(PhysObjType t) { geometricType = t; }

void cPhysicsObject::ComputeTotalImpulseReceived()
{
    // An immovable body receives nothing it could feel.
    if (physObj->invMass == 0.0f)
        return;
    // Mass times the change of speed since the saved state, so it must run while savedState still
    // holds the speed from before the change. With invMass 0.5 and a speed going from 0 to 3 it
    // gives 6.
    physObj->impulseReceived = (physObj->linearSpeed - physObj->savedState->linearSpeed) / physObj->invMass;
}

void cPhysicsObject::SetCallBack(tPhysColCallback fn, void* data, int flags)
{
    // A later Init clears the function and its data and sets the flags back to 1, so a callback
    // has to be set after it.
    callback = fn;
    callbackData = data;
    callbackFlags = flags;
}

void cPhysicsObject::MakePlayer(int flag)
{
    // A nonzero flag on anything but a mover ends in the else branch and clears the player bit.
    // That branch does not restore the inertia, so a former player keeps the o3x3 matrices.
    if (flag && static_cast<int>(objType) == PHYS_OBJ_MOVER)
    {
        physObj->flags |= PHYS_STATE_PLAYER;
        physObj->inertia = o3x3;
        physObj->invInertiaWorld = o3x3;
    }
    else
        physObj->flags &= ~PHYS_STATE_PLAYER;
}

int cPhysicsObject::GetPhysManagerIndex()
{
    // -1 means that no manager has been set.
    return physManager ? physManager->manIndex : -1;
}

void cPhysicsObject::SetPhysManager(cPhysManager* m)
{
    // Null is ignored and does not detach the object, which keeps its present manager.
    if (!m)
        return;
    physManager = m;
    // The body and both lists hold their own reference to the manager, so all of them must change
    // together. The lists come from Init, which therefore has to run first.
    physObj->managerId = m->manIndex;
    objList1->SetPhysManager(m);
    objList2->SetPhysManager(m);
}
