// cPhysManager: the speeds the players' movement commands ask for, turned
// into velocities once per step (phys_manager.h): the run ramp, the move
// kept along the floors, the 45-degree climb limit and jumps.
#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/physics_object.h"

namespace {

// The run extra of one command level: it grows by the acceleration each
// step while running (e > 0) up to e times the plain speed; 0 otherwise.
float RampedExtra(float level, float current, float e, float acceleration, float speed)
{
    // The last extra is scaled by level and e before the acceleration is added: with level 1, e
    // 0.5, acceleration 1 and speed 8 it goes 0, 1, 1.5, 1.75. With e 0 the cap below is 0, so
    // walking yields no extra.
    const float v = level * current * e + acceleration * level;
    return v > speed * e ? speed * e : v;
}

}

void cPhysManager::ApplyUserSpeeds()
{
    GUARD_BEGIN("cPhysManager::ApplyUserSpeeds");
    if (cPhysListBase* l = ListOf(playerList))
        for (int k = 0; k < l->count; ++k)
            ApplyUserSpeeds(l->indices[k]);
    if (cPhysListBase* l = ListOf(userList))
        for (int k = 0; k < l->count; ++k)
            if (cPhysicsObject* o = SlotObject(l->indices[k]))
            {
                // Added to the speed the body already has; moveVector itself is left as it was.
                o->physObj->linearSpeed += o->moveVector * o->speedFactor;
                o->physObj->flags |= PHYS_STATE_STOPPED;
            }
    GUARD_END;
}

void cPhysManager::ApplyUserSpeeds(int slot)
{
    GUARD_BEGIN("cPhysManager::ApplyUserSpeeds");
    cPhysicsObject* o = SlotObject(slot);
    if (!o)
        return;
    const tSpeeds& sp = cPhysicsObject::speed;
    o->UpdateMovement();
    // Opposite commands add up here: forward 1 with backward 1 gives f = 2, so the branch below
    // still runs and only its signed sum sets one against the other.
    const float s = o->strafeLeft + o->strafeRight;
    const float f = o->forward + o->backward;
    // Holds the commanded velocity before the floor projection, climb limit and jump change it;
    // UnApplyUserSpeeds subtracts this sum.
    o->userVelocity = nullVect;
    float runFactor = 1.0f, strafeRunFactor = 1.0f, crouchFactor = o->crouch;
    if (s + f > 0.5f && o->run != 0.0f)
    {
        runFactor = sp.runCoef;
        strafeRunFactor = sp.strafeRunCoef;
        if (o->crouch < 1.0f)
            crouchFactor = sp.crouchRunCoef;
    }

    tVect3 forwardVelocity = nullVect;
    if (f <= 0.5f)
        o->curForwardSpeed = o->curBackwardSpeed = 0.0f;
    else
    {
        tVect3 d = o->commandDir;
        VectNor(d);
        // Walking gives e = 0; running with a runCoef of 1.5 gives 0.5, so a forward speed of 4
        // gets at most 2 extra.
        const float e = runFactor - 1.0f;
        o->curForwardSpeed = RampedExtra(o->forward, o->curForwardSpeed, e, sp.acceleration, sp.forwardSpeed);
        o->curBackwardSpeed = RampedExtra(o->backward, o->curBackwardSpeed, e, sp.acceleration, sp.backwardSpeed);
        const float v = sp.forwardSpeed * o->forward - sp.backwardSpeed * o->backward + o->curForwardSpeed -
                        o->curBackwardSpeed;
        forwardVelocity = d * (v * o->speedFactor * crouchFactor);
        o->userVelocity += forwardVelocity;
    }

    tVect3 strafeVelocity = nullVect;
    if (s <= 0.5f)
        o->curStrafeLeftSpeed = o->curStrafeRightSpeed = 0.0f;
    else
    {
        // The cross with yAxis has no vertical part, so a strafe stays level however commandDir is
        // pitched; strafeLeft counts as positive along it.
        tVect3 side = Cross(o->commandDir, yAxis);
        VectNor(side);
        const float e = strafeRunFactor - 1.0f;
        o->curStrafeLeftSpeed =
            RampedExtra(o->strafeLeft, o->curStrafeLeftSpeed, e, sp.strafeAcceleration, sp.strafeSpeed);
        o->curStrafeRightSpeed =
            RampedExtra(o->strafeRight, o->curStrafeRightSpeed, e, sp.strafeAcceleration, sp.strafeSpeed);
        const float v = sp.strafeSpeed * o->strafeLeft - sp.strafeSpeed * o->strafeRight + o->curStrafeLeftSpeed -
                        o->curStrafeRightSpeed;
        strafeVelocity = side * (v * o->speedFactor * crouchFactor);
        o->userVelocity += strafeVelocity;
    }

    cPhysObj& b = *o->physObj;
    tVect3 total = forwardVelocity + strafeVelocity;
    AdjustMoveDir(*o, total);
    // Tested after the projection, which may change the slope of the move: (2, 1, 0) has a unit y
    // of 0.447 and passes, (1, 2, 0) has 0.894 and is dropped whole.
    if (Unit(total).y > PHYS_FLOOR_NORMAL_Y && !(b.flags & PHYS_STATE_FLYING))
        total = nullVect;
    if (b.IsOnGround() && o->jump > 0.5f)
    {
        b.linearSpeed += sp.jumpSpeed * yAxis;
        // The jump uses up the request; off the ground this function leaves it pending.
        o->jump = 0.0f;
        // An uphill move would otherwise add its rise to the jump speed.
        if (total.y > 0.0f)
            total.y = 0.0f;
    }
    b.linearSpeed += total;
    b.flags |= PHYS_STATE_COMMANDS_TAKEN;
    GUARD_END;
}

void cPhysManager::AdjustMoveDir(cPhysicsObject& o, tVect3& dir)
{
    GUARD_BEGIN("cPhysManager::AdjustMoveDir");
    const cPhysObj& b = *o.physObj;
    if (b.flags & PHYS_STATE_FLYING)
        return;
    tVect3 floors[4];
    int n = 0;
    for (int k = 0; k < b.nContacts && n < 4; ++k)
        if (b.contacts[k].otherIndex == -1 && b.contacts[k].normal.y >= PHYS_FLOOR_NORMAL_Y)
            floors[n++] = b.contacts[k].normal;
    // Takes out the part along the normal: on (0.6, 0.8, 0) the move (1, 0, 0) becomes (0.64,
    // -0.48, 0), shorter and downhill.
    if (n == 1)
        dir = dir - Dot(floors[0], dir) * floors[0];
    else if (n == 2 || n == 3)
    {
        // Two floors leave only their crease to move along; a third is counted, but its normal is
        // not used.
        tVect3 line = Cross(floors[0], floors[1]);
        VectNor(line);
        dir = Dot(line, dir) * line;
    }
    else if (n >= 4)
        dir = nullVect;
    GUARD_END;
}

void cPhysManager::UnApplyUserSpeeds()
{
    GUARD_BEGIN("cPhysManager::UnApplyUserSpeeds");
    cPhysListBase* l = ListOf(playerList);
    for (int k = 0; l && k < l->count; ++k)
    {
        cPhysicsObject* o = SlotObject(l->indices[k]);
        // Takes back the commanded velocity of a player who is off the ground now while the saved
        // state still has a level below 100.
        if (o && !o->physObj->IsOnGround() && o->physObj->savedState->levelFromGround < 100)
            o->physObj->linearSpeed -= o->userVelocity;
    }
    GUARD_END;
}
