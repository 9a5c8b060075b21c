#pragma once
// cInputDX: the input system over DirectInput devices (platform/dinput.h):
// the system keyboard and mouse and up to four game devices, read buffered
// (64 elements per device and refresh) into the key events, key states,
// axes and mouse movement of cInputSystem. Game-device axes pass a dead
// zone ("input_joy_tresh") and a fixed response curve; game devices with
// force feedback play a spring and four periodic forces the host sets with
// SetForceParams. The force-feedback script state records the effects
// scripts describe (force_feedback.h); nothing plays them.
//
// InputInit makes a cInputDX when the host gives a window and "input_use"
// is not 0.
#include "app/input_system.h"
#include "core/list.h"
#include "platform/dinput.h"

struct lua_State;
class cFFEffect;
class cInputDX;

enum
{
    INPUT_DX_GAME_DEVICES = 4,
    INPUT_DX_BUFFER = 64,          // elements read per device and refresh
    INPUT_DX_CURVE_RANGE = 1000,   // the response curve covers -1000..1000
};

// One DirectInput device. The base holds the DirectInput device, the
// owner's game-device index (-1 for keyboard and mouse) and the product name
// of game devices.
class cInputDeviceDX
{
public:
    explicit cInputDeviceDX(cInputDX* owner);
    // Frees the name and releases the DirectInput device.
    virtual ~cInputDeviceDX();
    cInputDeviceDX(const cInputDeviceDX&) = delete;
    cInputDeviceDX& operator=(const cInputDeviceDX&) = delete;

    // Creates and prepares the device; 1 on success, 0 after a log line.
    virtual int Init(int index, const GUID* instance) { return 0; }
    // Reads the buffered elements; 0 when the device failed and must go.
    virtual int Refresh(float frameTime) { return 0; }
    // Gives back what Init set on the owner (capabilities, held keys).
    virtual void Done() {}
    virtual int Spare1(int) { return 0; }
    // 1 when DirectInput acquired the device, else 0 with a log line.
    virtual int Acquire();
    virtual int Unacquire();
    virtual void Spare2(int, int) {}
    virtual void Spare3() {}
    virtual void SetForceParams(const tForceParams& params) {}
    virtual const char* GetName() { return m_szName; }

    IDirectInputDevice8* m_pDevice;   // null until created
    int32_t m_nIndex;                 // game-device number 0-3; -1 for keyboard and mouse
    int32_t m_bAcquired;
    char* m_szName;                   // product name of a game device (sstrdup), else null
    cInputDX* m_pOwner;               // the input system the device feeds

protected:
    // The creation steps every device shares: create, data format,
    // cooperative level, a buffer of INPUT_DX_BUFFER elements. The four
    // texts are the log lines of the steps' failures. 1 on success.
    int Create(const GUID& instance, const DIDATAFORMAT& format, DWORD cooperation, const char* const failures[4]);
    // Takes the buffered elements into buffer (*count of them). 1 when the
    // device can go on (nothing read while unacquired or after a lost
    // device was taken back); 0 after the log line errorFormat when the
    // device failed.
    int ReadBuffer(DIDEVICEOBJECTDATA* buffer, DWORD* count, const char* errorFormat);
};

class cKeyboardDX : public cInputDeviceDX
{
public:
    explicit cKeyboardDX(cInputDX* owner) : cInputDeviceDX(owner) {}
    ~cKeyboardDX() override;
    // Key repeat on and capabilities set for codes 0-255.
    int Init(int index, const GUID* instance) override;
    int Refresh(float frameTime) override;
    void Done() override;
    // Releases every held key; 1.
    int Unacquire() override;
};

class cMouseDX : public cInputDeviceDX
{
public:
    explicit cMouseDX(cInputDX* owner) : cInputDeviceDX(owner) {}
    ~cMouseDX() override;
    // Double clicks on and capabilities set for buttons 1-7.
    int Init(int index, const GUID* instance) override;
    int Refresh(float frameTime) override;
    void Done() override;
    // Releases buttons 1-3 when held; 1.
    int Unacquire() override;
};

class cGameDeviceDX : public cInputDeviceDX
{
public:
    explicit cGameDeviceDX(cInputDX* owner);
    // Releases its effects, clears its device flags and its codes.
    ~cGameDeviceDX() override;
    int Init(int index, const GUID* instance) override;
    int Refresh(float frameTime) override;
    void Done() override;
    // Acquires and starts the effects that exist; 0 when acquiring failed.
    int Acquire() override;
    int Unacquire() override;
    // Applies the host's force settings (only what changed); gamepads store them only.
    void SetForceParams(const tForceParams& params) override;
    // Effect b (0-3) of the record's type, started; type 0 makes none.
    virtual void CreatePeriodicForce(int b, const tPeriodicForce& force);
    // Magnitude and period of effect b, when it exists.
    virtual void SetPeriodicForce(int b, const tPeriodicForce& force);
    virtual void CreateSpringForce();
    virtual void SetSpringForce(const tForceParams& params);

    // One axis element: the dead zone and response curve applied, the
    // direction keys pressed and released with hysteresis.
    void ProcessAxis(int axis, DWORD raw);
    // The first hat: the direction codes follow it.
    void ProcessHat(DWORD data);

    int32_t m_bPolled;
    int32_t m_nLastHat;             // 0-7, -1 centred or not read yet
    int32_t m_bGamepad;
    int32_t m_bWheel;
    int32_t m_bCombinedPedals;
    int32_t m_bSupportsConstant;
    int32_t m_bSupportsRamp;
    int32_t m_bSupportsPeriodic;
    int32_t m_bSupportsCondition;
    tForceParams m_forceParams;     // the settings in effect
    IDirectInputEffect* m_pPeriodic[4];
    IDirectInputEffect* m_pSpring;
    DWORD m_nPeriod[4];             // period of each periodic effect, microseconds

    // Its first key code (270 + 56 * index).
    int FirstCode() const { return KEY_JOY_FIRST + KEY_JOY_RANGE * m_nIndex; }

private:
    int InitForceFeedback();
    void ReleaseEffects();
    static BOOL s_EnumObjectsCallback(const DIDEVICEOBJECTINSTANCEA* object, void* ref);
    static BOOL s_EnumEffectsCallback(const DIEFFECTINFOA* effect, void* ref);
};

class cInputDX : public cInputSystem
{
public:
    // No devices, no DirectInput, no script state, not acquired.
    cInputDX();
    // Releases whatever Done has not.
    ~cInputDX() override;
    cInputDX(const cInputDX&) = delete;
    cInputDX& operator=(const cInputDX&) = delete;

    // The input system, DirectInput, keyboard, mouse, the game devices
    // attached (at most four, in DirectInput's order), the force-feedback
    // script state and the response curve; then acquires. 1, or 0 after the
    // log line of the first failure.
    int Init(HWND window, HINSTANCE instance) override;
    // Removes the settings, deletes the devices, releases DirectInput,
    // closes the script state and deletes the recorded effects.
    void Done() override;
    // Acquires every device (a second call returns 1 at once); 1 when all
    // of them and the input system's refresh succeeded.
    int Acquire() override;
    int UnAcquire() override;
    // Reads every device (a failed one is deleted), then moves the cursor. 1.
    int Refresh() override;
    const char* GetKeyName(int code) const override;
    // Force-feedback scripts are not played: these accept and do nothing.
    int LoadFFScript(const char* name) override { return 1; }
    void UnLoadFFScripts() override {}
    int FFPlay(int device, const char* effect) override { return 1; }
    int FFStop(int device) override { return 1; }
    // Passes the settings to game device number device (1-4) when it exists; 1.
    int SetForceParams(int device, const tForceParams& params) override;
    // The product name of game device number device (1-4); null when none.
    const char* GetDeviceName(int device) override;
    virtual void Spare(int) {}
    // 1 when game device index (0-3) exists.
    virtual int HasGameDevice(int index);

    // The response curve: sign(v) * (|v| / 1000)^1.2 * 1000, truncated, for
    // v in -1000..1000 (filled by Init).
    static int Curve(int v) { return s_nResponseCurve[v + INPUT_DX_CURVE_RANGE]; }
    static void FillResponseCurve();
    // A game device's axis value: raw 0..65535 to -999..1000, the dead zone
    // (threshold in axis units) taken out, the rest spread over -1000..1000
    // through the response curve.
    static int AxisValue(DWORD raw, int threshold);

    cGameDeviceDX* m_pGameDevice[INPUT_DX_GAME_DEVICES];
    cMouseDX* m_pMouse;
    cKeyboardDX* m_pKeyboard;
    int32_t m_nJoyThreshold;              // m_fJoyThreshold * 1000, renewed at every refresh
    cList<cFFEffect*> m_effects;          // effects the force-feedback script recorded
    int32_t m_nCurrentEffect;             // the effect being described; -1 while none
    lua_State* m_pFFScript;
    int32_t m_bAcquired;
    IDirectInput8* m_pDirectInput;
    HWND m_hWnd;

private:
    static int s_nResponseCurve[2 * INPUT_DX_CURVE_RANGE + 1];

    void RefreshDevicesAndPorts();
    void ReleaseAll();
    static BOOL s_EnumJoysticksCallback(const DIDEVICEINSTANCEA* instance, void* ref);
    BOOL AddDevice(const DIDEVICEINSTANCEA* instance);

    // The force-feedback script state (force_feedback.cpp).
    void InitScript();
    void ReleaseEffects();
    static int s_NewForce(lua_State* L);
    static int s_Component(lua_State* L);
    static int s_Timing(lua_State* L);
    static int s_Type(lua_State* L);
    static int s_Axes(lua_State* L);
    static int s_Direction(lua_State* L);
    static int s_Envelope(lua_State* L);
    static int s_Magnitude(lua_State* L);
    static int s_EndComponent(lua_State* L);
    static int s_Lua_Error_Processing(lua_State* L);

public:
    // The work of the script functions (arguments from stack positions 1, 2, ...).
    void func_NewForce(lua_State* L);
    void func_Component(lua_State* L);
    void func_Timing(lua_State* L);
    void func_Type(lua_State* L);
    void func_Axes(lua_State* L);
    void func_Direction(lua_State* L);
    void func_Envelope(lua_State* L);
    void func_Magnitude(lua_State* L);
    void func_EndComponent(lua_State* L);
};

// The text of a DirectInput result for log lines: its symbol and what it means.
const char* GetDIErrorString(HRESULT result);
