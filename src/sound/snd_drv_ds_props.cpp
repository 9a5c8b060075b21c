// Properties of the DirectSound driver: per sound (level, pitch, position,
// looping, priority, 3D data, reverb sends), the listener and the master
// level. 3D and reverb settings go deferred; RefreshSound commits them.
#include <cmath>

#include "core/debug_system.h"
#include "core/guard.h"
#include "sound/snd_drv_ds.h"
#include "sound/snd_drv_ds_stream.h"

namespace {
// Expects lo not above hi; both bounds are themselves allowed results.
int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Truncation toward zero, held inside the int range (NaN is 0).
int Truncate(float v)
{
    // NaN is the one value that differs from itself.
    if (!(v == v))
        return 0;
    // 2147483520 is the largest float below 2 to the 31st, and converting anything beyond the int
    // range is undefined. So 3e9 becomes 2147483520.
    if (v >= 2147483520.0f)
        return 2147483520;
    if (v <= -2147483520.0f)
        return -2147483520;
    return int(v);
}

// Tests bit 1 of SoundState, which asks the device when the sound has a live channel. Callers
// therefore check their cheaper conditions first.
bool Playing(cSndDrvDS* drv, int sound)
{
    return (drv->SoundState(sound) & 1) != 0;
}
}   // namespace

// The value is stored in the sound first and goes to the device just where a live channel can use
// it at once; starting the sound sends the stored settings anyway. Returns 0 for an unknown sound
// or id, and for a 3D mode on a sound without a 3D record.
int cSndDrvDS::Set(int sound, FLS_ENUMS id, float value)
{
    GUARD_BEGIN("cSndDrvDS::Set");
    cSample* s = SoundAt(sound);
    if (!s)
        return 0;
    cChannel* c = s->m_nChannel >= 0 ? LiveChannel(s->m_nChannel) : nullptr;
    cWave* w = s->m_nWave >= 0 ? m_waves[s->m_nWave] : nullptr;
    switch (id)
    {
    case FLS_3DMODE:
        if (!s->m_p3d)
            return 0;
        s->m_p3d->dwMode = value != 0.0f ? DS3DMODE_HEADRELATIVE : DS3DMODE_NORMAL;
        if (c && c->m_p3d && Playing(this, sound))
            c->m_p3d->SetMode(s->m_p3d->dwMode, DS3D_DEFERRED);
        return 1;
    case FLS_ENVIRONMENT:
        return SetEnvironment(sound, Truncate(value));
    case FLS_LOOP:
    {
        // The value is truncated before the test, so 0.5 counts as off and 1.0 as on.
        const bool loop = Truncate(value) != 0;
        if (loop)
            s->m_nFlags |= SF_LOOP;
        else
            s->m_nFlags &= ~SF_LOOP;
        // A stream's ring buffer loops regardless, so looping is a flag that StreamPiece reads at
        // the end of the data. It is changed atomically because the worker thread reads it. An
        // ordinary buffer is told through Play, which on a playing buffer replaces the looping
        // mode without moving the position.
        if (c && c->m_pStream)
        {
            if (loop)
                c->m_pStream->m_nFlags.fetch_or(cStreamingChannel::LOOPING);
            else
                c->m_pStream->m_nFlags.fetch_and(~int(cStreamingChannel::LOOPING));
        }
        else if (c && !(s->m_nFlags & SF_STREAMED) && Playing(this, sound))
            c->m_pBuffer->Play(0, 0, loop ? DWORD(DSBPLAY_LOOPING) : 0u);
        return 1;
    }
    case FLS_MINDISTANCE:
        // Distances go into the record alone; the device gets them with SetAllParameters when the
        // sound is next started.
        if (s->m_p3d)
            s->m_p3d->flMinDistance = value;
        return 1;
    case FLS_MAXDISTANCE:
        if (s->m_p3d)
            s->m_p3d->flMaxDistance = value;
        return 1;
    case FLS_EXCLUSION:
        return SetExclusion(sound, Truncate(value));
    case FLS_OBSTRUCTION:
        return SetObstruction(sound, Truncate(value));
    case FLS_OCCLUSION:
        return SetOcclusion(sound, Truncate(value));
    case FLS_PITCH:
    {
        // Changes inside a tenth of a percent are not worth a device call.
        const float p = s->m_fPitch;
        // The window is measured from the last stored pitch, and a skipped value is not stored, so
        // small steps add up: from 1.0, a value of 1.0005 is ignored but a following 1.002 gets
        // through.
        if (value > p * 0.999f && value < p * 1.001f)
            return 1;
        s->m_fPitch = value;
        // Streams keep the value without a device call, since their buffer is created without
        // frequency control.
        if (w && c && !(s->m_nFlags & SF_STREAMED) && Playing(this, sound))
        {
            const int frequency = Truncate(float(w->m_pFormat->nSamplesPerSec) * value);
            if (FAILED(c->m_pBuffer->SetFrequency(DWORD(frequency))))
                cDebugSystem::SendToLog(CH_DS, "Error setting pitch: %f (%d)\n", double(value), frequency);
        }
        return 1;
    }
    case FLS_PLAYPOSITION:
    {
        // NaN becomes 0 and the rest is held to 0..1, so the byte offset computed from it cannot
        // pass the end of the wave data.
        float v = value == value ? value : 0.0f;
        v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        s->m_fStart = v;
        // A playing ordinary sound jumps at once; a stream uses the stored fraction the next time
        // PlayStreaming opens it.
        if (w && c && !(s->m_nFlags & SF_STREAMED) && Playing(this, sound))
            c->m_pBuffer->SetCurrentPosition(DWORD(float(w->m_nBytes) * v));
        return 1;
    }
    case FLS_PRIORITY:
        // Takes effect the next time AllocChannel compares priorities; channels already handed out
        // are not reshuffled.
        s->m_nPriority = Truncate(value);
        return 1;
    case FLS_GAINDB:
    {
        // Decibels become hundredths, so -6.5 turns into -650.
        const int g = Truncate(value * 100.0f);
        if (g == s->m_nGain)
            return 1;
        // Gain can just attenuate: 3 dB is stored as 0, and anything under -100 dB as -10000.
        s->m_nGain = Clamp(g, DSBVOLUME_MIN, 0);
        // The device is not called here. RefreshSound finds the flag and sends gain and occlusion
        // together.
        if (s->m_nChannel >= 0 && s->m_nChannel < m_channels.GetSize() && m_channels[s->m_nChannel])
            m_channels[s->m_nChannel]->m_bVolumeChanged = 1;
        return 1;
    }
    case FLS_PRECACHED:
        if (Truncate(value) != 0)
            s->m_nFlags |= SF_PRECACHE;
        else
            s->m_nFlags &= ~SF_PRECACHE;
        return 1;
    default:
        return 0;
    }
    GUARD_END;
}

// Returns 0 just for an unknown sound. An id it does not handle still gives 1 and leaves out as it
// was, so the caller should set out beforehand.
int cSndDrvDS::Get(int sound, FLS_ENUMS id, float& out)
{
    GUARD_BEGIN("cSndDrvDS::Get");
    cSample* s = SoundAt(sound);
    if (!s)
        return 0;
    cWave* w = s->m_nWave >= 0 ? m_waves[s->m_nWave] : nullptr;
    switch (id)
    {
    case FLS_LENGTH:
        out = s->m_fLength;
        break;
    case FLS_FREQUENCY:
        // A streamed sound has no wave, so its out value stays untouched here.
        if (w)
            out = float(w->m_pFormat->nSamplesPerSec);
        break;
    case FLS_PLAYPOSITION:
    {
        cChannel* c = s->m_nChannel >= 0 ? LiveChannel(s->m_nChannel) : nullptr;
        DWORD play = 0;
        // Without a live channel, or when the device refuses the query, the position reads as the
        // beginning.
        if (!c || FAILED(c->m_pBuffer->GetCurrentPosition(&play, nullptr)))
            out = 0.0f;
        else if (cStreamingChannel* st = c->m_pStream)
        {
            // An estimate: ring bytes and compressed bytes are mixed.
            int p = int(play);
            // The play cursor runs through the whole ring, so one piece is taken off once it is
            // past the first.
            if (p > st->m_nPiece)
                p -= st->m_nPiece;
            out = st->m_nDataSize > 0 ? float(p + st->m_nConsumed.load()) / float(st->m_nDataSize) : 0.0f;
        }
        else
            out = w ? float(play) / float(w->m_nBytes) : 0.0f;
        break;
    }
    case FLS_24:
        out = 10.0f;
        break;
    case FLS_PLAYING:
        // The state bits are passed as a number, so a looping sound that plays reads 3.0.
        out = float(SoundState(sound));
        break;
    case FLS_GAINDB:
        out = float(s->m_nGain);
        break;
    default:
        break;
    }
    return 1;
    GUARD_END;
}

// Ids other than position and velocity are accepted and ignored with 1, while a sound without a 3D
// record gives 0.
int cSndDrvDS::SetIDV3(int sound, FLS_ENUMS id, const tVect3& v)
{
    GUARD_BEGIN("cSndDrvDS::SetIDV3");
    cSample* s = SoundAt(sound);
    if (!s)
        return 0;
    if (id != FLS_POSITION && id != FLS_VELOCITY)
        return 1;
    if (!s->m_p3d)
        return 0;
    D3DVECTOR& at = id == FLS_POSITION ? s->m_p3d->vPosition : s->m_p3d->vVelocity;
    // An unchanged position saves the device call, which pays off for sounds that stand still. The
    // comparison is exact, so the smallest move is sent.
    if (id == FLS_POSITION && at.x == v.x && at.y == v.y && at.z == v.z)
        return 1;
    at = D3DVECTOR{v.x, v.y, v.z};
    // A channel that is not playing gets it too: the whole record is sent
    // again when it starts, and no status has to be asked of the device
    // for every moving sound every refresh.
    cChannel* c = s->m_nChannel >= 0 ? LiveChannel(s->m_nChannel) : nullptr;
    // Deferred values wait for the commit in Refresh3dSound, so sounds and listener change
    // together.
    if (c && c->m_p3d)
    {
        if (id == FLS_POSITION)
            c->m_p3d->SetPosition(v.x, v.y, v.z, DS3D_DEFERRED);
        else
            c->m_p3d->SetVelocity(v.x, v.y, v.z, DS3D_DEFERRED);
    }
    return 1;
    GUARD_END;
}

// Reads the stored record and not the device, so it gives the last value set even for a silent
// sound. With another id v is left alone and the result is still 1.
int cSndDrvDS::GetIDV3(int sound, FLS_ENUMS id, tVect3& v)
{
    GUARD_BEGIN("cSndDrvDS::GetIDV3");
    cSample* s = SoundAt(sound);
    if (!s)
        return 0;
    if (id != FLS_POSITION && id != FLS_VELOCITY)
        return 1;
    if (!s->m_p3d)
        return 0;
    const D3DVECTOR& at = id == FLS_POSITION ? s->m_p3d->vPosition : s->m_p3d->vVelocity;
    v = tVect3(at.x, at.y, at.z);
    return 1;
    GUARD_END;
}

// The listener's values are kept in m_listener before the device is told, so GetDV3 can answer
// even when there is no listener interface.
int cSndDrvDS::SetDV3(FLS_ENUMS id, const tVect3& v)
{
    GUARD_BEGIN("cSndDrvDS::SetDV3");
    const D3DVECTOR d{v.x, v.y, v.z};
    switch (id)
    {
    case FLS_FRONT:
    case FLS_TOP:
        (id == FLS_FRONT ? m_listener.vOrientFront : m_listener.vOrientTop) = d;
        // The device takes both orientation vectors in one call, so the one not being changed is
        // sent from the stored copy. Setting front and then top within a refresh is fine, as the
        // deferred pair is applied at the commit.
        if (m_pListener)
            m_pListener->SetOrientation(m_listener.vOrientFront.x, m_listener.vOrientFront.y,
                                        m_listener.vOrientFront.z, m_listener.vOrientTop.x, m_listener.vOrientTop.y,
                                        m_listener.vOrientTop.z, DS3D_DEFERRED);
        break;
    case FLS_POSITION:
        m_listener.vPosition = d;
        if (m_pListener)
            m_pListener->SetPosition(d.x, d.y, d.z, DS3D_DEFERRED);
        break;
    case FLS_VELOCITY:
        m_listener.vVelocity = d;
        if (m_pListener)
            m_pListener->SetVelocity(d.x, d.y, d.z, DS3D_DEFERRED);
        break;
    default:
        break;
    }
    return 1;
    GUARD_END;
}

int cSndDrvDS::GetDV3(FLS_ENUMS id, tVect3& v)
{
    GUARD_BEGIN("cSndDrvDS::GetDV3");
    // An id outside these four gives null, and then v keeps what the caller had in it.
    const D3DVECTOR* d = id == FLS_FRONT      ? &m_listener.vOrientFront
                         : id == FLS_TOP      ? &m_listener.vOrientTop
                         : id == FLS_POSITION ? &m_listener.vPosition
                         : id == FLS_VELOCITY ? &m_listener.vVelocity
                                              : nullptr;
    if (d)
        v = tVect3(d->x, d->y, d->z);
    return 1;
    GUARD_END;
}

int cSndDrvDS::SetDF(FLS_ENUMS id, float value)
{
    GUARD_BEGIN("cSndDrvDS::SetDF");
    if (id == FLS_GAINDB)
    {
        // Hundredths of a decibel again, so -3.0 is sent as -300.
        const LONG v = LONG(Truncate(value * 100.0f));
        if (m_pPrimary)
            m_pPrimary->SetVolume(v);
        // Remembered even without a primary buffer, so GetDF can report it.
        m_nMasterVolume = v;
    }
    else if (id == FLS_MEMORY)
        g_nSoundMemoryLimit = Truncate(value);
    else if (id == FLS_ENVIRONMENT)
        ApplyEnvironment(Truncate(value));
    else if (id == FLS_ENVSIZE && m_bEaxInUse && m_pEaxProperties)
        m_pEaxProperties->Set(DSPROPSETID_EAX30_ListenerProperties, DSPROPERTY_EAXLISTENER_ENVIRONMENTSIZE, nullptr, 0,
                              &value, sizeof(value));
    return 1;
    GUARD_END;
}

int cSndDrvDS::GetDF(FLS_ENUMS id, float& value)
{
    GUARD_BEGIN("cSndDrvDS::GetDF");
    if (id != FLS_GAINDB)
        return 0;
    // Turns the stored hundredths back into decibels: -300 reads as -3.0.
    value = float(m_nMasterVolume) * 0.01f;
    return 1;
    GUARD_END;
}

// Hands over the whole reverb block when a channel starts, which brings in levels stored while the
// sound was silent. The property interface must have been obtained before this is called.
void cSndDrvDS::PlaySetExtensions(int sound, int channel)
{
    GUARD_BEGIN("cSndDrvDS::PlaySetExtensions");
    cChannel* c = m_channels[channel];
    if (!m_bEaxInUse || !c || !c->m_pProperties)
        return;
    const HRESULT hr = c->m_pProperties->Set(DSPROPSETID_EAX30_BufferProperties, DSPROPERTY_EAXBUFFER_ALLPARAMETERS,
                                             nullptr, 0, &m_sounds[sound]->m_eax, sizeof(EAXBUFFERPROPERTIES));
    // One buffer answering that it has no such properties switches EAX off for the whole driver.
    // From then on SetOcclusion works through the volume and the send setters do nothing.
    if (hr == E_NOTIMPL)
        m_bEaxInUse = 0;
    GUARD_END;
}

namespace {
// One field of the reverb send block to a playing sound's channel, deferred.
void SendBufferProperty(cSndDrvDS* drv, int sound, ULONG property, int32_t level)
{
    // The channel is looked up afresh on each call, and a sound that is silent or has no property
    // interface is passed over; PlaySetExtensions brings it up to date on its next start.
    cSndDrvDS::cSample* s = drv->SoundAt(sound);
    cSndDrvDS::cChannel* c = s && s->m_nChannel >= 0 ? drv->LiveChannel(s->m_nChannel) : nullptr;
    // The deferred bit is joined to the property id, so the level is heard after the next commit
    // in Refresh3dSound.
    if (c && c->m_pProperties && Playing(drv, sound))
        c->m_pProperties->Set(DSPROPSETID_EAX30_BufferProperties, property | DSPROPERTY_EAXBUFFER_DEFERRED, nullptr,
                              0, &level, sizeof(level));
}
}   // namespace

namespace {
// A reverb send level while EAX is in use: clamped, stored in the block and
// sent to a playing sound's channel (otherwise nothing is stored).
void SetSendLevel(cSndDrvDS* drv, int sound, int level, int lo, int hi, int32_t EAXBUFFERPROPERTIES::*field,
                  ULONG property)
{
    cSndDrvDS::cSample* s = drv->SoundAt(sound);
    if (!s || !drv->m_bEaxInUse)
        return;
    // The pointer to member picks the field, so one routine serves three setters. A room level of
    // 1500 is stored as 1000, an obstruction of 20 as 0.
    s->m_eax.*field = level < lo ? lo : level > hi ? hi : level;
    SendBufferProperty(drv, sound, property, s->m_eax.*field);
}
}   // namespace

// The room send may be raised as well as lowered: the upper bound of 1000 is 10 dB. The result is
// 1 even if the sound is unknown or EAX is off.
int cSndDrvDS::SetEnvironment(int sound, int level)
{
    GUARD_BEGIN("cSndDrvDS::SetEnvironment");
    SetSendLevel(this, sound, level, -10000, 1000, &EAXBUFFERPROPERTIES::lRoom, DSPROPERTY_EAXBUFFER_ROOM);
    return 1;
    GUARD_END;
}

// The ceiling is 0, so obstruction can just take level away.
int cSndDrvDS::SetObstruction(int sound, int level)
{
    GUARD_BEGIN("cSndDrvDS::SetObstruction");
    SetSendLevel(this, sound, level, -10000, 0, &EAXBUFFERPROPERTIES::lObstruction,
                 DSPROPERTY_EAXBUFFER_OBSTRUCTION);
    return 1;
    GUARD_END;
}

// Same range as obstruction, but kept in its own field, so the two levels do not overwrite each
// other.
int cSndDrvDS::SetExclusion(int sound, int level)
{
    GUARD_BEGIN("cSndDrvDS::SetExclusion");
    SetSendLevel(this, sound, level, -10000, 0, &EAXBUFFERPROPERTIES::lExclusion,
                 DSPROPERTY_EAXBUFFER_EXCLUSION);
    return 1;
    GUARD_END;
}

// Has two ways to muffle a sound: the EAX occlusion property when EAX is in use, otherwise plain
// attenuation that ChannelVolume adds to the gain.
int cSndDrvDS::SetOcclusion(int sound, int level)
{
    GUARD_BEGIN("cSndDrvDS::SetOcclusion");
    cSample* s = SoundAt(sound);
    if (!s)
        return 1;
    if (m_bEaxInUse)
    {
        // Cleared so that a volume drop left from the other path is not added on top of the EAX
        // occlusion.
        s->m_nOcclusionAtt = 0;
        s->m_eax.lOcclusion = Clamp(level, -10000, 0);
        SendBufferProperty(this, sound, DSPROPERTY_EAXBUFFER_OCCLUSION, s->m_eax.lOcclusion);
        return 1;
    }
    // Bounding the level first also keeps the multiplication below inside the int range.
    if (level < -8000)
        level = -8000;
    // Nine tenths of the level are used, so -1000 gives -900 and the floor of -8000 gives -7200.
    // Multiplying comes first because 90 / 100 in integers is 0.
    s->m_nOcclusionAtt = level * 90 / 100;
    cChannel* c = s->m_nChannel >= 0 ? LiveChannel(s->m_nChannel) : nullptr;
    // Sent at once instead of through m_bVolumeChanged; a sound that is not playing gets the sum
    // when PlayChannel starts it.
    if (c && Playing(this, sound))
        c->m_pBuffer->SetVolume(ChannelVolume(s));
    return 1;
    GUARD_END;
}
