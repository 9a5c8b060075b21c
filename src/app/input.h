#pragma once
// cInput: the engine's input interface, reached through the global `input`.
// Everything the host and the engine know of keyboard, mouse and game
// devices passes through it: the state of every key, button and axis
// direction, a queue of key events, a mouse cursor clipped to the window,
// key names and characters, and device presence.
//
//   cInput              the interface: the state the host reads directly and
//                       33 virtual operations that do nothing here
//     cInputSystem      device-independent layer: events, double clicks,
//                       repeats, cursor, key names, the "input_" settings
//       cInputNULL      no devices: keys change only through PutKey/PressKey
//       (device layer)  reads real devices and feeds cInputSystem
//
// Key codes 0..493:
//   0-255     keyboard keys by scan code (IK_* below)
//   256-263   mouse buttons 1-8
//   264-267   mouse movement x+, x-, y+, y-
//   268, 269  wheel up, wheel down
//   270 + 56 * j + r   game device j (0-3): r 0-31 buttons 1-32; 32-47 the two
//             directions (minus first) of the axes X, Y, Z, X rotation,
//             Y rotation, Z rotation, slider 1, slider 2; 48-55 the eight
//             directions of the first hat (r - 48 = direction * 45 degrees,
//             0 up, clockwise)
// Device numbers: 0 keyboard and mouse, 1-4 game devices 0-3.
#include <cstdint>

#include "core/class.h"
#include "platform/win_types.h"

enum
{
    KEY_CODE_COUNT = 494,    // key codes 0..493
    KEY_INFO_COUNT = 326,    // key-name table: codes 0..269 and game-device inputs 0..55
    KEY_MOUSE_FIRST = 256,   // mouse button 1
    KEY_MOUSE_AXIS = 264,    // mouse x+ (then x-, y+, y-, wheel up, wheel down)
    KEY_JOY_FIRST = 270,     // first input of game device 0
    KEY_JOY_RANGE = 56,      // inputs per game device
    KEY_JOY_AXIS = 32,       // first axis direction of a game device
    KEY_JOY_HAT = 48,        // first hat direction of a game device
    INPUT_DEVICES = 5,       // device numbers 0..4
    INPUT_AXES = 8,          // axis values per device number
};

// Key event types.
enum
{
    KEY_PRESSED = 1,
    KEY_RELEASED = 2,
    KEY_DOUBLECLICK = 3,
    KEY_REPEATED = 4,
};

// Keyboard scan codes the engine itself names.
enum
{
    IK_ESCAPE = 1,
    IK_BACK = 14,
    IK_TAB = 15,
    IK_RETURN = 28,
    IK_GRAVE = 41,   // the key left of "1": opens and closes the console view
    IK_LSHIFT = 42,
    IK_RSHIFT = 54,
    IK_SPACE = 57,
    IK_HOME = 199,
    IK_UP = 200,
    IK_PGUP = 201,
    IK_LEFT = 203,
    IK_RIGHT = 205,
    IK_END = 207,
    IK_DOWN = 208,
    IK_PGDOWN = 209,
    IK_DELETE = 211,
    IK_MOUSE1 = 256,
    IK_MOUSE2 = 257,
};

// m_nDeviceFlags bits.
enum
{
    INPUT_DEVICE_PRESENT = 0x1,
    INPUT_DEVICE_FF_GAMEPAD = 0x2,
    INPUT_DEVICE_FF_WHEEL = 0x4,
    INPUT_DEVICE_WHEEL = 0x8,
};

// m_nKeyCaps bits.
enum
{
    KEYCAPS_EXISTS = 0x1,   // the code exists on an attached device
    KEYCAPS_ANALOG = 0x2,   // its state is a level 0-255
};

// One queued key event.
struct tKeyEvent
{
    int32_t key;     // key code
    int32_t type;    // KEY_PRESSED .. KEY_REPEATED
    int32_t shift;   // 1 when a shift key was down as the event was queued
};

// One entry of a key-name table (KEY_INFO_COUNT entries: codes 0..269, then
// the inputs 0..55 of a game device).
struct tKeyInfo
{
    char normal;        // character typed by the key, 0 for none
    char shifted;       // character typed with shift, 0 for none
    const char* name;   // name shown to players
};

// The built-in key-name table (US keyboard characters).
extern const tKeyInfo g_keyInfoTable[KEY_INFO_COUNT];

// One periodic force of a game device.
struct tPeriodicForce
{
    int32_t type;      // 0 none, 1 square, 2 sine, 3 triangle, 4 sawtooth up, 5 sawtooth down
    float frequency;   // Hz
    float magnitude;   // 0..1
    float reserved;    // read by nothing
};

// The host's force settings for one game device.
struct tForceParams
{
    float springOffset;     // -1..1: centre position of the spring
    float springNegCoef;    // -1..1: strength on the negative side
    float springPosCoef;    // -1..1: strength on the positive side
    float springDeadBand;   // 0..1
    tPeriodicForce periodic[4];
};

// Result of ReadCalibration; calibration is not implemented.
enum CALIBRATION_RETURN : int
{
    CALIBRATION_NONE = 0,
};

class cInput : public cClass
{
public:
    // Every state 0, key times -1.0, starting.
    cInput();
    cInput(const cInput&) = default;
    cInput& operator=(const cInput&) = default;
    ~cInput() override {}

    // Every operation below does nothing here and returns 0 (null, 0.0).
    virtual int Init(HWND window, HINSTANCE instance);
    virtual void Done();
    // Take and give back the devices (the host calls them).
    virtual int Acquire();
    virtual int UnAcquire();
    // 0 unbuffered (states only), otherwise events are queued.
    virtual int SetMode(int mode);
    virtual int GetMode() const;
    // Once per frame: devices read, events queued, repeats made, cursor moved.
    virtual int Refresh();
    // Input clock time of the last refresh, seconds.
    virtual float GetTime() const;
    virtual void RefreshDevices();
    // The value of a key code as a number (see cInputSystem::GetAxeVal).
    virtual float GetAxeVal(int code) const;
    // Shift value of the oldest queued event (ask before GetKey).
    virtual int GetShifted();
    // Takes the oldest queued event; 0 when none.
    virtual int GetKey(int& key, int& type);
    // Feeds an event.
    virtual int PutKey(int code, int type);
    // Feeds a level (0 up, otherwise down; analog levels 1-255).
    virtual void PressKey(int code, int level);
    // Number of queued events.
    virtual int KeyHit();
    virtual void EmptyBuffer();
    virtual const char* GetKeyName(int code) const;
    virtual char Scan2ASCII(int code, int shifted) const;
    // Cursor clip rectangle: x in [minX, maxX), y in [minY, maxY).
    virtual void ClipMouse(int minX, int minY, int maxX, int maxY);
    // Force-feedback scripts and effects.
    virtual int LoadFFScript(const char* name);
    virtual void UnLoadFFScripts();
    virtual int FFPlay(int device, const char* effect);
    virtual int FFStop(int device);
    virtual int SetForceParams(int device, const tForceParams& params);
    virtual CALIBRATION_RETURN ReadCalibration(int device, int axis);
    virtual void PollDevices();
    // Bit 0 of enable turns double clicks (repeats) of the code on or off.
    virtual void SetKeyDoubleClick(int code, int enable);
    virtual void SetKeyRepeat(int code, int enable);
    virtual void SwapButtons(int swap);
    virtual void SwapYAxe(int swap);
    // Uses the caller's table (KEY_INFO_COUNT entries, kept by the caller).
    virtual void SetCustomKeyNames(const tKeyInfo* table);
    virtual const char* GetDeviceName(int device);

    // 1 when the device is present, or for any device during the start-up
    // period (the first 2 seconds of input time).
    int IsAvailable(int device) const;

    int32_t m_nReserved;
    int32_t m_bStarting;                                // cleared by Refresh after 2 s of input time
    int32_t m_nAxis[INPUT_DEVICES][INPUT_AXES];         // device 0: cursor x, y, wheel position;
                                                        // 1-4: axes -1000..1000
    int32_t m_nAxisDelta[INPUT_DEVICES][INPUT_AXES];    // device 0: this refresh's mouse x, y, wheel
    uint32_t m_nDeviceFlags[INPUT_DEVICES];             // INPUT_DEVICE_* bits
    int32_t m_nKeyState[KEY_CODE_COUNT];                // 0 up; otherwise down, with its level
    float m_fKeyTime[KEY_CODE_COUNT];                   // input time of the last press or release
    uint32_t m_nKeyCaps[KEY_CODE_COUNT];                // KEYCAPS_* bits
};

// 1 for a key code 0..493.
inline bool IsKeyCode(int code)
{
    return code >= 0 && code < KEY_CODE_COUNT;
}

// The input object in use; null before InputInit and after InputDone.
extern cInput* input;

// Called once by the host: registers "input_use" (saved, 0 or 1, default 1),
// makes the device input object when a window is given, "input_use" is not
// 0 and a device layer is registered, else a cInputNULL; initialises it
// (a failure is an engine error, "Input could not initialize\n", with
// `input` left pointing at the failed object), sets the mode and registers
// the shutdown function "InputDone".
void InputInit(HWND window, HINSTANCE instance, int mode);
// Done and deletes `input`, then removes "input_use".
void InputDone();

// The device layer registers the function that makes its input object.
typedef cInput* (*tInputDeviceFactory)();
void SetInputDeviceFactory(tInputDeviceFactory factory);
