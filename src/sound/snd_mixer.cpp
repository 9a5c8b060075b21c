// Mixer volume utilities over the multimedia mixer.
#include "sound/snd_mixer.h"

#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/strings.h"
#include "platform/mixer.h"

namespace {
HMIXER g_hMixer = nullptr;
int g_nDevices = 0;
char** g_pNames = nullptr;
DWORD g_nDestinations = 0;

// Safe to call twice or before anything is listed, because the pointer and the count go back to
// their empty values together.
void FreeNames()
{
    if (g_pNames)
    {
        // A slot can be null when MixerInit stopped before reaching it. The strings go first,
        // since their pointers live in the array freed next.
        for (int i = 0; i < g_nDevices; ++i)
            if (g_pNames[i])
                cDebugSystem::SafeFree(g_pNames[i]);
        cDebugSystem::SafeFree(g_pNames);
    }
    g_pNames = nullptr;
    g_nDevices = 0;
}

// The volume control of the line of that component type on the open device.
bool FindVolume(int componentType, MIXERCONTROLA* control)
{
    // The search takes two steps: the component type gives a line ID, and that ID with the volume
    // type gives the control. With no device open it fails at once, which is how MixerSetVolume
    // and MixerGetVolume answer 0 before MixerOpenDevice.
    if (!g_hMixer)
        return false;
    // The mixer calls take a device index or a handle through the same parameter;
    // MIXER_OBJECTF_HMIXER in the flags says that this one is a handle.
    HMIXEROBJ object = reinterpret_cast<HMIXEROBJ>(g_hMixer);
    MIXERLINEA line;
    memset(&line, 0, sizeof(line));
    line.cbStruct = sizeof(line);
    line.dwComponentType = DWORD(componentType);
    if (mixerGetLineInfoA(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR)
        return false;
    MIXERLINECONTROLSA controls;
    memset(&controls, 0, sizeof(controls));
    controls.cbStruct = sizeof(controls);
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    // A query by type returns a single control, so one element is enough and the result is written
    // straight into the caller's struct.
    controls.cControls = 1;
    controls.cbmxctrl = sizeof(MIXERCONTROLA);
    controls.pamxctrl = control;
    return mixerGetLineControlsA(object, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
           MMSYSERR_NOERROR;
}

// The result keeps the address of value, so value must outlive the mixer call that uses it. One
// channel means a single value stands for all the channels of the line.
MIXERCONTROLDETAILS Details(const MIXERCONTROLA& control, MIXERCONTROLDETAILS_UNSIGNED* value)
{
    MIXERCONTROLDETAILS d;
    memset(&d, 0, sizeof(d));
    d.cbStruct = sizeof(d);
    d.dwControlID = control.dwControlID;
    d.cChannels = 1;
    d.cbDetails = sizeof(*value);
    d.paDetails = value;
    return d;
}
}   // namespace

int MixerInit()
{
    GUARD_BEGIN("MixerInit");
    // Dropping the old list first lets MixerInit be called again without leaking names.
    FreeNames();
    const int count = int(mixerGetNumDevs());
    if (count <= 0)
        return 0;
    g_pNames = static_cast<char**>(cDebugSystem::SafeMalloc(sizeof(char*) * size_t(count)));
    // The loop below can return early, and the zeroed slots then read as null in FreeNames and
    // MixerDeviceName.
    memset(g_pNames, 0, sizeof(char*) * size_t(count));
    // The count is set before the names are filled in, since FreeNames needs it to release a
    // partly filled list.
    g_nDevices = count;
    for (int i = 0; i < count; ++i)
    {
        HMIXER mixer = nullptr;
        MIXERCAPSA caps;
        if (mixerOpen(&mixer, UINT(i), 0, 0, 0) != MMSYSERR_NOERROR)
            return 0;
        const MMRESULT r = mixerGetDevCapsA(uintptr_t(i), &caps, sizeof(caps));
        // Closed before the result is checked, so neither outcome leaves this temporary handle
        // open.
        mixerClose(mixer);
        if (r != MMSYSERR_NOERROR)
            return 0;
        caps.szPname[sizeof(caps.szPname) - 1] = 0;
        g_pNames[i] = sstrdup(caps.szPname);
    }
    return 1;
    GUARD_END;
}

int MixerOpenDevice(int device)
{
    GUARD_BEGIN("MixerOpenDevice");
    // The previous device is closed before the new index is looked at, so a refused index, such as
    // -1, leaves no device open.
    if (g_hMixer)
        mixerClose(g_hMixer);
    g_hMixer = nullptr;
    MIXERCAPSA caps;
    if (device < 0 || mixerOpen(&g_hMixer, UINT(device), 0, 0, 0) != MMSYSERR_NOERROR)
    {
        g_hMixer = nullptr;
        return 0;
    }
    if (mixerGetDevCapsA(uintptr_t(device), &caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return 0;
    g_nDestinations = caps.cDestinations;
    return 1;
    GUARD_END;
}

int MixerSetVolume(int componentType, float percent)
{
    GUARD_BEGIN("MixerSetVolume");
    MIXERCONTROLA control;
    if (!FindVolume(componentType, &control))
        return 0;
    // In double: 100 % is 65535 exactly.
    const double v = double(percent) * 655.35;
    // The value is clamped before the cast, as converting a negative or too large double to DWORD
    // is undefined. The fraction is cut off: 50 gives 32767.5 and so 32767, while 120 is held at
    // 65535.
    MIXERCONTROLDETAILS_UNSIGNED value = {DWORD(v > 0.0 ? (v < 65535.0 ? v : 65535.0) : 0.0)};
    MIXERCONTROLDETAILS d = Details(control, &value);
    mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(g_hMixer), &d, MIXER_OBJECTF_HMIXER);
    return 1;
    GUARD_END;
}

int MixerGetVolume(int componentType, float* percent)
{
    GUARD_BEGIN("MixerGetVolume");
    MIXERCONTROLA control;
    if (!percent || !FindVolume(componentType, &control))
        return 0;
    MIXERCONTROLDETAILS_UNSIGNED value = {0};
    MIXERCONTROLDETAILS d = Details(control, &value);
    // On failure the caller's percent is left untouched. On success the raw value is scaled back
    // by about 100 / 65535, so 32767 reads as roughly 49.999.
    if (mixerGetControlDetailsA(reinterpret_cast<HMIXEROBJ>(g_hMixer), &d, MIXER_OBJECTF_HMIXER) != MMSYSERR_NOERROR)
        return 0;
    *percent = float(value.dwValue) * 0.0015259022f;
    return 1;
    GUARD_END;
}

int MixerClose()
{
    GUARD_BEGIN("MixerClose");
    if (g_hMixer)
        mixerClose(g_hMixer);
    g_hMixer = nullptr;
    FreeNames();
    return 1;
    GUARD_END;
}

const char* MixerErrorText(unsigned code)
{
    // The answers are string literals, so callers must not free them.
    switch (code)
    {
    case 2: return "The hmxobj parameter specifies an invalid device identifier.";
    case 5: return "The hmxobj parameter specifies an invalid handle.";
    case 6: return "No driver";
    case 10: return "One or more flags are invalid.";
    case 11: return "One or more parameters are invalid.";
    case 1025: return "The control reference is invalid.";
    default: return "Unknown Error";
    }
}

int MixerDeviceCount()
{
    return g_nDevices;
}

const char* MixerDeviceName(int device)
{
    // The pointer belongs to the list and is valid until the next MixerInit or MixerClose.
    return g_pNames && device >= 0 && device < g_nDevices ? g_pNames[device] : nullptr;
}
