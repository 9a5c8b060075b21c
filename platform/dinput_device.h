#pragma once
// Inside the DirectInput stand-in: one buffered device class whatever feeds
// it (SDL's events or the scripted fakes), the force feedback behind its
// effects, and the sources that list and make devices.
#include <memory>
#include <string>
#include <vector>

#include "platform/dinput.h"
#include "platform/dinput_fake.h"

// Which stream feeds a device: the system keyboard, the system mouse or one
// game device (id: the source's own number for it).
enum eDIStream
{
    DISTREAM_KEYBOARD,
    DISTREAM_MOUSE,
    DISTREAM_GAME,
};

// What a source says a device is.
struct tDIDeviceDesc
{
    GUID instance = {};
    DWORD devType = 0;      // type | subtype << 8
    DWORD capsFlags = 0;    // DIDC_POLLEDDEVICE, DIDC_FORCEFEEDBACK
    std::string name;
    std::vector<DIDEVICEOBJECTINSTANCEA> objects;
    std::vector<DIEFFECTINFOA> effects;
};

tDIDeviceDesc KeyboardDesc();
tDIDeviceDesc MouseDesc();
// Objects in the joystick format: the first axes of X, Y, Z, Rx, Ry, Rz,
// then sliders, buttons (instances 0..) and hats.
void AddJoystickObjects(tDIDeviceDesc& desc, int axes, int sliders, int buttons, int povs);
void AddEffect(tDIDeviceDesc& desc, const GUID& type, DWORD effectType, const char* name);
// The effects a haptic device offers for the given SDL-independent set:
// constant, ramp, the five periodic waves, spring.
void AddStandardEffects(tDIDeviceDesc& desc);
// A game device's instance GUID from its number.
GUID GameInstance(uint32_t number);

// The force feedback of one device; effects by handle.
class cDIHaptic
{
public:
    virtual ~cDIHaptic() {}
    virtual HRESULT Create(const GUID& type, const DIEFFECT& effect, int* handle) = 0;
    virtual HRESULT Start(int handle, DWORD iterations) = 0;
    virtual HRESULT Stop(int handle) = 0;
    // The type-specific parameters of the effect.
    virtual HRESULT Update(int handle, const DIEFFECT& effect) = 0;
    virtual void Destroy(int handle) = 0;
    virtual HRESULT SetAutoCenter(int on) = 0;
};

class cDIDevice final : public IDirectInputDevice8
{
public:
    // onRelease runs when the engine releases the device (closing what the
    // source opened for it).
    cDIDevice(const tDIDeviceDesc& desc, const void* source, eDIStream stream, intptr_t id,
              std::shared_ptr<cDIHaptic> haptic, void (*onRelease)(intptr_t id));

    HRESULT GetCapabilities(DIDEVCAPS* caps) override;
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* ref, DWORD flags) override;
    HRESULT SetProperty(const GUID* property, const DIPROPHEADER* header) override;
    HRESULT Acquire() override;
    HRESULT Unacquire() override;
    HRESULT GetDeviceData(DWORD elementSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override;
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) override;
    HRESULT CreateEffect(const GUID& type, const DIEFFECT* effect, IDirectInputEffect** out, void* outer) override;
    HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, void* ref, DWORD type) override;
    HRESULT Poll() override;
    ULONG Release() override;

    // ---- for the sources: every live device of a stream -------------------
    // Buffers an element in every acquired device of the stream.
    static void Feed(const void* source, eDIStream stream, intptr_t id, DWORD offset, DWORD data, DWORD time);
    // The device is gone: reads fail with DIERR_INPUTLOST, acquiring with DIERR_UNPLUGGED.
    static void Unplug(const void* source, eDIStream stream, intptr_t id);
    // The next read fails with DIERR_INPUTLOST (the device is unacquired).
    static void Lose(const void* source, eDIStream stream, intptr_t id);
    // Makes a call fail with result (DI_OK: succeed again).
    static void SetFailure(const void* source, eDIStream stream, intptr_t id, eDICall call, HRESULT result);
    void SetFailure(eDICall call, HRESULT result) { m_failures[call] = result; }

private:
    ~cDIDevice() override;
    void Push(DWORD offset, DWORD data, DWORD time);
    template <class Action>
    static void ForEach(const void* source, eDIStream stream, intptr_t id, Action action);

    tDIDeviceDesc m_desc;
    const void* m_pSource;
    eDIStream m_stream;
    intptr_t m_nId;
    std::shared_ptr<cDIHaptic> m_pHaptic;
    void (*m_pOnRelease)(intptr_t id);
    HRESULT m_failures[DICALL_COUNT] = {};
    const DIDATAFORMAT* m_pFormat = nullptr;
    std::vector<DIDEVICEOBJECTDATA> m_ring;   // DIPROP_BUFFERSIZE elements
    size_t m_nHead = 0;
    size_t m_nCount = 0;
    DWORD m_nSequence = 0;
    bool m_bAcquired = false;
    bool m_bOverflow = false;
    bool m_bLost = false;
    bool m_bUnplugged = false;
};

// A source of devices: the scripted fakes or SDL.
class cDISource
{
public:
    virtual ~cDISource() {}
    // A DirectInput object is made (Open) and released (Close).
    virtual HRESULT Open() = 0;
    virtual void Close() = 0;
    // The attached game devices, in enumeration order.
    virtual void ListGameDevices(std::vector<DIDEVICEINSTANCEA>& out) = 0;
    virtual HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8** out) = 0;
};

// The fakes while enabled, else null.
cDISource* DIFakeSource();
cDISource* DISdlSource();
