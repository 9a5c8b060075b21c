/*
 * Keeps a rigid body's contact records from step to step and decides when the body may stop
 * moving. A reset empties the resting points, AddColisionPoint collects new ones, and TestStop,
 * once the body is slow, has PrepareRestingSurface flatten them along the weight before
 * GravityInRestingSurface looks for the centre among them. That order matters, as the two share
 * resting and projectedPoints. Stillness is also measured over time: FollowSleep averages recent
 * poses against a reference pose, while TakeTouch measures drift from the place RestAt stored.
 */
#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_obj.h"
#include "render/render.h"

namespace {

// The angle test's bound, slightly above pi.
constexpr float HALF_TURN = 3.1416f;
constexpr float FULL_TURN = 6.2831855f;

} // namespace

void cPhysObj::ResetColisionParameters()
{
    GUARD_BEGIN("cPhysObj::ResetColisionParameters");
    ResetColisionImpulses();
    TakeDamage();
    flags &= ~PHYS_STATE_MET_OBJECT;
    nRestingPoints = 0;
    if (!(flags & PHYS_STATE_ACTIVE))
    {
        // A sleeping object keeps knowing what it rests on.
        nContacts = nBodiesInContact;
        for (int i = 0; i < nContacts; i++)
        {
            const tPhysBodyInContact& b = bodiesInContact[i];
            tPhysContact& c = contacts[i];
            c.prev = 1;
            c.otherIndex = b.index;
            c.otherManager = b.manager;
            c.normal = b.normal;
            // The body record has no plane point to copy. With both points null, IsCrushed
            // compares 0 with 0, so rebuilt contacts never report a crush.
            c.planePoint = nullVect;
            c.placed = 0;
        }
        return;
    }
    // Contacts, ground level and the collided flag then carry over from the last step; the resting
    // points are already gone.
    if (flags & PHYS_STATE_KEEP_CONTACTS)
        return;
    ResetBodyContacts();
    MarkPrevContacts();
    ResetLevelFromGround();
    ForgetBodiesInContact();
    flags &= ~PHYS_STATE_COLLIDED;
    GUARD_END;
}

// An immovable body is its own ground, level 0. A movable one keeps its level only if it touched a
// plane.
void cPhysObj::ResetLevelFromGround()
{
    if (invMass == 0.0f)
        levelFromGround = 0;
    else if (!touchedPlane)
        levelFromGround = PHYS_LEVEL_UNSUPPORTED;
}

void cPhysObj::SetLevelFromGround(int level)
{
    if (levelFromGround >= 0 && levelFromGround <= PHYS_LEVEL_UNSUPPORTED)
        levelFromGround = level;
}

// A sleeping body counts as grounded whatever its level says.
int cPhysObj::IsOnGround()
{
    if (!(flags & PHYS_STATE_ACTIVE))
        return 1;
    return levelFromGround < PHYS_LEVEL_UNSUPPORTED ? 1 : 0;
}

// Looks for two planes (otherIndex -1) that face each other with no room between, measuring both
// along the first normal. A floor at y = 1 facing up and a ceiling at y = 0.8 facing down give a =
// 1 and b = 0.8, so the body is crushed; a ceiling at y = 3 leaves room.
int cPhysObj::IsCrushed()
{
    GUARD_BEGIN("cPhysObj::IsCrushed");
    for (int i = 0; i < nContacts; i++)
    {
        const tPhysContact& ci = contacts[i];
        if (ci.otherIndex != -1)
            continue;
        for (int j = i + 1; j < nContacts; j++)
        {
            const tPhysContact& cj = contacts[j];
            if (cj.otherIndex != -1 || (ci.normal | cj.normal) >= 0.0f)
                continue;
            float a = ci.normal | ci.planePoint;
            float b = ci.normal | cj.planePoint;
            Truncate4(a, 3);
            Truncate4(b, 3);
            if (b < a)
                return 1;
        }
    }
    return 0;
    GUARD_END;
}

int cPhysObj::TestStop()
{
    GUARD_BEGIN("cPhysObj::TestStop");
    if (!(flags & PHYS_STATE_ACTIVE) && !(flags & PHYS_STATE_MET_OBJECT))
        return 1;
    // Squared limits save the roots: 0.25 stands for a speed of 0.5, and 2.25 below for a spin of
    // 1.5. Speed still pending counts too.
    if (VectLenSquared(linearSpeed + pendingSpeed) < 0.25f)
    {
        // An immovable body needs neither low spin nor support to stop.
        if (invMass == 0.0f)
            return 1;
        if (VectLenSquared(angularSpeed) < 2.25f && levelFromGround < PHYS_LEVEL_UNSUPPORTED)
        {
            // The support test: the surface from this step's resting points,
            // then the centre of gravity over it.
            PrepareRestingSurface();
            if (GravityInRestingSurface())
                return 1;
        }
    }
    return 0;
    GUARD_END;
}

namespace {

// The largest change of one body axis between two orientations (about the
// angle turned, for small turns).
float Turned(const m3x3& a, const m3x3& b)
{
    // Works on squared lengths and takes one root at the end. A turn of 0.1 rad about one row
    // moves the other two by 2 sin 0.05, about 0.09996.
    float most = 0.0f;
    for (int r = 0; r < 3; r++)
    {
        const float l = VectLenSquared(a.Row(r) - b.Row(r));
        if (l > most)
            most = l;
    }
    return std::sqrt(most);
}

// Takes out of v what pushes into a support whose normal n points into the
// body.
void Held(tVect3& v, const tVect3& n)
{
    // n must be of unit length. With n = (0, 1, 0), v = (1, -2, 0) gives into = -2 and becomes (1,
    // 0, 0); motion away from the support is left alone.
    const float into = v | n;
    if (into < 0.0f)
        v -= into * n;
}

} // namespace

// The farthest reach from the centre, dimensions being half sizes: a box of 0.3, 0.4, 1.2 gives
// 1.3.
float cPhysObj::Extent() const
{
    const tVect3& d = dimensions;
    switch (objType)
    {
    case PHYS_OBJ_SPHERE: return std::fabs(d.x);
    case PHYS_OBJ_CYLINDER: return std::sqrt(d.x * d.x + d.y * d.y);
    default: return VectLen(d);
    }
}

// An upper bound on the speed of any point of the body, as if the spin's share lay along the
// linear motion.
float cPhysObj::MotionSpeed(const tVect3& linear, const tVect3& angular) const
{
    return VectLen(linear) + Extent() * VectLen(angular);
}

int cPhysObj::TurnsFree() const
{
    GUARD_BEGIN("cPhysObj::TurnsFree");
    return objType == PHYS_OBJ_BOX && invMass != 0.0f && !HostDrives() &&
                   MotionSpeed(nullVect, angularSpeed) > kSleepSpeed
               ? 1
               : 0;
    GUARD_END;
    return 0;
}

void cPhysObj::FollowSleep(float step, int acted)
{
    // Its stillness starts again from where it is: the trail is filled with
    // that pose, so a body let go at rest is measured from its first step.
    if (acted || nRestTrail == 0)
    {
        for (tRestPose& p : restTrail)
            p = {position, orientation};
        nRestTrail = kSleepWindow;
        restTrailNext = 0;
        // Zero makes the test below take a new reference pose, however near the old one is.
        sleepTime = 0.0f;
    }
    restTrail[restTrailNext] = {position, orientation};
    restTrailNext = (restTrailNext + 1) % kSleepWindow;
    // The mean pose of the window: the jitter of a resting body averages
    // out.
    tVect3 at = nullVect;
    // A mean of rotation matrices is in general no rotation itself; it serves only for comparing
    // rows in Turned.
    m3x3 turn;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            turn.m[r][c] = 0.0f;
    for (const tRestPose& p : restTrail)
    {
        at += p.position;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                turn.m[r][c] += p.orientation.m[r][c];
    }
    const float scale = 1.0f / float(kSleepWindow);
    at = scale * at;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            turn.m[r][c] *= scale;
    // Still while that mean stays near where its stillness began: its mean
    // speed and spin over the time to sleep under kStillSpeed and
    // kSleepSpin, so a body that creeps or turns, however slowly, is not.
    const bool near = VectLen(at - stillPlace) <= kStillSpeed * kTimeToSleep &&
                      Turned(turn, stillTurn) <= kSleepSpin * kTimeToSleep;
    if (sleepTime == 0.0f || !near)
    {
        // The reference moves only when stillness breaks, so slow creep adds up against it.
        stillPlace = at;
        stillTurn = turn;
        sleepTime = step;
    }
    else
        sleepTime += step;
}

void cPhysObj::RestAt()
{
    restPlace = position;
    restTurn = nullVect;
}

// Returns 1, changing nothing, when the touch moves the body too fast or too far from restPlace;
// otherwise takes the small shift and returns 0. Since restPlace stays put, repeated small touches
// add up.
int cPhysObj::TakeTouch(float step)
{
    tVect3 v = linearSpeed + pendingSpeed;
    tVect3 move = position - savedState->position + step * v;
    for (int k = 0; k < nBodiesInContact; k++)
    {
        // A plane's record holds its normal, a body's the way to the body.
        const tPhysBodyInContact& r = bodiesInContact[k];
        // Only planes and bodies below hold it. The way to a body below points down, so it is
        // negated to point into this one.
        if (r.index < 0 || r.normal.y < -PHYS_FLOOR_NORMAL_Y)
        {
            const tVect3 n = r.index < 0 ? r.normal : -r.normal;
            Held(v, n);
            Held(move, n);
        }
    }
    const tVect3 to = savedState->position + move;
    const tVect3 turn = restTurn + step * angularSpeed;
    if (VectLen(v) > kSleepSpeed || VectLen(to - restPlace) + Extent() * VectLen(turn) > kWakeDrift)
        return 1;
    position = to;
    // The turn is only summed here; orientation is not changed.
    restTurn = turn;
    return 0;
}

void cPhysObj::AddColisionPoint(const tVect3& point)
{
    // Points past the limit are dropped, which keeps the index inside the array.
    if (nRestingPoints < PHYS_MAX_RESTING_POINTS)
        restingPoints[nRestingPoints++] = point;
}

tVect3 cPhysObj::Weight() const
{
    if (weightForceId < 0 || weightForceId >= PHYS_MAX_PERM_FORCES)
        return nullVect;
    return permForces[weightForceId].force;
}

tVect3 cPhysObj::GravityDirection() const
{
    return Unit(Weight());
}

void cPhysObj::PrepareRestingSurface()
{
    GUARD_BEGIN("cPhysObj::PrepareRestingSurface");
    resting = 0;
    // Fewer than three points span no area, so resting stays 0 and the gravity test fails.
    if (nRestingPoints <= 2 || levelFromGround >= PHYS_LEVEL_UNSUPPORTED)
        return;
    resting = 1;
    const tVect3 g = GravityDirection();
    // Removes each point's part along g: with g = (0, -1, 0), the point (2, 5, 3) becomes (2, 0,
    // 3).
    for (int i = 0; i < nRestingPoints; i++)
        projectedPoints[i] = restingPoints[i] - (restingPoints[i] | g) * g;
    GUARD_END;
}

// Measures each point's angle around the centre, starting from the first point. The centre is
// outside when some arc of half a turn holds no point, and such an arc must contain the direction
// opposite the first point, so one gap decides. Angles 0, 2.094, 4.189 leave 2.095 and pass; 0,
// 0.5, 1.0 leave 6.283 - 1.0 = 5.283 and fail.
int cPhysObj::GravityInRestingSurface()
{
    GUARD_BEGIN("cPhysObj::GravityInRestingSurface");
    if (resting != 1)
        return 0;
    const tVect3 g = GravityDirection();
    const tVect3 c = position - (position | g) * g;
    const tVect3 u0 = Unit(projectedPoints[0] - c);
    restingAngles[0] = 0.0f;
    float smallest = FULL_TURN, largest = 0.0f;
    for (int i = 1; i < nRestingPoints; i++)
    {
        const tVect3 ui = Unit(projectedPoints[i] - c);
        const float cosine = ui | u0;
        // Rounding can take the dot product of two unit vectors just past 1, where acos gives NaN.
        float angle = std::acos(cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine));
        Truncate4(angle, 5);
        // acos covers only half a turn; the cross product's side along g tells 2.094 from 4.189.
        if (((ui ^ u0) | g) > 0.0f)
            angle = FULL_TURN - angle;
        restingAngles[i] = angle;
        if (angle >= HALF_TURN)
        {
            if (angle < smallest)
                smallest = angle;
        }
        else if (angle > largest)
            largest = angle;
    }
    return smallest - largest < HALF_TURN ? 1 : 0;
    GUARD_END;
}

void cPhysObj::SortRestingPoints()
{
    // Only the angles are swapped, so afterwards index i need not match projectedPoints[i].
    for (int pass = 0; pass < nRestingPoints; pass++)
        for (int i = 0; i + 1 < nRestingPoints; i++)
            if (restingAngles[i] > restingAngles[i + 1])
            {
                const float t = restingAngles[i];
                restingAngles[i] = restingAngles[i + 1];
                restingAngles[i + 1] = t;
            }
}

void cPhysObj::DeactivateObject(int zeroSpeeds)
{
    if (!(flags & PHYS_STATE_KEEP_SPEEDS) && zeroSpeeds)
        linearSpeed = angularSpeed = nullVect;
    // Instantaneous forces are dropped even when the speeds are kept; permanent ones, the weight
    // among them, stay.
    nInstForces = 0;
    force = torque = lastLinearSpeed = nullVect;
    flags &= ~PHYS_STATE_ACTIVE;
}

void cPhysObj::FilterColisionSpeeds()
{
    GUARD_BEGIN("cPhysObj::FilterColisionSpeeds");
    FilterSpeeds(0, 12.0f, 5.0f);
    flags |= PHYS_STATE_COLLIDED;
    GUARD_END;
}

void cPhysObj::DrawColisionNormals()
{
    GUARD_BEGIN("cPhysObj::DrawColisionNormals");
    if (!render)
        return;
    for (int i = 0; i < nContacts; i++)
        render->DrawDart(contacts[i].point, contacts[i].normal, 0xFFFFFFFFu, 1.0f);
    GUARD_END;
}
