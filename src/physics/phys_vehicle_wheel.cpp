// The vehicle's wheels and suspensions: spring force, ground ray, the
// wheel's sphere contact, and their records (phys_vehicle_parts.h).
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "physics/phys_colision_record.h"
#include "physics/phys_sphere_tests.h"
#include "physics/phys_vehicle.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"

namespace {

// How far above its bump stop a spring still rests on it (m).
constexpr float BUMP_SLOP = 0.005f;

// Row 1 of the orientation matrix serves as the hull's up axis. The vehicle must already have its
// physObj, as nothing here checks it.
tVect3 VehHullUp(const cPhysVehicle* v)
{
    const m3x3& o = v->physObj->orientation;
    return tVect3(o.m[1][0], o.m[1][1], o.m[1][2]);
}

} // namespace

cPhysWheel::cPhysWheel()
{
    // The wheel owns this record, and the destructor frees it. It is zeroed and typed RAYHIT_NONE
    // so that GroundNormal falls back to contactNormal until a ray has hit something.
    hit = snew<tRayHitInfo>();
    memset(hit, 0, sizeof(tRayHitInfo));
    hit->type = RAYHIT_NONE;
}

cPhysWheel::~cPhysWheel() { quietsdelete(hit); }

void cPhysWheel::SnapToGround()
{
    if (!(flags & WHEEL_ON_GROUND) || !owner)
        return;
    // The centre goes 0.1 less than the radius above the contact along the hull's up axis: a
    // radius of 0.4 puts it 0.3 up. The suspension's ray length takes off the same 0.1, so change
    // both together.
    physObj->position = contactPoint + VehHullUp(owner) * (radius - 0.1f);
}

tVect3 cPhysWheel::GroundNormal() const
{
    // The ray's surface normal is preferred, because the suspension test stores the hull's up axis
    // in contactNormal. The length test turns away a normal that was left at zero.
    return hit && hit->type != RAYHIT_NONE && VectLenSquared(hit->normal) > 0.5f ? hit->normal : contactNormal;
}

// Tests the wheel as a sphere against terrain and then against the BSP, keeping the highest
// contact point found. Returns 1 when either test touches, and 0 with the contact cleared
// otherwise.
int cPhysWheel::TestCollisions()
{
    GUARD_BEGIN("cPhysWheel::TestCollisions");
    contactPoint = tVect3(0, 0, 0);
    contactNormal = tVect3(0, 0, 0);
    flags &= uint8_t(~WHEEL_ON_GROUND);
    float best = -1e18f;
    const tVect3 centre = physObj->position;
    const float r = GetRadius();
    tVect3 tNormal(0, 0, 0), tPoint(0, 0, 0);
    bool terrain = false;
    if (g_bsp && SphereOnTerrain(centre, r, g_bsp, nullptr, nullptr, tNormal, tPoint))
    {
        flags |= WHEEL_ON_GROUND;
        terrain = true;
        if (tPoint.y > -1e18f)
            best = tPoint.y;
    }
    int count = 8;
    float depths[8];
    tVect3 normals[8], points[8];
    int winner = -1;
    if (g_bsp && SphereVsBsp(centre, r, g_bsp, count, depths, normals, points))
    {
        flags |= WHEEL_ON_GROUND;
        // The terrain height is already in best, so a BSP point wins only by being strictly
        // higher. The second bound keeps k inside the arrays whatever count comes back.
        for (int k = 0; k < count && k < 8; ++k)
            if (points[k].y > best)
            {
                best = points[k].y;
                winner = k;
            }
    }
    if (!(flags & WHEEL_ON_GROUND))
        return 0;
    if (winner >= 0)
    {
        contactPoint = points[winner];
        contactNormal = normals[winner];
    }
    else if (terrain)
    {
        contactPoint = tPoint;
        contactNormal = tNormal;
    }
    // g_bsp needs no check here, since WHEEL_ON_GROUND is set above only when it exists.
    g_bsp->AddDebugLine(contactPoint, contactPoint + contactNormal, 0xFFFFFFFFu);
    return 1;
    GUARD_END;
    return 0;
}

int cPhysWheel::Save(cByteStream* s)
{
    GUARD_BEGIN("cPhysWheel::Save");
    if (!cPhysicsObject::Save(s))
        return 0;
    // Load reads these fields back in the same order, so any change must be made in both and in
    // PHYS_WHEEL_RECORD_EXTRA. The ray hit is not among them.
    s->WriteFloat(radius);
    s->WriteFloat(grip);
    s->WriteFloat(lateralCoef);
    for (const tVect3* v : {&contactPoint, &contactNormal})
    {
        s->WriteFloat(v->x);
        s->WriteFloat(v->y);
        s->WriteFloat(v->z);
    }
    s->WriteInt32(terrainMaterial);
    s->WriteFloat(tireQuality);
    s->WriteByte(flags);
    return s->IsValid() ? 1 : 0;
    GUARD_END;
    return 0;
}

int cPhysWheel::Load(cByteStream* s)
{
    GUARD_BEGIN("cPhysWheel::Load");
    // Checking the size of the base record and the wheel's part together refuses a short stream
    // before any field is overwritten.
    if (s->GetReadByteSize() < PHYS_REC_SIZE + PHYS_WHEEL_RECORD_EXTRA)
        return 0;
    if (!cPhysicsObject::Load(s))
        return 0;
    radius = s->ReadFloat();
    grip = s->ReadFloat();
    lateralCoef = s->ReadFloat();
    for (tVect3* v : {&contactPoint, &contactNormal})
    {
        v->x = s->ReadFloat();
        v->y = s->ReadFloat();
        v->z = s->ReadFloat();
    }
    terrainMaterial = s->ReadInt32();
    tireQuality = s->ReadFloat();
    flags = s->ReadByte();
    return s->IsValid() ? 1 : 0;
    GUARD_END;
    return 0;
}

// ---- suspension -------------------------------------------------------------

void cPhysSuspension::FillBumpStop(float l)
{
    GUARD_BEGIN("cPhysSuspension::FillBumpStop");
    // The hull rests on its bump stop while the spring is within a slop of
    // it, as a contact is kept within a slop of touching: a hull carrying
    // more than its springs can bear stays held there rather than being
    // pushed off and falling back every few steps. Only the part past the
    // stop is pushed out.
    if (l >= bumpLength + BUMP_SLOP)
        return;
    const tVect3 n = wheel ? wheel->GroundNormal() : tVect3(0, 1, 0);
    bumpColision.point = mountPos;
    bumpColision.normal = n;
    // A quarter of the overshoot is reported: with bumpLength 0.2 and l 0.16 the depth is 0.01.
    // Inside the slop the depth is 0, but the contact is still raised.
    bumpColision.depth = l < bumpLength ? 0.25f * (bumpLength - l) : 0.0f;
    bumpColision.nPoints = 1;
    bumpColision.reference = -n;
    colisionPending = 1;
    GUARD_END;
}

void cPhysSuspension::ReadBumpStop()
{
    GUARD_BEGIN("cPhysSuspension::ReadBumpStop");
    // FillBumpStop only ever raises the flag, so it is lowered first; otherwise a spring that has
    // left its stop would keep the old contact.
    colisionPending = 0;
    if (wheel && wheel->physObj && (wheel->flags & WHEEL_ON_GROUND))
        FillBumpStop(VectLen(mountPos - wheel->physObj->position));
    GUARD_END;
}

void cPhysSuspension::ComputeForce()
{
    GUARD_BEGIN("cPhysSuspension::ComputeForce");
    const float l = VectLen(springVector);
    // A zero-length spring has no direction, and the zero vector avoids dividing by l.
    const tVect3 u = l > 0.0f ? springVector * (1.0f / l) : tVect3(0, 0, 0);
    length = l;
    // This needs the measured l, as the clamp below would hide how far the spring is past its
    // stop.
    FillBumpStop(l);
    if (l < bumpLength)
    {
        force = tVect3(0, 0, 0);
        // There is no return here, unlike the overstretched case: the clamped length goes on to
        // the spring formula, so a bottomed spring still pushes if bumpLength is below restLength.
        length = bumpLength;
    }
    else if (l > maxLength)
    {
        force = tVect3(0, 0, 0);
        length = maxLength;
        return;
    }
    if (length < restLength)
    {
        const float x = restLength - length;
        // The added 0.1 is a preload: with restLength 0.4, length 0.3 and springConst 20000 the
        // spring gives 4000, not 2000.
        const float spring = (x + 0.1f) * springConst;
        // Mount speed along the spring lowers the push and speed against it raises it.
        // springVector is not normalised, so damping also grows with the spring's length, and it
        // fades to nothing as x nears 0.
        const float damper = -(mountSpeed | springVector) * x * dampConst;
        force = u * (spring + damper);
    }
    else
        force = tVect3(0, 0, 0);
    GUARD_END;
}

int cPhysSuspension::TestCollisions()
{
    GUARD_BEGIN("cPhysSuspension::TestCollisions");
    if (!wheel || !vehicle || !g_bsp)
        return 0;
    const tVect3 up = VehHullUp(vehicle);
    // Reaches the ground under a fully extended wheel: radius 0.4 and maxLength 0.3 give a ray of
    // 0.6.
    const float l = wheel->GetRadius() + maxLength - 0.1f;
    tRayHitInfo& hit = *wheel->hit;
    const int32_t keptMaterial = wheel->terrainMaterial;
    const int r = g_bsp->HitCache(mountPos, -up, l, hit);
    // Cleared before the result is judged, so a miss leaves the wheel off the ground. The contact
    // point, normal and WHEEL_ON_TERRAIN then keep their last values, so test WHEEL_ON_GROUND
    // first.
    wheel->flags &= uint8_t(~WHEEL_ON_GROUND);
    // A surface whose normal points against the spring is not accepted as ground.
    if (r == 1 && (Unit(springVector) | hit.normal) >= 0.0f)
    {
        // A hit on an entity keeps the wheel's previous material.
        wheel->terrainMaterial = hit.type == RAYHIT_ENTITY ? keptMaterial : hit.material;
        wheel->contactNormal = up;
        wheel->contactPoint = hit.point;
        wheel->flags |= WHEEL_ON_GROUND;
        if (hit.type == RAYHIT_TERRAIN)
            wheel->flags |= WHEEL_ON_TERRAIN;
        else
            wheel->flags &= uint8_t(~WHEEL_ON_TERRAIN);
        return 1;
    }
    return 0;
    GUARD_END;
    return 0;
}

int cPhysSuspension::Save(cByteStream* s)
{
    GUARD_BEGIN("cPhysSuspension::Save");
    auto vect = [s](const tVect3& v) {
        s->WriteFloat(v.x);
        s->WriteFloat(v.y);
        s->WriteFloat(v.z);
    };
    s->WriteFloat(springConst);
    s->WriteFloat(dampConst);
    vect(force);
    vect(tirePos);
    vect(prevMountPos);
    vect(mountPos);
    s->WriteFloat(restLength);
    vect(springVector);
    // Nothing in the force or contact code here uses spare, but it holds a place in the record and
    // Load expects it.
    vect(spare);
    vect(mountSpeed);
    s->WriteFloat(maxLength);
    s->WriteFloat(bumpLength);
    PhysWriteColision(s, bumpColision);
    s->WriteByte(colisionPending ? 1 : 0);
    s->WriteFloat(length);
    return s->IsValid() ? 1 : 0;
    GUARD_END;
    return 0;
}

int cPhysSuspension::Load(cByteStream* s)
{
    GUARD_BEGIN("cPhysSuspension::Load");
    if (s->GetReadByteSize() < PHYS_SUSPENSION_RECORD_SIZE)
        return 0;
    auto vect = [s](tVect3& v) {
        v.x = s->ReadFloat();
        v.y = s->ReadFloat();
        v.z = s->ReadFloat();
    };
    springConst = s->ReadFloat();
    dampConst = s->ReadFloat();
    vect(force);
    vect(tirePos);
    vect(prevMountPos);
    vect(mountPos);
    restLength = s->ReadFloat();
    vect(springVector);
    vect(spare);
    vect(mountSpeed);
    maxLength = s->ReadFloat();
    bumpLength = s->ReadFloat();
    // By now the earlier fields are already overwritten, so a failure here leaves the suspension
    // partly loaded.
    if (!PhysReadColision(s, bumpColision))
        return 0;
    colisionPending = s->ReadByte() ? 1 : 0;
    length = s->ReadFloat();
    return s->IsValid() ? 1 : 0;
    GUARD_END;
    return 0;
}
