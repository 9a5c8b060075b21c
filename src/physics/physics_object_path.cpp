// cPhysicsObject: path following. The object keeps its own copy of the
// points, steers towards the current one horizontally and moves on when it
// is within 0.3 of it.
#include <cmath>

#include "core/debug_system.h"
#include "core/guard.h"
#include "math/constants.h"
#include "physics/physics_object.h"

namespace {

// The point array is sized in whole blocks of this many points.
constexpr int kPointBlock = 32;

// Cuts toward zero to five decimals.
inline float Truncate5Digits(float v)
{
    return std::trunc(v * 100000.0f) / 100000.0f;
}

}

void cPhysicsObject::InitMovement()
{
    GUARD_BEGIN("cPhysicsObject::InitMovement");
    if (points)
        cDebugSystem::SafeFree(points);
    points = static_cast<tVect3*>(cDebugSystem::SafeMalloc(sizeof(tVect3) * kPointBlock));
    maxPoints = kPointBlock;
    moveDir = nullVect;
    // An index of -1 with no points makes GetForwardDir return zero and ReachedCurrentDestination
    // return 0.
    curPoint = -1;
    numPoints = 0;
    physObj->flags |= PHYS_STATE_DESTINATION_REACHED;
    GUARD_END;
}

void cPhysicsObject::InitiateMovement()
{
    UserStop();
    Idle();
    curPoint = 0;
    moveDir = nullVect;
    // ComputeMoveDir checks for an already reached first point only while this flag is clear.
    physObj->flags &= ~PHYS_STATE_DESTINATION_REACHED;
    numPoints = 0;
    // Stays set until Commanded clears it for the command StartPath issues next.
    physObj->flags |= PHYS_STATE_COMMANDS_TAKEN;
}

void cPhysicsObject::ReallocPointsList(int n)
{
    GUARD_BEGIN("cPhysicsObject::ReallocPointsList");
    // Always ends above n: 33 points give room for 64, and 64 give room for 96.
    const int grown = (n / kPointBlock + 1) * kPointBlock;
    // SafeRealloc takes the size first and the pointer second, the reverse of the standard
    // realloc.
    points = static_cast<tVect3*>(cDebugSystem::SafeRealloc(sizeof(tVect3) * static_cast<size_t>(grown), points));
    maxPoints = grown;
    GUARD_END;
}

void cPhysicsObject::CopyPoints(const tVect3* pts, int n)
{
    // The array grows but is never shrunk here, so a shorter path reuses the block.
    if (maxPoints < n)
        ReallocPointsList(n);
    for (int i = 0; i < n; i++)
        points[i] = pts[i];
    numPoints = n;
}

void cPhysicsObject::SetCommand()
{
    // Keeps run, but also drops a pending jump and zeroes commandDir.
    ClearCommands(0);
    if (moveType & 2)
        forward = 1.0f;
    if (moveType & 4)
        backward = 1.0f;
    if (moveType & 8)
        strafeLeft = 1.0f;
    if (moveType & 16)
        strafeRight = 1.0f;
}

int cPhysicsObject::ReachedCurrentDestination()
{
    if (curPoint < 0 || curPoint >= numPoints)
        return 0;
    const tVect3& p = points[curPoint];
    const tVect3& q = physObj->position;
    // Compares squares, 0.09 being 0.3 squared, and ignores height: offsets of 0.2 in x and z give
    // 0.08 and count as reached.
    return (p.x - q.x) * (p.x - q.x) + (p.z - q.z) * (p.z - q.z) < 0.09f ? 1 : 0;
}

void cPhysicsObject::GetForwardDir(tVect3& out)
{
    if (curPoint < 0 || curPoint >= numPoints)
    {
        out = nullVect;
        return;
    }
    out = points[curPoint] - physObj->position;
    out.y = 0.0f;
    // An object exactly above or below its point has no horizontal direction; out then stays zero
    // instead of being divided by a zero length.
    if (VectLen(out) != 0.0f)
        VectNor(out);
}

void cPhysicsObject::ComputeMoveDir()
{
    moveDir = nullVect;
    // Handles a path whose first point is within reach at the start: a single point ends it,
    // otherwise the second becomes current. SetNextDestination calls back into this method, but
    // curPoint is then 1, so the recursion stops there.
    if (curPoint == 0 && !(physObj->flags & PHYS_STATE_DESTINATION_REACHED) && ReachedCurrentDestination())
    {
        if (numPoints < 2)
        {
            ForceStop();
            return;
        }
        SetNextDestination();
    }
    tVect3 d;
    GetForwardDir(d);
    moveDir = d;
    tVect3 f = nullVect, s = nullVect;
    if (moveType & 2)
        f = d;
    else if (moveType & 4)
        f = -d;
    if (moveType & 8)
        s = tVect3(d.z, 0.0f, -d.x);
    else if (moveType & 16)
        s = tVect3(-d.z, 0.0f, d.x);
    // The levels weigh the mix. For type 10 at the default speeds, d along +z gives (1.5, 0, 3),
    // normalised to about (0.447, 0, 0.894). If all levels are 0, moveDir is zero.
    const float a = speed.forwardSpeed * forward + speed.backwardSpeed * backward;
    const float b = (strafeLeft + strafeRight) * speed.strafeSpeed;
    moveDir = a * f + b * s;
    if (VectLen(moveDir) != 0.0f)
        VectNor(moveDir);
}

void cPhysicsObject::SetNextDestination()
{
    // Callers make sure a further point exists. commandDir is then written directly, without
    // registering a new command.
    curPoint++;
    ComputeMoveDir();
    commandDir = moveDir;
}

void cPhysicsObject::UpdateMovement()
{
    if (numPoints == 0)
        return;
    if (!ReachedCurrentDestination())
    {
        // Recomputed on every call, because the direction to the point changes as the object
        // moves.
        ComputeMoveDir();
        commandDir = moveDir;
    }
    else if (curPoint < numPoints - 1)
        SetNextDestination();
    else
    {
        physObj->flags |= PHYS_STATE_DESTINATION_REACHED;
        // Must come before the two calls below, since Idle and the command branch of UserStop
        // refuse while points remain.
        numPoints = 0;
        UserStop();
        Idle();
    }
}

float cPhysicsObject::GetAIOrientation()
{
    // For a unit moveDir, z is the cosine of the heading. Cutting the digits brings a rounding
    // excess such as 1.0000001 back to 1, within the domain of acos.
    const float c = Truncate5Digits(moveDir.z);
    const float a = std::acos(c);
    // The member keeps its truncated x.
    moveDir.x = Truncate5Digits(moveDir.x);
    // acos covers only half a turn, so the sign of x picks the side: (-0.7071, 0, 0.7071) gives 45
    // degrees, turned into 315. A zero moveDir yields 90.
    const float heading = moveDir.x >= 0.0f ? a : 6.2831855f - a;
    return heading * 57.295776f;
}

void cPhysicsObject::SetMoveType(int t)
{
    switch (t)
    {
    // Accepts one direction or a forward or backward bit plus one strafe bit, such as 10 = 2 + 8.
    // Opposites such as 6 become 0, which clears the levels.
    case 2:
    case 4:
    case 8:
    case 10:
    case 12:
    case 16:
    case 18:
    case 20: moveType = t; break;
    default: moveType = 0; break;
    }
    SetCommand();
    ComputeMoveDir();
}

void cPhysicsObject::StartPath(tVect3* pts, int n, int type, void (cPhysicsObject::*command)(const tVect3&))
{
    GUARD_BEGIN("cPhysicsObject::StartPath");
    // An unusable list leaves the current path and moveType untouched.
    if (n <= 0 || !pts)
        return;
    // Overwrites bits left by earlier commands, since the command itself only adds its own.
    moveType = type;
    InitiateMovement();
    CopyPoints(pts, n);
    (this->*command)(moveDir);
    // Comes after the command because the direction is weighted by the levels it raises; the
    // moveDir passed to it was still zero.
    ComputeMoveDir();
    GUARD_END;
}

// Walk and run forms share a type and differ only in the run level their command sets.
void cPhysicsObject::WalkForward2(tVect3* p, int n) { StartPath(p, n, 2, &cPhysicsObject::WalkForward); }
void cPhysicsObject::RunForward2(tVect3* p, int n) { StartPath(p, n, 2, &cPhysicsObject::RunForward); }
void cPhysicsObject::WalkBackward2(tVect3* p, int n) { StartPath(p, n, 4, &cPhysicsObject::WalkBackward); }
void cPhysicsObject::RunBackward2(tVect3* p, int n) { StartPath(p, n, 4, &cPhysicsObject::RunBackward); }
void cPhysicsObject::WalkStrafeLeft2(tVect3* p, int n) { StartPath(p, n, 8, &cPhysicsObject::WalkStrafeLeft); }
void cPhysicsObject::RunStrafeLeft2(tVect3* p, int n) { StartPath(p, n, 8, &cPhysicsObject::RunStrafeLeft); }
void cPhysicsObject::WalkStrafeRight2(tVect3* p, int n) { StartPath(p, n, 16, &cPhysicsObject::WalkStrafeRight); }
void cPhysicsObject::RunStrafeRight2(tVect3* p, int n) { StartPath(p, n, 16, &cPhysicsObject::RunStrafeRight); }
