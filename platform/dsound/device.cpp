// The DirectSound object: start-up (Initialize, cooperative level), buffer
// creation with its checks and the hardware accounting, capabilities.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dsound/front_end.h"

namespace dsoundsim {

namespace {

// Counts up for each device made and never goes back, so log names such as ds1 and ds2 aren't
// reused after a release.
int g_deviceNumber = 0;

// The derived fields must match the basic ones exactly. For 44100 Hz, 2 channels and 16 bits,
// nBlockAlign must be 2 * 16 / 8 = 4 and nAvgBytesPerSec 44100 * 4 = 176400.
bool ValidPcm(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= DSBFREQUENCY_MIN &&
           f.nSamplesPerSec <= DSBFREQUENCY_MAX && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
           f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

// DS3DALG_DEFAULT is GUID_NULL, so a buffer without 3D, which must leave the algorithm null,
// passes this test as well.
bool KnownAlgorithm(const GUID& g)
{
    return g == DS3DALG_DEFAULT || g == DS3DALG_NO_VIRTUALIZATION || g == DS3DALG_HRTF_FULL ||
           g == DS3DALG_HRTF_LIGHT;
}

}   // namespace

// Accepts a null device. The setters ask this before formatting their arguments, which spares that
// work when nothing is logged.
bool LogsCalls(const cDevice* device)
{
    return device && device->Logs();
}

// Sets up the listener and reverb state, current and deferred alike. A missing backend isn't
// reported here; Initialize turns it into DSERR_NODRIVER.
cDevice::cDevice(bool eaxClass) : m_eax(eaxClass), m_backend(MakeBackend(eaxClass))
{
    snprintf(m_id, sizeof(m_id), "ds%d", ++g_deviceNumber);
    // These defaults must satisfy ValidListener, since each listener setter has the full block
    // checked again; a distance factor left at 0 would make all of them fail.
    m_listener = {};
    m_listener.dwSize = sizeof(DS3DLISTENER);
    m_listener.vOrientFront = {0, 0, 1};
    m_listener.vOrientTop = {0, 1, 0};
    m_listener.flDistanceFactor = 1.0f;
    m_listener.flRolloffFactor = 1.0f;
    m_listener.flDopplerFactor = 1.0f;
    // The setters build on the deferred copy, so it has to start equal to the current one. The
    // same goes for the reverb block below.
    m_listenerDeferred = m_listener;
    DefaultListenerReverb(m_reverb);
    memcpy(m_reverbDeferred, m_reverb, sizeof(m_reverb));
    RegisterDevice(this);
    LiveCount()++;
}

cDevice::~cDevice()
{
    UnregisterDevice(this);
    LiveCount()--;
}

// Both interface ids yield the same pointer, with a reference added for the caller. The output is
// cleared before the id is checked, so a refused caller gets null.
HRESULT cDevice::QueryInterface(REFIID iid, void** object)
{
    tHold hold(FrontLock());
    if (!object)
        return DSERR_INVALIDPARAM;
    *object = nullptr;
    if (iid != IID_IDirectSound && iid != IID_IDirectSound8)
        return E_NOINTERFACE;
    m_refs++;
    *object = static_cast<IDirectSound*>(this);
    return S_OK;
}

ULONG cDevice::AddRef()
{
    tHold hold(FrontLock());
    return ++m_refs;
}

ULONG cDevice::Release()
{
    tHold hold(FrontLock());
    // The count is kept in a local because the object, m_refs included, is gone after the delete.
    // The log line is written before that, as it uses m_id.
    ULONG left = --m_refs;
    if (Logs() && left == 0)
        LogLine("%s.Release() = 0", m_id);
    if (left == 0)
        delete this;
    return left;
}

// Succeeds once, and only for the default device, given as null or GUID_NULL. m_initialized is set
// only when a backend exists, which is why GetCaps and MakeBuffer can use m_backend after testing
// that flag alone.
HRESULT cDevice::Initialize(const GUID* device)
{
    tHold hold(FrontLock());
    HRESULT hr = InjectedFault("Initialize");
    if (hr == DS_OK)
    {
        if (m_initialized)
            hr = DSERR_ALREADYINITIALIZED;
        else if (device && *device != GUID_NULL)
            hr = DSERR_NODRIVER;
        else if (!m_backend)
            hr = DSERR_NODRIVER;
        else
            m_initialized = true;
    }
    DSSIM_LOG(this, hr, "%s.Initialize(%s)", m_id, device ? "device" : "default");
    return hr;
}

// A refused call keeps the previous level. MakeBuffer creates nothing while the level is 0, so
// this has to follow Initialize and precede the first buffer.
HRESULT cDevice::SetCooperativeLevel(HWND window, DWORD level)
{
    tHold hold(FrontLock());
    HRESULT hr = InjectedFault("SetCooperativeLevel");
    if (hr == DS_OK)
    {
        if (!m_initialized)
            hr = DSERR_UNINITIALIZED;
        else if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            hr = DSERR_INVALIDPARAM;
        else
            m_level = level;
    }
    static const char* const kLevels[] = {"?", "NORMAL", "PRIORITY", "EXCLUSIVE", "WRITEPRIMARY"};
    // Refused levels are logged too, so the index is guarded: a level of 9 prints "?" instead of
    // reading past the table.
    DSSIM_LOG(this, hr, "%s.SetCooperativeLevel(%s)", m_id, kLevels[level <= 4 ? level : 0]);
    return hr;
}

HRESULT cDevice::GetCaps(DSCAPS* caps)
{
    tHold hold(FrontLock());
    HRESULT hr = DS_OK;
    if (!m_initialized)
        hr = DSERR_UNINITIALIZED;
    else if (!caps || caps->dwSize != sizeof(DSCAPS))
        hr = DSERR_INVALIDPARAM;
    else
    {
        const dssim::tDeviceConfig& c = DeviceConfig();
        *caps = {};
        // Clearing the block wiped the size the caller had set, so it is written again.
        caps->dwSize = sizeof(DSCAPS);
        caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                        DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
        caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
        caps->dwPrimaryBuffers = 1;
        caps->dwMaxHwMixingAllBuffers = caps->dwMaxHwMixingStaticBuffers = caps->dwMaxHwMixingStreamingBuffers =
            c.freeMixingBuffers;
        // The std::min stops the unsigned subtraction from wrapping. When the backend reports its
        // own voices, MakeBuffer doesn't hold the counters to the configured limits, so 40 buffers
        // in use against 32 configured must give 0 free.
        caps->dwFreeHwMixingAllBuffers = caps->dwFreeHwMixingStaticBuffers =
            caps->dwFreeHwMixingStreamingBuffers = c.freeMixingBuffers - std::min(m_hwMixing, c.freeMixingBuffers);
        caps->dwMaxHw3DAllBuffers = caps->dwMaxHw3DStaticBuffers = caps->dwMaxHw3DStreamingBuffers =
            c.free3DBuffers;
        caps->dwFreeHw3DAllBuffers = caps->dwFreeHw3DStaticBuffers = caps->dwFreeHw3DStreamingBuffers =
            c.free3DBuffers - std::min(m_hw3D, c.free3DBuffers);
        caps->dwTotalHwMemBytes = c.freeMemory;
        caps->dwFreeHwMemBytes = caps->dwMaxContigFreeHwMemBytes = c.freeMemory - std::min(m_hwBytes, c.freeMemory);
        DWORD all3D, free3D, allMixing, freeMixing;
        // A backend that knows its own voice numbers overrides the configured ones, and hardware
        // memory is then reported as zero.
        if (m_backend->FreeVoices(&all3D, &free3D, &allMixing, &freeMixing))
        {
            caps->dwMaxHwMixingAllBuffers = caps->dwMaxHwMixingStaticBuffers = caps->dwMaxHwMixingStreamingBuffers =
                allMixing;
            caps->dwFreeHwMixingAllBuffers = caps->dwFreeHwMixingStaticBuffers =
                caps->dwFreeHwMixingStreamingBuffers = freeMixing;
            caps->dwMaxHw3DAllBuffers = caps->dwMaxHw3DStaticBuffers = caps->dwMaxHw3DStreamingBuffers = all3D;
            caps->dwFreeHw3DAllBuffers = caps->dwFreeHw3DStaticBuffers = caps->dwFreeHw3DStreamingBuffers = free3D;
            caps->dwTotalHwMemBytes = caps->dwFreeHwMemBytes = caps->dwMaxContigFreeHwMemBytes = 0;
        }
    }
    DSSIM_LOG(this, hr, "%s.GetCaps()", m_id);
    return hr;
}

// Only checks its preconditions, initialization first and then at least the PRIORITY level;
// nothing is moved or freed.
HRESULT cDevice::Compact()
{
    tHold hold(FrontLock());
    HRESULT hr = !m_initialized ? DSERR_UNINITIALIZED : m_level < DSSCL_PRIORITY ? DSERR_PRIOLEVELNEEDED : DS_OK;
    DSSIM_LOG(this, hr, "%s.Compact()", m_id);
    return hr;
}

HRESULT cDevice::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer)
{
    tHold hold(FrontLock());
    // Cleared before any check, so each failing path leaves the caller with null.
    if (buffer)
        *buffer = nullptr;
    HRESULT hr = InjectedFault("CreateSoundBuffer");
    if (hr == DS_OK)
        hr = outer ? DSERR_NOAGGREGATION : !buffer ? DSERR_INVALIDPARAM : MakeBuffer(desc, buffer);
    if (Logs())
    {
        char format[48] = "";
        if (desc && desc->lpwfxFormat)
            snprintf(format, sizeof(format), ", %u Hz %u ch %u bit", desc->lpwfxFormat->nSamplesPerSec,
                     desc->lpwfxFormat->nChannels, desc->lpwfxFormat->wBitsPerSample);
        char made[24] = "";
        // On success MakeBuffer has stored a cBuffer in *buffer, so the cast is valid; after a
        // failure the pointer isn't touched.
        if (hr == DS_OK)
            snprintf(made, sizeof(made), " = %s", static_cast<cBuffer*>(*buffer)->Id());
        LogCall(hr, "%s.CreateSoundBuffer(%s, %u bytes%s)%s", m_id, desc ? FlagNames(desc->dwFlags).c_str() : "null",
            desc ? desc->dwBufferBytes : 0, format, made);
    }
    return hr;
}

// Checks the description, accounts for hardware use and creates the buffer. The order of the
// checks decides which error a description with several problems gets, so moving one changes what
// callers see. Runs under the lock taken by CreateSoundBuffer.
HRESULT cDevice::MakeBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out)
{
    if (!m_initialized)
        return DSERR_UNINITIALIZED;
    if (m_level == 0)
        return DSERR_PRIOLEVELNEEDED;
    if (!desc || desc->dwSize != sizeof(DSBUFFERDESC))
        return DSERR_INVALIDPARAM;
    const DWORD flags = desc->dwFlags;
    if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE))
        return DSERR_INVALIDPARAM;
    if ((flags & DSBCAPS_CTRL3D) && (flags & DSBCAPS_CTRLPAN))
        return DSERR_INVALIDPARAM;
    if (!(flags & DSBCAPS_CTRL3D) && desc->guid3DAlgorithm != GUID_NULL)
        return DSERR_INVALIDPARAM;
    if (!KnownAlgorithm(desc->guid3DAlgorithm))
        return DSERR_INVALIDPARAM;

    if (flags & DSBCAPS_PRIMARYBUFFER)
    {
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat ||
            (flags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_STATIC)))
            return DSERR_INVALIDPARAM;
        // A device has one primary buffer at a time: a second request shares it with an added
        // reference, and the new description's flags have no effect on it.
        if (m_primary)
        {
            m_primary->AddRef();
            *out = m_primary;
            return DS_OK;
        }
        // The primary isn't put into m_buffers, so Advance, Commit and CommitReverb don't visit
        // it, and it takes no hardware share.
        m_primary = new cBuffer(this, *desc, false);
        *out = m_primary;
        return DS_OK;
    }

    if (!desc->lpwfxFormat)
        return DSERR_INVALIDPARAM;
    if (!ValidPcm(*desc->lpwfxFormat))
        return DSERR_BADFORMAT;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    if ((flags & DSBCAPS_CTRL3D) && desc->lpwfxFormat->nChannels != 1)
        return DSERR_INVALIDPARAM;

    const bool hardware = (flags & DSBCAPS_LOCHARDWARE) != 0;
    if (hardware)
    {
        const dssim::tDeviceConfig& c = DeviceConfig();
        const bool is3D = (flags & DSBCAPS_CTRL3D) != 0;
        DWORD all3D, free3D, allMixing, freeMixing;
        // Either the backend states how many voices are free, or the configured limits are
        // compared with this device's own counters. Both paths refuse before anything is counted.
        if (m_backend->FreeVoices(&all3D, &free3D, &allMixing, &freeMixing))
        {
            // A mixer in software: "hardware" lasts while it has voices.
            if (freeMixing == 0 || (is3D && free3D == 0))
                return DSERR_INVALIDCALL;
        }
        else
        {
            if (m_hwMixing >= c.freeMixingBuffers || (is3D && m_hw3D >= c.free3DBuffers))
                return DSERR_INVALIDCALL;
            // Compares with what is left, so nothing can overflow: with 1000000 bytes configured
            // and 900000 used, a request for 150000 exceeds the remaining 100000 and is refused.
            if (desc->dwBufferBytes > c.freeMemory - std::min(m_hwBytes, c.freeMemory))
                return E_OUTOFMEMORY;
        }
        // Counted before construction, because BufferGone subtracts the same amounts when a
        // hardware buffer goes, including one that failed to construct.
        m_hwMixing++;
        m_hw3D += is3D ? 1 : 0;
        m_hwBytes += desc->dwBufferBytes;
    }
    cBuffer* b = new cBuffer(this, *desc, hardware);
    if (b->Created() != DS_OK)
    {
        // Read before Release, which may destroy the buffer.
        const HRESULT refused = b->Created();
        b->Release();   // gives back its hardware share
        return refused;
    }
    m_buffers.push_back(b);
    *out = b;
    return DS_OK;
}

// Undoes what MakeBuffer recorded for this buffer. The object must still be readable, as its flags
// and size tell how much to give back.
void cDevice::BufferGone(cBuffer* buffer)
{
    if (buffer == m_primary)
    {
        m_primary = nullptr;
        return;
    }
    // Finding nothing to erase is fine: a buffer refused during creation was never listed.
    m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), buffer), m_buffers.end());
    if (buffer->Hardware())
    {
        // These amounts must mirror the additions in MakeBuffer exactly, or the free counts drift
        // with each buffer released.
        m_hwMixing--;
        m_hw3D -= (buffer->Flags() & DSBCAPS_CTRL3D) ? 1 : 0;
        m_hwBytes -= buffer->Bytes();
    }
}

// Moves the backend on first, then updates each listed buffer.
void cDevice::Advance(DWORD milliseconds)
{
    if (!m_backend)
        return;
    m_backend->Advance(milliseconds);
    // A notification may make its waiter release a buffer: walk a copy.
    std::vector<cBuffer*> buffers = m_buffers;
    // A copied pointer may refer to a buffer released earlier in this walk, so it is looked up in
    // the live list before being used. Buffers added meanwhile wait for the next call.
    for (cBuffer* b : buffers)
        if (std::find(m_buffers.begin(), m_buffers.end(), b) != m_buffers.end())
            b->Update();
}

// Applies the pending listener and buffer 3D settings between BeginBatch and EndBatch, so the
// backend receives them as one group.
void cDevice::Commit()
{
    m_backend->BeginBatch();
    if (m_listenerPending)
    {
        m_listener = m_listenerDeferred;
        m_listenerPending = false;
        m_backend->SetListener(m_listener);
    }
    for (cBuffer* b : m_buffers)
        b->Commit();
    m_backend->EndBatch();
}

// Same pattern for the EAX blocks, under separate pending flags. Parts without pending changes
// send nothing, so the batch may be empty.
void cDevice::CommitReverb()
{
    m_backend->BeginBatch();
    if (m_reverbPending)
    {
        memcpy(m_reverb, m_reverbDeferred, sizeof(m_reverb));
        m_reverbPending = false;
        m_backend->SetListenerReverb(m_reverb);
    }
    for (cBuffer* b : m_buffers)
        b->CommitReverb();
    m_backend->EndBatch();
}

}   // namespace dsoundsim
