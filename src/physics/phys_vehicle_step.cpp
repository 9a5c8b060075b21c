// cPhysVehicle's physics step: the force pass (drag, differentials, assists,
// suspension and tyre forces, traction) and the motion pass (hull,
// steering, engine, wheel placement), then the world contacts.
#include <cmath>
#include <cstdlib>

#include "core/guard.h"
#include "physics/phys_host_units.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj_impulse.h"
#include "physics/phys_obj_vehicle.h"
#include "physics/phys_vehicle.h"
#include "physics/phys_world_tests.h"
#include "world/bsp_tree.h"

namespace {

constexpr float kVehDegToRad = 0.017453292f;

// What holds a car that has all but stopped: a force against its roll per
// unit of the load its wheels bear. Above a weak push (a thousandth of the
// weight) and below the pull of a 0.2% grade (0.002 of the load), so that a
// car let go on any grade of that or more rolls as its free wheels let it.
constexpr float VEH_ROLLING_RESISTANCE = cPhysObjVehicle::kRollingHold;

tVect3 VehRow(const m3x3& m, int r) { return tVect3(m.m[r][0], m.m[r][1], m.m[r][2]); }

void VehSetRow(m3x3& m, int r, const tVect3& v)
{
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
}

m3x3 VehIdentity() { return m3x3(1, 0, 0, 0, 1, 0, 0, 0, 1); }

float VehClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The base orientation of even-numbered wheels: a half turn about up.
const m3x3 kVehHalfTurn(-1, 0, 0, 0, 1, 0, 0, 0, -1);

// A front wheel's steer by deg degrees: a turn about up.
m3x3 VehSteerTurn(float deg)
{
    const float sa = deg * kVehDegToRad;
    return m3x3(std::cos(sa), 0, -std::sin(sa), 0, 1, 0, std::sin(sa), 0, std::cos(sa));
}

// The frame of a wheel's axle direction e on a hull heading fwd: rows e,
// the up across it and the third.
m3x3 VehAxleFrame(const tVect3& e, const tVect3& fwd)
{
    m3x3 frame;
    const tVect3 y = -Unit(e ^ fwd);
    VehSetRow(frame, 0, e);
    VehSetRow(frame, 1, y);
    VehSetRow(frame, 2, Unit(e ^ y));
    return frame;
}

// The float k steps of one unit in the last place from v.
float VehUlps(float v, int k)
{
    for (; k > 0; --k)
        v = std::nextafter(v, 1e30f);
    for (; k < 0; ++k)
        v = std::nextafter(v, -1e30f);
    return v;
}

bool VehSameTurn(const m3x3& a, const m3x3& b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.m[r][c] != b.m[r][c])
                return false;
    return true;
}

} // namespace

tVect3 cPhysVehicle::HullAxis(int row) const { return VehRow(physObj->orientation, row); }

// ---- pedals -----------------------------------------------------------------

void cPhysVehicle::PressAcceleration(float x)
{
    if (HullFrozen() || !gearbox)
        return;
    gearbox->Accelerate(x);
    brakeValue = 0;
    if (gearbox->running)
    {
        control |= VEH_ACCELERATING;
        // A vehicle asleep on its wheels wakes to drive off.
        ForceActivate();
    }
    control &= uint8_t(~VEH_BRAKING);
}

void cPhysVehicle::PressBrake(float x)
{
    if (HullFrozen())
        return;
    brakeValue = x;
    control &= uint8_t(~VEH_ACCELERATING);
    control |= VEH_BRAKING;
    if (gearbox)
        gearbox->ReleaseAccelerator();
}

void cPhysVehicle::HandBrake(int on)
{
    if (HullFrozen())
        return;
    control = uint8_t((on & 1) ? (control | VEH_HAND_BRAKE) : (control & ~VEH_HAND_BRAKE));
}

// ---- drag -------------------------------------------------------------------

void cPhysVehicle::ComputeAirDrag(tVect3& out, const tVect3& v)
{
    const float s = VectLen(v) + std::fabs(steerAngle) * 0.0017453292f;
    const bool neutral = !gearbox || gearbox->RatioIndex() < 0;
    const float c = (neutral && !(control & VEH_ACCELERATING)) ? -6.86e-05f : -0.001715f;
    const float k = dimensions.x * dimensions.y * c;
    // The air presses the hull down across its motion only: the drag alone
    // takes from the motion, and a press along it would push it. Taken
    // whole along the hull's down, it pushed a car falling wheels first
    // faster than its weight alone (a hull falling at 41 m/s gained 0.3 J
    // a step, 56 J over a fall off the world's edge).
    tVect3 down = HullAxis(1) * (0.2f * s);
    const float vv = VectLenSquared(v);
    if (vv > 0.0f)
        down -= ((down | v) / vv) * v;
    out = v * (s * k) - down;
}

void cPhysVehicle::ComputeMechanicalDrag(tVect3& out, const tVect3& v)
{
    out = tVect3(0, 0, 0);
    for (unsigned i = 0; wheels && i < nWheels; ++i)
        if ((wheels[i]->flags & WHEEL_INTACT) && !(wheels[i]->flags & WHEEL_ON_GROUND))
            return;
    float c = 0.001f;
    if (tractionType == VEH_TRACTION_ALL)
        c = 0.003f;
    else if (tractionType == VEH_TRACTION_ALL_LOW)
        c = 0.01f;
    if (gearbox && gearbox->RatioIndex() >= 0)
    {
        if (control & VEH_ACCELERATING)
            out = v * (3.0f * c);
        else
        {
            // A stopped engine reads rpm -1: it turns nothing, and its
            // sentinel must not make the drag push the vehicle along.
            const float turning = rpm > 0.0f ? rpm : 0.0f;
            out = v * (c * turning + std::fabs(steerAngle) * 0.17453292f);
        }
    }
    else
        out = v * (400.0f * c);
}

// ---- wheels -----------------------------------------------------------------

void cPhysWheel::UpdateABS(int sliding)
{
    const cPhysVehicle* v = owner;
    if (!v || !(v->assists & VEH_ABS) || !(v->control & VEH_BRAKING) || VectLen(v->physObj->linearSpeed) < 0.1f)
    {
        flags &= uint8_t(~WHEEL_ABS_RELEASE);
        return;
    }
    if (!sliding)
    {
        flags &= uint8_t(~WHEEL_ABS_RELEASE);
        absCounter = 0;
        return;
    }
    const int c = absCounter;
    if (c < 10 && (flags & WHEEL_ABS_RELEASE))
    {
        absCounter = c + 1;
        flags &= uint8_t(~WHEEL_SPINNING);
    }
    else if (c > 0)
    {
        absCounter = c - 3;
        flags &= uint8_t(~WHEEL_ABS_RELEASE);
        flags |= WHEEL_SPINNING;
    }
    else
    {
        flags |= WHEEL_ABS_RELEASE;
        absCounter = 0;
    }
}

void cPhysVehicle::ComputeTraction(unsigned i, float torque, int& lost)
{
    GUARD_BEGIN("cPhysVehicle::ComputeTraction");
    if (HullFrozen() || !wheels || i >= nWheels || !gearbox)
        return;
    cPhysWheel& w = *wheels[i];
    cPhysObj& wb = *w.physObj;
    const cPhysObj& h = *physObj;
    const tVect3 r = VehRow(wb.orientation, 0);
    const tVect3 a = (i & 1) ? r : -r;
    const tVect3 n = w.contactNormal;
    const tVect3 d = a ^ n;
    const float rho = w.GetRadius() > 0.0f ? w.GetRadius() : 1.0f;
    const tVect3 right = HullAxis(0), up = HullAxis(1), fwd = HullAxis(2);
    const tVect3& v = h.linearSpeed;
    const bool intact = (w.flags & WHEEL_INTACT) != 0;
    const bool driven = (w.flags & WHEEL_DRIVEN) != 0;
    const cPhysGearbox& g = *gearbox;
    if (!(w.flags & WHEEL_ON_GROUND))
    {
        if (intact)
        {
            const int gear = g.GetGear();
            const int j = gear > 0 ? g.nReverse + gear - 1 : g.nReverse + gear;
            if (driven && g.RatioIndex() >= 0 && (control & VEH_ACCELERATING) && g.rpm > 0.001f && j >= 0 &&
                j < g.nRatios)
                wb.angularSpeed = a * (g.rpm * 3.1415927f * 0.033333335f * g.ratios[j]);
            else
                wb.angularSpeed = wb.angularSpeed * 0.9090909f;
        }
        lost = 0;
        w.flags &= uint8_t(~WHEEL_SPINNING);
        return;
    }
    const cPhysSuspension& susp = *suspensions[i];
    const bool hand = (control & VEH_HAND_BRAKE) && i >= 2;
    if ((control & VEH_BRAKING) || hand)
    {
        const float b = hand ? 100.0f : brakeValue;
        const tVect3 u = Unit(n ^ r);
        const float s = VehClamp(VectLenSquared(v) > 0.0f ? (u | Unit(v)) : 0.0f, -10.0f, 10.0f);
        const float limit = w.tireQuality * w.grip * (susp.force | n);
        if (intact)
        {
            float f = -1000.0f * s * b;
            if (f > limit || f < -limit)
            {
                f = f > limit ? limit : -limit;
                lost = 1;
                w.flags |= WHEEL_SPINNING;
            }
            else
            {
                f *= 2.0f;
                lost = 0;
                w.flags &= uint8_t(~WHEEL_SPINNING);
            }
            traction[i] = u * f;
        }
        else
            traction[i] = u * 4.0f;
        w.UpdateABS((w.flags & WHEEL_SPINNING) ? 1 : 0);
        if (!(w.flags & WHEEL_SPINNING))
            wb.angularSpeed = a * (((h.angularSpeed | up) * ((h.position - wb.position) | right) + (v | fwd)) / rho);
        else
            wb.angularSpeed = tVect3(0, 0, 0);
    }
    if (!(control & VEH_ACCELERATING) || hand)
        return;
    const int gear = g.GetGear();
    const int k = gear > 0 ? gear : gear + g.nReverse;
    if (!intact)
        traction[i] = d * -200.0f;
    else if (!driven || g.RatioIndex() < 0 || k < 0 || k >= g.nRatios)
    {
        wb.angularSpeed = a * ((v | fwd) / rho);
        lost = 0;
        w.flags &= uint8_t(~WHEEL_SPINNING);
    }
    else
    {
        lost = 0;
        w.flags &= uint8_t(~WHEEL_SPINNING);
        const float limit = w.tireQuality * w.grip * (susp.force | n) * 1.3f;
        float ratio = diffRatio[0];
        if (tractionType == VEH_TRACTION_ALL)
            ratio = diffRatio[1];
        else if (tractionType == VEH_TRACTION_ALL_LOW)
            ratio = diffRatio[2];
        const float f = (std::fabs(torque) / rho) * g.ratios[k] * ratio * 0.001f;
        const float sigma = gear >= 1 ? 1.0f : -1.0f;
        float t = f;
        if (std::fabs(f) <= limit)
            wb.angularSpeed = a * (VectLen(v) * sigma / rho);
        else
        {
            t = f >= 0.0f ? limit : -limit;
            lost = 1;
            w.flags |= WHEEL_SPINNING;
            if (!(assists & VEH_ETC))
            {
                if (g.ratios[k] != 0.0f && ratio != 0.0f)
                    wb.angularSpeed += a * ((1.0f / g.ratios[k]) * (1.0f / ratio) * 7000.0f * 0.10471975f);
            }
            else
            {
                assists |= VEH_ETC_ON;
                wb.angularSpeed = a * (VectLen(v) * sigma / rho);
            }
        }
        traction[i] = d * t;
    }
    w.UpdateABS(0);
    GUARD_END;
}

void cPhysVehicle::AdjustWheelsSpeed()
{
    if (!gearbox || !wheels || nWheels != VEH_WHEELS || !(control & VEH_ACCELERATING) || gearbox->RatioIndex() < 0)
        return;
    const float f = gearbox->GetGear() < 0 ? 1.0f : -1.0f;
    for (int axle = 0; axle < 2; ++axle)
    {
        if (!differentials[1 + axle] || !differentials[1 + axle]->locked)
            continue;
        cPhysObj& w0 = *wheels[2 * axle]->physObj;
        cPhysObj& w1 = *wheels[2 * axle + 1]->physObj;
        const float m = 0.5f * (VectLen(w0.angularSpeed) + VectLen(w1.angularSpeed));
        w0.angularSpeed = VehRow(w0.orientation, 0) * (f * m);
        w1.angularSpeed = VehRow(w1.orientation, 0) * (-f * m);
    }
}

void cPhysVehicle::ComputeForcesAndTorques()
{
    GUARD_BEGIN("cPhysVehicle::ComputeForcesAndTorques");
    if (HullFrozen())
        return;
    if ((control & VEH_WHINCH_HOOKED) && whinch)
        whinch->Update();
    if (groundRaysLost)
        RecastGroundRays();
    cPhysObj& h = *physObj;
    // Its engine pushes it as the host's hand would: while the accelerator
    // is held it is never still, so it does not fall asleep before the
    // pull has got it moving.
    if ((control & VEH_ACCELERATING) && gearbox && gearbox->running)
        h.actedOn = 1;
    tVect3 air, mech;
    ComputeAirDrag(air, h.linearSpeed);
    ComputeMechanicalDrag(mech, h.linearSpeed);
    const int beforeDrag = h.nInstForces;
    AddInstForce(air - mech, 0);
    // The drag as the body took it: the hold weighs the pull apart from it.
    const tVect3 drag = h.nInstForces > beforeDrag ? h.instForces[beforeDrag].force : tVect3(0, 0, 0);
    // What lies on it pressed it into its bump stops too (its share on
    // each wheel).
    float held = 0.0f;
    if (cPhysObjVehicle* hull = dynamic_cast<cPhysObjVehicle*>(&h))
    {
        held = hull->heldPress / float(VEH_WHEELS);
        hull->heldPress = 0.0f;
    }
    if (!wheels || nWheels != VEH_WHEELS || !gearbox || !differentials[0])
    {
        cPhysicsObject::ComputeForcesAndTorques();
        return;
    }
    // The split follows the traction of the previous step.
    float len[VEH_WHEELS];
    for (unsigned i = 0; i < VEH_WHEELS; ++i)
        len[i] = VectLen(traction[i]);
    const float wf = len[0] + len[1], wr = len[2] + len[3];
    cPhysDifferential& centre = *differentials[0];
    cPhysDifferential& front = *differentials[1];
    cPhysDifferential& rear = *differentials[2];
    const bool noSplit = wf + wr <= 0.00001f;
    centre.weight0 = noSplit ? 0.5f : wf / (wf + wr);
    centre.weight1 = noSplit ? 0.5f : wr / (wf + wr);
    centre.input = gearbox->outputTorque * 4.0f;
    centre.SplitTorque();
    front.weight0 = wf <= 0.00001f ? 0.5f : len[0] / wf;
    front.weight1 = wf <= 0.00001f ? 0.5f : len[1] / wf;
    front.input = centre.output0;
    front.SplitTorque();
    rear.weight0 = wr <= 0.00001f ? 0.5f : len[2] / wr;
    rear.weight1 = wr <= 0.00001f ? 0.5f : len[3] / wr;
    rear.input = centre.output1;
    rear.SplitTorque();
    const float torque[VEH_WHEELS] = {front.output0, front.output1, rear.output0, rear.output1};

    const tVect3 right = HullAxis(0), up = HullAxis(1), fwd = HullAxis(2);
    assists &= uint8_t(~VEH_HDC_ON);
    if ((assists & VEH_HDC) && !(control & VEH_ACCELERATING) && up.y > 0.0f)
    {
        const tVect3& v = h.linearSpeed;
        if (up.y < 0.98f && up.x * v.x + up.z * v.z > 1.25f)
        {
            PressBrake(100.0f);
            assists |= VEH_HDC_ON;
        }
        if ((v | fwd) < 0.0f)
        {
            PressBrake(100.0f);
            assists |= VEH_HDC_ON;
        }
    }
    assists &= uint8_t(~VEH_ETC_ON);
    float rollingLoad = 0;
    tVect3 rollingGround(0, 0, 0);
    // Coasting: no brake, and no accelerator pressed past nothing (a host
    // holding it at 0 every frame drives the car no more than one that
    // lets it go).
    const bool coasting = !(control & VEH_BRAKING) &&
                          !((control & VEH_ACCELERATING) && gearbox && gearbox->throttleTarget > 0.0f);
    tSideGrip grips[VEH_WHEELS];
    unsigned nGrips = 0;
    for (unsigned i = 0; i < VEH_WHEELS; ++i)
    {
        cPhysWheel& w = *wheels[i];
        cPhysSuspension& s = *suspensions[i];
        traction[i] = tVect3(0, 0, 0);
        int lost = 0;
        ComputeTraction(i, torque[i], lost);
        if (w.flags & WHEEL_INTACT)
        {
            s.colisionPending = 0;
            if (!(w.flags & WHEEL_ON_GROUND))
                continue;
            s.ComputeForce();
            const tVect3& n = w.contactNormal;
            // The ground bears the spring's push along its own normal, as it
            // bears the bump stop's. Taken along the hull's up, a hull that
            // rests tilted (a load down on its rear stops) pushed itself
            // along level ground for ever.
            const tVect3 g = w.GroundNormal();
            const int before = h.nInstForces;
            AddInstForce(g * (g | s.force), s.mountPos - h.position, 0);
            // The wheel bears what its spring pushes (in the body's own
            // units, as the body took it) and what its bump stop held.
            float load = s.bumpLoad + held;
            if (h.nInstForces > before)
                load += VectLen(h.instForces[h.nInstForces - 1].force);
            if (coasting && !((control & VEH_HAND_BRAKE) && i >= 2))
            {
                rollingLoad += load;
                rollingGround += w.GroundNormal();
            }
            const tVect3 axis = (w.flags & WHEEL_SPINNING) ? right * ((i & 1) ? 1.0f : -1.0f)
                                                           : VehRow(w.physObj->orientation, 0);
            const float side = axis | s.mountSpeed;
            const tVect3 q = (i & 1) ? -n : n;
            const tVect3 across = fwd ^ q;
            const float t = w.tireQuality, k = w.lateralCoef;
            const tVect3 lever = (w.contactPoint - h.position) * rollingFactor;
            if (side * side <= 0.01f)
            {
                // Gripping: its push is weighed once every force of the
                // step is known (ApplySideGrip).
                grips[nGrips++] = {across * (k * t * 18.0f * PHYS_HOST_FORCE_SCALE), lever, Unit(across), g, side};
                w.flags &= uint8_t(~WHEEL_SKIDDING);
            }
            else
            {
                // Skidding: it pushes along the ground, against the slide
                // of the point it pushes at, level with the ground. Weighed
                // by its mount's speed and pushed along the hull's right, it
                // pushed a hull turning over on its side along that slide
                // (the mount at the hull's middle and the push's point below
                // it go opposite ways) and the hull's fall read as a slide
                // along a wheel's tilted axis: a car righting itself off two
                // wheels gained 7 J in 0.3 s, and one landing on a wheel
                // pushed itself sideways, 1.8 J.
                const tVect3 at = h.linearSpeed + (h.angularSpeed ^ lever);
                const float slide = axis | (at - (at | g) * g);
                AddInstForce((across - (across | g) * g) * (slide * k * t * 180.0f), lever, 0);
                w.flags |= WHEEL_SKIDDING;
            }
            AddInstForce(traction[i], lever, 0);
        }
        suspensions[i]->bumpLoad = 0;
        // Creep removal.
        const float c = right | h.linearSpeed;
        if (c > -0.2f && c < 0.2f)
            h.linearSpeed -= right * (c / float(nWheels));
    }
    ApplySideGrip(grips, nGrips);
    ApplyRollingResistance(rollingGround, rollingLoad, drag);
    bool releasing = false;
    for (unsigned i = 0; i < VEH_WHEELS; ++i)
        releasing = releasing || (wheels[i]->flags & WHEEL_ABS_RELEASE);
    assists = uint8_t(releasing ? (assists | VEH_ABS_ON) : (assists & ~VEH_ABS_ON));
    AdjustWheelsSpeed();
    cPhysicsObject::ComputeForcesAndTorques();
    GUARD_END;
}

void cPhysVehicle::ApplySideGrip(const tSideGrip* grips, unsigned n)
{
    cPhysObj& h = *physObj;
    if (n == 0 || h.dt <= 0.0f || h.invMass <= 0.0f)
    {
        // Not stepped yet: the full push, against the mount's side speed.
        for (unsigned j = 0; j < n; ++j)
            h.AddInstForce(grips[j].push * (grips[j].side < 0.0f ? -1.0f : 1.0f), grips[j].lever, 0);
        return;
    }
    // The hull's speed at the end of the step with the forces known for it
    // (a weak push, the springs on a slope, the drags).
    h.ComputeTotalResultantOfPermanentForces();
    h.ComputeTotalResultantOfInstantaneousForces();
    const tVect3 v = h.linearSpeed + (h.dt * h.invMass) * (h.permForce + h.instForce);
    // Only its turn about its up moves the tyres across the ground: a hull
    // rocking on its springs or its bump stops (a load off its middle
    // presses it down there each step) swings them across and back, and
    // the tyres answering that swing walked the car sideways.
    const tVect3 up = HullAxis(1);
    const tVect3 turning = (h.angularSpeed | up) * up;
    for (unsigned j = 0; j < n; ++j)
    {
        const tSideGrip& g = grips[j];
        // The speed across the wheel where the tyre pushes (its lever), and
        // how much its full push changes that speed in the step (the hull
        // turning as well as moving): each of the n tyres takes its share
        // of stopping it, so that together they never reverse it. The
        // hull's speed is taken level with the wheel's ground: its rise or
        // fall there moves no tyre across it (a hull leaning under a load
        // off its middle rises on its springs each step and the load's
        // press takes that back; measured across its up, the rise read as
        // a side speed, and a push across the car of a hundredth of the
        // load's weight walked it sideways an ulp a step, 1 cm in 30 s).
        const float full = VectLen(g.push);
        const tVect3 level = v - (v | g.ground) * g.ground;
        const float side = g.across | (level + (turning ^ g.lever));
        const tVect3 arm = g.lever ^ g.across;
        tVect3 turn;
        VectMul3x33(arm, h.invInertiaWorld, turn);
        const float perSpeed = h.dt * (h.invMass + (turn | arm)) * float(n);
        float share = side < 0.0f ? -1.0f : 1.0f;
        if (full * perSpeed > std::fabs(side))
            share = side / (full * perSpeed);
        h.AddInstForce(g.push * share, g.lever, 0);
    }
}

void cPhysVehicle::ApplyRollingResistance(const tVect3& ground, float load, const tVect3& drag)
{
    cPhysObj& h = *physObj;
    const float gl = VectLen(ground);
    if (load <= 0.0f || gl < 1e-6f || h.dt <= 0.0f || h.invMass <= 0.0f)
        return;
    const tVect3 g = ground / gl;
    tVect3 roll = HullAxis(2);
    roll -= (roll | g) * g;
    const float len = VectLen(roll);
    if (len < 1e-6f)
        return;
    roll = roll / len;
    // The roll at the end of the step, with the forces known for it (its
    // weight and springs on a slope or pitched, the drags).
    h.ComputeTotalResultantOfPermanentForces();
    h.ComputeTotalResultantOfInstantaneousForces();
    const float pull = (h.permForce + h.instForce - drag) | roll;
    const float v = (h.linearSpeed + (h.dt * h.invMass) * (h.permForce + h.instForce)) | roll;
    // A rolling car coasts on as its free wheels let it; only one that has
    // all but stopped is held, so that it comes to rest where a sleeping
    // one would (the drags of a free coast slow it without end).
    if (v == 0.0f || std::fabs(v) > cPhysObj::kSleepSpeed)
        return;
    // A pull the hold cannot bear (a grade steeper than its coefficient;
    // the drags, which only slow a roll, apart) rolls the car the way it
    // pulls as its free wheels let it, from rest too: held back while slow,
    // a car let go on a 0.3% grade rolled a third less far in 10 s.
    const float bound = VEH_ROLLING_RESISTANCE * load;
    if (std::fabs(pull) > bound && pull * v > 0.0f)
        return;
    // No more than stops that roll.
    const float f = std::fmin(bound, std::fabs(v) / (h.invMass * h.dt));
    h.AddInstForce(roll * (v > 0.0f ? -f : f), 0);
}

float cPhysVehicle::CamberLean(int axle, const tVect3& e, const tVect3& right) const
{
    // The product is kept inside the arcsine's domain.
    const float sn = VehClamp(VehClamp(-(e | right), -1.0f, 1.0f) * camberFactor[axle], -1.0f, 1.0f);
    return std::asin(sn) * 57.29578f;
}

float cPhysVehicle::CamberAngle(int axle, const tVect3& e, const tVect3& right, float offset) const
{
    return CamberLean(axle, e, right) + offset + 90.0f;
}

m3x3 cPhysVehicle::WheelTurn(unsigned i, const tVect3& e, float theta, const m3x3& spun) const
{
    const int axle = i <= 1 ? 0 : 1;
    const m3x3 base = (i & 1) ? VehIdentity() : kVehHalfTurn;
    m3x3 camber = VehIdentity();
    if (!(control & (axle ? VEH_REAR_RIGID : VEH_FRONT_RIGID)))
    {
        const float ang = ((i & 1) ? theta : -theta) * kVehDegToRad;
        const float c = std::cos(ang), si = std::sin(ang);
        camber = m3x3(c, si, 0, -si, c, 0, 0, 0, 1);
    }
    const m3x3 steer = i <= 1 ? VehSteerTurn(steerAngle) : VehIdentity();
    m3x3 t1, t2, t3, out;
    MatMul3x3(base, spun, t1);
    MatMul3x3(t1, steer, t2);
    MatMul3x3(t2, camber, t3);
    MatMul3x3(t3, VehAxleFrame(e, HullAxis(2)), out);
    return out;
}

tVect3 cPhysVehicle::UpBefore() const
{
    // The mounts the last step placed (now the previous ones) lie where the
    // hull then held its spring offsets: two of their spans and the cross
    // of those give the hull's axes then, and up among them.
    const tVect3 up = HullAxis(1);
    for (unsigned i = 0; i < nWheels; ++i)
        if (!(wheels[i]->flags & WHEEL_INTACT) || VectLenSquared(suspensions[i]->prevMountPos) <= 1e-8f)
            return up;
    const tVect3 q1 = springOffsets[1] - springOffsets[0], q2 = springOffsets[2] - springOffsets[0];
    const tVect3 q3 = q1 ^ q2;
    const float det = q1 | (q2 ^ q3);
    if (std::fabs(det) < 1e-6f)
        return up;
    const tVect3 d1 = suspensions[1]->prevMountPos - suspensions[0]->prevMountPos;
    const tVect3 d2 = suspensions[2]->prevMountPos - suspensions[0]->prevMountPos;
    // The hull's y in terms of q1, q2 and q3, the same terms of d1, d2 and
    // their cross.
    const tVect3 a = (q2 ^ q3) * (1.0f / det), b = (q3 ^ q1) * (1.0f / det), c = (q1 ^ q2) * (1.0f / det);
    const tVect3 was = Unit(d1 * a.y + d2 * b.y + (d1 ^ d2) * c.y);
    return (was | up) > 0.5f ? was : up;
}

void cPhysVehicle::LearnCamber()
{
    GUARD_BEGIN("cPhysVehicle::LearnCamber");
    if (!wheels || !suspensions || nWheels != VEH_WHEELS)
        return;
    const auto transposed = [](const m3x3& m) {
        return m3x3(m.m[0][0], m.m[1][0], m.m[2][0], m.m[0][1], m.m[1][1], m.m[2][1], m.m[0][2], m.m[1][2], m.m[2][2]);
    };
    const tVect3 right = HullAxis(0), up = UpBefore(), fwd = HullAxis(2);
    for (int axle = 0; axle < 2; ++axle)
    {
        // A rigid axle's wheels take no camber; the odd wheel of an axle
        // has no base turn.
        const unsigned i = unsigned(2 * axle + 1);
        const cPhysWheel& w = *wheels[i];
        if ((control & (axle ? VEH_REAR_RIGID : VEH_FRONT_RIGID)) || !(w.flags & WHEEL_INTACT))
            continue;
        const cPhysObj& wb = *w.physObj;
        // The wheel was turned from where it and its axle's centre stood
        // before its last step (Integrate), not where the ground put it
        // after: the spring vector runs from that place to the mount the
        // step started from, and that axle centre lay below those mounts,
        // along the hull's up of the step before (a rolling hull's up of
        // now put it off by a hundredth of a degree).
        const cPhysSuspension& s0 = *suspensions[2 * axle];
        const cPhysSuspension& s1 = *suspensions[i];
        tVect3 centre = axleCentres[axle], from = wb.position;
        const bool placed = VectLenSquared(s0.prevMountPos) > 1e-8f && VectLenSquared(s1.prevMountPos) > 1e-8f;
        if (placed)
        {
            centre = (s0.prevMountPos + s1.prevMountPos) * 0.5f - up * axleHeights[axle];
            from = s1.prevMountPos - s1.springVector;
        }
        // The wheel's orientation is its spin, its steer, its camber and the
        // frame of its axle, in that order (Integrate): what is left of it
        // once the others are taken off is the camber's turn about the
        // frame's third axis.
        const auto learn = [&](const tVect3& c, float& out) {
            const tVect3 d = from - c;
            if (VectLenSquared(d) < 1e-6f)
                return false;
            const tVect3 x = Unit(d);
            const m3x3 frame = VehAxleFrame(x, fwd);
            m3x3 lead, t, camber;
            MatMul3x3(wb.auxBasis, i <= 1 ? VehSteerTurn(steerAngle) : VehIdentity(), lead);
            MatMul3x3(transposed(lead), wb.orientation, t);
            MatMul3x3(t, transposed(frame), camber);
            // Not a turn about that axis (a wheel never stepped): nothing to learn.
            if (std::fabs(camber.m[2][2] - 1.0f) > 0.05f || std::fabs(camber.m[0][2]) > 0.3f ||
                std::fabs(camber.m[1][2]) > 0.3f)
                return false;
            const float theta = std::atan2(camber.m[0][1], camber.m[0][0]) / kVehDegToRad;
            out = theta - CamberLean(axle, x, right) - 90.0f;
            return true;
        };
        float offset = 0.0f;
        if (!learn(centre, offset))
            continue;
        camberOffset[axle] = offset;
        if (!placed)
            continue;
        // That centre is the step's own to within the rounding of the
        // mounts it was read from: about the one of the floats next to it
        // that turns both wheels of the axle exactly as they were saved,
        // the offset that does is the one the step turned them by. (A hull
        // its contacts turned after the step placed the wheels matches
        // none: the estimate stays.)
        const cPhysWheel& w0 = *wheels[2 * axle];
        const tVect3 from0 = s0.prevMountPos - s0.springVector;
        const auto turnsAsSaved = [&](const tVect3& c, float o) {
            const tVect3 e1 = Unit(from - c), e0 = Unit(c - from0);
            if (!VehSameTurn(WheelTurn(i, e1, CamberAngle(axle, e1, right, o), wb.auxBasis), wb.orientation))
                return false;
            return !(w0.flags & WHEEL_INTACT) ||
                   VehSameTurn(WheelTurn(2 * axle, e0, CamberAngle(axle, e0, right, o), w0.physObj->auxBasis),
                               w0.physObj->orientation);
        };
        bool found = false;
        for (int n = 0; n <= 3 && !found; ++n)
            for (int k = 0; k < 27 && !found; ++k)
            {
                const int dx = k % 3 - 1, dy = k / 3 % 3 - 1, dz = k / 9 - 1;
                if (std::abs(dx) + std::abs(dy) + std::abs(dz) != n)
                    continue;
                const tVect3 c(VehUlps(centre.x, dx), VehUlps(centre.y, dy), VehUlps(centre.z, dz));
                float near = 0.0f;
                if (!learn(c, near))
                    continue;
                for (int u = 0; u <= 8 && !found; ++u)
                {
                    const float o = VehUlps(near, u % 2 ? -(u + 1) / 2 : u / 2);
                    if (turnsAsSaved(c, o))
                    {
                        camberOffset[axle] = o;
                        found = true;
                    }
                }
            }
    }
    GUARD_END;
}

// ---- motion -----------------------------------------------------------------

void cPhysVehicle::Integrate(float dt)
{
    GUARD_BEGIN("cPhysVehicle::Integrate");
    cPhysObj& h = *physObj;
    if (HullFrozen())
    {
        h.nInstForces = 0;
        return;
    }
    if (MarkValidPosition())
        validTimer = 0;
    else
        validTimer += dt;
    cPhysicsObject::Integrate(dt);

    if (std::fabs(steerTarget) >= 0.01f)
        steerAngle += (steerTarget - steerAngle) * steeringSpeed;
    else if (std::fabs(steerAngle) <= std::fabs(steeringSpeed) * 50.0f)
        steerAngle = 0;
    else
        steerAngle -= (steerAngle < 0.0f ? -1.0f : 1.0f) * maxSteerAngle * steeringSpeed * dt * 50.0f;
    steerAngle = VehClamp(steerAngle, -maxSteerAngle, maxSteerAngle);

    if (!wheels || nWheels != VEH_WHEELS || !gearbox)
        return;
    const tVect3 right = HullAxis(0), up = HullAxis(1);
    const tVect3 down = -up;
    rpm = gearbox->rpm;
    gearbox->Update();

    tVect3 e[VEH_WHEELS];
    for (int axle = 0; axle < 2; ++axle)
    {
        const unsigned i0 = 2 * axle, i1 = i0 + 1;
        const tVect3& p0 = wheels[i0]->physObj->position;
        const tVect3& p1 = wheels[i1]->physObj->position;
        const bool rigid = (control & (axle ? VEH_REAR_RIGID : VEH_FRONT_RIGID)) != 0;
        if (rigid && (wheels[i0]->flags & WHEEL_INTACT) && (wheels[i1]->flags & WHEEL_INTACT))
            e[i0] = e[i1] = Unit(p1 - p0);
        else
        {
            e[i0] = Unit(axleCentres[axle] - p0);
            e[i1] = Unit(p1 - axleCentres[axle]);
        }
    }
    for (unsigned i = 0; i < VEH_WHEELS; ++i)
    {
        cPhysWheel& w = *wheels[i];
        cPhysSuspension& s = *suspensions[i];
        cPhysObj& wb = *w.physObj;
        const int axle = i <= 1 ? 0 : 1;
        const float theta = CamberAngle(axle, e[i], right, camberOffset[axle]);
        tVect3 rotated;
        VectMul3x33(springOffsets[i], h.orientation, rotated);
        const tVect3 mount = rotated + h.position;
        if (!(w.flags & WHEEL_INTACT))
        {
            s.mountPos = mount;
            continue;
        }
        const tVect3 old = VectLen(s.mountPos) < 0.0001f ? mount : s.mountPos;
        tVect3 sv = old - wb.position;
        if ((sv | up) < 0.0f)
            sv = -sv;
        s.springVector = sv;
        s.prevMountPos = s.mountPos;
        s.mountPos = mount;
        wb.position = mount + down * s.maxLength;

        const float phi = ((control & VEH_HAND_BRAKE) && i >= 2) ? 0.0f : (wb.angularSpeed | right);
        const float pr = phi * kVehDegToRad;
        const m3x3 spin(1, 0, 0, 0, std::cos(pr), std::sin(pr), 0, -std::sin(pr), std::cos(pr));
        // The spin accumulates in the wheel body's aux basis.
        m3x3 r;
        MatMul3x3(wb.auxBasis, spin, r);
        wb.auxBasis = r;
        wb.orientation = WheelTurn(i, e[i], theta, r);
        s.mountSpeed = h.linearSpeed + (h.angularSpeed ^ (s.mountPos - h.position));
        s.spare = tVect3(0, 0, 0);
    }
    for (int axle = 0; axle < 2; ++axle)
        axleCentres[axle] = (suspensions[2 * axle]->mountPos + suspensions[2 * axle + 1]->mountPos) * 0.5f -
                            up * axleHeights[axle];
    // Low-speed creep: a side speed and a turn this small are taken away,
    // either way (taken only below a bound, with no lower one, they went
    // one way and not the other: a car turning on the spot one way stopped
    // dead, the other way turned on).
    if (VectLen(h.linearSpeed) < 0.1f)
    {
        // The side speed level with the ground its wheels stand on: the
        // hull's own right leans with a load off its middle, and the fall
        // its weight gave it in this step (the bump stops take it back)
        // was turned into a side speed by the lean.
        tVect3 ground(0, 0, 0);
        for (unsigned i = 0; i < VEH_WHEELS; ++i)
            if ((wheels[i]->flags & WHEEL_INTACT) && (wheels[i]->flags & WHEEL_ON_GROUND))
                ground += wheels[i]->GroundNormal();
        tVect3 side = right;
        if (VectLenSquared(ground) > 0.25f)
        {
            const tVect3 g = Unit(ground);
            side -= (side | g) * g;
            side = Unit(side);
        }
        const float c = h.linearSpeed | side;
        if (std::fabs(c) < 0.03f)
            h.linearSpeed -= side * c;
        const float w = h.angularSpeed | up;
        if (std::fabs(w) < 0.005f)
            h.angularSpeed -= up * w;
    }
    GUARD_END;
}

// ---- world contacts -----------------------------------------------------------

void cPhysVehicle::TestCollisions()
{
    GUARD_BEGIN("cPhysVehicle::TestCollisions");
    if (HullFrozen())
        return;
    UpdateCollModel();
    control &= uint8_t(~VEH_AABB_CACHED);
    const tAABB& b = GetAABB();
    if (!g_bsp)
        return;
    g_bsp->SetHitCache(b, 0x107ABD);
    const tVect3 up = HullAxis(1);
    bool broken = false;
    for (unsigned i = 0; wheels && i < nWheels; ++i)
        broken = broken || !(wheels[i]->flags & WHEEL_INTACT);
    cPhysManager* m = physManager;
    for (int k = 0; m && k < nCollBoxes; ++k)
    {
        _tColision records[16];
        tVect3 raw[16];
        int n = 0, nRaw = 0;
        if (BABoxOnBsp(g_bsp, &collBoxes[k], tVect3(0, 0, 0), n, records, nRaw, raw, colLOD | 0x100) != 1)
            continue;
        for (int j = 0; j < nRaw && j < 16; ++j)
            physObj->AddColisionPoint(raw[j]);
        for (int j = 0; j < n && j < 16; ++j)
        {
            m->AddPhysManagerColisionData(this, nullptr, records[j], 0);
            if (tPhysManagerColisionData* d = m->GetLastCollisionData())
            {
                d->sourceIndex = m->nColisionData - 1;
                d->sourceKind = ((up | records[j].normal) > 0.9f && broken) ? 1 : 0;
            }
        }
    }
    for (unsigned i = 0; wheels && i < nWheels; ++i)
    {
        cPhysWheel& w = *wheels[i];
        cPhysSuspension& s = *suspensions[i];
        if (!(w.flags & WHEEL_INTACT))
            continue;
        s.TestCollisions();
        w.SnapToGround();
        const int axle = i <= 1 ? 0 : 1;
        const bool rigid = (control & (axle ? VEH_REAR_RIGID : VEH_FRONT_RIGID)) != 0;
        if (!rigid && axleCentres && axleHalfLengths)
            w.physObj->position = axleCentres[axle] + Unit(w.physObj->position - axleCentres[axle]) * axleHalfLengths[axle];
        // The stop is read from the spring this pass leaves, between the
        // mount the step moved and the wheel just put on the ground, as the
        // hull's boxes are tested where the step put them. The force pass's
        // spring was the one of the step before last: a hull a crate drove
        // down at 4 m/s passed its stop by two steps' fall (9 cm; a swing
        // axle's spring, lying flat there, reads little of it) before the
        // stop was met, and the stop then lifted it and the crate back out
        // with no speed behind them; one a crate landed on near an end
        // pitched onto its stops that late and rolled off from under it.
        s.ReadBumpStop();
        if (s.colisionPending && m)
        {
            _tColision copy = s.bumpColision;
            m->AddPhysManagerColisionData(this, nullptr, copy, 0);
            if (tPhysManagerColisionData* d = m->GetLastCollisionData())
            {
                d->sourceIndex = m->nColisionData - 1;
                d->sourceKind = 2;
                // Resting on the stop within its slop, the hull has nothing
                // to be pushed out of: it stays where the step leaves it,
                // pressed down by what lies on it or lifting off.
                if (copy.depth <= 0.0f)
                    d->separation = 0.0f;
            }
        }
    }
    GUARD_END;
}

tVect3 cPhysVehicle::SolveColisions(cPhysicsObject* other, _tColision& col, tVect3& surfaceSpeed)
{
    if (HullFrozen())
        return tVect3(0, 0, 0);
    return cPhysicsObject::SolveColisions(other, col, surfaceSpeed);
}

tVect3 cPhysVehicle::SolveColisions(cPhysicsObject* other, _tColision& col, const tVect3& surfaceSpeed)
{
    const int bump = other || HullFrozen() || col.depth < 0.0f || VectLenSquared(col.normal) < 0.04f ? -1 : BumpStopOf(col);
    if (bump < 0)
        return cPhysicsObject::SolveColisions(other, col, surfaceSpeed);
    SolveBumpStop(unsigned(bump), col);
    return col.depth * col.normal;
}

int cPhysVehicle::BumpStopOf(const _tColision& col) const
{
    for (unsigned i = 0; suspensions && wheels && i < nWheels; ++i)
    {
        const _tColision& b = suspensions[i]->bumpColision;
        if ((wheels[i]->flags & WHEEL_INTACT) && col.nPoints == 1 && col.point.x == b.point.x &&
            col.point.y == b.point.y && col.point.z == b.point.z && (col.normal | b.normal) > 0.999f)
            return int(i);
    }
    return -1;
}

void cPhysVehicle::SolveBumpStop(unsigned i, _tColision& col)
{
    GUARD_BEGIN("cPhysVehicle::SolveBumpStop");
    cPhysObj& h = *physObj;
    const tVect3 n = col.normal;
    h.flags |= PHYS_STATE_COLLIDED;
    h.GetOutOfColisionWithPlane(col, tVect3(0, 0, 0));
    if (n.y > PHYS_GROUND_NORMAL_Y)
    {
        h.levelFromGround = 0;
        h.touchedPlane = 1;
    }
    h.contactArm = col.point - h.position;
    cPhysObj::Truncate5(h.contactArm, 5);
    const tVect3 r = h.contactArm;
    const float vn = (h.linearSpeed + (h.angularSpeed ^ r)) | n;
    if (vn >= 0.0f || h.invMass == 0.0f)
        return;
    tVect3 kn;
    VectMul3x33(n, phys_impulse::CollisionMatrix(h.invMass, r, h.invInertiaWorld), kn);
    const float give = kn | n;   // speed along n per unit impulse at r
    if (give <= 0.0f)
        return;
    h.ApplyColisionImpulse((-vn / give) * n, 0, r, 1);
    if (h.dt > 0.0f)
        suspensions[i]->bumpLoad += -vn / give / h.dt;
    GUARD_END;
}

// ---- the winch ------------------------------------------------------------------

void cPhysWhinch::Update()
{
    GUARD_BEGIN("cPhysWhinch::Update");
    if (!parent || !parent->physObj)
        return;
    const cPhysObj& p = *parent->physObj;
    tVect3 r;
    VectMul3x33(mountPos, p.orientation, r);
    whinchPos = r + p.position;
    if (!hooked || !hooked->physObj)
    {
        hookedPos = hookPoint;
        cable = hookedPos - whinchPos;
        parent->AddInstForce(cable * power);
        return;
    }
    const cPhysObj& o = *hooked->physObj;
    VectMul3x33(hookPoint, o.orientation, r);
    hookedPos = r + o.position;
    const tVect3 d = hookedPos - whinchPos;
    const float l = VectLen(d);
    // An object lying at the winch has no cable direction.
    if (l < 1e-6f)
    {
        cable = tVect3(0, 0, 0);
        return;
    }
    cable = d * (1.0f / l);
    hooked->AddInstForce(cable * (power * (6.0f - l)));
    // The cable holds both ends: while it pulls the object (which wakes it),
    // the vehicle stays awake to go on pulling, as it does hooked to a point.
    if (hooked->physObj->actedOn)
        parent->ForceActivate();
    GUARD_END;
}
