#pragma once
// Scripted DirectInput devices, for tests and replays. While enabled, every
// DirectInput object made is backed by them: the system keyboard and mouse
// and the game devices attached here, in attaching order. Elements pushed
// here are buffered by the devices that are acquired, as real input is;
// effects made on them are recorded.
#include <utility>
#include <vector>

#include "platform/dinput.h"

// Device numbers beside the game devices 0, 1, ...
enum
{
    DIFAKE_KEYBOARD = -2,
    DIFAKE_MOUSE = -1,
};

// Calls that can be made to fail.
enum eDICall
{
    DICALL_CREATEDEVICE,
    DICALL_SETDATAFORMAT,
    DICALL_SETCOOPERATIVELEVEL,
    DICALL_SETBUFFERSIZE,
    DICALL_ACQUIRE,
    DICALL_UNACQUIRE,
    DICALL_POLL,
    DICALL_CREATEEFFECT,
    DICALL_SETPARAMETERS,   // of the device's effects
    DICALL_AUTOCENTER,
    DICALL_COUNT
};

struct tDIFakeGameDevice
{
    const char* name = "Fake game device";
    DWORD devType = DI8DEVTYPE_JOYSTICK;   // type | subtype << 8
    DWORD capsFlags = 0;                   // DIDC_POLLEDDEVICE, DIDC_FORCEFEEDBACK
    int axes = 2;                          // the first of X, Y, Z, Rx, Ry, Rz
    int sliders = 0;
    int buttons = 4;                       // instances 0..buttons-1
    int povs = 1;
    // Effects offered (GUID, DIEFT_* type); none with DIDC_FORCEFEEDBACK
    // means every standard one (constant, ramp, five waves, spring).
    std::vector<std::pair<const GUID*, DWORD>> effects;
};

// One effect made on a fake game device.
struct tDIFakeEffect
{
    int device;              // game device number
    GUID type;
    DIEFFECT created;        // as created (its pointers cleared)
    DIPERIODIC periodic;     // last type-specific parameters of a periodic effect
    DICONDITION condition;   // ... of a condition effect
    int starts;              // Start calls
    int updates;             // SetParameters calls that reached it
    int released;
};

// On: a fresh set (no game device, nothing recorded, nothing failing). Off:
// objects made later are backed by SDL again.
void DIFakeEnable(int on);
// Attaches a game device; its number.
int DIFakeAttach(const tDIFakeGameDevice& device);
void DIFakePush(int device, DWORD offset, DWORD data);
// The device is gone (reads fail, it cannot be acquired or listed again).
void DIFakeUnplug(int device);
// The device's next read fails with DIERR_INPUTLOST.
void DIFakeLoseInput(int device);
// Makes a call on the device fail with result (DI_OK: succeed again), now
// and on devices made later.
void DIFakeFail(int device, eDICall call, HRESULT result);
// Makes DirectInput8Create fail with result (DI_OK: succeed again).
void DIFakeFailCreate(HRESULT result);
const std::vector<tDIFakeEffect>& DIFakeEffects();
// The last auto-centre setting of a game device: 1 on, 0 off, -1 never set.
int DIFakeAutoCenter(int device);
