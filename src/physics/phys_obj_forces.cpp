/*
 * Collects the forces on a body and sums them into force and torque for the integration.
 * Instantaneous forces last until the next integration empties their table, while permanent ones
 * stay in their slots and are changed through an id. Update runs the whole path: the sums are
 * rebuilt from the tables and user callbacks, then Integrate turns them into speed and movement.
 * Torques are taken about nullVect, so application points are offsets from the body's centre.
 */
#include "core/debug_system.h"
#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_obj.h"

void cPhysObj::AddInstForce(const tVect3& f, const tVect3& applPoint, int activate)
{
    GUARD_BEGIN("cPhysObj::AddInstForce");
    if (nInstForces >= PHYS_MAX_INST_FORCES)
    {
        cDebugSystem::SendToLog(CH_PHYS, "[WARNING] countIforce = %d\n", nInstForces);
        cDebugSystem::SendToLog(CH_PHYS, "[WARNING] objIndex = %d\n", objIndex);
        return;
    }
    // A force this small is dropped before it takes a slot or wakes the body.
    if (VectLen(f) <= 0.001f)
        return;
    instForces[nInstForces] = {nInstForces, f, applPoint};
    nInstForces++;
    // The totals have already been built, so a late force is added to them directly or it would
    // miss them. For example, f = (0, 2, 0) at (1, 0, 0) adds a torque of (0, 0, 2).
    if (forcesSummed)
    {
        const tVect3 turn = applPoint ^ f;
        instForce += f;
        instTorque += turn;
        force += f;
        torque += turn;
    }
    if (activate)
        ForceActivate();
    GUARD_END;
}

void cPhysObj::AddInstForce(const tVect3& f, const tVect3& applPoint)
{
    AddInstForce(f, applPoint, 1);
}

// Acts at the centre, so it gives no torque. A full table is left here without the log lines of
// the longer form.
void cPhysObj::AddInstForce(const tVect3& f, int activate)
{
    GUARD_BEGIN("cPhysObj::AddInstForce");
    if (nInstForces >= PHYS_MAX_INST_FORCES)
        return;
    AddInstForce(f, nullVect, activate);
    GUARD_END;
}

void cPhysObj::AddInstForce(const tVect3& f)
{
    AddInstForce(f, 1);
}

// The id returned is the slot in permForces, so slots must not be reordered while a caller holds
// one. A full table gives -1. Small or zero forces are stored too, since they can be modified
// later.
int cPhysObj::AddPermForce(const tVect3& f, const tVect3& applPoint)
{
    GUARD_BEGIN("cPhysObj::AddPermForce");
    if (nPermForces > PHYS_MAX_PERM_FORCES - 1)
    {
        cDebugSystem::SendToLog(CH_PHYS, "[WARNING] countPforce = %d\n", nPermForces);
        cDebugSystem::SendToLog(CH_PHYS, "[WARNING] objIndex = %d\n", objIndex);
        return -1;
    }
    const int id = nPermForces++;
    permForces[id] = {id, f, applPoint};
    ForceActivate();
    return id;
    GUARD_END;
}

int cPhysObj::AddPermForce(const tVect3& f)
{
    return AddPermForce(f, nullVect);
}

void cPhysObj::ModifyPermForce(int id, const tVect3& f, const tVect3& applPoint)
{
    GUARD_BEGIN("cPhysObj::ModifyPermForce");
    // -1 is what AddPermForce returns when full, so it is passed over quietly; other ids outside
    // the table are logged.
    if (id == -1)
        return;
    if (id < 0 || id >= PHYS_MAX_PERM_FORCES)
    {
        cDebugSystem::SendToLog(CH_PHYS, "[WARNING] forceID = %d\n", id);
        cDebugSystem::SendToLog(CH_PHYS, "[WARNING] objIndex = %d\n", objIndex);
        return;
    }
    permForces[id].force = f;
    permForces[id].applPoint = applPoint;
    ForceActivate();
    GUARD_END;
}

void cPhysObj::ModifyPermForce(int id, const tVect3& f)
{
    GUARD_BEGIN("cPhysObj::ModifyPermForce");
    // The range is tested before the old application point is read. A bad id still goes on to the
    // longer form, which ignores or logs it.
    if (id >= 0 && id < PHYS_MAX_PERM_FORCES)
        ModifyPermForce(id, f, permForces[id].applPoint);
    else
        ModifyPermForce(id, f, nullVect);
    GUARD_END;
}

// id belongs to the caller and starts at -1. The first call fills it in and later ones modify that
// force; if the table was full it remains -1 and the next call tries again.
void cPhysObj::PutPermForce(int32_t& id, const tVect3& f)
{
    if (id == -1)
        id = AddPermForce(f);
    else
        ModifyPermForce(id, f);
}

void cPhysObj::AddUserPerForce(tPhysUserForce callback, void* context)
{
    if (nUserForces >= PHYS_MAX_USER_FORCES)
        return;
    userForces[nUserForces++] = callback;
    // There is one context per body, so every callback receives the one registered last.
    userForceData = context;
}

void cPhysObj::ComputeTotalResultantOfInstantaneousForces()
{
    instForce = nullVect;
    for (int i = 0; i < nInstForces; i++)
        instForce += instForces[i].force;
}

void cPhysObj::ComputeTotalResultantOfPermanentForces()
{
    permForce = nullVect;
    for (int i = 0; i < nPermForces; i++)
        permForce += permForces[i].force;
}

// Each force turns the body by its lever arm from point, crossed with the force.
void cPhysObj::ComputeTotalMomentumOfInstantaneousForces(const tVect3& point)
{
    instTorque = nullVect;
    for (int i = 0; i < nInstForces; i++)
        instTorque += (instForces[i].applPoint - point) ^ instForces[i].force;
}

void cPhysObj::ComputeTotalMomentumOfPermanentForces(const tVect3& point)
{
    permTorque = nullVect;
    for (int i = 0; i < nPermForces; i++)
        permTorque += (permForces[i].applPoint - point) ^ permForces[i].force;
}

void cPhysObj::totalResultantOfForces()
{
    GUARD_BEGIN("cPhysObj::totalResultantOfForces");
    ComputeTotalResultantOfInstantaneousForces();
    ComputeTotalResultantOfPermanentForces();
    force = instForce + permForce;
    // Each callback starts from zero, so one that writes nothing adds nothing.
    for (int i = 0; i < nUserForces; i++)
    {
        tVect3 contribution = nullVect;
        tVect3 scratch = nullVect;
        // Callbacks are given the fixed PHYS_STEP, not the step passed to Update. What they write
        // to scratch is discarded, so they add force but no torque.
        userForces[i](this, PHYS_STEP, contribution, scratch, userForceData);
        force += contribution;
    }
    GUARD_END;
}

void cPhysObj::totalMomentumOfForces(const tVect3& point)
{
    GUARD_BEGIN("cPhysObj::totalMomentumOfForces");
    ComputeTotalMomentumOfInstantaneousForces(point);
    ComputeTotalMomentumOfPermanentForces(point);
    torque = instTorque + permTorque;
    GUARD_END;
}

// A frozen body keeps its old totals. Integrate skips it too, so its instantaneous forces wait in
// the table until it is unfrozen.
void cPhysObj::ComputeForcesAndTorques()
{
    GUARD_BEGIN("cPhysObj::ComputeForcesAndTorques");
    if (flags & PHYS_STATE_FROZEN)
        return;
    totalResultantOfForces();
    totalMomentumOfForces(nullVect);
    GUARD_END;
}

// Not a plain query: it rebuilds force and its parts and runs the user callbacks again.
void cPhysObj::ComputeLinearAcceleration(tVect3& out)
{
    GUARD_BEGIN("cPhysObj::ComputeLinearAcceleration");
    totalResultantOfForces();
    out = invMass * force;
    GUARD_END;
}

void cPhysObj::ComputeAngularAcceleration(tVect3& out)
{
    GUARD_BEGIN("cPhysObj::ComputeAngularAcceleration");
    totalMomentumOfForces(nullVect);
    VectMul3x33(torque, invInertiaWorld, out);
    GUARD_END;
}

void cPhysObj::Update(float step)
{
    GUARD_BEGIN("cPhysObj::Update");
    // Must come before Integrate, which uses force and torque and then zeroes them.
    ComputeForcesAndTorques();
    Integrate(step);
    GUARD_END;
}
