// The multimedia mixer over ALSA's simple mixer interface, or over a table
// of fake devices that tests install.
#include "platform/mixer.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Null selects ALSA. Otherwise this is the caller's own table, read and written in place, so it
// must outlive its installation here.
std::vector<mixsim::tFakeDevice>* g_mixerFakes = nullptr;
// Each public function holds this for its whole body. The helpers in this namespace rely on that
// and must not take it themselves, since std::mutex is not recursive.
std::mutex g_mixerLock;

struct tMixerLine
{
    DWORD componentType;
    snd_mixer_elem_t* elem;   // null for a fake line
};

// What an HMIXER points to. The position of an entry in lines serves as both its line id and its
// control id, so the vector must not be reordered after mixerOpen. A null alsa marks a mixer
// opened on the fake table.
struct tMixer
{
    UINT device;
    snd_mixer_t* alsa;
    std::vector<tMixerLine> lines;
};

// The ALSA card numbers, in order.
std::vector<int> Cards()
{
    std::vector<int> cards;
    int card = -1;
    // The search starts from -1, and ALSA sets the card back to -1 after the last one, which ends
    // the loop.
    while (snd_card_next(&card) == 0 && card >= 0)
        cards.push_back(card);
    return cards;
}

// The match is exact and case-sensitive. 0 stands for no type, and mixerGetLineInfoA refuses to
// match it.
DWORD ComponentOf(const char* name)
{
    static const struct
    {
        const char* name;
        DWORD type;
    } types[] = {
        {"Master", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS},   {"PCM", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
        {"Synth", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER}, {"CD", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},
        {"Line", MIXERLINE_COMPONENTTYPE_SRC_LINE},         {"Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
    };
    for (const auto& t : types)
        if (strcmp(t.name, name) == 0)
            return t.type;
    return 0;
}

tMixer* MixerOf(HMIXEROBJ object)
{
    return reinterpret_cast<tMixer*>(object);
}

// The line of a control or line id, null when out of range.
tMixerLine* LineOf(tMixer* m, DWORD id)
{
    return m && id < m->lines.size() ? &m->lines[id] : nullptr;
}

// The id must already have passed LineOf. ALSA's own range is scaled to 0..65535, rounding down:
// raw 50 in a range of 0..100 gives 32767. The front left channel speaks for the whole line.
DWORD ReadValue(tMixer* m, DWORD id)
{
    if (!m->alsa)
        return (*g_mixerFakes)[m->device].lines[id].value;
    long lo = 0, hi = 0, v = 0;
    snd_mixer_elem_t* e = m->lines[id].elem;
    snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
    snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v);
    // An empty range gives 0 instead of a division by zero.
    return hi > lo ? DWORD((v - lo) * 65535 / (hi - lo)) : 0;
}

// The reverse scaling of ReadValue, with the same need for a checked id. Values above 65535 are
// clamped first; 40000 in a range of 0..100 becomes raw 61, and 65535 reaches the top exactly.
void WriteValue(tMixer* m, DWORD id, DWORD value)
{
    value = value > 65535 ? 65535 : value;
    if (!m->alsa)
    {
        (*g_mixerFakes)[m->device].lines[id].value = value;
        return;
    }
    long lo = 0, hi = 0;
    snd_mixer_elem_t* e = m->lines[id].elem;
    snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
    snd_mixer_selem_set_playback_volume_all(e, lo + long(value) * (hi - lo) / 65535);
}

}   // namespace

// An open fake mixer looks its values up in the installed table by device and line index, so close
// such mixers before replacing the table or removing entries from it.
void mixsim::SetFakeDevices(std::vector<tFakeDevice>* devices)
{
    std::lock_guard<std::mutex> hold(g_mixerLock);
    g_mixerFakes = devices;
}

UINT mixerGetNumDevs()
{
    std::lock_guard<std::mutex> hold(g_mixerLock);
    return g_mixerFakes ? UINT(g_mixerFakes->size()) : UINT(Cards().size());
}

// Builds the line list once, at opening time. The handle is set to null first, so the caller holds
// no stale pointer after a failure, and each failing path frees the new tMixer.
MMRESULT mixerOpen(HMIXER* mixer, UINT device, uintptr_t, uintptr_t, DWORD)
{
    std::lock_guard<std::mutex> hold(g_mixerLock);
    if (!mixer)
        return MMSYSERR_INVALPARAM;
    *mixer = nullptr;
    tMixer* m = new tMixer{device, nullptr, {}};
    if (g_mixerFakes)
    {
        if (device >= g_mixerFakes->size())
        {
            delete m;
            return MMSYSERR_BADDEVICEID;
        }
        for (const mixsim::tFakeLine& l : (*g_mixerFakes)[device].lines)
            m->lines.push_back({l.componentType, nullptr});
    }
    else
    {
        const std::vector<int> cards = Cards();
        char name[32];
        if (device >= cards.size())
        {
            delete m;
            return MMSYSERR_BADDEVICEID;
        }
        // The device index is a position in Cards(), not a card number: with cards 0 and 2
        // present, device 1 opens "hw:2".
        snprintf(name, sizeof(name), "hw:%d", cards[device]);
        // ALSA needs this order: open, attach the card, register the simple element class, then
        // load, which creates the elements. The chain stops at the first failure, and alsa stays
        // null if the open itself failed, hence the test before closing.
        if (snd_mixer_open(&m->alsa, 0) < 0 || snd_mixer_attach(m->alsa, name) < 0 ||
            snd_mixer_selem_register(m->alsa, nullptr, nullptr) < 0 || snd_mixer_load(m->alsa) < 0)
        {
            if (m->alsa)
                snd_mixer_close(m->alsa);
            delete m;
            return MMSYSERR_NODRIVER;
        }
        // The element pointers belong to the ALSA mixer and stay valid until snd_mixer_close.
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(m->alsa); e; e = snd_mixer_elem_next(e))
            if (snd_mixer_selem_is_active(e) && snd_mixer_selem_has_playback_volume(e))
                m->lines.push_back({ComponentOf(snd_mixer_selem_get_name(e)), e});
    }
    *mixer = reinterpret_cast<HMIXER>(m);
    return MMSYSERR_NOERROR;
}

// Closing the ALSA mixer also frees the elements that lines points to, so both go together and the
// handle is dead afterwards.
MMRESULT mixerClose(HMIXER mixer)
{
    std::lock_guard<std::mutex> hold(g_mixerLock);
    tMixer* m = reinterpret_cast<tMixer*>(mixer);
    if (!m)
        return MMSYSERR_INVALHANDLE;
    if (m->alsa)
        snd_mixer_close(m->alsa);
    delete m;
    return MMSYSERR_NOERROR;
}

// Works from the device index alone, with no open mixer needed. Names longer than 31 characters
// are cut.
MMRESULT mixerGetDevCapsA(uintptr_t device, MIXERCAPSA* caps, UINT size)
{
    std::lock_guard<std::mutex> hold(g_mixerLock);
    if (!caps || size < sizeof(MIXERCAPSA))
        return MMSYSERR_INVALPARAM;
    memset(caps, 0, sizeof(*caps));
    if (g_mixerFakes)
    {
        if (device >= g_mixerFakes->size())
            return MMSYSERR_BADDEVICEID;
        snprintf(caps->szPname, sizeof(caps->szPname), "%s", (*g_mixerFakes)[device].name.c_str());
    }
    else
    {
        const std::vector<int> cards = Cards();
        if (device >= cards.size())
            return MMSYSERR_BADDEVICEID;
        // ALSA allocates the name and the caller must free it. Without a name szPname stays empty
        // and the call still succeeds.
        char* name = nullptr;
        if (snd_card_get_name(cards[device], &name) == 0 && name)
        {
            snprintf(caps->szPname, sizeof(caps->szPname), "%s", name);
            free(name);
        }
    }
    caps->cDestinations = 1;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, MIXERLINEA* line, DWORD flags)
{
    std::lock_guard<std::mutex> hold(g_mixerLock);
    tMixer* m = MixerOf(mixer);
    if (!m)
        return MMSYSERR_INVALHANDLE;
    if (!line || line->cbStruct < sizeof(MIXERLINEA) || (flags & 0xF) != MIXER_GETLINEINFOF_COMPONENTTYPE)
        return MMSYSERR_INVALPARAM;
    // The first line of the wanted type wins when several share it. Its index becomes the line id
    // that mixerGetLineControlsA expects.
    for (size_t i = 0; i < m->lines.size(); ++i)
        if (m->lines[i].componentType == line->dwComponentType && line->dwComponentType != 0)
        {
            line->dwLineID = DWORD(i);
            line->cChannels = 1;
            line->cControls = 1;
            return MMSYSERR_NOERROR;
        }
    return MIXERR_INVALLINE;
}

// Every line has one volume control, so the control id handed out is simply the line id. The two
// control detail functions depend on this when they pass the control id to LineOf.
MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, MIXERLINECONTROLSA* controls, DWORD flags)
{
    std::lock_guard<std::mutex> hold(g_mixerLock);
    tMixer* m = MixerOf(mixer);
    if (!m)
        return MMSYSERR_INVALHANDLE;
    if (!controls || !controls->pamxctrl || controls->cbmxctrl < sizeof(MIXERCONTROLA) ||
        (flags & 0xF) != MIXER_GETLINECONTROLSF_ONEBYTYPE)
        return MMSYSERR_INVALPARAM;
    if (!LineOf(m, controls->dwLineID))
        return MIXERR_INVALLINE;
    if (controls->dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME)
        return MIXERR_INVALCONTROL;
    MIXERCONTROLA& c = *controls->pamxctrl;
    memset(&c, 0, sizeof(c));
    c.cbStruct = sizeof(c);
    c.dwControlID = controls->dwLineID;
    c.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    c.dwMaximum = 65535;
    snprintf(c.szName, sizeof(c.szName), "Volume");
    return MMSYSERR_NOERROR;
}

// Fills the first record only, whatever cChannels says, because ReadValue yields one value per
// line.
MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD)
{
    std::lock_guard<std::mutex> hold(g_mixerLock);
    tMixer* m = MixerOf(mixer);
    if (!m)
        return MMSYSERR_INVALHANDLE;
    if (!details || !details->paDetails || details->cChannels < 1 ||
        details->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
        return MMSYSERR_INVALPARAM;
    if (!LineOf(m, details->dwControlID))
        return MIXERR_INVALCONTROL;
    static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails)->dwValue = ReadValue(m, details->dwControlID);
    return MMSYSERR_NOERROR;
}

// Takes the first record only and applies it to all channels of the line.
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD)
{
    std::lock_guard<std::mutex> hold(g_mixerLock);
    tMixer* m = MixerOf(mixer);
    if (!m)
        return MMSYSERR_INVALHANDLE;
    if (!details || !details->paDetails || details->cChannels < 1 ||
        details->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
        return MMSYSERR_INVALPARAM;
    if (!LineOf(m, details->dwControlID))
        return MIXERR_INVALCONTROL;
    WriteValue(m, details->dwControlID, static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails)->dwValue);
    return MMSYSERR_NOERROR;
}
