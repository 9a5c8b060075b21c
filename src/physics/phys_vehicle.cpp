// cPhysVehicle: construction, assembly, the setup accessors and the small
// queries (phys_vehicle.h).
#include "physics/phys_vehicle.h"

#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/phys_obj_vehicle.h"
#include "physics/phys_world_params.h"

namespace {

// Nulling the pointer after the free lets the owner be rebuilt or freed again, and lets the null
// tests in the other methods tell that the array is gone.
template <class T>
void VehFreeArray(T*& p)
{
    sdelete_array(p);
    p = nullptr;
}

template <class T>
void VehDelete(T*& p)
{
    sdelete(p);
    p = nullptr;
}

// Each element is assigned explicitly, so the pointer arrays start as nulls and the float and
// vector arrays start from known values.
template <class T>
T* VehZeroArray(size_t n, const T& zero)
{
    T* a = snew_array<T>(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = zero;
    return a;
}

} // namespace

cPhysVehicle::cPhysVehicle() : cPhysicsObject(PhysObjType(PHYS_OBJ_VEHICLE), 0)
{
    validPositions = snew<cDynamicStack<tVehicleBodyState>>(10);
    if (physObj)
        physObj->SetMaxSpeeds(50.0f, 20.0f);
    // The hull body gets a pointer back to its vehicle, so code that holds only the body can reach
    // it.
    if (cPhysObjVehicle* h = dynamic_cast<cPhysObjVehicle*>(physObj))
        h->vehicle = this;
    aabb.Init();
}

// FreeParts runs while nWheels still holds the count the wheel and suspension arrays were made
// for, because it walks them by that count.
cPhysVehicle::~cPhysVehicle()
{
    ClearCollBoxes();
    VehDelete(validPositions);
    FreeParts();
    FreeAxles();
}

void cPhysVehicle::FreeParts()
{
    VehFreeArray(springOffsets);
    VehFreeArray(tireOffsets);
    // The parts are deleted one by one before the arrays that hold them go, as freeing an array of
    // pointers frees nothing the pointers refer to.
    if (wheels)
        for (unsigned i = 0; i < nWheels; ++i)
            VehDelete(wheels[i]);
    if (suspensions)
        for (unsigned i = 0; i < nWheels; ++i)
            VehDelete(suspensions[i]);
    VehFreeArray(wheels);
    VehFreeArray(suspensions);
    VehFreeArray(traction);
    VehDelete(whinch);
    VehDelete(gearbox);
    for (cPhysDifferential*& d : differentials)
        VehDelete(d);
}

void cPhysVehicle::FreeAxles()
{
    VehFreeArray(axleCentres);
    VehFreeArray(axleHalfLengths);
    VehFreeArray(axleHeights);
}

void cPhysVehicle::SetNumWheels(unsigned n)
{
    GUARD_BEGIN("cPhysVehicle::SetNumWheels");
    // The count is refused before anything is freed, so a bad call leaves the parts and the axle
    // geometry as they were.
    if (n != VEH_WHEELS)
    {
        cDebugSystem::SendToLog(CH_PHYS, "[PHYS] ERROR: a vehicle has 4 wheels, not %u\n", n);
        return;
    }
    // The parts were made for the count they have: a new count frees them.
    if (n != nWheels)
        FreeParts();
    FreeAxles();
    nWheels = n;
    axleCentres = VehZeroArray<tVect3>(n / 2, tVect3(0, 0, 0));
    axleHalfLengths = VehZeroArray<float>(n / 2, 0.0f);
    axleHeights = VehZeroArray<float>(n / 2, 0.0f);
    GUARD_END;
}

// Builds every part for the current nWheels, so SetNumWheels must come first: with a count of 0 no
// wheel or suspension is made. Calling it again discards the earlier parts with their positions,
// suspension lengths and tyre qualities, which must then be set again.
void cPhysVehicle::Create()
{
    GUARD_BEGIN("cPhysVehicle::Create");
    FreeParts();
    const unsigned n = nWheels;
    suspensions = VehZeroArray<cPhysSuspension*>(n, nullptr);
    wheels = VehZeroArray<cPhysWheel*>(n, nullptr);
    traction = VehZeroArray<tVect3>(n, tVect3(0, 0, 0));
    for (unsigned i = 0; i < n; ++i)
    {
        cPhysWheel* w = snew<cPhysWheel>();
        wheels[i] = w;
        if (i < 2)
            w->flags |= WHEEL_FRONT;
        // On a wheel's body objIndex holds the wheel number, 0 to 3, while on the hull's body
        // UpdateCollModel reads it as a slot in the manager.
        w->physObj->objIndex = static_cast<int32_t>(i);
        w->owner = this;
        cPhysSuspension* s = snew<cPhysSuspension>();
        suspensions[i] = s;
        s->wheel = w;
        s->vehicle = this;
    }
    springOffsets = VehZeroArray<tVect3>(n, tVect3(0, 0, 0));
    tireOffsets = VehZeroArray<tVect3>(n, tVect3(0, 0, 0));
    whinch = snew<cPhysWhinch>();
    whinch->SetParent(this);
    // The kind of gearbox is settled here from the control bit, so SetGearboxType has to be called
    // before Create to affect which class is made.
    if (control & VEH_AUTOMATIC)
        gearbox = snew<cPhysGearboxAutomatic>();
    else
        gearbox = snew<cPhysGearbox>();
    gearbox->SetNumForwardGears(5);
    gearbox->SetNumReverseGears(1);
    gearbox->owner = this;
    gearbox->Build();
    gearbox->rpm = 1200.0f;
    if (gearbox->GetGear() == 0)
        gearbox->ShiftUp();
    diffRatio[0] = 2.3f;
    diffRatio[1] = 2.3f;
    diffRatio[2] = 2.6f;
    EngineStart();
    for (cPhysDifferential*& d : differentials)
        d = snew<cPhysDifferential>();
    // This comes last because it writes the driven bit into each wheel and the lock into
    // differential 0, so both must exist by now. The default is rear drive, with that differential
    // unlocked.
    SetTractionType(VEH_TRACTION_REAR);
    GUARD_END;
}

cPhysWheel* cPhysVehicle::GetWheel(int i)
{
    // The cast turns a negative index into a huge unsigned one, so the single comparison rejects
    // both ends: -1 becomes 4294967295, which is not below 4.
    return wheels && static_cast<unsigned>(i) < nWheels ? wheels[i] : nullptr;
}

cPhysSuspension* cPhysVehicle::GetSusp(int i)
{
    return suspensions && static_cast<unsigned>(i) < nWheels ? suspensions[i] : nullptr;
}

int cPhysVehicle::HullFrozen() const { return physObj && (physObj->flags & PHYS_STATE_FROZEN) ? 1 : 0; }

_tBox* cPhysVehicle::GetBoundingBox() { return cPhysicsObject::GetBoundingBox(); }

void cPhysVehicle::SetPosition(const tVect3& p)
{
    GUARD_BEGIN("cPhysVehicle::SetPosition");
    cPhysicsObject::SetPosition(p);
    // Wheels are shifted by p, not set relative to the hull, so a second call would part them. A
    // wheel at x = 1 goes to 11 for p = 10, then to 23 for p = 12, while the hull stands at 12.
    // Broken wheels stay where they are.
    for (unsigned i = 0; wheels && i < nWheels; ++i)
        if (wheels[i] && (wheels[i]->flags & WHEEL_INTACT))
            wheels[i]->physObj->position += p;
    GUARD_END;
}

void cPhysVehicle::Update(float dt)
{
    if (!HullFrozen())
        cPhysicsObject::Update(dt);
}

// The rotation fills rows 0 to 2 and the position row 3, the layout for row vectors multiplied
// from the left. An index out of range gives the identity.
m4x4 cPhysVehicle::GetWheelTM(unsigned i)
{
    if (!wheels || i >= nWheels)
        return i4x4;
    const cPhysObj& b = *wheels[i]->physObj;
    m4x4 m = i4x4;
    for (int r = 0; r < 3; ++r)
        m.SetRow(r, tVect3(b.orientation.m[r][0], b.orientation.m[r][1], b.orientation.m[r][2]));
    m.SetRow(3, b.position);
    return m;
}

// The box is worked out again on every call unless the cached bit is set. The reference is to the
// vehicle's own member, so a later call can change what an earlier caller still holds.
tAABB& cPhysVehicle::GetAABB()
{
    if (!(control & VEH_AABB_CACHED))
        FillAABB(aabb);
    return aabb;
}

void cPhysVehicle::FillAABB(tAABB& b)
{
    GUARD_BEGIN("cPhysVehicle::FillAABB");
    // The bounds start inside out so that the first point added sets both. With no own boxes and
    // no intact wheel they stay that way.
    b.min = tVect3(9999999.0f, 9999999.0f, 9999999.0f);
    b.max = tVect3(-9999999.0f, -9999999.0f, -9999999.0f);
    for (int k = 0; k < nOwnBoxes; ++k)
        for (const tVect3& c : ownBoxes[k].corners)
            b.Add(c);
    const m3x3& o = physObj->orientation;
    const tVect3 up(o.m[1][0], o.m[1][1], o.m[1][2]);
    for (unsigned i = 0; wheels && i < nWheels; ++i)
        if (wheels[i]->flags & WHEEL_INTACT)
            b.Add(suspensions[i]->mountPos - up * (suspensions[i]->maxLength + wheels[i]->GetRadius()));
    GUARD_END;
}

// Own boxes are placed afresh from their stored offsets each time, so no error builds up from step
// to step. Each box takes the hull's orientation as its axes, replacing the axes it was given.
void cPhysVehicle::UpdateCollModel()
{
    GUARD_BEGIN("cPhysVehicle::UpdateCollModel");
    if (nOwnBoxes > 0)
    {
        const cPhysObj& h = *physObj;
        for (int k = 0; k < nOwnBoxes; ++k)
        {
            tVect3 rotated;
            VectMul3x33(boxOffsets[k], h.orientation, rotated);
            ownBoxes[k].centre = h.position + rotated;
            ownBoxes[k].axes = h.orientation;
            TransformBox(ownBoxes[k]);
        }
        collBoxes = ownBoxes;
        nCollBoxes = nOwnBoxes;
        return;
    }
    // No boxes of its own: the manager's geometric box of the vehicle.
    nCollBoxes = 0;
    collBoxes = nullptr;
    cPhysManager* m = physManager;
    const int slot = physObj ? physObj->objIndex : -1;
    // The slot must really hold this vehicle: an index alone could name another object's geometry
    // if the vehicle is not in the manager.
    if (!m || slot < 0 || slot >= m->maxObjects || m->objects[slot] != this)
        return;
    const tGeometricObject* g = m->geomObjects[slot];
    if (g && g->type == PHYS_OBJ_BOX && g->shape)
    {
        collBoxes = static_cast<_tBox*>(g->shape);
        nCollBoxes = 1;
    }
    GUARD_END;
}

void cPhysVehicle::SetAxleState(int front, int rear)
{
    // Both bits are cleared and then set from bit 0 of each argument, so 1 makes an axle rigid and
    // 0 or 2 frees it.
    control = uint8_t((control & ~(VEH_FRONT_RIGID | VEH_REAR_RIGID)) | ((front & 1) ? VEH_FRONT_RIGID : 0) |
                      ((rear & 1) ? VEH_REAR_RIGID : 0));
}

void cPhysVehicle::SetAxleParams(int axle, float factor, float offset)
{
    if (axle < 0 || axle > 1)
        return;
    camberFactor[axle] = factor;
    camberOffset[axle] = offset;
}

// Toggles the lock alone; unlike the form with two arguments, it leaves the traction type and the
// wheels' driven bits as they are.
void cPhysVehicle::LockDifferential(int i)
{
    if (cPhysDifferential* d = GetDifferential(i))
        d->locked = d->locked ? 0 : 1;
}

void cPhysVehicle::LockDifferential(int i, int on)
{
    cPhysDifferential* d = GetDifferential(i);
    if (!d)
        return;
    d->locked = on;
    // Differential 0 ties the two axles to the traction type: locking it drives all four wheels,
    // and unlocking it selects rear drive, whatever the type was before.
    if (i == 0)
        SetTractionType(on ? VEH_TRACTION_ALL : VEH_TRACTION_REAR);
}

void cPhysVehicle::SetTractionType(uint32_t t)
{
    tractionType = t;
    for (unsigned i = 0; wheels && i < nWheels; ++i)
    {
        // Bit 0x20 marks the types that drive every wheel. For example 0x24 drives all four, 0x11
        // wheels 0 and 1, and 0x12 wheels 2 and 3.
        const bool driven = (t & 0x20) || (t == VEH_TRACTION_FRONT && i <= 1) || (t == VEH_TRACTION_REAR && i >= 2);
        if (driven)
            wheels[i]->flags |= WHEEL_DRIVEN;
        else
            wheels[i]->flags &= uint8_t(~WHEEL_DRIVEN);
    }
    if (!differentials[0])
        return;
    // The lock follows the type: 0x24 and 0x28 lock differential 0, 0x11 and 0x12 open it. A type
    // with neither bit leaves the lock alone.
    if (t & 0x20)
        differentials[0]->locked = 1;
    else if (t & 0x10)
        differentials[0]->locked = 0;
}

// Answers 1 only when the accelerator is off, every intact wheel is on the ground, and the hull's
// speed, its spin and the steering angle are all close to zero.
int cPhysVehicle::TestStop()
{
    GUARD_BEGIN("cPhysVehicle::TestStop");
    if (control & VEH_ACCELERATING)
        return 0;
    int broken = 0, intact = 0, grounded = 0;
    for (unsigned i = 0; wheels && i < nWheels; ++i)
    {
        if (!(wheels[i]->flags & WHEEL_INTACT))
            ++broken;
        else
        {
            ++intact;
            if (wheels[i]->flags & WHEEL_ON_GROUND)
                ++grounded;
        }
    }
    // Broken wheels are left out of the comparison, so a vehicle that has lost every wheel passes
    // with 0 equal to 0 and can still come to rest.
    if (grounded != intact)
        return 0;
    if (VectLen(physObj->linearSpeed) > 0.1f)
        return 0;
    const float w = VectLen(physObj->angularSpeed);
    // A vehicle with a broken wheel is allowed six times the spin, 0.03 against 0.005, before it
    // counts as moving.
    if (w > (broken ? 0.03f : 0.005f))
        return 0;
    return std::fabs(steerAngle) <= 0.01f ? 1 : 0;
    GUARD_END;
    return 0;
}

int cPhysVehicle::ClutchComingIn() const { return gearbox && gearbox->ClutchComingIn() ? 1 : 0; }

float cPhysVehicle::GetBrakingSpace()
{
    // The answer is -1 when there is no distance to give: not braking, a body with no inverse mass
    // to divide by, or no parts yet. The traction array is made together with the wheels, so
    // testing it covers both.
    if (!(control & VEH_BRAKING) || brakeValue < 0.001f || physObj->invMass <= 0.0f || !traction)
        return -1.0f;
    tVect3 sum(0, 0, 0);
    for (unsigned i = 0; i < nWheels; ++i)
        if (wheels[i]->flags & WHEEL_INTACT)
            sum += traction[i];
    const float f = VectLen(sum);
    if (f <= 0.001f)
        return -1.0f;
    // Speed squared over twice the deceleration, where the deceleration is force times inverse
    // mass, and the result is scaled by 10. At speed 20, force 10000 and inverse mass 0.001 this
    // is 200 / 10000 / 0.001 = 20, returned as 200.
    return (0.5f * VectLenSquared(physObj->linearSpeed) / f / physObj->invMass) * 10.0f;
}

// ---- assists ---------------------------------------------------------------

// Each sets its fitted bit to bit 0 of on; the working bits are the step's.
void cPhysVehicle::SetABS(int on) { assists = uint8_t((on & 1) ? (assists | VEH_ABS) : (assists & ~VEH_ABS)); }

void cPhysVehicle::SetHDC(int on) { assists = uint8_t((on & 1) ? (assists | VEH_HDC) : (assists & ~VEH_HDC)); }

void cPhysVehicle::SetETC(int on) { assists = uint8_t((on & 1) ? (assists | VEH_ETC) : (assists & ~VEH_ETC)); }

void cPhysVehicle::SetGearboxType(eGearboxType t)
{
    // Only the bit changes; a gearbox that already exists is not replaced here.
    control = uint8_t(t == GEARBOX_AUTOMATIC ? (control | VEH_AUTOMATIC) : (control & ~VEH_AUTOMATIC));
}

// ---- per-wheel queries -----------------------------------------------------

tRayHitInfo* cPhysVehicle::GetCollisionInfo(unsigned i) { return wheels && i < nWheels ? wheels[i]->hit : nullptr; }

int cPhysVehicle::GetTerrainMaterial(unsigned i) { return wheels && i < nWheels ? wheels[i]->terrainMaterial : -1; }

int cPhysVehicle::GetWheelCollStat(unsigned i)
{
    return wheels && i < nWheels ? ((wheels[i]->flags & WHEEL_ON_GROUND) ? 1 : 0) : 0;
}

tVect3 cPhysVehicle::GetTraction(unsigned i) { return traction && i < nWheels ? traction[i] : tVect3(0, 0, 0); }

// Every wheel answers the body's speed; index wheelCount itself too, which
// callers iterating one past the last wheel rely on.
tVect3 cPhysVehicle::GetWheelSpd(unsigned i) { return i <= nWheels ? physObj->linearSpeed : tVect3(0, 0, 0); }

// Answers 0 only while the hull is active, has met no object and has no wheel on the ground.
int cPhysVehicle::GetResetStatus()
{
    for (unsigned i = 0; wheels && i < nWheels; ++i)
        if (wheels[i]->flags & WHEEL_ON_GROUND)
            return 1;
    if (physObj->flags & PHYS_STATE_MET_OBJECT)
        return 1;
    return (physObj->flags & PHYS_STATE_ACTIVE) ? 0 : 1;
}

// ---- geometry ----------------------------------------------------------------

void cPhysVehicle::SetBascLen(const float* l)
{
    // Reads one value per axle, so l must hold nWheels / 2 floats. Before SetNumWheels has made
    // the array the call does nothing.
    for (unsigned k = 0; axleHalfLengths && k < nWheels / 2; ++k)
        axleHalfLengths[k] = l[k];
}

void cPhysVehicle::SetBascHeight(const float* h)
{
    for (unsigned k = 0; axleHeights && k < nWheels / 2; ++k)
        axleHeights[k] = h[k];
}

void cPhysVehicle::GetBascLen(float* out, int& count, int max)
{
    // The count is the smaller of the axle count and max, and never below 0, so a negative max
    // writes nothing to out.
    count = axleHalfLengths ? std::max(0, std::min(int(nWheels / 2), max)) : 0;
    for (int k = 0; k < count; ++k)
        out[k] = axleHalfLengths[k];
}

void cPhysVehicle::GetBascHeight(float* out, int& count, int max)
{
    count = axleHeights ? std::max(0, std::min(int(nWheels / 2), max)) : 0;
    for (int k = 0; k < count; ++k)
        out[k] = axleHeights[k];
}

void cPhysVehicle::ClearCollBoxes()
{
    // Compared before the free, while ownBoxes still has its value. If the array in use is the
    // manager's box instead, it is left in place.
    if (collBoxes == ownBoxes)
    {
        collBoxes = nullptr;
        nCollBoxes = 0;
    }
    VehFreeArray(ownBoxes);
    VehFreeArray(boxOffsets);
    nOwnBoxes = 0;
}

void cPhysVehicle::SetCollBoxes(const _tBox* boxes, int count)
{
    GUARD_BEGIN("cPhysVehicle::SetCollBoxes");
    ClearCollBoxes();
    if (count <= 0 || !boxes)
        return;
    ownBoxes = snew_array<_tBox>(size_t(count));
    boxOffsets = snew_array<tVect3>(size_t(count));
    for (int k = 0; k < count; ++k)
    {
        ownBoxes[k] = boxes[k];
        // The offset is a plain difference in world axes, which UpdateCollModel later turns by the
        // hull's orientation, so the boxes must be given while the hull is unrotated.
        boxOffsets[k] = boxes[k].centre - physObj->position;
    }
    nOwnBoxes = count;
    GUARD_END;
}

void cPhysVehicle::AddCollBox(const _tBox& box)
{
    GUARD_BEGIN("cPhysVehicle::AddCollBox");
    const int n = nOwnBoxes + 1;
    _tBox* b = snew_array<_tBox>(size_t(n));
    tVect3* o = snew_array<tVect3>(size_t(n));
    for (int k = 0; k < nOwnBoxes; ++k)
    {
        b[k] = ownBoxes[k];
        o[k] = boxOffsets[k];
    }
    // The new box is copied before ClearCollBoxes frees the old array, so box may even refer to
    // one of the vehicle's own boxes.
    b[n - 1] = box;
    o[n - 1] = box.centre - physObj->position;
    ClearCollBoxes();
    ownBoxes = b;
    boxOffsets = o;
    nOwnBoxes = n;
    GUARD_END;
}

// p is measured from the hull's position along the world axes. The resulting world point is
// written to three places, the stored offset, the wheel's body and the suspension, which must
// agree.
void cPhysVehicle::SetPosTire(unsigned i, const tVect3& p)
{
    if (!wheels || i >= nWheels)
        return;
    const tVect3 at = physObj->position + p;
    tireOffsets[i] = at;
    wheels[i]->physObj->position = at;
    suspensions[i]->tirePos = at;
}

void cPhysVehicle::SetPosSpring(unsigned i, const tVect3& p)
{
    // Testing wheels is enough to cover the suspensions and spring offsets too, since Create makes
    // them and FreeParts frees them together.
    if (!wheels || i >= nWheels)
        return;
    const tVect3 at = physObj->position + p;
    springOffsets[i] = at;
    suspensions[i]->mountPos = at;
}

void cPhysVehicle::GetPosTire(unsigned i, tVect3& out)
{
    if (wheels && i < nWheels)
        out = wheels[i]->physObj->position;
}

void cPhysVehicle::GetPosSpring(unsigned i, tVect3& out)
{
    // This is the stored point that SetPosSpring wrote, whereas GetPosTire reads the wheel body's
    // present position.
    if (wheels && i < nWheels)
        out = springOffsets[i];
}

// ---- steering, suspension, tyres, winch ------------------------------------

void cPhysVehicle::SetSteerAngle(float a) { steerTarget = std::max(-maxSteerAngle, std::min(maxSteerAngle, a)); }

// Adds to the target, not to the present angle, so repeated calls add up until the limit: with a
// maximum of 25, a target of 20 and a step of 10 gives 25.
void cPhysVehicle::Steer(float d) { SetSteerAngle(steerTarget + d); }

void cPhysVehicle::SetSuspInitLength(float rest, float bumpStop, float maximum)
{
    for (unsigned i = 0; suspensions && i < nWheels; ++i)
    {
        suspensions[i]->restLength = rest;
        suspensions[i]->bumpLength = bumpStop;
        suspensions[i]->maxLength = maximum;
    }
}

void cPhysVehicle::SetSuspConst(float spring, float damper)
{
    // The world's gravity is stored negated: the factor is 1 on earth.
    const float f = world.gravity * -0.101936795f;
    // The damper grows with the root of the factor because critical damping goes with the root of
    // stiffness, so the ride stays equally damped. Twice earth's gravity doubles the spring and
    // multiplies the damper by about 1.41. The test keeps a negative factor out of the root.
    const float root = f > 0.0f ? std::sqrt(f) : 0.0f;
    for (unsigned i = 0; suspensions && i < nWheels; ++i)
        suspensions[i]->SetConsts(spring * f, damper * root);
}

void cPhysVehicle::GetSuspInitLen(float* out, int& count, int max)
{
    count = suspensions ? std::max(0, std::min(int(nWheels), max)) : 0;
    for (int i = 0; i < count; ++i)
        out[i] = suspensions[i]->restLength;
}

void cPhysVehicle::SetTireQuality(int i, float q)
{
    if (cPhysWheel* w = GetWheel(i))
        w->tireQuality = q;
}

void cPhysVehicle::SetTireQuality(float q)
{
    for (unsigned i = 0; wheels && i < nWheels; ++i)
        wheels[i]->tireQuality = q;
}

// The plain mean over all wheels, broken ones included; a vehicle without wheels gives 0.
float cPhysVehicle::GetTireQuality()
{
    if (!wheels || nWheels == 0)
        return 0.0f;
    float sum = 0;
    for (unsigned i = 0; i < nWheels; ++i)
        sum += wheels[i]->tireQuality;
    return sum / float(nWheels);
}

// The wheel object stays in its slot and only loses its intact bit, so the indices of the others
// hold. SetPosition, FillAABB and GetBrakingSpace then pass it over.
void cPhysVehicle::BreakWheel(int i)
{
    if (cPhysWheel* w = GetWheel(i))
        w->flags &= uint8_t(~WHEEL_INTACT);
}

// Without a winch there is nothing to hook: the hooked bit stays clear.
void cPhysVehicle::WhinchHook(const tVect3& p, cPhysicsObject* o)
{
    if (!whinch)
        return;
    whinch->Tie(p, o);
    control |= VEH_WHINCH_HOOKED;
    // A parked vehicle asleep wakes for its winch to pull.
    ForceActivate();
}

void cPhysVehicle::SetWhinchPower(float p)
{
    if (whinch)
        whinch->SetPower(p);
}

float cPhysVehicle::GetWhinchPower() { return whinch ? whinch->GetPower() : 0.0f; }
