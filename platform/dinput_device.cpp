// The DirectInput object, buffered devices and their effects, whatever
// source feeds them.
#include <algorithm>
#include <cstdio>

#include "platform/dinput_device.h"

namespace {

// Implements DirectInput on top of interchangeable sources. DirectInput8Create picks a source and
// wraps it in a cDirectInput, which passes listing and creation on to it; the source describes a
// device with the helpers here and makes a cDIDevice from the result. Input arrives through the
// static Feed, which finds the matching devices in g_liveDevices and has each one buffer it in its
// own ring until GetDeviceData takes it. A device buffers nothing until it has a data format, a
// buffer size and a successful Acquire. Effects share the device's cDIHaptic and reach it by
// handle.
constexpr GUID MakeGuid(uint32_t n)
{
    return GUID{0x7A4B0000u + n, 0x5449, 0x4456, {'T', 'A', 'R', 'V', 'I', 'K', 'D', 'I'}};
}

}   // namespace

// The numbers must differ, because MakeGuid varies only the first field by them. As MakeGuid is
// constexpr, the constants are ready before any dynamic initialiser runs.
const GUID IID_IDirectInput8A = MakeGuid(1);
const GUID GUID_SysKeyboard = MakeGuid(2);
const GUID GUID_SysMouse = MakeGuid(3);
const GUID GUID_XAxis = MakeGuid(10);
const GUID GUID_YAxis = MakeGuid(11);
const GUID GUID_ZAxis = MakeGuid(12);
const GUID GUID_RxAxis = MakeGuid(13);
const GUID GUID_RyAxis = MakeGuid(14);
const GUID GUID_RzAxis = MakeGuid(15);
const GUID GUID_Slider = MakeGuid(16);
const GUID GUID_Button = MakeGuid(17);
const GUID GUID_Key = MakeGuid(18);
const GUID GUID_POV = MakeGuid(19);
const GUID GUID_Unknown = MakeGuid(20);
const GUID GUID_ConstantForce = MakeGuid(30);
const GUID GUID_RampForce = MakeGuid(31);
const GUID GUID_Square = MakeGuid(32);
const GUID GUID_Sine = MakeGuid(33);
const GUID GUID_Triangle = MakeGuid(34);
const GUID GUID_SawtoothUp = MakeGuid(35);
const GUID GUID_SawtoothDown = MakeGuid(36);
const GUID GUID_Spring = MakeGuid(37);

const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 256};
// 20 bytes: three axes of 4 bytes, then eight one-byte buttons, as MouseDesc lists them.
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), 20};
// 80 bytes: six axes, two sliders and four hats at 4 bytes each make 48, and 32 one-byte buttons
// follow. The limits in AddJoystickObjects come from this layout.
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 80};

// Starts at 0x1000 to stay clear of the fixed GUIDs above, so device 2 gets MakeGuid(0x1002).
// Equal numbers give equal GUIDs, which lets a source find a device again by comparing.
GUID GameInstance(uint32_t number)
{
    return MakeGuid(0x1000 + number);
}

// ---- descriptions --------------------------------------------------------------

namespace {

// Packs the kind and the instance number into dwType; EnumObjects later masks the instance off
// again. A name too long for the field is cut short but still terminated.
void AddObject(tDIDeviceDesc& desc, const GUID& type, DWORD offset, DWORD kind, DWORD instance, const char* name)
{
    DIDEVICEOBJECTINSTANCEA object = {};
    object.dwSize = sizeof(object);
    object.guidType = type;
    object.dwOfs = offset;
    object.dwType = kind | DIDFT_MAKEINSTANCE(instance);
    snprintf(object.tszName, sizeof(object.tszName), "%s", name);
    desc.objects.push_back(object);
}

}   // namespace

tDIDeviceDesc KeyboardDesc()
{
    tDIDeviceDesc desc;
    desc.instance = GUID_SysKeyboard;
    desc.devType = DI8DEVTYPE_KEYBOARD;
    desc.name = "Keyboard";
    for (DWORD key = 0; key < 256; ++key)
        AddObject(desc, GUID_Key, key, DIDFT_PSHBUTTON, key, "Key");
    return desc;
}

tDIDeviceDesc MouseDesc()
{
    tDIDeviceDesc desc;
    desc.instance = GUID_SysMouse;
    desc.devType = DI8DEVTYPE_MOUSE;
    desc.name = "Mouse";
    // Axes and buttons are numbered separately, so instance 0 is both the X axis and the first
    // button; the kind bits tell them apart.
    AddObject(desc, GUID_XAxis, DIMOFS_X, DIDFT_RELAXIS, 0, "X-axis");
    AddObject(desc, GUID_YAxis, DIMOFS_Y, DIDFT_RELAXIS, 1, "Y-axis");
    AddObject(desc, GUID_ZAxis, DIMOFS_Z, DIDFT_RELAXIS, 2, "Wheel");
    for (DWORD button = 0; button < 8; ++button)
        AddObject(desc, GUID_Button, DIMOFS_BUTTON0 + button, DIDFT_PSHBUTTON, button, "Button");
    return desc;
}

// Counts beyond what the format holds are cut to six axes, two sliders and four hats. Objects are
// appended, so the order here is the order EnumObjects reports.
void AddJoystickObjects(tDIDeviceDesc& desc, int axes, int sliders, int buttons, int povs)
{
    static const GUID* const kAxes[6] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis,
                                         &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis};
    // Axes and sliders share one run of instances, since both are absolute axes: with two axes and
    // one slider, the slider is instance 2 although it sits at DIJOFS_SLIDER0.
    DWORD instance = 0;
    for (int a = 0; a < axes && a < 6; ++a)
        AddObject(desc, *kAxes[a], DIJOFS_X + 4 * a, DIDFT_ABSAXIS, instance++, "Axis");
    for (int s = 0; s < sliders && s < 2; ++s)
        AddObject(desc, GUID_Slider, DIJOFS_SLIDER0 + 4 * s, DIDFT_ABSAXIS, instance++, "Slider");
    // Buttons past the format's 32 are listed (as DirectInput does) but never reported.
    for (int b = 0; b < buttons; ++b)
        AddObject(desc, GUID_Button, b < 32 ? DIJOFS_BUTTON0 + b : 0, DIDFT_PSHBUTTON, b, "Button");
    for (int p = 0; p < povs && p < 4; ++p)
        AddObject(desc, GUID_POV, DIJOFS_POV0 + 4 * p, DIDFT_POV, p, "Hat");
}

// The list this fills decides both what EnumEffects reports and which types CreateEffect accepts.
void AddEffect(tDIDeviceDesc& desc, const GUID& type, DWORD effectType, const char* name)
{
    DIEFFECTINFOA info = {};
    info.dwSize = sizeof(info);
    info.guid = type;
    info.dwEffType = effectType;
    snprintf(info.tszName, sizeof(info.tszName), "%s", name);
    desc.effects.push_back(info);
}

void AddStandardEffects(tDIDeviceDesc& desc)
{
    AddEffect(desc, GUID_ConstantForce, DIEFT_CONSTANTFORCE, "Constant");
    AddEffect(desc, GUID_RampForce, DIEFT_RAMPFORCE, "Ramp");
    AddEffect(desc, GUID_Square, DIEFT_PERIODIC, "Square");
    AddEffect(desc, GUID_Sine, DIEFT_PERIODIC, "Sine");
    AddEffect(desc, GUID_Triangle, DIEFT_PERIODIC, "Triangle");
    AddEffect(desc, GUID_SawtoothUp, DIEFT_PERIODIC, "Sawtooth up");
    AddEffect(desc, GUID_SawtoothDown, DIEFT_PERIODIC, "Sawtooth down");
    AddEffect(desc, GUID_Spring, DIEFT_CONDITION, "Spring");
}

// ---- effects ------------------------------------------------------------------

namespace {

// Forwards each call to the haptic with the handle that its Create gave out. There is no reference
// count: a single Release destroys the effect in the haptic and deletes the object.
class cDIEffect final : public IDirectInputEffect
{
public:
    cDIEffect(std::shared_ptr<cDIHaptic> haptic, int handle) : m_pHaptic(std::move(haptic)), m_nHandle(handle) {}

    HRESULT Start(DWORD iterations, DWORD) override { return m_pHaptic->Start(m_nHandle, iterations); }
    HRESULT Stop() override { return m_pHaptic->Stop(m_nHandle); }
    HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override
    {
        if (!effect)
            return DIERR_INVALIDPARAM;
        // Only type-specific parameters are passed on. A call that changes other things alone
        // succeeds without reaching the haptic.
        if (!(flags & DIEP_TYPESPECIFICPARAMS))
            return DI_OK;
        return m_pHaptic->Update(m_nHandle, *effect);
    }
    ULONG Release() override
    {
        m_pHaptic->Destroy(m_nHandle);
        delete this;
        return 0;
    }

private:
    // Private, so a cDIEffect cannot be a local variable or a member; Release ends it.
    ~cDIEffect() override {}

    std::shared_ptr<cDIHaptic> m_pHaptic;   // outlives the device when the effect does
    int m_nHandle;
};

// Non-owning, in order of creation. The constructor adds a device and the destructor removes it,
// so a pointer in here refers to a device not yet destroyed.
std::vector<cDIDevice*> g_liveDevices;

}   // namespace

// ---- devices ------------------------------------------------------------------

cDIDevice::cDIDevice(const tDIDeviceDesc& desc, const void* source, eDIStream stream, intptr_t id,
                     std::shared_ptr<cDIHaptic> haptic, void (*onRelease)(intptr_t id))
    : m_desc(desc), m_pSource(source), m_stream(stream), m_nId(id), m_pHaptic(std::move(haptic)),
      m_pOnRelease(onRelease)
{
    g_liveDevices.push_back(this);
}

cDIDevice::~cDIDevice()
{
    g_liveDevices.erase(std::remove(g_liveDevices.begin(), g_liveDevices.end(), this), g_liveDevices.end());
}

// One call destroys the device, whatever else still points to it. The callback runs first, while
// the device is still listed and still holds its haptic; it may be null when the source has
// nothing to close.
ULONG cDIDevice::Release()
{
    if (m_pOnRelease)
        m_pOnRelease(m_nId);
    delete this;
    return 0;
}

// Counts the described objects instead of storing totals. Relative axes, absolute axes and sliders
// all count as axes, so the mouse gives 3 axes, 8 buttons and no hats. Joystick buttons past 32
// are counted too.
HRESULT cDIDevice::GetCapabilities(DIDEVCAPS* caps)
{
    if (!caps)
        return E_POINTER;
    caps->dwFlags = DIDC_ATTACHED | m_desc.capsFlags;
    caps->dwDevType = m_desc.devType;
    caps->dwAxes = caps->dwButtons = caps->dwPOVs = 0;
    for (const DIDEVICEOBJECTINSTANCEA& object : m_desc.objects)
    {
        if (object.dwType & DIDFT_AXIS)
            ++caps->dwAxes;
        else if (object.dwType & DIDFT_BUTTON)
            ++caps->dwButtons;
        else if (object.dwType & DIDFT_POV)
            ++caps->dwPOVs;
    }
    return DI_OK;
}

HRESULT cDIDevice::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* ref, DWORD flags)
{
    if (!callback)
        return DIERR_INVALIDPARAM;
    // DIDFT_ALL is zero and would match nothing as a mask, hence its own test. The 0xFF keeps
    // instance bits in flags from matching. The callback runs only for objects that pass, and
    // stopping early still counts as success.
    for (const DIDEVICEOBJECTINSTANCEA& object : m_desc.objects)
        if ((flags == DIDFT_ALL || (object.dwType & flags & 0xFF)) && callback(&object, ref) == DIENUM_STOP)
            break;
    return DI_OK;
}

HRESULT cDIDevice::SetProperty(const GUID* property, const DIPROPHEADER* header)
{
    if (!header)
        return DIERR_INVALIDPARAM;
    // Read before the property is known, so callers must pass a DIPROPDWORD for any property.
    DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
    // Properties are told apart by the pointer itself, not by the GUID's contents.
    if (property == DIPROP_BUFFERSIZE)
    {
        if (FAILED(m_failures[DICALL_SETBUFFERSIZE]))
            return m_failures[DICALL_SETBUFFERSIZE];
        if (m_bAcquired)
            return DIERR_ACQUIRED;
        // Replaces the ring and discards what it held, which is why the device must be unacquired.
        // A size of 0 leaves it empty: Push then drops input and GetDeviceData answers
        // DIERR_NOTBUFFERED.
        m_ring.assign(value, DIDEVICEOBJECTDATA{});
        m_nHead = m_nCount = 0;
        return DI_OK;
    }
    if (property == DIPROP_AUTOCENTER)
    {
        if (FAILED(m_failures[DICALL_AUTOCENTER]))
            return m_failures[DICALL_AUTOCENTER];
        if (!m_pHaptic)
            return DIERR_UNSUPPORTED;
        return m_pHaptic->SetAutoCenter(value != DIPROPAUTOCENTER_OFF);
    }
    return DIERR_UNSUPPORTED;
}

// The checks run in a fixed order: a scripted failure hides an unplugged device, which hides a
// missing format. Acquiring twice returns 1, a success code, and keeps the buffered input.
HRESULT cDIDevice::Acquire()
{
    if (FAILED(m_failures[DICALL_ACQUIRE]))
        return m_failures[DICALL_ACQUIRE];
    if (m_bUnplugged)
        return DIERR_UNPLUGGED;
    if (!m_pFormat)
        return DIERR_INVALIDPARAM;
    if (m_bAcquired)
        return 1;   // already acquired
    m_bAcquired = true;
    // Starts afresh: elements left from before, an unreported overflow and a loss flagged while
    // unacquired are all dropped. m_nSequence is kept, so numbers go on rising across
    // acquisitions.
    m_bLost = false;
    m_nHead = m_nCount = 0;
    m_bOverflow = false;
    return DI_OK;
}

HRESULT cDIDevice::Unacquire()
{
    if (FAILED(m_failures[DICALL_UNACQUIRE]))
        return m_failures[DICALL_UNACQUIRE];
    if (!m_bAcquired)
        return 1;   // was not acquired
    m_bAcquired = false;
    return DI_OK;
}

// On entry count is the most elements to take, on return the number taken. Elements taken leave
// the ring, whatever the flags say.
HRESULT cDIDevice::GetDeviceData(DWORD elementSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD)
{
    if (!count || elementSize != sizeof(DIDEVICEOBJECTDATA))
        return DIERR_INVALIDPARAM;
    // Tested before m_bAcquired so that a loss is reported once as DIERR_INPUTLOST; later reads
    // give DIERR_NOTACQUIRED until Acquire succeeds. m_bUnplugged is not cleared, so an unplugged
    // device repeats DIERR_INPUTLOST.
    if (m_bLost || m_bUnplugged)
    {
        m_bAcquired = false;
        m_bLost = false;
        *count = 0;
        return DIERR_INPUTLOST;
    }
    if (!m_bAcquired)
    {
        *count = 0;
        return DIERR_NOTACQUIRED;
    }
    if (m_ring.empty())
    {
        *count = 0;
        return DIERR_NOTBUFFERED;
    }
    DWORD taken = 0;
    while (taken < *count && m_nCount > 0)
    {
        // Null data discards elements without copying them, which flushes the buffer.
        if (data)
            data[taken] = m_ring[m_nHead];
        // Wraps at the end: in a ring of 4 with head 3 and count 2, slots 3 and 0 are read and the
        // head ends at 1.
        m_nHead = (m_nHead + 1) % m_ring.size();
        --m_nCount;
        ++taken;
    }
    *count = taken;
    // An overflow is reported by one read only, along with the elements that read took.
    // DI_BUFFEROVERFLOW is a success code, so FAILED does not catch it.
    HRESULT result = m_bOverflow ? DI_BUFFEROVERFLOW : DI_OK;
    m_bOverflow = false;
    return result;
}

HRESULT cDIDevice::SetDataFormat(const DIDATAFORMAT* format)
{
    if (FAILED(m_failures[DICALL_SETDATAFORMAT]))
        return m_failures[DICALL_SETDATAFORMAT];
    if (!format)
        return DIERR_INVALIDPARAM;
    if (m_bAcquired)
        return DIERR_ACQUIRED;
    // Only the pointer is kept, and Acquire merely checks that it is set. Elements carry the
    // offsets given to Push, whatever the format.
    m_pFormat = format;
    return DI_OK;
}

HRESULT cDIDevice::SetCooperativeLevel(HWND, DWORD flags)
{
    if (FAILED(m_failures[DICALL_SETCOOPERATIVELEVEL]))
        return m_failures[DICALL_SETCOOPERATIVELEVEL];
    bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
    bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
    // Exactly one flag of each pair must be set: exclusive with foreground passes, exclusive alone
    // fails for want of foreground or background. The level is checked but not stored.
    return exclusive != shared && foreground != background ? DI_OK : DIERR_INVALIDPARAM;
}

HRESULT cDIDevice::GetDeviceInfo(DIDEVICEINSTANCEA* instance)
{
    if (!instance)
        return E_POINTER;
    instance->guidInstance = m_desc.instance;
    instance->guidProduct = m_desc.instance;
    instance->dwDevType = m_desc.devType;
    snprintf(instance->tszInstanceName, sizeof(instance->tszInstanceName), "%s", m_desc.name.c_str());
    snprintf(instance->tszProductName, sizeof(instance->tszProductName), "%s", m_desc.name.c_str());
    return DI_OK;
}

// Once out and effect are known to be non-null, out is cleared, so later failures leave it null.
// The type must be in the device's effect list before the haptic is asked to create it.
HRESULT cDIDevice::CreateEffect(const GUID& type, const DIEFFECT* effect, IDirectInputEffect** out, void*)
{
    if (!out || !effect)
        return E_POINTER;
    *out = nullptr;
    if (!m_pHaptic)
        return DIERR_UNSUPPORTED;
    if (FAILED(m_failures[DICALL_CREATEEFFECT]))
        return m_failures[DICALL_CREATEEFFECT];
    bool offered = false;
    for (const DIEFFECTINFOA& info : m_desc.effects)
        offered = offered || info.guid == type;
    if (!offered)
        return DIERR_DEVICENOTREG;
    int handle = -1;
    HRESULT result = m_pHaptic->Create(type, *effect, &handle);
    if (FAILED(result))
        return result;
    *out = new cDIEffect(m_pHaptic, handle);
    return DI_OK;
}

// The low byte of an effect type is a number, not a set of bits, so it is compared whole; a mask
// test would let constant (1) match periodic (3). Asking for DIEFT_PERIODIC on the standard set
// gives five calls.
HRESULT cDIDevice::EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, void* ref, DWORD type)
{
    if (!callback)
        return DIERR_INVALIDPARAM;
    for (const DIEFFECTINFOA& info : m_desc.effects)
        if ((type == DIEFT_ALL || (info.dwEffType & 0xFF) == (type & 0xFF)) && callback(&info, ref) == DIENUM_STOP)
            break;
    return DI_OK;
}

// Moves no data, as input is pushed in by the source. The 1 returned for a device that needs no
// polling is a success code.
HRESULT cDIDevice::Poll()
{
    if (!m_bAcquired)
        return DIERR_NOTACQUIRED;
    if (FAILED(m_failures[DICALL_POLL]))
        return m_failures[DICALL_POLL];
    return (m_desc.capsFlags & DIDC_POLLEDDEVICE) ? DI_OK : 1;
}

// Also keeps the modulo below from dividing by zero, by leaving early when there is no ring.
void cDIDevice::Push(DWORD offset, DWORD data, DWORD time)
{
    if (!m_bAcquired || m_ring.empty())
        return;
    // Head and count are kept apart, so all slots can be used and full is not mistaken for empty.
    // The dropped element takes no sequence number, so the numbers show no gap; only the overflow
    // flag tells.
    if (m_nCount == m_ring.size())
    {
        m_bOverflow = true;   // the newest element is lost
        return;
    }
    // The first free slot follows the stored elements: size 4, head 3 and count 2 give (3 + 2) % 4
    // = 1.
    DIDEVICEOBJECTDATA& element = m_ring[(m_nHead + m_nCount) % m_ring.size()];
    element = DIDEVICEOBJECTDATA{offset, data, time, m_nSequence++, 0};
    ++m_nCount;
}

template <class Action>
void cDIDevice::ForEach(const void* source, eDIStream stream, intptr_t id, Action action)
{
    // Source, stream and id must all match; the source pointer is only compared, never followed.
    // Two devices made for the same id both get the action. It must not create or release devices,
    // as that would change the list during the loop.
    for (cDIDevice* device : g_liveDevices)
        if (device->m_pSource == source && device->m_stream == stream && device->m_nId == id)
            action(device);
}

void cDIDevice::Feed(const void* source, eDIStream stream, intptr_t id, DWORD offset, DWORD data, DWORD time)
{
    ForEach(source, stream, id, [&](cDIDevice* device) { device->Push(offset, data, time); });
}

void cDIDevice::Unplug(const void* source, eDIStream stream, intptr_t id)
{
    // Nothing clears this flag, so the device object stays unplugged for the rest of its life.
    ForEach(source, stream, id, [](cDIDevice* device) { device->m_bUnplugged = true; });
}

void cDIDevice::Lose(const void* source, eDIStream stream, intptr_t id)
{
    ForEach(source, stream, id, [](cDIDevice* device) { device->m_bLost = true; });
}

void cDIDevice::SetFailure(const void* source, eDIStream stream, intptr_t id, eDICall call, HRESULT result)
{
    // Reaches only devices that exist now; a source must apply the failure itself to those it
    // makes later.
    ForEach(source, stream, id, [&](cDIDevice* device) { device->m_failures[call] = result; });
}

// ---- the DirectInput object ---------------------------------------------------

namespace {

// Holds the source chosen at creation but does not own it. Devices keep no pointer back to this
// object.
class cDirectInput final : public IDirectInput8
{
public:
    explicit cDirectInput(cDISource* source) : m_pSource(source) {}

    HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8** out, void*) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return m_pSource->CreateDevice(instance, out);
    }

    HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* ref, DWORD) override
    {
        if (!callback)
            return DIERR_INVALIDPARAM;
        // Other classes succeed with no callbacks; the keyboard and mouse are reached through
        // their GUIDs in CreateDevice.
        if (deviceClass != DI8DEVCLASS_GAMECTRL)
            return DI_OK;
        // The list is complete before the first callback, so a callback may create devices or
        // change the source without upsetting the loop.
        std::vector<DIDEVICEINSTANCEA> devices;
        m_pSource->ListGameDevices(devices);
        for (const DIDEVICEINSTANCEA& device : devices)
            if (callback(&device, ref) == DIENUM_STOP)
                break;
        return DI_OK;
    }

    ULONG Release() override
    {
        // Balances the successful Open in DirectInput8Create.
        m_pSource->Close();
        delete this;
        return 0;
    }

private:
    ~cDirectInput() override {}

    cDISource* m_pSource;
};

}   // namespace

// Clears out before the other checks, so a wrong version or interface, or a source that fails to
// open, leaves it null.
HRESULT DirectInput8Create(HINSTANCE, DWORD version, const GUID& iid, void** out, void*)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (version != DIRECTINPUT_VERSION || iid != IID_IDirectInput8A)
        return DIERR_NOINTERFACE;
    // Chosen once per object: enabling or disabling the fakes later does not move an existing
    // object to another source.
    cDISource* source = DIFakeSource();
    if (!source)
        source = DISdlSource();
    HRESULT result = source->Open();
    if (FAILED(result))
        return result;
    *out = static_cast<IDirectInput8*>(new cDirectInput(source));
    return DI_OK;
}
