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
            c.planePoint = nullVect;
        }
        return;
    }
    if (flags & PHYS_STATE_KEEP_CONTACTS)
        return;
    ResetBodyContacts();
    MarkPrevContacts();
    ResetLevelFromGround();
    ForgetBodiesInContact();
    flags &= ~PHYS_STATE_COLLIDED;
    GUARD_END;
}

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

int cPhysObj::IsOnGround()
{
    if (!(flags & PHYS_STATE_ACTIVE))
        return 1;
    return levelFromGround < PHYS_LEVEL_UNSUPPORTED ? 1 : 0;
}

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
    const bool slow = VectLenSquared(linearSpeed + pendingSpeed) < 0.25f;
    if (!(flags & PHYS_STATE_ACTIVE))
    {
        if (!(flags & PHYS_STATE_MET_OBJECT))
            return 1;
        // Touched while asleep: it stays asleep unless the touch set it
        // moving. What it rests on is what it stopped on; this step's resting
        // points are only those of the body that touched it, and would put a
        // heavy body that something lands on off-centre off its support.
        return slow && (invMass == 0.0f || (VectLenSquared(angularSpeed) < 2.25f &&
                                            levelFromGround < PHYS_LEVEL_UNSUPPORTED))
                   ? 1
                   : 0;
    }
    if (slow)
    {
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

int cPhysObj::Stirred() const
{
    // A millimetre, a millimetre a second and a hundredth of a radian a
    // second: far below any push, above what a touch that only rests on it
    // leaves (nothing, when the body is held by what it rests on).
    constexpr float kMoved = 0.001f;
    constexpr float kSpeed = 0.001f;
    constexpr float kSpin = 0.01f;
    const cPhysState& s = *savedState;
    return VectLenSquared(position - s.position) > kMoved * kMoved ||
                   VectLenSquared(linearSpeed + pendingSpeed - s.linearSpeed) > kSpeed * kSpeed ||
                   VectLenSquared(angularSpeed - s.angularSpeed) > kSpin * kSpin
               ? 1
               : 0;
}

void cPhysObj::ReturnToRest()
{
    position = savedState->position;
    linearSpeed = savedState->linearSpeed;
    angularSpeed = savedState->angularSpeed;
    pendingSpeed = nullVect;
}

int cPhysObj::DrivenByItsForces() const
{
    constexpr float kSpeed = 0.01f;
    // The speed along the force above kSpeed, compared squared.
    const float along = linearSpeed | stepForce;
    return along > 0.0f && along * along > kSpeed * kSpeed * VectLenSquared(stepForce) ? 1 : 0;
}

void cPhysObj::AddColisionPoint(const tVect3& point)
{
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
    if (nRestingPoints <= 2 || levelFromGround >= PHYS_LEVEL_UNSUPPORTED)
        return;
    resting = 1;
    const tVect3 g = GravityDirection();
    for (int i = 0; i < nRestingPoints; i++)
        projectedPoints[i] = restingPoints[i] - (restingPoints[i] | g) * g;
    GUARD_END;
}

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
        float angle = std::acos(cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine));
        Truncate4(angle, 5);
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
