// Playback of the DirectSound driver: making and releasing sounds, channel
// allocation by priority, buffer creation with its hardware-to-software
// fall-backs, starting, stopping, the state query and the per-refresh work.
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "platform/win_sync.h"
#include "sound/snd_drv_ds.h"
#include "sound/snd_drv_ds_stream.h"

// Gives each sound that starts a channel with its own DirectSound buffer. NewSound ties a wave to
// a slot in m_sounds; Play reuses or allocates a channel, CreatePlayBuffer copies the wave data
// into it, and PlayChannel sends the stored settings and starts it. Sound and channel refer to
// each other by index (m_nChannel and m_nSound), so both links must be kept in step. RefreshSound
// later sends changed volumes and commits deferred 3D settings. Volume is gain plus occlusion in
// hundredths of a decibel, floored at DSBVOLUME_MIN: -4000 and -7200 give -10000.
LONG cSndDrvDS::ChannelVolume(const cSample* s) const
{
    const int v = s->m_nGain + s->m_nOcclusionAtt;
    return v < DSBVOLUME_MIN ? DSBVOLUME_MIN : LONG(v);
}

// Returns the slot index, or -1 when the wave cannot be loaded or the table is full. The sound
// holds a reference on its wave from here until ReleaseSound.
int cSndDrvDS::NewSound(const char* wave, int priority, int use3d, int hrtf)
{
    GUARD_BEGIN("cSndDrvDS::NewSound");
    const int w = LoadWave(wave);
    if (w < 0)
        return -1;
    const int h = AllocSound();
    if (h < 0)
    {
        // The wave was already taken by LoadWave, so it has to be given back or its reference
        // would outlive this failed call.
        WaveRelease(w);
        cDebugSystem::SendToLog(CH_DS, "****---Could not load sound: '%s'\n", wave);
        return -1;
    }
    cSample* s = m_sounds[h];
    s->m_nWave = w;
    s->m_nPriority = priority;
    // The name pointer is shared with the wave, not copied, so it is good for as long as the wave
    // is held.
    s->m_szName = m_waves[w]->m_szName;
    s->m_fLength = m_waves[w]->m_fLength;
    if (use3d)
    {
        // The presence of this record is what marks a sound as 3D everywhere else; the HRTF bit is
        // looked at just for such sounds.
        s->m_p3d = New3dRecord();
        if (hrtf & 1)
            s->m_nFlags |= SF_HRTF;
    }
    ++m_nSounds;
    return h;
    GUARD_END;
}

// Starts from zeros, so position and velocity are the origin. Both cone angles at 360 make the
// source equally loud in every direction. The caller owns the block.
DS3DBUFFER* cSndDrvDS::New3dRecord()
{
    DS3DBUFFER* d = static_cast<DS3DBUFFER*>(cDebugSystem::SafeMalloc(sizeof(DS3DBUFFER)));
    memset(d, 0, sizeof(*d));
    d->dwSize = sizeof(DS3DBUFFER);
    d->dwInsideConeAngle = 360;
    d->dwOutsideConeAngle = 360;
    d->vConeOrientation = D3DVECTOR{1.0f, 0.0f, 0.0f};
    d->lConeOutsideVolume = 0;
    d->flMinDistance = 1.0f;
    d->flMaxDistance = 300.0f;
    d->dwMode = DS3DMODE_NORMAL;
    return d;
}

int cSndDrvDS::AllocSound()
{
    GUARD_BEGIN("cSndDrvDS::AllocSound");
    // The first empty slot is reused, so an index can come back for a different sound after a
    // release. The table itself does not grow here.
    for (int i = 0; i < m_sounds.GetSize(); ++i)
        if (!m_sounds[i])
        {
            m_sounds[i] = snew<cSample>();
            return i;
        }
    cDebugSystem::SendToLog(0, "Sound: Too many sounds loaded\n");
    // Reached just when no slot was empty, which is why the entries are read without a null test.
    for (int i = 0; i < m_sounds.GetSize(); ++i)
        cDebugSystem::SendToLog(0, "Sound: %d: '%s'\n", i, m_sounds[i]->m_szName ? m_sounds[i]->m_szName : "");
    cDebugSystem::SendToLog(0, "Sound: end dump\n");
    return -1;
    GUARD_END;
}

void cSndDrvDS::ReleaseSound(int sound)
{
    GUARD_BEGIN("cSndDrvDS::ReleaseSound");
    cSample* s = SoundAt(sound);
    if (!s)
        return;
    // The low 16 bits of a handle are the index into m_sounds.
    const int slot = int(static_cast<uint16_t>(sound));
    // The channel goes first: ReleaseChannel looks the sound up through SoundAt to clear its link,
    // so the slot must still be filled at this point.
    if (s->m_nChannel >= 0 && s->m_nChannel < m_channels.GetSize() && m_channels[s->m_nChannel])
        ReleaseChannel(s->m_nChannel);
    if (s->m_nWave >= 0)
        WaveRelease(s->m_nWave);
    --m_nSounds;
    sdelete(s);
    // Emptying the slot is what offers it to AllocSound again.
    m_sounds[slot] = nullptr;
    GUARD_END;
}

void cSndDrvDS::ReleaseAllSounds()
{
    GUARD_BEGIN("cSndDrvDS::ReleaseAllSounds");
    for (int i = 0; i < m_sounds.GetSize(); ++i)
        if (m_sounds[i])
            ReleaseSound(i);
    // Waves that still have holders after the sounds are gone are released repeatedly until their
    // slot reads null.
    for (int i = 0; i < m_waves.GetSize(); ++i)
        while (m_waves[i])
            WaveRelease(i);
    GUARD_END;
}

// Harmless for an index out of range or an empty slot, so callers may pass one without testing
// first.
void cSndDrvDS::ReleaseChannel(int channel)
{
    GUARD_BEGIN("cSndDrvDS::ReleaseChannel");
    if (channel < 0 || channel >= m_channels.GetSize() || !m_channels[channel])
        return;
    cChannel* c = m_channels[channel];
    cSample* s = c->m_nSound >= 0 ? SoundAt(c->m_nSound) : nullptr;
    // The link is cleared just when it still names this channel; a sound that has moved to another
    // channel keeps its new one.
    if (s && s->m_nChannel == channel)
        s->m_nChannel = -1;
    m_channels[channel] = nullptr;
    sdelete(c);
    GUARD_END;
}

// Returns the index of an empty slot that the caller must fill, or -1. A free slot wins, then the
// least important channel that is not playing, then the least important playing one. Streams are
// never taken. With playing priorities 10, 5 and 5, a newcomer of 5 gets index 2, while one of 4
// is refused.
int cSndDrvDS::AllocChannel(int sound)
{
    GUARD_BEGIN("cSndDrvDS::AllocChannel");
    for (int i = 0; i < m_channels.GetSize(); ++i)
        if (!m_channels[i])
            return i;
    int victim = -1, victimPriority = 65535;
    int idle = -1, idlePriority = 65535;
    for (int i = 0; i < m_channels.GetSize(); ++i)
    {
        cChannel* c = m_channels[i];
        cSample* s = c->m_nSound >= 0 ? SoundAt(c->m_nSound) : nullptr;
        if (s && (s->m_nFlags & SF_STREAMED))
            continue;
        // A channel left without a sound is the first to go.
        const int priority = s ? s->m_nPriority : -1;
        // Using <= lets the later channel win a tie.
        if (priority <= victimPriority)
        {
            victim = i;
            victimPriority = priority;
        }
        DWORD status = 0;
        if (c->m_pBuffer)
            c->m_pBuffer->GetStatus(&status);
        // Silent channels are tracked apart from the victim, since taking one cuts nothing off and
        // needs no priority comparison with the newcomer.
        if (!(status & DSBSTATUS_PLAYING) && priority <= idlePriority)
        {
            idle = i;
            idlePriority = priority;
        }
    }
    if (idle >= 0)
    {
        ReleaseChannel(idle);
        return idle;
    }
    if (victim < 0)
        return -1;
    cSample* wanting = SoundAt(sound);
    // Equal priority is enough to take the channel; just a lower one is turned away.
    if (wanting && wanting->m_nPriority < victimPriority)
        return -1;
    cChannel* c = m_channels[victim];
    // The mark must be set before ReleaseChannel deletes the channel and with it the way to the
    // sound. SoundState then reports 4 for the robbed sound.
    if (cSample* robbed = c->m_nSound >= 0 ? SoundAt(c->m_nSound) : nullptr)
        robbed->m_nFlags |= SF_LOST;
    ReleaseChannel(victim);
    return victim;
    GUARD_END;
}

// Returns 1 with a filled buffer, or 0 after releasing the channel, so on 0 the caller must not
// touch that channel again.
int cSndDrvDS::CreatePlayBuffer(int channel, int sound)
{
    GUARD_BEGIN("cSndDrvDS::CreatePlayBuffer");
    cSample* s = SoundAt(sound);
    cChannel* c = m_channels[channel];
    cWave* w = s->m_nWave >= 0 && s->m_nWave < m_waves.GetSize() ? m_waves[s->m_nWave] : nullptr;
    if (!w)
    {
        ReleaseChannel(channel);
        return 0;
    }
    // A timeout goes on without the semaphore.
    const bool held = m_hSemaphore && WaitForSingleObject(m_hSemaphore, 100) == WAIT_OBJECT_0;
    DSBUFFERDESC desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    desc.dwBufferBytes = DWORD(w->m_nBytes);
    desc.lpwfxFormat = w->m_pFormat;
    // Plain one-shot 2D sounds go straight to software; 3D and looping ones try for hardware
    // first.
    bool hardware = s->m_p3d || (s->m_nFlags & SF_LOOP);
    bool compacted = false;
    HRESULT hr = DS_OK;
    // A retry follows a change of state, either compacted set or hardware cleared, and neither is
    // ever set back, so the loop ends. A typical descent is hardware, out of memory, Compact,
    // hardware again, then software.
    for (;;)
    {
        if (m_bHardware && hardware)
        {
            if (s->m_p3d)
            {
                desc.dwFlags = DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;
                desc.guid3DAlgorithm = (s->m_nFlags & SF_HRTF) && !(s->m_nFlags & SF_LOOP)
                                           ? DS3DALG_HRTF_FULL
                                           : DS3DALG_NO_VIRTUALIZATION;
            }
            else
            {
                desc.dwFlags = DSBCAPS_LOCHARDWARE | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;
                desc.guid3DAlgorithm = DS3DALG_DEFAULT;
            }
        }
        else if (s->m_p3d)
        {
            desc.dwFlags = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;
            desc.guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;
        }
        else
        {
            desc.dwFlags = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;
            desc.guid3DAlgorithm = DS3DALG_DEFAULT;
        }
        c->m_pBuffer = nullptr;
        hr = m_pDS->CreateSoundBuffer(&desc, &c->m_pBuffer, nullptr);
        if (SUCCEEDED(hr))
            break;
        // A failed create must not leave a stale pointer behind for the channel's teardown.
        c->m_pBuffer = nullptr;
        if (hardware)
        {
            DSCAPS caps;
            memset(&caps, 0, sizeof(caps));
            caps.dwSize = sizeof(caps);
            m_pDS->GetCaps(&caps);
            if (hr == E_OUTOFMEMORY && !compacted)
            {
                cDebugSystem::SendToLog(0, "DS: mem free: %d\n", int(caps.dwFreeHwMemBytes));
                m_pDS->Compact();
                compacted = true;
                continue;
            }
            // With no hardware mixing buffer free another hardware attempt is pointless, so the
            // next round builds the software description.
            if (caps.dwFreeHwMixingAllBuffers == 0)
            {
                hardware = false;
                continue;
            }
        }
        if (hr == DSERR_INVALIDCALL || hr == DSERR_CONTROLUNAVAIL)
        {
            cDebugSystem::SendToLog(0, "DS: Invalid call or control unavailable\n");
            if (hardware)
            {
                hardware = false;
                continue;
            }
        }
        cDebugSystem::SendToLog(0, "DS: Could not create secondary buffer. Error: %s\n", GetErrorString(hr));
        ReleaseChannel(channel);
        // Each exit below the wait gives the semaphore back, but just if it was really obtained;
        // releasing it after a timeout would raise the count.
        if (held)
            ReleaseSemaphore(m_hSemaphore, 1, nullptr);
        return 0;
    }
    void* region = nullptr;
    DWORD bytes = 0;
    // A lock of the entire buffer from offset 0 cannot wrap, so one region is enough and the
    // second is passed as null.
    if (FAILED(c->m_pBuffer->Lock(0, 0, &region, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER)))
    {
        ReleaseChannel(channel);
        if (held)
            ReleaseSemaphore(m_hSemaphore, 1, nullptr);
        return 0;
    }
    // The smaller of the two sizes is copied, so neither the buffer nor the wave data is overrun.
    memcpy(region, w->m_pData, bytes < DWORD(w->m_nBytes) ? bytes : DWORD(w->m_nBytes));
    c->m_pBuffer->Unlock(region, bytes, nullptr, 0);
    if (held)
        ReleaseSemaphore(m_hSemaphore, 1, nullptr);
    return 1;
    GUARD_END;
}

int cSndDrvDS::Play(int sound, int restart)
{
    GUARD_BEGIN("cSndDrvDS::Play");
    cSample* s = SoundAt(sound);
    if (!s)
        return 0;
    // PlayChannel indexes m_sounds directly, so the handle is cut down to its slot number first.
    sound = int(static_cast<uint16_t>(sound));
    if (s->m_nFlags & SF_STREAMED)
    {
        PlayStreaming(sound, restart);
        return 1;
    }
    // A channel kept from an earlier play still holds its buffer and is simply restarted.
    if (LiveChannel(s->m_nChannel) && s->m_nChannel >= 0)
        return PlayChannel(s->m_nChannel, sound, restart);
    const int channel = AllocChannel(sound);
    if (channel < 0)
        return 0;
    m_channels[channel] = snew<cChannel>();
    if (!CreatePlayBuffer(channel, sound))
        return 0;
    cChannel* c = m_channels[channel];
    if (s->m_p3d)
    {
        // A 3D sound needs both interfaces. The property set is asked for just when the 3D one was
        // obtained, and missing either gives the channel up.
        const bool ok3d =
            SUCCEEDED(c->m_pBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&c->m_p3d)));
        if (!ok3d)
            c->m_p3d = nullptr;
        const bool okProps = ok3d && SUCCEEDED(c->m_pBuffer->QueryInterface(
                                         IID_IKsPropertySet, reinterpret_cast<void**>(&c->m_pProperties)));
        if (!okProps)
        {
            c->m_pProperties = nullptr;
            ReleaseChannel(channel);
            // The channel learns its sound in PlayChannel, which has not run yet, so the sound's
            // side of the link is reset by hand.
            s->m_nChannel = -1;
            return 0;
        }
    }
    return PlayChannel(channel, sound, restart);
    GUARD_END;
}

// Expects a bare slot index and a channel whose buffer exists. Everything stored in the sound is
// sent again, which is why the setters may skip the device for a sound that is not playing.
int cSndDrvDS::PlayChannel(int channel, int sound, int restart)
{
    GUARD_BEGIN("cSndDrvDS::PlayChannel");
    cChannel* c = m_channels[channel];
    cSample* s = m_sounds[sound];
    cWave* w = s->m_nWave >= 0 ? m_waves[s->m_nWave] : nullptr;
    c->m_nSound = sound;
    c->m_pBuffer->SetVolume(ChannelVolume(s));
    if (s->m_p3d && c->m_p3d)
    {
        c->m_p3d->SetAllParameters(s->m_p3d, DS3D_IMMEDIATE);
        PlaySetExtensions(sound, channel);
        Refresh3dSound();
    }
    // A pitch of 1.5 on a 22050 Hz wave gives 33075 Hz.
    if (s->m_fPitch != 1.0f && w)
        c->m_pBuffer->SetFrequency(DWORD(float(w->m_pFormat->nSamplesPerSec) * s->m_fPitch));
    if (restart)
    {
        c->m_pBuffer->Stop();
        s->m_fStart = 0.0f;
    }
    c->m_pBuffer->Stop();
    // m_fStart is a fraction of the data: 0.5 of 88200 bytes starts at byte 44100. Without
    // restart, play begins at that stored point and not where the sound was last stopped.
    if (w)
        c->m_pBuffer->SetCurrentPosition(DWORD(float(w->m_nBytes) * s->m_fStart));
    c->m_pBuffer->Play(0, 0, (s->m_nFlags & SF_LOOP) ? DWORD(DSBPLAY_LOOPING) : 0u);
    s->m_nChannel = channel;
    s->m_nFlags &= ~SF_LOST;
    return 1;
    GUARD_END;
}

// A stream loses its channel, and with it its worker and open file. Other sounds keep theirs, so a
// later Play can reuse the buffer, while AllocChannel sees it as idle.
int cSndDrvDS::Stop(int sound)
{
    GUARD_BEGIN("cSndDrvDS::Stop");
    cSample* s = SoundAt(sound);
    if (!s)
        return 0;
    if (s->m_nFlags & SF_STREAMED)
    {
        if (s->m_nChannel >= 0 && s->m_nChannel < m_channels.GetSize())
        {
            if (cChannel* c = LiveChannel(s->m_nChannel))
                c->m_pBuffer->Stop();
            ReleaseChannel(s->m_nChannel);
        }
    }
    else if (cChannel* c = s->m_nChannel >= 0 ? LiveChannel(s->m_nChannel) : nullptr)
        c->m_pBuffer->Stop();
    return 1;
    GUARD_END;
}

// Answers in bits: 1 playing, 2 looping, 4 terminated or robbed of its channel. A looping sound
// that plays gives 3, and so does a playing stream, because its ring buffer is started looping.
int cSndDrvDS::SoundState(int sound)
{
    GUARD_BEGIN("cSndDrvDS::SoundState");
    cSample* s = SoundAt(sound);
    if (!s)
        return 0;
    cChannel* c = s->m_nChannel >= 0 ? LiveChannel(s->m_nChannel) : nullptr;
    if (!c)
        return (s->m_nFlags & SF_LOST) ? 4 : 0;
    DWORD status = 0;
    c->m_pBuffer->GetStatus(&status);
    return ((status & DSBSTATUS_PLAYING) ? 1 : 0) | ((status & DSBSTATUS_LOOPING) ? 2 : 0) |
           ((status & DSBSTATUS_TERMINATED) ? 4 : 0);
    GUARD_END;
}

int cSndDrvDS::RefreshSound(float seconds)
{
    GUARD_BEGIN("cSndDrvDS::RefreshSound");
    m_fClock += seconds;
    g_nPlayingChannels = 0;
    for (int i = 0; i < m_channels.GetSize(); ++i)
    {
        // Gain changes just raise a flag, so several within one refresh cost a single SetVolume.
        cChannel* c = m_channels[i];
        if (!c || !c->m_bVolumeChanged)
            continue;
        cSample* s = c->m_nSound >= 0 ? SoundAt(c->m_nSound) : nullptr;
        if (s && c->m_pBuffer)
            c->m_pBuffer->SetVolume(ChannelVolume(s));
        c->m_bVolumeChanged = 0;
    }
    // Streams that ended give their channels back.
    for (int i = 0; i < m_channels.GetSize(); ++i)
        if (m_channels[i] && m_channels[i]->m_pStream && !m_channels[i]->m_pStream->Active())
            ReleaseChannel(i);
    // Comes before the commit below, so that anything deferred in this step takes effect in the
    // same refresh.
    if (m_bMorphing)
        MorphStep();
    Refresh3dSound();
    return 1;
    GUARD_END;
}

void cSndDrvDS::Refresh3dSound()
{
    GUARD_BEGIN("cSndDrvDS::Refresh3dSound");
    // One commit applies the deferred 3D settings of the listener and the sound buffers together,
    // so they move at the same moment.
    if (m_pListener)
        m_pListener->CommitDeferredSettings();
    // Setting the NONE property carries no value; it makes EAX apply the settings that were sent
    // deferred.
    if (m_bEaxInUse && m_pEaxProperties)
        m_pEaxProperties->Set(DSPROPSETID_EAX30_ListenerProperties, DSPROPERTY_EAXLISTENER_NONE, nullptr, 0, nullptr,
                              0);
    GUARD_END;
}
