#pragma once
// The multimedia mixer as the engine's mixer utilities call it: mixer
// devices by index, their lines by component type, and each line's volume
// control (0..65535). Backed by ALSA's simple mixer interface: one mixer
// device per sound card, its playback volume controls as the lines ("Master"
// is the speakers' destination, "PCM" the wave output, any other the first
// free of the remaining types). A machine without a card has no devices.
// Tests install a table of fake devices instead (mixsim::SetFakeDevices).
// Handles are pointer-sized.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/msacm.h"
#include "platform/win_types.h"

typedef struct HMIXER__* HMIXER;
typedef struct HMIXEROBJ__* HMIXEROBJ;

enum : MMRESULT
{
    MMSYSERR_BADDEVICEID = 2,
    MMSYSERR_NODRIVER = 6,
    MIXERR_INVALCONTROL = 1025,
    MIXERR_INVALLINE = 1024,
};

enum : DWORD
{
    MIXER_OBJECTF_HMIXER = 0x80000000u,
    MIXER_GETLINEINFOF_COMPONENTTYPE = 0x00000003,
    MIXER_GETLINECONTROLSF_ONEBYTYPE = 0x00000002,
    MIXER_GETCONTROLDETAILSF_VALUE = 0x00000000,
    MIXER_SETCONTROLDETAILSF_VALUE = 0x00000000,
    MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001,
    MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 0x00000004,
    MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x00001008,
    MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x00001004,
    MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x00001005,
    MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x00001002,
    MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x00001003,
};

struct MIXERCAPSA
{
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[32];
    DWORD fdwSupport;
    DWORD cDestinations;
};

struct MIXERLINEA
{
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    uintptr_t dwUser;
    DWORD dwComponentType;   // set by the caller for MIXER_GETLINEINFOF_COMPONENTTYPE
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    char szShortName[16];
    char szName[64];
};

struct MIXERCONTROLA
{
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    char szShortName[16];
    char szName[64];
    DWORD dwMinimum;
    DWORD dwMaximum;
};

struct MIXERLINECONTROLSA
{
    DWORD cbStruct;
    DWORD dwLineID;
    DWORD dwControlType;   // for MIXER_GETLINECONTROLSF_ONEBYTYPE
    DWORD cControls;
    DWORD cbmxctrl;
    MIXERCONTROLA* pamxctrl;
};

struct MIXERCONTROLDETAILS_UNSIGNED
{
    DWORD dwValue;
};

struct MIXERCONTROLDETAILS
{
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD cChannels;
    DWORD cMultipleItems;
    DWORD cbDetails;
    void* paDetails;   // cChannels records of cbDetails bytes
};

UINT mixerGetNumDevs();
MMRESULT mixerOpen(HMIXER* mixer, UINT device, uintptr_t callback, uintptr_t instance, DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
// device: a device index.
MMRESULT mixerGetDevCapsA(uintptr_t device, MIXERCAPSA* caps, UINT size);
MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, MIXERLINEA* line, DWORD flags);
MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, MIXERLINECONTROLSA* controls, DWORD flags);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);

namespace mixsim {
struct tFakeLine
{
    DWORD componentType;
    DWORD value;   // 0..65535
};
struct tFakeDevice
{
    std::string name;
    std::vector<tFakeLine> lines;
};
// Devices the mixer functions answer with instead of ALSA's; null goes
// back to ALSA. The table stays the caller's and is written by the setters.
void SetFakeDevices(std::vector<tFakeDevice>* devices);
}   // namespace mixsim
