/*
 * Gives fixed bodies infinite mass by zeroing their inverse mass and inertia, and leaves the
 * answer to a contact to the other body. A wall first pushes that body out, then asks whether it
 * rests on the contact and sends it to the resting answer or the plane answer, with the wall's
 * linearSpeed as the surface speed. A band registers a contact and turns the body's pendingSpeed
 * towards its own direction.
 */
#include "physics/phys_obj_wall.h"

#include "core/guard.h"
#include "math/constants.h"

namespace {

bool IsFixed(const cPhysObj* o)
{
    return o->objType == PHYS_OBJ_WALL || o->objType == PHYS_OBJ_ROLLING_BAND;
}

tVect3 UnitOrZero(const tVect3& v)
{
    const float len = VectLen(v);
    return len != 0.0f ? v / len : nullVect;
}

// Bodies stacked higher than this do not rest on the band.
constexpr int32_t BAND_RESTING_LEVEL = 100;

} // namespace

void cPhysFixedObj::Init()
{
    GUARD_BEGIN("cPhysFixedObj::Init");
    invMass = 0.0f;
    weightForceId = AddPermForce(nullVect);
    inertia = invInertiaWorld = o3x3;
    levelFromGround = 0;
    GUARD_END;
}

// ---------------------------------------------------------------- wall

cPhysWall::cPhysWall()
{
    Init();
    objType = PHYS_OBJ_WALL;
}

void cPhysWall::Integrate(float step)
{
    GUARD_BEGIN("cPhysWall::Integrate");
    position += step * linearSpeed;
    Rotate(step * angularSpeed);
    GUARD_END;
}

void cPhysWall::SolveColisions(cPhysObj* other, _tColision& col, const tVect3&)
{
    GUARD_BEGIN("cPhysWall::SolveColisions");
    if (!other || IsFixed(other))
        return;
    // Kept before the separation, which is handed col, so that RestsOn judges the depth at which
    // the bodies met.
    const float overlap = col.depth;
    int thisBlocked = 0, otherBlocked = 0;
    GetOutOfColisionWithBody(col, other, thisBlocked, otherBlocked);
    if (otherBlocked)
        return;
    col.reference = other->position;
    if (other->RestsOn(col, overlap))
        other->SolveRestingContact(col, linearSpeed);
    else
    {
        other->againstFace = 1;
        other->SolveColisions(nullptr, col, linearSpeed);
        other->againstFace = 0;
    }
    GUARD_END;
}

// The limits are on squared lengths, so both speeds must be below 0.1.
int cPhysWall::TestStop()
{
    return VectLenSquared(linearSpeed) < 0.01f && VectLenSquared(angularSpeed) < 0.01f ? 1 : 0;
}

// ---------------------------------------------------------------- rolling band

cPhysRollingBand::cPhysRollingBand() : bandSpeed(0.0f)
{
    Init();
    objType = PHYS_OBJ_ROLLING_BAND;
}

void cPhysRollingBand::Init()
{
    GUARD_BEGIN("cPhysRollingBand::Init");
    cPhysFixedObj::Init();
    bandSpeed = 0.0f;
    GUARD_END;
}

void cPhysRollingBand::SetLinearSpeed(const tVect3& v)
{
    GUARD_BEGIN("cPhysRollingBand::SetLinearSpeed");
    bandSpeed = VectLen(v);
    cPhysObj::SetLinearSpeed(v);
    GUARD_END;
}

void cPhysRollingBand::SolveColisions(cPhysObj* other, _tColision&, const tVect3&)
{
    GUARD_BEGIN("cPhysRollingBand::SolveColisions");
    if (!other || IsFixed(other) || other->levelFromGround > BAND_RESTING_LEVEL)
        return;
    other->AddContact(this, nullVect, nullVect, 0.0f, nullVect);
    // Towards the band's speed from whatever carried the body before.
    const tVect3 s = UnitOrZero(UnitOrZero(other->pendingSpeed) + linearSpeed);
    // linearSpeed was added at full length to a unit vector, so a faster band turns the body
    // sooner. With pendingSpeed (0, 0, 5) and a band at (2, 0, 0) the sum is (2, 0, 1) and the
    // result about (1.79, 0, 0.89), of length 2 again.
    other->pendingSpeed = s * bandSpeed;
    GUARD_END;
}
