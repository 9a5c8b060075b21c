// The vehicle's engine with its gearbox, the differentials, and the
// vehicle's engine and gear operations (phys_vehicle_parts.h).
#include <cmath>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "physics/phys_vehicle.h"

// Models a vehicle's engine speed, throttle, clutch and gear, and works out the torque for its
// driven wheels. Build makes the ratio and torque tables from the gear counts, so the counts must
// be set first; without ratios every gear acts as neutral. Each Update moves throttle and clutch,
// then revs freely in neutral or, in gear, computes the torque and draws the engine speed toward
// the one the wheels imply. A shift zeroes the clutch, so torque grows back over about 200
// updates. The vehicle's methods at the end forward to its gearbox and tolerate having none.
cPhysGearbox::~cPhysGearbox()
{
    sdelete_array(ratios);
    sdelete_array(torqueCoefs);
}

void cPhysGearbox::Build()
{
    static const float kRatios[] = {-1.1f, 5.05f, 2.15f, 1.75f, 1.1f, 0.94f};
    static const float kCoefs[] = {-27.44219f, 0.39166f, -0.000143719f, 1.69658e-08f, 4.02676e-13f, -1.51091e-16f};
    // A repeated Build replaces both tables, so ratios or coefficients set since the last one are
    // lost.
    sdelete_array(ratios);
    sdelete_array(torqueCoefs);
    // The table is at least the six ratios written here.
    nRatios = std::max(6, nReverse + nForward);
    ratios = snew_array<float>(size_t(nRatios));
    for (int i = 0; i < nRatios; ++i)
        ratios[i] = i < 6 ? kRatios[i] : 0.0f;
    torqueCoefs = snew_array<float>(6);
    for (int i = 0; i < 6; ++i)
        torqueCoefs[i] = kCoefs[i];
}

// The table has no entry for neutral, so forward gears move down by one. With one reverse gear,
// gear -1 gives index 0, gear 1 gives 2 - 1 = 1 and gear 5 gives 5.
int cPhysGearbox::RatioIndex() const
{
    if (gear == 0 || !ratios)
        return -1;
    int index = nReverse + gear;
    if (index > 0)
        index -= 1;
    // A gear beyond the counts or the table drives as neutral.
    if (gear > nForward || gear < -nReverse || index < 0 || index >= nRatios)
        return -1;
    return index;
}

// Past the top gear the step is undone through ShiftDown, but the clutch is zeroed all the same,
// so a refused shift still interrupts the torque.
void cPhysGearbox::ShiftUp()
{
    ++gear;
    if (gear > nForward)
        ShiftDown();
    clutch = 0;
}

void cPhysGearbox::ShiftDown()
{
    --gear;
    if (gear < -nReverse)
        ShiftUp();
    clutch = 0;
}

// Switching on only raises the ceiling; torqueScale stays as it is until SetTorqueScale raises it.
void cPhysGearbox::ToggleNitro()
{
    nitro = nitro ? 0 : 1;
    maxTorqueScale = nitro ? 1.233f : 1.0f;
    // Nitro off ends the boost: the scale never stays above its ceiling.
    if (torqueScale > maxTorqueScale)
        torqueScale = maxTorqueScale;
}

void cPhysGearbox::Accelerate(float target)
{
    if (!running)
        return;
    accelerating = 1;
    throttleTarget = target;
    // The first press after a load: the pedal was held across the save,
    // and the throttle had come to it.
    if (throttleLost)
    {
        throttleLost = 0;
        throttle = target;
        // The update run by the load had no throttle and left no torque out, so it is worked out
        // again here from the clutch and engine torque that update left.
        const int index = RatioIndex();
        if (index >= 0)
            outputTorque = OutputTorque(index);
    }
}

void cPhysGearbox::ReleaseAccelerator()
{
    throttleLost = 0;
    accelerating = 0;
    throttleTarget = 0;
    throttle = 0;
}

void cPhysGearbox::Start()
{
    running = 1;
    rpm = 0;
}

void cPhysGearbox::Stop()
{
    running = 0;
    rpm = -1.0f;
}

void cPhysGearbox::SetTorqueScale(float v)
{
    if (v > maxTorqueScale)
    {
        cDebugSystem::SendToLog(CH_PHYS, "[ WARNING ] torque scale is requiered to be %g\n", double(v));
        v = maxTorqueScale;
    }
    torqueScale = v;
}

// Unless keepTorque is set, torque is cut in the last 1000 rpm, from 6000 up with maxRpm 7000.
// Below that it is a fifth-degree polynomial, constant term first: the default curve gives about
// 308 at 3000 rpm at scale 1.
float cPhysGearbox::GetTorque(float r) const
{
    if (!keepTorque && r >= maxRpm - 1000.0f)
        return 0.0f;
    if (!torqueCoefs)
        return 0.0f;
    const float* c = torqueCoefs;
    const float t = c[0] + r * (c[1] + r * (c[2] + r * (c[3] + r * (c[4] + r * c[5]))));
    return t * torqueScale;
}

void cPhysGearbox::Update()
{
    GUARD_BEGIN("cPhysGearbox::Update");
    throttleLost = 0;
    if (!running)
        return;
    // The throttle climbs by acceleratorSpeed and falls by 0.02 an update, and the last 0.02 is
    // closed at once so that it settles on the target. At the default 0.0075, going from 0 to 1
    // takes about 132 updates.
    if (!accelerating)
        throttle = 0;
    else if (throttleTarget - throttle > 0.02f)
        throttle += acceleratorSpeed;
    else if (throttle - throttleTarget > 0.02f)
        throttle -= 0.02f;
    else
        throttle = throttleTarget;
    if (ClutchComingIn())
        clutch += 0.005f;
    const int index = RatioIndex();
    if (index < 0)
    {
        if (accelerating)
            rpm += throttle * 50.0f;
        else
            rpm -= 30.0f;
        if (rpm <= minRpm)
            rpm = minRpm;
        else if (rpm >= maxRpm)
            rpm = maxRpm;
        return;
    }
    UpdateInGear(index);
    GUARD_END;
}

float cPhysGearbox::MeanDrivenSpin() const
{
    float spin = 0;
    int driven = 0;
    const cPhysVehicle* v = owner;
    for (unsigned i = 0; v && v->wheels && i < v->nWheels; ++i)
    {
        const cPhysWheel* w = v->wheels[i];
        if ((w->flags & WHEEL_DRIVEN) && (w->flags & WHEEL_INTACT))
        {
            // The length drops the direction of spin, so rolling backward counts as positive too;
            // WheelRpm drops the ratio's sign to match.
            spin += VectLen(w->physObj->angularSpeed);
            ++driven;
        }
    }
    // No driven wheel left: the wheels imply no engine speed.
    return driven ? spin / float(driven) : 0.0f;
}

float cPhysGearbox::FinalRatio() const
{
    if (!owner)
        return 0.0f;
    switch (owner->tractionType)
    {
    case VEH_TRACTION_ALL: return owner->diffRatio[1];
    case VEH_TRACTION_ALL_LOW: return owner->diffRatio[2];
    default: return owner->diffRatio[0];
    }
}

float cPhysGearbox::WheelRpm(int index, float spin) const
{
    return std::fabs(ratios[index]) * FinalRatio() * spin * 47.746483f;
}

// The ratio keeps its sign here, so reverse gives negative torque: clutch 0.5, throttle 1, engine
// torque 300, final ratio 1 and ratio -1.1 give -165.
float cPhysGearbox::OutputTorque(int index) const
{
    return clutch * throttle * engineTorque * FinalRatio() * ratios[index];
}

void cPhysGearbox::UpdateInGear(int index)
{
    // The torque is taken at the speed before this update moves it.
    engineTorque = GetTorque(rpm);
    const float mean = MeanDrivenSpin();
    outputTorque = OutputTorque(index);
    wheelRpm = WheelRpm(index, mean);
    // A gap under 50 rpm closes at once, a wider one by 50 an update: from 3000, wheels at 3030
    // give 3030, at 3400 give 3050 and at 2000 give 2950. The limits are tested before a 50 rpm
    // step, so it may end slightly beyond them.
    if (std::fabs(wheelRpm - rpm) < 50.0f)
        rpm = std::max(minRpm, std::min(maxRpm, wheelRpm));
    else if (wheelRpm > rpm)
    {
        if (rpm < maxRpm)
            rpm += 50.0f;
    }
    else if (rpm > minRpm)
        rpm -= 50.0f;
}

void cPhysGearboxAutomatic::Update()
{
    cPhysGearbox::Update();
    if (gear == 0 || gear == -1)
        return;
    // Shifting up waits for a full clutch, shifting down for half, which spaces successive shifts.
    // The top gear is excluded because ShiftUp there would zero the clutch for nothing.
    if (rpm > shiftUpRpm && clutch > 0.99999f && gear < nForward)
    {
        ShiftUp();
        return;
    }
    if (rpm < kShiftDownRpm && clutch > 0.5f && gear > 1)
        ShiftDown();
}

void cPhysDifferential::SplitTorque()
{
    const float sum = weight0 + weight1;
    if (locked || sum == 0.0f)
    {
        output0 = output1 = input * 0.5f;
        return;
    }
    // The weights are crossed and the outputs add up to the input: 100 with weights 3 and 1 gives
    // output0 25 and output1 75.
    const float f = input / sum;
    output0 = f * weight1;
    output1 = f * weight0;
}

// ---- the vehicle's engine and gear operations -------------------------------

void cPhysVehicle::GearUp()
{
    if (gearbox)
        gearbox->ShiftUp();
}

void cPhysVehicle::GearDown()
{
    if (gearbox)
        gearbox->ShiftDown();
}

int cPhysVehicle::GetCurGear() { return gearbox ? gearbox->GetGear() : 0; }

// This is the gearbox's own table, not a copy: writes change the gears, and the pointer dies with
// the next Build.
float* cPhysVehicle::GetGearRatio() { return gearbox ? gearbox->ratios : nullptr; }

void cPhysVehicle::SetGearRatios(const float* r)
{
    if (!gearbox || !gearbox->ratios)
        return;
    // r must hold one ratio for each reverse and forward gear, reverse first; entries beyond those
    // counts keep their values.
    const int n = std::min(gearbox->nRatios, gearbox->nReverse + gearbox->nForward);
    for (int i = 0; i < n; ++i)
        gearbox->ratios[i] = r[i];
}

void cPhysVehicle::SetMaxGearboxRpm(float v)
{
    if (gearbox)
        gearbox->maxRpm = v;
}

float cPhysVehicle::GetMaxGearboxRpm() { return gearbox ? gearbox->maxRpm : 0.0f; }

void cPhysVehicle::SetMinGearboxRpm(float v)
{
    if (gearbox)
        gearbox->minRpm = v;
}

float cPhysVehicle::GetMinGearboxRpm() { return gearbox ? gearbox->minRpm : 0.0f; }

void cPhysVehicle::SetGearboxRedLine(float v)
{
    // This is the automatic's shift-up point and does not limit the engine; maxRpm does.
    if (gearbox)
        gearbox->shiftUpRpm = v;
}

void cPhysVehicle::Nitro()
{
    if (gearbox)
        gearbox->ToggleNitro();
}

void cPhysVehicle::SetTorqueScale(float v)
{
    if (gearbox)
        gearbox->SetTorqueScale(v);
}

float cPhysVehicle::GetTorqueScale() { return gearbox ? gearbox->torqueScale : 0.0f; }

void cPhysVehicle::SetMaxEngTorque(float v)
{
    if (gearbox)
        gearbox->maxEngineTorque = v;
}

float cPhysVehicle::GetMaxEngTorque() { return gearbox ? gearbox->maxEngineTorque : 0.0f; }

void cPhysVehicle::SetAcceleratorSpd(float v)
{
    if (gearbox)
        gearbox->acceleratorSpeed = v;
}

float cPhysVehicle::GetAcceleratorSpd() { return gearbox ? gearbox->acceleratorSpeed : 0.0f; }

void cPhysVehicle::EngineStart()
{
    if (gearbox)
        gearbox->Start();
}

void cPhysVehicle::EngineStop()
{
    if (!gearbox)
        return;
    gearbox->Stop();
    // The pedal goes with the engine: a stopped engine keeps no torque on
    // the wheels, and after a restart the host presses it again.
    gearbox->ReleaseAccelerator();
    control &= uint8_t(~VEH_ACCELERATING);
}

int cPhysVehicle::EngineIsStarted() { return gearbox ? gearbox->running : 0; }

// c must hold six coefficients, constant term first; a nonzero keep removes the cut-off near
// maxRpm.
void cPhysVehicle::SetEngineTorqueCoeffs(int keep, const float* c)
{
    if (!gearbox || !gearbox->torqueCoefs)
        return;
    gearbox->keepTorque = keep;
    for (int i = 0; i < 6; ++i)
        gearbox->torqueCoefs[i] = c[i];
}

// Samples n speeds from 0 in steps of maxRpm / n, so maxRpm itself is not reached: n = 10 at 7000
// ends at 6300. Both arrays need n entries, and stay untouched without a gearbox or with n below
// 1.
void cPhysVehicle::EngCaps(int n, float* torque, float* power)
{
    if (!gearbox || n <= 0)
        return;
    for (int k = 0; k < n; ++k)
    {
        const float r = float(k) * (gearbox->maxRpm / float(n));
        torque[k] = gearbox->GetTorque(r);
        power[k] = torque[k] * r * 0.000104719766f;
    }
}
