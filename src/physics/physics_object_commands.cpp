// cPhysicsObject: the movement commands, the shared speed table and the
// free command functions. A command only records levels and a direction and
// registers the object with its manager, which turns them into speeds.
#include "math/constants.h"
#include "physics/phys_list_ops.h"
#include "physics/physics_object.h"

// ---------------------------------------------------------------- speeds

void cPhysicsObject::SetForwardSpeed(float v)
{
    // The table is static, so a new value reaches objects already moving; a NaN fails the
    // comparison and is dropped too.
    if (v > 0.0f)
        speed.forwardSpeed = v;
}

void cPhysicsObject::SetBackwardSpeed(float v)
{
    if (v > 0.0f)
        speed.backwardSpeed = v;
}

void cPhysicsObject::SetStrafeSpeed(float v)
{
    if (v > 0.0f)
        speed.strafeSpeed = v;
}

void cPhysicsObject::SetJumpSpeed(float v)
{
    if (v > 0.0f)
        speed.jumpSpeed = v;
}

void cPhysicsObject::SetRunCoef(float v)
{
    if (v > 1.0f)
        speed.runCoef = v;
}

void cPhysicsObject::SetCrouchRunCoef(float v)
{
    // Must lie strictly between the current crouchCoef and 1: with crouchCoef at 0.3, 0.5 is
    // stored and 0.25 is dropped. To lower both, call SetCrouchCoef first.
    if (v < 1.0f && v > speed.crouchCoef)
        speed.crouchRunCoef = v;
}

void cPhysicsObject::SetStrafeRunCoef(float v)
{
    if (v > 1.0f)
        speed.strafeRunCoef = v;
}

void cPhysicsObject::SetOnAirCoef(float v)
{
    if (v > 0.0f && v < 0.5f)
        speed.onAirCoef = v;
}

void cPhysicsObject::SetCrouchCoef(float v)
{
    if (v > 0.0f && v < 1.0f)
        speed.crouchCoef = v;
}

void cPhysicsObject::SetAcceleration(float a)
{
    if (a <= 0.0f)
        return;
    // With forward 4 and backward 3, an a of 2 is stored as given, while 3.5 exceeds the backward
    // speed and stores 4. The limit is taken at the call; later speed changes do not adjust the
    // stored value.
    if (a > speed.forwardSpeed || a > speed.backwardSpeed)
        speed.acceleration = speed.forwardSpeed > speed.backwardSpeed ? speed.forwardSpeed : speed.backwardSpeed;
    else
        speed.acceleration = a;
}

void cPhysicsObject::SetStrafeAcceleration(float a)
{
    // Too large a value is refused here, not replaced by the limit: with a strafe speed of 1.5,
    // passing 2 changes nothing.
    if (a > 0.0f && a <= speed.strafeSpeed)
        speed.strafeAcceleration = a;
}

// ---------------------------------------------------------------- commands

void cPhysicsObject::Commanded(const tVect3& d)
{
    commandDir = d;
    // While this flag is clear, Idle and the command branch of UserStop do nothing, so a fresh
    // command is not wiped before it has been taken.
    physObj->flags &= ~PHYS_STATE_COMMANDS_TAKEN;
    if (physManager)
        physManager->AddObject2ActivateByPlayer(this);
}

void cPhysicsObject::ClearCommands(int all)
{
    // The crouch level is a posture and survives both forms of clearing.
    forward = backward = strafeLeft = strafeRight = jump = 0.0f;
    // With all at 0 the run level stays, which lets SetCommand rebuild the direction levels of a
    // path without turning a run into a walk.
    if (all)
        run = 0.0f;
    commandDir = nullVect;
}

void cPhysicsObject::Directed(float& level, float& opposite, float running, int bit, const tVect3& d)
{
    // A second command of the pair (either side) waits until the levels are cleared.
    if (level + opposite != 0.0f)
        return;
    level = 1.0f;
    opposite = 0.0f;
    // One run level serves both pairs, so the latest accepted command decides: WalkForward
    // followed by RunStrafeLeft leaves run at 1 for the forward motion as well.
    run = running;
    // Bits accumulate, so forward (2) and then strafe left (8) give 10, a diagonal that
    // ComputeMoveDir understands.
    moveType |= bit;
    Commanded(d);
}

// The order of the first two arguments picks the side of the pair; the bit must match the one
// SetCommand and ComputeMoveDir test for that side.
void cPhysicsObject::WalkForward(const tVect3& d) { Directed(forward, backward, 0.0f, 2, d); }
void cPhysicsObject::WalkBackward(const tVect3& d) { Directed(backward, forward, 0.0f, 4, d); }
void cPhysicsObject::WalkStrafeLeft(const tVect3& d) { Directed(strafeLeft, strafeRight, 0.0f, 8, d); }
void cPhysicsObject::WalkStrafeRight(const tVect3& d) { Directed(strafeRight, strafeLeft, 0.0f, 16, d); }
void cPhysicsObject::RunForward(const tVect3& d) { Directed(forward, backward, 1.0f, 2, d); }
void cPhysicsObject::RunBackward(const tVect3& d) { Directed(backward, forward, 1.0f, 4, d); }
void cPhysicsObject::RunStrafeLeft(const tVect3& d) { Directed(strafeLeft, strafeRight, 1.0f, 8, d); }
void cPhysicsObject::RunStrafeRight(const tVect3& d) { Directed(strafeRight, strafeLeft, 1.0f, 16, d); }

void cPhysicsObject::Jump(const tVect3& d)
{
    // A held jump blocks another one until ClearCommands resets the level. An accepted jump also
    // replaces the direction of any walk in progress, since both share commandDir.
    if (jump != 0.0f)
        return;
    jump = 1.0f;
    Commanded(d);
}

void cPhysicsObject::Crouch()
{
    if (crouch != 1.0f)
        return;
    // Copies the coefficient at this moment, so a later SetCrouchCoef does not affect an object
    // already crouched. SetCrouchCoef keeps it below 1, which is how StandUp recognises the
    // crouched state.
    crouch = speed.crouchCoef;
    // Passing the stored direction back registers the posture change with the manager while the
    // heading stays as it was.
    Commanded(commandDir);
}

void cPhysicsObject::StandUp()
{
    if (!(crouch < 1.0f))
        return;
    crouch = 1.0f;
    Commanded(commandDir);
}

void cPhysicsObject::Idle()
{
    // Refuses while a command still waits to be taken or a path has points left; callers ending a
    // path must therefore zero numPoints first. The command levels are not cleared here, just the
    // current speeds.
    if (!(physObj->flags & PHYS_STATE_COMMANDS_TAKEN) || numPoints != 0)
        return;
    curForwardSpeed = curBackwardSpeed = curStrafeLeftSpeed = curStrafeRightSpeed = 0.0f;
    physObj->flags |= PHYS_STATE_DESTINATION_REACHED;
    if (physManager)
        LeaveList(physManager->playerList, this);
}

void cPhysicsObject::UserStop()
{
    // With the stopped flag set, only the Move vector and its list entry are dropped, and walk or
    // run levels stay. Otherwise the commands are cleared, provided they were taken and no path is
    // active.
    if (physObj->flags & PHYS_STATE_STOPPED)
    {
        moveVector = nullVect;
        if (physManager)
            LeaveList(physManager->userList, this);
    }
    else if ((physObj->flags & PHYS_STATE_COMMANDS_TAKEN) && numPoints == 0)
    {
        ClearCommands(1);
        numPoints = 0;
        physObj->flags |= PHYS_STATE_DESTINATION_REACHED;
        if (physManager)
            LeaveList(physManager->playerList, this);
    }
}

void cPhysicsObject::ForceStop()
{
    ClearCommands(1);
    // Has to precede Idle, which returns at once while points remain.
    numPoints = 0;
    Idle();
    // Idle may have returned early on an untaken command, so the flag and the list removal are
    // repeated here unconditionally. The stopped flag also lets Move accept a new velocity.
    physObj->flags |= PHYS_STATE_DESTINATION_REACHED | PHYS_STATE_STOPPED;
    if (physManager)
    {
        LeaveList(physManager->userList, this);
        LeaveList(physManager->playerList, this);
    }
}

void cPhysicsObject::Move(const tVect3& v)
{
    cPhysObj& b = *physObj;
    // One Move at a time: accepting it clears the flag, and further calls are ignored until the
    // flag is set again.
    if (!(b.flags & PHYS_STATE_STOPPED))
        return;
    b.flags &= ~PHYS_STATE_STOPPED;
    if (!(b.flags & PHYS_STATE_PROJECT_MOVES))
    {
        moveVector = v;
        // Raising the level also makes Jump refuse until the commands are cleared.
        jump = 1.0f;
    }
    else
    {
        tVect3 slide = v;
        for (int k = 0; k < b.nContacts && k < PHYS_MAX_CONTACTS; k++)
        {
            const tPhysContact& c = b.contacts[k];
            // Takes the part along the normal out of what earlier contacts left, in either
            // direction: v (1, -2, 0) against a normal (0, 1, 0) has a dot product of -2 and
            // becomes (1, 0, 0). This relies on unit normals. Contacts with another index are
            // passed over.
            if (c.otherIndex == -1)
                slide -= Dot(slide, c.normal) * c.normal;
        }
        moveVector = slide;
    }
    if (physManager && physManager->userList && physManager->userList->impl)
        physManager->userList->impl->AddObject2List(this);
}

// ---------------------------------------------------------------- free forms

void USER_STOP(cPhysicsObject* o) { o->UserStop(); }
// These forms call straight through o, which must not be null.
void USER_FORCE_STOP(cPhysicsObject* o) { o->ForceStop(); }
void USER_MOVE(cPhysicsObject* o, const tVect3& v) { o->Move(v); }
void USER_WALK_FORWARD(cPhysicsObject* o, const tVect3& d, float) { o->WalkForward(d); }
void USER_WALK_BACKWARD(cPhysicsObject* o, const tVect3& d, float) { o->WalkBackward(d); }
void USER_WALK_STRAFE_LEFT(cPhysicsObject* o, const tVect3& d, float) { o->WalkStrafeLeft(d); }
void USER_WALK_STRAFE_RIGHT(cPhysicsObject* o, const tVect3& d, float) { o->WalkStrafeRight(d); }
void USER_RUN_FORWARD(cPhysicsObject* o, const tVect3& d, float) { o->RunForward(d); }
void USER_RUN_BACKWARD(cPhysicsObject* o, const tVect3& d, float) { o->RunBackward(d); }
void USER_RUN_STRAFE_LEFT(cPhysicsObject* o, const tVect3& d, float) { o->RunStrafeLeft(d); }
void USER_RUN_STRAFE_RIGHT(cPhysicsObject* o, const tVect3& d, float) { o->RunStrafeRight(d); }
void USER_JUMP(cPhysicsObject* o, const tVect3& d, float) { o->Jump(d); }
// The direction argument is dropped; the object keeps its last commandDir.
void USER_CROUCH(cPhysicsObject* o, const tVect3&, float) { o->Crouch(); }
void USER_STAND_UP(cPhysicsObject* o, const tVect3&, float) { o->StandUp(); }
void USER_IDLE(cPhysicsObject* o, const tVect3&, float) { o->Idle(); }
// The path commands copy the points, so the caller keeps ownership of p and may release it after
// the call.
void USER_WALK_FORWARD_TO(cPhysicsObject* o, tVect3* p, int n) { o->WalkForward2(p, n); }
void USER_RUN_FORWARD_TO(cPhysicsObject* o, tVect3* p, int n) { o->RunForward2(p, n); }
void USER_WALK_BACKWARD_TO(cPhysicsObject* o, tVect3* p, int n) { o->WalkBackward2(p, n); }
void USER_RUN_BACKWARD_TO(cPhysicsObject* o, tVect3* p, int n) { o->RunBackward2(p, n); }
void USER_WALK_STRAFE_LEFT_TO(cPhysicsObject* o, tVect3* p, int n) { o->WalkStrafeLeft2(p, n); }
void USER_RUN_STRAFE_LEFT_TO(cPhysicsObject* o, tVect3* p, int n) { o->RunStrafeLeft2(p, n); }
void USER_WALK_STRAFE_RIGHT_TO(cPhysicsObject* o, tVect3* p, int n) { o->WalkStrafeRight2(p, n); }
void USER_RUN_STRAFE_RIGHT_TO(cPhysicsObject* o, tVect3* p, int n) { o->RunStrafeRight2(p, n); }
