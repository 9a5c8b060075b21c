// cInputDX: building, acquiring, refreshing and tearing down the devices.
#include "app/input_dx.h"

#include <cmath>

#include "core/guard.h"
#include "core/memory.h"
#include "io/lua_layer.h"

// Brings the keyboard, the mouse and up to four game devices together in one input object and runs
// their life cycle. Init creates DirectInput first, then the devices, which reach it and the
// window through their owner pointer, and ends by filling the shared response curve and acquiring.
// Refresh lets the devices read their input and deletes those that report failure, so a null
// device pointer is a normal state throughout. Done and the destructor both end in ReleaseAll,
// which therefore has to cope with running twice.
int cInputDX::s_nResponseCurve[2 * INPUT_DX_CURVE_RANGE + 1];

namespace {

// Handed to SetInputDeviceFactory while this file's globals are initialized. The object it returns
// has no devices yet; Init builds them.
cInput* MakeInputDX()
{
    return snew<cInputDX>();
}

// The device layer of this build: InputInit makes a cInputDX for a window.
const bool s_bRegistered = (SetInputDeviceFactory(MakeInputDX), true);

// The dead zone in axis units; out-of-range settings are pinned.
int ThresholdUnits(float threshold)
{
    // A setting of 0.25 gives 250. The range tests come before the cast because converting a float
    // that does not fit an int is undefined.
    float units = threshold * 1000.0f;
    if (units >= 1000.0f)
        return 1000;
    if (units > -1000.0f)
        return static_cast<int>(units);
    return units <= -1000.0f ? -1000 : 0;   // 0 for a NaN
}

// Runs op on the keyboard, the mouse and every game device, each of them
// whatever the others did; 1 when every one succeeded.
template <class Op>
int EveryDevice(cInputDX& input, Op op)
{
    int all = 1;
    // Empty slots are skipped and do not count as failures, so with no devices at all the result
    // is still 1.
    cInputDeviceDX* fixed[] = {input.m_pKeyboard, input.m_pMouse};
    for (cInputDeviceDX* device : fixed)
        if (device && !op(device))
            all = 0;
    for (cGameDeviceDX* device : input.m_pGameDevice)
        if (device && !op(device))
            all = 0;
    return all;
}

}   // namespace

cInputDX::cInputDX()
    : m_pMouse(nullptr),
      m_pKeyboard(nullptr),
      m_nJoyThreshold(0),
      m_effects(16, 16),
      m_nCurrentEffect(-1),
      m_pFFScript(nullptr),
      m_bAcquired(0),
      m_pDirectInput(nullptr),
      m_hWnd(nullptr)
{
    for (cGameDeviceDX*& device : m_pGameDevice)
        device = nullptr;
}

cInputDX::~cInputDX()
{
    GUARD_BEGIN("cInputDX::~cInputDX");
    ReleaseAll();
    GUARD_END;
}

void cInputDX::FillResponseCurve()
{
    for (int i = -INPUT_DX_CURVE_RANGE; i <= INPUT_DX_CURVE_RANGE; ++i)
    {
        // The sign is put back after the power is taken, because powf of a negative base with
        // exponent 1.2 gives a NaN. For i = -500 the magnitude is 435, so index 500 holds -435.
        float magnitude = powf(static_cast<float>(i < 0 ? -i : i) / 1000.0f, 1.2f) * 1000.0f;
        int value = static_cast<int>(magnitude);
        s_nResponseCurve[i + INPUT_DX_CURVE_RANGE] = i < 0 ? -value : value;
    }
}

int cInputDX::AxisValue(DWORD raw, int threshold)
{
    // Besides the shortcut, this keeps the divisor 1000 - threshold further down above zero.
    if (threshold >= INPUT_DX_CURVE_RANGE)
        return 0;   // everything is dead zone
    // Example with threshold 200: raw 49151 gives 16384 * 1000 / 32768 = 500, less the dead zone
    // 300, spread 300 * 1000 / 800 = 375, and the curve returns 308. 64 bits keep the product from
    // overflowing for large raw values.
    int64_t v = (static_cast<int64_t>(raw) - 32767) * 1000 / 32768;
    if ((v < 0 ? -v : v) < threshold)
        return 0;
    if (v > 0)
        v = v - threshold > 0 ? v - threshold : 0;
    else if (v < 0)
        v = v + threshold < 0 ? v + threshold : 0;
    v = v < -1000 ? -1000 : v > 1000 ? 1000 : v;
    int64_t spread = v * 1000 / (1000 - threshold);
    // Raw data beyond the format's range must not read past the curve.
    spread = spread < -1000 ? -1000 : spread > 1000 ? 1000 : spread;
    return Curve(static_cast<int>(spread));
}

int cInputDX::Init(HWND window, HINSTANCE instance)
{
    GUARD_BEGIN("cInputDX::Init");
    // Stored before any device is made, since Create passes it to SetCooperativeLevel.
    m_hWnd = window;
    cInputSystem::Init(window, instance);
    InitKeyTables();

    void* made = nullptr;
    if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A, &made, nullptr)))
    {
        cDebugSystem::SendToLog(CH_INPUT, "Could not create the DirectInput Object\n");
        return 0;
    }
    m_pDirectInput = static_cast<IDirectInput8*>(made);

    // When a step fails, Init leaves what it has already built in place; ReleaseAll frees it
    // later.
    m_pKeyboard = snew<cKeyboardDX>(this);
    if (!m_pKeyboard->Init(0, &GUID_SysKeyboard))
        return 0;
    m_pMouse = snew<cMouseDX>(this);
    if (!m_pMouse->Init(0, &GUID_SysMouse))
        return 0;
    if (FAILED(m_pDirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, s_EnumJoysticksCallback, this, DIEDFL_ATTACHEDONLY)))
    {
        cDebugSystem::SendToLog(CH_INPUT, "Failed to enumerate the game devices\n");
        return 0;
    }
    InitScript();
    // Until this has run the static table is all zeros, and Curve would return 0 for every value.
    FillResponseCurve();
    // The result is dropped: a device that cannot be acquired does not make Init fail.
    Acquire();
    return 1;
    GUARD_END;
}

BOOL cInputDX::s_EnumJoysticksCallback(const DIDEVICEINSTANCEA* instance, void* ref)
{
    GUARD_BEGIN("cInputDX::s_EnumJoysticksCallback");
    return static_cast<cInputDX*>(ref)->AddDevice(instance);
    GUARD_END;
}

BOOL cInputDX::AddDevice(const DIDEVICEINSTANCEA* instance)
{
    GUARD_BEGIN("cInputDX::AddDevice");
    int slot = 0;
    while (slot < INPUT_DX_GAME_DEVICES && m_pGameDevice[slot])
        ++slot;
    if (slot == INPUT_DX_GAME_DEVICES)
        return DIENUM_STOP;
    m_pGameDevice[slot] = snew<cGameDeviceDX>(this);
    // The slot number becomes the device's index. If the second device fails in slot 1, the third
    // one is tried in slot 1 as well, so the numbers stay without gaps.
    if (!m_pGameDevice[slot]->Init(slot, &instance->guidInstance))
    {
        quietsdelete(m_pGameDevice[slot]);   // the next device may take the slot
    }
    for (cGameDeviceDX* device : m_pGameDevice)
        if (!device)
            return DIENUM_CONTINUE;
    return DIENUM_STOP;
    GUARD_END;
}

void cInputDX::Done()
{
    GUARD_BEGIN("cInputDX::Done");
    cInputSystem::Done();
    ReleaseAll();
    GUARD_END;
}

void cInputDX::ReleaseAll()
{
    // The keyboard and mouse destructors still release keys and clear capabilities on this object,
    // so the base class tables must be usable here, even after cInputSystem::Done.
    for (cGameDeviceDX*& device : m_pGameDevice)
    {
        quietsdelete(device);
    }
    quietsdelete(m_pMouse);
    quietsdelete(m_pKeyboard);
    if (m_pDirectInput)
    {
        m_pDirectInput->Release();
        m_pDirectInput = nullptr;
    }
    if (m_pFFScript)
    {
        lua_close(m_pFFScript);
        m_pFFScript = nullptr;
    }
    ReleaseEffects();
}

int cInputDX::Acquire()
{
    GUARD_BEGIN("cInputDX::Acquire");
    if (m_bAcquired)
        return 1;
    // Set before the devices are tried and kept when one fails, so a retry needs UnAcquire first.
    m_bAcquired = 1;
    cDebugSystem::SendToLog(CH_INPUT, "Input acquire\n");
    int all = EveryDevice(*this, [](cInputDeviceDX* device) { return device->Acquire(); });
    if (!cInputSystem::Acquire())
        all = 0;
    return all;
    GUARD_END;
}

int cInputDX::UnAcquire()
{
    GUARD_BEGIN("cInputDX::UnAcquire");
    if (!m_bAcquired)
        return 1;
    m_bAcquired = 0;
    cDebugSystem::SendToLog(CH_INPUT, "Input unacquire\n");
    // The keyboard and mouse report 1 even when DirectInput refuses, so a 0 can only come from a
    // game device.
    return EveryDevice(*this, [](cInputDeviceDX* device) { return device->Unacquire(); });
    GUARD_END;
}

int cInputDX::Refresh()
{
    GUARD_BEGIN("cInputDX::Refresh");
    cInputSystem::Refresh();
    m_nJoyThreshold = ThresholdUnits(m_fJoyThreshold);
    RefreshDevicesAndPorts();
    // Deleting a failed keyboard runs its Done, which releases the held keys; otherwise they would
    // stay down with nothing left to release them.
    if (m_pKeyboard && !m_pKeyboard->Refresh(m_fFrameTime))
    {
        quietsdelete(m_pKeyboard);
    }
    if (m_pMouse && !m_pMouse->Refresh(m_fFrameTime))
    {
        quietsdelete(m_pMouse);
    }
    // Comes last, when this refresh's key events and mouse movement are in place.
    Update();
    return 1;
    GUARD_END;
}

void cInputDX::RefreshDevicesAndPorts()
{
    GUARD_BEGIN("cInputDX::RefreshDevicesAndPorts");
    for (int j = 0; j < INPUT_DX_GAME_DEVICES; ++j)
    {
        // The log counts from 0 while GetDeviceName and SetForceParams count from 1: pad #0 is
        // device 1.
        if (m_pGameDevice[j] && !m_pGameDevice[j]->Refresh(m_fFrameTime))
        {
            // Gone until the input object is built again.
            cDebugSystem::SendToLog(CH_INPUT, "Pad #%i disconnected\n", j);
            quietsdelete(m_pGameDevice[j]);
        }
    }
    GUARD_END;
}

const char* cInputDX::GetKeyName(int code) const
{
    GUARD_BEGIN("cInputDX::GetKeyName");
    return cInputSystem::GetKeyName(code);
    GUARD_END;
}

const char* cInputDX::GetDeviceName(int device)
{
    GUARD_BEGIN("cInputDX::GetDeviceName");
    if (device < 1 || device > INPUT_DX_GAME_DEVICES || !m_pGameDevice[device - 1])
        return nullptr;
    return m_pGameDevice[device - 1]->GetName();
    GUARD_END;
}

int cInputDX::HasGameDevice(int index)
{
    return index >= 0 && index < INPUT_DX_GAME_DEVICES && m_pGameDevice[index] ? 1 : 0;
}

int cInputDX::SetForceParams(int device, const tForceParams& params)
{
    if (device >= 1 && device <= INPUT_DX_GAME_DEVICES && m_pGameDevice[device - 1])
        m_pGameDevice[device - 1]->SetForceParams(params);
    return 1;
}
