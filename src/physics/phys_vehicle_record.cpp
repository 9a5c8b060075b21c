// cPhysVehicle: the valid-position snapshots and Reset, and the vehicle's
// saved record (written field by field, little-endian; no pointer stored).
#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "io/stream_endian.h"
#include "physics/phys_colision_record.h"
#include "physics/phys_vehicle.h"
#include "world/bsp_tree.h"

namespace {

// Sizes of the record's parts.
constexpr unsigned kVehWheelPart = PHYS_SUSPENSION_RECORD_SIZE + PHYS_REC_SIZE + PHYS_WHEEL_RECORD_EXTRA + 24;
constexpr unsigned kVehScalars = 26;
// Where the control byte lies among them: after the steering target, the
// steering limit and the engine's speed.
constexpr unsigned kVehControlAt = 12;
constexpr unsigned kVehBoxPart = 280 + 12;
constexpr unsigned kVehAxlePart = 20;

void VehWriteVect(cByteStream* s, const tVect3& v)
{
    s->WriteFloat(v.x);
    s->WriteFloat(v.y);
    s->WriteFloat(v.z);
}

tVect3 VehReadVect(cByteStream* s)
{
    tVect3 v;
    v.x = s->ReadFloat();
    v.y = s->ReadFloat();
    v.z = s->ReadFloat();
    return v;
}

void VehWriteMatrix(cByteStream* s, const m3x3& m)
{
    for (int i = 0; i < 9; ++i)
        s->WriteFloat(m.m[i / 3][i % 3]);
}

void VehReadMatrix(cByteStream* s, m3x3& m)
{
    for (int i = 0; i < 9; ++i)
        m.m[i / 3][i % 3] = s->ReadFloat();
}

// A box as its 280 bytes: centre, half extents, axes, radius, corners, planes
// (normal, d, type and octant words).
void VehWriteBox(cByteStream* s, const _tBox& b)
{
    VehWriteVect(s, b.centre);
    VehWriteVect(s, b.half);
    VehWriteMatrix(s, b.axes);
    s->WriteFloat(b.radius);
    for (const tVect3& c : b.corners)
        VehWriteVect(s, c);
    for (const _tPlane& p : b.planes)
    {
        VehWriteVect(s, p.normal);
        s->WriteFloat(p.d);
        s->WriteWord(p.type);
        s->WriteWord(p.octant);
    }
}

void VehReadBox(cByteStream* s, _tBox& b)
{
    b.centre = VehReadVect(s);
    b.half = VehReadVect(s);
    VehReadMatrix(s, b.axes);
    b.radius = s->ReadFloat();
    for (tVect3& c : b.corners)
        c = VehReadVect(s);
    for (_tPlane& p : b.planes)
    {
        p.normal = VehReadVect(s);
        p.d = s->ReadFloat();
        p.type = s->ReadWord();
        p.octant = s->ReadWord();
    }
}

} // namespace

// ---- recovery -----------------------------------------------------------------

void cPhysVehicle::GetBodyState(tVehicleBodyState& st) const
{
    const cPhysObj& b = *physObj;
    st.position = b.position;
    st.linearSpeed = b.linearSpeed;
    st.angularSpeed = b.angularSpeed;
    st.orientation = b.orientation;
    st.axes = b.auxBasis;
    st.levelFromGround = b.levelFromGround;
    st.inertia = b.inertia;
    st.invInertiaWorld = b.invInertiaWorld;
}

void cPhysVehicle::RestoreBodyState(const tVehicleBodyState& st)
{
    cPhysObj& b = *physObj;
    b.position = st.position;
    b.linearSpeed = st.linearSpeed;
    b.angularSpeed = st.angularSpeed;
    b.orientation = st.orientation;
    b.auxBasis = st.axes;
    b.levelFromGround = st.levelFromGround;
    b.inertia = st.inertia;
    b.invInertiaWorld = st.invInertiaWorld;
}

int cPhysVehicle::IsNearBodyState(const tVect3& p, const tVehicleBodyState& st) const
{
    return VectLenSquared(p - st.position) <= 25.0f ? 1 : 0;
}

int cPhysVehicle::MarkValidPosition()
{
    GUARD_BEGIN("cPhysVehicle::MarkValidPosition");
    if (HullFrozen() || !validPositions)
        return 0;
    for (unsigned i = 0; wheels && i < nWheels; ++i)
    {
        const cPhysWheel& w = *wheels[i];
        if ((w.flags & WHEEL_INTACT) && (!(w.flags & WHEEL_ON_GROUND) || w.contactNormal.y < 0.25f))
            return 0;
    }
    if (validTimer <= 3.0f)
        return 0;
    if (!validPositions->IsEmpty() && IsNearBodyState(physObj->position, validPositions->Top()))
        return 0;
    tVehicleBodyState st;
    GetBodyState(st);
    validPositions->Push(st);
    return 1;
    GUARD_END;
    return 0;
}

int cPhysVehicle::Reset()
{
    GUARD_BEGIN("cPhysVehicle::Reset");
    if (HullFrozen() || !validPositions || validPositions->IsEmpty())
        return 0;
    const tVect3 here = physObj->position;
    tVehicleBodyState st = validPositions->Pop();
    while (!validPositions->IsEmpty() && IsNearBodyState(here, st))
        st = validPositions->Pop();
    validTimer = 0;
    RestoreBodyState(st);
    for (unsigned i = 0; wheels && i < nWheels; ++i)
        wheels[i]->flags &= uint8_t(~WHEEL_ON_GROUND);
    Unfreeze();
    ForceActivate();
    return 1;
    GUARD_END;
    return 0;
}

// ---- the record -------------------------------------------------------------------

unsigned cPhysVehicle::RecordSize(const uint8_t* p, unsigned left)
{
    unsigned at = PHYS_REC_SIZE;
    if (!p || left < at + 4)
        return 0;
    const uint32_t n = LoadLE32(p + at);
    if (n != VEH_WHEELS)
        return 0;
    at += 4 + n * kVehWheelPart + kVehScalars;
    if (left < at + 4)
        return 0;
    const int32_t m = static_cast<int32_t>(LoadLE32(p + at));
    if (m < 0 || m > VEH_MAX_SAVED_BOXES)
        return 0;
    at += 4 + unsigned(m) * kVehBoxPart + (n / 2) * kVehAxlePart;
    return left < at ? 0 : at;
}

int cPhysVehicle::Save(cByteStream* s)
{
    GUARD_BEGIN("cPhysVehicle::Save");
    if (!s || !cPhysicsObject::Save(s))
        return 0;
    const unsigned n = wheels ? nWheels : 0;
    s->WriteDWord(n);
    for (unsigned i = 0; i < n; ++i)
    {
        suspensions[i]->Save(s);
        wheels[i]->Save(s);
        VehWriteVect(s, tireOffsets[i]);
        VehWriteVect(s, springOffsets[i]);
    }
    s->WriteFloat(steerTarget);
    s->WriteFloat(maxSteerAngle);
    s->WriteFloat(rpm);
    s->WriteByte(control);
    s->WriteByte(assists);
    s->WriteFloat(rollingFactor);
    s->WriteFloat(brakeValue);
    s->WriteFloat(enginePower);
    s->WriteInt32(nOwnBoxes);
    for (int k = 0; k < nOwnBoxes; ++k)
    {
        VehWriteBox(s, ownBoxes[k]);
        VehWriteVect(s, boxOffsets[k]);
    }
    for (unsigned k = 0; k < n / 2; ++k)
    {
        VehWriteVect(s, axleCentres ? axleCentres[k] : tVect3(0, 0, 0));
        s->WriteFloat(axleHeights ? axleHeights[k] : 0.0f);
        s->WriteFloat(axleHalfLengths ? axleHalfLengths[k] : 0.0f);
    }
    return s->IsValid() ? 1 : 0;
    GUARD_END;
    return 0;
}

int cPhysVehicle::Load(cByteStream* s)
{
    GUARD_BEGIN("cPhysVehicle::Load");
    if (!s)
        return 0;
    // Every count and size is checked against the bytes left before
    // anything is read or made: a refused record leaves the vehicle as it was.
    const unsigned size = RecordSize(s->GetBytePtr(), s->GetReadByteSize());
    if (size == 0)
    {
        cDebugSystem::SendToLog(CH_PHYS, "[PHYS] ERROR: vehicle record refused: bad wheel or box count, or cut short\n");
        return 0;
    }
    // Create() makes the gearbox the control byte names (automatic or
    // manual), and the byte comes after the wheels: it is read ahead, or a
    // saved automatic would come back as a manual box that never shifts.
    const uint8_t savedControl = s->GetBytePtr()[PHYS_REC_SIZE + 4 + VEH_WHEELS * kVehWheelPart + kVehControlAt];
    if (!cPhysicsObject::Load(s))
        return 0;
    const unsigned n = s->ReadDWord();
    nWheels = n;
    control = uint8_t((control & ~VEH_AUTOMATIC) | (savedControl & VEH_AUTOMATIC));
    Create();
    for (unsigned i = 0; i < n; ++i)
    {
        if (!suspensions[i]->Load(s) || !wheels[i]->Load(s))
            return 0;
        suspensions[i]->wheel = wheels[i];
        suspensions[i]->vehicle = this;
        wheels[i]->owner = this;
        tireOffsets[i] = VehReadVect(s);
        springOffsets[i] = VehReadVect(s);
    }
    steerTarget = s->ReadFloat();
    maxSteerAngle = s->ReadFloat();
    rpm = s->ReadFloat();
    control = s->ReadByte();
    assists = s->ReadByte();
    rollingFactor = s->ReadFloat();
    brakeValue = s->ReadFloat();
    enginePower = s->ReadFloat();
    const int m = s->ReadInt32();
    ClearCollBoxes();
    if (m > 0)
    {
        ownBoxes = snew_array<_tBox>(size_t(m));
        boxOffsets = snew_array<tVect3>(size_t(m));
        nOwnBoxes = m;
        for (int k = 0; k < m; ++k)
        {
            VehReadBox(s, ownBoxes[k]);
            boxOffsets[k] = VehReadVect(s);
        }
    }
    SetNumWheels(n);
    for (unsigned k = 0; k < n / 2; ++k)
    {
        axleCentres[k] = VehReadVect(s);
        axleHeights[k] = s->ReadFloat();
        axleHalfLengths[k] = s->ReadFloat();
    }
    if (!s->IsValid())
        return 0;
    LearnCamber();
    // The engine runs on at the speed it was saved at, rather than at the
    // speed of an engine just made; the rest of the drive is derived.
    if (gearbox && gearbox->running && rpm > 0.0f)
        DeriveDrive();
    // The ground rays are cast again before the next step reads them, once
    // the world holds the loaded objects again (a wheel may stand on one).
    groundRaysLost = 1;
    HoldOnBumpStops();
    return 1;
    GUARD_END;
    return 0;
}

void cPhysVehicle::DeriveDrive()
{
    GUARD_BEGIN("cPhysVehicle::DeriveDrive");
    // The record holds the engine's speed before the gearbox's last update
    // and the wheels' spin that update read, but not the gear, the clutch
    // or the throttle: these are derived, and the last update is run again
    // from them (with no throttle, and so no torque out, until the host's
    // first press tells the throttle).
    cPhysGearbox& g = *gearbox;
    g.rpm = rpm;
    g.outputTorque = 0.0f;
    if (!g.ratios)
        return;
    const float spin = g.MeanDrivenSpin();
    // Backing with the engine turned by the wheels: the reverse gear (a car
    // pushed back in first leaves its engine idling). Else the lowest gear
    // whose wheels turn the engine no faster than it runs, within the 50
    // rpm an update closes at once: the gear it runs in, or the one it is
    // coming down to, 50 rpm an update, after a shift up. That shift came
    // past the red line, so a lower gear's wheels still turn an engine near
    // it; else the engine is still coming up, 50 rpm an update, to the
    // lower gear's wheels. Wheels spinning past every gear's: the first.
    int gear = 1;
    float below = 0.0f; // the lower gear's engine speed
    g.gear = -1;
    const int back = g.RatioIndex();
    if ((physObj->linearSpeed | HullAxis(2)) < -0.1f && back >= 0 && rpm > g.minRpm &&
        std::fabs(g.WheelRpm(back, spin) - rpm) < 50.0f)
        gear = -1;
    else
        for (int k = 1; k <= g.nForward; ++k)
        {
            g.gear = static_cast<int8_t>(k);
            const int index = g.RatioIndex();
            if (index < 0)
                continue;
            const float turned = g.WheelRpm(index, spin);
            if (turned < rpm + 50.0f)
            {
                const bool coming = turned <= rpm - 50.0f;
                gear = (k > 1 && coming && below < 0.9f * g.shiftUpRpm) ? k - 1 : k;
                break;
            }
            below = turned;
        }
    g.gear = static_cast<int8_t>(gear);
    // The clutch comes in 0.005 an update from a shift on and is in after
    // 201. An automatic's shift leaves a trace the record holds: the
    // engine, met by the new gear's wheels at another speed, moves 50 rpm
    // an update from the speed it shifted at toward them. Up past the red
    // line, it falls to a higher gear's wheels; down below its shift-down
    // speed, braked to a halt, it falls to the slower wheels of first.
    // While it is still on its way, the updates since the shift are how far
    // it has come. Elsewhere nothing saved tells how far the clutch has come
    // since the last shift: it is taken in, as it stays. A car does not
    // fall asleep before its clutch is in, so one saved parked has it in;
    // only a car saved in the two seconds after it was made, or after a
    // shift whose engine has met the wheels, had it still coming in.
    // (With the pedal held the wheels a slip spun up may be back to the
    // ground's speed in the record: the engine then only seems above them.)
    int updates = 201;
    const int index = g.RatioIndex();
    const bool above = index >= 0 && rpm - g.WheelRpm(index, spin) >= 50.0f;
    const bool pedalUp = !(control & VEH_ACCELERATING);
    const float shiftDown = cPhysGearboxAutomatic::kShiftDownRpm;
    if ((control & VEH_AUTOMATIC) && gear > 1 && above && rpm <= g.shiftUpRpm + 50.0f)
        updates = int((g.shiftUpRpm + 50.0f - rpm) / 50.0f);
    else if ((control & VEH_AUTOMATIC) && gear == 1 && pedalUp && above && rpm > g.minRpm && rpm < shiftDown)
        updates = int(std::ceil((shiftDown - rpm) / 50.0f)) - 1;
    g.clutch = 0.0f;
    for (int i = 0; i < updates && g.clutch <= 1.0f; ++i)
        g.clutch += 0.005f;
    // The torque's split follows the traction of the step before, which
    // the record does not hold either. A wheel's traction then pushed along
    // its roll; held straight on, the split comes to even shares among the
    // driven wheels on the ground, so these are given even pulls (only
    // their proportions are read).
    const bool driving = (control & VEH_ACCELERATING) && index >= 0;
    for (unsigned i = 0; traction && i < nWheels; ++i)
    {
        const cPhysWheel& w = *wheels[i];
        traction[i] = tVect3(0, 0, 0);
        if (driving && (w.flags & WHEEL_DRIVEN) && (w.flags & WHEEL_INTACT) && (w.flags & WHEEL_ON_GROUND))
        {
            const m3x3& o = w.physObj->orientation;
            const tVect3 r(o.m[0][0], o.m[0][1], o.m[0][2]);
            traction[i] = Unit(((i & 1) ? r : -r) ^ w.contactNormal);
        }
    }
    g.accelerating = 0;
    g.Update();
    // The throttle comes up from a press toward the pedal and stays there:
    // the host's first press after the load sets it. But the pedal held
    // with the engine still idling in first is a car not yet got going, its
    // throttle still coming up from where nothing saved tells: it starts
    // out as at a press, and the loaded car lags rather than overtakes.
    g.throttleLost = (control & VEH_ACCELERATING) && !(gear == 1 && rpm <= g.minRpm) ? 1 : 0;
    GUARD_END;
}

void cPhysVehicle::RecastGroundRays()
{
    GUARD_BEGIN("cPhysVehicle::RecastGroundRays");
    groundRaysLost = 0;
    if (!g_bsp || !wheels || !suspensions || HullFrozen())
        return;
    // The rays go out from the saved mounts as the last step's did; what
    // the record holds of their answer (the wheel's contact, material and
    // ground bit) stays as saved.
    const uint8_t keptControl = control;
    UpdateCollModel();
    control &= uint8_t(~VEH_AABB_CACHED);
    g_bsp->SetHitCache(GetAABB(), 0x107ABD);
    control = keptControl;
    for (unsigned i = 0; i < nWheels; ++i)
    {
        cPhysWheel& w = *wheels[i];
        if (!(w.flags & WHEEL_INTACT) || !suspensions[i]->wheel)
            continue;
        const uint8_t flags = w.flags;
        const tVect3 point = w.contactPoint, normal = w.contactNormal;
        const int32_t material = w.terrainMaterial;
        suspensions[i]->TestCollisions();
        w.flags = flags;
        w.contactPoint = point;
        w.contactNormal = normal;
        w.terrainMaterial = material;
    }
    GUARD_END;
}

void cPhysVehicle::HoldOnBumpStops()
{
    GUARD_BEGIN("cPhysVehicle::HoldOnBumpStops");
    if (!wheels || !suspensions)
        return;
    // The hull held on a bump stop took it as a plane contact in its last
    // step (SolveBumpStop), and what meets the hull next reads it there:
    // a load lying on a hull its stops hold is answered against them.
    cPhysObj& h = *physObj;
    for (unsigned i = 0; i < nWheels; ++i)
    {
        const cPhysSuspension& s = *suspensions[i];
        if (!s.colisionPending || !(wheels[i]->flags & WHEEL_INTACT))
            continue;
        const _tColision& b = s.bumpColision;
        h.AddContact(nullptr, b.normal, nullVect, 0.0f, b.point);
        if (b.normal.y > PHYS_GROUND_NORMAL_Y)
        {
            h.levelFromGround = 0;
            h.touchedPlane = 1;
        }
    }
    GUARD_END;
}

tVect3 cPhysVehicle::StopsLift() const
{
    GUARD_BEGIN("cPhysVehicle::StopsLift");
    tVect3 lift = nullVect;
    // Each stop past its slop sets the hull along its normal to where the
    // tests found it, raised by its depth, in the wheels' order.
    for (unsigned i = 0; wheels && suspensions && i < nWheels; ++i)
    {
        const cPhysSuspension& s = *suspensions[i];
        const _tColision& b = s.bumpColision;
        if (!s.colisionPending || !(wheels[i]->flags & WHEEL_INTACT) || b.depth <= 0.0f)
            continue;
        lift += (b.depth - (lift | b.normal)) * b.normal;
    }
    return lift;
    GUARD_END;
    return nullVect;
}
