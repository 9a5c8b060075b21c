// Device forces of game devices: a spring and four periodic forces as
// DirectInput effects, changed only when the host's settings change.
#include <cstring>

#include "app/input_dx.h"
#include "core/crt_calls.h"
#include "core/guard.h"

namespace {

constexpr DWORD kPeriodStart = 1000000;   // microseconds: the period a new wave starts with
// As a float this constant rounds up to 4294967296, so a period below it fits a DWORD.
constexpr float kMaxPeriod = 4294967295.0f;

// A 0..1 or -1..1 setting in DirectInput units (truncated toward zero);
// settings beyond the range are pinned to it.
LONG Units(float value)
{
    // The negated comparison is also true for a NaN, which then fails the inner test and becomes
    // 0, while -1 and below become the negative maximum.
    if (!(value > -1.0f))   // also a NaN
        return value <= -1.0f ? -DI_FFNOMINALMAX : 0;
    if (value >= 1.0f)
        return DI_FFNOMINALMAX;
    // Only values strictly between -1 and 1 get here, so the cast cannot overflow: 0.25 becomes
    // 2500 and -0.5 becomes -5000.
    return static_cast<LONG>(value * static_cast<float>(DI_FFNOMINALMAX));
}

// The wave of a periodic record's type; null for none or an unknown type.
const GUID* WaveOf(int32_t type)
{
    switch (type)
    {
    case 1: return &GUID_Square;
    case 2: return &GUID_Sine;
    case 3: return &GUID_Triangle;
    case 4: return &GUID_SawtoothUp;
    case 5: return &GUID_SawtoothDown;
    default: return nullptr;
    }
}

// Every effect is played the same way: endless, full gain, no trigger, on
// the X axis; only the type-specific parameters differ.
struct tEffectDescription
{
    // The effect structure points at these two arrays and at the caller's params, so this object
    // and params must both live until the DirectInput call returns. A copy would still point into
    // the original.
    DWORD axes[1] = {DIJOFS_X};
    LONG direction[1] = {0};
    DIEFFECT effect = {};

    tEffectDescription(void* params, DWORD size)
    {
        effect.dwSize = sizeof(DIEFFECT);
        effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
        effect.dwDuration = INFINITE;
        effect.dwSamplePeriod = 0;
        effect.dwGain = DI_FFNOMINALMAX;
        effect.dwTriggerButton = DIEB_NOTRIGGER;
        effect.dwTriggerRepeatInterval = 0;
        effect.cAxes = 1;
        effect.rgdwAxes = axes;
        effect.rglDirection = direction;
        effect.lpEnvelope = nullptr;
        effect.cbTypeSpecificParams = size;
        effect.lpvTypeSpecificParams = params;
        effect.dwStartDelay = 0;
    }
};

// Used for failed creation and for failed parameter changes alike, so the logged text is the same
// for both.
void LogEffectError(HRESULT result)
{
    cDebugSystem::SendToLog(CH_INPUT, "Error Creating Effect: %s\n", GetDIErrorString(result));
}

// Takes the pointer by reference so that it ends up null. A second call then does nothing, and the
// null tells the other methods that there is no effect.
void Release(IDirectInputEffect*& effect)
{
    if (effect)
    {
        effect->Release();
        effect = nullptr;
    }
}

}   // namespace

// EnumEffects runs the callback before it returns, so the support flags are ready for the test
// below. A device without any of the four kinds counts as success; 0 is returned only when
// auto-centring cannot be turned off.
int cGameDeviceDX::InitForceFeedback()
{
    m_pDevice->EnumEffects(s_EnumEffectsCallback, this, DIEFT_ALL);
    if (!m_bSupportsConstant && !m_bSupportsRamp && !m_bSupportsPeriodic && !m_bSupportsCondition)
        return 1;
    // Flag slot 0 belongs to keyboard and mouse, so game device 0 uses slot 1.
    uint32_t& flags = m_pOwner->m_nDeviceFlags[m_nIndex + 1];
    if (m_bGamepad)
        flags |= INPUT_DEVICE_FF_GAMEPAD;
    else if (m_bWheel)
        flags |= INPUT_DEVICE_FF_WHEEL;
    // Turns off the device's own centring, which would otherwise act together with the spring
    // effect.
    DIPROPDWORD autoCenter = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, DIPROPAUTOCENTER_OFF};
    if (FAILED(m_pDevice->SetProperty(DIPROP_AUTOCENTER, &autoCenter.diph)))
        return 0;
    tForceParams defaults = {};
    defaults.springOffset = 1.0f;
    defaults.springNegCoef = 1.0f;
    defaults.springPosCoef = 1.0f;
    defaults.springDeadBand = 0.01f;
    SetForceParams(defaults);
    return 1;
}

BOOL cGameDeviceDX::s_EnumEffectsCallback(const DIEFFECTINFOA* effect, void* ref)
{
    cGameDeviceDX* self = static_cast<cGameDeviceDX*>(ref);
    // The low byte is a type number, not a set of bits.
    switch (effect->dwEffType & 0xFF)
    {
    case DIEFT_CONSTANTFORCE: self->m_bSupportsConstant = 1; break;
    case DIEFT_RAMPFORCE: self->m_bSupportsRamp = 1; break;
    case DIEFT_PERIODIC: self->m_bSupportsPeriodic = 1; break;
    case DIEFT_CONDITION: self->m_bSupportsCondition = 1; break;
    default: break;
    }
    return DIENUM_CONTINUE;
}

// Compares the new settings with the stored ones and touches only the effects that differ. For a
// gamepad the settings are merely stored.
void cGameDeviceDX::SetForceParams(const tForceParams& params)
{
    if (!m_bGamepad)
    {
        // This refers to the stored settings themselves, so m_forceParams may be overwritten only
        // after all comparisons are done.
        const tForceParams& now = m_forceParams;
        if (m_bSupportsCondition)
        {
            // A call that finds no spring creates one, so a failed creation is tried again on the
            // next call. With a spring present, a change in one of its four values sends them all.
            if (!m_pSpring)
                CreateSpringForce();
            else if (params.springDeadBand != now.springDeadBand || params.springOffset != now.springOffset ||
                     params.springNegCoef != now.springNegCoef || params.springPosCoef != now.springPosCoef)
                SetSpringForce(params);
        }
        for (int b = 0; b < 4; ++b)
        {
            const tPeriodicForce& wanted = params.periodic[b];
            // The comparison is by bytes, so a change in the reserved field also counts as a
            // change.
            if (CrtMemcmp(&wanted, &now.periodic[b], sizeof(tPeriodicForce)) == 0)
                continue;
            // An effect's wave is fixed when it is created, so going from sine (2) to triangle (3)
            // needs a new effect, while a new frequency or magnitude does not. The second test
            // retries a wave that could not be created earlier.
            if (wanted.type != now.periodic[b].type || (!m_pPeriodic[b] && wanted.type != 0))
            {
                Release(m_pPeriodic[b]);
                // For type 0 or an unknown type this creates nothing, so the slot stays null and
                // SetPeriodicForce returns at once.
                CreatePeriodicForce(b, wanted);
            }
            SetPeriodicForce(b, wanted);
        }
    }
    m_forceParams = params;
}

void cGameDeviceDX::CreatePeriodicForce(int b, const tPeriodicForce& force)
{
    const GUID* wave = WaveOf(force.type);
    if (!wave)
        return;
    // The wave starts with magnitude 0 and so cannot be felt until SetPeriodicForce, called next,
    // sends the real values.
    DIPERIODIC periodic = {0, 0, 0, kPeriodStart};
    tEffectDescription description(&periodic, sizeof(periodic));
    HRESULT result = m_pDevice->CreateEffect(*wave, &description.effect, &m_pPeriodic[b], nullptr);
    if (FAILED(result))
    {
        m_pPeriodic[b] = nullptr;
        LogEffectError(result);
        return;
    }
    // Remembered so that a force with no usable frequency runs at this starting period.
    m_nPeriod[b] = kPeriodStart;
    m_pPeriodic[b]->Start(1, 0);
}

void cGameDeviceDX::SetPeriodicForce(int b, const tPeriodicForce& force)
{
    if (!m_pPeriodic[b])
        return;
    // A frequency of 0 or less has no period: the wave keeps the one it has.
    if (force.frequency > 0.0f)
    {
        // 2 Hz gives 500000 microseconds. A very low frequency such as 0.0001 Hz would need
        // 10000000000, more than a DWORD holds, so the next line pins it.
        float period = (1.0f / force.frequency) * 1000000.0f;
        m_nPeriod[b] = period < kMaxPeriod ? static_cast<DWORD>(period) : 0xFFFFFFFFu;
    }
    // The magnitude field is unsigned, so a negative setting becomes 0 instead of wrapping to a
    // huge value.
    DIPERIODIC periodic = {static_cast<DWORD>(Units(force.magnitude) < 0 ? 0 : Units(force.magnitude)), 0, 0,
                           m_nPeriod[b]};
    tEffectDescription description(&periodic, sizeof(periodic));
    // Only the type-specific block is sent; the other fields keep the values given at creation.
    HRESULT result = m_pPeriodic[b]->SetParameters(&description.effect, DIEP_TYPESPECIFICPARAMS);
    if (FAILED(result))
        LogEffectError(result);
}

void cGameDeviceDX::CreateSpringForce()
{
    // Centre at 0, full strength and full saturation on both sides, and no dead band.
    DICONDITION condition = {0, DI_FFNOMINALMAX, DI_FFNOMINALMAX, DI_FFNOMINALMAX, DI_FFNOMINALMAX, 0};
    tEffectDescription description(&condition, sizeof(condition));
    HRESULT result = m_pDevice->CreateEffect(GUID_Spring, &description.effect, &m_pSpring, nullptr);
    if (FAILED(result))
    {
        m_pSpring = nullptr;
        LogEffectError(result);
        return;
    }
    m_pSpring->Start(1, 0);
}

void cGameDeviceDX::SetSpringForce(const tForceParams& params)
{
    if (!m_pSpring)
        return;
    // DICONDITION takes the positive coefficient before the negative one, the reverse of their
    // order in tForceParams.
    DICONDITION condition = {Units(params.springOffset), Units(params.springPosCoef), Units(params.springNegCoef),
                             DI_FFNOMINALMAX, DI_FFNOMINALMAX, Units(params.springDeadBand)};
    tEffectDescription description(&condition, sizeof(condition));
    HRESULT result = m_pSpring->SetParameters(&description.effect, DIEP_TYPESPECIFICPARAMS);
    if (FAILED(result))
        LogEffectError(result);
}

void cGameDeviceDX::ReleaseEffects()
{
    Release(m_pSpring);
    // The loop variable must be a reference, or Release would null a copy and leave dangling
    // pointers in the array.
    for (IDirectInputEffect*& effect : m_pPeriodic)
        Release(effect);
}
