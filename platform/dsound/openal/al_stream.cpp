// How the OpenAL backend's cursors move: a whole buffer's from the source's
// offset; a ring's from the slices it played. A ring keeps two slices of a
// quarter of its shortest notification interval queued from its cursor on
// (more on a device that mixes ahead by itself):
// the pump takes back the slices played, queues the next from the ring
// (what the driver wrote ahead of the queue is what is heard), restarts a
// source that ran dry while the buffer still plays, and the front end then
// signals the positions the cursor crossed.
#include <algorithm>

#include "platform/dsound/openal/al_backend.h"

namespace dsoundsim {

namespace {

constexpr size_t kQueuedSlices = 2;
constexpr DWORD kPumpMs = 5;
constexpr DWORD kRenderPieceFrames = dssim::kLoopbackRate * kPumpMs / 1000;

}   // namespace

DWORD cOpenALBackend::RingSlice(const tVoice& v) const
{
    const DWORD size = v.size;
    std::vector<DWORD> at;
    for (const DSBPOSITIONNOTIFY& n : v.owner->m_notify)
        if (n.dwOffset != DSBPN_OFFSETSTOP)
            at.push_back(n.dwOffset);
    if (at.empty())
    {
        // No notifications: slices of 20 ms, four at least to a lap.
        const DWORD twenty = v.owner->Format().nAvgBytesPerSec / 50;
        const DWORD slice = std::min(twenty, size / 4);
        return std::max(slice - slice % v.frame, v.frame);
    }
    DWORD shortest = size;
    for (size_t i = 1; i < at.size(); i++)
        if (at[i] > at[i - 1])
            shortest = std::min(shortest, at[i] - at[i - 1]);
    if (at.size() > 1)
        shortest = std::min(shortest, size - (at.back() - at.front()));
    const DWORD slice = shortest / 4 - shortest / 4 % v.frame;
    return std::max(slice, v.frame);
}

size_t cOpenALBackend::RingDepth(const tVoice& v) const
{
    if (m_aheadMs == 0)
        return kQueuedSlices;
    const uint64_t ahead = uint64_t(m_aheadMs) * v.owner->CurrentFrequency() / 1000 * v.frame;
    // Never the whole ring: the driver needs room to write.
    const size_t most = std::max<size_t>(kQueuedSlices, v.size / v.slice - 1);
    return std::min<size_t>(most, std::max<size_t>(kQueuedSlices, size_t(ahead / v.slice) + 2));
}

HRESULT cOpenALBackend::QueueRing(tVoice& v)
{
    const DWORD size = v.size;
    const ALsizei rate = ALsizei(v.owner->Format().nSamplesPerSec);
    const size_t depth = RingDepth(v);
    while (v.queued.size() < depth && !v.tailEnded)
    {
        // Slices end at the ring's end, so each is one piece of memory; a
        // last piece shorter than a slice joins the one before it (a sliver
        // could play out between two pumps).
        const DWORD left = size - v.tail;
        const DWORD bytes = left < 2 * v.slice ? left : v.slice;
        ALuint id = 0;
        if (!v.spare.empty())
        {
            id = v.spare.back();
            v.spare.pop_back();
        }
        else
        {
            alGenBuffers(1, &id);
            if (HRESULT hr = Check("a ring slice", DSERR_OUTOFMEMORY))
                return hr;
        }
        alBufferData(id, v.format, v.owner->Memory() + v.tail, ALsizei(bytes), rate);
        alSourceQueueBuffers(v.source, 1, &id);
        if (HRESULT hr = Check("queueing a ring slice"))
        {
            v.spare.push_back(id);
            return hr;
        }
        v.queued.push_back({id, v.tail, bytes});
        v.tail += bytes;
        if (v.tail == size)
        {
            v.tail = 0;
            v.tailEnded = !v.looping;
        }
    }
    return DS_OK;
}

void cOpenALBackend::Flush(tVoice& v)
{
    alSourceStop(v.source);
    if (v.queued.empty())
        return;
    alSourcei(v.source, AL_BUFFER, 0);
    for (const tSlice& s : v.queued)
        v.spare.push_back(s.buffer);
    v.queued.clear();
    Check("emptying a ring's queue");
}

void cOpenALBackend::PumpRing(tVoice& v)
{
    const DWORD size = v.size;
    ALint processed = 0;
    alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !v.queued.empty(); processed--)
    {
        ALuint id = 0;
        alSourceUnqueueBuffers(v.source, 1, &id);
        const tSlice s = v.queued.front();
        v.queued.pop_front();
        v.spare.push_back(id);
        v.head = (s.offset + s.bytes) % size;
        v.advanced += s.bytes;
    }
    if (v.queued.empty() && v.tailEnded)
    {
        // A buffer that does not loop played to its end.
        alSourceStop(v.source);
        v.playing = false;
        v.position = v.head = v.tail = 0;
        Check("a ring's end");
        return;
    }
    QueueRing(v);
    ALint state = AL_STOPPED;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING && !v.queued.empty())
        alSourcePlay(v.source);   // it ran dry before the pump came
    Check("pumping a ring");
}

void cOpenALBackend::RefreshWhole(tVoice& v)
{
    const DWORD size = v.size;
    ALint state = AL_STOPPED, offset = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    alGetSourcei(v.source, AL_SAMPLE_OFFSET, &offset);
    if (state == AL_PLAYING)
    {
        const DWORD now = DWORD(uint64_t(offset) * v.frame % size);
        v.advanced += (uint64_t(now) + size - v.position) % size;
        v.position = now;
    }
    else
    {
        // Played to its end: DirectSound's cursor goes back to the start.
        v.advanced += size - v.position;
        v.position = 0;
        v.playing = false;
    }
    Check("a cursor");
}

void cOpenALBackend::Refresh(tVoice& v)
{
    if (!v.playing)
        return;
    if (v.ring)
        PumpRing(v);
    else
        RefreshWhole(v);
}

void cOpenALBackend::Pump()
{
    Current();
    // Only rings need their slices and only buffers with notifications
    // their events; the rest are brought up to date when asked. Update
    // frees nothing and a waiter it wakes runs only once the lock is given
    // up, so the list holds still.
    for (cBuffer* b : m_order)
    {
        const tVoice* v = b->m_playing ? Find(b) : nullptr;
        if (v && (v->ring || !b->m_notify.empty()))
            b->Update();
    }
}

void cOpenALBackend::PumpThread()
{
    while (!m_stop)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPumpMs));
        // Never wait for the lock: whoever holds it may be releasing this
        // device and waiting for this thread.
        std::unique_lock<std::recursive_mutex> hold(FrontLock(), std::try_to_lock);
        if (hold.owns_lock() && !m_stop)
            Pump();
    }
}

DWORD cOpenALBackend::RenderPiece() const
{
    // Pumped every 5 ms of sound as the default device's thread would, and
    // often enough that no ring plays more than one slice between pumps;
    // with nothing to pump, all at once.
    uint64_t piece = UINT32_MAX;
    for (const auto& entry : m_voices)
    {
        const cBuffer* b = entry.first;
        const tVoice& v = entry.second;
        if (!b->m_playing || (b->m_notify.empty() && !v.ring))
            continue;
        piece = std::min<uint64_t>(piece, kRenderPieceFrames);
        if (v.playing && v.ring)
        {
            const uint64_t frames =
                uint64_t(v.slice / v.frame) * dssim::kLoopbackRate / std::max<DWORD>(1, b->CurrentFrequency());
            piece = std::min(piece, std::max<uint64_t>(frames, 1));
        }
    }
    return DWORD(piece);
}

void cOpenALBackend::Render(float* samples, DWORD frames)
{
    Current();
    while (frames > 0)
    {
        Pump();
        const DWORD piece = std::min(frames, RenderPiece());
        m_al.render(m_device, samples, ALCsizei(piece));
        samples += size_t(piece) * 2;
        frames -= piece;
        m_renderedFrames += piece;
    }
    Pump();
}

}   // namespace dsoundsim
