// Sound buffers: memory handed out by Lock and committed by Unlock, play
// and stop, volume and frequency, the cursors and the notification
// positions they pass.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dsound/front_end.h"
#include "platform/win_sync.h"

namespace dsoundsim {

namespace {
// Counts up through the whole process, primary buffers included, so an id such as buf3 is not
// given out twice.
int g_bufferNumber = 0;
}

// Sets the buffer up from the description and registers secondary buffers with the backend. A
// constructor cannot return a result, so a refusal by the backend is kept in m_created.
cBuffer::cBuffer(cDevice* device, const DSBUFFERDESC& desc, bool hardware)
    : m_device(device), m_flags(desc.dwFlags), m_hardware(hardware)
{
    snprintf(m_id, sizeof(m_id), "buf%d", ++g_bufferNumber);
    // Without a format the buffer has no memory of its own. The copy takes only the base
    // structure, so cbSize is cleared: the extra bytes it would announce are not copied.
    if (desc.lpwfxFormat)
    {
        m_format = *desc.lpwfxFormat;
        m_format.cbSize = 0;
        m_memory.assign(desc.dwBufferBytes, 0);
        m_frequency = m_format.nSamplesPerSec;
    }
    m_3d = m_3dDeferred = Default3D();
    DefaultBufferReverb(m_reverb);
    // Deferred and current settings start out equal, so a commit before any change alters nothing.
    memcpy(m_reverbDeferred, m_reverb, sizeof(m_reverb));
    // Keeps the device alive for as long as the buffer exists; the destructor gives the reference
    // back.
    m_device->AddRef();
    // Must come after format, memory and frequency are set, because a backend may read them here,
    // as the recording one does.
    if (!Primary())
        m_created = m_device->Backend()->CreateBuffer(this);
    LiveCount()++;
}

cBuffer::~cBuffer()
{
    // Runs whatever m_created says, so a backend must accept the freeing of a buffer it refused.
    if (!Primary())
        m_device->Backend()->FreeBuffer(this);
    m_device->BufferGone(this);
    // Comes after the last use of m_device, since this may be the reference that keeps the device
    // alive.
    m_device->Release();
    LiveCount()--;
}

// The other interfaces are members of the buffer, and a successful query counts on the buffer's
// own m_refs. Which ones exist depends on kind and flags: with DSBCAPS_CTRL3D a primary buffer
// offers the listener, a secondary one the 3D buffer.
HRESULT cBuffer::QueryInterface(REFIID iid, void** object)
{
    tHold hold(FrontLock());
    if (!object)
        return DSERR_INVALIDPARAM;
    *object = nullptr;
    if (iid == IID_IDirectSoundBuffer)
        *object = static_cast<IDirectSoundBuffer*>(this);
    else if (iid == IID_IDirectSound3DBuffer && !Primary() && (m_flags & DSBCAPS_CTRL3D))
        *object = static_cast<IDirectSound3DBuffer*>(&m_3dInterface);
    else if (iid == IID_IDirectSound3DListener && Primary() && (m_flags & DSBCAPS_CTRL3D))
        *object = static_cast<IDirectSound3DListener*>(&m_listenerInterface);
    else if (iid == IID_IKsPropertySet && !Primary())
        *object = static_cast<IKsPropertySet*>(&m_properties);
    else if (iid == IID_IDirectSoundNotify && (m_flags & DSBCAPS_CTRLPOSITIONNOTIFY))
        *object = static_cast<IDirectSoundNotify*>(&m_notifyInterface);
    const HRESULT hr = *object ? S_OK : E_NOINTERFACE;
    if (*object)
        m_refs++;
    const char* name = iid == IID_IDirectSoundBuffer       ? "IDirectSoundBuffer"
                       : iid == IID_IDirectSound3DBuffer   ? "IDirectSound3DBuffer"
                       : iid == IID_IDirectSound3DListener ? "IDirectSound3DListener"
                       : iid == IID_IKsPropertySet         ? "IKsPropertySet"
                       : iid == IID_IDirectSoundNotify     ? "IDirectSoundNotify"
                                                           : "?";
    DSSIM_LOG(m_device, hr, "%s.QueryInterface(%s)", m_id, name);
    return hr;
}

ULONG cBuffer::AddRef()
{
    tHold hold(FrontLock());
    return ++m_refs;
}

ULONG cBuffer::Release()
{
    tHold hold(FrontLock());
    ULONG left = --m_refs;
    if (left == 0)
    {
        // Logged before the delete, because the line needs m_device and m_id. The count is
        // returned from a local for the same reason.
        DSSIM_LOG(m_device, DS_OK, "%s.Release() = 0", m_id);
        delete this;
    }
    return left;
}

// Brings the front end's position and playing state up to date with the backend and signals the
// events passed since the last call. Methods that report or change position, rate or state call it
// first, with the front lock held, so that nothing passed before the change is lost.
void cBuffer::Update()
{
    if (Primary())
        return;
    const tCursor c = m_device->Backend()->Cursor(this);
    const uint64_t moved = c.advanced - m_advanced;
    const uint64_t size = m_memory.size();
    if (moved > 0 && !m_notify.empty())
    {
        // Offsets passed on the way from the last position (exclusive) to
        // the new one (inclusive), in cursor order, over every lap; a lap
        // further back than two signals nothing new.
        uint64_t from = m_position, to = m_position + moved;
        if (moved > 2 * size)
            from = to - 2 * size;
        // Positions are counted on past the end here. With 1000 bytes, last position 900 and 300
        // moved, the range is 900 to 1200: an event at offset 100 matches as 1100 in the second
        // lap, while one at 900 does not, having been reached last time.
        for (uint64_t lap = from - from % size; lap <= to; lap += size)
            for (const DSBPOSITIONNOTIFY& n : m_notify)
                if (n.dwOffset != DSBPN_OFFSETSTOP && lap + n.dwOffset > from && lap + n.dwOffset <= to)
                    SetEvent(n.hEventNotify);
    }
    m_advanced = c.advanced;
    m_position = c.position;
    m_lead = c.lead;
    // The buffer reached its end by itself. Clearing m_playing makes this happen once per run, so
    // the stop events are not repeated.
    if (m_playing && !c.playing)
    {
        m_playing = false;
        StopNotifications();
    }
}

// Signals the events set for stopping, for both ways a buffer stops: Update calls it at the end of
// the sound, Stop on request.
void cBuffer::StopNotifications()
{
    for (const DSBPOSITIONNOTIFY& n : m_notify)
        if (n.dwOffset == DSBPN_OFFSETSTOP)
            SetEvent(n.hEventNotify);
}

DWORD cBuffer::WriteCursor() const
{
    if (Primary() || !m_playing)
        return Primary() ? 0 : m_position;
    // The write cursor leads by 10 ms of sound in whole frames (at least
    // one), as a mixer's latency would.
    const DWORD frame = m_format.nBlockAlign;
    // Rounded up to whole frames: 22050 Hz gives 221 frames, with 4-byte frames 884 bytes.
    const DWORD lead = m_lead ? m_lead : std::max<DWORD>(1, (m_frequency + 99) / 100) * frame;
    // The lead is held at least one frame short of a full lap, so the write cursor does not catch
    // up with the play cursor from behind. The sum is 64 bits wide and wraps: in 1000 bytes,
    // position 900 plus 884 gives 784.
    return DWORD((uint64_t(m_position) + std::min<DWORD>(lead, Bytes() - frame)) % Bytes());
}

// Either pointer may be null. A primary buffer reports 0 for both.
HRESULT cBuffer::GetCurrentPosition(DWORD* play, DWORD* write)
{
    tHold hold(FrontLock());
    Update();
    const DWORD p = Primary() ? 0 : m_position;
    const DWORD w = WriteCursor();
    if (play)
        *play = p;
    if (write)
        *write = w;
    DSSIM_LOG(m_device, DS_OK, "%s.GetCurrentPosition() = %u, %u", m_id, p, w);
    return DS_OK;
}

HRESULT cBuffer::GetVolume(LONG* volume)
{
    tHold hold(FrontLock());
    HRESULT hr = !volume ? DSERR_INVALIDPARAM : !(m_flags & DSBCAPS_CTRLVOLUME) ? DSERR_CONTROLUNAVAIL : DS_OK;
    if (hr == DS_OK)
        *volume = m_volume;
    DSSIM_LOG(m_device, hr, "%s.GetVolume() = %d", m_id, hr == DS_OK ? m_volume : 0);
    return hr;
}

HRESULT cBuffer::GetStatus(DWORD* status)
{
    tHold hold(FrontLock());
    if (!status)
    {
        DSSIM_LOG(m_device, DSERR_INVALIDPARAM, "%s.GetStatus()", m_id);
        return DSERR_INVALIDPARAM;
    }
    // Comes before the flags are read, so a sound that has run out since the last call is reported
    // as stopped.
    Update();
    DWORD s = m_hardware ? DWORD(DSBSTATUS_LOCHARDWARE) : Primary() ? 0u : DWORD(DSBSTATUS_LOCSOFTWARE);
    if (m_playing)
        s |= DSBSTATUS_PLAYING | (m_looping ? DWORD(DSBSTATUS_LOOPING) : 0u);
    *status = s;
    DSSIM_LOG(m_device, DS_OK, "%s.GetStatus() = %s%s", m_id, m_playing ? "PLAYING" : "STOPPED",
              m_playing && m_looping ? "|LOOPING" : "");
    return DS_OK;
}

// Hands out pointers straight into m_memory; the backend learns of the data only at Unlock. A
// range that runs past the end is split: 300 bytes from 900 in a buffer of 1000 give 100 at the
// end and 200 at the start. One lock may be held at a time.
HRESULT cBuffer::Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2, DWORD* bytes2,
                      DWORD flags)
{
    tHold hold(FrontLock());
    HRESULT hr = InjectedFault("Lock");
    const DWORD size = Bytes();
    if (hr == DS_OK)
    {
        // The flags replace the caller's values before the checks, so an offset or size they
        // override is not validated.
        if (flags & DSBLOCK_FROMWRITECURSOR)
        {
            Update();
            offset = WriteCursor();
        }
        if (flags & DSBLOCK_ENTIREBUFFER)
            bytes = size;
        if (Primary())
            hr = DSERR_INVALIDCALL;
        else if (!region1 || !bytes1 || (region2 && !bytes2) ||
                 (flags & ~DWORD(DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER)))
            hr = DSERR_INVALIDPARAM;
        else if (m_locked)
            hr = DSERR_INVALIDCALL;
        else if (offset >= size || bytes == 0 || bytes > size)
            hr = DSERR_INVALIDPARAM;
    }
    if (hr != DS_OK)
    {
        if (region1)
            *region1 = nullptr;
        if (bytes1)
            *bytes1 = 0;
        DSSIM_LOG(m_device, hr, "%s.Lock(%u, %u)", m_id, offset, bytes);
        return hr;
    }
    m_lockOffset = offset;
    m_lock1 = std::min(bytes, size - offset);
    // Without a second region the lock covers just the part up to the end of the buffer.
    m_lock2 = region2 ? bytes - m_lock1 : 0;
    m_locked = true;
    *region1 = m_memory.data() + offset;
    *bytes1 = m_lock1;
    if (region2)
    {
        *region2 = m_lock2 ? m_memory.data() : nullptr;
        *bytes2 = m_lock2;
    }
    DSSIM_LOG(m_device, DS_OK, "%s.Lock(%u, %u) = %u + %u", m_id, offset, bytes, m_lock1, m_lock2);
    return DS_OK;
}

HRESULT cBuffer::Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2)
{
    tHold hold(FrontLock());
    HRESULT hr = DS_OK;
    // The pointers must be those Lock returned, but the sizes may be smaller when less was
    // written. On refusal the lock stays held, so the caller can try again with correct arguments.
    if (!m_locked)
        hr = DSERR_INVALIDCALL;
    else if (region1 != m_memory.data() + m_lockOffset || bytes1 > m_lock1 ||
             (bytes2 > 0 && (region2 != m_memory.data() || bytes2 > m_lock2)) ||
             (region2 && region2 != m_memory.data()))
        hr = DSERR_INVALIDPARAM;
    if (hr == DS_OK)
    {
        // Released before the upload, so the buffer can be locked again even if the backend fails.
        m_locked = false;
        cSoundBackend* backend = m_device->Backend();
        if (bytes1)
            hr = backend->Upload(this, m_lockOffset, bytes1);
        // The second region starts at the beginning of the buffer, hence offset 0. It is skipped
        // when the first upload failed, whose error is returned.
        if (bytes2 && hr == DS_OK)
            hr = backend->Upload(this, 0, bytes2);
    }
    DSSIM_LOG(m_device, hr, "%s.Unlock(%u, %u)", m_id, bytes1, bytes2);
    return hr;
}

// A primary buffer only accepts looping play and keeps just the state; the backend is not told.
// Playing a buffer that already plays starts it again with the new looping flag.
HRESULT cBuffer::Play(DWORD reserved, DWORD priority, DWORD flags)
{
    tHold hold(FrontLock());
    HRESULT hr = InjectedFault("Play");
    if (hr == DS_OK)
    {
        if (reserved || priority || (flags & ~DWORD(DSBPLAY_LOOPING)))
            hr = DSERR_INVALIDPARAM;
        else if (Primary() && !(flags & DSBPLAY_LOOPING))
            hr = DSERR_INVALIDPARAM;
    }
    if (hr == DS_OK)
    {
        // Settles an end reached earlier, with its stop events, before the new run begins.
        Update();
        const bool looping = (flags & DSBPLAY_LOOPING) != 0;
        if (!Primary())
            hr = m_device->Backend()->Start(this, looping);
        // Set only after the backend agreed; a failed start leaves the earlier state.
        if (hr == DS_OK)
        {
            m_looping = looping;
            m_playing = true;
        }
    }
    DSSIM_LOG(m_device, hr, "%s.Play(%s)", m_id, (flags & DSBPLAY_LOOPING) ? "LOOPING" : "0");
    return hr;
}

HRESULT cBuffer::Stop()
{
    tHold hold(FrontLock());
    // If the sound had already ended, this clears m_playing and signals the stop events, and the
    // block below is skipped, so they come once.
    Update();
    if (m_playing)
    {
        m_playing = false;
        if (!Primary())
        {
            m_device->Backend()->Stop(this);
            StopNotifications();
        }
    }
    DSSIM_LOG(m_device, DS_OK, "%s.Stop()", m_id);
    return DS_OK;
}

HRESULT cBuffer::SetCurrentPosition(DWORD position)
{
    tHold hold(FrontLock());
    HRESULT hr = Primary() ? DSERR_INVALIDCALL : position >= Bytes() ? DSERR_INVALIDPARAM : DS_OK;
    if (hr == DS_OK)
    {
        // Signals the positions passed up to the jump; the ones jumped over are not signalled.
        Update();
        // Frames only: a position inside a frame starts at the frame.
        position -= position % m_format.nBlockAlign;
        m_device->Backend()->SetPosition(this, position);
        // m_advanced is left alone, because it follows bytes played and a jump plays none.
        m_position = position;
    }
    DSSIM_LOG(m_device, hr, "%s.SetCurrentPosition(%u)", m_id, position);
    return hr;
}

HRESULT cBuffer::SetVolume(LONG volume)
{
    tHold hold(FrontLock());
    HRESULT hr = (m_flags & DSBCAPS_CTRLVOLUME) ? DS_OK : DSERR_CONTROLUNAVAIL;
    if (hr == DS_OK)
    {
        // Values out of range are clamped, not refused: 20 becomes 0. The log shows the value
        // asked for.
        m_volume = std::max(DSBVOLUME_MIN, std::min(DSBVOLUME_MAX, volume));
        if (!Primary())
            m_device->Backend()->SetVolume(this, m_volume);
        else
            m_device->Backend()->SetMasterVolume(m_volume);
    }
    DSSIM_LOG(m_device, hr, "%s.SetVolume(%d)", m_id, volume);
    return hr;
}

HRESULT cBuffer::SetFrequency(DWORD frequency)
{
    tHold hold(FrontLock());
    HRESULT hr = DS_OK;
    // DSBFREQUENCY_ORIGINAL is 0, below the minimum, so it is exempted from the range check and
    // then replaced by the format's own rate.
    if (Primary() || !(m_flags & DSBCAPS_CTRLFREQUENCY))
        hr = DSERR_CONTROLUNAVAIL;
    else if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
        hr = DSERR_INVALIDPARAM;
    if (hr == DS_OK)
    {
        // Settles cursor and events while m_frequency still holds the old rate.
        Update();
        m_frequency = frequency == DSBFREQUENCY_ORIGINAL ? m_format.nSamplesPerSec : frequency;
        m_device->Backend()->SetFrequency(this, m_frequency);
    }
    DSSIM_LOG(m_device, hr, "%s.SetFrequency(%u)", m_id, frequency);
    return hr;
}

}   // namespace dsoundsim
