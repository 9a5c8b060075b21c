// The OpenAL backend's device, its buffers as sources, their 2D and 3D
// placing and the EAX blocks. DirectSound is left-handed (+z ahead),
// OpenAL right-handed (-z ahead): every z on its way to OpenAL is negated,
// so left stays left.
#include "platform/dsound/openal/al_backend.h"

#include <algorithm>
#include <cstring>

namespace dsoundsim {

namespace {

// Stores an address from alGetProcAddress or alcGetProcAddress in a typed function pointer by
// copying its bytes, which avoids a cast from object pointer to function pointer. A null address
// stays null, so callers can test the entry afterwards.
template <class T>
void Entry(T& to, void* address)
{
    static_assert(sizeof(T) == sizeof(void*), "an entry point is a pointer");
    memcpy(&to, &address, sizeof(to));
}

const char* AlErrorName(ALenum e)
{
    switch (e)
    {
    case AL_INVALID_NAME: return "AL_INVALID_NAME";
    case AL_INVALID_ENUM: return "AL_INVALID_ENUM";
    case AL_INVALID_VALUE: return "AL_INVALID_VALUE";
    case AL_INVALID_OPERATION: return "AL_INVALID_OPERATION";
    case AL_OUT_OF_MEMORY: return "AL_OUT_OF_MEMORY";
    default: return "unknown error";
    }
}

// Two tests cover the four PCM layouts: a channel count other than 1 is taken as stereo and a
// sample size other than 8 bits as 16. It has no answer for an unsupported format, so the format
// must have been checked before it gets here.
ALenum AlFormat(const WAVEFORMATEX& f)
{
    if (f.nChannels == 1)
        return f.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return f.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

}   // namespace

// Gives a backend whose device is already open, or null when Open fails. The caller owns the
// result.
cSoundBackend* CreateOpenALBackend(bool eaxClass)
{
    cOpenALBackend* backend = new cOpenALBackend(eaxClass);
    if (backend->Open(OpenALDeviceChoice()))
        return backend;
    delete backend;
    return nullptr;
}

// Opens the device, makes its context current, reads its limits and optional extensions, sets up
// the reverb, and starts the pump thread last. On failure it returns false with no context left
// behind, which is what the destructor relies on when CreateOpenALBackend deletes the object.
bool cOpenALBackend::Open(dssim::eOpenALDevice kind)
{
    if (kind == dssim::eOpenALDevice::Missing)
        return false;
    std::vector<ALCint> attributes;
    if (kind == dssim::eOpenALDevice::Loopback)
    {
        // The loopback extension and its entry points are queried with a null device because they
        // are needed before any device exists.
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        {
            Messages().Send("DirectSound: OpenAL offers no loopback device\n");
            return false;
        }
        Entry(m_al.loopbackOpen, alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        Entry(m_al.formatSupported, alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
        Entry(m_al.render, alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!m_al.loopbackOpen || !m_al.formatSupported || !m_al.render)
            return false;
        m_device = m_al.loopbackOpen(nullptr);
        // A loopback device that cannot render stereo float at the test rate is closed and treated
        // as not opened, so it ends in the shared failure message below.
        if (m_device && !m_al.formatSupported(m_device, ALCsizei(dssim::kLoopbackRate), ALC_STEREO_SOFT, ALC_FLOAT_SOFT))
        {
            alcCloseDevice(m_device);
            m_device = nullptr;
        }
        m_loopback = m_device != nullptr;
        // Tests compare samples: no limiter and no HRTF between the mix and them.
        attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                      ALC_FREQUENCY, ALCint(dssim::kLoopbackRate)};
        if (m_device && alcIsExtensionPresent(m_device, "ALC_SOFT_output_limiter"))
            attributes.insert(attributes.end(), {ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
        if (m_device && alcIsExtensionPresent(m_device, "ALC_SOFT_HRTF"))
            attributes.insert(attributes.end(), {ALC_HRTF_SOFT, ALC_FALSE});
    }
    else
        m_device = alcOpenDevice(nullptr);
    if (!m_device)
    {
        Messages().Send("DirectSound: no OpenAL device could be opened\n");
        return false;
    }
    // OpenAL reads the attribute list up to a zero. For an ordinary device the list holds nothing
    // else, which asks for the defaults.
    attributes.push_back(0);
    m_context = alcCreateContext(m_device, attributes.data());
    if (!m_context || !alcMakeContextCurrent(m_context))
    {
        Messages().Send("DirectSound: the OpenAL device refused a context (ALC error 0x%X)\n",
                        unsigned(alcGetError(m_device)));
        if (m_context)
            alcDestroyContext(m_context);
        m_context = nullptr;
        alcCloseDevice(m_device);
        m_device = nullptr;
        return false;
    }
    if (!m_loopback)
    {
        // The device mixes an update at a time on its own thread.
        ALCint refresh = 0;
        alcGetIntegerv(m_device, ALC_REFRESH, 1, &refresh);
        // Two refresh periods plus 10 ms: a refresh of 50 per second gives 2000 / 50 + 10 = 50 ms.
        // The floor of 10 keeps a failed query, which leaves 0, from dividing by zero and gives
        // 210 ms instead.
        m_aheadMs = 2 * 1000 / DWORD(std::max(refresh, 10)) + 10;
    }
    alcGetIntegerv(m_device, ALC_MONO_SOURCES, 1, &m_monoSources);
    alcGetIntegerv(m_device, ALC_STEREO_SOURCES, 1, &m_stereoSources);
    // This model keeps full gain inside the reference distance, falls off beyond it and stops
    // falling at the maximum distance. With a reference of 1 and a rolloff of 1, a source 2 units
    // away plays at 1 / (1 + 1 * (2 - 1)) = 0.5. Set3D feeds it flMinDistance and flMaxDistance.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // Without this extension both entries stay null, and BeginBatch and EndBatch only count.
    if (alIsExtensionPresent("AL_SOFT_deferred_updates"))
    {
        Entry(m_al.defer, alGetProcAddress("alDeferUpdatesSOFT"));
        Entry(m_al.process, alGetProcAddress("alProcessUpdatesSOFT"));
    }
    m_directChannels = alIsExtensionPresent("AL_SOFT_direct_channels");

    // The reverb: one EAX-reverb effect in one slot, for the EAX class where
    // the device has EFX with a send to reach it (a slot costs its mixing
    // whether or not anything is sent to it).
    ALCint sends = 0;
    // Without the EAX class or EFX, sends stays 0 and no slot is made.
    if (m_eaxClass && alcIsExtensionPresent(m_device, "ALC_EXT_EFX"))
        alcGetIntegerv(m_device, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    if (sends >= 1)
    {
        Entry(m_al.genEffects, alGetProcAddress("alGenEffects"));
        Entry(m_al.deleteEffects, alGetProcAddress("alDeleteEffects"));
        Entry(m_al.effecti, alGetProcAddress("alEffecti"));
        Entry(m_al.effectf, alGetProcAddress("alEffectf"));
        Entry(m_al.effectfv, alGetProcAddress("alEffectfv"));
        Entry(m_al.genFilters, alGetProcAddress("alGenFilters"));
        Entry(m_al.deleteFilters, alGetProcAddress("alDeleteFilters"));
        Entry(m_al.filteri, alGetProcAddress("alFilteri"));
        Entry(m_al.filterf, alGetProcAddress("alFilterf"));
        Entry(m_al.genSlots, alGetProcAddress("alGenAuxiliaryEffectSlots"));
        Entry(m_al.deleteSlots, alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
        Entry(m_al.sloti, alGetProcAddress("alAuxiliaryEffectSloti"));
        // Clears any earlier error, so that the check below judges only the three calls that make
        // the effect and the slot.
        alGetError();
        m_al.genEffects(1, &m_effect);
        m_al.effecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        m_al.genSlots(1, &m_slot);
        if (Check("the reverb effect") == DS_OK)
        {
            uint8_t block[112];
            DefaultListenerReverb(block);
            // Goes through the normal setter, which does nothing without a slot, so m_slot must
            // already be set. It also attaches the effect to the slot for the first time.
            SetListenerReverb(block);
        }
        else
        {
            m_al.deleteSlots(1, &m_slot);
            m_al.deleteEffects(1, &m_effect);
            alGetError();
            // A zero slot is how the rest of the backend knows there is no reverb: CreateBuffer
            // then makes no filters and SetListenerReverb returns at once. The device itself stays
            // usable.
            m_slot = m_effect = 0;
        }
    }
    m_opened = std::chrono::steady_clock::now();
    // A loopback device gets no thread; its samples are pulled through RenderLoopback instead.
    if (!m_loopback)
        m_pump = std::thread([this] { PumpThread(); });
    return true;
}

// Takes things down in dependency order: thread, sources, reverb slot, context, device. The
// sources go before the slot because EFX refuses to delete a slot that a source still sends to.
cOpenALBackend::~cOpenALBackend()
{
    // After the join no notification can come from this device.
    m_stop = true;
    if (m_pump.joinable())
        m_pump.join();
    if (!m_context)
        return;
    Current();
    // FreeBuffer takes the buffer out of m_order, which is what ends this loop. It depends on
    // m_order and m_voices holding the same buffers.
    while (!m_order.empty())
        FreeBuffer(m_order.back());
    if (m_slot)
    {
        m_al.deleteSlots(1, &m_slot);
        m_al.deleteEffects(1, &m_effect);
    }
    alGetError();
    // A context must not be current when it is destroyed, and a device can only be closed once its
    // contexts are gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_context);
    alcCloseDevice(m_device);
}

// The current context belongs to the whole process, so another device's backend may have changed
// it since the last call. Methods call this before they touch OpenAL; comparing first saves a
// needless switch.
void cOpenALBackend::Current()
{
    if (alcGetCurrentContext() != m_context)
        alcMakeContextCurrent(m_context);
}

// Turns OpenAL's pending error into a DirectSound result. Reading the error also clears it, so one
// check covers the calls made since the last one. Running out of memory keeps its own code; other
// errors give the caller's refusal.
HRESULT cOpenALBackend::Check(const char* what, HRESULT refusal)
{
    ALenum e = alGetError();
    if (e == AL_NO_ERROR && InjectedFault("OpenAL") != DS_OK)
        e = AL_INVALID_OPERATION;   // a test's refusal
    if (e == AL_NO_ERROR)
        return DS_OK;
    // The set remembers each phrase, so a refusal that repeats every frame is reported once per
    // kind of operation.
    if (m_reported.insert(what).second)
        Messages().Send("DirectSound: OpenAL refused %s (%s)\n", what, AlErrorName(e));
    return e == AL_OUT_OF_MEMORY ? DSERR_OUTOFMEMORY : refusal;
}

tVoice* cOpenALBackend::Find(cBuffer* buffer)
{
    auto it = m_voices.find(buffer);
    return it == m_voices.end() ? nullptr : &it->second;
}

// Every voice is counted against the mono sources as well as the total, whether it is 3D or not.
// With 255 mono and 1 stereo source and 10 voices, 245 are free for 3D and 246 for mixing. The min
// calls keep the unsigned subtractions from wrapping when there are more voices than the device
// reported.
bool cOpenALBackend::FreeVoices(DWORD* all3D, DWORD* free3D, DWORD* allMixing, DWORD* freeMixing) const
{
    const DWORD used = DWORD(m_voices.size());
    const DWORD mono = DWORD(std::max(0, m_monoSources));
    const DWORD all = mono + DWORD(std::max(0, m_stereoSources));
    *all3D = mono;
    *free3D = mono - std::min(used, mono);
    *allMixing = all;
    *freeMixing = all - std::min(used, all);
    return true;
}

// In loopback, time is the amount of sound rendered, so it stands still between renders and tests
// do not depend on the clock.
uint64_t cOpenALBackend::RenderTimeMs() const
{
    if (m_loopback)
        return m_renderedFrames * 1000 / dssim::kLoopbackRate;
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_opened).count());
}

// ---- buffers

HRESULT cOpenALBackend::CreateBuffer(cBuffer* b)
{
    // The voice enters m_voices and m_order only once its source and buffer both exist; from then
    // on FreeBuffer can undo everything, and before that each failure cleans up by hand.
    Current();
    DWORD all3D, free3D, allMixing, freeMixing;
    FreeVoices(&all3D, &free3D, &allMixing, &freeMixing);
    if (freeMixing == 0)
        return DSERR_OUTOFMEMORY;
    tVoice v;
    v.owner = b;
    v.format = AlFormat(b->Format());
    v.frame = b->Format().nBlockAlign;
    // A size between frames plays its whole frames (OpenAL takes no part of one).
    v.size = b->Bytes() - b->Bytes() % v.frame;
    v.is3D = (b->Flags() & DSBCAPS_CTRL3D) != 0;
    // Drops an error left by earlier calls, which would otherwise be blamed on the new source.
    alGetError();
    alGenSources(1, &v.source);
    if (HRESULT hr = Check("a source", DSERR_OUTOFMEMORY))
        return hr;
    alGenBuffers(1, &v.whole);
    if (HRESULT hr = Check("a buffer", DSERR_OUTOFMEMORY))
    {
        alDeleteSources(1, &v.source);
        alGetError();
        return hr;
    }
    // The settings below must go through this reference: v is a separate copy, and filter ids
    // written to it would not reach the map.
    tVoice& voice = m_voices[b] = v;
    m_order.push_back(b);
    BeginBatch();
    if (voice.is3D)
    {
        // Only 3D voices get filters, and only when there is a reverb slot. A non-zero
        // directFilter therefore implies both, and SetBufferReverb relies on that.
        if (m_slot)
        {
            m_al.genFilters(1, &voice.directFilter);
            m_al.genFilters(1, &voice.sendFilter);
            m_al.filteri(voice.directFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            m_al.filteri(voice.sendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            ApplyFilters(voice, b->m_reverb);
        }
        Set3D(b, b->m_3d);
    }
    else
        Place2D(voice);
    EndBatch();
    const HRESULT hr = Check("a new source's settings");
    if (hr != DS_OK)
        FreeBuffer(b);
    return hr;
}

// Does nothing for a buffer it does not know, so a second call is harmless. The source is deleted
// before its sample buffers because OpenAL refuses to delete a buffer that is still attached.
void cOpenALBackend::FreeBuffer(cBuffer* b)
{
    tVoice* v = Find(b);
    if (!v)
        return;
    Current();
    Flush(*v);
    Detach(*v);
    alDeleteSources(1, &v->source);
    alDeleteBuffers(1, &v->whole);
    if (!v->spare.empty())
        alDeleteBuffers(ALsizei(v->spare.size()), v->spare.data());
    if (v->directFilter)
        m_al.deleteFilters(1, &v->directFilter);
    if (v->sendFilter)
        m_al.deleteFilters(1, &v->sendFilter);
    Check("freeing a source");
    m_voices.erase(b);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), b), m_order.end());
}

// The source is stopped first, since OpenAL does not let a playing source change its buffer.
// Calling this on a detached voice does nothing.
void cOpenALBackend::Detach(tVoice& v)
{
    if (v.attached)
    {
        alSourceStop(v.source);
        alSourcei(v.source, AL_BUFFER, 0);
        v.attached = false;
    }
}

// Copies the whole shadow memory into the voice's single OpenAL buffer. The source has to let go
// of it first, because OpenAL refuses new data for an attached buffer. On failure dirty stays set,
// so the next Start tries again.
HRESULT cOpenALBackend::FillWhole(tVoice& v)
{
    Detach(v);
    const WAVEFORMATEX& f = v.owner->Format();
    alBufferData(v.whole, v.format, v.owner->Memory(), ALsizei(v.size), ALsizei(f.nSamplesPerSec));
    const HRESULT hr = Check("sample data");
    v.dirty = hr != DS_OK;
    return hr;
}

// Decides between a queue of slices and one whole buffer. Streams, and static buffers with a
// notification at a byte offset, use the ring; a static buffer that is notified only on stopping
// does not need it.
bool PlaysAsRing(const cBuffer* b)
{
    if (!(b->Flags() & DSBCAPS_STATIC))
        return true;
    for (const DSBPOSITIONNOTIFY& n : b->m_notify)
        if (n.dwOffset != DSBPN_OFFSETSTOP)
            return true;
    return false;
}

// The written range is ignored, since a static buffer is refilled whole. Setting dirty even for a
// ring matters: if its notifications are removed later, Start plays it as a whole buffer and knows
// it must be filled.
HRESULT cOpenALBackend::Upload(cBuffer* b, DWORD, DWORD)
{
    tVoice* v = Find(b);
    if (!v)
        return DSERR_INVALIDCALL;
    v->dirty = true;
    // A ring is read slice by slice as it plays; a playing buffer takes
    // what was written when it next starts.
    if (v->playing || PlaysAsRing(b))
        return DS_OK;
    Current();
    return FillWhole(*v);
}

// Starts from v.position, either by queueing slices or by playing the whole buffer. The voice is
// marked as playing only after OpenAL has accepted everything; on failure the queue is flushed and
// the mark stays off.
HRESULT cOpenALBackend::Start(cBuffer* b, bool looping)
{
    tVoice* found = Find(b);
    if (!found)
        return DSERR_INVALIDCALL;
    tVoice& v = *found;
    Current();
    Refresh(v);
    if (v.playing)
    {
        // Play again while playing changes only whether it loops.
        v.looping = looping;
        if (v.ring)
            v.tailEnded = v.tailEnded && !looping;
        else
            alSourcei(v.source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        return Check("looping");
    }
    v.looping = looping;
    // Chosen anew at each start, because the notification positions can change while the buffer is
    // stopped.
    v.ring = PlaysAsRing(b);
    HRESULT hr = DS_OK;
    if (v.ring)
    {
        // A source holding a whole buffer cannot take a queue, so it is detached first. AL_LOOPING
        // must be off as well, as it would repeat the queued slices rather than the buffer.
        Detach(v);
        alSourcei(v.source, AL_LOOPING, AL_FALSE);
        v.slice = RingSlice(v);
        v.head = v.tail = v.position;
        v.tailEnded = false;
        hr = QueueRing(v);
        if (hr == DS_OK)
            alSourcePlay(v.source);
    }
    else
    {
        if (v.dirty)
            hr = FillWhole(v);
        if (hr == DS_OK)
        {
            if (!v.attached)
                alSourcei(v.source, AL_BUFFER, ALint(v.whole));
            v.attached = true;
            alSourcei(v.source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
            alSourcePlay(v.source);
            // The offset is in sample frames while position is in bytes: byte 4000 of 16-bit
            // stereo, 4 bytes a frame, is frame 1000.
            if (v.position)
                alSourcei(v.source, AL_SAMPLE_OFFSET, ALint(v.position / v.frame));
        }
    }
    if (hr == DS_OK)
        hr = Check("play");
    if (hr != DS_OK)
    {
        Flush(v);
        return hr;
    }
    v.playing = true;
    return DS_OK;
}

// Keeps the place reached, so that a later Start resumes there.
void cOpenALBackend::Stop(cBuffer* b)
{
    tVoice* v = Find(b);
    if (!v)
        return;
    Current();
    Refresh(*v);
    if (v->ring && v->playing)
    {
        ALint offset = 0;
        alGetSourcei(v->source, AL_SAMPLE_OFFSET, &offset);
        // For a queue OpenAL counts the offset from its first slice, whose place in the buffer is
        // head. With head 8000, offset 500, 4-byte frames and size 9000, the cursor is (8000 +
        // 2000) % 9000 = 1000. The running total grows by the unwrapped 2000. Both are taken
        // before Flush ends the playback they are read from.
        v->position = DWORD((v->head + uint64_t(offset) * v->frame) % v->size);
        v->advanced += uint64_t(offset) * v->frame;
    }
    Flush(*v);
    v->playing = false;
    Check("stop");
}

void cOpenALBackend::SetPosition(cBuffer* b, DWORD position)
{
    tVoice* v = Find(b);
    if (!v)
        return;
    Current();
    Refresh(*v);
    // Wraps on the whole-frame size, which can be a little less than the buffer's bytes: with 10
    // bytes in 4-byte frames the size is 8, so position 8 becomes 0. A stopped voice only stores
    // the result for Start to use.
    position %= v->size;
    v->position = position;
    if (!v->playing)
        return;
    if (v->ring)
    {
        // What is queued belongs to the old place, so the ring is emptied and filled again from
        // the new one.
        Flush(*v);
        v->head = v->tail = position;
        v->tailEnded = false;
        if (QueueRing(*v) == DS_OK)
            alSourcePlay(v->source);
    }
    else
        alSourcei(v->source, AL_SAMPLE_OFFSET, ALint(position / v->frame));
    Check("a new cursor");
}

// Pitch is the ratio to the format's own rate: 44100 for a 22050 Hz buffer gives 2.0.
// DSBFREQUENCY_ORIGINAL is not translated here, so the caller has to pass a real rate.
void cOpenALBackend::SetFrequency(cBuffer* b, DWORD frequency)
{
    tVoice* v = Find(b);
    if (!v)
        return;
    Current();
    alSourcef(v->source, AL_PITCH, float(frequency) / float(b->Format().nSamplesPerSec));
    Check("a frequency");
}

void cOpenALBackend::SetVolume(cBuffer* b, LONG volume)
{
    tVoice* v = Find(b);
    if (!v)
        return;
    Current();
    alSourcef(v->source, AL_GAIN, LevelGain(float(volume)));
    Check("a volume");
}

// The master volume sits on the listener's gain, so it scales all sources without touching their
// own gains.
void cOpenALBackend::SetMasterVolume(LONG volume)
{
    Current();
    alListenerf(AL_GAIN, LevelGain(float(volume)));
    Check("the master volume");
}

// Reports position, playing state and total bytes advanced. An unknown buffer reads as stopped at
// 0. For a playing ring the stored values belong to the front of the queue, so the source's offset
// is added here without changing the voice.
tCursor cOpenALBackend::Cursor(cBuffer* b)
{
    tVoice* v = Find(b);
    if (!v)
        return {0, false, 0};
    Current();
    Refresh(*v);
    tCursor c = {v->position, v->playing, v->advanced};
    if (v->ring && v->playing)
    {
        const DWORD size = v->size;
        ALint offset = 0;
        alGetSourcei(v->source, AL_SAMPLE_OFFSET, &offset);
        const uint64_t into = uint64_t(offset) * v->frame;
        c.position = DWORD((v->head + into) % size);
        c.advanced = v->advanced + into;
        // What is queued is heard as it is: the driver writes after it.
        const DWORD end = v->tailEnded ? size : v->tail;
        // The distance from the cursor forward to the end of what is queued. With size 9000,
        // position 8000 and tail 500 it is (500 + 9000 - 8000) % 9000 = 1500; adding size first
        // keeps the subtraction from going below zero.
        c.lead = DWORD((uint64_t(end) + size - c.position) % size);
        // End and cursor at the same byte would give 0, which the front end takes as no lead from
        // the backend. The largest lead short of a full turn is reported instead.
        if (c.lead == 0)
            c.lead = size - v->frame;
        Check("a cursor");
    }
    return c;
}

// ---- placing

void cOpenALBackend::Place2D(tVoice& v)
{
    // At the listener, unattenuated; stereo goes to the speakers unpanned.
    alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(v.source, AL_POSITION, 0, 0, 0);
    alSource3f(v.source, AL_VELOCITY, 0, 0, 0);
    alSourcef(v.source, AL_ROLLOFF_FACTOR, 0);
    // Direct channels are an optional extension; without it, stereo is played the ordinary way.
    if (m_directChannels && v.owner->Format().nChannels == 2)
        alSourcei(v.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
}

namespace {

// Compares exactly, with no tolerance, so even the smallest move is sent on.
bool Same(const D3DVECTOR& a, const D3DVECTOR& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}   // namespace

// Compares the new parameters with the ones last placed and sends the differences. The first
// placing and any change of mode send everything, because Place2D overwrites position, velocity
// and rolloff and leaving the disabled mode must restore them.
void cOpenALBackend::Set3D(cBuffer* b, const DS3DBUFFER& p)
{
    tVoice* v = Find(b);
    if (!v || !v->is3D)
        return;
    Current();
    BeginBatch();
    const ALuint s = v->source;
    // This refers to v->placed itself, so placed may only be overwritten after the last
    // comparison.
    const DS3DBUFFER& was = v->placed;
    // A game moves its sounds every frame and changes little else: only
    // what changed goes to OpenAL.
    const bool all = !v->isPlaced || was.dwMode != p.dwMode;
    if (p.dwMode == DS3DMODE_DISABLE)
    {
        if (all)
            Place2D(*v);
    }
    else
    {
        if (all)
        {
            alSourcei(s, AL_SOURCE_RELATIVE, p.dwMode == DS3DMODE_HEADRELATIVE ? AL_TRUE : AL_FALSE);
            alSourcef(s, AL_ROLLOFF_FACTOR, m_rolloff);
        }
        if (all || !Same(was.vPosition, p.vPosition))
            alSource3f(s, AL_POSITION, p.vPosition.x, p.vPosition.y, -p.vPosition.z);
        if (all || !Same(was.vVelocity, p.vVelocity))
            alSource3f(s, AL_VELOCITY, p.vVelocity.x, p.vVelocity.y, -p.vVelocity.z);
        if (all || !Same(was.vConeOrientation, p.vConeOrientation) || was.dwInsideConeAngle != p.dwInsideConeAngle ||
            was.dwOutsideConeAngle != p.dwOutsideConeAngle || was.lConeOutsideVolume != p.lConeOutsideVolume)
        {
            // A cone of 360 degrees is no cone: OpenAL's omnidirectional
            // source has no direction (and costs no cone each update).
            const bool cone = p.dwInsideConeAngle < 360 || p.dwOutsideConeAngle < 360;
            if (cone)
                alSource3f(s, AL_DIRECTION, p.vConeOrientation.x, p.vConeOrientation.y, -p.vConeOrientation.z);
            else
                alSource3f(s, AL_DIRECTION, 0, 0, 0);
            alSourcef(s, AL_CONE_INNER_ANGLE, float(p.dwInsideConeAngle));
            alSourcef(s, AL_CONE_OUTER_ANGLE, float(p.dwOutsideConeAngle));
            alSourcef(s, AL_CONE_OUTER_GAIN, LevelGain(float(p.lConeOutsideVolume)));
        }
        if (all || was.flMinDistance != p.flMinDistance || was.flMaxDistance != p.flMaxDistance)
        {
            alSourcef(s, AL_REFERENCE_DISTANCE, p.flMinDistance);
            alSourcef(s, AL_MAX_DISTANCE, p.flMaxDistance);
        }
    }
    v->placed = p;
    v->isPlaced = true;
    EndBatch();
    Check("3D settings");
}

// Sends the whole listener each time, without comparing. flDistanceFactor must not be zero, as the
// speed of sound is divided by it: with 0.3048, for units of a foot, the result is about 1126
// units a second.
void cOpenALBackend::SetListener(const DS3DLISTENER& l)
{
    Current();
    BeginBatch();
    alListener3f(AL_POSITION, l.vPosition.x, l.vPosition.y, -l.vPosition.z);
    alListener3f(AL_VELOCITY, l.vVelocity.x, l.vVelocity.y, -l.vVelocity.z);
    const ALfloat orientation[6] = {l.vOrientFront.x, l.vOrientFront.y, -l.vOrientFront.z,
                                    l.vOrientTop.x,   l.vOrientTop.y,   -l.vOrientTop.z};
    alListenerfv(AL_ORIENTATION, orientation);
    alDopplerFactor(l.flDopplerFactor);
    // Velocities are in units a second and a unit is flDistanceFactor metres.
    alSpeedOfSound(343.3f / l.flDistanceFactor);
    if (m_slot)
        alListenerf(AL_METERS_PER_UNIT, l.flDistanceFactor);
    // DirectSound keeps one rolloff on the listener while OpenAL keeps one per source, so a change
    // is written to each 3D voice. Disabled ones are skipped to keep the 0 set by Place2D, and
    // pick up m_rolloff when Set3D next changes their mode.
    if (l.flRolloffFactor != m_rolloff)
    {
        m_rolloff = l.flRolloffFactor;
        for (auto& entry : m_voices)
            if (entry.second.is3D && entry.first->m_3d.dwMode != DS3DMODE_DISABLE)
                alSourcef(entry.second.source, AL_ROLLOFF_FACTOR, m_rolloff);
    }
    EndBatch();
    Check("listener settings");
}

// Batches nest by counting: CreateBuffer opens one and Set3D another inside it, and only the
// outermost pair defers and applies the updates, so a new source's settings take effect together.
// Each call needs its EndBatch, or updates would stay held back.
void cOpenALBackend::BeginBatch()
{
    if (m_batch++ == 0 && m_al.defer)
    {
        Current();
        m_al.defer();
    }
}

void cOpenALBackend::EndBatch()
{
    if (--m_batch == 0 && m_al.process)
    {
        Current();
        m_al.process();
    }
}

// ---- EAX

void cOpenALBackend::SetListenerReverb(const uint8_t* block)
{
    if (!m_slot)
        return;
    Current();
    ApplyListenerReverb(m_al, m_effect, block);
    // The slot keeps a copy of the effect: hand it the new one.
    m_al.sloti(m_slot, AL_EFFECTSLOT_EFFECT, ALint(m_effect));
    Check("reverb settings");
}

// Translates a 72-byte EAX buffer block into two low-pass filters, one on the direct path and one
// on the send to the reverb slot. The voice must have both filters, which CreateBuffer makes only
// for 3D voices with a slot present.
void cOpenALBackend::ApplyFilters(tVoice& v, const uint8_t* block)
{
    const tBufferReverb r = BufferReverb(block);
    m_al.filterf(v.directFilter, AL_LOWPASS_GAIN, r.directGain);
    m_al.filterf(v.directFilter, AL_LOWPASS_GAINHF, r.directGainHF);
    m_al.filterf(v.sendFilter, AL_LOWPASS_GAIN, r.sendGain);
    m_al.filterf(v.sendFilter, AL_LOWPASS_GAINHF, r.sendGainHF);
    // A source takes a copy of its filters: set them again.
    alSourcei(v.source, AL_DIRECT_FILTER, ALint(v.directFilter));
    alSource3i(v.source, AL_AUXILIARY_SEND_FILTER, ALint(m_slot), 0, ALint(v.sendFilter));
    alSourcef(v.source, AL_ROOM_ROLLOFF_FACTOR, r.roomRolloff);
    alSourcef(v.source, AL_AIR_ABSORPTION_FACTOR, r.airAbsorption);
    alSourcef(v.source, AL_CONE_OUTER_GAINHF, r.outsideGainHF);
}

void cOpenALBackend::SetBufferReverb(cBuffer* b, const uint8_t* block)
{
    tVoice* v = Find(b);
    if (!v || !v->directFilter)
        return;
    Current();
    ApplyFilters(*v, block);
    Check("buffer reverb settings");
}

}   // namespace dsoundsim

namespace dssim {

// Renders frames of interleaved stereo float, so samples needs room for 2 * frames values. Returns
// false when device is not a live device running on an OpenAL loopback.
bool RenderLoopback(IDirectSound* device, float* samples, DWORD frames)
{
    using namespace dsoundsim;
    tHold hold(FrontLock());
    // The pointer is only compared with the registered devices and never followed, so one that is
    // no longer registered simply finds no match. The backend's name is checked before the cast,
    // as other kinds of backend share the base class.
    for (cDevice* d : Devices())
        if (static_cast<IDirectSound*>(d) == device && d->Backend() &&
            strcmp(d->Backend()->Name(), "openal") == 0)
        {
            cOpenALBackend* backend = static_cast<cOpenALBackend*>(d->Backend());
            if (!backend->Loopback())
                return false;
            backend->Render(samples, frames);
            return true;
        }
    return false;
}

}   // namespace dssim
