// The DirectInput device base, the keyboard and the mouse.
#include "app/input_dx.h"

#include "core/guard.h"
#include "core/strings.h"

namespace {

// Creates and reads DirectInput devices and passes what they report to the owning cInputDX as key
// events, key states and mouse deltas. The base class does the shared work: Create prepares a
// buffered device, and ReadBuffer empties that buffer and tries to take a lost device back. The
// keyboard and mouse classes translate the elements into the owner's codes. A Refresh that returns
// 0 tells the owner to delete the device, and the derived destructor then undoes its settings on
// the owner before the base destructor releases the DirectInput device.
constexpr int kKeyboardCodes = 256;
constexpr int kMouseButtons = 7;     // buttons 1-7 get double clicks and capabilities
constexpr int kWheelUp = 268;
constexpr int kWheelDown = 269;

}   // namespace

// ---- base ---------------------------------------------------------------------

cInputDeviceDX::cInputDeviceDX(cInputDX* owner)
    : m_pDevice(nullptr), m_nIndex(-1), m_bAcquired(0), m_szName(nullptr), m_pOwner(owner)
{
}

// Runs after the derived destructor, so the device pointer is still valid while a derived Done is
// at work.
cInputDeviceDX::~cInputDeviceDX()
{
    GUARD_BEGIN("cInputDeviceDX::~cInputDeviceDX");
    quietsfree(m_szName);
    if (m_pDevice)
    {
        m_pDevice->Release();
        m_pDevice = nullptr;
    }
    GUARD_END;
}

int cInputDeviceDX::Create(const GUID& instance, const DIDATAFORMAT& format, DWORD cooperation,
                           const char* const failures[4])
{
    IDirectInput8* directInput = m_pOwner->m_pDirectInput;
    if (!directInput || FAILED(directInput->CreateDevice(instance, &m_pDevice, nullptr)))
    {
        // A failed creation leaves no pointer for the destructor to release. The later failures
        // keep the device, and the destructor releases it.
        m_pDevice = nullptr;
        cDebugSystem::SendToLog(CH_INPUT, "%s", failures[0]);
        return 0;
    }
    if (FAILED(m_pDevice->SetDataFormat(&format)))
    {
        cDebugSystem::SendToLog(CH_INPUT, "%s", failures[1]);
        return 0;
    }
    if (FAILED(m_pDevice->SetCooperativeLevel(m_pOwner->m_hWnd, cooperation)))
    {
        cDebugSystem::SendToLog(CH_INPUT, "%s", failures[2]);
        return 0;
    }
    // Without a buffer size GetDeviceData has nothing to read from and fails with
    // DIERR_NOTBUFFERED. The property can only be set while the device is unacquired, so it
    // belongs here, ahead of Acquire.
    DIPROPDWORD buffer = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, INPUT_DX_BUFFER};
    if (FAILED(m_pDevice->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph)))
    {
        cDebugSystem::SendToLog(CH_INPUT, "%s", failures[3]);
        return 0;
    }
    return 1;
}

int cInputDeviceDX::ReadBuffer(DIDEVICEOBJECTDATA* buffer, DWORD* count, const char* errorFormat)
{
    // On entry the count is the capacity of the buffer, on return the number of elements read. It
    // is zeroed first so that the early return reports an empty read.
    DWORD room = *count;
    *count = 0;
    if (!m_bAcquired || !m_pDevice)
        return 1;
    *count = room;
    HRESULT result = m_pDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), buffer, count, 0);
    // A buffer overflow is a success code, so the elements that did arrive are still used and only
    // the overflowed ones are missing.
    if (SUCCEEDED(result))
    {
        if (*count > room)
            *count = room;
        return 1;
    }
    *count = 0;
    if (result == DIERR_INPUTLOST)
    {
        cDebugSystem::SendToLog(CH_INPUT, "Input Lost\n");
        // A virtual call, so a game device also goes through its own Acquire, which restarts its
        // effects.
        if (Acquire())
            return 1;   // taken back; this refresh reads nothing
    }
    // The format must hold exactly one %s. The text describes the failed read, even when taking
    // the device back failed as well.
    cDebugSystem::SendToLog(CH_INPUT, errorFormat, GetDIErrorString(result));
    return 0;
}

int cInputDeviceDX::Acquire()
{
    GUARD_BEGIN("cInputDeviceDX::Acquire");
    if (!m_pDevice || FAILED(m_pDevice->Acquire()))
    {
        cDebugSystem::SendToLog(CH_INPUT, "Failed to acquire DI object\n");
        return 0;
    }
    // Set only after DirectInput agreed, because ReadBuffer relies on it to decide whether to read
    // at all.
    m_bAcquired = 1;
    return 1;
    GUARD_END;
}

int cInputDeviceDX::Unacquire()
{
    GUARD_BEGIN("cInputDeviceDX::Unacquire");
    if (!m_pDevice || FAILED(m_pDevice->Unacquire()))
    {
        cDebugSystem::SendToLog(CH_INPUT, "Failed to unacquire DI object\n");
        return 0;
    }
    m_bAcquired = 0;
    return 1;
    GUARD_END;
}

// ---- keyboard -----------------------------------------------------------------

cKeyboardDX::~cKeyboardDX()
{
    cKeyboardDX::Done();
}

int cKeyboardDX::Init(int, const GUID* instance)
{
    GUARD_BEGIN("cKeyboardDX::Init");
    static const char* const kFailures[4] = {
        "Cannot create the keyboard object\n", "Cannot set the Keyboard object data format\n",
        "Cannot set the Keyboard object cooperative level\n", "Cannot set the Keyboard object buffer properties\n"};
    // Non-exclusive background access leaves the keyboard available to other programs and keeps
    // input coming while the window is inactive.
    if (!Create(*instance, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, kFailures))
        return 0;
    for (int code = 0; code < kKeyboardCodes; ++code)
    {
        m_pOwner->SetKeyRepeat(code, 1);
        m_pOwner->m_nKeyCaps[code] = KEYCAPS_EXISTS;
    }
    return 1;
    GUARD_END;
}

int cKeyboardDX::Refresh(float)
{
    GUARD_BEGIN("cKeyboardDX::Refresh");
    DIDEVICEOBJECTDATA buffer[INPUT_DX_BUFFER];
    DWORD count = INPUT_DX_BUFFER;
    if (!ReadBuffer(buffer, &count, "Keyboard:GetDeviceData: error %s\n"))
        return 0;
    // Elements are handled in the order they arrived, so a key pressed and released between two
    // refreshes still yields both events. Bit 0x80 means down: offset 30 with data 0x80 presses
    // code 30.
    for (DWORD i = 0; i < count; ++i)
    {
        // The offset is the key's code; nothing beyond the keyboard's codes.
        if (buffer[i].dwOfs < static_cast<DWORD>(kKeyboardCodes))
            m_pOwner->PutKey(static_cast<int>(buffer[i].dwOfs), (buffer[i].dwData & 0x80) ? KEY_PRESSED : KEY_RELEASED);
    }
    return 1;
    GUARD_END;
}

void cKeyboardDX::Done()
{
    GUARD_BEGIN("cKeyboardDX::Done");
    for (int code = 0; code < kKeyboardCodes; ++code)
    {
        m_pOwner->SetKeyRepeat(code, 0);
        if (m_pOwner->m_nKeyState[code])
            m_pOwner->PutKey(code, KEY_RELEASED);
        m_pOwner->m_nKeyCaps[code] = 0;
    }
    GUARD_END;
}

int cKeyboardDX::Unacquire()
{
    GUARD_BEGIN("cKeyboardDX::Unacquire");
    // The result is ignored so that the keys are let go in any case. Once unacquired, ReadBuffer
    // delivers nothing more, and a key held at that moment would never see its release.
    cInputDeviceDX::Unacquire();
    for (int code = 0; code < kKeyboardCodes; ++code)
        if (m_pOwner->m_nKeyState[code])
            m_pOwner->PutKey(code, KEY_RELEASED);
    return 1;
    GUARD_END;
}

// ---- mouse --------------------------------------------------------------------

namespace {

// Buttons 1-3 let go (the others keep their state).
void ReleaseMainButtons(cInputDX* owner)
{
    for (int code = KEY_MOUSE_FIRST; code < KEY_MOUSE_FIRST + 3; ++code)
        if (owner->m_nKeyState[code])
            owner->PutKey(code, KEY_RELEASED);
}

}   // namespace

cMouseDX::~cMouseDX()
{
    GUARD_BEGIN("cMouseDX::~cMouseDX");
    // Named with its class because virtual dispatch no longer reaches further derived classes in a
    // destructor.
    cMouseDX::Done();
    GUARD_END;
}

int cMouseDX::Init(int, const GUID* instance)
{
    GUARD_BEGIN("cMouseDX::Init");
    static const char* const kFailures[4] = {
        "Cannot create the mouse object\n", "Cannot set the mouse object data format\n",
        "Cannot set the mouse object cooperative level\n", "Cannot set the mouse object buffer properties\n"};
    if (!Create(*instance, c_dfDIMouse2, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, kFailures))
        return 0;
    for (int code = KEY_MOUSE_FIRST; code < KEY_MOUSE_FIRST + kMouseButtons; ++code)
    {
        m_pOwner->SetKeyDoubleClick(code, 1);
        m_pOwner->m_nKeyCaps[code] = KEYCAPS_EXISTS;
    }
    return 1;
    GUARD_END;
}

int cMouseDX::Refresh(float)
{
    GUARD_BEGIN("cMouseDX::Refresh");
    DIDEVICEOBJECTDATA buffer[INPUT_DX_BUFFER];
    DWORD count = INPUT_DX_BUFFER;
    if (!ReadBuffer(buffer, &count, "mouse:GetDeviceData: error %s\n"))
        return 0;
    cInputDX* owner = m_pOwner;
    // A wheel key stays down for one refresh.
    for (int wheel : {kWheelUp, kWheelDown})
        if (owner->m_nKeyState[wheel])
            owner->PutKey(wheel, KEY_RELEASED);
    for (DWORD i = 0; i < count; ++i)
    {
        DWORD offset = buffer[i].dwOfs;
        // Movement is signed but arrives in an unsigned field: 0xFFFFFFFB becomes -5. Several
        // elements in one refresh add up, so X values 5, -2 and 4 move the delta by 7.
        int32_t data = static_cast<int32_t>(buffer[i].dwData);
        if (offset == DIMOFS_X)
            owner->m_nAxisDelta[0][0] += data;
        else if (offset == DIMOFS_Y)
            owner->m_nAxisDelta[0][1] += data;
        else if (offset == DIMOFS_Z)
        {
            owner->m_nAxisDelta[0][2] += data;
            // Only the sign picks the key: 120 presses the up key, -120 the down key. The amount
            // itself goes into the delta above.
            int wheel = data < 1 ? kWheelDown : kWheelUp;
            owner->PutKey(wheel, KEY_PRESSED);
            // Written directly so that the test at the start of the next refresh finds the key
            // down and releases it, whatever state PutKey left.
            owner->m_nKeyState[wheel] = 255;
        }
        else if (offset >= DIMOFS_BUTTON0 && offset < DIMOFS_BUTTON0 + 8)
            owner->PutKey(static_cast<int>(offset) + KEY_MOUSE_FIRST - DIMOFS_BUTTON0,
                          (data & 0x80) ? KEY_PRESSED : KEY_RELEASED);
    }
    return 1;
    GUARD_END;
}

void cMouseDX::Done()
{
    GUARD_BEGIN("cMouseDX::Done");
    ReleaseMainButtons(m_pOwner);
    for (int code = KEY_MOUSE_FIRST; code < KEY_MOUSE_FIRST + kMouseButtons; ++code)
    {
        // Also runs after a failed Init, where clearing settings that were never made changes
        // nothing.
        m_pOwner->SetKeyDoubleClick(code, 0);
        m_pOwner->m_nKeyCaps[code] = 0;
    }
    GUARD_END;
}

int cMouseDX::Unacquire()
{
    GUARD_BEGIN("cMouseDX::Unacquire");
    cInputDeviceDX::Unacquire();
    ReleaseMainButtons(m_pOwner);
    return 1;
    GUARD_END;
}
