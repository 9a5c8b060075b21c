#pragma once
// DirectInput 8 as the engine calls it: one DirectInput object, the system
// keyboard and mouse and the attached game controllers as buffered devices
// (element streams of offset and data in the keyboard, mouse and joystick
// data formats), and force-feedback effects on game controllers.
//
// Backed by SDL2: keyboard scan codes (set 1: 41 is the key left of "1"),
// relative mouse motion, wheel notches of 120 and buttons; joystick axes
// scaled to 0..65535, buttons, hats in hundredths of degrees (centred
// 0xFFFFFFFF) and unplugging; haptic spring and periodic effects (a square
// wave, which SDL lacks, plays as a sine wave). Elements are gathered from
// SDL's events with an event watch, so whoever pumps SDL's queue (the
// window's message loop) drives them; a device buffers them only while
// acquired. While scripted fake devices are enabled (platform/dinput_fake.h)
// every object made is backed by them instead.
//
// Identifiers (GUIDs) are the stand-in's own; results follow DirectInput's
// (FAILED is a negative result).
#include <cstdint>
#include <cstring>

#include "platform/com.h"
#include "platform/win_types.h"

// Results (a result is 32-bit; failures are negative).
constexpr HRESULT DIResult(uint32_t code) { return static_cast<HRESULT>(static_cast<int32_t>(code)); }
constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_BUFFEROVERFLOW = 1;
constexpr HRESULT DI_POLLEDDEVICE = 2;
constexpr HRESULT E_PENDING = DIResult(0x8000000A);
constexpr HRESULT DIERR_UNSUPPORTED = DIResult(0x80004001);
constexpr HRESULT DIERR_NOINTERFACE = DIResult(0x80004002);
constexpr HRESULT E_POINTER = DIResult(0x80004003);
constexpr HRESULT DIERR_GENERIC = DIResult(0x80004005);
constexpr HRESULT DIERR_DEVICENOTREG = DIResult(0x80040154);
constexpr HRESULT DIERR_DEVICEFULL = DIResult(0x80040201);
constexpr HRESULT DIERR_NOTEXCLUSIVEACQUIRED = DIResult(0x80040205);
constexpr HRESULT DIERR_INCOMPLETEEFFECT = DIResult(0x80040206);
constexpr HRESULT DIERR_NOTBUFFERED = DIResult(0x80040207);
constexpr HRESULT DIERR_UNPLUGGED = DIResult(0x80040209);
constexpr HRESULT DIERR_OBJECTNOTFOUND = DIResult(0x80070002);
constexpr HRESULT DIERR_NOTACQUIRED = DIResult(0x8007000C);
constexpr HRESULT DIERR_OUTOFMEMORY = DIResult(0x8007000E);
constexpr HRESULT DIERR_NOTINITIALIZED = DIResult(0x80070015);
constexpr HRESULT DIERR_INPUTLOST = DIResult(0x8007001E);
constexpr HRESULT DIERR_INVALIDPARAM = DIResult(0x80070057);
constexpr HRESULT DIERR_ACQUIRED = DIResult(0x800700AA);

enum : DWORD
{
    DIRECTINPUT_VERSION = 0x0800,
    // EnumDevices
    DI8DEVCLASS_GAMECTRL = 4,
    DIEDFL_ATTACHEDONLY = 0x1,
    DIENUM_STOP = 0,
    DIENUM_CONTINUE = 1,
    // device types (low byte) and subtypes (second byte)
    DI8DEVTYPE_KEYBOARD = 0x13,
    DI8DEVTYPE_MOUSE = 0x12,
    DI8DEVTYPE_JOYSTICK = 0x14,
    DI8DEVTYPE_GAMEPAD = 0x15,
    DI8DEVTYPE_DRIVING = 0x16,
    DI8DEVTYPEDRIVING_COMBINEDPEDALS = 2,
    // GetCapabilities flags
    DIDC_ATTACHED = 0x1,
    DIDC_POLLEDDEVICE = 0x2,
    DIDC_FORCEFEEDBACK = 0x100,
    // cooperative levels
    DISCL_EXCLUSIVE = 0x1,
    DISCL_NONEXCLUSIVE = 0x2,
    DISCL_FOREGROUND = 0x4,
    DISCL_BACKGROUND = 0x8,
    // object types (EnumObjects filter; instance number in bits 8-23)
    DIDFT_ALL = 0,
    DIDFT_RELAXIS = 0x1,
    DIDFT_ABSAXIS = 0x2,
    DIDFT_AXIS = 0x3,
    DIDFT_PSHBUTTON = 0x4,
    DIDFT_TGLBUTTON = 0x8,
    DIDFT_BUTTON = 0xC,
    DIDFT_POV = 0x10,
    // properties
    DIPH_DEVICE = 0,
    DIPROPAUTOCENTER_OFF = 0,
    DIPROPAUTOCENTER_ON = 1,
    // effect types (the low byte is a number, not a set of bits)
    DIEFT_ALL = 0,
    DIEFT_CONSTANTFORCE = 1,
    DIEFT_RAMPFORCE = 2,
    DIEFT_PERIODIC = 3,
    DIEFT_CONDITION = 4,
    DIEFT_CUSTOMFORCE = 5,
    // effect description
    DIEFF_OBJECTIDS = 0x1,
    DIEFF_OBJECTOFFSETS = 0x2,
    DIEFF_CARTESIAN = 0x10,
    DIEFF_POLAR = 0x20,
    DIEFF_SPHERICAL = 0x40,
    DIEB_NOTRIGGER = 0xFFFFFFFF,
    INFINITE = 0xFFFFFFFF,
    DIEP_TYPESPECIFICPARAMS = 0x100,
    DIEP_START = 0x20000000,
    DI_FFNOMINALMAX = 10000,
};

// DIDFT_GETINSTANCE and DIDFT_MAKEINSTANCE.
inline DWORD DIDFT_GETINSTANCE(DWORD type) { return (type >> 8) & 0xFFFF; }
inline DWORD DIDFT_MAKEINSTANCE(DWORD instance) { return (instance & 0xFFFF) << 8; }

// Element offsets of the data formats.
enum : DWORD
{
    DIMOFS_X = 0,
    DIMOFS_Y = 4,
    DIMOFS_Z = 8,
    DIMOFS_BUTTON0 = 12,   // .. DIMOFS_BUTTON7 = 19
    DIJOFS_X = 0,
    DIJOFS_Y = 4,
    DIJOFS_Z = 8,
    DIJOFS_RX = 12,
    DIJOFS_RY = 16,
    DIJOFS_RZ = 20,
    DIJOFS_SLIDER0 = 24,
    DIJOFS_SLIDER1 = 28,
    DIJOFS_POV0 = 32,      // .. DIJOFS_POV3 = 44
    DIJOFS_BUTTON0 = 48,   // .. DIJOFS_BUTTON31 = 79
};

extern const GUID IID_IDirectInput8A;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
extern const GUID GUID_XAxis, GUID_YAxis, GUID_ZAxis, GUID_RxAxis, GUID_RyAxis, GUID_RzAxis, GUID_Slider;
extern const GUID GUID_Button, GUID_Key, GUID_POV, GUID_Unknown;
extern const GUID GUID_ConstantForce, GUID_RampForce, GUID_Square, GUID_Sine, GUID_Triangle, GUID_SawtoothUp,
    GUID_SawtoothDown, GUID_Spring;
// Property identifiers, as DirectInput passes them (small numbers in a GUID pointer).
#define DIPROP_BUFFERSIZE (reinterpret_cast<const GUID*>(static_cast<uintptr_t>(1)))
#define DIPROP_AUTOCENTER (reinterpret_cast<const GUID*>(static_cast<uintptr_t>(9)))

// Data formats: the stand-in knows the three the engine uses.
struct DIDATAFORMAT
{
    DWORD dwSize;
    DWORD dwDataSize;   // bytes of one device state
};
extern const DIDATAFORMAT c_dfDIKeyboard;   // 256 key bytes
extern const DIDATAFORMAT c_dfDIMouse2;     // x, y, z, 8 buttons
extern const DIDATAFORMAT c_dfDIJoystick;   // 6 axes, 2 sliders, 4 hats, 32 buttons

struct DIDEVICEOBJECTDATA
{
    DWORD dwOfs;        // element offset in the data format
    DWORD dwData;       // its value (buttons: bit 7 down)
    DWORD dwTimeStamp;  // milliseconds
    DWORD dwSequence;
    uintptr_t uAppData;
};

struct DIDEVCAPS
{
    DWORD dwSize;
    DWORD dwFlags;      // DIDC_*
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
};

struct DIDEVICEINSTANCEA
{
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;    // type in the low byte, subtype in the second
    char tszInstanceName[260];
    char tszProductName[260];
};

struct DIDEVICEOBJECTINSTANCEA
{
    DWORD dwSize;
    GUID guidType;      // GUID_XAxis .. GUID_POV
    DWORD dwOfs;
    DWORD dwType;       // DIDFT_* with the instance number
    DWORD dwFlags;
    char tszName[260];
};

struct DIEFFECTINFOA
{
    DWORD dwSize;
    GUID guid;
    DWORD dwEffType;    // DIEFT_* number in the low byte
    DWORD dwStaticParams;
    DWORD dwDynamicParams;
    char tszName[260];
};

struct DIPROPHEADER
{
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};

struct DIPROPDWORD
{
    DIPROPHEADER diph;
    DWORD dwData;
};

struct DIENVELOPE
{
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime;
    DWORD dwFadeLevel;
    DWORD dwFadeTime;
};

struct DIPERIODIC
{
    DWORD dwMagnitude;   // 0..10000
    LONG lOffset;
    DWORD dwPhase;       // hundredths of degrees
    DWORD dwPeriod;      // microseconds
};

struct DICONDITION
{
    LONG lOffset;
    LONG lPositiveCoefficient;
    LONG lNegativeCoefficient;
    DWORD dwPositiveSaturation;
    DWORD dwNegativeSaturation;
    LONG lDeadBand;
};

struct DIEFFECT
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration;        // microseconds, INFINITE
    DWORD dwSamplePeriod;
    DWORD dwGain;
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    DWORD cAxes;
    DWORD* rgdwAxes;
    LONG* rglDirection;
    DIENVELOPE* lpEnvelope;
    DWORD cbTypeSpecificParams;
    void* lpvTypeSpecificParams;   // DIPERIODIC or DICONDITION
    DWORD dwStartDelay;
};

class IDirectInputEffect
{
public:
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    // Only the type-specific parameters are taken (DIEP_TYPESPECIFICPARAMS).
    virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IDirectInputEffect() {}
};

typedef BOOL (*LPDIENUMDEVICESCALLBACKA)(const DIDEVICEINSTANCEA* instance, void* ref);
typedef BOOL (*LPDIENUMDEVICEOBJECTSCALLBACKA)(const DIDEVICEOBJECTINSTANCEA* object, void* ref);
typedef BOOL (*LPDIENUMEFFECTSCALLBACKA)(const DIEFFECTINFOA* effect, void* ref);

class IDirectInputDevice8
{
public:
    virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* ref, DWORD flags) = 0;
    // DIPROP_BUFFERSIZE (elements kept between reads) and DIPROP_AUTOCENTER.
    virtual HRESULT SetProperty(const GUID* property, const DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // Takes up to *count buffered elements, oldest first (flags 0); *count
    // becomes the number taken. DIERR_INPUTLOST once the device is lost or
    // unplugged (an unplugged device cannot be acquired again).
    virtual HRESULT GetDeviceData(DWORD elementSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) = 0;
    virtual HRESULT CreateEffect(const GUID& type, const DIEFFECT* effect, IDirectInputEffect** out, void* outer) = 0;
    virtual HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, void* ref, DWORD type) = 0;
    virtual HRESULT Poll() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IDirectInputDevice8() {}
};

class IDirectInput8
{
public:
    // GUID_SysKeyboard, GUID_SysMouse or an instance from EnumDevices.
    virtual HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8** out, void* outer) = 0;
    // Game controllers (DI8DEVCLASS_GAMECTRL) in a fixed order.
    virtual HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* ref, DWORD flags) = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IDirectInput8() {}
};

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, const GUID& iid, void** out, void* outer);
