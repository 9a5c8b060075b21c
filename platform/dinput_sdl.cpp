// DirectInput devices fed from SDL2: keyboard, mouse and joystick events
// become buffered elements; joystick haptics play the effects.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/debug_output.h"
#include "platform/dinput_device.h"

namespace {

// SDL's scan codes (USB usages) as keyboard scan codes of set 1, the codes
// the keyboard data format reports; 0 for keys without one.
DWORD ScanCode(SDL_Scancode code)
{
    // SDL numbers 1 to 9 in a row and puts 0 after them, so the digits map by offset and 0 has its
    // own case below. Example: SDL_SCANCODE_3 is two past SDL_SCANCODE_1 and gives 2 + 2 = 4.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
        return 2 + (code - SDL_SCANCODE_1);
    // Only F1 to F10 are consecutive in set 1 (59 to 68, so F4 gives 62). F11 and later have
    // separate codes and are listed in the switch.
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10)
        return 59 + (code - SDL_SCANCODE_F1);
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
    {
        // SDL orders letters by alphabet, set 1 by their place on the keyboard, so a table is
        // needed. It is indexed by distance from A: C is index 2 and gives 46. Its order must stay
        // alphabetical.
        static const BYTE kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
        return kLetters[code - SDL_SCANCODE_A];
    }
    // Codes above 128 are keys that set 1 sends with an extended prefix; they are the code of the
    // plain twin plus 128. Enter is 28 and keypad Enter 156, left Ctrl 29 and right Ctrl 157,
    // keypad 8 is 72 and the up arrow 200.
    switch (code)
    {
    case SDL_SCANCODE_0: return 11;
    case SDL_SCANCODE_ESCAPE: return 1;
    case SDL_SCANCODE_MINUS: return 12;
    case SDL_SCANCODE_EQUALS: return 13;
    case SDL_SCANCODE_BACKSPACE: return 14;
    case SDL_SCANCODE_TAB: return 15;
    case SDL_SCANCODE_LEFTBRACKET: return 26;
    case SDL_SCANCODE_RIGHTBRACKET: return 27;
    case SDL_SCANCODE_RETURN: return 28;
    case SDL_SCANCODE_LCTRL: return 29;
    case SDL_SCANCODE_SEMICOLON: return 39;
    case SDL_SCANCODE_APOSTROPHE: return 40;
    case SDL_SCANCODE_GRAVE: return 41;   // opens the console
    case SDL_SCANCODE_LSHIFT: return 42;
    case SDL_SCANCODE_BACKSLASH: return 43;
    // Shares 43 with the backslash key, so a reader of the codes cannot tell the two apart.
    case SDL_SCANCODE_NONUSHASH: return 43;
    case SDL_SCANCODE_COMMA: return 51;
    case SDL_SCANCODE_PERIOD: return 52;
    case SDL_SCANCODE_SLASH: return 53;
    case SDL_SCANCODE_RSHIFT: return 54;
    case SDL_SCANCODE_KP_MULTIPLY: return 55;
    case SDL_SCANCODE_LALT: return 56;
    case SDL_SCANCODE_SPACE: return 57;
    case SDL_SCANCODE_CAPSLOCK: return 58;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 69;
    case SDL_SCANCODE_SCROLLLOCK: return 70;
    case SDL_SCANCODE_KP_7: return 71;
    case SDL_SCANCODE_KP_8: return 72;
    case SDL_SCANCODE_KP_9: return 73;
    case SDL_SCANCODE_KP_MINUS: return 74;
    case SDL_SCANCODE_KP_4: return 75;
    case SDL_SCANCODE_KP_5: return 76;
    case SDL_SCANCODE_KP_6: return 77;
    case SDL_SCANCODE_KP_PLUS: return 78;
    case SDL_SCANCODE_KP_1: return 79;
    case SDL_SCANCODE_KP_2: return 80;
    case SDL_SCANCODE_KP_3: return 81;
    case SDL_SCANCODE_KP_0: return 82;
    case SDL_SCANCODE_KP_PERIOD: return 83;
    case SDL_SCANCODE_NONUSBACKSLASH: return 86;
    case SDL_SCANCODE_F11: return 87;
    case SDL_SCANCODE_F12: return 88;
    case SDL_SCANCODE_F13: return 100;
    case SDL_SCANCODE_F14: return 101;
    case SDL_SCANCODE_F15: return 102;
    case SDL_SCANCODE_KP_ENTER: return 156;
    case SDL_SCANCODE_RCTRL: return 157;
    case SDL_SCANCODE_KP_DIVIDE: return 181;
    case SDL_SCANCODE_PRINTSCREEN: return 183;
    case SDL_SCANCODE_RALT: return 184;
    case SDL_SCANCODE_PAUSE: return 197;
    case SDL_SCANCODE_HOME: return 199;
    case SDL_SCANCODE_UP: return 200;
    case SDL_SCANCODE_PAGEUP: return 201;
    case SDL_SCANCODE_LEFT: return 203;
    case SDL_SCANCODE_RIGHT: return 205;
    case SDL_SCANCODE_END: return 207;
    case SDL_SCANCODE_DOWN: return 208;
    case SDL_SCANCODE_PAGEDOWN: return 209;
    case SDL_SCANCODE_INSERT: return 210;
    case SDL_SCANCODE_DELETE: return 211;
    case SDL_SCANCODE_LGUI: return 219;
    case SDL_SCANCODE_RGUI: return 220;
    case SDL_SCANCODE_APPLICATION: return 221;
    // Zero doubles as "no code": Watch drops such a key instead of feeding it.
    default: return 0;
    }
}

// A hat position in hundredths of degrees clockwise from up; centred is all ones.
DWORD HatDegrees(Uint8 hat)
{
    // SDL builds the diagonals by or-ing two direction bits, and each has its own case. A
    // combination without a case, such as up with down, falls to the default and counts as
    // centred.
    switch (hat)
    {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFF;
    }
}

// SDL's mouse buttons in the order of the mouse format: left, right, middle, then the rest.
int MouseButton(Uint8 button)
{
    // SDL numbers the middle button 2 and the right one 3, the reverse of the mouse format, so
    // these are mapped by name.
    switch (button)
    {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    // From the fourth button on the two numberings differ by one: SDL's button 4 becomes 3 and
    // button 8 becomes 7. Beyond 8 the result is -1, which Watch takes as "ignore".
    default: return button <= 8 ? button - 1 : -1;
    }
}

// Maps DirectInput's nominal range of -10000 to 10000 onto -range to range, rounding toward zero:
// 5000 with range 32767 gives 16383, and -5000 gives -16383.
Sint16 Scale(LONG value, LONG range)
{
    // The clamp comes before the multiplication so that the product fits a 32-bit LONG: at most
    // 10000 * 32767 = 327,670,000. It also keeps the result within Sint16.
    value = std::max<LONG>(-DI_FFNOMINALMAX, std::min<LONG>(DI_FFNOMINALMAX, value));
    return static_cast<Sint16>(value * range / DI_FFNOMINALMAX);
}

// The counterpart of Scale for saturations and dead bands, which have no sign. With the clamp the
// product is at most 10000 * 65535 = 655,350,000, which fits a DWORD.
Uint16 ScaleUnsigned(DWORD value, DWORD range)
{
    value = std::min<DWORD>(DI_FFNOMINALMAX, value);
    return static_cast<Uint16>(value * range / DI_FFNOMINALMAX);
}

// One effect in SDL's terms; false for a type SDL cannot play.
bool ToSdlEffect(const GUID& type, const DIEFFECT& source, SDL_HapticEffect* effect)
{
    // Each effect acts along X. From the source only the duration and the type-specific block are
    // read.
    SDL_HapticDirection direction = {};
    direction.type = SDL_HAPTIC_CARTESIAN;
    direction.dir[0] = 1;   // along the X axis
    // DirectInput gives durations in microseconds, SDL takes milliseconds: 500000 becomes 500, and
    // anything below 1000 becomes 0. INFINITE has to be tested first, since dividing it would give
    // a long but finite time.
    Uint32 length = source.dwDuration == INFINITE ? SDL_HAPTIC_INFINITY : source.dwDuration / 1000;

    // SDL2 has no square wave, so square shares the sine entry. AddSdlEffects relies on this when
    // it offers Square on any device that can play a sine.
    static const std::pair<const GUID*, Uint16> kWaves[] = {{&GUID_Sine, SDL_HAPTIC_SINE},
                                                           {&GUID_Square, SDL_HAPTIC_SINE},
                                                           {&GUID_Triangle, SDL_HAPTIC_TRIANGLE},
                                                           {&GUID_SawtoothUp, SDL_HAPTIC_SAWTOOTHUP},
                                                           {&GUID_SawtoothDown, SDL_HAPTIC_SAWTOOTHDOWN}};
    *effect = SDL_HapticEffect{};
    // A type found here is a periodic effect. One that is neither here nor a spring, such as a
    // constant force, ends in the false at the bottom, which Create reports as DIERR_UNSUPPORTED.
    for (const auto& wave : kWaves)
    {
        if (type != *wave.first)
            continue;
        if (type == GUID_Square)
        {
            static bool s_bTold = false;   // once per process
            if (!s_bTold)
                OutputDebugStringA("DirectInput: SDL has no square wave; square effects play as sine waves\n");
            s_bTold = true;
        }
        SDL_HapticPeriodic& periodic = effect->periodic;
        periodic.type = wave.second;
        periodic.direction = direction;
        periodic.length = length;
        // The block is read only if its size matches the expected structure. Otherwise the effect
        // keeps the zeros set above, with type, direction and length filled in, and the conversion
        // still succeeds.
        if (source.lpvTypeSpecificParams && source.cbTypeSpecificParams == sizeof(DIPERIODIC))
        {
            const DIPERIODIC& p = *static_cast<const DIPERIODIC*>(source.lpvTypeSpecificParams);
            // Microseconds to milliseconds, capped because SDL's field has 16 bits: 100000 becomes
            // 100, and a period over 65.535 seconds becomes 65535 rather than wrapping to a short
            // one.
            periodic.period = static_cast<Uint16>(std::min<DWORD>(p.dwPeriod / 1000, 65535));
            // The magnitude is unsigned, so it is capped before the cast; a huge value would
            // otherwise turn negative and Scale would make it full strength in reverse.
            periodic.magnitude = Scale(static_cast<LONG>(std::min<DWORD>(p.dwMagnitude, DI_FFNOMINALMAX)), 32767);
            periodic.offset = Scale(p.lOffset, 32767);
            // Both sides count phase in hundredths of a degree, so only whole turns are removed:
            // 45000 becomes 9000.
            periodic.phase = static_cast<Uint16>(p.dwPhase % 36000);
        }
        return true;
    }
    if (type == GUID_Spring)
    {
        SDL_HapticCondition& condition = effect->condition;
        condition.type = SDL_HAPTIC_SPRING;
        condition.direction = direction;
        condition.length = length;
        if (source.lpvTypeSpecificParams && source.cbTypeSpecificParams == sizeof(DICONDITION))
        {
            const DICONDITION& c = *static_cast<const DICONDITION*>(source.lpvTypeSpecificParams);
            // SDL's right side is the positive side of the axis, its left the negative one. Only
            // index 0, the X axis, is filled; the other axes stay zero.
            condition.right_coeff[0] = Scale(c.lPositiveCoefficient, 32767);
            condition.left_coeff[0] = Scale(c.lNegativeCoefficient, 32767);
            condition.right_sat[0] = ScaleUnsigned(c.dwPositiveSaturation, 65535);
            condition.left_sat[0] = ScaleUnsigned(c.dwNegativeSaturation, 65535);
            // A negative dead band is raised to 0 before the cast to DWORD, where it would become
            // a huge number and then be clamped to the full range.
            condition.deadband[0] = ScaleUnsigned(static_cast<DWORD>(std::max<LONG>(0, c.lDeadBand)), 65535);
            condition.center[0] = Scale(c.lOffset, 32767);
        }
        return true;
    }
    return false;
}

// Plays a device's effects through one opened SDL haptic, which it owns and closes. The handles it
// gives out are SDL's effect ids. The type of each effect is remembered at creation, because
// Update gets only a handle and parameters and must rebuild the whole SDL effect from them.
class cSdlHaptic final : public cDIHaptic
{
public:
    explicit cSdlHaptic(SDL_Haptic* haptic) : m_pHaptic(haptic) {}
    ~cSdlHaptic() override { SDL_HapticClose(m_pHaptic); }

    HRESULT Create(const GUID& type, const DIEFFECT& source, int* handle) override
    {
        SDL_HapticEffect effect;
        if (!ToSdlEffect(type, source, &effect))
            return DIERR_UNSUPPORTED;
        int id = SDL_HapticNewEffect(m_pHaptic, &effect);
        // Any failure of SDL to make the effect is reported as a full device. The caller's handle
        // is left as it was.
        if (id < 0)
            return DIERR_DEVICEFULL;
        // Recorded only once SDL has accepted the effect, so m_types holds just the ids that can
        // be updated.
        m_types[id] = type;
        *handle = id;
        return DI_OK;
    }
    HRESULT Start(int handle, DWORD iterations) override
    {
        Uint32 times = iterations == INFINITE ? SDL_HAPTIC_INFINITY : iterations;
        return SDL_HapticRunEffect(m_pHaptic, handle, times) == 0 ? DI_OK : DIERR_GENERIC;
    }
    HRESULT Stop(int handle) override
    {
        return SDL_HapticStopEffect(m_pHaptic, handle) == 0 ? DI_OK : DIERR_GENERIC;
    }
    HRESULT Update(int handle, const DIEFFECT& source) override
    {
        SDL_HapticEffect effect;
        auto found = m_types.find(handle);
        // An unknown or destroyed handle is refused here, before SDL is asked.
        if (found == m_types.end() || !ToSdlEffect(found->second, source, &effect))
            return DIERR_INVALIDPARAM;
        return SDL_HapticUpdateEffect(m_pHaptic, handle, &effect) == 0 ? DI_OK : DIERR_GENERIC;
    }
    void Destroy(int handle) override
    {
        SDL_HapticDestroyEffect(m_pHaptic, handle);
        // The entry goes with the effect, since SDL may hand the same id to a later effect of
        // another type.
        m_types.erase(handle);
    }
    HRESULT SetAutoCenter(int on) override
    {
        // Without the capability, switching off succeeds because there is nothing to switch off,
        // while switching on is refused. With it, on means SDL's full 100 percent.
        if (!(SDL_HapticQuery(m_pHaptic) & SDL_HAPTIC_AUTOCENTER))
            return on ? DIERR_UNSUPPORTED : DI_OK;   // nothing centres it
        return SDL_HapticSetAutocenter(m_pHaptic, on ? 100 : 0) == 0 ? DI_OK : DIERR_GENERIC;
    }

private:
    // Owned: CreateDevice opens it and the destructor closes it.
    SDL_Haptic* m_pHaptic;
    std::map<int, GUID> m_types;
};

// The effects a haptic device can play, as DirectInput lists them.
void AddSdlEffects(tDIDeviceDesc& desc, unsigned int supported)
{
    // What is offered here must match what ToSdlEffect can convert, or a listed effect would fail
    // when created.
    if (supported & SDL_HAPTIC_SINE)
    {
        AddEffect(desc, GUID_Square, DIEFT_PERIODIC, "Square");
        AddEffect(desc, GUID_Sine, DIEFT_PERIODIC, "Sine");
    }
    if (supported & SDL_HAPTIC_TRIANGLE)
        AddEffect(desc, GUID_Triangle, DIEFT_PERIODIC, "Triangle");
    if (supported & SDL_HAPTIC_SAWTOOTHUP)
        AddEffect(desc, GUID_SawtoothUp, DIEFT_PERIODIC, "Sawtooth up");
    if (supported & SDL_HAPTIC_SAWTOOTHDOWN)
        AddEffect(desc, GUID_SawtoothDown, DIEFT_PERIODIC, "Sawtooth down");
    if (supported & SDL_HAPTIC_SPRING)
        AddEffect(desc, GUID_Spring, DIEFT_CONDITION, "Spring");
}

// Used both for listing (type by index, device not opened) and for an opened joystick. Kinds
// without a case count as plain joysticks.
DWORD DeviceType(SDL_JoystickType type)
{
    switch (type)
    {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return DI8DEVTYPE_GAMEPAD;
    case SDL_JOYSTICK_TYPE_WHEEL: return DI8DEVTYPE_DRIVING;
    default: return DI8DEVTYPE_JOYSTICK;
    }
}

// Given to each game device as its closing callback. It works by instance id, not by index, as
// indexes shift when devices come and go. SDL counts opens of a joystick, so one close balances
// the one open in CreateDevice.
void CloseJoystick(intptr_t id)
{
    if (SDL_Joystick* joystick = SDL_JoystickFromInstanceID(static_cast<SDL_JoystickID>(id)))
        SDL_JoystickClose(joystick);
}

// Turns SDL's event stream into elements for the DirectInput devices it creates. Open starts the
// SDL subsystems and registers Watch; from then on SDL calls Watch for each event as it is queued,
// and Watch translates it and feeds it to the devices by stream and id. Game devices are
// identified by SDL's instance id throughout: in their GUID, in the device object and in the
// events.
class cSdlSource final : public cDISource
{
public:
    HRESULT Open() override
    {
        // Opens are counted; only the first one starts SDL and adds the watch, so an event is not
        // fed twice.
        if (m_nOpen++ > 0)
            return DI_OK;
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        {
            // The count goes back to 0 so that the next Open tries again instead of reporting
            // success.
            m_nOpen = 0;
            return DIERR_NOTINITIALIZED;
        }
        // Without joysticks (or haptics) there are no game devices (or no
        // force feedback); keyboard and mouse still work.
        m_bJoysticks = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        // Haptics are opened from joysticks, so without joysticks there is no use in starting
        // them.
        m_bHaptics = m_bJoysticks && SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
        SDL_JoystickEventState(SDL_ENABLE);
        // A watch sees events without taking them from the queue, so the program's own event loop
        // still gets them. SDL may call it on whichever thread adds the event.
        SDL_AddEventWatch(Watch, this);
        return DI_OK;
    }

    // To be called once for each Open that succeeded. The last call undoes what Open did.
    void Close() override
    {
        if (--m_nOpen > 0)
            return;
        // The watch goes first, so that no event is fed while the subsystems shut down. These then
        // stop in the reverse order of their start, and only those that did start.
        SDL_DelEventWatch(Watch, this);
        if (m_bHaptics)
            SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        if (m_bJoysticks)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        m_bJoysticks = m_bHaptics = false;
    }

    // Appends to out and keeps what is there.
    void ListGameDevices(std::vector<DIDEVICEINSTANCEA>& out) override
    {
        if (!m_bJoysticks)
            return;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
        {
            DIDEVICEINSTANCEA instance = {};
            instance.dwSize = sizeof(instance);
            // The GUID is made from the instance id, which CreateDevice compares later. SDL gives
            // a replugged device a new id, so a GUID kept from before no longer matches.
            instance.guidInstance = instance.guidProduct =
                GameInstance(static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(i)));
            instance.dwDevType = DeviceType(SDL_JoystickGetDeviceType(i));
            const char* name = SDL_JoystickNameForIndex(i);
            snprintf(instance.tszProductName, sizeof(instance.tszProductName), "%s", name ? name : "Joystick");
            snprintf(instance.tszInstanceName, sizeof(instance.tszInstanceName), "%s", name ? name : "Joystick");
            out.push_back(instance);
        }
    }

    HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8** out) override
    {
        // Keyboard and mouse use id 0, as Watch does when it feeds them, and need no closing
        // callback. They work without joystick support, hence before that check.
        if (instance == GUID_SysKeyboard)
        {
            *out = new cDIDevice(KeyboardDesc(), this, DISTREAM_KEYBOARD, 0, nullptr, nullptr);
            return DI_OK;
        }
        if (instance == GUID_SysMouse)
        {
            *out = new cDIDevice(MouseDesc(), this, DISTREAM_MOUSE, 0, nullptr, nullptr);
            return DI_OK;
        }
        if (!m_bJoysticks)
            return DIERR_DEVICENOTREG;
        // The list is searched afresh because a device's index may have changed since it was
        // listed. If it has been unplugged, nothing matches and the result is DIERR_DEVICENOTREG.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
        {
            SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            if (instance != GameInstance(static_cast<uint32_t>(id)))
                continue;
            SDL_Joystick* joystick = SDL_JoystickOpen(i);
            if (!joystick)
                return DIERR_DEVICENOTREG;
            tDIDeviceDesc desc;
            desc.instance = instance;
            desc.devType = DeviceType(SDL_JoystickGetType(joystick));
            const char* name = SDL_JoystickName(joystick);
            desc.name = name ? name : "Joystick";
            // SDL returns negative counts on error; they are taken as none. The first six axes
            // become X to Rz and the next two sliders: 7 axes give 6 and 1, 10 give 6 and 2.
            int axes = std::max(0, SDL_JoystickNumAxes(joystick));
            AddJoystickObjects(desc, std::min(axes, 6), std::min(std::max(axes - 6, 0), 2),
                               std::max(0, SDL_JoystickNumButtons(joystick)), std::max(0, SDL_JoystickNumHats(joystick)));
            std::shared_ptr<cDIHaptic> haptic;
            // SDL answers -1 on error, so only exactly 1 counts. If the haptic does not open, the
            // device is still created, without force feedback.
            if (m_bHaptics && SDL_JoystickIsHaptic(joystick) == 1)
            {
                if (SDL_Haptic* opened = SDL_HapticOpenFromJoystick(joystick))
                {
                    haptic = std::make_shared<cSdlHaptic>(opened);
                    desc.capsFlags |= DIDC_FORCEFEEDBACK;
                    AddSdlEffects(desc, SDL_HapticQuery(opened));
                }
            }
            *out = new cDIDevice(desc, this, DISTREAM_GAME, id, std::move(haptic), CloseJoystick);
            return DI_OK;
        }
        return DIERR_DEVICENOTREG;
    }

private:
    // The return value is ignored by SDL for watches. Each case checks the element's range before
    // it computes an offset, since a larger index would land on another element's offset.
    static int Watch(void* self, SDL_Event* event)
    {
        const void* source = self;
        DWORD time = event->common.timestamp;
        switch (event->type)
        {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Auto-repeat is dropped by giving it code 0, so holding a key yields one press and
            // one release. Pressed is 0x80, as in DirectInput's key and button data.
            if (DWORD code = event->key.repeat ? 0 : ScanCode(event->key.keysym.scancode))
                cDIDevice::Feed(source, DISTREAM_KEYBOARD, 0, code, event->type == SDL_KEYDOWN ? 0x80 : 0, time);
            break;
        case SDL_MOUSEMOTION:
            // X and Y are separate elements, and an axis that did not move sends none. Movement to
            // the left or up is negative and passes through the DWORD as two's complement: -3
            // becomes 0xFFFFFFFD.
            if (event->motion.xrel)
                cDIDevice::Feed(source, DISTREAM_MOUSE, 0, DIMOFS_X, static_cast<DWORD>(event->motion.xrel), time);
            if (event->motion.yrel)
                cDIDevice::Feed(source, DISTREAM_MOUSE, 0, DIMOFS_Y, static_cast<DWORD>(event->motion.yrel), time);
            break;
        case SDL_MOUSEWHEEL:
        {
            // A flipped wheel reports its direction reversed, which the negation undoes. One notch
            // counts 120, so two notches towards the user give -240.
            int notches = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
            if (notches)
                cDIDevice::Feed(source, DISTREAM_MOUSE, 0, DIMOFS_Z, static_cast<DWORD>(notches * 120), time);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            int button = MouseButton(event->button.button);
            if (button >= 0)
                cDIDevice::Feed(source, DISTREAM_MOUSE, 0, DIMOFS_BUTTON0 + static_cast<DWORD>(button),
                                event->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0, time);
            break;
        }
        case SDL_JOYAXISMOTION:
            // Axes lie 4 bytes apart from DIJOFS_X, so 6 and 7 fall on the two sliders, matching
            // the split in CreateDevice. SDL's -32768 to 32767 is shifted to 0 to 65535, with the
            // centre at 32768.
            if (event->jaxis.axis < 8)
                cDIDevice::Feed(source, DISTREAM_GAME, event->jaxis.which, DIJOFS_X + 4u * event->jaxis.axis,
                                static_cast<DWORD>(event->jaxis.value + 32768), time);
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            if (event->jbutton.button < 32)
                cDIDevice::Feed(source, DISTREAM_GAME, event->jbutton.which, DIJOFS_BUTTON0 + event->jbutton.button,
                                event->type == SDL_JOYBUTTONDOWN ? 0x80 : 0, time);
            break;
        case SDL_JOYHATMOTION:
            // The joystick format has four hats, 4 bytes apart: hat 1 reports at DIJOFS_POV0 + 4.
            if (event->jhat.hat < 4)
                cDIDevice::Feed(source, DISTREAM_GAME, event->jhat.which, DIJOFS_POV0 + 4u * event->jhat.hat,
                                HatDegrees(event->jhat.value), time);
            break;
        case SDL_JOYDEVICEREMOVED:
            // For a removal SDL gives the instance id here, so it finds the same device that the
            // feeds above address.
            cDIDevice::Unplug(source, DISTREAM_GAME, event->jdevice.which);
            break;
        default:
            break;
        }
        return 0;
    }

    // Opens not yet closed. The two flags below tell which subsystems started, so Close stops just
    // those.
    int m_nOpen = 0;
    bool m_bJoysticks = false;
    bool m_bHaptics = false;
};

// The one source of the process. DISdlSource lends out its address, so callers must not delete it.
cSdlSource g_sdlSource;

}   // namespace

cDISource* DISdlSource()
{
    return &g_sdlSource;
}
