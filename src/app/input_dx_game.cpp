// Game devices: set-up from their objects, and their element streams as
// buttons, axes with dead zone and curve, and the first hat.
#include <cstring>

#include "app/input_dx.h"
#include "core/guard.h"
#include "core/strings.h"

namespace {

// Codes exist for this many buttons per device; Refresh and the enumeration callback both ignore
// buttons above it.
constexpr int kButtons = 32;
constexpr int kHatDirections = 8;
constexpr DWORD kHatMax = 35999;   // hundredths of degrees below a full turn
// Dividing an angle by this gives the direction index: 0 to 4499 is 0, 9000 is 2 and kHatMax gives
// 7, the last of kHatDirections.
constexpr DWORD kHatStep = 4500;

// Axis objects by type and the first of their two direction codes.
struct tAxisObject
{
    const GUID* type;
    int code;   // relative to the device's first code
};
// Codes advance by two because an axis is reported as two keys, one for each direction; the
// callback marks both.
const tAxisObject kAxisObjects[] = {{&GUID_XAxis, 32},  {&GUID_YAxis, 34},  {&GUID_ZAxis, 36}, {&GUID_RxAxis, 38},
                                    {&GUID_RyAxis, 40}, {&GUID_RzAxis, 42}, {&GUID_Slider, 44}};

}   // namespace

// Touches no device yet. m_nLastHat is -1 for a centred hat, so the first angle sends a press with
// no release before it.
cGameDeviceDX::cGameDeviceDX(cInputDX* owner)
    : cInputDeviceDX(owner),
      m_bPolled(0),
      m_nLastHat(-1),
      m_bGamepad(0),
      m_bWheel(0),
      m_bCombinedPedals(0),
      m_bSupportsConstant(0),
      m_bSupportsRamp(0),
      m_bSupportsPeriodic(0),
      m_bSupportsCondition(0),
      m_forceParams(),
      m_pSpring(nullptr)
{
    for (int b = 0; b < 4; ++b)
    {
        m_pPeriodic[b] = nullptr;
        m_nPeriod[b] = 0;
    }
}

// The owner must still be alive here, since its flag, key and axis arrays are written. A negative
// m_nIndex means there is no slot to clear.
cGameDeviceDX::~cGameDeviceDX()
{
    GUARD_BEGIN("cGameDeviceDX::~cGameDeviceDX");
    ReleaseEffects();
    if (m_nIndex >= 0)
    {
        // Game devices use slot index + 1 in the owner's per-device arrays; row 0 of m_nAxis
        // belongs to the mouse.
        m_pOwner->m_nDeviceFlags[m_nIndex + 1] = 0;
        cGameDeviceDX::Done();
    }
    GUARD_END;
}

int cGameDeviceDX::Init(int index, const GUID* instance)
{
    GUARD_BEGIN("cGameDeviceDX::Init");
    static const char* const kFailures[4] = {
        "Cannot create the game device object\n", "Cannot set the game device object data format\n",
        "Cannot set the game device object cooperative level\n",
        "Cannot set the game device object buffer properties\n"};
    // Stays set when Create fails, so the destructor then still clears this slot.
    m_nIndex = index;
    // DirectInput plays force feedback only on a device held exclusively, hence DISCL_EXCLUSIVE.
    if (!Create(*instance, c_dfDIJoystick, DISCL_EXCLUSIVE | DISCL_FOREGROUND, kFailures))
        return 0;

    DIDEVCAPS caps = {};
    caps.dwSize = sizeof(caps);
    m_pDevice->GetCapabilities(&caps);
    m_bPolled = (caps.dwFlags & DIDC_POLLEDDEVICE) ? 1 : 0;

    DIDEVICEINSTANCEA info = {};
    info.dwSize = sizeof(info);
    m_pDevice->GetDeviceInfo(&info);
    // The low byte is the type and the next one the subtype: 0x0216 splits into 0x16 and 0x02.
    DWORD type = info.dwDevType & 0xFF;
    DWORD subtype = (info.dwDevType >> 8) & 0xFF;
    if (type == DI8DEVTYPE_GAMEPAD)
        m_bGamepad = 1;
    if (type == DI8DEVTYPE_DRIVING)
    {
        m_bWheel = 1;
        if (subtype == DI8DEVTYPEDRIVING_COMBINEDPEDALS)
            m_bCombinedPedals = 1;
    }
    // Forces a terminator so that sstrdup cannot read past the array.
    info.tszProductName[sizeof(info.tszProductName) - 1] = 0;
    m_szName = sstrdup(info.tszProductName);

    m_pOwner->m_nDeviceFlags[index + 1] = INPUT_DEVICE_PRESENT | (m_bWheel ? INPUT_DEVICE_WHEEL : 0);
    // Runs the callback for each matching object before it returns, with this object passed as
    // ref.
    m_pDevice->EnumObjects(s_EnumObjectsCallback, this, DIDFT_AXIS | DIDFT_BUTTON | DIDFT_POV);

    m_pDevice->GetCapabilities(&caps);
    // Without force feedback the device is ready; otherwise the result of InitForceFeedback
    // decides whether Init succeeds.
    if (!(caps.dwFlags & DIDC_FORCEFEEDBACK))
        return 1;
    return InitForceFeedback();
    GUARD_END;
}

// Returns DIENUM_CONTINUE for unknown objects too, so that one of them does not end the
// enumeration early.
BOOL cGameDeviceDX::s_EnumObjectsCallback(const DIDEVICEOBJECTINSTANCEA* object, void* ref)
{
    cGameDeviceDX* self = static_cast<cGameDeviceDX*>(ref);
    uint32_t* caps = self->m_pOwner->m_nKeyCaps + self->FirstCode();
    for (const tAxisObject& axis : kAxisObjects)
    {
        if (object->guidType == *axis.type)
        {
            caps[axis.code] = caps[axis.code + 1] = KEYCAPS_EXISTS | KEYCAPS_ANALOG;
            return DIENUM_CONTINUE;
        }
    }
    if (object->guidType == GUID_Button)
    {
        // Buttons past the 32 the device has codes for are not reported:
        // their words would land on the next device's codes.
        DWORD instance = DIDFT_GETINSTANCE(object->dwType);
        if (instance < static_cast<DWORD>(kButtons))
            caps[instance] = KEYCAPS_EXISTS;
    }
    else if (object->guidType == GUID_POV)
    {
        for (int d = 0; d < kHatDirections; ++d)
            caps[KEY_JOY_HAT + d] = KEYCAPS_EXISTS;
    }
    return DIENUM_CONTINUE;
}

// Returns 0 only when the buffer cannot be read; an unacquired device or a failed poll counts as
// nothing new.
int cGameDeviceDX::Refresh(float)
{
    GUARD_BEGIN("cGameDeviceDX::Refresh");
    if (!m_bAcquired)
        return 1;
    if (m_bPolled && FAILED(m_pDevice->Poll()))
        return 1;   // read again next refresh
    DIDEVICEOBJECTDATA buffer[INPUT_DX_BUFFER];
    // Goes in as the capacity and is used afterwards as the number of elements to process.
    DWORD count = INPUT_DX_BUFFER;
    if (!ReadBuffer(buffer, &count, "Joystick:GetDeviceData: error %s\n"))
        return 0;
    cInputDX* owner = m_pOwner;
    for (DWORD i = 0; i < count; ++i)
    {
        DWORD offset = buffer[i].dwOfs;
        DWORD data = buffer[i].dwData;
        // Offsets follow DIJOYSTATE: axes at 0 to 28, the first hat at 32, buttons from 48. Offset
        // 50 is button 2 and offset 8 is axis 2; further hats match no branch.
        if (offset >= DIJOFS_BUTTON0 && offset < DIJOFS_BUTTON0 + kButtons)
        {
            int code = FirstCode() + static_cast<int>(offset - DIJOFS_BUTTON0);
            bool down = data & 0x80;
            owner->PutKey(code, down ? KEY_PRESSED : KEY_RELEASED);
            // Has to follow PutKey, which stores 1 for a press, or the full level of 255 would be
            // lost.
            owner->m_nKeyState[code] = down ? 255 : 0;
        }
        else if (offset <= DIJOFS_SLIDER1 && offset % 4 == 0)
            ProcessAxis(static_cast<int>(offset / 4), data);
        else if (offset == DIJOFS_POV0)
            ProcessHat(data);
    }
    return 1;
    GUARD_END;
}

void cGameDeviceDX::ProcessAxis(int axis, DWORD raw)
{
    cInputDX* owner = m_pOwner;
    int r = cInputDX::AxisValue(raw, owner->m_nJoyThreshold);
    // Kept in thousandths: cInputSystem::GetAxeVal multiplies by 0.001, so 500 reads as 0.5.
    owner->m_nAxis[m_nIndex + 1][axis] = r;
    int minus = FirstCode() + KEY_JOY_AXIS + 2 * axis;
    int plus = minus + 1;
    const int32_t* state = owner->m_nKeyState;
    // Pressed beyond 500, released within 400: a stick resting near the
    // threshold does not chatter.
    if (r < -500 && !state[minus])
        owner->PutKey(minus, KEY_PRESSED);
    // state points at the live array, so each test sees earlier changes. A jump from -600 to 600
    // in one element releases minus here and presses plus below.
    if (r > -400 && state[minus])
        owner->PutKey(minus, KEY_RELEASED);
    if (r > 500 && !state[plus])
        owner->PutKey(plus, KEY_PRESSED);
    // For example 520 presses plus, 450 keeps it down and 390 releases it.
    if (r < 400 && state[plus])
        owner->PutKey(plus, KEY_RELEASED);
}

void cGameDeviceDX::ProcessHat(DWORD data)
{
    // Centred is reported as a negative value, and by some devices as
    // 0xFFFF: anything that is no angle counts as centred.
    int direction = static_cast<int32_t>(data) < 0 || data > kHatMax ? -1 : static_cast<int>(data / kHatStep);
    // Movement inside the same 45 degree sector sends nothing.
    if (direction == m_nLastHat)
        return;
    int first = FirstCode() + KEY_JOY_HAT;
    // The old direction is released before the new one is pressed, so at most one is down. Going
    // from 4000 to 9000 releases direction 0 and presses direction 2.
    if (m_nLastHat != -1)
        m_pOwner->PutKey(first + m_nLastHat, KEY_RELEASED);
    if (direction != -1)
        m_pOwner->PutKey(first + direction, KEY_PRESSED);
    m_nLastHat = direction;
}

void cGameDeviceDX::Done()
{
    GUARD_BEGIN("cGameDeviceDX::Done");
    // Whatever the device holds is let go, its axes rest and its codes no
    // longer exist.
    int first = FirstCode();
    for (int code = first; code < first + KEY_JOY_RANGE; ++code)
    {
        // Held keys go through PutKey so that readers of the queue get a release event.
        if (m_pOwner->m_nKeyState[code])
            m_pOwner->PutKey(code, KEY_RELEASED);
        m_pOwner->m_nKeyCaps[code] = 0;
    }
    for (int32_t& axis : m_pOwner->m_nAxis[m_nIndex + 1])
        axis = 0;
    // The loop above has already released the hat. A stale direction would be released twice, or
    // would hide a press of the same direction later.
    m_nLastHat = -1;
    GUARD_END;
}

// Effects are started only once the device is acquired, one iteration each; a failed start does
// not make Acquire fail.
int cGameDeviceDX::Acquire()
{
    GUARD_BEGIN("cGameDeviceDX::Acquire");
    if (!cInputDeviceDX::Acquire())
        return 0;
    if (m_pSpring)
        m_pSpring->Start(1, 0);
    for (IDirectInputEffect* effect : m_pPeriodic)
        if (effect)
            effect->Start(1, 0);
    return 1;
    GUARD_END;
}

// Reports 1 whatever the base class returns.
int cGameDeviceDX::Unacquire()
{
    GUARD_BEGIN("cGameDeviceDX::Unacquire");
    cInputDeviceDX::Unacquire();
    return 1;
    GUARD_END;
}
